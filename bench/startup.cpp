// Time from process start to the main window shown, with no instrument anywhere and discovery
// pointed at loopback: the program leaves as soon as its window is up (PHOTREL_QUIT_WHEN_SHOWN).
// Prints each run and the median.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRuns = 7;
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PHOTREL_QUIT_WHEN_SHOWN", "1");
    environment.insert("PHOTREL_DISCOVERY_ADDRESS", "127.0.0.1");
    environment.insert("PHOTREL_SERIAL_PORTS", ""); // probe no serial port of this machine
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("LOCALAPPDATA", home.filePath("appdata"));

    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        program.start(PHOTREL_EXECUTABLE, QStringList());
        if (!program.waitForFinished(60000) || program.exitCode() != 0) {
            std::fprintf(stderr, "photrel did not start and quit cleanly\n");
            return 1;
        }
        seconds.push_back(timer.nsecsElapsed() * 1e-9);
        std::printf("run %d: %.3f s\n", run + 1, seconds.back());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("median start-up to window shown: %.3f s (target under 1 s)\n", seconds[kRuns / 2]);
    return 0;
}
