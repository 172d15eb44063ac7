#include "version.h"

#include "app/HeadlessRun.h"
#include "app/MainWindow.h"
#include "app/PhotrelApplication.h"
#include "app/ResultsCommand.h"
#include "app/Splash.h"
#include "app/StopSignals.h"
#include "core/Log.h"
#include "widgets/KavrinWidgets.h"

#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    Log::takeQtMessages();
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(HeadlessRun::helpText().toLocal8Bit().constData(), stdout);
        return HeadlessRun::Finished;
    }
    if (argc > 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fprintf(stderr, "error: --version takes nothing after it, not '%s'\n%s", argv[2],
                     HeadlessRun::usageText().toLocal8Bit().constData());
        return HeadlessRun::Usage;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("photrel %s\n", kVersion);
        return HeadlessRun::Finished;
    }
    if (argc > 1 && std::strcmp(argv[1], "run") == 0)
        return HeadlessRun::main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "results") == 0)
        return ResultsCommand::main(argc, argv);
    // Anything else is a mistyped command, answered here rather than by a window opening.
    if (argc > 1) {
        std::fprintf(stderr, "error: unknown command or option '%s'\n%s", argv[1],
                     HeadlessRun::usageText().toLocal8Bit().constData());
        return HeadlessRun::Usage;
    }

    // Nothing is drawn with OpenGL: on X11, Qt's GLX integration would load Mesa (some 50 MB and a
    // tenth of a second) for nothing.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The application object reports what escapes an event handler from the first event on.
    PhotrelApplication app(argc, argv);
    const Splash splash = splashScreen(app);
    for (int step = 0; step < 9; ++step)
        splash.progress->setValue(splash.progress->value() + 1);

    MainWindow window;
    // A logout or a shutdown ends the program as a close during a run does, never mid-sentence.
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::received, &window, &MainWindow::closeOnSignal);
    QObject::connect(&stops, &StopSignals::received, splash.screen, &QWidget::close);

    splash.progress->setValue(splash.progress->value() + 1);
    splash.screen->finish(&window);
    // For start-up benchmarks: leave as soon as the window is up.
    if (qEnvironmentVariableIsSet("PHOTREL_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
