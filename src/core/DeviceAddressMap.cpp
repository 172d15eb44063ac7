/*
 * Keeps address and label pairs in a vector, which preserves the order of insertion; lookups scan
 * it, and the scan in insert keeps each address single.
 */
#include "core/DeviceAddressMap.h"

#include <QStringList>

void DeviceAddressMap::insert(const QString &address, const QString &label)
{
    for (auto &entry : m_entries) {
        if (entry.first == address) {
            // The entry keeps its place: inserting A, B and then A with a new label still lists A
            // before B.
            entry.second = label;
            return;
        }
    }
    m_entries.append({address, label});
}

bool DeviceAddressMap::contains(const QString &address) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &entry) { return entry.first == address; });
}

QString DeviceAddressMap::label(const QString &address) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == address)
            return entry.second;
    }
    // An unknown address and one stored with an empty label look alike here; contains tells them
    // apart.
    return QString();
}

QStringList DeviceAddressMap::addresses() const
{
    QStringList list;
    for (const auto &entry : m_entries)
        list << entry.first;
    return list;
}
