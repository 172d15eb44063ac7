#include "presenters/ResultsPresenter.h"

#include <QMetaObject>

#include <algorithm>

namespace {

const QString kPce = QStringLiteral("PCE (%)");

std::optional<double> figureOf(const ResultsDevice &device, int column)
{
    return column >= 0 && column < device.figures.values.size() ? device.figures.values[column] : std::nullopt;
}

} // namespace

ResultsPresenter::ResultsPresenter(ResultsViewInterface &view, CatalogueLocation location, QObject *parent)
    : QObject(parent), m_view(view), m_location(std::move(location))
{
    m_searches.setMaxThreadCount(1);
}

ResultsPresenter::~ResultsPresenter() { m_searches.waitForDone(); }

void ResultsPresenter::search()
{
    const quint64 search = ++m_lastSearch;
    m_searches.start([this, search, filter = m_view.filter(), location = m_location] {
        QVector<ResultsCatalogue::FigureRow> rows;
        QString failure;
        try {
            ResultsCatalogue catalogue(location, QStringLiteral("results browser"));
            catalogue.figures(
                filter, [&rows](const ResultsCatalogue::FigureRow &row) { rows << row; },
                ResultsCatalogue::Cycles::First);
        } catch (const ResultsCatalogue::Error &error) {
            failure = QString::fromUtf8(error.what());
        }
        // Queued to the window's thread; dropped if the presenter is gone by then.
        QMetaObject::invokeMethod(
            this, [this, search, rows, failure] { take(search, rows, failure); }, Qt::QueuedConnection);
    });
}

void ResultsPresenter::take(quint64 search, const QVector<ResultsCatalogue::FigureRow> &rows, const QString &failure)
{
    if (search != m_lastSearch)
        return; // a newer search is under way
    if (!failure.isEmpty()) {
        m_view.printError(QStringLiteral("Results catalogue: %1").arg(failure));
        emit searched();
        return;
    }
    m_devices.clear();
    m_devices.reserve(rows.size());
    for (const ResultsCatalogue::FigureRow &row : rows)
        m_devices.append({row, GroupStatistics::groupOf(row.run.label, m_pattern)});
    // Newest run first; a run's own sweeps and pixels in their order.
    std::stable_sort(m_devices.begin(), m_devices.end(), [](const ResultsDevice &a, const ResultsDevice &b) {
        return a.figures.run.started > b.figures.run.started;
    });
    m_view.showDevices(m_devices);
    regroup();
    emit searched();
}

void ResultsPresenter::groupBy(const QString &pattern)
{
    const QRegularExpression expression(pattern);
    if (!expression.isValid()) {
        m_view.printError(QStringLiteral("Group pattern \"%1\": %2").arg(pattern, expression.errorString()));
        return;
    }
    m_pattern = expression;
    for (ResultsDevice &device : m_devices)
        device.group = GroupStatistics::groupOf(device.figures.run.label, m_pattern);
    m_view.showDevices(m_devices);
    regroup();
}

void ResultsPresenter::showFigure(const QString &figure)
{
    if (!ResultsCatalogue::figureHeaders().contains(figure)) {
        m_view.printError(QStringLiteral("No figure \"%1\" to compare").arg(figure));
        return;
    }
    m_figure = figure;
    regroup();
}

void ResultsPresenter::regroup()
{
    const QStringList headers = ResultsCatalogue::figureHeaders();
    const int column = int(headers.indexOf(m_figure));
    const int pce = int(headers.indexOf(kPce));
    QVector<ResultsGroup> groups;
    QVector<double> championPce;
    for (int row = 0; row < m_devices.size(); ++row) {
        const ResultsDevice &device = m_devices[row];
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&device](const ResultsGroup &g) { return g.name == device.group; });
        if (group == groups.end()) {
            groups.append(ResultsGroup{device.group, {}, {}, std::nullopt});
            championPce.append(0);
            group = groups.end() - 1;
        }
        if (const auto value = figureOf(device, column))
            group->values << *value;
        const auto efficiency = figureOf(device, pce);
        const int index = int(group - groups.begin());
        if (efficiency && (!group->champion || *efficiency > championPce[index])) {
            group->champion = row;
            championPce[index] = *efficiency;
        }
    }
    QVector<ResultsGroup> shown;
    for (ResultsGroup &group : groups) {
        if (const auto box = GroupStatistics::box(group.values)) {
            group.box = *box;
            shown << group;
        }
    }
    m_view.showGroups(m_figure, shown);
}
