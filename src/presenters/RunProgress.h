#pragma once

#include "core/SweepId.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What a tab shows of the run under way: a line or two of text and the share of the run done
// (0 to 1), built from what the tab has seen of the run.
struct RunProgress
{
    QString text;
    double fraction = 0;

    // A J-V run of these sweeps in order ("1", "1 Reverse", "2", ...) of steps each; sweep is the
    // index of the one under way (-1 before the first), stepsDone its steps measured.
    static RunProgress ofSweeps(const QVector<SweepId> &sweeps, int sweep, int stepsDone, int steps);

    // A lifetime run: cyclesDone handed over, sweepUnderWay the cycle's sweep
    // being measured (nothing between cycles), then seconds since the run began, until the next
    // cycle is due and of the whole run.
    struct Cycles
    {
        int cyclesDone = 0;
        QVector<SweepId> sweeps;
        std::optional<SweepId> sweepUnderWay;
        double elapsed = 0;
        double nextDue = 0;
        double duration = 0;
        std::optional<double> hold; // the voltage held between cycles, when one is
        bool tracking = false;      // each pixel held at its tracked maximum power point
    };
    static RunProgress ofCycles(const Cycles &run, const QDateTime &now);

    // A stabilised run: the pixels in order, the index of the one under way (-1 before the first),
    // the seconds it has been held (nothing while it is being set up) out of pixelDuration.
    static RunProgress ofHolds(const QList<int> &pixels, int pixel, std::optional<double> held, double pixelDuration,
                               const QDateTime &now);

    // "0:07", "4:32", "3:04:32", "2 d 3:04:32": a time still to go, to the second.
    static QString timeText(double seconds);
    // "16:40" today, "Thu 17 Dec 16:40" on another day: when something will happen.
    static QString clockText(const QDateTime &at, const QDateTime &now);
};
