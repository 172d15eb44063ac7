#include "plots/SeriesSummary.h"

#include <algorithm>
#include <cmath>

void SeriesSummary::extend(const SeriesView<double> &x, const SeriesView<double> &y)
{
    const std::size_t count = std::min(x.size(), y.size());
    for (std::size_t i = m_size; i < count; ++i) {
        m_ascending = m_ascending && (i == 0 || x[i] >= m_lastX);
        m_lastX = x[i];
        const double value = y[i];
        for (std::size_t level = 0;; ++level) {
            if (level == m_levels.size()) {
                // A new top: its first node holds every point so far, the old top's first node and i.
                m_levels.emplace_back();
                if (level > 0)
                    m_levels[level].push_back(m_levels[level - 1].front());
            }
            auto &nodes = m_levels[level];
            const std::size_t node = i / (kLeaf << level);
            if (node == nodes.size()) {
                nodes.emplace_back(value, value);
            } else if (!std::isnan(value)) { // a gap in the series is no extreme
                auto &[least, greatest] = nodes[node];
                least = std::isnan(least) ? value : std::min(least, value);
                greatest = std::isnan(greatest) ? value : std::max(greatest, value);
            }
            if (level + 1 == m_levels.size() && i < (kLeaf << level))
                break; // the top level's one node holds the whole series
        }
    }
    m_size = std::max(m_size, count);
}
