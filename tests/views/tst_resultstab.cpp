#include "ScratchCatalogue.h"
#include "TabFixture.h"

#include "storage/CsvFile.h"

#include <QtTest>
#include <qwt_plot_curve.h>

namespace {

// The file's rows as their cells' texts.
QVector<QStringList> cells(const QString &path)
{
    QVector<QStringList> rows;
    CsvFile::readRows(path, [&rows](const QStringList &row) {
        rows << row;
        return true;
    });
    return rows;
}

// A data file's curves by their heading ("Pixel 1", "Pixel 1 Reverse"): its voltages and current densities.
QMap<QString, QPair<QVector<double>, QVector<double>>> curvesOf(const QString &path)
{
    const QVector<QStringList> rows = cells(path);
    QMap<QString, QPair<QVector<double>, QVector<double>>> curves;
    for (int c = 0; c + 1 < rows.value(0).size(); c += 2) {
        auto &curve = curves[rows[0][c]];
        for (int r = 2; r < rows.size(); ++r) {
            if (!rows[r].value(c).isEmpty()) {
                curve.first << rows[r][c].toDouble();
                curve.second << rows[r][c + 1].toDouble();
            }
        }
    }
    return curves;
}

QVector<QPointF> samples(const QwtPlotCurve *curve)
{
    QVector<QPointF> points;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        points << curve->sample(int(i));
    return points;
}

} // namespace

// The Results tab on the catalogue that runs against the simulated instrument wrote: the devices
// found, their figures' spread per group, the selected devices' curves overlaid and a lifetime
// device's normalised PCE, all against the runs' own files.
class TestResultsTab : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void runsComparedAndPlotted_data() { ScratchCatalogue::addRows(); }
    void runsComparedAndPlotted();

private:
    ResultsView *view() const { return m_fixture->window().getMainView()->results_view; }
    // Runs the J-V tab on the pixels under the label until it has finished.
    bool measureJV(const QString &label, const QList<int> &pixels);
    // Runs the lifetime tab on pixel 2 under the label, stopped after that many cycles.
    bool measureLifetime(const QString &label, int cycles);
    // Searches until the table holds that many devices, at most 10 s (runs are written as they end).
    bool searchFinds(int devices);
    // The table's shown row of the device.
    int shownRow(const QString &label, const QString &pixel) const;
    void select(const QList<int> &shownRows);

    std::unique_ptr<TabFixture> m_fixture;
};

void TestResultsTab::cleanup()
{
    m_fixture.reset();
    qunsetenv("PHOTREL_RESULTS_DATABASE");
}

bool TestResultsTab::measureJV(const QString &label, const QList<int> &pixels)
{
    JVView *jv = m_fixture->window().getMainView()->jv_view;
    m_fixture->window().getMainView()->setCurrentIndex(0);
    for (int i = 0; i < 8; ++i)
        jv->device->pixel_boxes[i]->setChecked(pixels.contains(i + 1));
    jv->jv_settings->start_v->setValue(0.0);
    jv->jv_settings->end_v->setValue(1.1);
    jv->jv_settings->inc_v->setValue(0.1);
    jv->jv_settings->hysteresis->setValue(1);
    jv->save->auto_save->setValue(1);
    jv->save->setDirectory(m_fixture->dataDir());
    jv->save->device->setText(label);
    QTest::mouseClick(jv->controls->start_button, Qt::LeftButton);
    return TabFixture::waitForText(jv->message, "Measurement finished", 60000);
}

bool TestResultsTab::measureLifetime(const QString &label, int cycles)
{
    LifetimeView *life = m_fixture->window().getMainView()->lifetime_view;
    m_fixture->window().getMainView()->setCurrentIndex(1);
    for (int i = 0; i < 8; ++i)
        life->device->pixel_boxes[i]->setChecked(i == 1);
    life->life_jv->start_v->setValue(0.0);
    life->life_jv->end_v->setValue(1.0);
    life->life_jv->inc_v->setValue(0.1);
    life->life_settings->duration->setValue(0.01);
    life->life_settings->interval->setValue(0.01);
    life->save->auto_save->setValue(1);
    life->save->setDirectory(m_fixture->dataDir());
    life->save->device->setText(label);
    QTest::mouseClick(life->controls->start_button, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (int(life->life_plot->curve(0, 2)->dataSize()) < cycles && waited.elapsed() < 120000)
        QTest::qWait(20);
    QTest::mouseClick(life->controls->stop_button, Qt::LeftButton);
    return TabFixture::waitForText(life->message, "Measurement stopped");
}

bool TestResultsTab::searchFinds(int devices)
{
    QSignalSpy searched(m_fixture->window().resultsPresenter(), &ResultsPresenter::searched);
    QElapsedTimer waited;
    waited.start();
    do {
        QTest::mouseClick(view()->search_button, Qt::LeftButton);
        if (!searched.wait(5000))
            return false;
        if (view()->table->model()->rowCount() == devices)
            return true;
        QTest::qWait(100);
    } while (waited.elapsed() < 10000);
    return false;
}

int TestResultsTab::shownRow(const QString &label, const QString &pixel) const
{
    const QAbstractItemModel *shown = view()->table->model();
    for (int r = 0; r < shown->rowCount(); ++r) {
        if (shown->index(r, 1).data().toString() == label && shown->index(r, 5).data().toString() == pixel)
            return r;
    }
    return -1;
}

void TestResultsTab::select(const QList<int> &shownRows)
{
    QItemSelection selection;
    for (int row : shownRows)
        selection.select(view()->table->model()->index(row, 0), view()->table->model()->index(row, 0));
    view()->table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TestResultsTab::runsComparedAndPlotted()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    // The station's catalogue, which its runs write and the tab reads.
    qputenv("PHOTREL_RESULTS_DATABASE", scratch.setting().toUtf8());
    m_fixture = std::make_unique<TabFixture>();
    QVERIFY(measureJV("Batch A 1", {1, 2}));
    QVERIFY(measureJV("Batch B 1", {3, 8}));

    // Shown for the first time, the tab searches on its own.
    QSignalSpy searched(m_fixture->window().resultsPresenter(), &ResultsPresenter::searched);
    m_fixture->window().getMainView()->setCurrentIndex(3);
    QVERIFY(searched.wait(5000));
    QVERIFY(searchFinds(8));
    const QAbstractItemModel *table = view()->table->model();
    // Newest first, a run's sweeps in their order.
    QStringList shown;
    for (int r = 0; r < table->rowCount(); ++r)
        shown << QStringList{table->index(r, 1).data().toString(), table->index(r, 2).data().toString(),
                             table->index(r, 3).data().toString(), table->index(r, 5).data().toString()}
                     .join('|');
    QCOMPARE(shown, QStringList({"Batch B 1|Batch B|J-V|3", "Batch B 1|Batch B|J-V|3 Reverse",
                                 "Batch B 1|Batch B|J-V|8", "Batch B 1|Batch B|J-V|8 Reverse",
                                 "Batch A 1|Batch A|J-V|1", "Batch A 1|Batch A|J-V|1 Reverse",
                                 "Batch A 1|Batch A|J-V|2", "Batch A 1|Batch A|J-V|2 Reverse"}));

    // Each group's PCE values are its runs' metrics, the champion the highest of them, in bold.
    const QVector<GroupBoxPlot::Group> groups = view()->box_plot->groups();
    QCOMPARE(groups.size(), 2);
    for (const GroupBoxPlot::Group &group : groups) {
        const QVector<QStringList> metrics = cells(m_fixture->dataFile(group.name + " 1 Metrics.csv"));
        QCOMPARE(metrics.size(), 5);
        QVector<double> expected;
        for (int r = 1; r < metrics.size(); ++r)
            expected << metrics[r][1].toDouble();
        QCOMPARE(group.values, expected);
        QCOMPARE(*group.champion, *std::max_element(expected.begin(), expected.end()));
        const int champion = int(expected.indexOf(*group.champion));
        const QString pixel = metrics[champion + 1][0].mid(QString("Pixel ").size());
        QVERIFY(table->index(shownRow(group.name + " 1", pixel), 1).data(Qt::FontRole).value<QFont>().bold());
    }
    QCOMPARE(table->index(shownRow("Batch A 1", "1"), 6).data().toString(),
             QString::number(cells(m_fixture->dataFile("Batch A 1 Metrics.csv"))[1][1].toDouble(), 'f', 2));

    // A run's pixel keeps its colour forward and reverse; the curves as the data file has them.
    QSignalSpy selected(m_fixture->window().resultsPresenter(), &ResultsPresenter::selected);
    select({shownRow("Batch A 1", "1"), shownRow("Batch A 1", "1 Reverse"), shownRow("Batch B 1", "8")});
    QVERIFY(selected.wait(5000));
    const QList<QwtPlotCurve *> curves = view()->jv_plot->curves();
    QCOMPARE(curves.size(), 3);
    const auto a = curvesOf(m_fixture->dataFile("Batch A 1 J-V Data.csv"));
    const auto b = curvesOf(m_fixture->dataFile("Batch B 1 J-V Data.csv"));
    const QVector<QPair<QString, QPair<QVector<double>, QVector<double>>>> expected = {
        {"Batch B 1, pixel 8", b["Pixel 8"]}, // the table's order: newest first
        {"Batch A 1, pixel 1", a["Pixel 1"]},
        {"Batch A 1, pixel 1", a["Pixel 1 Reverse"]}};
    for (int c = 0; c < expected.size(); ++c) {
        QCOMPARE(curves[c]->title().text(), expected[c].first);
        const QVector<QPointF> points = samples(curves[c]);
        QCOMPARE(points.size(), expected[c].second.first.size());
        for (int i = 0; i < points.size(); ++i) {
            QCOMPARE(points[i].x(), expected[c].second.first[i]);
            QCOMPARE(points[i].y(), expected[c].second.second[i] * 1000); // mA/cm^2
        }
    }
    QCOMPARE(curves[2]->pen().color(), curves[1]->pen().color());
    QCOMPARE(curves[2]->pen(), PixelColours::pen(2, true));
    QVERIFY(curves[0]->pen().color() != curves[1]->pen().color());
    QVERIFY(curves[1]->testItemAttribute(QwtPlotItem::Legend));
    QVERIFY(!curves[2]->testItemAttribute(QwtPlotItem::Legend));

    // Sorted by PCE, highest first, the selection kept: the table exported as shown.
    const auto selectedDevices = [this] {
        QStringList devices;
        for (int device : view()->selectedRows())
            devices << view()->model().devices()[device].figures.run.label + "/" +
                           view()->model().devices()[device].figures.id.text();
        devices.sort();
        return devices;
    };
    const QStringList before = selectedDevices();
    view()->table->sortByColumn(6, Qt::DescendingOrder);
    QCOMPARE(selectedDevices(), before);
    QTemporaryDir folder;
    m_fixture->window().resultsPresenter()->exportTable(folder.filePath("table.csv"));
    const QVector<QStringList> exported = cells(folder.filePath("table.csv"));
    QCOMPARE(exported.size(), 9);
    QCOMPARE(exported[0].mid(0, 7), QStringList({"Started", "Label", "Group", "Tab", "Station", "Pixel", "PCE (%)"}));
    for (int r = 1; r < exported.size(); ++r) {
        QCOMPARE(exported[r][1], table->index(r - 1, 1).data().toString());
        if (r > 1)
            QVERIFY(exported[r][6].toDouble() <= exported[r - 1][6].toDouble());
    }

    // The current row's run folder opened.
    QList<QUrl> opened;
    view()->openUrl = [&opened](const QUrl &url) {
        opened << url;
        return true;
    };
    view()->table->setCurrentIndex(table->index(shownRow("Batch B 1", "8"), 0));
    QTest::mouseClick(view()->folder_button, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(m_fixture->dataDir())});

    // A lifetime device: its PCE over its first cycle's, against the hours of its pixel file.
    QVERIFY(measureLifetime("Aged 1", 3));
    m_fixture->window().getMainView()->setCurrentIndex(3);
    view()->tab_box->setCurrentIndex(view()->tab_box->findData("lifetime"));
    QVERIFY(searchFinds(1));
    select({0});
    QVERIFY(selected.wait(5000));
    const QVector<QStringList> pixel = cells(m_fixture->dataFile("Aged 1 Pixel 2.csv"));
    QVERIFY(pixel.size() >= 4);
    const QList<QwtPlotCurve *> traces = view()->pce_plot->curves();
    QCOMPARE(traces.first()->title().text(), QString("Aged 1, pixel 2"));
    const QVector<QPointF> points = samples(traces.first());
    QCOMPARE(points.size(), pixel.size() - 1);
    const double first = pixel[1][1].toDouble();
    for (int i = 0; i < points.size(); ++i) {
        QCOMPARE(points[i].x(), pixel[i + 1][0].toDouble() / 3600);
        QCOMPARE(points[i].y(), pixel[i + 1][1].toDouble() / first);
    }
    // The catalogue keeps each lifetime cycle's curves: the device's first cycle is drawn.
    QVERIFY(!view()->jv_plot->curves().isEmpty());
    QCOMPARE(view()->jv_plot->curves().first()->title().text(), QString("Aged 1, pixel 2"));
}

QTEST_MAIN(TestResultsTab)
#include "tst_resultstab.moc"
