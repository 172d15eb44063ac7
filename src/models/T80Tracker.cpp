/*
 * Keeps one record per sweep text and finds by linear interpolation when its value first falls to
 * a set share of its first one; add returns true only on that call.
 */
#include "models/T80Tracker.h"

#include <algorithm>

bool T80Tracker::add(const QString &text, double time, double pce)
{
    auto sweep = std::find_if(m_sweeps.begin(), m_sweeps.end(), [&](const Sweep &s) { return s.text == text; });
    if (sweep == m_sweeps.end()) {
        Sweep first{text, std::nullopt, std::nullopt, time, pce};
        if (pce > 0)
            first.firstPce = pce;
        m_sweeps.append(first);
        return false;
    }
    // Read before being overwritten. With a threshold of 16, a fall from 17 at time 10 to 15 at
    // time 12 gives 10 + 2 * 1 / 2 = 11.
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
