#include "engines/T80Tracker.h"

#include <algorithm>
#include <cmath>

bool T80Tracker::add(const SweepId &id, double time, double pce)
{
    auto sweep = std::find_if(m_sweeps.begin(), m_sweeps.end(), [&](const Sweep &s) { return s.id == id; });
    if (sweep == m_sweeps.end()) {
        m_sweeps.append(Sweep{id, std::nullopt, std::nullopt, 0, 0, false});
        sweep = m_sweeps.end() - 1;
    }
    // A PCE that is not a number (a dark curve) is neither a reference nor a fall.
    if (!std::isfinite(pce))
        return false;
    if (!sweep->measured) {
        sweep->measured = true;
        sweep->lastTime = time;
        sweep->lastPce = pce;
        if (pce > 0)
            sweep->firstPce = pce;
        return false;
    }
    const double previousTime = sweep->lastTime;
    const double previousPce = sweep->lastPce;
    sweep->lastTime = time;
    sweep->lastPce = pce;
    if (!sweep->firstPce || sweep->t80)
        return false;
    const double threshold = kShare * *sweep->firstPce;
    if (pce > threshold)
        return false;
    // previousPce lies above the threshold: the fall happened in between.
    sweep->t80 = previousTime + (time - previousTime) * (previousPce - threshold) / (previousPce - pce);
    return true;
}
