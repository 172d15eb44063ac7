#pragma once

#include "core/SweepId.h"

#include <QVector>

#include <optional>

// The time at which each sweep's efficiency first falls to 80 % of its first cycle's (T80), found
// cycle by cycle and interpolated linearly between the cycle before the fall and the cycle at it.
// A sweep whose first cycle gave no positive efficiency has no T80; an efficiency that is not a
// number (a dark curve) is passed over.
class T80Tracker
{
public:
    static constexpr double kShare = 0.8;

    struct Sweep
    {
        SweepId id;
        std::optional<double> firstPce;
        std::optional<double> t80; // s, the sweeps' own clock
        double lastTime = 0;
        double lastPce = 0;
        bool measured = false; // a PCE that is a number has been seen
    };

    // A cycle's figure of the sweep: its start time (s) and PCE (%). True when it brings the T80.
    bool add(const SweepId &id, double time, double pce);
    // Every sweep seen, in the order first seen.
    const QVector<Sweep> &sweeps() const { return m_sweeps; }

private:
    QVector<Sweep> m_sweeps;
};
