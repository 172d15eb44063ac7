/*
 * Runs ResultsPresenter against a real catalogue database, with a view that keeps what it was last
 * shown. A test fills the catalogue through its own connection, then lets a presenter at the same
 * location search, select, group or export. Searches and selections answer later through signals,
 * so the tests wait on a QSignalSpy before reading the view, whereas a change of figure or group
 * pattern works at once on the devices already found. What the view received is turned into short
 * texts and compared with values worked out by hand.
 */
#include "ScratchCatalogue.h"

#include "core/RunId.h"
#include "presenters/ResultsPresenter.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// A fixed start in UTC, from which runs are placed whole days apart, so their order by time is the
// same on any machine.
const QDateTime kStart(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);

// Holds the latest of each thing shown, so an earlier answer is overwritten, not kept. Only the
// calls of showDevices are counted, which is how a dropped search becomes visible.
class FakeView : public ResultsViewInterface
{
public:
    ResultsCatalogue::Filter shownFilter;
    QVector<ResultsDevice> devices;
    int devicesShown = 0;
    QString figure;
    QVector<ResultsGroup> groups;
    QVector<ResultsCurve> curves;
    QVector<ResultsTrace> traces;
    QStringList messages;
    QStringList errors;

    ResultsCatalogue::Filter filter() const override { return shownFilter; }
    void showDevices(const QVector<ResultsDevice> &shown) override
    {
        devices = shown;
        ++devicesShown;
    }
    void showGroups(const QString &shownFigure, const QVector<ResultsGroup> &shown) override
    {
        figure = shownFigure;
        groups = shown;
    }
    void showCurves(const QVector<ResultsCurve> &shown) override { curves = shown; }
    void showTraces(const QVector<ResultsTrace> &shown) override { traces = shown; }
    // Filled by the test, not by the presenter: an export takes its cells from here, as texts.
    QVector<QStringList> table;
    QVector<QStringList> shownTable() const override { return table; }
    void printMessage(const QString &text) override { messages << text; }
    void printError(const QString &text) override { errors << text; }

    QStringList labels() const
    {
        QStringList list;
        for (const ResultsDevice &device : devices)
            list << device.figures.run.label + "/" + device.figures.id.text();
        return list;
    }
    // Gives the position in the current device list, which is what select() takes. It holds until
    // the next search replaces the list; -1 means that no device matches.
    int row(const QString &label, const SweepId &id) const
    {
        for (int r = 0; r < devices.size(); ++r) {
            if (devices[r].figures.run.label == label && devices[r].figures.id == id)
                return r;
        }
        return -1;
    }
    // "name colour F|R: first point .. last point (count)".
    QStringList curveTexts() const
    {
        QStringList list;
        // first() and last() need at least one point, so a device without a stored curve must not
        // reach the view as an empty one.
        for (const ResultsCurve &c : curves)
            list << QString("%1 %2 %3: %4,%5 .. %6,%7 (%8)")
                        .arg(c.name)
                        .arg(c.colour)
                        .arg(c.reverse ? "R" : "F")
                        .arg(c.voltage.first())
                        .arg(c.current_density.first())
                        .arg(c.voltage.last())
                        .arg(c.current_density.last())
                        .arg(c.voltage.size());
        return list;
    }
    // "name colour: hours=normalised ...; T80 h; TS80 h at level".
    QStringList traceTexts() const
    {
        QStringList list;
        for (const ResultsTrace &t : traces) {
            QStringList points;
            for (int i = 0; i < t.hours.size(); ++i)
                points << QString("%1=%2").arg(t.hours[i]).arg(t.normalised[i]);
            // Missing times are written as "none", so that they cannot be mistaken for a fall at 0
            // h.
            list << QString("%1 %2: %3; T80 %4; TS80 %5 at %6")
                        .arg(t.name)
                        .arg(t.colour)
                        .arg(points.join(' '))
                        .arg(t.t80Hours ? QString::number(*t.t80Hours) : "none")
                        .arg(t.ts80Hours ? QString::number(*t.ts80Hours) : "none")
                        .arg(t.ts80Level ? QString::number(*t.ts80Level) : "none");
        }
        return list;
    }
    // "name: count Q1 median Q3 whiskers, champion label".
    QStringList groupTexts() const
    {
        QStringList list;
        // The champion is a position in the device list, not in the group, so the groups and
        // devices read here must come from the same search.
        for (const ResultsGroup &g : groups)
            list << QString("%1: %2 %3 %4 %5 %6-%7, champion %8")
                        .arg(g.name)
                        .arg(g.box.count)
                        .arg(g.box.lowerQuartile)
                        .arg(g.box.median)
                        .arg(g.box.upperQuartile)
                        .arg(g.box.lowerWhisker)
                        .arg(g.box.upperWhisker)
                        .arg(g.champion ? devices[*g.champion].figures.run.label : QString("none"));
        return list;
    }
};

// A run with a single forward sweep of pixel 1, in which the two figures passed in are what the
// tests group and compare. Each call makes a new run id, so runs written one after another stay
// separate entries.
CatalogueEntry jvRun(const QString &label, int day, double pce, double ff)
{
    CatalogueEntry entry;
    entry.run.tab = "jv";
    entry.run.host = "station-1";
    entry.run.started = kStart.addDays(day);
    entry.run.label = label;
    entry.run.id = RunId::make();
    CatalogueEntry::Sweep sweep;
    sweep.id = SweepId{1, false};
    sweep.figures = MetricRecord{pce, ff, -0.021, 0.9, pce / 1000, 0.7, -0.02, 2000, 6};
    entry.sweeps << sweep;
    return entry;
}

// The shift moves the last point alone: 0.25 turns (1, 0.01) into (1.25, 0.26). The first point
// stays at (0, -0.02), and the last one tells the curves apart.
CatalogueEntry::Sweep curve(int pixel, bool reverse, double shift)
{
    CatalogueEntry::Sweep sweep;
    sweep.id = SweepId{pixel, reverse};
    sweep.figures = MetricRecord{10, 70, -0.02, 1, 0.01, 0.8, -0.0125, 2000, 5};
    sweep.voltage = {0, 0.5, 1 + shift};
    sweep.current_density = {-0.02, -0.015, 0.01 + shift};
    return sweep;
}

// The time is given in hours but stored in seconds, so 3 h becomes 10800. A cycle with found set
// to false is stored like the others, yet is expected to be missing from the plotted trace.
CatalogueEntry::Sweep lifetimeCycle(int cycle, double hours, double pce, bool found = true)
{
    CatalogueEntry::Sweep sweep;
    sweep.cycle = cycle;
    sweep.id = SweepId{1, false};
    sweep.elapsed = hours * 3600;
    sweep.found = found;
    sweep.figures = MetricRecord{pce, 70, -0.02, 1, pce / 1000, std::nan(""), std::nan(""), 2000, 5};
    return sweep;
}

} // namespace

// The Results tab's presenter on a fake view and a small catalogue: searches, groups by label
// pattern, each group's box against a hand computation, and its champion.
class TestResultsPresenter : public QObject
{
    Q_OBJECT

private slots:
    // Supplies the "kind" column, so the same test runs once for each kind of database listed
    // there.
    void searchGroupAndCompare_data() { ScratchCatalogue::addRows(); }
    void searchGroupAndCompare();
    void selectedDevicesArePlotted_data() { ScratchCatalogue::addRows(); }
    void selectedDevicesArePlotted();
    void aCatalogueOutOfReachIsSaid();
    void aConnectionTheServerClosedIsMadeAgain();
    void tableWrittenAsShown();
};

void TestResultsPresenter::searchGroupAndCompare()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    {
        // The inner scope ends the filling catalogue before the presenter opens its own
        // connection.
        ResultsCatalogue catalogue(scratch.location(), "fill");
        catalogue.write(jvRun("Batch A 1", 0, 12.0, 70));
        catalogue.write(jvRun("Batch A 2", 1, 14.0, 74));
        catalogue.write(jvRun("Batch A 3", 2, 13.0, 72));
        catalogue.write(jvRun("Batch B 1", 3, 15.5, 76));
        catalogue.write(jvRun("Batch B 2", 4, 9.0, 60));
        catalogue.write(jvRun("Reference", 5, 16.0, 78));
        // A run without sweeps: it is found by its label and forms a device, pixel 2, but adds
        // nothing to the J-V figures of Batch A.
        CatalogueEntry stabilised = jvRun("Batch A 4", 6, 0, 0);
        stabilised.run.tab = "stabilised";
        stabilised.sweeps.clear();
        stabilised.stabilised << CatalogueEntry::Stabilised{2,  100,  "/data/x.csv", 14.5, 0.0145, 0.75,
                                                            30, true, 99.0,          0.1,  1e-6};
        catalogue.write(stabilised);
    }
    FakeView view;
    ResultsPresenter presenter(view, scratch.location());
    // The spy has to exist before the search starts, or the signal could be missed.
    QSignalSpy searched(&presenter, &ResultsPresenter::searched);

    // Matches "Batch" in spite of the capital, and leaves "Reference" out.
    view.shownFilter.label = "batch";
    presenter.search();
    presenter.search(); // the first answer is dropped for the second
    QTRY_COMPARE(searched.size(), 1);
    // Leaves time for a late answer to the first search to arrive; one showing of the devices
    // after that means it was dropped.
    QTest::qWait(50);
    QCOMPARE(view.devicesShown, 1);
    // Newest run first, by the days given above.
    QCOMPARE(view.labels(),
             QStringList({"Batch A 4/2", "Batch B 2/1", "Batch B 1/1", "Batch A 3/1", "Batch A 2/1", "Batch A 1/1"}));
    QCOMPARE(view.figure, QString("PCE (%)"));
    // A: 12, 13, 14; B: 9 and 15.5, Q1 = 9 + 0.25 x 6.5. The stabilised pixel has no J-V PCE.
    QCOMPARE(view.groupTexts(), QStringList({"Batch A: 3 12.5 13 13.5 12-14, champion Batch A 2",
                                             "Batch B: 2 10.625 12.25 13.875 9-15.5, champion Batch B 1"}));

    presenter.showFigure("FF (%)");
    QCOMPARE(view.groupTexts(), QStringList({"Batch A: 3 71 72 73 70-74, champion Batch A 2",
                                             "Batch B: 2 64 68 72 60-76, champion Batch B 1"}));
    // Batch B has no stabilised value and so no box. The one value in Batch A belongs to "Batch A
    // 4", yet the champion is "Batch A 2": it is the device with the best J-V PCE (14.0),
    // whichever figure is shown.
    presenter.showFigure("Stabilised PCE (%)");
    QCOMPARE(view.groupTexts(), QStringList({"Batch A: 1 14.5 14.5 14.5 14.5-14.5, champion Batch A 2"}));

    presenter.showFigure("PCE (%)");
    // Groups by the first word, which merges both batches into 9, 12, 13, 14 and 15.5 with
    // quartiles 12 and 14. The 9 lies exactly 1.5 times their distance below the lower quartile
    // and is expected to be the whisker's end, not an outlier.
    presenter.groupBy("^(\\w+)");
    QCOMPARE(view.devices.first().group, QString("Batch"));
    QCOMPARE(view.groupTexts(), QStringList({"Batch: 5 12 13 14 9-15.5, champion Batch B 1"}));
    // Not a valid expression: it is reported with the pattern quoted, and the grouping stays as it
    // was.
    presenter.groupBy("(");
    QCOMPARE(view.errors.size(), 1);
    QVERIFY2(view.errors.first().startsWith("Group pattern \"(\": "), qPrintable(view.errors.first()));
    QCOMPARE(view.devices.first().group, QString("Batch")); // kept

    // Drops the label filter and asks for J-V runs, which brings "Reference" in and leaves the
    // stabilised run out: six devices.
    view.shownFilter = ResultsCatalogue::Filter{};
    view.shownFilter.tab = "jv";
    presenter.groupBy(GroupStatistics::beforeLastBlank());
    presenter.search();
    presenter.groupBy("^(\\w+)"); // while the search runs: its devices take the new pattern
    QTRY_COMPARE(searched.size(), 2);
    QCOMPARE(view.devices.size(), 6);
    // Side by side in the order of their names.
    QCOMPARE(view.groupTexts(), QStringList({"Batch: 5 12 13 14 9-15.5, champion Batch B 1",
                                             "Reference: 1 16 16 16 16-16, champion Reference"}));
}

// A run's pixel is one device: its forward and reverse curves share a colour and name. A lifetime
// device's PCE over its T80 reference, cycles left out left out, its falls marked.
void TestResultsPresenter::selectedDevicesArePlotted()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    {
        ResultsCatalogue catalogue(scratch.location(), "fill");
        CatalogueEntry first = jvRun("Cell 1", 0, 10, 70);
        first.sweeps = {curve(1, false, 0), curve(1, true, 0.25), curve(2, false, 0)};
        // Pixel 2 keeps its figures but loses its curve. It is still found and can be selected,
        // yet there is nothing to draw for it.
        first.sweeps[2].voltage.clear();
        first.sweeps[2].current_density.clear();
        catalogue.write(first);
        CatalogueEntry second = jvRun("Cell 2", 1, 10, 70);
        second.sweeps = {curve(1, false, 0.5)};
        catalogue.write(second);
        CatalogueEntry aged = jvRun("Aged 1", 2, 10, 70);
        aged.run.tab = "lifetime";
        aged.sweeps = {lifetimeCycle(1, 0, 10), lifetimeCycle(2, 1, 9), lifetimeCycle(3, 2, 1, false),
                       lifetimeCycle(4, 3, 7)};
        // Times are in seconds, 5400 being 1.5 h. They do not follow from the cycles, where a line
        // from 9 at 1 h to 7 at 3 h passes 8 at 2 h; finding 1.5 in the trace shows that the
        // stored crossings are used.
        aged.crossings << CatalogueEntry::Crossings{SweepId{1, false}, 10, 5400, 10.5, 5400, 1};
        catalogue.write(aged);
        // With a PCE of zero and no crossings there is no reference to divide by. The device still
        // gets its trace, without points.
        CatalogueEntry dark = jvRun("Dark 1", 3, 0, 0);
        dark.run.tab = "lifetime";
        dark.sweeps = {lifetimeCycle(1, 0, 0), lifetimeCycle(2, 1, 0)};
        catalogue.write(dark);
    }
    FakeView view;
    ResultsPresenter presenter(view, scratch.location());
    QSignalSpy searched(&presenter, &ResultsPresenter::searched);
    QSignalSpy selected(&presenter, &ResultsPresenter::selected);
    presenter.search();
    QTRY_COMPARE(searched.size(), 1);
    // A sweep direction counts as a device here: three from "Cell 1" and one from each of the
    // other runs.
    QCOMPARE(view.messages.last(), QString("6 devices of 4 runs found"));

    // Two selections in quick succession give one signal, and the result shown is that of the
    // second.
    presenter.select({view.row("Cell 2", {1, false})}); // replaced by the next before it is shown
    presenter.select({view.row("Cell 1", {1, false}), view.row("Cell 1", {1, true}), view.row("Cell 1", {2, false}),
                      view.row("Cell 2", {1, false}), view.row("Aged 1", {1, false}), view.row("Dark 1", {1, false})});
    QTRY_COMPARE(selected.size(), 1);
    QTest::qWait(50);
    QCOMPARE(selected.size(), 1);
    // Colours are numbered by selected device, whether or not it can be drawn: pixel 2 of "Cell 1"
    // takes 1 without a curve, so "Cell 2" gets 2 and the lifetime devices 3 and 4.
    QCOMPARE(view.curveTexts(),
             QStringList({"Cell 1, pixel 1 0 F: 0,-0.02 .. 1,0.01 (3)", "Cell 1, pixel 1 0 R: 0,-0.02 .. 1.25,0.26 (3)",
                          "Cell 2, pixel 1 2 F: 0,-0.02 .. 1.5,0.51 (3)"}));
    // 10, 9, (left out), 7 over the reference 10; T80 and TS80 at 1.5 h, TS80 at 80 % of 10.5.
    QCOMPARE(view.traceTexts(), QStringList({"Aged 1, pixel 1 3: 0=1 1=0.9 3=0.7; T80 1.5; TS80 1.5 at 0.84",
                                             "Dark 1, pixel 1 4: ; T80 none; TS80 none at none"}));
    QVERIFY(view.errors.isEmpty());

    // Selecting a lifetime device alone must clear the curves of the earlier selection and explain
    // why none are shown.
    presenter.select({view.row("Aged 1", {1, false})});
    QTRY_COMPARE(selected.size(), 2);
    QVERIFY(view.curves.isEmpty());
    QCOMPARE(view.messages.last(),
             QString("No J-V curve of the selection in the catalogue: a stabilised pixel has none, and a lifetime run "
                     "imported from its files, or measured before the catalogue kept its cycles' curves, has them in "
                     "its files only"));
}

void TestResultsPresenter::aCatalogueOutOfReachIsSaid()
{
    // The location is known but the database is not made yet, so opening it fails.
    ScratchCatalogue scratch("SQLite", ScratchCatalogue::Made::Later);
    FakeView view;
    ResultsPresenter presenter(view, scratch.location());
    QSignalSpy searched(&presenter, &ResultsPresenter::searched);
    presenter.search();
    // The signal also follows a failed search; waiting for it would otherwise time out.
    QTRY_COMPARE(searched.size(), 1);
    QCOMPARE(view.errors.size(), 1);
    QVERIFY2(view.errors.first().startsWith("Results catalogue: cannot open the SQLite file "),
             qPrintable(view.errors.first()));
    // After a failure the view is not given an empty device list, so whatever it showed before
    // would stay.
    QCOMPARE(view.devicesShown, 0);
    // Once it is there, the next search reaches it.
    QVERIFY(scratch.make());
    presenter.search();
    QTRY_COMPARE(searched.size(), 2);
    QCOMPARE(view.errors.size(), 1);
    QCOMPARE(view.devicesShown, 1);
}

// The tab keeps its connection between searches; one the server closed (restarted since) is made
// again without a word.
void TestResultsPresenter::aConnectionTheServerClosedIsMadeAgain()
{
    ScratchCatalogue scratch("PostgreSQL");
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    // The temporary catalogue ends with this statement, so its connection is not among those
    // counted below.
    ResultsCatalogue(scratch.location(), "fill").write(jvRun("Batch A 1", 0, 12.0, 70));
    FakeView view;
    ResultsPresenter presenter(view, scratch.location());
    QSignalSpy searched(&presenter, &ResultsPresenter::searched);
    presenter.search();
    QTRY_COMPARE(searched.size(), 1);
    int closed = 0;
    {
        // Both the database handle and the query must be gone before removeDatabase is called,
        // because Qt expects no user of a connection to be left when it is removed; hence the
        // scope.
        QSqlDatabase database = scratch.location().connection("closing");
        QVERIFY(database.open());
        QSqlQuery query(database);
        // Ends the other connections to this database. The query's own process is excluded, or it
        // would cut itself off before returning its rows.
        QVERIFY(query.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                           " WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        while (query.next())
            closed += query.value(0).toBool() ? 1 : 0;
    }
    QSqlDatabase::removeDatabase("closing");
    // Exactly one also proves that the presenter kept its connection open after the first search;
    // had it closed it, there would be none to end.
    QCOMPARE(closed, 1); // the tab's
    presenter.search();
    QTRY_COMPARE(searched.size(), 2);
    QCOMPARE(view.errors, QStringList());
    QCOMPARE(view.devicesShown, 2);
    QCOMPARE(view.labels(), QStringList({"Batch A 1/1"}));
}

// The table's texts as the view shows them, quoted where CSV needs it; a failure says why.
void TestResultsPresenter::tableWrittenAsShown()
{
    ScratchCatalogue scratch("SQLite");
    FakeView view;
    // The first row is the header. One label needs quoting for both its comma and its quotes, and
    // the last cell is empty.
    view.table = {{"Label", "PCE (%)"}, {"Batch \"A\", 1", "12.50"}, {"Batch B 1", ""}};
    ResultsPresenter presenter(view, scratch.location());
    QTemporaryDir folder;
    presenter.exportTable(folder.filePath("table.csv"));
    QFile file(folder.filePath("table.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Lines end in CR LF, quotes inside a quoted cell are doubled, and the empty cell leaves a
    // bare comma at the end of its line.
    QCOMPARE(file.readAll(), QByteArray("Label,PCE (%)\r\n\"Batch \"\"A\"\", 1\",12.50\r\nBatch B 1,\r\n"));
    // The header is not counted: three lines in the file, two rows in the message.
    QCOMPARE(view.messages.last(), "The table's 2 rows written to " + folder.filePath("table.csv"));

    // A missing folder is not created by the export; it is reported as a failure.
    presenter.exportTable(folder.filePath("missing/table.csv"));
    QCOMPARE(view.errors.size(), 1);
    QVERIFY2(view.errors.first().startsWith("The table was not written: "), qPrintable(view.errors.first()));
}

QTEST_MAIN(TestResultsPresenter)
#include "tst_resultspresenter.moc"
