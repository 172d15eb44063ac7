/*
 * Three functions, one for each kind of run, turn counts and seconds into a text and a fraction of
 * the run done. They keep no state: the caller passes what it has seen and, where an end is
 * foretold, the present time, so each call stands alone and may be repeated on a timer. Sweep and
 * cycle runs name their sweep through sweepName, and waits and ends are written by timeText and
 * clockText. Input that describes no sweep or pixel under way gives "Setting up" at 0 rather than
 * an error.
 */
#include "presenters/RunProgress.h"

#include "engines/LifetimeModel.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// "Pixel 3 (2 of 4)", with ", reverse sweep" or ", forward sweep" when the run sweeps both ways.
QString sweepName(const QVector<SweepId> &sweeps, const SweepId &sweep)
{
    // Pixels are counted once, in the order they first appear: of the sweeps 1, 1 reverse, 2, 2
    // reverse, the last is "Pixel 2 (2 of 2)".
    QList<int> pixels;
    bool bothWays = false;
    for (const SweepId &each : sweeps) {
        if (!pixels.contains(each.pixel))
            pixels << each.pixel;
        // One reverse sweep anywhere in the run is enough for every name to carry its direction.
        bothWays = bothWays || each.reverse;
    }
    QString name =
        QStringLiteral("Pixel %1 (%2 of %3)").arg(sweep.pixel).arg(pixels.indexOf(sweep.pixel) + 1).arg(pixels.size());
    if (bothWays)
        name += sweep.reverse ? QStringLiteral(", reverse sweep") : QStringLiteral(", forward sweep");
    return name;
}

// A run of no length (0 / 0) counts as done.
double clamped(double fraction) { return std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0); }

} // namespace

RunProgress RunProgress::ofSweeps(const QVector<SweepId> &sweeps, int sweep, int stepsDone, int steps)
{
    // This also rules out an empty list and zero steps, the two divisors below.
    if (sweep < 0 || sweep >= sweeps.size() || steps <= 0)
        return {QStringLiteral("Setting up"), 0};
    const int done = std::clamp(stepsDone, 0, steps);
    // The second of four sweeps at step 5 of 10 gives (1 + 0.5) / 4 = 0.375.
    return {sweepName(sweeps, sweeps[sweep]) + QStringLiteral("\nStep %1 of %2").arg(done).arg(steps),
            clamped((sweep + double(done) / steps) / sweeps.size())};
}

RunProgress RunProgress::ofCycles(const Cycles &run, const QDateTime &now)
{
    QString state;
    // The order of the cases matters: a sweep under way is shown even when the run's time is up,
    // and only between sweeps do the finished cycles and the next due time decide.
    if (run.sweepUnderWay)
        state = QStringLiteral("Cycle %1: %2").arg(run.cyclesDone + 1).arg(sweepName(run.sweeps, *run.sweepUnderWay));
    else if (run.cyclesDone == 0)
        state = QStringLiteral("Setting up");
    else if (run.nextDue >= run.duration)
        state = QStringLiteral("Cycle %1 done, the last of the run").arg(run.cyclesDone);
    else {
        // A cycle longer than the interval leaves no wait: the next sweep is due now, not in 0:00.
        const double wait = run.nextDue - run.elapsed;
        const QString next =
            wait > 0 ? QStringLiteral("next sweep in ") + timeText(wait) : QStringLiteral("next sweep due now");
        QString holding;
        if (run.tracking)
            holding = QStringLiteral("tracking the maximum power point, ");
        else if (run.hold)
            holding = QStringLiteral("holding at %1 V, ").arg(LifetimeModel::holdText(*run.hold));
        state = QStringLiteral("Cycle %1 done, %2%3").arg(run.cyclesDone).arg(holding, next);
    }
    // The run's time is up: the cycle under way is its last and ends it.
    const QString end =
        run.elapsed >= run.duration
            ? QStringLiteral("\nEnds with this cycle")
            : QStringLiteral("\nEnds at ") + clockText(now.addMSecs(qint64((run.duration - run.elapsed) * 1000)), now);
    return {state + end, clamped(run.elapsed / run.duration)};
}

RunProgress RunProgress::ofHolds(const QList<int> &pixels, int pixel, std::optional<double> held, double pixelDuration,
                                 const QDateTime &now)
{
    if (pixel < 0 || pixel >= pixels.size() || pixelDuration <= 0)
        return {QStringLiteral("Setting up"), 0};
    const double heldSoFar = std::clamp(held.value_or(0.0), 0.0, pixelDuration);
    // The rest of this pixel and the full time of those after it: with three pixels of 60 s and
    // the first held for 20 s, 40 + 2 * 60 = 160 s. Setting up is not counted, so the end shown
    // moves later while it lasts.
    const double left = pixelDuration - heldSoFar + (pixels.size() - 1 - pixel) * pixelDuration;
    const QString name = QStringLiteral("Pixel %1 (%2 of %3)").arg(pixels[pixel]).arg(pixel + 1).arg(pixels.size());
    const QString state =
        held ? QStringLiteral("%1 left").arg(timeText(pixelDuration - heldSoFar)) : QStringLiteral("setting up");
    return {name + QStringLiteral(": ") + state + QStringLiteral("\nEnds at ") +
                clockText(now.addMSecs(qint64(left * 1000)), now),
            clamped((pixel + heldSoFar / pixelDuration) / pixels.size())};
}

QString RunProgress::timeText(double seconds)
{
    // Rounded up, so 0:00 appears only when no time is left: 6.2 s reads "0:07". A negative time
    // reads as none.
    const auto whole = static_cast<qint64>(std::ceil(std::max(0.0, seconds)));
    const qint64 days = whole / 86400;
    const qint64 hours = whole / 3600 % 24;
    const qint64 minutes = whole / 60 % 60;
    const qint64 secs = whole % 60;
    // Once there are days the hours are written even when they are 0: 86405 s is "1 d 0:00:05".
    const QString clock = hours > 0 || days > 0
                              ? QStringLiteral("%1:%2:%3")
                                    .arg(hours)
                                    .arg(minutes, 2, 10, QLatin1Char('0'))
                                    .arg(secs, 2, 10, QLatin1Char('0'))
                              : QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(clock) : clock;
}

QString RunProgress::clockText(const QDateTime &at, const QDateTime &now)
{
    // A fixed locale keeps the names of days and months English whatever language the station
    // uses.
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    return at.date() == now.date() ? english.toString(at, QStringLiteral("HH:mm"))
                                   : english.toString(at, QStringLiteral("ddd d MMM HH:mm"));
}
