#include "presenters/ResultsPresenter.h"

#include "presenters/SelectedDevices.h"
#include "storage/CsvFile.h"
#include "storage/FileError.h"

#include <QHash>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kPce = QStringLiteral("PCE (%)");

// The device's figure, when it is a number.
std::optional<double> figureOf(const ResultsDevice &device, int column)
{
    const std::optional<double> value = device.figures.values.value(column);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace

ResultsPresenter::ResultsPresenter(ResultsViewInterface &view, CatalogueLocation location, QObject *parent)
    : QObject(parent), m_view(view), m_location(std::move(location))
{
    m_searches.setMaxThreadCount(1);
    m_searches.setExpiryTimeout(-1); // the thread, and so its connection, lives as long as the tab
}

ResultsPresenter::~ResultsPresenter()
{
    m_searches.clear();
    m_cutters.cutForGood();
    m_searches.start([this] { m_catalogue.reset(); }); // closed on the thread that opened it
    m_searches.waitForDone(); // bounded: a connection being made gives up within its connect timeout
}

void ResultsPresenter::withCatalogue(const std::function<void(ResultsCatalogue &)> &work,
                                     const std::function<void(const QString &)> &done)
{
    m_searches.start([this, work, done, location = m_location] {
        QString failure;
        try {
            // The connection is kept between searches (a server's new one costs a search more than
            // its query), and made anew when it no longer answers (a server restarted since).
            if (m_catalogue && !m_catalogue->answers())
                m_catalogue.reset();
            if (!m_catalogue)
                m_catalogue = std::make_unique<ResultsCatalogue>(location, QStringLiteral("results browser"),
                                                                 ResultsSchema::kVersion, m_cutters.fresh());
            work(*m_catalogue);
        } catch (const ResultsCatalogue::Error &error) {
            failure = QString::fromUtf8(error.what());
            m_catalogue.reset();
        }
        // Queued to the window's thread; dropped if the presenter is gone by then.
        QMetaObject::invokeMethod(
            this, [done, failure] { done(failure); }, Qt::QueuedConnection);
    });
}

void ResultsPresenter::search()
{
    const quint64 search = ++m_lastSearch;
    ResultsCatalogue::Filter filter = m_view.filter();
    filter.limit = kRunsShown;
    auto found = std::make_shared<Found>();
    found->pattern = m_pattern;
    // The devices are grouped and ordered on the search's thread too: the window only shows them.
    withCatalogue(
        [filter, found](ResultsCatalogue &catalogue) {
            // Newest run first; a run's own sweeps and pixels in their order. A run's devices share
            // its label, and so its group.
            const QVector<ResultsCatalogue::FigureRow> devices = catalogue.devices(filter);
            found->devices.reserve(devices.size());
            qint64 run = 0;
            QString group;
            for (const ResultsCatalogue::FigureRow &row : devices) {
                if (found->runs == 0 || row.run.id != run) {
                    run = row.run.id;
                    group = GroupStatistics::groupOf(row.run.label, found->pattern);
                    ++found->runs;
                }
                found->devices.append({row, group});
            }
        },
        [this, search, found](const QString &failure) { take(search, *found, failure); });
}

void ResultsPresenter::take(quint64 search, const Found &found, const QString &failure)
{
    if (search != m_lastSearch)
        return; // a newer search is under way
    if (!failure.isEmpty()) {
        m_view.printError(QStringLiteral("Results catalogue: %1").arg(failure));
        emit searched();
        return;
    }
    m_devices = found.devices;
    ++m_lastSelection; // a selection under way is of the rows replaced
    m_saidNoCurves = false;
    if (found.pattern != m_pattern) { // changed while the search ran
        for (ResultsDevice &device : m_devices)
            device.group = GroupStatistics::groupOf(device.figures.run.label, m_pattern);
    }
    m_view.showDevices(m_devices);
    regroup();
    m_view.printMessage(QStringLiteral("%1 devices of %2 runs found").arg(m_devices.size()).arg(found.runs));
    if (found.runs >= kRunsShown)
        m_view.printMessage(
            QStringLiteral("Only the newest %1 runs are shown: narrow the search for older ones").arg(kRunsShown));
    emit searched();
}

void ResultsPresenter::select(const QVector<int> &rows)
{
    const quint64 selection = ++m_lastSelection;
    QVector<ResultsDevice> chosen;
    for (int row : rows) {
        if (row >= 0 && row < m_devices.size())
            chosen << m_devices[row];
    }
    auto plots = std::make_shared<SelectedDevices::Plots>();
    withCatalogue([chosen, plots](ResultsCatalogue &catalogue) { *plots = SelectedDevices::read(catalogue, chosen); },
                  [this, selection, plots](const QString &failure) {
                      if (selection != m_lastSelection)
                          return; // a newer selection is under way
                      if (!failure.isEmpty())
                          m_view.printError(QStringLiteral("Results catalogue: %1").arg(failure));
                      m_view.showCurves(plots->curves);
                      m_view.showTraces(plots->traces);
                      if (plots->withoutCurve > 0 && plots->curves.isEmpty() && !m_saidNoCurves) {
                          m_saidNoCurves = true; // once a search: a selection grows a click at a time
                          m_view.printMessage(QStringLiteral(
                              "No J-V curve of the selection in the catalogue: a stabilised pixel has none, and a "
                              "lifetime run imported from its files, or measured before the catalogue kept its "
                              "cycles' curves, has them in its files only"));
                      }
                      emit selected();
                  });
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

void ResultsPresenter::exportTable(const QString &path)
{
    const QVector<QStringList> rows = m_view.shownTable();
    CsvFile::Columns columns(rows.value(0).size());
    for (const QStringList &row : rows) {
        for (int c = 0; c < columns.size(); ++c)
            columns[c] << row.value(c);
    }
    try {
        CsvFile::saveToCsv(columns, path);
        m_view.printMessage(QStringLiteral("The table's %1 rows written to %2").arg(rows.size() - 1).arg(path));
    } catch (const FileError &error) {
        m_view.printError(QStringLiteral("The table was not written: %1").arg(QString::fromUtf8(error.what())));
    }
}

void ResultsPresenter::regroup()
{
    const QStringList headers = ResultsCatalogue::figureHeaders();
    const int column = int(headers.indexOf(m_figure));
    const int pce = int(headers.indexOf(kPce));
    struct Gathered
    {
        QString name;
        QVector<double> values;
        int champion = -1; // the device of the highest PCE; -1 while none has one
        double championPce = 0;
    };
    QVector<Gathered> groups;
    QHash<QString, int> indexOf; // a group's place in groups
    for (int row = 0; row < m_devices.size(); ++row) {
        const ResultsDevice &device = m_devices[row];
        auto found = indexOf.constFind(device.group);
        if (found == indexOf.constEnd()) {
            found = indexOf.insert(device.group, int(groups.size()));
            groups.append(Gathered{device.group, {}, -1, 0});
        }
        Gathered &group = groups[*found];
        if (const auto value = figureOf(device, column))
            group.values << *value;
        const auto efficiency = figureOf(device, pce);
        if (efficiency && (group.champion < 0 || *efficiency > group.championPce)) {
            group.champion = row;
            group.championPce = *efficiency;
        }
    }
    // Side by side in the order of their names: "Batch A" before "Batch B".
    std::sort(groups.begin(), groups.end(),
              [](const Gathered &a, const Gathered &b) { return a.name.localeAwareCompare(b.name) < 0; });
    QVector<ResultsGroup> shown;
    for (const Gathered &group : groups) {
        if (const auto box = GroupStatistics::box(group.values))
            shown << ResultsGroup{group.name, *box, group.values,
                                  group.champion >= 0 ? std::optional<int>(group.champion) : std::nullopt};
    }
    m_view.showGroups(m_figure, shown);
}
