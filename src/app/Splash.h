#pragma once

#include <QSplashScreen>

class QApplication;
class SplashProgress;

struct Splash
{
    QSplashScreen *screen;
    SplashProgress *progress;
};

// Shows the splash picture with its progress bar (maximum 11) and applies the stylesheet to the
// application.
Splash splashScreen(QApplication &app);
