#include "FileBytes.h"
#include "SmallFileSystem.h"

#include "core/FilePathCheck.h"
#include "storage/CsvFile.h"
#include "storage/FileError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

using CsvFile::Cell;
using CsvFile::Column;
using CsvFile::Columns;

Q_DECLARE_METATYPE(Columns)
Q_DECLARE_METATYPE(QVector<QStringList>)

namespace {

void touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

} // namespace

class TestCsvFile : public QObject
{
    Q_OBJECT

private slots:
    void csvRows_data();
    void csvRows();
    void readRows_data();
    void readRows();
    void readStopsWhenAsked();
    void saveReplacesAndAppendAdds();
    void writeFailureThrows();
    void seriesColumnsWriteTheSameBytes_data();
    void seriesColumnsWriteTheSameBytes();
    void fullDiskLeavesTheOldFile_data();
    void fullDiskLeavesTheOldFile();
    void newFilesNeverReplaceAnother();
    void racingSaversKeepBothFiles();
    void appendOnAFullDiskLeavesNoPartialRow();
    void checkExisting();
    void runNumberFreeForAllNames_data();
    void runNumberFreeForAllNames();
    void validSaveCheck_data();
    void validSaveCheck();
    void validFullPathCheck();
};

void TestCsvFile::csvRows_data()
{
    QTest::addColumn<Columns>("columns");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("uneven columns") << Columns{Column{1LL, 2LL, 3LL}, Column{4LL, 5LL, 6LL, 7LL, 8LL}}
                                    << QByteArray("1,4\r\n2,5\r\n3,6\r\n,7\r\n,8\r\n");
    QTest::newRow("two header cells") << Columns{Column{QString("Time (s)")}, Column{QString("PCE (%)")}}
                                      << QByteArray("Time (s),PCE (%)\r\n");
    QTest::newRow("integers become reals beside a real")
        << Columns{Column{12.5}, Column{3LL}, Column{0.1}} << QByteArray("12.5,3.0,0.1\r\n");
    QTest::newRow("integers and flags alone") << Columns{Column{3LL}, Column{true}} << QByteArray("3,1\r\n");
    QTest::newRow("flag beside a real") << Columns{Column{2.5}, Column{true}} << QByteArray("2.5,1.0\r\n");
    QTest::newRow("flag beside a text") << Columns{Column{QString("x")}, Column{false}} << QByteArray("x,False\r\n");
    QTest::newRow("integer kept beside an absent cell")
        << Columns{Column{3LL, 4LL}, Column{1.5}} << QByteArray("3,1.5\r\n4,\r\n");
    QTest::newRow("headers then reals") << Columns{Column{QString("Pixel 1"), QString("V (V)"), 0.0, 0.1},
                                                   Column{QString(""), QString("J (A/cm^2)"), 1e-05, 2e-05}}
                                        << QByteArray("Pixel 1,\r\nV (V),J (A/cm^2)\r\n0.0,1e-05\r\n0.1,2e-05\r\n");
    QTest::newRow("quoting") << Columns{Column{QString("a,b")}, Column{QString("say \"hi\"")},
                                        Column{QString("two\nlines")}}
                             << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
    QTest::newRow("a lone empty field") << Columns{Column{QString(""), QString("x")}} << QByteArray("\"\"\r\nx\r\n");
    QTest::newRow("small and large reals")
        << Columns{Column{2.5e-07, 1e16, -0.0001}} << QByteArray("2.5e-07\r\n1e+16\r\n-0.0001\r\n");
}

void TestCsvFile::csvRows()
{
    QFETCH(Columns, columns);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    CsvFile::saveToCsv(columns, path);
    QCOMPARE(fileBytes(path), text);
}

void TestCsvFile::readRows_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<QStringList>>("rows");
    using Rows = QVector<QStringList>;
    QTest::newRow("as written") << QByteArray("Pixel 1,\r\nV (V),J (A/cm^2)\r\n0.0,1e-05\r\n")
                                << Rows{{"Pixel 1", ""}, {"V (V)", "J (A/cm^2)"}, {"0.0", "1e-05"}};
    QTest::newRow("LF, no last line end") << QByteArray("a,b\nc,d") << Rows{{"a", "b"}, {"c", "d"}};
    QTest::newRow("quoted") << QByteArray("\"[1, 3]\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n\"\"\r\n")
                            << Rows{{"[1, 3]", "say \"hi\"", "two\r\nlines"}, {""}};
    QTest::newRow("empty cells and lines") << QByteArray(",,\r\n\r\nx\r\n") << Rows{{"", "", ""}, {""}, {"x"}};
    QTest::newRow("a lone CR stays in its cell") << QByteArray("a\rb,c\n") << Rows{{"a\rb", "c"}};
    QTest::newRow("nothing") << QByteArray() << Rows{};
}

void TestCsvFile::readRows()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<QStringList>, rows);
    QTemporaryDir dir;
    QFile file(dir.filePath("data.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    QVector<QStringList> read;
    CsvFile::readRows(file.fileName(), [&read](const QStringList &row) {
        read << row;
        return true;
    });
    QCOMPARE(read, rows);
}

void TestCsvFile::readStopsWhenAsked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    CsvFile::saveToCsv({Column{1LL, 2LL, 3LL}}, path);
    QStringList seen;
    CsvFile::readRows(path, [&seen](const QStringList &row) {
        seen << row;
        return seen.size() < 2;
    });
    QCOMPARE(seen, QStringList({"1", "2"}));
    QVERIFY_EXCEPTION_THROWN(CsvFile::readRows(dir.filePath("missing.csv"), [](const QStringList &) { return true; }),
                             FileError);
}

void TestCsvFile::saveReplacesAndAppendAdds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Device 1 Lifetime.csv");
    CsvFile::saveToCsv({Column{QString("old")}}, path);
    CsvFile::saveToCsv({Column{QString("Time (s)")}, Column{QString("PCE (%)")}}, path);
    CsvFile::appendToCsv({Column{0.0}, Column{17.25}}, path);
    CsvFile::appendToCsv({Column{600.5}, Column{17LL}}, path);
    QCOMPARE(fileBytes(path), QByteArray("Time (s),PCE (%)\r\n0.0,17.25\r\n600.5,17.0\r\n"));

    const QString fresh = dir.filePath("new.csv");
    CsvFile::appendToCsv({Column{1LL}}, fresh);
    QCOMPARE(fileBytes(fresh), QByteArray("1\r\n"));
}

void TestCsvFile::writeFailureThrows()
{
    QVERIFY_EXCEPTION_THROWN(CsvFile::saveToCsv({Column{1LL}}, "/photrel-no-such-dir/a.csv"), FileError);
    QVERIFY_EXCEPTION_THROWN(CsvFile::appendToCsv({Column{1LL}}, "/photrel-no-such-dir/a.csv"), FileError);
}

void TestCsvFile::seriesColumnsWriteTheSameBytes_data()
{
    QTest::addColumn<QVector<int>>("lengths");
    QTest::addColumn<bool>("headers");
    QTest::newRow("a data file's columns") << QVector<int>{5, 5, 3} << true;
    QTest::newRow("numbers alone") << QVector<int>{4, 4} << false;
    QTest::newRow("numbers alone, uneven") << QVector<int>{4, 2} << false;
    QTest::newRow("headers over empty series") << QVector<int>{0, 0} << true;
    QTest::newRow("one column") << QVector<int>{3} << true;
    QTest::newRow("longer than one written piece") << QVector<int>{20000, 20000, 19999} << true;
}

void TestCsvFile::seriesColumnsWriteTheSameBytes()
{
    QFETCH(QVector<int>, lengths);
    QFETCH(bool, headers);
    CsvFile::SeriesColumns series;
    Columns cells;
    for (int c = 0; c < lengths.size(); ++c) {
        CsvFile::SeriesColumn column;
        if (headers)
            column.head = Column{c == 0 ? QString("Pixel 1") : QString(), QString("J (A/cm^2)")};
        GrowingSeries<double> values;
        for (int i = 0; i < lengths[c]; ++i)
            values.append((i - 7) * 0.1 + c * 1e-7);
        column.values = values.snapshot();
        Column all = column.head;
        for (int i = 0; i < lengths[c]; ++i)
            all << column.values[std::size_t(i)];
        series << column;
        cells << all;
    }
    QTemporaryDir dir;
    CsvFile::saveToNewCsv(series, dir.filePath("streamed.csv"));
    CsvFile::saveToNewCsv(cells, dir.filePath("whole.csv"));
    QCOMPARE(fileBytes(dir.filePath("streamed.csv")), fileBytes(dir.filePath("whole.csv")));
}

void TestCsvFile::fullDiskLeavesTheOldFile_data()
{
    QTest::addColumn<int>("leaveKilobytes");
    QTest::newRow("no room at all") << 0;
    QTest::newRow("room for part of the file") << 16; // the file is about 60 kB
}

// The reason is the system's at the write that failed, whether the disk was full before the file
// or filled part-way through it.
void TestCsvFile::fullDiskLeavesTheOldFile()
{
    QFETCH(int, leaveKilobytes);
    SmallFileSystem disk;
    if (!disk.available())
        QSKIP(qPrintable(disk.reason()));
    const QString path = QDir(disk.path()).filePath("Device 1 J-V Data.csv");
    CsvFile::saveToCsv({Column{QString("old")}}, path);
    disk.fill(leaveKilobytes);
    GrowingSeries<double> values;
    for (int i = 0; i < 10000; ++i)
        values.append(i * 0.001);
    try {
        CsvFile::saveToNewCsv(CsvFile::SeriesColumns{{Column{QString("new")}, values.snapshot()}}, path);
        QFAIL("a write to a full disk succeeded");
    } catch (const FileError &error) {
        QCOMPARE(error.detail(), QString("Device 1 J-V Data.csv: No space left on device"));
    }
    QCOMPARE(fileBytes(path), QByteArray("old\r\n"));
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), (QStringList{"Device 1 J-V Data.csv", "filler"}));
}

void TestCsvFile::appendOnAFullDiskLeavesNoPartialRow()
{
    SmallFileSystem disk;
    if (!disk.available())
        QSKIP(qPrintable(disk.reason()));
    const QString path = QDir(disk.path()).filePath("Device 1 Pixel 1.csv");
    // Ten bytes short of a full page: the next row starts in it and runs out of space in the next.
    const QByteArray header = QByteArray(4084, 'x') + "\r\n";
    CsvFile::saveToCsv({Column{QString::fromLatin1(header.left(4084))}}, path);
    disk.fill();
    try {
        CsvFile::appendToCsv({Column{2.4691357802469139}, Column{9.876543210987654}}, path);
        QFAIL("an append to a full disk succeeded");
    } catch (const FileError &error) {
        QCOMPARE(error.detail(), QString("Device 1 Pixel 1.csv: No space left on device"));
    }
    QCOMPARE(fileBytes(path), header);
}

void TestCsvFile::newFilesNeverReplaceAnother()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Device 1 Metrics.csv");
    QCOMPARE(CsvFile::saveToNewCsv({Column{QString("first")}}, path), path);
    QCOMPARE(CsvFile::saveToNewCsv({Column{QString("second")}}, path), dir.filePath("Device 1 Metrics (2).csv"));
    QCOMPARE(CsvFile::saveToNewCsv({Column{QString("third")}}, path), dir.filePath("Device 1 Metrics (3).csv"));
    QCOMPARE(fileBytes(path), QByteArray("first\r\n"));
    QCOMPARE(fileBytes(dir.filePath("Device 1 Metrics (2).csv")), QByteArray("second\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left
}

// Two runs saving under one label at once, each having found the same name free: both sets of
// files are kept, whichever claims the name first.
void TestCsvFile::racingSaversKeepBothFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Device 1 J-V Data.csv");
    constexpr int kSavers = 8;
    QStringList written[kSavers];
    std::vector<std::thread> savers;
    for (int saver = 0; saver < kSavers; ++saver) {
        savers.emplace_back([&, saver] {
            for (int round = 0; round < 5; ++round)
                written[saver] << CsvFile::saveToNewCsv({Column{QString("saver %1 round %2").arg(saver).arg(round)}},
                                                        path);
        });
    }
    for (std::thread &saver : savers)
        saver.join();
    QSet<QString> paths;
    for (int saver = 0; saver < kSavers; ++saver) {
        for (int round = 0; round < 5; ++round) {
            paths.insert(written[saver][round]);
            QCOMPARE(fileBytes(written[saver][round]), QString("saver %1 round %2\r\n").arg(saver).arg(round).toUtf8());
        }
    }
    QCOMPARE(paths.size(), kSavers * 5);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), kSavers * 5);
}

void TestCsvFile::checkExisting()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Device 1 J-V Data.csv");
    QCOMPARE(FilePathCheck::checkExisting(path), path);
    touch(path);
    QCOMPARE(FilePathCheck::checkExisting(path), dir.filePath("Device 1 J-V Data (2).csv"));
    touch(dir.filePath("Device 1 J-V Data (2).csv"));
    QCOMPARE(FilePathCheck::checkExisting(path), dir.filePath("Device 1 J-V Data (3).csv"));
    // A folder of curve files, numbered the same way.
    QDir(dir.path()).mkdir("J-V Data");
    QCOMPARE(FilePathCheck::checkExisting(dir.filePath("J-V Data")), dir.filePath("J-V Data (2)"));
    QCOMPARE(FilePathCheck::checkExisting("/photrel-no-such-dir/a.csv"), QString("/photrel-no-such-dir/a.csv"));
    // Percent signs in a device label are the label's, never places for the number.
    for (const char *label : {"Sample %1", "Sample %3 %2"}) {
        const QString taken = dir.filePath(QString(label) + " J-V Data.csv");
        touch(taken);
        QCOMPARE(FilePathCheck::checkExisting(taken), dir.filePath(QString(label) + " J-V Data (2).csv"));
    }
}

void TestCsvFile::runNumberFreeForAllNames_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<int>("number");

    QTest::newRow("all free") << QStringList{} << 1;
    QTest::newRow("one taken") << QStringList{"L Light Temperature Data.csv"} << 2;
    QTest::newRow("a settings file taken") << QStringList{"Settings/L J-V Settings.csv"} << 2;
    // The second run wrote (2) of its data, a third (5) of the light file: the first free for both.
    QTest::newRow("numbers taken apart") << QStringList{"L J-V Data.csv", "L J-V Data (2).csv",
                                                        "L Light Temperature Data (3).csv",
                                                        "Settings/L J-V Settings (4).csv"}
                                         << 5;
    QTest::newRow("another label's files") << QStringList{"M J-V Data.csv", "L J-V Data (2).csv.part"} << 1;
}

void TestCsvFile::runNumberFreeForAllNames()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("Settings"));
    QFETCH(QStringList, taken);
    for (const QString &name : taken)
        touch(dir.filePath(name));
    const QStringList names = {"L J-V Data.csv", "L Light Temperature Data.csv", "Settings/L J-V Settings.csv"};
    QFETCH(int, number);
    QCOMPARE(FilePathCheck::freeRunNumber(dir.path(), names), number);
    for (const QString &name : names) {
        const QString path = FilePathCheck::runPath(dir.filePath(name), number);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(FilePathCheck::freeRunPath(dir.filePath(name), number), path);
    }
    // A file taken since the number was chosen moves on alone, never over another.
    const QString data = FilePathCheck::runPath(dir.filePath(names[0]), number);
    touch(data);
    QCOMPARE(FilePathCheck::freeRunPath(dir.filePath(names[0]), number),
             FilePathCheck::numbered(dir.filePath(names[0]), number + 1));
}

void TestCsvFile::validSaveCheck_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    const QString forbidden = "File name not valid, cannot contain \\ / : * ? \" < > |";
    QTest::newRow("empty directory") << ""
                                     << "Device 1"
                                     << "No save directory entered";
    QTest::newRow("current directory") << "."
                                       << "Device 1"
                                       << "No save directory entered";
    QTest::newRow("missing directory") << "/photrel-no-such-dir"
                                       << "Device 1"
                                       << "Save directory does not exist: /photrel-no-such-dir";
    QTest::newRow("empty name") << "<tmp>"
                                << ""
                                << "No file name entered";
    QTest::newRow("colon") << "<tmp>"
                           << "a:b" << forbidden;
    QTest::newRow("vertical bar") << "<tmp>"
                                  << "a|b" << forbidden;
    QTest::newRow("double quote") << "<tmp>"
                                  << "a\"b" << forbidden;
    // Not writable, even for the administrator.
    QTest::newRow("not writable") << "/proc/1"
                                  << "Device 1"
                                  << "Save directory or file name not valid: /proc/1 (Operation not permitted)";
    QTest::newRow("valid") << "<tmp>"
                           << "Device 1 50%"
                           << "";
}

void TestCsvFile::validSaveCheck()
{
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    directory.replace("<tmp>", dir.path());
    const auto [valid, text] = FilePathCheck::validSaveCheck(directory, name);
    QCOMPARE(text, message);
    QCOMPARE(valid, message.isEmpty());
}

void TestCsvFile::validFullPathCheck()
{
    QTemporaryDir dir;
    QCOMPARE(FilePathCheck::validFullPathCheck(dir.filePath("Device 1 J-V Data.csv")),
             (FilePathCheck::Validity{true, ""}));
    QCOMPARE(FilePathCheck::validFullPathCheck("/photrel-no-such-dir/a.csv").second,
             QString("Save directory does not exist: /photrel-no-such-dir"));
}

QTEST_GUILESS_MAIN(TestCsvFile)
#include "tst_csvfile.moc"
