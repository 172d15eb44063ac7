// The Results tab on 10,000 devices (1,250 runs of 8 sweeps in 125 label groups, in an SQLite
// catalogue): the median and the slowest of 7 of each step as the user sees it, from the request
// to the tab repainted: a search answered (its query on the presenter's thread), the user-interface
// thread's share of it (table and box plot shown), a sort by PCE, a new group pattern, another
// figure compared, and the curves of 20 selected devices overlaid. Runs on any Qt platform
// (QT_QPA_PLATFORM=offscreen without a display).
//
// bench/results_tab [LOCATION]: the same steps on the catalogue LOCATION names as it stands (a lab's
// five years, as bench/catalogue_query leaves them), its newest runs as the tab shows them.
#include "app/TabWiring.h"
#include "core/RunId.h"
#include "presenters/ResultsPresenter.h"
#include "views/ResultsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 1250;
constexpr int kPoints = 56; // a curve's, 0 to 1.1 V in 20 mV

CatalogueEntry run(int i, const QDateTime &newest)
{
    CatalogueEntry entry;
    entry.run.tab = QStringLiteral("jv");
    entry.run.host = QStringLiteral("station-%1").arg(i % 4 + 1);
    entry.run.started = newest.addSecs(-300LL * i);
    entry.run.label = QStringLiteral("Batch %1 %2").arg(i / 10).arg(i % 10 + 1);
    entry.run.id = RunId::make();
    entry.run.folder = QStringLiteral("/data");
    for (int s = 0; s < 8; ++s) {
        CatalogueEntry::Sweep sweep;
        sweep.id = SweepId{s / 2 + 1, s % 2 == 1};
        const double pce = 10.0 + (i * 7 + s) % 90 / 10.0;
        sweep.figures = MetricRecord{pce, 72.5, -0.021, 0.91, pce / 1000, 0.7, -0.02, 2000, 6.5};
        for (int p = 0; p < kPoints; ++p) {
            sweep.voltage << p * 0.02;
            sweep.current_density << -0.021 + 1e-12 * std::exp(p * 0.02 / 0.039);
        }
        entry.sweeps << sweep;
    }
    return entry;
}

struct Times
{
    double median;
    double slowest;
};

// Seven rounds of the step, each until the tab has repainted.
Times timed(QWidget &tab, const std::function<void()> &step)
{
    std::vector<double> times;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer clock;
        clock.start();
        step();
        tab.grab(); // paints the whole tab now
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const bool given = argc > 1;
    QString why;
    const auto location = CatalogueLocation::parse(
        given ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sqlite:") + folder.filePath("Results.sqlite"), &why);
    if (!location) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    const QDateTime newest(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC);
    try {
        ResultsCatalogue catalogue(*location, QStringLiteral("fill"));
        for (int i = 0; !given && i < kRuns; ++i)
            catalogue.write(run(i, newest));
    } catch (const ResultsCatalogue::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    ResultsView view;
    view.resize(1600, 1000);
    view.show();
    ResultsPresenter presenter(view, *location);
    TabWiring::wire(view, presenter);
    QSignalSpy searched(&presenter, &ResultsPresenter::searched);
    QSignalSpy selected(&presenter, &ResultsPresenter::selected);

    struct Step
    {
        const char *name;
        std::function<void()> step;
    };
    bool sorted = false;
    int pattern = 0;
    int figure = 0;
    int selection = 0;
    const std::vector<Step> steps = {
        {"search answered (query on its thread)",
         [&] {
             presenter.search();
             searched.wait(10000);
         }},
        {"of which the tab's thread: table and box plot",
         [&] {
             view.showDevices(presenter.devices());
             presenter.showFigure(QStringLiteral("PCE (%)"));
         }},
        {"sort by PCE",
         [&] {
             view.table->sortByColumn(ResultsTableModel::kTextColumns,
                                      sorted ? Qt::AscendingOrder : Qt::DescendingOrder);
             sorted = !sorted;
         }},
        {"a new group pattern", [&] { presenter.groupBy(++pattern % 2 ? QStringLiteral("^(\\w+)") : QString()); }},
        {"another figure compared",
         [&] { presenter.showFigure(++figure % 2 ? QStringLiteral("FF (%)") : QStringLiteral("PCE (%)")); }},
        {"20 devices' curves overlaid",
         [&] {
             QItemSelection rows; // another selection each round
             const int first = 40 * (selection++ % 2);
             for (int row = first; row < first + 20; ++row)
                 rows.select(view.table->model()->index(row, 0), view.table->model()->index(row, 0));
             view.table->selectionModel()->select(rows,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             selected.wait(10000);
         }},
    };
    presenter.search(); // as the tab does when first shown, and painted once, as a window is
    searched.wait(10000);
    view.grab();
    QSet<qint64> runs;
    for (const ResultsDevice &device : presenter.devices())
        runs.insert(device.figures.run.id);
    std::printf("%d devices of %d runs\n", view.table->model()->rowCount(), int(runs.size()));
    for (const Step &step : steps) {
        const Times times = timed(view, step.step);
        std::printf("%-46s median %6.1f ms, slowest %6.1f ms\n", step.name, times.median, times.slowest);
    }
    return 0;
}
