#include "ScratchCatalogue.h"

#include "presenters/ResultsPresenter.h"

#include <QtTest>

namespace {

const QDateTime kStart(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);

class FakeView : public ResultsViewInterface
{
public:
    ResultsCatalogue::Filter shownFilter;
    QVector<ResultsDevice> devices;
    int devicesShown = 0;
    QString figure;
    QVector<ResultsGroup> groups;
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
    void printMessage(const QString &) override {}
    void printError(const QString &text) override { errors << text; }

    QStringList labels() const
    {
        QStringList list;
        for (const ResultsDevice &device : devices)
            list << device.figures.run.label + "/" + device.figures.id.text();
        return list;
    }
    // "name: count Q1 median Q3 whiskers, champion label".
    QStringList groupTexts() const
    {
        QStringList list;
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

CatalogueEntry jvRun(const QString &label, int day, double pce, double ff)
{
    CatalogueEntry entry;
    entry.run.tab = "jv";
    entry.run.host = "station-1";
    entry.run.started = kStart.addDays(day);
    entry.run.label = label;
    CatalogueEntry::Sweep sweep;
    sweep.id = SweepId{1, false};
    sweep.figures = MetricRecord{pce, ff, -0.021, 0.9, pce / 1000, 0.7, -0.02, 2000, 6};
    entry.sweeps << sweep;
    return entry;
}

} // namespace

// The Results tab's presenter on a fake view and a small catalogue: searches, groups by label
// pattern, each group's box against a hand computation, and its champion.
class TestResultsPresenter : public QObject
{
    Q_OBJECT

private slots:
    void searchGroupAndCompare_data() { ScratchCatalogue::addRows(); }
    void searchGroupAndCompare();
    void aCatalogueOutOfReachIsSaid();
};

void TestResultsPresenter::searchGroupAndCompare()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    {
        ResultsCatalogue catalogue(scratch.location(), "fill");
        catalogue.write(jvRun("Batch A 1", 0, 12.0, 70));
        catalogue.write(jvRun("Batch A 2", 1, 14.0, 74));
        catalogue.write(jvRun("Batch A 3", 2, 13.0, 72));
        catalogue.write(jvRun("Batch B 1", 3, 15.5, 76));
        catalogue.write(jvRun("Batch B 2", 4, 9.0, 60));
        catalogue.write(jvRun("Reference", 5, 16.0, 78));
        CatalogueEntry stabilised = jvRun("Batch A 4", 6, 0, 0);
        stabilised.run.tab = "stabilised";
        stabilised.sweeps.clear();
        stabilised.stabilised << CatalogueEntry::Stabilised{2,  100,  "/data/x.csv", 14.5, 0.0145, 0.75,
                                                            30, true, 99.0,          0.1,  1e-6};
        catalogue.write(stabilised);
    }
    FakeView view;
    ResultsPresenter presenter(view, scratch.location());
    QSignalSpy searched(&presenter, &ResultsPresenter::searched);

    view.shownFilter.label = "batch";
    presenter.search();
    presenter.search(); // the first answer is dropped for the second
    QTRY_COMPARE(searched.size(), 1);
    QTest::qWait(50);
    QCOMPARE(view.devicesShown, 1);
    QCOMPARE(view.labels(),
             QStringList({"Batch A 4/2", "Batch B 2/1", "Batch B 1/1", "Batch A 3/1", "Batch A 2/1", "Batch A 1/1"}));
    QCOMPARE(view.figure, QString("PCE (%)"));
    // A: 12, 13, 14; B: 9 and 15.5, Q1 = 9 + 0.25 x 6.5. The stabilised pixel has no J-V PCE.
    QCOMPARE(view.groupTexts(), QStringList({"Batch A: 3 12.5 13 13.5 12-14, champion Batch A 2",
                                             "Batch B: 2 10.625 12.25 13.875 9-15.5, champion Batch B 1"}));

    presenter.showFigure("FF (%)");
    QCOMPARE(view.groupTexts(), QStringList({"Batch A: 3 71 72 73 70-74, champion Batch A 2",
                                             "Batch B: 2 64 68 72 60-76, champion Batch B 1"}));
    presenter.showFigure("Stabilised PCE (%)");
    QCOMPARE(view.groupTexts(), QStringList({"Batch A: 1 14.5 14.5 14.5 14.5-14.5, champion Batch A 2"}));

    presenter.showFigure("PCE (%)");
    presenter.groupBy("^(\\w+)");
    QCOMPARE(view.devices.first().group, QString("Batch"));
    QCOMPARE(view.groupTexts(), QStringList({"Batch: 5 12 13 14 9-15.5, champion Batch B 1"}));
    presenter.groupBy("(");
    QCOMPARE(view.errors.size(), 1);
    QVERIFY2(view.errors.first().startsWith("Group pattern \"(\": "), qPrintable(view.errors.first()));
    QCOMPARE(view.devices.first().group, QString("Batch")); // kept

    view.shownFilter = ResultsCatalogue::Filter{};
    view.shownFilter.tab = "jv";
    presenter.search();
    QTRY_COMPARE(searched.size(), 2);
    QCOMPARE(view.devices.size(), 6);
    QCOMPARE(view.groupTexts().first(), QString("Reference: 1 16 16 16 16-16, champion Reference"));
}

void TestResultsPresenter::aCatalogueOutOfReachIsSaid()
{
    ScratchCatalogue scratch("SQLite", ScratchCatalogue::Made::Later);
    FakeView view;
    ResultsPresenter presenter(view, scratch.location());
    QSignalSpy searched(&presenter, &ResultsPresenter::searched);
    presenter.search();
    QTRY_COMPARE(searched.size(), 1);
    QCOMPARE(view.errors.size(), 1);
    QVERIFY2(view.errors.first().startsWith("Results catalogue: cannot open the SQLite file "),
             qPrintable(view.errors.first()));
    QCOMPARE(view.devicesShown, 0);
}

QTEST_MAIN(TestResultsPresenter)
#include "tst_resultspresenter.moc"
