#pragma once

#include "views/JVView.h"
#include "views/LifetimeView.h"
#include "views/ResultsView.h"
#include "views/StabilisedView.h"

#include <QHash>
#include <QStringList>
#include <QTabWidget>

// The tab host, its three measurement tabs' views and the Results tab's; the window adds each as a
// tab under its title, which carries a "*" while a measurement tab holds unsaved data.
class MainView : public QTabWidget
{
    Q_OBJECT
public:
    explicit MainView(QWidget *parent = nullptr);

    JVView *jv_view;
    LifetimeView *lifetime_view;
    StabilisedView *stabilised_view;
    ResultsView *results_view;

    void addTabView(QWidget *view, const QString &title);
    void markUnsaved(QWidget *view, bool unsaved);

    QStringList getTabTitles() const;

private:
    QHash<QWidget *, QString> m_titles;
};
