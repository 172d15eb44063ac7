/*
 * Hosts the program's views as tabs and keeps each tab's plain title, from which its text is
 * rebuilt.
 */
#include "views/MainView.h"

MainView::MainView(QWidget *parent)
    : QTabWidget(parent), jv_view(new JVView), lifetime_view(new LifetimeView), stabilised_view(new StabilisedView),
      results_view(new ResultsView)
{}

void MainView::addTabView(QWidget *view, const QString &title)
{
    m_titles.insert(view, title);
    addTab(view, QLatin1Char('&') + title);
}

void MainView::markUnsaved(QWidget *view, bool unsaved)
{
    // Starting from the stored title and not the current text keeps a second call from adding a
    // second "*".
    setTabText(indexOf(view), QLatin1Char('&') + m_titles.value(view) + (unsaved ? QStringLiteral("*") : QString()));
}

QStringList MainView::getTabTitles() const
{
    QStringList titles;
    for (int index = 0; index < count(); ++index)
        titles << tabText(index);
    return titles;
}
