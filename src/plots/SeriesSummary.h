#pragma once

#include "core/GrowingSeries.h"

#include <cstddef>
#include <utility>
#include <vector>

// The least and greatest y of a growing series over index ranges of 16, 32, 64, ... points, kept
// up to date as points are appended (O(log n) each), and whether x never decreases. A curve of a
// million readings can then be drawn as the extremes of each pixel column of the canvas, at a cost
// set by the canvas's width rather than the series' length. About 2 bytes a point. A y that is not
// a number is a gap: no extreme; a range of gaps only has none (both not numbers).
class SeriesSummary
{
public:
    static constexpr std::size_t kLeaf = 16; // points of the smallest range

    // Takes in the points from size() to the end of the views (snapshots of the same series).
    void extend(const SeriesView<double> &x, const SeriesView<double> &y);
    std::size_t size() const { return m_size; }
    bool ascending() const { return m_ascending; }
    std::size_t levels() const { return m_levels.size(); }
    // Level k, node i covers points [i << k, (i + 1) << k) times kLeaf: its least and greatest y.
    const std::pair<double, double> &extremes(std::size_t level, std::size_t node) const
    {
        return m_levels[level][node];
    }

private:
    std::vector<std::vector<std::pair<double, double>>> m_levels;
    std::size_t m_size = 0;
    double m_lastX = 0;
    bool m_ascending = true;
};
