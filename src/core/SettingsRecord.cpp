/*
 * Two nested lists searched from the front hold the settings, so their order is the order of
 * insertion. Reads of a value pass through value() and find(), where a missing section and a
 * missing key end alike as an invalid QVariant. set() searches before it appends; the append pair
 * skips that search.
 */
#include "core/SettingsRecord.h"

void SettingsRecord::set(const QString &section, const QString &key, const QVariant &value)
{
    auto found =
        std::find_if(m_sections.begin(), m_sections.end(), [&](const Section &s) { return s.name == section; });
    if (found == m_sections.end()) {
        m_sections.append({section, {}});
        // Appending may move the storage and invalidate the iterator from the search, so it is
        // taken afresh.
        found = m_sections.end() - 1;
    }
    for (auto &entry : found->entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    found->entries.append({key, value});
}

void SettingsRecord::appendSection(const QString &section) { m_sections.append({section, {}}); }

// Needs at least one section, since last() on an empty vector is undefined. A repeated key would
// be stored twice, and value() would go on returning the first.
void SettingsRecord::appendToLastSection(const QString &key, const QVariant &value)
{
    m_sections.last().entries.append({key, value});
}

const SettingsRecord::Section *SettingsRecord::find(const QString &section) const
{
    for (const Section &s : m_sections) {
        if (s.name == section)
            return &s;
    }
    return nullptr;
}

bool SettingsRecord::contains(const QString &section, const QString &key) const
{
    // A key stored with an invalid QVariant therefore counts as absent, though keys() lists it.
    return value(section, key).isValid();
}

QVariant SettingsRecord::value(const QString &section, const QString &key) const
{
    if (const Section *s = find(section)) {
        for (const auto &entry : s->entries) {
            if (entry.first == key)
                return entry.second;
        }
    }
    return QVariant();
}

QStringList SettingsRecord::sections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

QStringList SettingsRecord::keys(const QString &section) const
{
    QStringList names;
    if (const Section *s = find(section)) {
        for (const auto &entry : s->entries)
            names << entry.first;
    }
    return names;
}

int SettingsRecord::toInt(const QString &section, const QString &key, int fallback) const
{
    bool ok = false;
    const int result = value(section, key).toInt(&ok);
    // Testing ok rather than the result keeps a stored 0 apart from a failed conversion, which
    // also yields 0.
    return ok ? result : fallback;
}

double SettingsRecord::toDouble(const QString &section, const QString &key, double fallback) const
{
    bool ok = false;
    const double result = value(section, key).toDouble(&ok);
    return ok ? result : fallback;
}

QString SettingsRecord::toText(const QString &section, const QString &key) const
{
    return value(section, key).toString();
}

QList<int> SettingsRecord::toPixelList(const QString &section, const QString &key) const
{
    QList<int> pixels;
    for (const QVariant &pixel : value(section, key).toList())
        pixels << pixel.toInt();
    return pixels;
}

bool SettingsRecord::operator==(const SettingsRecord &other) const
{
    if (m_sections.size() != other.m_sections.size())
        return false;
    for (int i = 0; i < m_sections.size(); ++i) {
        // Order counts: the same keys inserted in another order compare unequal.
        if (m_sections[i].name != other.m_sections[i].name || m_sections[i].entries != other.m_sections[i].entries)
            return false;
    }
    return true;
}
