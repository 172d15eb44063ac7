/*
 * Builds the start-up picture on the heap, styles the whole application before the picture is
 * shown, and hands back plain pointers to the screen and the bar inside it; an unreadable
 * stylesheet leaves the style unchanged.
 */
#include "app/Splash.h"

#include "widgets/KavrinWidgets.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>

Splash splashScreen(QApplication &app)
{
    auto *screen = new QSplashScreen(QPixmap(QStringLiteral(":/kavrin-splash")));
    QFile stylesheet(QStringLiteral(":/kavrin-stylesheet"));
    if (stylesheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(stylesheet.readAll()));

    auto *progress = new SplashProgress;
    progress->setMaximum(11);
    progress->setAlignment(Qt::AlignCenter);
    // Installed on the screen, the layout makes the screen the bar's parent, so deleting the
    // screen deletes the bar too.
    auto *layout = new QGridLayout(screen);
    layout->addWidget(progress, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    screen->show();
    return {screen, progress};
}
