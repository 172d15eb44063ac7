/*
 * Looks tabs up by scanning them in the order they were added, so the first match wins. The
 * pointers returned lead into the vector itself and hold only until the next add, which may move
 * its elements.
 */
#include "app/TabRegistry.h"

#include <algorithm>

QStringList TabRegistry::keys() const
{
    QStringList keys;
    for (const Tab &tab : m_tabs)
        keys << tab.key;
    return keys;
}

const TabRegistry::Tab *TabRegistry::find(const QString &key) const
{
    const auto found = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const Tab &tab) { return tab.key == key; });
    return found == m_tabs.end() ? nullptr : &*found;
}

const TabRegistry::Tab *TabRegistry::ofJournal(const QString &name) const
{
    // All keys are tried before any title, so a title that equals another tab's key cannot claim
    // that tab's journal.
    if (const Tab *tab = find(name))
        return tab;
    const auto found = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const Tab &tab) { return tab.title == name; });
    return found == m_tabs.end() ? nullptr : &*found;
}

bool TabRegistry::anyUnsaved() const
{
    return std::any_of(m_tabs.begin(), m_tabs.end(), [](const Tab &tab) { return tab.presenter->unsaved(); });
}
