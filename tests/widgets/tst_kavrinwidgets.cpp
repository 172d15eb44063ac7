/*
 * Qt Test suite that builds the custom widgets one at a time and checks their class names, limits,
 * texts and painted pixels. Two of the tests are table-driven: a function ending in _data fills
 * the rows, and its partner runs once per row. The others create their widgets on the stack, so
 * little carries over between tests. Qt Test runs the slots in declaration order, which puts the
 * one test that changes application-wide state, the stylesheet, last.
 */
#include "widgets/ErrorDialog.h"
#include "widgets/KavrinWidgets.h"

#include <QApplication>
#include <QFile>
#include <QTime>
#include <QtTest>

using WidgetFactory = std::function<QWidget *()>;
// Lets a std::function travel through the test table, whose cells are stored by meta type. The
// alias is needed because the macro takes a single type name.
Q_DECLARE_METATYPE(WidgetFactory)

class TestKavrinWidgets : public QObject
{
    Q_OBJECT

private slots:
    void classNamesAndAncestors_data();
    void classNamesAndAncestors();
    void choiceBoxes();
    void spinBoxesClampAndRefuse();
    void saveLineEditRefusesFileNameCharacters();
    void buttonIconsAndTooltips();
    void addTextStampsAndColours_data();
    void addTextStampsAndColours();
    void imageLabelCentresThePicture();
    void errorDialogTexts();
    void stylesheetReachesKitClasses();
};

void TestKavrinWidgets::classNamesAndAncestors_data()
{
    // Column names and types must match the QFETCH calls in the partner function exactly. That is
    // why each lambda below is wrapped in WidgetFactory: a bare lambda has its own type and would
    // not fit the column.
    QTest::addColumn<WidgetFactory>("make");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ancestor");

    // Rows hold a factory instead of a widget, so nothing is constructed until the row runs.
    QTest::newRow("ImageLabel") << WidgetFactory([] { return new ImageLabel(":/kavrin-logo"); }) << "ImageLabel"
                                << "QLabel";
    QTest::newRow("SaveLineEdit") << WidgetFactory([] { return new SaveLineEdit; }) << "SaveLineEdit"
                                  << "QLineEdit";
    QTest::newRow("DirectoryLineEdit") << WidgetFactory([] { return new DirectoryLineEdit; }) << "DirectoryLineEdit"
                                       << "QLineEdit";
    QTest::newRow("MessageText") << WidgetFactory([] { return new MessageText; }) << "MessageText"
                                 << "QTextEdit";
    QTest::newRow("ResultText") << WidgetFactory([] { return new ResultText; }) << "ResultText"
                                << "QTextEdit";
    QTest::newRow("SplashProgress") << WidgetFactory([] { return new SplashProgress; }) << "SplashProgress"
                                    << "QProgressBar";
    QTest::newRow("RegularButton") << WidgetFactory([] { return new RegularButton; }) << "RegularButton"
                                   << "QPushButton";
    QTest::newRow("BlueButton") << WidgetFactory([] { return new BlueButton; }) << "BlueButton"
                                << "RegularButton";
    QTest::newRow("GreenButton") << WidgetFactory([] { return new GreenButton; }) << "GreenButton"
                                 << "RegularButton";
    QTest::newRow("RedButton") << WidgetFactory([] { return new RedButton; }) << "RedButton"
                               << "RegularButton";
    QTest::newRow("RefreshButton") << WidgetFactory([] { return new RefreshButton; }) << "RefreshButton"
                                   << "BlueButton";
    QTest::newRow("DeleteButton") << WidgetFactory([] { return new DeleteButton; }) << "DeleteButton"
                                  << "RedButton";
    QTest::newRow("RangeComboBox") << WidgetFactory([] { return new RangeComboBox; }) << "RangeComboBox"
                                   << "QComboBox";
    QTest::newRow("OSRComboBox") << WidgetFactory([] { return new OSRComboBox; }) << "OSRComboBox"
                                 << "QComboBox";
    QTest::newRow("MinOneSpinBox") << WidgetFactory([] { return new MinOneSpinBox; }) << "MinOneSpinBox"
                                   << "QSpinBox";
    QTest::newRow("VoltSpinBox") << WidgetFactory([] { return new VoltSpinBox; }) << "VoltSpinBox"
                                 << "QDoubleSpinBox";
}

void TestKavrinWidgets::classNamesAndAncestors()
{
    QFETCH(WidgetFactory, make);
    QFETCH(QString, name);
    QFETCH(QString, ancestor);
    // The unique_ptr frees the widget even when a failed check returns early.
    std::unique_ptr<QWidget> widget(make());
    // A class without Q_OBJECT would report its nearest base's name here. Stylesheet type
    // selectors match on these same names, so a wrong name would also lose the styling.
    QCOMPARE(QString(widget->metaObject()->className()), name);
    QVERIFY(widget->inherits(ancestor.toLatin1()));
}

void TestKavrinWidgets::choiceBoxes()
{
    RangeComboBox range;
    QCOMPARE(range.count(), 6);
    QCOMPARE(range.currentIndex(), 0);
    QCOMPARE(range.itemText(0), QString("Autorange"));
    // The unit uses the Greek letter mu, U+03BC. The micro sign U+00B5 looks the same but would
    // compare unequal.
    QCOMPARE(range.itemText(3), QString("2000 \u03bcA"));
    QCOMPARE(range.itemText(5), QString("20 \u03bcA"));
    OSRComboBox osr;
    QCOMPARE(osr.count(), 9);
    // The preselected entry is checked by text, since it is not the first one: the list starts at
    // 128.
    QCOMPARE(osr.currentText(), QString("4096"));
    QCOMPARE(osr.itemText(0), QString("128"));
    QCOMPARE(osr.itemText(8), QString("32768"));
}

void TestKavrinWidgets::spinBoxesClampAndRefuse()
{
    // text() includes any prefix or suffix, so this checks the two decimals and the bare number as
    // well as the clamp from 12 to 10.5.
    QCOMPARE(VoltSpinBox(12).text(), QString("10.50"));
    QCOMPARE(VoltSpinBox(-1).text(), QString("-1.00"));
    QCOMPARE(VoltSpinBox().singleStep(), 0.01);
    MinOneSpinBox count;
    QCOMPARE(count.value(), 1);
    // Typed by the operator: the last digit of 201 is refused, and 0 never becomes the value.
    count.selectAll();
    // Each key is validated by itself: 2 and 20 lie within the range, while 201 exceeds the
    // maximum of 200.
    QTest::keyClicks(&count, "201");
    QCOMPARE(count.value(), 20);
    count.selectAll();
    QTest::keyClicks(&count, "0");
    // Return commits the typed text, so the check covers the value after editing ends, not just
    // while typing.
    QTest::keyClick(&count, Qt::Key_Return);
    QCOMPARE(count.value(), 20);
    // A value set from code is clamped to the maximum instead of being refused like typed input.
    count.setValue(250);
    QCOMPARE(count.value(), 200);
}

void TestKavrinWidgets::saveLineEditRefusesFileNameCharacters()
{
    SaveLineEdit field("Device 1");
    QCOMPARE(field.toolTip(), QString("Cannot contain any of the following:\n\\ / : * ? \" < > |"));
    // Moves the cursor to the end without selecting, so the typed characters are appended to
    // "Device 1" instead of replacing it.
    field.end(false);
    QTest::keyClicks(&field, "a:b?c");
    QCOMPARE(field.text(), QString("Device 1abc"));
    // The refusal applies to typing only: text set from code keeps its colon and question mark.
    field.setText("loaded: a?b");
    QCOMPARE(field.text(), QString("loaded: a?b"));
}

void TestKavrinWidgets::buttonIconsAndTooltips()
{
    DeleteButton remove;
    QCOMPARE(remove.toolTip(), QString("Delete the currently selected option"));
    QCOMPARE(remove.iconSize(), QSize(15, 15));
    QVERIFY(!remove.icon().isNull());
    RefreshButton refresh;
    QVERIFY(refresh.toolTip().isEmpty());
    QVERIFY(!refresh.icon().isNull());
    QCOMPARE(refresh.cursor().shape(), Qt::PointingHandCursor);
    DirectoryLineEdit directory("/data");
    // Checked before the next line dereferences it; a failed QVERIFY leaves the function.
    QVERIFY(directory.open);
    QVERIFY(!directory.open->icon().isNull());
    QVERIFY(!directory.isReadOnly());
}

void TestKavrinWidgets::addTextStampsAndColours_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("span");
    QTest::newRow("no code") << ""
                             << "";
    QTest::newRow("red") << "r"
                         << "#ac1b2c";
    QTest::newRow("green") << "g"
                           << "#009639";
    QTest::newRow("blue") << "b"
                          << "#39499c";
    // An unknown code still produces a span, in explicit black, unlike the empty code, which
    // produces none.
    QTest::newRow("other") << "x"
                           << "#000000";
}

void TestKavrinWidgets::addTextStampsAndColours()
{
    QFETCH(QString, colour);
    QFETCH(QString, span);
    MessageText box;
    // The clock is read on both sides of the calls so that a minute change in between cannot fail
    // the test: with 09:07 before and 09:08 after, either stamp is accepted.
    const QString before = QTime::currentTime().toString("HH:mm");
    box.addText("Voltage scan rate: 0.1000 V.s<sup>-1</sup>", colour);
    // Leaves out the colour argument, and must start a new line for the count of two below.
    box.addText("second line");
    const QString after = QTime::currentTime().toString("HH:mm");
    const QStringList lines = box.toPlainText().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0] == before + ": Voltage scan rate: 0.1000 V.s-1" ||
            lines[0] == after + ": Voltage scan rate: 0.1000 V.s-1");
    // Lower case makes the search independent of how the hex digits are written; the table's
    // colours are lower case too.
    const QString html = box.toHtml().toLower();
    if (span.isEmpty()) {
        QVERIFY(!html.contains("color:#"));
    } else {
        QVERIFY2(html.contains("color:" + span), qPrintable(html));
        // The time stamp stays outside the coloured span.
        QVERIFY(html.indexOf(before + ": ") < html.indexOf("color:" + span) ||
                html.indexOf(after + ": ") < html.indexOf("color:" + span));
    }
    // Shows that the sup tag was parsed as rich text, not shown literally.
    QVERIFY(html.contains("vertical-align:super"));
}

void TestKavrinWidgets::imageLabelCentresThePicture()
{
    ImageLabel wide(":/kavrin-logo");
    wide.resize(900, 100);
    QImage image(wide.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren leaves out the window background, so pixels the label does not paint keep an
    // alpha of 0.
    wide.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The 834 x 447 picture at full height is 186 px wide, so it starts at (900 - 186) / 2 = 357.
    const auto columnIsEmpty = [&image](int x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
        return true;
    };
    // The picture covers columns 357 to 542, so 340 and 560 lie just outside it on either side.
    QVERIFY(columnIsEmpty(340));
    QVERIFY(columnIsEmpty(560));
    bool drawn = false;
    // One painted column is enough, because the picture itself may have transparent ones.
    for (int x = 357; x < 357 + 186; ++x)
        drawn = drawn || !columnIsEmpty(x);
    QVERIFY(drawn);

    // An unknown resource must leave the label blank.
    ImageLabel missing(":/no-such-picture");
    missing.resize(100, 100);
    QImage blank(missing.size(), QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    missing.render(&blank, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(blank.pixel(50, 50), qRgba(0, 0, 0, 0));
}

void TestKavrinWidgets::errorDialogTexts()
{
    // The report lines are joined as they are, so each one brings its own line break.
    ErrorDialog dialog("Kavrin Photrel", {"[26-12-16 09:07:00] - v1.7.0.0\n", "RuntimeError: boom\n"},
                       "/tmp/Kavrin Photrel.log");
    QCOMPARE(dialog.windowTitle(), QString("Kavrin Photrel Error"));
    QCOMPARE(
        dialog.text(),
        QString("Kavrin Photrel has encountered an unexpected error.\nIt has been logged in /tmp/Kavrin Photrel.log"));
    QCOMPARE(dialog.detailedText(), QString("[26-12-16 09:07:00] - v1.7.0.0\nRuntimeError: boom\n"));
    QCOMPARE(dialog.icon(), QMessageBox::Critical);
    QCOMPARE(dialog.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(dialog.windowIcon().cacheKey() == QApplication::windowIcon().cacheKey() ||
            dialog.windowIcon().availableSizes().isEmpty());
    // An empty log path switches the second sentence of the message.
    ErrorDialog unlogged("Kavrin Photrel", {"RuntimeError: boom\n"}, QString());
    QCOMPARE(unlogged.text(),
             QString("Kavrin Photrel has encountered an unexpected error.\nThe report could not be logged."));
}

void TestKavrinWidgets::stylesheetReachesKitClasses()
{
    QFile sheet(":/kavrin-stylesheet");
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    // Polishing comes first because that is when the stylesheet takes effect, and the size hint
    // depends on it. The sample is taken at x = 3, halfway down, near the left edge and away from
    // the centred text or icon.
    const auto centre = [](QWidget &w) {
        w.ensurePolished();
        w.resize(w.sizeHint());
        QImage image(w.size(), QImage::Format_ARGB32);
        w.render(&image);
        return QColor(image.pixel(3, image.height() / 2));
    };
    GreenButton start("Start");
    QCOMPARE(centre(start), QColor("#009639"));
    // Relies on centre() having polished the button: Qt copies stylesheet size limits into the
    // widget at that point.
    QCOMPARE(start.minimumHeight(), 25);
    start.setEnabled(false);
    QCOMPARE(centre(start), QColor("#CCCCCC"));
    DeleteButton remove;
    remove.ensurePolished();
    QCOMPARE(remove.maximumSize(), QSize(25, 25));
    QCOMPARE(centre(remove), QColor("#AC1B2C"));
    // The sheet belongs to the whole application, so it is removed before the test ends.
    qApp->setStyleSheet(QString());
}

// Supplies a main() that creates the QApplication widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestKavrinWidgets)
#include "tst_kavrinwidgets.moc"
