#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

// An append-only series whose snapshots cost O(1) and never change after they are taken: values
// live in fixed chunks that are never moved, and a snapshot is the chunk directory plus a length.
// One thread appends and takes snapshots; snapshots may be copied and read on any thread.
template<typename T>
class SeriesView;

template<typename T>
class GrowingSeries
{
public:
    static constexpr std::size_t kChunk = 4096;

    void append(const T &value)
    {
        if (m_size % kChunk == 0) {
            // Snapshots share the directory; give them the old one and grow a copy.
            if (!m_directory || m_directory.use_count() > 1)
                m_directory = std::make_shared<Directory>(m_directory ? *m_directory : Directory());
            m_directory->push_back(std::make_shared<Chunk>());
        }
        (*(*m_directory)[m_size / kChunk])[m_size % kChunk] = value;
        ++m_size;
    }

    std::size_t size() const { return m_size; }
    SeriesView<T> snapshot() const { return SeriesView<T>(m_directory, m_size); }

private:
    friend class SeriesView<T>;
    using Chunk = std::array<T, kChunk>;
    using Directory = std::vector<std::shared_ptr<Chunk>>;

    std::shared_ptr<Directory> m_directory;
    std::size_t m_size = 0;
};

// A fixed-length, read-only view of a GrowingSeries.
template<typename T>
class SeriesView
{
public:
    SeriesView() = default;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T &operator[](std::size_t i) const
    {
        return (*(*m_directory)[i / GrowingSeries<T>::kChunk])[i % GrowingSeries<T>::kChunk];
    }
    const T &back() const { return (*this)[m_size - 1]; }

    std::vector<T> toVector() const
    {
        std::vector<T> values;
        values.reserve(m_size);
        for (std::size_t i = 0; i < m_size; ++i)
            values.push_back((*this)[i]);
        return values;
    }

    bool operator==(const SeriesView &other) const
    {
        if (m_size != other.m_size)
            return false;
        for (std::size_t i = 0; i < m_size; ++i) {
            if (!((*this)[i] == other[i]))
                return false;
        }
        return true;
    }

private:
    friend class GrowingSeries<T>;
    using Directory = typename GrowingSeries<T>::Directory;
    SeriesView(std::shared_ptr<Directory> directory, std::size_t size) : m_directory(std::move(directory)), m_size(size)
    {}

    std::shared_ptr<Directory> m_directory;
    std::size_t m_size = 0;
};

// A view of values that are all there already (a curve read back whole).
template<typename Values>
SeriesView<typename Values::value_type> seriesOf(const Values &values)
{
    GrowingSeries<typename Values::value_type> series;
    for (const auto &value : values)
        series.append(value);
    return series.snapshot();
}
