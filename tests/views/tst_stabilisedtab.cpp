#include "ProgressRecorder.h"
#include "TabFixture.h"

#include <qwt_plot_curve.h>

#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing " + path.toUtf8() + ">");
    return file.readAll();
}

} // namespace

// The Stabilised Current tab driven as an operator would, against the simulated instrument on a
// pseudo-terminal, with its files in a temporary directory.
class TestStabilisedTab : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void twoPixelsSavedAutomatically();
    void unsavedRunSavedTwice();
    void cursorReadoutInTime();

private:
    StabilisedView *view() const { return m_fixture->window().getMainView()->stabilised_view; }
    QString messages() const { return view()->message->toPlainText(); }
    void configure(const QList<int> &pixels, bool autoSave);
    bool runToTheEnd();

    std::unique_ptr<TabFixture> m_fixture;
};

void TestStabilisedTab::init()
{
    m_fixture = std::make_unique<TabFixture>();
    m_fixture->window().getMainView()->setCurrentIndex(2);
}

void TestStabilisedTab::cleanup() { m_fixture.reset(); }

void TestStabilisedTab::configure(const QList<int> &pixels, bool autoSave)
{
    for (int i = 0; i < 8; ++i)
        view()->device->pixel_boxes[i]->setChecked(pixels.contains(i + 1));
    view()->stabilised_settings->voltage->setValue(0.6);
    view()->stabilised_settings->duration->setValue(0.01); // 0.6 s
    view()->stabilised_settings->interval->setValue(0.1);
    view()->save->auto_save->setValue(autoSave ? 1 : 0);
    view()->save->setDirectory(m_fixture->dataDir());
}

bool TestStabilisedTab::runToTheEnd()
{
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    return TabFixture::waitForText(view()->message, "Measurement finished");
}

void TestStabilisedTab::twoPixelsSavedAutomatically()
{
    configure({2, 5}, true);
    ProgressRecorder progress(view()->controls->progress_label);
    QVERIFY(runToTheEnd());
    const QString seen = progress.seen().join(" | ");
    const QString ends = R"(\nEnds at (\d\d:\d\d|\w{3} \d+ \w{3} \d\d:\d\d))";
    QVERIFY2(!progress.matching(R"(Pixel 2 \(1 of 2\): setting up)" + ends).isEmpty(), qPrintable(seen));
    QVERIFY2(!progress.matching(R"(Pixel 5 \(2 of 2\): setting up)" + ends).isEmpty(), qPrintable(seen));
    QVERIFY(view()->controls->progress_label->isHidden());
    QVERIFY2(messages().contains("Data saved to " + m_fixture->dataDir()), qPrintable(messages()));

    const QList<QByteArray> rows = readAll(m_fixture->dataFile("Device 1 Stabilised Current Data.csv")).split('\n');
    QCOMPARE(rows[0], QByteArray("Pixel 2,,,Pixel 5,,\r"));
    QCOMPARE(rows[1], QByteArray("T (s),V (V),J (A/cm^2),T (s),V (V),J (A/cm^2)\r"));
    QVERIFY(rows[2].split(',')[0].toDouble() < 0.05); // each pixel starts its clock at its first reading
    QCOMPARE(rows[2].split(',').size(), 6);
    QCOMPARE(rows[2].split(',')[1], QByteArray("0.6"));
    QVERIFY(rows.size() >= 2 + 7 + 1);

    QCOMPARE(readAll(m_fixture->dataFile("Device 1 Light Temperature Data.csv")).count('\n'), 1 + 10);
    QCOMPARE(readAll(m_fixture->dataFile("Settings/Device 1 Stabilised Current Settings.csv")),
             QByteArray("Current Range,0\r\nSampling Rate,4096\r\nVoltage (V),0.6\r\nTotal Time (mins),0.01\r\n"
                        "Measurement Interval (s),0.1\r\nPixel Switching,Automated\r\nPixels to Measure,\"[2, 5]\"\r\n"
                        "Pixel Area (cm^2),1.0\r\nInverted Device,False\r\n"));

    const QList<QwtPlotCurve *> curves = view()->stabilised_plot->curves();
    QCOMPARE(curves.size(), 2);
    QCOMPARE(curves[0]->pen().color().hue(), 0);
    QCOMPARE(curves[1]->pen().color().hue(), 180);
    QCOMPARE(curves[1]->pen().style(), Qt::SolidLine);
    QVERIFY(curves[0]->testItemAttribute(QwtPlotItem::Legend));
    QCOMPARE(curves[1]->title().text(), QString("Pixel 5"));
    QVERIFY(curves[0]->dataSize() >= 7);
    QCOMPARE(curves[0]->sample(0).y(), rows[2].split(',')[2].toDouble() * 1000); // drawn in mA.cm-2
    QCOMPARE(m_fixture->window().getMainView()->tabText(2), QString("&Stabilised Current"));
}

void TestStabilisedTab::unsavedRunSavedTwice()
{
    configure({1}, false);
    QVERIFY(runToTheEnd());
    QCOMPARE(m_fixture->window().getMainView()->tabText(2), QString("&Stabilised Current*"));
    for (int save = 0; save < 2; ++save) {
        QTest::mouseClick(view()->save->save_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->window().stabilisedPresenter()->busy(), 30000);
    }
    QCOMPARE(m_fixture->window().getMainView()->tabText(2), QString("&Stabilised Current"));
    for (const char *name : {"Device 1 Stabilised Current Data.csv", "Device 1 Stabilised Current Data (2).csv",
                             "Settings/Device 1 Stabilised Current Settings.csv",
                             "Settings/Device 1 Stabilised Current Settings (2).csv",
                             "Device 1 Light Temperature Data.csv"})
        QVERIFY2(QFile::exists(m_fixture->dataFile(name)), name);
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 Light Temperature Data (2).csv")));
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 Metrics.csv")));
}

void TestStabilisedTab::cursorReadoutInTime()
{
    StabilisedPlot *plot = view()->stabilised_plot;
    plot->updateLabels({1500.0, 12.34}); // in the plot's unit, mA.cm-2
    QCOMPARE(plot->x_value->text(), QString("1.5 "));
    QCOMPARE(plot->x_unit->text(), QString("ks"));
    QCOMPARE(plot->y_value->text(), QString("12.34 "));
    QCOMPARE(plot->y_unit->text(), QString("mA.cm<sup>-2</sup>"));
    plot->updateLabels({0.5, 0.0});
    QCOMPARE(plot->x_value->text(), QString("500 "));
    QCOMPARE(plot->x_unit->text(), QString("ms"));
}

QTEST_MAIN(TestStabilisedTab)
#include "tst_stabilisedtab.moc"
