// A lab's five years in the results catalogue: four stations' J-V runs (8 pixels both ways, with
// diode fits, curves and readouts), lifetime runs of hundreds to thousands of cycles (a cycle's
// curves, tracked holds, readout and T80 summary) and stabilised runs, about 3 million sweeps,
// written entry by entry as live runs write them, with their settings files' texts. Then the
// searches the results browser and `photrel results` ask, the Results tab's device queries (read
// from each run's packed figures) and the export's: the first of each, then the median and the
// slowest of 7 more (target under 100 ms), and whether the export's plan reads the sweeps table whole.
//
// bench/catalogue_query [LOCATION] [--percent P]
// LOCATION: a catalogue that is empty (it is filled) or that an earlier run of this bench filled
// (it is searched as it is); by default a new SQLite file in a temporary folder. A PostgreSQL
// database ("postgresql:host=/tmp/pg dbname=bench") must be on this machine. --percent fills that
// share of the five years (a quick try).
#include "core/RunId.h"
#include "storage/ResultsCatalogue.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kStations = 4;
constexpr int kJVRuns = 20000;        // 4 a working day a station
constexpr int kLifetimeRuns = 240;    // one a station a month
constexpr int kStabilisedRuns = 2000; // 2 a week a station
constexpr int kMeanLifetimeCycles = 1400;
constexpr int kJVPoints = 121;      // -0.1 to 1.1 V in 10 mV
constexpr int kLifetimePoints = 61; // 0 to 1.2 V in 20 mV
const QDateTime kNewest(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC);
constexpr qint64 kFiveYears = 5LL * 365 * 24 * 3600;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QString station(int i) { return QStringLiteral("station-%1").arg(i % kStations + 1); }

// The settings file's text as the tabs write it, stamp rows and all.
QString settingsText(const CatalogueEntry::Run &run, bool lifetime)
{
    QString text =
        QStringLiteral(
            "Current Range,3\nSampling Rate,10\nStart Voltage (V),-0.1\nEnd Voltage (V),1.1\n"
            "Voltage Increment (V),%1\nSettle Time (s),0.05\nIllumination (mW/cm^-2),100\n"
            "Hysteresis I-V,true\nPixel Switching,Automated\nPixels to Measure,\"[1, 2, 3, 4, 5, 6, 7, 8]\"\n"
            "Pixel Area (cm^2),0.0225\nInverted Device,false\n")
            .arg(lifetime ? QStringLiteral("0.02") : QStringLiteral("0.01"));
    if (lifetime)
        text += QStringLiteral("Duration (Hours),100\nInterval (mins),5\nHold Voltage (V),Tracked Maximum Power\n"
                               "T80 Confirmed By (cycles),3\nTracking Range Start (V),0.7\nTracking Range End (V),1\n"
                               "Tracking Step (V),0.005\nTracking Settle Time (s),0.2\n");
    return text + QStringLiteral("Program,Photrel 1.9.0\nHost,%1\nStarted,%2\nAddress,%3\nBoard,%4\nRun ID,%5\n")
                      .arg(run.host, run.started.toString(Qt::ISODate), run.address, run.board, run.id);
}

CatalogueEntry::Run runOf(const QString &tab, int i, qint64 secondsBack, const QString &label)
{
    CatalogueEntry::Run run;
    run.tab = tab;
    run.host = station(i);
    run.started = kNewest.addSecs(-secondsBack);
    run.ended = run.started.addSecs(600);
    run.program = QStringLiteral("1.9.0");
    run.address = QStringLiteral("192.168.1.%1").arg(40 + i % kStations);
    run.board = QStringLiteral("M1-%1").arg(i % kStations + 17, 4, 10, QLatin1Char('0'));
    run.label = label;
    run.folder = QStringLiteral("/home/lab/data/%1/%2").arg(run.host, run.started.date().toString(Qt::ISODate));
    run.id = RunId::make();
    run.settings = settingsText(run, tab == QLatin1String("lifetime"));
    run.describeFromSettings();
    return run;
}

// A cell's curve and figures, a little worse as it ages (0..1); a dead pixel now and then.
struct Cell
{
    double jsc;
    double voc;
    double ff;

    CatalogueEntry::Sweep sweep(int cycle, SweepId id, int points, double step, bool dead) const
    {
        CatalogueEntry::Sweep sweep;
        sweep.cycle = cycle;
        sweep.id = id;
        sweep.found = !dead;
        for (int p = 0; p < points; ++p) {
            const double v = (step < 0.015 ? -0.1 : 0) + p * step;
            sweep.voltage << v;
            sweep.current_density << (dead ? 1e-9 * v
                                           : -jsc + jsc * std::expm1((v - voc) / 0.04) / std::expm1(-voc / 0.04));
        }
        if (!dead) {
            const double pce = jsc * 1000 * voc * ff / 100;
            sweep.figures = MetricRecord{pce, ff, -jsc, voc, pce / 100, voc * 0.82, -jsc * 0.93, 2500, 4.5};
        }
        return sweep;
    }
};

Cell cellOf(std::mt19937 &random)
{
    std::uniform_real_distribution<double> share(0, 1);
    return Cell{0.018 + 0.006 * share(random), 0.95 + 0.2 * share(random), 55 + 25 * share(random)};
}

CatalogueEntry jvEntry(int i, std::mt19937 &random)
{
    CatalogueEntry entry;
    const QString label = QStringLiteral("PSK-%1 S%2").arg(i / 12, 4, 10, QLatin1Char('0')).arg(i % 12 + 1);
    entry.run = runOf(QStringLiteral("jv"), i, kFiveYears * i / kJVRuns, label);
    const QString name = label + QStringLiteral(" J-V ");
    entry.run.files = QStringList{name + QStringLiteral("Settings.csv"), name + QStringLiteral("Data.csv"),
                                  name + QStringLiteral("Metrics.csv"), name + QStringLiteral("Diode Fit.csv"),
                                  name + QStringLiteral("Light.csv")};
    std::uniform_real_distribution<double> share(0, 1);
    for (int pixel = 1; pixel <= 8; ++pixel) {
        const Cell cell = cellOf(random);
        const bool dead = share(random) < 0.05;
        for (bool reverse : {false, true}) {
            CatalogueEntry::Sweep sweep = cell.sweep(0, SweepId{pixel, reverse}, kJVPoints, 0.01, dead);
            if (reverse && !dead)
                sweep.hysteresis_index = 0.05 * share(random);
            DiodeFitRecord fit;
            fit.value = DiodeParameters{1.4 + 0.4 * share(random), 1e-12, 4.5, 2500, cell.jsc};
            fit.error = DiodeParameters{0.01, 1e-14, 0.05, 40, 1e-5};
            fit.rms = 0.002;
            fit.celsius = 25;
            if (dead)
                fit.noFit = QStringLiteral("no diode behaviour in the curve");
            sweep.fit = fit;
            entry.sweeps << sweep;
        }
    }
    entry.readouts = {CatalogueEntry::Readout{0, {}, 2.31e-4, 24.8}, CatalogueEntry::Readout{1, {}, 2.30e-4, 25.1}};
    return entry;
}

CatalogueEntry stabilisedEntry(int i, std::mt19937 &random)
{
    CatalogueEntry entry;
    const QString label = QStringLiteral("MPP-%1 S%2").arg(i / 4, 4, 10, QLatin1Char('0')).arg(i % 4 + 1);
    entry.run = runOf(QStringLiteral("stabilised"), i, kFiveYears * i / kStabilisedRuns + 1800, label);
    entry.run.files = QStringList{label + QStringLiteral(" Stabilised Settings.csv")};
    std::uniform_real_distribution<double> share(0, 1);
    for (int pixel = 1; pixel <= 8; ++pixel) {
        const double pce = 12 + 8 * share(random);
        entry.stabilised << CatalogueEntry::Stabilised{
            pixel, 3000,      label + QStringLiteral(" Stabilised Pixel %1.csv").arg(pixel),
            pce,   pce / 100, 0.88,
            60,    true,      99.5,
            0.01,  1e-5};
    }
    entry.readouts = {CatalogueEntry::Readout{0, {}, 2.31e-4, 24.8}, CatalogueEntry::Readout{1, {}, 2.29e-4, 25.3}};
    return entry;
}

// A lifetime run as its tab writes it: one entry at the start, one a cycle, the last one its end.
int writeLifetime(ResultsCatalogue &catalogue, int i, int cycles, std::mt19937 &random)
{
    const QString label = QStringLiteral("Ageing-%1 S%2").arg(i / 2, 3, 10, QLatin1Char('0')).arg(i % 2 + 1);
    CatalogueEntry entry;
    entry.run = runOf(QStringLiteral("lifetime"), i, kFiveYears * i / kLifetimeRuns + 3600, label);
    entry.run.ended.reset();
    entry.run.files = QStringList{label + QStringLiteral(" Lifetime Settings.csv")};
    for (int pixel = 1; pixel <= 4; ++pixel)
        entry.run.files << label + QStringLiteral(" Lifetime Pixel %1.csv").arg(pixel);
    catalogue.write(entry);
    std::vector<Cell> cells;
    for (int pixel = 1; pixel <= 4; ++pixel)
        cells.push_back(cellOf(random));
    std::uniform_real_distribution<double> share(0, 1);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const double elapsed = 300.0 * (cycle - 1);
        entry.run.files = QStringList{label + QStringLiteral(" Lifetime J-V Data %1.csv").arg(cycle)};
        entry.sweeps.clear();
        entry.crossings.clear();
        if (cycle == cycles)
            entry.run.ended = entry.run.started.addSecs(qint64(elapsed) + 120);
        for (int pixel = 1; pixel <= 4; ++pixel) {
            const double age = double(cycle) / cycles;
            Cell cell = cells[pixel - 1];
            cell.ff *= 1 - 0.3 * age;
            const bool dead = share(random) < 0.01;
            for (bool reverse : {false, true}) {
                CatalogueEntry::Sweep sweep = cell.sweep(cycle, SweepId{pixel, reverse}, kLifetimePoints, 0.02, dead);
                sweep.elapsed = elapsed + 8 * pixel + reverse * 4;
                const double power = sweep.figures ? sweep.figures->p_max : 0;
                sweep.hold = CatalogueEntry::Hold{0.82, power * 0.995, power * 0.98, power * 1.0};
                if (sweep.figures) {
                    sweep.figures->p_max_v = std::nan("");
                    sweep.figures->p_max_j = std::nan("");
                }
                entry.sweeps << sweep;
                const bool crossed = age > 0.7;
                entry.crossings << CatalogueEntry::Crossings{
                    sweep.id,
                    18.0,
                    crossed ? std::optional<double>(0.7 * cycles * 300) : std::nullopt,
                    17.5,
                    crossed ? std::optional<double>(0.65 * cycles * 300) : std::nullopt,
                    0};
            }
        }
        entry.readouts = {
            CatalogueEntry::Readout{cycle - 1, elapsed, 2.3e-4 * (1 - 0.02 * share(random)), 25 + share(random)}};
        catalogue.write(entry);
    }
    return 8 * cycles;
}

// Every run of the five years, newest first as numbered; prints its progress.
void fill(ResultsCatalogue &catalogue, int percent)
{
    std::mt19937 random(20261217);
    const int jvRuns = kJVRuns * percent / 100;
    const int lifetimeRuns = std::max(1, kLifetimeRuns * percent / 100);
    const int stabilisedRuns = kStabilisedRuns * percent / 100;
    const auto start = std::chrono::steady_clock::now();
    long long sweeps = 0;
    for (int i = 0; i < jvRuns; ++i) {
        catalogue.write(jvEntry(i, random));
        sweeps += 16;
    }
    std::printf("  %d J-V runs written in %.0f s\n", jvRuns, since(start) / 1000);
    std::fflush(stdout);
    for (int i = 0; i < stabilisedRuns; ++i)
        catalogue.write(stabilisedEntry(i, random));
    std::uniform_int_distribution<int> cycles(200, 2 * kMeanLifetimeCycles - 200);
    for (int i = 0; i < lifetimeRuns; ++i) {
        sweeps += writeLifetime(catalogue, i, cycles(random), random);
        if ((i + 1) % std::max(1, lifetimeRuns / 10) == 0) {
            std::printf("  %d of %d lifetime runs, %lld sweeps in all, in %.0f s\n", i + 1, lifetimeRuns, sweeps,
                        since(start) / 1000);
            std::fflush(stdout);
        }
    }
    std::printf("%d runs, %lld sweeps written in %.0f s\n", jvRuns + lifetimeRuns + stabilisedRuns, sweeps,
                since(start) / 1000);
}

struct Times
{
    double first; // its pages read from disk, as a station's first search after a while
    double median;
    double slowest;
};

template<typename Step>
// The first of eight, then the median and the slowest of the seven after it.
Times timed(Step step)
{
    std::vector<double> times;
    for (int round = 0; round < 8; ++round) {
        const auto asked = std::chrono::steady_clock::now();
        step();
        times.push_back(since(asked));
    }
    const double first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    return Times{first, times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int percent = 100;
    const int percentAt = int(arguments.indexOf(QStringLiteral("--percent")));
    if (percentAt >= 0) {
        bool ok = false;
        percent = arguments.value(percentAt + 1).toInt(&ok);
        if (!ok || percent < 1 || percent > 100) {
            std::fprintf(stderr, "--percent takes 1 to 100\n");
            return 2;
        }
        arguments.erase(arguments.begin() + percentAt, arguments.begin() + percentAt + 2);
    }
    QTemporaryDir folder;
    QString why;
    const auto location = CatalogueLocation::parse(
        arguments.value(0, QStringLiteral("sqlite:") + folder.filePath("Results.sqlite")), &why);
    if (!location) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    try {
        ResultsCatalogue catalogue(*location, QStringLiteral("bench"));
        if (catalogue.runs(ResultsCatalogue::Filter{{}, {}, {}, {}, {}, 1}).isEmpty())
            fill(catalogue, percent);
        else
            std::printf("%s: searched as it is\n", qPrintable(location->description()));
        std::fflush(stdout);

        using Filter = ResultsCatalogue::Filter;
        using Cycles = ResultsCatalogue::Cycles;
        struct Search
        {
            const char *name;
            Filter filter;
            bool target; // whether it must answer within 100 ms
        };
        const std::vector<Search> searches = {
            {"the newest 1,000", Filter{{}, {}, {}, {}, {}, 1000}, true},
            {"label holds \"psk-0123 \"", Filter{QStringLiteral("psk-0123 "), {}, {}, {}, {}, 0}, true},
            {"one week", Filter{{}, kNewest.addDays(-60), kNewest.addDays(-53), {}, {}, 0}, true},
            {"lifetime runs of station-2, \"ageing\"",
             Filter{QStringLiteral("ageing"), {}, {}, QStringLiteral("lifetime"), QStringLiteral("station-2"), 0},
             true},
            {"a label that no run has", Filter{QStringLiteral("zzz"), {}, {}, {}, {}, 0}, true},
            {"every run (outside the target)", Filter{}, false},
        };
        bool met = true;
        std::printf("\nsearches (runs)\n");
        for (const Search &search : searches) {
            int found = 0;
            const Times times = timed([&] { found = int(catalogue.runs(search.filter).size()); });
            met = met && (!search.target || times.slowest < 100);
            std::printf("  %-44s %7d runs: first %7.1f ms, median %7.1f ms, slowest %7.1f ms\n", search.name, found,
                        times.first, times.median, times.slowest);
        }
        // The Results tab's devices (the newest runs of a search, a lifetime run by its first cycle,
        // read as each run keeps them packed), and the export's figures of every cycle.
        struct Devices
        {
            const char *name;
            Filter filter;
            bool tab; // the tab's devices, within the target; otherwise an export's figures
        };
        const std::vector<Devices> devices = {
            {"the newest 1,250 runs", Filter{{}, {}, {}, {}, {}, 1250}, true},
            {"the tab's 2,000 runs", Filter{{}, {}, {}, {}, {}, 2000}, true},
            {"the tab's runs of \"psk-0123 \"", Filter{QStringLiteral("psk-0123 "), {}, {}, {}, {}, 2000}, true},
            {"the tab's runs of one week", Filter{{}, kNewest.addDays(-60), kNewest.addDays(-53), {}, {}, 2000}, true},
            {"the tab's lifetime runs of station-2",
             Filter{{}, {}, {}, QStringLiteral("lifetime"), QStringLiteral("station-2"), 2000}, true},
            {"export of \"psk-0123 \" (outside)", Filter{QStringLiteral("psk-0123 "), {}, {}, {}, {}, 0}, false},
            {"export of one lifetime run (outside)", Filter{QStringLiteral("ageing-005 s1"), {}, {}, {}, {}, 0}, false},
        };
        std::printf("\ndevices (figures)\n");
        for (const Devices &asked : devices) {
            int rows = 0;
            const Times times = timed([&] {
                if (asked.tab) {
                    rows = int(catalogue.devices(asked.filter).size());
                    return;
                }
                rows = 0;
                catalogue.figures(asked.filter, [&rows](const ResultsCatalogue::FigureRow &) { ++rows; });
            });
            const bool whole = !asked.tab && catalogue.readsSweepsWhole(asked.filter, Cycles::All);
            met = met && (asked.tab ? times.slowest < 100 : !whole);
            std::printf("  %-44s %7d rows: first %7.1f ms, median %7.1f ms, slowest %7.1f ms%s\n", asked.name, rows,
                        times.first, times.median, times.slowest, whole ? ", reads every sweep" : "");
        }
        std::printf("\nsearches under 100 ms, none reading every sweep: %s\n", met ? "yes" : "NO");
        return met ? 0 : 1;
    } catch (const ResultsCatalogue::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
