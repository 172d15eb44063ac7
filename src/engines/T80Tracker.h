#pragma once

#include "core/SweepId.h"

#include <QVector>

#include <optional>

// Each sweep's T80 and TS80: the time at which its efficiency falls to 80 % of a reference, the
// first valid cycle's PCE for T80 and the highest valid PCE so far (after a burn-in) for TS80. A fall
// counts once it lasts for a number of valid cycles in a row (1: the first fall), and its time is
// interpolated linearly between the last cycle above and the first at or below. A cycle whose
// figures could not be found is left out and counted, never a reference or a fall; a PCE that is
// not a number on a found cycle (a dark curve) is passed over.
class T80Tracker
{
public:
    static constexpr double kShare = 0.8;

    // One figure's fall below kShare of its reference.
    struct Crossing
    {
        std::optional<double> reference; // PCE, %
        std::optional<double> time;      // s, the sweeps' own clock, once reached
        double lastAboveTime = 0;
        double lastAbovePce = 0;
        double fallTime = 0; // where the present run of cycles below began
        int cyclesBelow = 0;
    };

    struct Sweep
    {
        SweepId id;
        Crossing t80;
        Crossing ts80;
        int leftOut = 0;       // cycles whose figures could not be found
        bool measured = false; // a found PCE that is a number has been seen
    };

    // Which figures a cycle brought.
    struct Reached
    {
        bool t80 = false;
        bool ts80 = false;
    };

    // persistence: the valid cycles in a row at or below the threshold that make a fall (at least 1).
    explicit T80Tracker(int persistence = 1);

    // A cycle's figure of the sweep: its start time (s), PCE (%) and whether its figures were found.
    Reached add(const SweepId &id, double time, double pce, bool found = true);
    // Every sweep seen, in the order first seen.
    const QVector<Sweep> &sweeps() const { return m_sweeps; }
    const Sweep *sweep(const SweepId &id) const;

private:
    // Takes a valid PCE into a crossing whose reference is already set; true when it brings the fall.
    bool follow(Crossing &crossing, double time, double pce) const;

    int m_persistence;
    QVector<Sweep> m_sweeps;
};
