#include "CellModel.h"
#include "EntryDifference.h"
#include "FileBytes.h"
#include "ProgressRecorder.h"
#include "TabFixture.h"

#include <QClipboard>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>

namespace {

QList<QByteArray> rows(const QString &path) { return fileBytes(path).split('\n'); }

} // namespace

// The Characterisation tab driven as an operator would, against the simulated instrument on a
// pseudo-terminal, with its files in a temporary directory.
class TestJVTab : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void progressAndControlsDuringARun();
    void filesOfARunWithReverseSweeps();
    void figuresOfARunWithReverseSweeps();
    void curvesOfARunWithReverseSweeps();
    void plotToolsOnARunsCurves();
    void unsavedRunSavedTwice();
    void manualPromptClosedByTheWindow();
    void manualPromptAborts();
    void saveFieldsChecked_data();
    void saveFieldsChecked();
    void refusedBeforeTheRun_data();
    void refusedBeforeTheRun();
    void nothingToSave();
    void communicationFailureKeepsWhatWasMeasured();
    void hysteresisIndex_data();
    void hysteresisIndex();
    void darkCurveSaysWhatCannotBeHad();
    void diodeFitOfEveryCurve_data();
    void diodeFitOfEveryCurve();
    void reversedWiringIsNamed();
    void aRunsFilesShareOneNumber();
    void catalogueHoldsWhatTheFilesHold();

private:
    JVView *view() const { return m_fixture->window().getMainView()->jv_view; }
    QString dataDir() const { return m_fixture->dataDir(); }
    void configure(const QList<int> &pixels, bool hysteresis, bool autoSave);
    // Pixels 1 and 3 with reverse sweeps, saved as they go, to the end.
    bool runAutomatedWithReverseSweeps();
    void start();
    // Waits for the run's last word: "Measurement finished", "stopped" or "failed".
    bool waitForFinish(int timeoutMs = 60000, const QString &ending = "finished");
    // Presses Save Data and waits until the save is over.
    void saveByHand();
    QString messages() const { return view()->message->toPlainText(); }

    std::unique_ptr<TabFixture> m_fixture;
};

void TestJVTab::init()
{
    sim::SimulatorOptions options = TabFixture::serialInstrument();
    options.instrument.celsius = 26.85;
    m_fixture = std::make_unique<TabFixture>(options, TabFixture::onModelTime());
}

void TestJVTab::cleanup() { m_fixture.reset(); }

void TestJVTab::configure(const QList<int> &pixels, bool hysteresis, bool autoSave)
{
    JVView *v = view();
    for (int i = 0; i < 8; ++i)
        v->device->pixel_boxes[i]->setChecked(pixels.contains(i + 1));
    v->jv_settings->start_v->setValue(0.0);
    v->jv_settings->end_v->setValue(1.1);
    v->jv_settings->inc_v->setValue(0.1);
    v->jv_settings->hysteresis->setValue(hysteresis ? 1 : 0);
    v->save->auto_save->setValue(autoSave ? 1 : 0);
    v->save->setDirectory(dataDir());
}

void TestJVTab::start() { QTest::mouseClick(view()->controls->start_button, Qt::LeftButton); }

bool TestJVTab::waitForFinish(int timeoutMs, const QString &ending)
{
    return TabFixture::waitForText(view()->message, "Measurement " + ending, timeoutMs);
}

void TestJVTab::saveByHand()
{
    QTest::mouseClick(view()->save->save_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->window().jvPresenter()->busy(), 30000);
}

bool TestJVTab::runAutomatedWithReverseSweeps()
{
    configure({1, 3}, true, true);
    start();
    return waitForFinish();
}

void TestJVTab::progressAndControlsDuringARun()
{
    configure({1, 3}, true, true);
    ProgressRecorder progress(view()->controls);
    start();
    QVERIFY(!view()->device->isEnabled()); // the tabs are disabled during the run
    QVERIFY(view()->controls->stop_button->isEnabled());
    QVERIFY(waitForFinish());
    // Every text the line was given, in order.
    const QString seen = progress.seen().join(" | ");
    QCOMPARE(progress.seen().value(0), QString("Setting up"));
    QVERIFY2(!progress.matching(R"(Pixel 1 \(1 of 2\), forward sweep\nStep \d+ of 12)").isEmpty(), qPrintable(seen));
    // A new sweep counts its own steps from 0, not the last sweep's.
    QVERIFY2(progress.seen().contains("Pixel 3 (2 of 2), forward sweep\nStep 0 of 12"), qPrintable(seen));
    QVERIFY(view()->controls->progress_label->isHidden()); // gone with the run
    QVERIFY(view()->controls->progress_bar->isHidden());
    QVERIFY(view()->device->isEnabled());
    QVERIFY2(messages().contains("Data saved to " + dataDir()), qPrintable(messages()));
}

void TestJVTab::filesOfARunWithReverseSweeps()
{
    QVERIFY(runAutomatedWithReverseSweeps());
    const QList<QByteArray> data = rows(m_fixture->dataFile("Device 1 J-V Data.csv"));
    QCOMPARE(data[0], QByteArray("Pixel 1,,Pixel 1 Reverse,,Pixel 3,,Pixel 3 Reverse,\r"));
    QCOMPARE(data[1], QByteArray("V (V),J (A/cm^2),V (V),J (A/cm^2),V (V),J (A/cm^2),V (V),J (A/cm^2)\r"));
    QVERIFY(data[2].startsWith("0.0,-0.02"));
    QCOMPARE(data.size(), 2 + 12 + 1); // 0 V .. 1.1 V, and the end of the last line

    const QList<QByteArray> light = rows(m_fixture->dataFile("Device 1 Light Temperature Data.csv"));
    QCOMPARE(light[0], QByteArray("Photodiode Current (A),Temperature (C)\r"));
    QCOMPARE(light.size(), 1 + 20 + 1);
    QVERIFY(light[1].startsWith("-0.0005,26.85"));

    const QList<QByteArray> metrics = rows(m_fixture->dataFile("Device 1 Metrics.csv"));
    QCOMPARE(metrics[0],
             QByteArray("Pixel,PCE (%),FF (%),Jsc (A.cm^-2),Voc (V),Maximum Power (W),Vmp (V),Jmp (A.cm^-2),"
                        "R Shunt (Ohm.cm^2),R Series (Ohm.cm^2)\r"));
    QStringList firstCells;
    for (int i = 1; i <= 4; ++i)
        firstCells << QString::fromUtf8(metrics[i].split(',').first());
    QCOMPARE(firstCells, (QStringList{"Pixel 1", "Pixel 1 Reverse", "Pixel 3", "Pixel 3 Reverse"}));

    const QByteArray settings = fileBytes(m_fixture->dataFile("Settings/Device 1 J-V Settings.csv"));
    QVERIFY(
        settings.startsWith("Current Range,0\r\nSampling Rate,4096\r\nStart Voltage (V),0.0\r\nEnd Voltage (V),1.1\r\n"
                            "Voltage Increment (V),0.1\r\nSettle Time (s),0.0\r\nIllumination (mW/cm^-2),100.0\r\n"
                            "Hysteresis I-V,True\r\nPixel Switching,Automated\r\nPixels to Measure,\"[1, 3]\"\r\n"
                            "Pixel Area (cm^2),1.0\r\nInverted Device,False\r\nStarted,"));
    QVERIFY(settings.contains("\r\nInstrument Address," + m_fixture->simulator().serialPath().toUtf8() + "\r\n"));
}

// The results box and Copy Figures show what the Metrics file holds, in the screen's units.
void TestJVTab::figuresOfARunWithReverseSweeps()
{
    QVERIFY(runAutomatedWithReverseSweeps());
    const QList<QByteArray> metrics = rows(m_fixture->dataFile("Device 1 Metrics.csv"));
    const QString results = view()->jv_result->toPlainText();
    QCOMPARE(results.count("Pixel "), 4);
    QVERIFY(results.indexOf("Pixel 1 Reverse") < results.indexOf("Pixel 3\n"));
    QVERIFY(results.contains("PCE: "));
    QVERIFY2(results.contains(QRegularExpression("Pmax: [0-9.]+ mW.cm-2")), qPrintable(results)); // a power density
    QVERIFY(results.contains(" mV") || results.contains(" V"));

    // The figures paste into a spreadsheet as the screen shows them: its units and decimals, and
    // the hysteresis index of each reverse sweep.
    QTest::mouseClick(view()->copy_button, Qt::LeftButton);
    const QStringList table = QGuiApplication::clipboard()->text().split('\n');
    QCOMPARE(table.size(), 1 + 4 + 1);
    QCOMPARE(table[0], QString("Pixel\tPCE (%)\tFF (%)\tJsc (mA.cm-2)\tVoc (V)\tPmax (mW.cm-2)\tVmp (V)\t"
                               "Jmp (mA.cm-2)\tRsh (ohm.cm2)\tRs (ohm.cm2)\tHysteresis Index\tn\tn SE\tJ0 (A.cm-2)\t"
                               "J0 SE (A.cm-2)\tRs fit (ohm.cm2)\tRs fit SE (ohm.cm2)\tRsh fit (ohm.cm2)\t"
                               "Rsh fit SE (ohm.cm2)\tJph (mA.cm-2)\tJph SE (mA.cm-2)\tFit RMS (%)\t"
                               "Fit Temperature (C)\tDiode Fit"));
    const QList<double> scale = {1, 1, 1000, 1, 1000, 1, 1000, 1, 1}; // the file's units to the screen's
    const QList<int> decimals = {2, 2, 2, 3, 2, 3, 2, 1, 1};
    for (int row = 1; row <= 4; ++row) {
        const QStringList pasted = table[row].split('\t');
        const QList<QByteArray> stored = metrics[row].trimmed().split(',');
        QCOMPARE(pasted.size(), 24);
        QCOMPARE(pasted[0], QString::fromUtf8(stored[0]));
        for (int c = 1; c <= 9; ++c) {
            // digit for digit, trailing zeros too
            QCOMPARE(pasted[c], fixedForm(stored[c].toDouble() * scale[c - 1], decimals[c - 1]));
        }
        QVERIFY2(row % 2 == 1 ? pasted[10].isEmpty() : pasted[10].contains(QRegularExpression("^-?\\d\\.\\d{3}$")),
                 qPrintable(table[row]));
        QVERIFY2(results.contains("Jsc: " + QString::number(stored[3].toDouble() * 1000, 'f', 2) + " mA.cm-2"),
                 qPrintable(results));
        // The diode fit as the results box shows it, at the temperature the board read.
        QVERIFY2(results.contains("Diode fit: n " + pasted[11] + "("), qPrintable(results));
        QCOMPARE(pasted.mid(22), (QStringList{"26.9", "fitted"}));
    }
    QCOMPARE(results.count(" at 26.9 °C (measured)"), 4);
    QVERIFY(messages().endsWith("Figures copied to the clipboard"));
}

void TestJVTab::curvesOfARunWithReverseSweeps()
{
    QVERIFY(runAutomatedWithReverseSweeps());
    const QList<QwtPlotCurve *> curves = view()->jv_plot->curves();
    QCOMPARE(curves.size(), 4);
    QCOMPARE(curves[0]->pen().color(), PixelColours::colour(1)); // each pixel its own colour in every tab
    QCOMPARE(curves[2]->pen().color(), PixelColours::colour(3));
    QCOMPARE(curves[1]->pen().color(), curves[0]->pen().color());
    QCOMPARE(curves[1]->pen().style(), Qt::CustomDashLine);
    QCOMPARE(curves[2]->pen().style(), Qt::SolidLine);
    QStringList legend;
    for (QwtPlotCurve *curve : curves) {
        if (curve->testItemAttribute(QwtPlotItem::Legend))
            legend << curve->title().text();
    }
    QCOMPARE(legend, (QStringList{"Pixel 1", "Pixel 3"}));
    QStringList entries; // and a key that says what the dashed curves are
    for (QwtPlotItem *item : view()->jv_plot->graph->itemList()) {
        if (item->testItemAttribute(QwtPlotItem::Legend))
            entries << item->title().text();
    }
    QCOMPARE(entries, (QStringList{"Pixel 1", "Pixel 3", "Reverse sweep"}));
    // The read-out sits under the plot, clear of its tick labels.
    QVERIFY(view()->jv_plot->y_value->geometry().top() >= view()->jv_plot->graph->geometry().bottom());
}

void TestJVTab::plotToolsOnARunsCurves()
{
    QVERIFY(runAutomatedWithReverseSweeps());
    const QList<QwtPlotCurve *> curves = view()->jv_plot->curves();
    const QList<QByteArray> data = rows(m_fixture->dataFile("Device 1 J-V Data.csv"));
    // Reset View brings back the data after a zoom, as a double-click does.
    view()->jv_plot->graph->setAxisScale(QwtPlot::xBottom, 0.2, 0.3);
    QTest::mouseClick(view()->jv_plot->tools->reset_button, Qt::LeftButton);
    QVERIFY(view()->jv_plot->graph->axisAutoScale(QwtPlot::xBottom));
    QCOMPARE(view()->jv_plot->tools->exportTo(dataDir() + "/J-V.pdf", PlotTools::kSingleColumnMm), std::nullopt);
    QCOMPARE(view()->jv_plot->tools->suggestedPath(), dataDir() + "/Device 1 J-V.png");
    QVERIFY(QFileInfo(dataDir() + "/J-V.pdf").size() > 1000);
    QCOMPARE(int(curves[3]->dataSize()), 12);
    // Drawn in mA.cm-2, the unit of the figures; the file holds A/cm^2.
    const double fileDensity = data[2].split(',')[1].toDouble();
    QCOMPARE(curves[0]->sample(0).y(), fileDensity * 1000);
    QVERIFY(view()->jv_plot->graph->axisTitle(QwtPlot::yLeft).text().contains("mA.cm"));
    // log |J|: the magnitudes on a log axis (a zero reading never stretches it), and back again.
    JVPlot *plot = view()->jv_plot;
    plot->log_magnitude->setChecked(true);
    QVERIFY(dynamic_cast<QwtLogScaleEngine *>(plot->graph->axisScaleEngine(QwtPlot::yLeft)));
    QCOMPARE(curves[0]->sample(0).y(), std::fabs(fileDensity) * 1000);
    QVERIFY(plot->graph->axisScaleDiv(QwtPlot::yLeft).lowerBound() > 0);
    QVERIFY(plot->graph->axisTitle(QwtPlot::yLeft).text().startsWith("|Current Density|"));
    plot->log_magnitude->setChecked(false);
    QVERIFY(!dynamic_cast<QwtLogScaleEngine *>(plot->graph->axisScaleEngine(QwtPlot::yLeft)));
    QCOMPARE(curves[0]->sample(0).y(), fileDensity * 1000);
    view()->jv_plot->updateLabels({0.5, -21.46}); // the cursor over the plot, in its drawn unit
    QCOMPARE(view()->jv_plot->y_value->text(), QString("-21.46 "));
    QCOMPARE(view()->jv_plot->y_unit->text(), QString("mA.cm<sup>-2</sup>"));
    QCOMPARE(m_fixture->window().getMainView()->tabText(0), QString("&Characterisation"));
}

void TestJVTab::unsavedRunSavedTwice()
{
    configure({2}, false, false);
    start();
    QVERIFY(waitForFinish());
    QCOMPARE(m_fixture->window().getMainView()->tabText(0), QString("&Characterisation*"));
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 J-V Data.csv")));

    saveByHand();
    QCOMPARE(m_fixture->window().getMainView()->tabText(0), QString("&Characterisation"));
    saveByHand();
    for (const char *name : {"Device 1 J-V Data.csv", "Device 1 J-V Data (2).csv", "Device 1 Metrics.csv",
                             "Device 1 Metrics (2).csv", "Settings/Device 1 J-V Settings.csv",
                             "Settings/Device 1 J-V Settings (2).csv", "Device 1 Light Temperature Data.csv"})
        QVERIFY2(QFile::exists(m_fixture->dataFile(name)), name);
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 Light Temperature Data (2).csv")));
    QCOMPARE(fileBytes(m_fixture->dataFile("Device 1 J-V Data.csv")),
             fileBytes(m_fixture->dataFile("Device 1 J-V Data (2).csv")));
}

void TestJVTab::manualPromptClosedByTheWindow()
{
    configure({}, false, true);
    view()->device->switching_box->setCurrentIndex(1);
    view()->device->pixel_count->setValue(2);
    view()->jv_settings->end_v->setValue(0.2);
    QStringList prompts;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        QMessageBox *prompt = view()->pixel_switch_dialog;
        if (prompt->isVisible()) {
            prompts << prompt->text();
            prompt->close(); // the window's close button counts as a confirmation
        }
    });
    closer.start(50);
    start();
    QVERIFY(waitForFinish());
    QCOMPARE(prompts, (QStringList{"Connect to pixel 1", "Connect to pixel 2"}));
    QCOMPARE(view()->pixel_switch_dialog->windowTitle(), QString("Change Pixel"));
    QVERIFY(QFile::exists(m_fixture->dataFile("Device 1 J-V Data.csv")));
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 Light Temperature Data.csv")));
}

void TestJVTab::manualPromptAborts()
{
    configure({}, false, true);
    view()->device->switching_box->setCurrentIndex(1);
    view()->device->pixel_count->setValue(2);
    QStringList prompts;
    QTimer aborter;
    connect(&aborter, &QTimer::timeout, [&] {
        QMessageBox *prompt = view()->pixel_switch_dialog;
        if (prompt->isVisible()) {
            prompts << prompt->text();
            view()->pixel_abort_button->click();
        }
    });
    aborter.start(50);
    start();
    QVERIFY(waitForFinish(10000, "stopped"));
    QCOMPARE(prompts, QStringList{"Connect to pixel 1"}); // no sweep, no second prompt
    QVERIFY(!messages().contains("Measuring pixel"));
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 J-V Data.csv")));
}

void TestJVTab::saveFieldsChecked_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");
    QTest::newRow("both") << ""
                          << ""
                          << "No save directory or device label entered";
    QTest::newRow("directory") << ""
                               << "Device 1"
                               << "No save directory entered";
    QTest::newRow("device") << "<data>"
                            << ""
                            << "No device label entered";
}

void TestJVTab::saveFieldsChecked()
{
    QFETCH(QString, directory);
    QFETCH(QString, device);
    QFETCH(QString, message);
    configure({1}, false, true);
    view()->save->setDirectory(directory.replace("<data>", dataDir()));
    view()->save->device->setText(device);
    QSignalSpy started(m_fixture->window().jvPresenter(), &JVPresenter::start_signal);
    start();
    QCOMPARE(started.count(), 0); // refused before anything starts
    QVERIFY(messages().endsWith(message));
    QVERIFY(view()->device->isEnabled());
    QVERIFY(!messages().contains("Measurement started"));
    QVERIFY(view()->message->toHtml().contains("#ac1b2c", Qt::CaseInsensitive));
}

void TestJVTab::refusedBeforeTheRun_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("increment");
    QTest::addColumn<QString>("message");
    QTest::newRow("leading zeros") << "127.0.0.010" << 0.1
                                   << "Not an IPv4 address: 127.0.0.010 (four numbers 0 to 255, without leading zeros)";
    QTest::newRow("a device, not a terminal")
        << "/dev/null" << 0.1 << "not an IPv4 address or a serial port: /dev/null";
    QTest::newRow("a step the panel rounds to nothing") << "" << 0.0004 << "Voltage increment cannot be zero";
}

// What cannot reach an instrument or make a sweep is refused as the operator presses Start: no
// "Measurement started", nothing sent.
void TestJVTab::refusedBeforeTheRun()
{
    QFETCH(QString, address);
    QFETCH(double, increment);
    QFETCH(QString, message);
    configure({1}, false, true);
    if (!address.isEmpty())
        view()->system->address_box->setEditText(address);
    view()->jv_settings->inc_v->setValue(increment);
    const int commands = m_fixture->simulator().model().commandLog().size();
    QSignalSpy started(m_fixture->window().jvPresenter(), &JVPresenter::start_signal);
    start();
    QCOMPARE(started.count(), 0);
    QVERIFY2(messages().endsWith(message), qPrintable(messages()));
    QVERIFY(!messages().contains("Measurement started"));
    QVERIFY(view()->device->isEnabled());
    QCOMPARE(m_fixture->simulator().model().commandLog().size(), commands);
}

void TestJVTab::nothingToSave()
{
    saveByHand();
    QVERIFY(messages().endsWith("No data to save"));
    QTest::mouseClick(view()->copy_button, Qt::LeftButton);
    QVERIFY(messages().endsWith("No figures to copy"));
}

void TestJVTab::communicationFailureKeepsWhatWasMeasured()
{
    configure({1}, false, false);
    // Past the readout (35 commands) and the set-up with its range search: the link drops mid-sweep.
    sim::Faults faults;
    faults.dropAfter = 35 + 30 + 10;
    m_fixture->simulator().model().setFaults(faults);
    start();
    QVERIFY(waitForFinish(30000, "failed"));
    QVERIFY(!messages().contains("Measurement finished"));
    QVERIFY2(messages().contains("Cannot read from serial port") ||
                 messages().contains("Cannot write to serial port") || messages().contains("closed"),
             qPrintable(messages()));
    // The points measured before the failure are kept: the tab is marked unsaved and saves them.
    QCOMPARE(m_fixture->window().getMainView()->tabText(0), QString("&Characterisation*"));
    saveByHand();
    const int saved = rows(m_fixture->dataFile("Device 1 J-V Data.csv")).size() - 3;
    QVERIFY2(saved >= 1 && saved < 12, qPrintable(QString::number(saved)));
}

void TestJVTab::hysteresisIndex_data()
{
    QTest::addColumn<double>("lagSeconds");
    QTest::newRow("a cell without hysteresis") << 0.0;
    QTest::newRow("a hysteretic cell") << 0.4;
}

// On a cell whose state lags the voltage, the reverse sweep starts with the state high and gives
// more power than the forward one: a positive index, below the model's ceiling (its photocurrent
// is at most 10 % above the settled cell's on the way back and 10 % below on the way out, so the
// power at most 1.1 / 0.9 apart: an index under 0.19). Without the lag both sweeps read the same
// points and the index is exactly 0.
void TestJVTab::hysteresisIndex()
{
    QFETCH(double, lagSeconds);
    m_fixture.reset();
    sim::SimulatorOptions options = TabFixture::serialInstrument();
    options.instrument.hysteresisSeconds = lagSeconds;
    m_fixture = std::make_unique<TabFixture>(options, TabFixture::onModelTime());
    configure({1}, true, true);
    view()->jv_settings->settle_time->setValue(0.04);
    start();
    QVERIFY(waitForFinish());

    const QList<QByteArray> metrics = rows(m_fixture->dataFile("Device 1 Metrics.csv"));
    const double forward = metrics.value(1).split(',').value(1).toDouble();
    const double reverse = metrics.value(2).split(',').value(1).toDouble();
    const QList<QByteArray> file = rows(m_fixture->dataFile("Device 1 Hysteresis Index.csv"));
    QCOMPARE(file.value(0), QByteArray("Pixel,PCE Forward (%),PCE Reverse (%),Hysteresis Index\r"));
    QCOMPARE(file.size(), 2 + 1); // and the end of the last line
    const QList<QByteArray> cells = file[1].chopped(1).split(',');
    QCOMPARE(cells.value(0), QByteArray("Pixel 1"));
    QCOMPARE(cells.value(1).toDouble(), forward);
    QCOMPARE(cells.value(2).toDouble(), reverse);
    const double index = cells.value(3).toDouble();
    QCOMPARE(index, (reverse - forward) / reverse);
    if (lagSeconds == 0)
        QCOMPARE(index, 0.0);
    else
        QVERIFY2(index > 0.01 && index < 0.19, qPrintable(QString::number(index)));
    const QString results = view()->jv_result->toPlainText();
    QVERIFY2(results.contains("Hysteresis index: " + QString::number(index, 'f', 3) + "\nDiode fit: "),
             qPrintable(results));
}

// A dark curve (illumination 0) has no efficiency, fill factor, open-circuit voltage or series
// resistance (its slope at zero current is the shunt's): the results say "n/a", the files leave the
// cells empty, and no "nan" or "inf" reaches a file, a message or the results.
void TestJVTab::darkCurveSaysWhatCannotBeHad()
{
    configure({1}, true, true);
    view()->jv_settings->illumination->setValue(0);
    start();
    QVERIFY(waitForFinish());
    const QList<QByteArray> metrics = rows(m_fixture->dataFile("Device 1 Metrics.csv"));
    QVERIFY2(metrics.value(1).startsWith("Pixel 1,,"), metrics.value(1).constData());
    QVERIFY2(metrics.value(2).startsWith("Pixel 1 Reverse,,"), metrics.value(2).constData());
    for (int row : {1, 2}) {
        const QList<QByteArray> cells = metrics.value(row).chopped(1).split(',');
        for (int column : {1, 2, 4, 9}) // PCE, FF, Voc, R Series
            QVERIFY2(cells.value(column).isEmpty(), metrics.value(row).constData());
        QVERIFY2(!cells.value(3).isEmpty() && !cells.value(8).isEmpty(),
                 metrics.value(row).constData()); // Jsc, R Shunt
    }
    QCOMPARE(rows(m_fixture->dataFile("Device 1 Hysteresis Index.csv")).value(1), QByteArray("Pixel 1,,,\r"));
    const QString results = view()->jv_result->toPlainText();
    QVERIFY2(results.contains("PCE: n/a") && results.contains("FF: n/a") && results.contains("Voc: n/a") &&
                 results.contains("Hysteresis index: n/a\nDiode fit: "),
             qPrintable(results));
    QCOMPARE(TabFixture::undefinedNumbersInFiles(dataDir()), QStringList());
    QCOMPARE(TabFixture::undefinedNumbers(results + '\n' + messages()), QStringList());
}

void TestJVTab::diodeFitOfEveryCurve_data()
{
    QTest::addColumn<int>("pixel");
    QTest::addColumn<double>("suns");
    for (int pixel : {2, 7}) {
        QTest::addRow("pixel %d at 1 sun", pixel) << pixel << 1.0;
        QTest::addRow("pixel %d in the dark", pixel) << pixel << 0.0;
    }
}

// The simulated pixels follow the single-diode model: the fit of each curve, saved a row per
// sweep, gives back the model's parameters at the temperature the board read.
void TestJVTab::diodeFitOfEveryCurve()
{
    QFETCH(int, pixel);
    QFETCH(double, suns);
    m_fixture.reset();
    sim::SimulatorOptions options = TabFixture::serialInstrument();
    options.instrument.celsius = 31.0;
    options.instrument.suns = suns;
    m_fixture = std::make_unique<TabFixture>(options, TabFixture::onModelTime());
    configure({pixel}, false, true);
    view()->jv_settings->start_v->setValue(-0.2);
    view()->jv_settings->end_v->setValue(1.2);
    view()->jv_settings->inc_v->setValue(0.02);
    view()->jv_settings->illumination->setValue(suns * 100);
    start();
    QVERIFY(waitForFinish());

    const QList<QByteArray> file = rows(m_fixture->dataFile("Device 1 Diode Fit.csv"));
    QCOMPARE(file.value(0), QByteArray("Pixel,n,n Standard Error,J0 (A.cm^-2),J0 Standard Error (A.cm^-2),"
                                       "Rs (Ohm.cm^2),Rs Standard Error (Ohm.cm^2),Rsh (Ohm.cm^2),"
                                       "Rsh Standard Error (Ohm.cm^2),Jph (mA.cm^-2),Jph Standard Error (mA.cm^-2),"
                                       "RMS Residual (%),Temperature (C),Temperature Source,No Fit,"
                                       "Rs At Most (Ohm.cm^2),Rsh At Least (Ohm.cm^2),Outlying Points\r"));
    QCOMPARE(file.size(), 2 + 1);
    const QList<QByteArray> cells = file[1].chopped(1).split(',');
    QCOMPARE(cells.size(), 18);
    QCOMPARE(cells[0], QByteArray("Pixel ") + QByteArray::number(pixel));
    QVERIFY2(std::fabs(cells[12].toDouble() - 31.0) < 1e-9, cells[12].constData()); // as the sensor read it
    QCOMPARE(cells.mid(13), (QList<QByteArray>{"Measured", "", "", "", "0"}));
    const sim::PixelParameters &model = sim::defaultPixel(pixel);
    const auto near = [&](int column, double expected, double share) {
        const double fitted = cells[column].toDouble();
        QVERIFY2(
            std::fabs(fitted - expected) <= share * std::fabs(expected),
            qPrintable(
                QString("%1: %2, the model's %3").arg(QString(file[0].split(',')[column])).arg(fitted).arg(expected)));
    };
    near(1, model.n, 0.01);
    near(3, model.j0, 0.05);
    near(5, model.rs, 0.01);
    near(7, model.rsh, 0.01);
    if (suns > 0)
        near(9, model.jph * suns * 1000, 0.01);
    else
        QVERIFY(cells[9].isEmpty() && cells[10].isEmpty());
    for (int column : {2, 4, 6, 8})
        QVERIFY2(cells[column].toDouble() >= 0, cells[column].constData());
    const QString results = view()->jv_result->toPlainText();
    const QString parameter = "[0-9.]+\\(\\d+\\)";
    QVERIFY2(results.contains(QRegularExpression("Diode fit: n " + parameter + ", J0 " + parameter +
                                                 "e-\\d+ \\S+, RS " + parameter + " \\S+, Rsh " + parameter +
                                                 " \\S+, " + (suns > 0 ? "Jph " + parameter + " \\S+, " : QString()) +
                                                 "RMS [0-9.]+ % at 31.0 °C \\(measured\\)")),
             qPrintable(results));
}

void TestJVTab::reversedWiringIsNamed()
{
    m_fixture.reset();
    sim::SimulatorOptions options = TabFixture::serialInstrument();
    options.instrument.reversed = true; // and Inverted left off
    m_fixture = std::make_unique<TabFixture>(options, TabFixture::onModelTime());
    configure({1, 2}, false, true);
    view()->jv_settings->start_v->setValue(-1.0);
    start();
    QVERIFY(waitForFinish());
    for (const char *pixel : {"1", "2"})
        QCOMPARE(
            messages().count(QString("Pixel %1 looks inverted: check the wiring or the Inverted setting").arg(pixel)),
            1);
}

// Earlier runs with the same label took some numbers of some names: every file of this run takes
// the first number free for all of them.
void TestJVTab::aRunsFilesShareOneNumber()
{
    QVERIFY(QDir(dataDir()).mkpath("Settings"));
    for (const char *taken : {"Device 1 J-V Data.csv", "Device 1 J-V Data (2).csv",
                              "Device 1 Light Temperature Data (3).csv", "Settings/Device 1 J-V Settings.csv"}) {
        QFile file(m_fixture->dataFile(taken));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    configure({1}, false, true);
    start();
    QVERIFY(waitForFinish());
    for (const char *written : {"Device 1 J-V Data (4).csv", "Device 1 Metrics (4).csv",
                                "Device 1 Light Temperature Data (4).csv", "Settings/Device 1 J-V Settings (4).csv"})
        QVERIFY2(QFileInfo(m_fixture->dataFile(written)).size() > 0, written);
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 Metrics.csv")));
}

// The run's entry in the station's catalogue holds what its files hold, to the digit: figures,
// curves, the settings file's text and the files' names.
void TestJVTab::catalogueHoldsWhatTheFilesHold()
{
    configure({1, 3}, true, true);
    start();
    QVERIFY(waitForFinish());
    const auto entry = TabFixture::cataloguedRun("jv");
    QVERIFY(entry);
    QCOMPARE(entry->run.label, QString("Device 1"));
    QCOMPARE(entry->run.folder, dataDir());
    QCOMPARE(entry->run.settings,
             QString::fromUtf8(fileBytes(m_fixture->dataFile("Settings/Device 1 J-V Settings.csv"))));
    for (const char *name : {"Device 1 J-V Data.csv", "Device 1 Metrics.csv", "Device 1 Hysteresis Index.csv",
                             "Device 1 Diode Fit.csv", "Settings/Device 1 J-V Settings.csv"})
        QVERIFY2(entry->run.files.contains(m_fixture->dataFile(name)), name);
    QVERIFY(entry->run.ended && *entry->run.ended >= entry->run.started);

    const QList<QByteArray> metrics = rows(m_fixture->dataFile("Device 1 Metrics.csv"));
    const QList<QByteArray> data = rows(m_fixture->dataFile("Device 1 J-V Data.csv"));
    QCOMPARE(entry->sweeps.size(), 4);
    for (int s = 0; s < 4; ++s) {
        const CatalogueEntry::Sweep &sweep = entry->sweeps[s];
        const QList<QByteArray> cells = metrics[1 + s].trimmed().split(',');
        QCOMPARE(QString::fromUtf8(cells[0]), "Pixel " + sweep.id.text());
        const MetricRecord &m = *sweep.figures;
        const QVector<double> stored = {m.pce, m.ff, m.jsc, m.voc, m.p_max, m.p_max_v, m.p_max_j, m.shunt, m.series};
        for (int c = 0; c < stored.size(); ++c)
            QCOMPARE(stored[c], cells[1 + c].toDouble());
        QVERIFY(sweep.fit && !sweep.fit->noFit);
        QCOMPARE(sweep.voltage.size(), 12);
        for (int row = 0; row < 12; ++row) {
            const QList<QByteArray> values = data[2 + row].trimmed().split(',');
            QCOMPARE(sweep.voltage[row], values[2 * s].toDouble());
            QCOMPARE(sweep.current_density[row], values[2 * s + 1].toDouble());
        }
    }
    const QList<QByteArray> hysteresis = rows(m_fixture->dataFile("Device 1 Hysteresis Index.csv"));
    QCOMPARE(*entry->sweeps[1].hysteresis_index, hysteresis[1].trimmed().split(',')[3].toDouble());

    // The import reads the same run back from its files; only the run's end is not in them.
    CatalogueEntry imported = importedThroughACatalogue(m_fixture->dataFile("Settings/Device 1 J-V Settings.csv"));
    QVERIFY(!imported.run.ended);
    const auto difference = entryDifference(*entry, imported);
    QVERIFY2(!difference, qPrintable(difference.value_or(QString())));
}

QTEST_MAIN(TestJVTab)
#include "tst_jvtab.moc"
