/*
 * Exercises the settings panels, the start and stop controls and the message pane without an
 * instrument or a main window. Each test builds its own JVView, Controls or SaveDataSettings,
 * works the widgets directly and checks the record from getSettings(), the widgets' state or the
 * signals sent. Nothing is shared between tests, so their order does not matter. Settings are
 * followed both ways: from widgets to record, and from record through profile text back to
 * widgets. A function ending in _data supplies the rows for the test of the same name, which runs
 * once per row.
 */
#include "core/SettingsTable.h"
#include "storage/ProfileStore.h"
#include "views/Controls.h"
#include "views/JVView.h"
#include "views/SaveDataSettings.h"

#include <QLineEdit>
#include <QtTest>

using Change = std::function<void(JVView &)>;
// QTest carries column values by metatype; declaring this one lets a roundTrips row hold the edit
// itself as a function.
Q_DECLARE_METATYPE(Change)

class TestPanels : public QObject
{
    Q_OBJECT

private slots:
    void initialRecordMatchesTheTable();
    void roundTrips_data();
    void roundTrips();
    void switchingDrivesPixelsAndChannel();
    void pixelListFromAProfile_data();
    void pixelListFromAProfile();
    void addressesEnableStart();
    void errorLinesShowTheirTextAsItIs_data();
    void errorLinesShowTheirTextAsItIs();
    void enableUIKeepsAbort();
    void profileChooser();
    void saveKinds();
};

void TestPanels::initialRecordMatchesTheTable()
{
    JVView view;
    // The only address listed becomes the current one, so the table's record has to be asked for
    // with the same "COM3".
    view.setAddresses([] {
        DeviceAddressMap map;
        map.insert("COM3", "M1");
        return map;
    }());
    QCOMPARE(view.getSettings(), SettingsTable::initialRecord(SettingsTable::Tab::JV, "COM3", QDir::homePath()));
}

void TestPanels::roundTrips_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("voltages") << Change([](JVView &v) {
        v.jv_settings->start_v->setValue(-0.25);
        v.jv_settings->end_v->setValue(1.2);
        v.jv_settings->inc_v->setValue(0.005);
    });
    QTest::newRow("settle and light") << Change([](JVView &v) {
        v.jv_settings->settle_time->setValue(2.5);
        v.jv_settings->illumination->setValue(50.125);
    });
    QTest::newRow("hysteresis on") << Change([](JVView &v) { v.jv_settings->hysteresis->first->setChecked(true); });
    QTest::newRow("range and sampling") << Change([](JVView &v) {
        v.system->range_box->setCurrentIndex(4);
        v.system->osr_box->setCurrentIndex(0);
    });
    // Index 1 is manual switching, where the pixels come from pixel_count and not from the boxes:
    // 3 is recorded as [1, 2, 3].
    QTest::newRow("manual, channel 2, three pixels") << Change([](JVView &v) {
        v.device->switching_box->setCurrentIndex(1);
        v.system->smu_box->setCurrentIndex(1);
        v.device->pixel_count->setValue(3);
    });
    QTest::newRow("pixels 2 and 5, inverted") << Change([](JVView &v) {
        // Cleared first, so the selection does not depend on the boxes ticked at the start. Boxes
        // count from 0 and pixels from 1: boxes 1 and 4 are pixels 2 and 5.
        for (QCheckBox *box : v.device->pixel_boxes)
            box->setChecked(false);
        v.device->pixel_boxes[1]->setChecked(true);
        v.device->pixel_boxes[4]->setChecked(true);
        v.device->inverted->first->setChecked(true);
        v.device->pixel_area->setValue(0.0256);
    });
    QTest::newRow("save fields") << Change([](JVView &v) {
        v.save->auto_save->second->setChecked(true);
        // The space and the percent sign must come through the profile text unchanged.
        v.save->setDirectory("/data/50% runs");
        v.save->device->setText("Cell A");
    });
}

void TestPanels::roundTrips()
{
    QFETCH(Change, change);
    JVView source;
    change(source);
    // Taken after the change, so a value that a widget rounds or clamps is expected as the widget
    // holds it, not as the row gave it.
    const SettingsRecord record = source.getSettings();
    // Through a profile file's text and back into a fresh tab.
    JVView target;
    target.setSettings(ProfileStore::parseConfigText(ProfileStore::configText(record)));
    SettingsRecord expected = record;
    // The target was given no addresses, so its own address is empty whatever the profile says.
    expected.set("SYSTEM", "address", QString()); // the address is never read back
    QCOMPARE(target.getSettings(), expected);
}

void TestPanels::switchingDrivesPixelsAndChannel()
{
    JVView view;
    // isVisible() is false for every child of a window that is not shown: without this the first
    // check would fail and the negated ones would prove nothing.
    view.show();
    DeviceSettings *device = view.device;
    QVERIFY(device->pixel_grid->isVisible());
    QVERIFY(!device->pixel_count->isVisible());
    QVERIFY(!view.system->smu_box->isEnabled());
    device->switching_box->setCurrentIndex(1);
    QVERIFY(!device->pixel_grid->isVisible());
    QVERIFY(device->pixel_count->isVisible());
    QVERIFY(view.system->smu_box->isEnabled());
    QVERIFY(view.system->smu_enabled);
    view.system->smu_box->setCurrentIndex(1);
    device->pixel_count->setValue(3);
    QCOMPARE(view.getSettings().value("DEVICE", "pixel_list").toList(), (QVariantList{1, 2, 3}));
    // Going back to automated switching must also undo the channel chosen by hand, so index 1
    // returns to 0.
    device->switching_box->setCurrentIndex(0);
    QVERIFY(device->pixel_grid->isVisible());
    QVERIFY(!view.system->smu_box->isEnabled());
    QCOMPARE(view.system->smu_box->currentIndex(), 0);
    // With no box ticked the list is empty: neither pixel 1 nor the 3 left from manual switching
    // stands in.
    for (QCheckBox *box : device->pixel_boxes)
        box->setChecked(false);
    QCOMPARE(view.getSettings().value("DEVICE", "pixel_list").toList(), QVariantList());
}

void TestPanels::pixelListFromAProfile_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<int>("count");
    // One list sets both controls: the boxes take the pixels, the count takes how many there are,
    // so [1, 3] gives 2.
    QTest::newRow("1 and 3") << QByteArray("pixel_list = [1, 3]\n") << QList<int>{1, 3} << 2;
    // A missing key means pixel 1, while an empty list is kept as no pixels ticked; the count
    // stays at 1 in both cases.
    QTest::newRow("absent") << QByteArray() << QList<int>{1} << 1;
    QTest::newRow("empty") << QByteArray("pixel_list = []\n") << QList<int>{} << 1;
}

void TestPanels::pixelListFromAProfile()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<int>, ticked);
    QFETCH(int, count);
    JVView view;
    // The row's line carries its own newline, without which the list would run into the [SAVE]
    // heading.
    view.setSettings(ProfileStore::parseConfigText("[SYSTEM]\n[JV]\n[DEVICE]\n" + line + "[SAVE]\n"));
    QCOMPARE(view.device->getPixelSelection(), ticked);
    QCOMPARE(view.device->pixel_count->value(), count);
}

void TestPanels::addressesEnableStart()
{
    JVView view;
    DeviceAddressMap two;
    two.insert("/dev/ttyUSB0", "M3");
    two.insert("192.168.1.9", "M4");
    view.setAddresses(two);
    QCOMPARE(view.system->address_box->count(), 2);
    // The first address is selected; "/" sorts before "1", so insertion order and key order agree
    // here.
    QCOMPARE(view.system->address_box->currentText(), QString("/dev/ttyUSB0"));
    QVERIFY(view.controls->start_button->isEnabled());
    view.setAddresses(DeviceAddressMap());
    QCOMPARE(view.system->address_box->count(), 0);
    QVERIFY(!view.controls->start_button->isEnabled());
    // Nothing found: the box says what to do, and an address can be typed.
    QCOMPARE(view.system->address_box->lineEdit()->placeholderText(), QString("Type an address"));
    // Start follows the text in the box, not the number of addresses listed: typing enables it
    // while the list is empty.
    QTest::keyClicks(view.system->address_box, "10.20.0.7");
    QVERIFY(view.controls->start_button->isEnabled());
    QCOMPARE(view.getSettings().toText("SYSTEM", "address"), QString("10.20.0.7"));
    // A typed address outlives a refresh, whatever it finds.
    view.setAddresses(two);
    QCOMPARE(view.system->address_box->currentText(), QString("10.20.0.7"));
    QVERIFY(view.controls->start_button->isEnabled());
    // The reverse case: an empty text disables Start even just after a refresh that found two
    // addresses.
    view.system->address_box->clearEditText();
    QVERIFY(!view.controls->start_button->isEnabled());
}

void TestPanels::errorLinesShowTheirTextAsItIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("forbidden characters") << "File name not valid, cannot contain \\ / : * ? \" < > |";
    // Taken as HTML, "<cells>" would be read as a tag and vanish from the line.
    QTest::newRow("a path") << "Error saving data: R&D <cells>/Device 1 J-V Data.csv: Permission denied";
    // Unescaped, "&amp;" would show as a bare "&", so text that already looks escaped must be
    // escaped again.
    QTest::newRow("an entity") << "Save directory &amp; label";
}

void TestPanels::errorLinesShowTheirTextAsItIs()
{
    QFETCH(QString, text);
    JVView view;
    view.printError(text);
    QVERIFY2(view.message->toPlainText().endsWith(": " + text), qPrintable(view.message->toPlainText()));
    // The colour that marks an error is lost in plain text, so it is looked for in the HTML.
    QVERIFY(view.message->toHtml().contains("#ac1b2c", Qt::CaseInsensitive));
    view.printMessage("Voltage scan rate: 0.4123 V.s<sup>-1</sup>"); // the program's own markup still renders
    QVERIFY(view.message->toPlainText().endsWith("V.s-1"));
}

void TestPanels::enableUIKeepsAbort()
{
    JVView view;
    view.enableUI(false);
    QVERIFY(view.controls->stop_button->isEnabled());
    // The buttons and the profile box are named one by one because stop_button sits beside them:
    // Qt disables the children of a disabled widget, so the controls cannot be disabled as a
    // whole. The other panels can.
    for (QWidget *w : std::initializer_list<QWidget *>{view.controls->start_button, view.controls->save_button,
                                                       view.controls->profile_box, view.controls->delete_button,
                                                       view.system, view.jv_settings, view.device, view.save})
        QVERIFY(!w->isEnabled());
    view.enableUI(true);
    QVERIFY(view.controls->start_button->isEnabled());
    QVERIFY(view.device->isEnabled());
    QVERIFY(!view.system->smu_box->isEnabled()); // disabled on its own under automated switching
}

void TestPanels::profileChooser()
{
    Controls controls;
    controls.setProfiles({"Alpha", "Last Used", "beta"}, "beta");
    // Four entries from three names: "Last Used", a separator, then "Alpha" and "beta" at 2 and 3.
    QCOMPARE(controls.profile_box->count(), 4);
    QCOMPARE(controls.profile_box->itemText(0), QString("Last Used"));
    QCOMPARE(controls.profile_box->itemText(2), QString("Alpha"));
    QCOMPARE(controls.profile_box->currentText(), QString("beta"));
    QSignalSpy chosen(&controls, &Controls::profile_signal);
    QSignalSpy deleted(&controls, &Controls::delete_signal);
    // Qt sends activated only for a user's choice, not for setCurrentIndex(), so the test emits it
    // itself.
    emit controls.profile_box->activated(3);
    QTest::mouseClick(controls.delete_button, Qt::LeftButton);
    QCOMPARE(chosen.first().first().toString(), QString("beta"));
    QCOMPARE(deleted.first().first().toString(), QString("beta"));
    // Without "Last Used" the separator leads, and stays current when the name is not listed.
    controls.setProfiles({"Alpha"}, "gone");
    QCOMPARE(controls.profile_box->currentIndex(), 0);
    QCOMPARE(controls.profile_box->itemText(1), QString("Alpha"));
}

void TestPanels::saveKinds()
{
    SaveDataSettings life("Life");
    QVERIFY(!life.save_button);
    // Checked before first() is called, which must not be used on an empty list.
    QVERIFY(!life.findChildren<QLabel *>().isEmpty());
    QCOMPARE(life.findChildren<QLabel *>().first()->text(), QString("Save During Measurement"));
    SaveDataSettings iv("IV");
    QVERIFY(iv.save_button);
    QCOMPARE(iv.findChildren<QLabel *>().first()->text(), QString("Save After Measurement"));
    QSignalSpy directory(&iv, &SaveDataSettings::directory_signal);
    // The action passes on the directory the panel holds, which is the home directory until
    // another is set.
    iv.directory->open->trigger();
    QCOMPARE(directory.first().first().toString(), QDir::homePath());
}

// Creates the application object, which must exist before any widget, and runs the slots. The
// include after it brings in the moc code that a Q_OBJECT class declared in a .cpp file needs.
QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
