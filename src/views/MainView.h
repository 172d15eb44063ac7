#pragma once

#include "views/JVView.h"
#include "views/LifetimeView.h"
#include "views/StabilisedView.h"

#include <QStringList>
#include <QTabWidget>

// The tab host: Characterisation (J-V), Lifetime and Stabilised Current, each title carrying a
// "*" while its tab holds unsaved data. The mark in the title is the only record of that state.
class MainView : public QTabWidget
{
    Q_OBJECT
public:
    static const QString jv_title;
    static const QString lifetime_title;
    static const QString stabilised_title;

    explicit MainView(QWidget *parent = nullptr);

    JVView *jv_view;
    LifetimeView *lifetime_view;
    StabilisedView *stabilised_view;

    void setJVUnsaved() { markTab(0, jv_title, true); }
    void setLifetimeUnsaved() { markTab(1, lifetime_title, true); }
    void setStabilisedUnsaved() { markTab(2, stabilised_title, true); }
    void setJVSaved() { markTab(0, jv_title, false); }
    void setLifetimeSaved() { markTab(1, lifetime_title, false); }
    void setStabilisedSaved() { markTab(2, stabilised_title, false); }

    QStringList getTabTitles() const;

private:
    void markTab(int index, const QString &title, bool unsaved);
};
