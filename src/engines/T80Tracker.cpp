/*
 * Follows the efficiency of each sweep over its cycles and reports when it has dropped to a fixed
 * share of a reference. add finds or creates the sweep, updates both references, then passes the
 * value through follow once for each figure, so a reference is set before it is used.
 */
#include "engines/T80Tracker.h"

#include <algorithm>
#include <cmath>

T80Tracker::T80Tracker(int persistence) : m_persistence(std::max(1, persistence)) {}

const T80Tracker::Sweep *T80Tracker::sweep(const SweepId &id) const
{
    const auto found = std::find_if(m_sweeps.cbegin(), m_sweeps.cend(), [&](const Sweep &s) { return s.id == id; });
    return found == m_sweeps.cend() ? nullptr : &*found;
}

T80Tracker::Reached T80Tracker::add(const SweepId &id, double time, double pce, bool found)
{
    auto sweep = std::find_if(m_sweeps.begin(), m_sweeps.end(), [&](const Sweep &s) { return s.id == id; });
    if (sweep == m_sweeps.end()) {
        m_sweeps.append(Sweep{id, {}, {}, 0, false});
        // Appending may move the elements, so the iterator is taken afresh.
        sweep = m_sweeps.end() - 1;
    }
    if (!found || pce <= 0) { // no efficiency is no reference and no fall either
        ++sweep->leftOut;
        return {};
    }
    if (!std::isfinite(pce))
        return {};
    sweep->measured = true;
    if (!sweep->t80.reference)
        sweep->t80.reference = pce;
    if (!sweep->ts80.reference || pce > *sweep->ts80.reference)
        sweep->ts80.reference = pce;
    Reached reached;
    reached.t80 = follow(sweep->t80, time, pce);
    reached.ts80 = follow(sweep->ts80, time, pce);
    return reached;
}

bool T80Tracker::follow(Crossing &crossing, double time, double pce) const
{
    if (crossing.time)
        return false;
    // With a reference of 20 the threshold is 16; 17 at 100 s and then 15 at 200 s put the fall at
    // 150 s.
    const double threshold = kShare * *crossing.reference;
    if (pce > threshold) {
        crossing.cyclesBelow = 0;
        crossing.lastAboveTime = time;
        crossing.lastAbovePce = pce;
        return false;
    }
    // The reference cycle lies above the threshold, so a cycle above always precedes this one.
    if (crossing.cyclesBelow++ == 0)
        crossing.fallTime = crossing.lastAboveTime + (time - crossing.lastAboveTime) *
                                                         (crossing.lastAbovePce - threshold) /
                                                         (crossing.lastAbovePce - pce);
    // A cycle back above the threshold restarts the count, so a short dip leaves no crossing.
    if (crossing.cyclesBelow < m_persistence)
        return false;
    crossing.time = crossing.fallTime;
    return true;
}
