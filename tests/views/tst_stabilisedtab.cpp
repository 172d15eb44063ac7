/*
 * Sets values in the Stabilised Current tab's panels, clicks its buttons and checks what comes
 * out: messages, plot, CSV files, catalogue entry and loaded profiles. Each test gets a new
 * fixture with the tab already selected. The measuring tests go through configure() and then
 * runToTheEnd(), and any setting that configure() also touches has to be changed between the two.
 * Figures are followed from the file to the plot and the messages, so a change of format or unit
 * in one place shows up in another. The profile tests store a profile file and load it by name,
 * without measuring.
 */
#include "EntryDifference.h"
#include "FileBytes.h"
#include "ProgressRecorder.h"
#include "TabFixture.h"

#include "core/SettingsTable.h"
#include "storage/ProfileStore.h"

#include <QtTest>
#include <qwt_plot_curve.h>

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
    void trackedPixelThroughTheTab();
    void profileWithoutTrackingLoadsAsFixedVoltage();
    void darkHoldSaysWhatCannotBeHad();
    void clampedProfileValuesAreSaid();

private:
    StabilisedView *view() const { return m_fixture->window().getMainView()->stabilised_view; }
    // The text of the whole message box, which builds up over a test; hence checks look for a
    // part, an order or a count.
    QString messages() const { return view()->message->toPlainText(); }
    void configure(const QList<int> &pixels, bool autoSave);
    bool runToTheEnd();

    std::unique_ptr<TabFixture> m_fixture;
};

void TestStabilisedTab::init()
{
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), TabFixture::onModelTime());
    // Index 2 is the Stabilised Current tab, as the checks of tabText(2) confirm.
    m_fixture->window().getMainView()->setCurrentIndex(2);
}

void TestStabilisedTab::cleanup() { m_fixture.reset(); }

// Gives a short run at a fixed voltage. Tests that need other values set them after this call, or
// they would be overwritten.
void TestStabilisedTab::configure(const QList<int> &pixels, bool autoSave)
{
    // Pixels are numbered from 1 and their boxes from 0: {2, 5} ticks boxes 1 and 4 and clears the
    // other six.
    for (int i = 0; i < 8; ++i)
        view()->device->pixel_boxes[i]->setChecked(pixels.contains(i + 1));
    view()->stabilised_settings->voltage->setValue(0.6);
    // The panel takes minutes: 0.01 x 60 = 0.6 s. At 0.1 s apart, that is seven readings from 0 to
    // 0.6 s.
    view()->stabilised_settings->duration->setValue(0.01); // 0.6 s
    view()->stabilised_settings->interval->setValue(0.1);
    view()->save->auto_save->setValue(autoSave ? 1 : 0);
    view()->save->setDirectory(m_fixture->dataDir());
}

// Tells whether the finishing message was seen, so callers wrap it in QVERIFY.
bool TestStabilisedTab::runToTheEnd()
{
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    return TabFixture::waitForText(view()->message, "Measurement finished");
}

// With saving set to automatic, the files must be there at the end of the run without a click on
// save.
void TestStabilisedTab::twoPixelsSavedAutomatically()
{
    configure({2, 5}, true);
    // Attached before the run, because the progress label is hidden again by the time the run has
    // ended.
    ProgressRecorder progress(view()->controls);
    QVERIFY(runToTheEnd());
    const QString seen = progress.seen().join(" | ");
    // Takes a time alone, such as 14:05, or one with its day, such as Wed 16 Dec 00:01. In the raw
    // string, \n is the pattern's own line break.
    const QString ends = R"(\nEnds at (\d\d:\d\d|\w{3} \d+ \w{3} \d\d:\d\d))";
    QVERIFY2(!progress.matching(R"(Pixel 2 \(1 of 2\): setting up)" + ends).isEmpty(), qPrintable(seen));
    QVERIFY2(!progress.matching(R"(Pixel 5 \(2 of 2\): setting up)" + ends).isEmpty(), qPrintable(seen));
    QVERIFY(view()->controls->progress_label->isHidden());
    QVERIFY2(messages().contains("Data saved to " + m_fixture->dataDir()), qPrintable(messages()));

    // The files end their lines with CR LF. Splitting at LF leaves the CR on each row, which is
    // why the expected headers end in \r.
    const QList<QByteArray> rows = fileBytes(m_fixture->dataFile("Device 1 Stabilised Current Data.csv")).split('\n');
    QCOMPARE(rows[0], QByteArray("Pixel 2,,,Pixel 5,,\r"));
    QCOMPARE(rows[1], QByteArray("T (s),V (V),J (A/cm^2),T (s),V (V),J (A/cm^2)\r"));
    // Half an interval is allowed for the first reading.
    QVERIFY(rows[2].split(',')[0].toDouble() < 0.05); // each pixel starts its clock at its first reading
    // Three columns for each of two pixels, side by side in one row.
    QCOMPARE(rows[2].split(',').size(), 6);
    QCOMPARE(rows[2].split(',')[1], QByteArray("0.6"));
    // Two header rows, at least seven readings, and the empty piece that split() leaves after the
    // last line end.
    QVERIFY(rows.size() >= 2 + 7 + 1);

    // The last row has a line end too, so eleven of them are one header and ten rows.
    QCOMPARE(fileBytes(m_fixture->dataFile("Device 1 Light Temperature Data.csv")).count('\n'), 1 + 10);
    // The comparison stops at "Started," because the time after it differs from run to run. The
    // pixel list is quoted since it contains a comma.
    QVERIFY(
        fileBytes(m_fixture->dataFile("Settings/Device 1 Stabilised Current Settings.csv"))
            .startsWith("Current Range,0\r\nSampling Rate,4096\r\nVoltage (V),0.6\r\nTotal Time (mins),0.01\r\n"
                        "Measurement Interval (s),0.1\r\nPixel Switching,Automated\r\nPixels to Measure,\"[2, 5]\"\r\n"
                        "Pixel Area (cm^2),1.0\r\nInverted Device,False\r\nStarted,"));

    // The curves come in the order of measuring, pixel 2 and then pixel 5.
    const QList<QwtPlotCurve *> curves = view()->stabilised_plot->curves();
    QCOMPARE(curves.size(), 2);
    QCOMPARE(curves[0]->pen().color(), PixelColours::colour(2));
    QCOMPARE(curves[1]->pen().color(), PixelColours::colour(5));
    QCOMPARE(curves[1]->pen().style(), Qt::SolidLine);
    QVERIFY(curves[0]->testItemAttribute(QwtPlotItem::Legend));
    QCOMPARE(curves[1]->title().text(), QString("Pixel 5"));
    QVERIFY(curves[0]->dataSize() >= 7);
    // The file holds A/cm^2, so 0.02 there is drawn as 20. The comparison is exact: the number in
    // the file has to read back as the value that was plotted.
    QCOMPARE(curves[0]->sample(0).y(), rows[2].split(',')[2].toDouble() * 1000); // drawn in mA.cm-2
    // No asterisk, since the automatic save has already written the run.
    QCOMPARE(m_fixture->window().getMainView()->tabText(2), QString("&Stabilised Current"));
}

// Saving the same result again must not overwrite the first files: the data and settings get a
// second, numbered copy, while the light and temperature file stays single.
void TestStabilisedTab::unsavedRunSavedTwice()
{
    configure({1}, false);
    QVERIFY(runToTheEnd());
    // The asterisk marks a result that has not been saved; it has to be gone after the saves
    // below.
    QCOMPARE(m_fixture->window().getMainView()->tabText(2), QString("&Stabilised Current*"));
    for (int save = 0; save < 2; ++save) {
        QTest::mouseClick(view()->save->save_button, Qt::LeftButton);
        // Saving goes on after the click returns, so the second click waits until the presenter is
        // free.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->window().stabilisedPresenter()->busy(), 30000);
    }
    QCOMPARE(m_fixture->window().getMainView()->tabText(2), QString("&Stabilised Current"));
    for (const char *name :
         {"Device 1 Stabilised Current Data.csv", "Device 1 Stabilised Current Data (2).csv",
          "Settings/Device 1 Stabilised Current Settings.csv", "Settings/Device 1 Stabilised Current Settings (2).csv",
          "Device 1 Light Temperature Data.csv"})
        QVERIFY2(QFile::exists(m_fixture->dataFile(name)), name);
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 Light Temperature Data (2).csv")));
    // A stabilised run writes no metrics file.
    QVERIFY(!QFile::exists(m_fixture->dataFile("Device 1 Metrics.csv")));
}

// Calls the label update directly with plot coordinates, so it needs neither a run nor a pointer.
void TestStabilisedTab::cursorReadoutInTime()
{
    StabilisedPlot *plot = view()->stabilised_plot;
    // The axes' units from the start, before the pointer has moved.
    QCOMPARE(plot->x_unit->text(), QString("s"));
    QCOMPARE(plot->y_unit->text(), QString("mA.cm<sup>-2</sup>"));
    plot->updateLabels({1500.0, 12.34}); // in the plot's unit, mA.cm-2
    QCOMPARE(plot->x_value->text(), QString("1500.0 "));
    QCOMPARE(plot->x_unit->text(), QString("s"));
    QCOMPARE(plot->y_value->text(), QString("12.34 "));
    QCOMPARE(plot->y_unit->text(), QString("mA.cm<sup>-2</sup>"));
    plot->updateLabels({0.5, -0.001}); // one unit, whatever the magnitude
    QCOMPARE(plot->x_value->text(), QString("0.5 "));
    QCOMPARE(plot->x_unit->text(), QString("s"));
    // Two decimals would turn -0.001 into -0.00; the label shows zero without the minus sign.
    QCOMPARE(plot->y_value->text(), QString("0.00 "));
    QCOMPARE(plot->y_unit->text(), QString("mA.cm<sup>-2</sup>"));
}

// Runs maximum power point tracking on two pixels and follows pixel 3's result through the PCE
// file, the messages, the plot and the catalogue, then goes back to a fixed voltage.
void TestStabilisedTab::trackedPixelThroughTheTab()
{
    configure({3, 5}, true);
    StablitySettings *settings = view()->stabilised_settings;
    // Index 1 is the tracking mode, written to the settings file as "Maximum Power Point"; index 0
    // is the fixed voltage.
    settings->mode->setCurrentIndex(1);
    QVERIFY(!settings->voltage->isEnabled()); // the sweep finds the start
    QVERIFY(settings->sweep_end->isEnabled());
    // These replace the shorter duration and longer interval that configure() has just set.
    settings->duration->setValue(0.05); // 3 s
    settings->interval->setValue(0.01);
    settings->settle_time->setValue(0.01);
    QVERIFY(runToTheEnd());
    QVERIFY2(messages().contains("Data saved to " + m_fixture->dataDir()), qPrintable(messages()));
    QVERIFY(messages().contains("Pixel 3: the sweep's maximum power point is at "));

    // Within a tenth of a percent of the cell's own maximum, as the engine's tests hold it.
    const double pmax = m_fixture->simulator().model().maximumPowerPoint(3).second;
    const QList<QByteArray> output = fileBytes(m_fixture->dataFile("Device 1 Stabilised PCE.csv")).split('\n');
    QCOMPARE(output.value(0),
             QByteArray("Pixel,Stabilised PCE (%),Power (W.cm^-2),Voltage (V),Averaged Over (s),Stabilised,"
                        "Tracking Efficiency (%),Drift (%/min),Spread (W.cm^-2)\r"));
    // chopped(1) takes off the CR, which would otherwise stay in the last cell.
    const QList<QByteArray> cells = output.value(1).chopped(1).split(',');
    QCOMPARE(cells.value(0), QByteArray("Pixel 3"));
    const double pce = cells.value(1).toDouble();
    // The illumination is 100 mW/cm^2, or 0.1 W/cm^2, so the efficiency in percent is 100 x pmax /
    // 0.1. A maximum of 0.018 W/cm^2 gives 18 %, with 0.018 allowed either way.
    QVERIFY2(std::fabs(pce - 100 * pmax / 0.1) < 1e-3 * 100 * pmax / 0.1,
             qPrintable(QString("%1 against %2").arg(pce).arg(1000 * pmax)));
    // The same relation backwards: 18 / 100 x 0.1 = 0.018 W/cm^2. The two columns must agree
    // exactly as written.
    QCOMPARE(cells.value(2).toDouble(), pce / 100 * 0.1);
    QVERIFY(std::fabs(cells.value(4).toDouble() - 0.3) < 0.01); // a tenth of the 3 s
    // Held 3 s: its figures, but no reviewer's stabilised output. The sweep found the maximum to
    // within its 20 mV, so tracking gains next to nothing on it.
    QCOMPARE(cells.value(5), QByteArray("False"));
    QVERIFY2(std::fabs(cells.value(6).toDouble() - 100) < 1, cells.value(6).constData());
    QVERIFY(std::fabs(cells.value(7).toDouble()) < 5); // %/min
    QVERIFY(cells.value(8).toDouble() < 1e-3 * pmax);
    // Each pixel's figure as soon as it is final: pixel 3's before pixel 5 starts.
    const QString shown = QString("Pixel 3: not stabilised, held under 300 s: PCE %1 % (").arg(pce, 0, 'f', 2);
    QVERIFY2(messages().contains(shown), qPrintable(messages()));
    QVERIFY(messages().indexOf(shown) < messages().indexOf("Measuring pixel 5"));
    // One such line for each of the two pixels, with none repeated at the end of the run.
    QCOMPARE(messages().count(": not stabilised, held under 300 s: PCE "), 2);
    QVERIFY(messages().contains(
        QRegularExpression(" s; held at [0-9.]+ % of the start sweep's maximum power, drift -?[0-9.]+ %/min, spread "
                           "[0-9.]+ mW.cm-2\\)")));
    QVERIFY(output.value(2).startsWith("Pixel 5,"));

    // The fixed voltage of 0.6 is still recorded although tracking does not start from it, and the
    // tracking settings stand between the interval and the pixel switching.
    QVERIFY(fileBytes(m_fixture->dataFile("Settings/Device 1 Stabilised Current Settings.csv"))
                .startsWith("Current Range,0\r\nSampling Rate,4096\r\nVoltage (V),0.6\r\nTotal Time (mins),0.05\r\n"
                            "Measurement Interval (s),0.01\r\nMode,Maximum Power Point\r\nTracking Start,Sweep\r\n"
                            "Sweep Start (V),0.0\r\nSweep End (V),1.2\r\nTracking Step (V),0.005\r\n"
                            "Illumination (mW/cm^-2),100.0\r\nSettle Time (s),0.01\r\nDrift Limit (%/min),1.0\r\n"
                            "Pixel Switching,Automated\r\nPixels "
                            "to Measure,\"[3, 5]\"\r\n"
                            "Pixel Area (cm^2),1.0\r\nInverted Device,False\r\nStarted,"));

    // The data file keeps its three columns; the voltage moves. The plot shows the power density.
    const QList<QByteArray> data = fileBytes(m_fixture->dataFile("Device 1 Stabilised Current Data.csv")).split('\n');
    QCOMPARE(data[1], QByteArray("T (s),V (V),J (A/cm^2),T (s),V (V),J (A/cm^2)\r"));
    // Column 1 is pixel 3's voltage; the first two readings differing shows that it is not held
    // fixed.
    QVERIFY(data[2].split(',')[1] != data[3].split(',')[1]);
    StabilisedPlot *plot = view()->stabilised_plot;
    QCOMPARE(plot->graph->axisTitle(QwtPlot::yLeft).text(), QString("Power Density (mW.cm<sup>-2</sup>)"));
    const QList<QByteArray> first = data[2].chopped(1).split(',');
    // A cell that delivers power has a negative current here, hence the minus sign: 0.5 V at -0.02
    // A/cm^2 is drawn as 10 mW/cm^2.
    QCOMPARE(plot->curves()[0]->sample(0).y(), -first[1].toDouble() * first[2].toDouble() * 1000);

    // The catalogue holds each pixel's figures and how many readings its file has; the import
    // reads the same from the files.
    const auto entry = TabFixture::cataloguedRun("stabilised");
    QVERIFY(entry);
    QCOMPARE(entry->stabilised.size(), 2);
    // Exact again: the catalogue's figure and the one read from the CSV must be the same number.
    QCOMPARE(*entry->stabilised[0].pce, pce);
    QCOMPARE(entry->stabilised[0].file, m_fixture->dataFile("Device 1 Stabilised Current Data.csv"));
    // Column 3 is pixel 5's time. Rows where it is blank, and the empty piece after the last line
    // end, add nothing, so this counts that pixel's readings alone.
    qint64 rowsOfPixel5 = 0;
    for (int r = 2; r < data.size(); ++r)
        rowsOfPixel5 += data[r].split(',').value(3).size() > 0 ? 1 : 0;
    QCOMPARE(entry->stabilised[1].readings, rowsOfPixel5);
    // Importing from the settings file must rebuild the entry that the run itself put in the
    // catalogue.
    const auto difference = entryDifference(
        *entry, importedThroughACatalogue(m_fixture->dataFile("Settings/Device 1 Stabilised Current Settings.csv")));
    QVERIFY2(!difference, qPrintable(difference.value_or(QString())));

    settings->mode->setCurrentIndex(0); // back to a fixed voltage: current density again
    // The axis is checked after a new run, which has to bring back the title and unit of a
    // current.
    QVERIFY(runToTheEnd());
    QCOMPARE(plot->graph->axisTitle(QwtPlot::yLeft).text(), QString("Current Density (mA.cm<sup>-2</sup>)"));
}

void TestStabilisedTab::profileWithoutTrackingLoadsAsFixedVoltage()
{
    // A profile stored before tracking existed: its STABILISED section has three keys.
    SettingsRecord old = SettingsTable::initialRecord(SettingsTable::Tab::Stabilised, "COM3", m_fixture->dataDir());
    SettingsRecord stored;
    // Copies the full initial record but lets just three keys of the STABILISED section through;
    // the other sections are complete.
    for (const QString &section : old.sections()) {
        for (const QString &key : old.keys(section)) {
            if (section != "STABILISED" || QStringList{"voltage", "duration", "interval"}.contains(key))
                stored.set(section, key, old.value(section, key));
        }
    }
    stored.set("STABILISED", "voltage", 0.45);
    // Guards the setup: if one of the three keys were renamed, the profile would no longer be the
    // one this test is about.
    QCOMPARE(stored.keys("STABILISED").size(), 3);
    ProfileStore::writeConfigFile("Photrel Legacy/Stabilised Current", "Before Tracking", stored);
    StablitySettings *settings = view()->stabilised_settings;
    // Put into tracking first, so that the check for index 0 shows that loading the profile
    // changed it.
    settings->mode->setCurrentIndex(1);
    m_fixture->window().stabilisedPresenter()->loadSettings("Before Tracking");
    QCOMPARE(settings->mode->currentIndex(), 0);
    QCOMPARE(settings->voltage->value(), 0.45);
    QVERIFY(settings->voltage->isEnabled());
    QVERIFY(!settings->tracking_step->isEnabled());
    // The keys that the profile lacks come back with values all the same: mode 0 and a tracking
    // step of 0.005.
    const SettingsRecord record = view()->getSettings();
    QCOMPARE(record.value("STABILISED", "mode").toInt(), 0);
    QCOMPARE(record.value("STABILISED", "mpp_step").toDouble(), 0.005);
}

// With no illumination there is nothing to divide the power by, so the efficiency has no value.
// The run must still finish and save, with "n/a" in the message and an empty cell in the file.
void TestStabilisedTab::darkHoldSaysWhatCannotBeHad()
{
    configure({3}, true);
    StablitySettings *settings = view()->stabilised_settings;
    settings->mode->setCurrentIndex(1);
    settings->settle_time->setValue(0);
    settings->illumination->setValue(0);
    QCOMPARE(view()->getSettings().value("STABILISED", "illumination").toDouble(), 0.0); // no longer lifted to 0.001
    QVERIFY(runToTheEnd());
    QVERIFY2(messages().contains("Pixel 3: not stabilised, held under 300 s: PCE n/a ("), qPrintable(messages()));
    const QList<QByteArray> output = TabFixture::rows(m_fixture->dataFile("Device 1 Stabilised PCE.csv"));
    // Two commas in a row after the name are the empty efficiency cell.
    QVERIFY2(output.value(1).startsWith("Pixel 3,,"), output.value(1).constData());
    // Neither the files nor the messages may contain a number that such a division left undefined.
    QCOMPARE(TabFixture::undefinedNumbersInFiles(m_fixture->dataDir()), QStringList());
    QCOMPARE(TabFixture::undefinedNumbers(messages()), QStringList());
}

// The panels hold values to their decimals, and a loaded value they change is said; one beyond
// their range is refused with the whole profile.
void TestStabilisedTab::clampedProfileValuesAreSaid()
{
    SettingsRecord stored = SettingsTable::initialRecord(SettingsTable::Tab::Stabilised, "COM3", m_fixture->dataDir());
    // The step is kept to three decimals and the duration to two, so 0.0051 becomes 0.005 and
    // 2.125 becomes 2.13.
    stored.set("STABILISED", "mpp_step", 0.0051);
    stored.set("STABILISED", "duration", 2.125);
    ProfileStore::writeConfigFile("Photrel Legacy/Stabilised Current", "Fine", stored);
    m_fixture->window().stabilisedPresenter()->loadSettings("Fine");
    QCOMPARE(view()->stabilised_settings->tracking_step->value(), 0.005);
    QVERIFY2(messages().contains(
                 "STABILISED mpp_step: the profile's 0.0051 is set to 0.005, the nearest value the panel takes"),
             qPrintable(messages()));
    QVERIFY(messages().contains(
        "STABILISED duration: the profile's 2.125 is set to 2.13, the nearest value the panel takes"));
    // Exactly two: values that the panels take unchanged are not mentioned.
    QCOMPARE(messages().count("the nearest value the panel takes"), 2);

    // Beyond what the panel takes at all: refused whole, the tab as it was.
    stored.set("STABILISED", "mpp_step", 0.2);
    // This voltage is acceptable by itself, so finding it in the panel would mean that the refused
    // profile had been applied in part.
    stored.set("STABILISED", "voltage", 0.45);
    ProfileStore::writeConfigFile("Photrel Legacy/Stabilised Current", "Too Far", stored);
    m_fixture->window().stabilisedPresenter()->loadSettings("Too Far");
    // The error has to be the last message, with the value and the range it missed.
    QVERIFY2(messages().endsWith("Error loading settings. STABILISED mpp_step: 0.2 is outside 0.001 to 0.05 V"),
             qPrintable(messages()));
    QCOMPARE(view()->stabilised_settings->tracking_step->value(), 0.005);
    QVERIFY(view()->stabilised_settings->voltage->value() != 0.45);
    // The selection stays on the last profile that did load, in step with the values in the
    // panels.
    QCOMPARE(view()->controls->profile_box->currentText(), QString("Fine"));
}

QTEST_MAIN(TestStabilisedTab)
#include "tst_stabilisedtab.moc"
