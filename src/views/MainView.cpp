#include "views/MainView.h"

const QString MainView::jv_title = QStringLiteral("Characterisation");
const QString MainView::lifetime_title = QStringLiteral("Lifetime");
const QString MainView::stabilised_title = QStringLiteral("Stabilised Current");

MainView::MainView(QWidget *parent)
    : QTabWidget(parent), jv_view(new JVView), lifetime_view(new LifetimeView), stabilised_view(new StabilisedView)
{
    addTab(jv_view, QLatin1Char('&') + jv_title);
    addTab(lifetime_view, QLatin1Char('&') + lifetime_title);
    addTab(stabilised_view, QLatin1Char('&') + stabilised_title);
}

void MainView::markTab(int index, const QString &title, bool unsaved)
{
    setTabText(index, QLatin1Char('&') + title + (unsaved ? QStringLiteral("*") : QString()));
}

QStringList MainView::getTabTitles() const
{
    return {tabText(0), tabText(1), tabText(2)};
}
