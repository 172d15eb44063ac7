#pragma once

#include "presenters/MeasurementPresenter.h"
#include "views/TabView.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The window's tabs in the order they show. A tab's key names it on the command line and in run
// journals and never changes; its title is what the tab header shows.
class TabRegistry
{
public:
    struct Tab
    {
        QString key;
        QString title;
        TabPresenter *presenter;
        TabView *view;
        // The tab's presenter when its runs keep a journal (and can be recovered), else nullptr.
        MeasurementPresenter *journaled;
    };

    void add(const Tab &tab) { m_tabs.append(tab); }
    const QVector<Tab> &tabs() const { return m_tabs; }
    QStringList keys() const;
    // The tab of a key, or nullptr.
    const Tab *find(const QString &key) const;
    // The tab a journal names: by its key, or by its title for journals made before keys.
    const Tab *ofJournal(const QString &name) const;
    // Some tab holds a result whose files are not all written.
    bool anyUnsaved() const;

private:
    QVector<Tab> m_tabs;
};
