// Filtered searches of a results catalogue of 100,000 runs (8 sweeps each, a year of a lab's four
// stations), as the results browser asks them, and the figures of 10,000 devices: the median and
// the slowest of 7 of each (target under 100 ms). Listing every run and the export's figures are timed too, outside the
// target: the browser shows the newest runs of a search. The catalogue is a new SQLite file, or the empty PostgreSQL
// database the argument names ("postgresql:host=/tmp/pg dbname=bench"; a server on this machine only).
#include "storage/ResultsCatalogue.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 100000;
constexpr int kSweeps = 8;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool check(bool done, const QSqlQuery &query)
{
    if (!done)
        std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
    return done;
}

// Rows as the catalogue writes them, in one transaction: a run's own writes would take minutes.
bool fill(const CatalogueLocation &location, const QDateTime &newest)
{
    bool filled = true;
    {
        QSqlDatabase database = location.connection(QStringLiteral("fill"));
        if (!database.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(database.lastError().text()));
            return false;
        }
        database.transaction();
        QSqlQuery run(database);
        QSqlQuery sweep(database);
        filled =
            check(run.prepare(QStringLiteral(
                      "INSERT INTO runs (id, uuid, tab, host, started, program, address, board, label, label_lower,"
                      " folder, settings) VALUES (?, ?, ?, ?, ?, '1.7.0', '192.0.2.7', 'M1', ?, ?, '/data', "
                      "'Settings')")),
                  run) &&
            check(sweep.prepare(QStringLiteral(
                      "INSERT INTO sweeps (run_id, cycle_index, pixel, reverse_sweep, found, pce, ff, jsc, voc,"
                      " pmax, vmp, jmp, rsh, rs) VALUES (?, 0, ?, ?, 1, ?, 72.5, -0.021, 0.91, 0.015, 0.7,"
                      " -0.02, 2000.0, 6.5)")),
                  sweep);
        const QStringList tabs = {QStringLiteral("jv"), QStringLiteral("lifetime"), QStringLiteral("stabilised")};
        for (int i = 0; filled && i < kRuns; ++i) {
            run.addBindValue(i + 1);
            run.addBindValue(QStringLiteral("bench-run-%1").arg(i + 1));
            run.addBindValue(tabs[i % 10 == 7 ? 1 : i % 10 == 9 ? 2 : 0]);
            run.addBindValue(QStringLiteral("station-%1").arg(i % 4 + 1));
            run.addBindValue(ResultsCatalogue::timeText(newest.addSecs(-300LL * i)));
            const QString label = QStringLiteral("Batch %1 %2").arg(i / 8 % 1000).arg(i % 8 + 1);
            run.addBindValue(label);
            run.addBindValue(label.toLower());
            filled = check(run.exec(), run);
            for (int s = 0; filled && s < kSweeps; ++s) {
                sweep.addBindValue(i + 1);
                sweep.addBindValue(s / 2 + 1);
                sweep.addBindValue(s % 2);
                sweep.addBindValue(10.0 + (i * 7 + s) % 90 / 10.0);
                filled = check(sweep.exec(), sweep);
            }
        }
        filled = filled && database.commit();
        if (location.kind() == CatalogueLocation::Kind::PostgreSQL)
            QSqlQuery(database).exec(QStringLiteral("ANALYZE"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return filled;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    QString why;
    const auto location = CatalogueLocation::parse(
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sqlite:") + folder.filePath("Results.sqlite"),
        &why);
    if (!location) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    const QDateTime newest(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC);
    try {
        ResultsCatalogue catalogue(*location, QStringLiteral("bench"));
        if (!catalogue.runs(ResultsCatalogue::Filter{{}, {}, {}, {}, {}, 1}).isEmpty()) {
            std::fprintf(stderr, "the catalogue must be empty\n");
            return 2;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!fill(*location, newest))
            return 1;
        std::printf("%s: %d runs of %d sweeps written in %.1f s\n", qPrintable(location->description()), kRuns, kSweeps,
                    since(start) / 1000);

        using Filter = ResultsCatalogue::Filter;
        struct Search
        {
            const char *name;
            Filter filter;
            bool target; // whether it must answer within 100 ms
        };
        const std::vector<Search> searches = {
            {"the newest 1,000", Filter{{}, {}, {}, {}, {}, 1000}, true},
            {"label holds \"batch 123 \"", Filter{QStringLiteral("batch 123 "), {}, {}, {}, {}, 0}, true},
            {"one week", Filter{{}, newest.addDays(-60), newest.addDays(-53), {}, {}, 0}, true},
            {"lifetime runs of station-2, label \"Batch 1\"",
             Filter{QStringLiteral("Batch 1"), {}, {}, QStringLiteral("lifetime"), QStringLiteral("station-2"), 0},
             true},
            {"a label that no run has", Filter{QStringLiteral("zzz"), {}, {}, {}, {}, 0}, true},
            {"every run (outside the target)", Filter{}, false},
        };
        bool met = true;
        for (const Search &search : searches) {
            std::vector<double> times;
            int found = 0;
            for (int round = 0; round < 7; ++round) {
                const auto asked = std::chrono::steady_clock::now();
                found = int(catalogue.runs(search.filter).size());
                times.push_back(since(asked));
            }
            std::sort(times.begin(), times.end());
            met = met && (!search.target || times.back() < 100);
            std::printf("%-46s %6d runs: median %6.1f ms, slowest %6.1f ms\n", search.name, found,
                        times[times.size() / 2], times.back());
        }
        // The browser's devices: each run's sweeps (a lifetime run's first cycle) and pixels.
        const auto timeFigures = [&catalogue](const char *name, const Filter &filter, ResultsCatalogue::Cycles cycles) {
            std::vector<double> times;
            int rows = 0;
            for (int round = 0; round < 7; ++round) {
                rows = 0;
                const auto asked = std::chrono::steady_clock::now();
                catalogue.figures(
                    filter, [&rows](const ResultsCatalogue::FigureRow &) { ++rows; }, cycles);
                times.push_back(since(asked));
            }
            std::sort(times.begin(), times.end());
            std::printf("%-46s %6d rows: median %6.1f ms, slowest %6.1f ms\n", name, rows, times[times.size() / 2],
                        times.back());
            return times.back();
        };
        // As the Results tab asks: the newest runs of a search.
        met = timeFigures("devices of the newest 1,250 runs", Filter{{}, {}, {}, {}, {}, 1250},
                          ResultsCatalogue::Cycles::First) < 100 &&
              met;
        timeFigures("devices of the tab's 2,000 runs (outside)", Filter{{}, {}, {}, {}, {}, 2000},
                    ResultsCatalogue::Cycles::First);
        timeFigures("export of label \"batch 123 \" (outside)", Filter{QStringLiteral("batch 123 "), {}, {}, {}, {}, 0},
                    ResultsCatalogue::Cycles::All);
        std::printf("searches under 100 ms: %s\n", met ? "yes" : "NO");
        return met ? 0 : 1;
    } catch (const ResultsCatalogue::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
