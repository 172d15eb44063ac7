/*
 * Lays out small folders of CSV files in a temporary directory, reads them back through RunImport
 * and compares the catalogue entry with what was written. RunImport::settingsFiles lists the
 * settings files below a folder; RunImport::read takes the path of one of them and gathers the
 * same run's files from the folder above Settings. So each test writes the settings file and its
 * data files first and reads afterwards. Every test has its own directory, which keeps one test's
 * files out of another's results. Refusals are expected as RunImport::Unreadable, and their
 * messages are compared word for word.
 */
#include "core/RunId.h"
#include "presenters/RunImport.h"

#include <QtTest>

#include <cmath>

namespace {

// The start carries +01:00, so 14:24:19 here is 13:24:19 in the UTC checks. There is no Run ID
// row; theSettingsFilesRunIdStands appends its own. The texts "14:24:19+01:00" and "100.0" are
// search strings for the second run in the first test, so a change here has to be made there too.
const QByteArray kJVSettings = "Illumination (mW/cm^-2),100.0\r\nPixels to Measure,\"[1, 3]\"\r\n"
                               "Started,2026-12-17T14:24:19+01:00\r\nProgram Version,1.7.0.0\r\n"
                               "Instrument Address,192.0.2.7\r\nBoard Label,M1\r\nHost Name,station-3\r\n";

// The name may hold a subfolder, which is made first because QFile creates no directories.
// WriteOnly truncates, so a second write to the same name replaces the first; the settings rows of
// unreadableSaysWhereAndWhy depend on that. The checks return from this function only, which is
// why it has to be void.
void write(const QDir &folder, const QString &name, const QByteArray &text)
{
    folder.mkpath(QFileInfo(folder.filePath(name)).path());
    QFile file(folder.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The rest of the text reaches the disk when file goes out of scope and closes, before the
    // caller can start to read.
    QCOMPARE(file.write(text), text.size());
}

} // namespace

// Runs read back from files as the tabs write them: each run's own files among others of its
// label, a lifetime run's cycles, and what cannot be read said with its file and row.
class TestRunImport : public QObject
{
    Q_OBJECT

private slots:
    void runsOfOneLabelKeepToTheirNumber();
    void lifetimeCyclesWithoutTheLastHold();
    void filesWithoutAStampStartWhenWritten();
    void theSettingsFilesRunIdStands();
    void labelsAreMatchedAsText();
    void aWordInAT80CellIsRefused();
    void unreadableSaysWhereAndWhy_data();
    void unreadableSaysWhereAndWhy();
};

void TestRunImport::runsOfOneLabelKeepToTheirNumber()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    write(folder, "Settings/Cell J-V Settings.csv", kJVSettings);
    // The second run starts at 15:00 with +01:00, that is 14:00 UTC, and has an illumination of
    // 0.0, which its fit has to show as dark. The settings are copied first because replace edits
    // in place.
    write(folder, "Settings/Cell J-V Settings (2).csv",
          QByteArray(kJVSettings).replace("14:24:19+01:00", "15:00:00+01:00").replace("100.0", "0.0"));
    // The two data files hold different pixels and point counts, so a mix-up of the runs shows at
    // once.
    write(folder, "Cell J-V Data.csv", "Pixel 1,\r\nV (V),J (A/cm^2)\r\n0.0,-0.02\r\n0.1,-0.019\r\n");
    write(folder, "Cell J-V Data (2).csv", "Pixel 3 Reverse,\r\nV (V),J (A/cm^2)\r\n0.1,1e-05\r\n");
    // The Rsh cell, between -0.0207 and 6.5, is left empty on purpose.
    write(folder, "Cell Metrics.csv",
          "Pixel,PCE (%),FF (%),Jsc,Voc,Pmax,Vmp,Jmp,Rsh,Rs\r\n"
          "Pixel 1,14.5,72.25,-0.02,0.9,0.0145,0.7,-0.0207,,6.5\r\n");
    // A header alone is a valid Metrics file: the sweep in the data file is kept, without figures.
    // Leaving the file out would make the read fail.
    write(folder, "Cell Metrics (2).csv", "Pixel,PCE (%),FF (%),Jsc,Voc,Pmax,Vmp,Jmp,Rsh,Rs\r\n"); // none finished
    write(folder, "Cell Diode Fit (2).csv",
          "Pixel,n,,,,,,,,,,,,,\r\nPixel 3 Reverse,1.5,0.01,1e-12,1e-14,4.0,0.1,2000.0,10.0,,,0.125,25.0,Assumed,\r\n");
    write(folder, "notes.csv", "not,a,run\r\n");
    write(folder, "Other/Settings/Cell Lifetime Settings.csv", kJVSettings);

    const QStringList files = RunImport::settingsFiles(dir.path());
    // The paths come sorted as text: Other before Settings, and the space before "(2)" sorts ahead
    // of the dot in ".csv". The reads below rely on it, with files[2] as the first run and
    // files[1] as the second.
    QCOMPARE(files, QStringList({folder.filePath("Other/Settings/Cell Lifetime Settings.csv"),
                                 folder.filePath("Settings/Cell J-V Settings (2).csv"),
                                 folder.filePath("Settings/Cell J-V Settings.csv")}));

    const CatalogueEntry first = RunImport::read(files[2]);
    QCOMPARE(first.run.tab, QString("jv"));
    QCOMPARE(first.run.label, QString("Cell"));
    QCOMPARE(first.run.host, QString("station-3"));
    QCOMPARE(first.run.started, QDateTime(QDate(2026, 12, 17), QTime(13, 24, 19), Qt::UTC));
    QCOMPARE(first.run.address, QString("192.0.2.7"));
    QCOMPARE(first.run.settings, QString::fromLatin1(kJVSettings));
    // The settings file leads the list. Neither notes.csv nor a file numbered (2) may appear in
    // it.
    QCOMPARE(first.run.files,
             QStringList({files[2], folder.filePath("Cell J-V Data.csv"), folder.filePath("Cell Metrics.csv")}));
    QCOMPARE(first.sweeps.size(), 1);
    QCOMPARE(first.sweeps[0].voltage, QVector<double>({0.0, 0.1}));
    QCOMPARE(first.sweeps[0].current_density, QVector<double>({-0.02, -0.019}));
    // found goes with a row in the Metrics file; the second run's sweep has none and must read as
    // not found.
    QVERIFY(first.sweeps[0].found);
    QCOMPARE(first.sweeps[0].figures->ff, 72.25);
    QVERIFY(std::isnan(first.sweeps[0].figures->shunt)); // an empty cell is undefined
    QVERIFY(!first.sweeps[0].fit);

    const CatalogueEntry second = RunImport::read(files[1]);
    QCOMPARE(second.run.started, QDateTime(QDate(2026, 12, 17), QTime(14, 0), Qt::UTC));
    QCOMPARE(second.sweeps.size(), 1);
    const CatalogueEntry::Sweep &reverse = second.sweeps[0];
    QCOMPARE(reverse.id, (SweepId{3, true}));
    QVERIFY(!reverse.found && !reverse.figures);
    // The last cell of a fit row gives the reason when there is no fit. It is empty here, so noFit
    // stays unset.
    QVERIFY(reverse.fit && !reverse.fit->noFit);
    QVERIFY(reverse.fit->dark); // no light in the run's settings: no Jph
    QCOMPARE(reverse.fit->value.rsh, 2000.0);
    QCOMPARE(reverse.fit->value.jph, 0.0);
    // The cell holds 0.125 and the field a hundredth of it.
    QCOMPARE(reverse.fit->rms, 0.00125);
    QVERIFY(!reverse.fit->measuredTemperature);
}

void TestRunImport::lifetimeCyclesWithoutTheLastHold()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    write(folder, "Settings/Cell Lifetime Settings (2).csv", kJVSettings);
    const QByteArray header = "Time (s),PCE (%),FF (%),Jsc,Voc,Pmax,Rsh,Rs,Hold Voltage (V),Hold Power,Least,Greatest,"
                              "Ideality Factor n,Diode Fit Rs (Ohm.cm^2)\r\n";
    // Three rows but two sweeps: the first has figures and no hold, the second a hold and no
    // figures, the third only a hold. The 5.5 s row has a partner in the diode fit file, the 8.0 s
    // row has none.
    write(folder, "Cell Pixel 1 (2).csv",
          header + "2.5,13.0,72.0,-0.02,0.9,0.013,1500.0,6.5,,,,,1.5,4.5\r\n"
                   "5.5,,,,,,,,0.7,0.012,0.011,0.013,,\r\n"                 // left out: a cycle all the same
                   "8.0,,,,,,,,0.7,0.012,0.011,0.013,,\r\n");               // the hold after the last cycle
    write(folder, "Cell Pixel 1.csv", header + "1.0,20.0,,,,,,,,,,,,\r\n"); // another run's
    // Here a time precedes the pixel, and each fit goes to the cycle of the same time, 2.5 s or
    // 5.5 s. The literal breaks inside a cell: the pieces join to "Pixel 1,1.5", the pixel and
    // then n.
    write(folder, "Cell Diode Fit (2).csv",
          "Time (s),Pixel,n,,,,,,,,,,,,,\r\n2.5,Pixel "
          "1,1.5,0.01,1e-12,1e-14,4.5,0.1,1500.0,10.0,20.0,0.5,0.25,24.5,Measured,\r\n"
          "5.5,Pixel 1,,,,,,,,,,,,24.5,Measured,too few points (3)\r\n");
    write(folder, "Cell T80 (2).csv",
          "Pixel,First PCE (%),T80 (s),T80 (h),TS80 (s),TS80 (h),Highest PCE (%),Cycles Left Out\r\n"
          "Pixel 1,13.0,not reached,not reached,not reached,not reached,13.0,1\r\n");

    write(folder, "Cell Light Temperature Data (2).csv",
          "Time (s),Photodiode Current (A),Temperature (C)\r\n2.0,0.00125,25.5\r\n5.0,0.0013,\r\n");
    const CatalogueEntry entry = RunImport::read(folder.filePath("Settings/Cell Lifetime Settings (2).csv"));
    QCOMPARE(entry.sweeps.size(), 2);
    QCOMPARE(entry.readouts.size(), 2);
    QCOMPARE(entry.readouts[1].position, 1);
    QCOMPARE(entry.readouts[1].elapsed, std::optional<double>(5.0));
    QCOMPARE(entry.readouts[1].photodiode, std::optional<double>(0.0013));
    // The empty temperature cell leaves the value unset, while the photodiode current of the same
    // row is still read.
    QVERIFY(!entry.readouts[1].temperature);
    QVERIFY(!entry.sweeps[0].hold);
    QCOMPARE(entry.sweeps[1].hold->voltage, 0.7); // the hold that led up to the cycle left out
    QCOMPARE(entry.sweeps[1].hold->greatest, 0.013);
    const CatalogueEntry::Sweep &first = entry.sweeps[0];
    QCOMPARE(first.cycle, 1);
    QCOMPARE(*first.elapsed, 2.5);
    QCOMPARE(first.figures->series, 6.5);
    QVERIFY(std::isnan(first.figures->p_max_v)); // not in a lifetime file
    // The cell holds 20.0 and the field a thousandth of it.
    QCOMPARE(first.fit->value.jph, 0.02);
    QVERIFY(first.fit->measuredTemperature);
    const CatalogueEntry::Sweep &leftOut = entry.sweeps[1];
    QCOMPARE(leftOut.cycle, 2);
    QVERIFY(!leftOut.found && !leftOut.figures);
    QCOMPARE(*leftOut.fit->noFit, QString("too few points (3)"));
    QCOMPARE(entry.crossings.size(), 1);
    QCOMPARE(*entry.crossings[0].t80_reference, 13.0);
    // "not reached" is read as no value, not as an error.
    QVERIFY(!entry.crossings[0].t80 && !entry.crossings[0].ts80);
    QCOMPARE(entry.crossings[0].left_out, 1);
    QVERIFY(entry.run.files.contains(folder.filePath("Cell Pixel 1 (2).csv")));
    QVERIFY(!entry.run.files.contains(folder.filePath("Cell Pixel 1.csv")));
}

void TestRunImport::filesWithoutAStampStartWhenWritten()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    write(folder, "Settings/Old Stabilised Current Settings.csv", "Voltage (V),0.6\r\n");
    // Two pixels stand side by side, three columns each. Pixel 4 ends a row earlier and its cells
    // are padded with blanks, so it counts one reading against two for pixel 2.
    write(folder, "Old Stabilised Current Data.csv",
          "Pixel 2,,,Pixel 4,,\r\nT (s),V (V),J (A/cm^2),T (s),V (V),J (A/cm^2)\r\n0.0,0.6,-0.02,0.0,0.6,-0.021\r\n"
          "0.5,0.6,-0.02,,,\r\n");
    const QString settings = folder.filePath("Settings/Old Stabilised Current Settings.csv");
    const CatalogueEntry entry = RunImport::read(settings);
    // With no Started row, the start falls back to the time the settings file was last modified.
    QCOMPARE(entry.run.started, QFileInfo(settings).lastModified());
    QCOMPARE(entry.run.host, QString());
    QCOMPARE(entry.stabilised.size(), 2);
    QCOMPARE(entry.stabilised[0].readings, 2);
    QCOMPARE(entry.stabilised[1].pixel, 4);
    QCOMPARE(entry.stabilised[1].readings, 1);
    QCOMPARE(entry.stabilised[1].file, folder.filePath("Old Stabilised Current Data.csv"));
    QVERIFY(!entry.stabilised[1].pce);
    // Its id comes from its settings file, not a time: a copy of the folder is the same run.
    QCOMPARE(entry.run.id, RunId::ofFiles("stabilised", "Old Stabilised Current Settings.csv", "Voltage (V),0.6\r\n"));
    // The copy has the settings file alone, so the id depends on neither the data file nor the
    // folder's path.
    QTemporaryDir copy;
    write(QDir(copy.path()), "Settings/Old Stabilised Current Settings.csv", "Voltage (V),0.6\r\n");
    QCOMPARE(RunImport::read(QDir(copy.path()).filePath("Settings/Old Stabilised Current Settings.csv")).run.id,
             entry.run.id);
}

// A run's id, once it has one, is the one its settings file gives.
void TestRunImport::theSettingsFilesRunIdStands()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    write(folder, "Settings/Cell J-V Settings.csv", kJVSettings + "Run ID,0f0c3e5a-2b1d-4c6e-9a70-5d1e2f3a4b5c\r\n");
    QCOMPARE(RunImport::read(folder.filePath("Settings/Cell J-V Settings.csv")).run.id,
             QString("0f0c3e5a-2b1d-4c6e-9a70-5d1e2f3a4b5c"));
}

// A label is text, whatever it holds: brackets and stars are no pattern.
void TestRunImport::labelsAreMatchedAsText()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    write(folder, "Settings/Cell [A]* Lifetime Settings.csv", kJVSettings);
    const QByteArray header = "Time (s),PCE (%),FF (%),Jsc,Voc,Pmax,Rsh,Rs\r\n";
    write(folder, "Cell [A]* Pixel 1.csv", header + "2.5,13.0,72.0,-0.02,0.9,0.013,1500.0,6.5\r\n");
    // Taken as a wildcard, "Cell [A]*" would match this file and miss the real one, since [A]
    // stands for the single letter A. The result would then be pixel 2 with 11.0 instead of pixel
    // 1 with 13.0.
    write(folder, "Cell A Pixel 2.csv", header + "2.5,11.0,72.0,-0.02,0.9,0.013,1500.0,6.5\r\n");
    const CatalogueEntry entry = RunImport::read(folder.filePath("Settings/Cell [A]* Lifetime Settings.csv"));
    QCOMPARE(entry.sweeps.size(), 1);
    QCOMPARE(entry.sweeps[0].id, (SweepId{1, false}));
    QCOMPARE(entry.sweeps[0].figures->pce, 13.0);
}

// A T80 file's cells are numbers, or the words it writes for none.
void TestRunImport::aWordInAT80CellIsRefused()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    write(folder, "Settings/Cell Lifetime Settings.csv", kJVSettings);
    write(folder, "Cell T80.csv",
          "Pixel,First PCE (%),T80 (s),T80 (h),TS80 (s),TS80 (h),Highest PCE (%),Cycles Left Out\r\n"
          "Pixel 1,13.0,soon,not reached,not reached,not reached,13.0,1\r\n");
    try {
        RunImport::read(folder.filePath("Settings/Cell Lifetime Settings.csv"));
        // Reached only when read returns without throwing.
        QFAIL("read");
    } catch (const RunImport::Unreadable &problem) {
        QCOMPARE(QString::fromUtf8(problem.what()), QString("Cell T80.csv, row 2: \"soon\" is not a number"));
    }
}

// Each row gives the one file to write beside a good settings file, its text and the message
// expected. Rows in the messages count from 1 with the header included, and a file is named
// without its folder.
void TestRunImport::unreadableSaysWhereAndWhy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a word for a number") << "Cell Metrics.csv" << QByteArray("Pixel,PCE\r\nPixel 1,n/a\r\n")
                                         << "Cell Metrics.csv, row 2: \"n/a\" is not a number";
    // Both data rows are bad; the first one met is the one reported.
    QTest::newRow("no pixel") << "Cell Metrics.csv" << QByteArray("Pixel,PCE\r\n,1.0\r\nPixel 9 Sideways,1.0\r\n")
                              << "Cell Metrics.csv, row 2: \"\" names no pixel";
    // Qt's own conversion to double accepts "inf", so a refusal takes more than a failed
    // conversion.
    QTest::newRow("not finite") << "Cell Metrics.csv" << QByteArray("Pixel,PCE\r\nPixel 1,inf\r\n")
                                << "Cell Metrics.csv, row 2: \"inf\" is not a number";
    // There is no Metrics file here either, yet the bad cell is what gets reported: the curves are
    // read before that file is missed.
    QTest::newRow("a curve's voltage") << "Cell J-V Data.csv"
                                       << QByteArray("Pixel 1,\r\nV,J\r\n0.1,0.2\r\n0..2,0.3\r\n")
                                       << "Cell J-V Data.csv, row 4: \"0..2\" is not a number";
    QTest::newRow("a settings row of three")
        << "Settings/Cell J-V Settings.csv" << QByteArray("Started,2026-12-17T14:24:19+01:00,x\r\n")
        << "Cell J-V Settings.csv, row 1: a settings row has a name and a value";
    QTest::newRow("a start that is no time") << "Settings/Cell J-V Settings.csv" << QByteArray("Started,yesterday\r\n")
                                             << "Cell J-V Settings.csv: \"yesterday\" is not a start time";
    QTest::newRow("a row cut short")
        << "Cell Metrics.csv" << QByteArray("Pixel,PCE (%),FF (%)\r\nPixel 1,14.5\r\n")
        << "Cell Metrics.csv, row 2: it has 2 cells where the first row has 3 (cut short?)";
    // No text at all is refused, unlike the header without rows in the first test.
    QTest::newRow("an empty Metrics file") << "Cell Metrics.csv" << QByteArray() << "Cell Metrics.csv: it is empty";
    QTest::newRow("sweeps without their Metrics file")
        << "Cell J-V Data.csv" << QByteArray("Pixel 1,\r\nV,J\r\n0.1,0.2\r\n")
        << "Cell Metrics.csv: it is missing, though the data file holds sweeps";
}

void TestRunImport::unreadableSaysWhereAndWhy()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    write(folder, "Settings/Cell J-V Settings.csv", kJVSettings);
    // Written after the good settings file, so that a row naming that same file replaces it.
    write(folder, file, text);
    try {
        RunImport::read(folder.filePath("Settings/Cell J-V Settings.csv"));
        QFAIL("read");
    } catch (const RunImport::Unreadable &problem) {
        QTEST(QString::fromUtf8(problem.what()), "reason");
    }
}

QTEST_MAIN(TestRunImport)
#include "tst_runimport.moc"
