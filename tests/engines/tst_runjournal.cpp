/*
 * Checks the run journal from writing to recovery, on real files in temporary folders. Writing
 * goes through RunJournal::begin, the callbacks of its recorder and finish; reading goes through
 * RecoveredRun, given a path or bytes that a test has altered in memory. writeJVJournal supplies
 * the common 25-line journal, and the damage tests address its lines by number, so a change to
 * what it records moves their tables. Two outcomes are kept apart: a refused file throws
 * JournalError, while a journal that breaks off among its readings still yields a run, with its
 * unread lines counted and the reason kept.
 */
#include "FileBytes.h"
#include "SmallFileSystem.h"

#include "engines/RecoveredRun.h"
#include "engines/RunJournal.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <zlib.h>

using JournalFormat::JournalError;

namespace {

const QString kRunId = QStringLiteral("0f0c3e5a-2b1d-4c6e-9a70-5d1e2f3a4b5c");

// Builds an expected column the way an engine builds a measured one. The view is used after the
// local series is gone, so a snapshot has to keep its values alive by itself.
SeriesView<double> seriesOf(std::initializer_list<double> values)
{
    GrowingSeries<double> series;
    for (const double value : values)
        series.append(value);
    return series.snapshot();
}

// The journal's lines, each with its line end.
QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines;
    // The + 1 keeps the line end with its line, so joining the list gives back the same bytes. The
    // text has to end with a line end for the last step to reach its size.
    for (int start = 0; start < text.size();) {
        const int end = text.indexOf('\n', start) + 1;
        lines << text.mid(start, end - start);
        start = end;
    }
    return lines;
}

// Values that are easy to lose in a text format: a double far below 1, an empty list, letters
// outside ASCII, and a string holding the tab and line end that separate the journal's own fields
// and lines. Each setting takes one header line, so adding one here shifts the line numbers used
// by the damage tests.
SettingsRecord oddSettings()
{
    SettingsRecord settings;
    settings.set("SYSTEM", "address", QString("/dev/pts/3"));
    settings.set("SYSTEM", "smu_no", 1);
    settings.set("JV", "start_v", 0.1);
    settings.set("JV", "inc_v", -1e-300);
    settings.set("DEVICE", "pixel_list", QVariantList{1, 3, 8});
    settings.set("DEVICE", "none", QVariantList{});
    settings.set("SAVE", "directory", QString("C:\\data\\tab\there\nnew line\r"));
    settings.set("SAVE", "device", QString("Cell \u00e9 \u03a9"));
    return settings;
}

// A J-V journal as an engine's reports make it: a readout, two sweeps (the second cut short),
// snapshots that grow by one or several readings, and a readout at the end.
QString writeJVJournal(const QString &folder)
{
    auto journal = RunJournal::begin(folder, "Characterisation", kRunId, "M17", oddSettings());
    const EngineCallbacks recorder = journal->recorder();
    recorder.readout_callback(QVariant::fromValue(ReadoutRecord{{1e-3, 2e-3}, {25.5}}));
    recorder.next_callback(SweepId{1, false});
    // The series keep growing and each snapshot holds the sweep from its start, so the recorder
    // has to write only what is new. Snapshots of 1, 3 and 4 readings must give four reading
    // lines, not eight.
    GrowingSeries<double> v, j;
    for (const double value : {0.0, 0.1, 0.2, 0.30000000000000004}) {
        v.append(value);
        j.append(-value * value - 0.02);
        if (value != 0.1) // a snapshot coalesced away: the next one carries both readings
            recorder.data_callback(
                QVariant::fromValue(SweepData{v.snapshot(), j.snapshot(), std::nullopt, std::nullopt}));
    }
    recorder.metric_callback(SweepId{1, false},
                             QVariant::fromValue(MetricRecord{12.5, 70, -0.02, 1.05, 0.0125, 0.8, -0.0156, 1e5, 3.2}));
    // No data follows this call, so no series line is written for it: the next series in the
    // journal is that of sweep 2.
    recorder.next_callback(SweepId{1, true});
    recorder.next_callback(SweepId{2, false}); // a sweep stopped before its first reading leaves nothing
    GrowingSeries<double> v2, j2;
    // Negative zero and the smallest positive double: the first loses its sign and the second
    // becomes 0 if the text form is careless.
    v2.append(-0.0);
    j2.append(std::numeric_limits<double>::denorm_min());
    recorder.data_callback(QVariant::fromValue(SweepData{v2.snapshot(), j2.snapshot(), std::nullopt, std::nullopt}));
    recorder.readout_callback(QVariant::fromValue(ReadoutRecord{{3e-3}, {26.0, 26.5}}));
    // finish comes before the path is handed out, and the journal object goes at the return, so
    // callers get a complete file that no one holds.
    journal->finish();
    return journal->path();
}

} // namespace

// The run journal on disk: what a run appends reads back exactly, a power cut's torn tail is
// ignored, anything else that is not the format is refused with its reason, and a journal a
// running program holds is never taken over.
class TestRunJournal : public QObject
{
    Q_OBJECT

private slots:
    void jvReadingsReadBackExactly();
    void stabilisedReadingsReadBackExactly();
    void aTornLastLineIsIgnored();
    void zeroBytesAfterAPowerCutAreIgnored();
    void unreadable_data();
    void unreadable();
    void oldJournalsKeepWhatPrecedesALineTheyCannotRead_data();
    void oldJournalsKeepWhatPrecedesALineTheyCannotRead();
    void damagedLinesEndTheRunWithWhatPrecedesThem_data();
    void damagedLinesEndTheRunWithWhatPrecedesThem();
    void linesOutOfPlaceEndTheRunWithWhatPrecedesThem_data();
    void linesOutOfPlaceEndTheRunWithWhatPrecedesThem();
    void formatTwoJournalsStillRead();
    void onlyPlainFilesAreRead_data();
    void onlyPlainFilesAreRead();
    void oversizedFilesAreNotReadWhole_data();
    void oversizedFilesAreNotReadWhole();
    void aJournalNotReadWholeIsSetAside();
    void aHeldJournalIsNotClaimed();
    void removeDeletesTheFile();
    void aFullDiskStopsTheJournalAndSaysWhy();
};

void TestRunJournal::jvReadingsReadBackExactly()
{
    QTemporaryDir folder;
    const QString path = writeJVJournal(folder.path());
    QCOMPARE(RunJournal::paths(folder.path()), QStringList{path});

    // Five readings are four of sweep 1 and one of sweep 2. The two readouts are joined in order:
    // {1e-3, 2e-3} and then {3e-3} give three pd values, and one and two temperatures give three
    // as well.
    const RecoveredRun run = RecoveredRun::readFile(path);
    QCOMPARE(run.tab, QString("Characterisation"));
    QCOMPARE(run.program, QString("1.7.0.0"));
    QCOMPARE(run.run_id, kRunId);
    QCOMPARE(run.board, std::optional<QString>("M17"));
    // The start time is taken by begin itself, so it can only be checked against the present, with
    // a minute's room on either side.
    QVERIFY(std::abs(run.started.secsTo(QDateTime::currentDateTime())) < 60);
    QVERIFY(run.settings == oddSettings());
    QCOMPARE(run.readings, qint64(5));
    QCOMPARE(run.width, 2);
    QVERIFY(run.readout);
    QCOMPARE(run.readout->pd, (QVector<double>{1e-3, 2e-3, 3e-3}));
    QCOMPARE(run.readout->temp, (QVector<double>{25.5, 26.0, 26.5}));

    QCOMPARE(run.series.size(), 2);
    QCOMPARE(run.series[0].sweep.text(), QString("1"));
    QVERIFY(run.series[0].columns[0] == seriesOf({0.0, 0.1, 0.2, 0.30000000000000004}));
    // Spelled as the same arithmetic the writer used, since the comparison is of doubles and not
    // of rounded decimals: 0.30000000000000004 is a different number from 0.3.
    QVERIFY(run.series[0].columns[1] ==
            seriesOf({-0.02, -0.1 * 0.1 - 0.02, -0.2 * 0.2 - 0.02, -0.30000000000000004 * 0.30000000000000004 - 0.02}));
    QVERIFY(run.series[0].figures);
    // The seventh and the ninth of the nine figures: a field dropped or shifted on the way would
    // show here.
    QCOMPARE(run.series[0].figures->p_max_j, -0.0156);
    QCOMPARE(run.series[0].figures->series, 3.2);
    QCOMPARE(run.series[1].sweep.text(), QString("2"));
    QVERIFY(!run.series[1].figures); // cut short
    // -0.0 == 0.0 holds, so a plain comparison could not see a lost sign.
    QVERIFY(std::signbit(run.series[1].columns[0][0]));
    QCOMPARE(run.series[1].columns[1][0], std::numeric_limits<double>::denorm_min());
}

// Three columns, and a snapshot after each single reading. The second pixel starts with fresh
// series, so the recorder must begin counting at 0 again after next_callback; if it kept the 1000
// of the first pixel, the second would leave no lines.
void TestRunJournal::stabilisedReadingsReadBackExactly()
{
    QTemporaryDir folder;
    SettingsRecord settings;
    settings.set("STABILISED", "interval", 0.0);
    auto journal = RunJournal::begin(folder.path(), "Stabilised Current", kRunId, QString(), settings);
    const EngineCallbacks recorder = journal->recorder();
    GrowingSeries<double> t, v, j;
    for (const int pixel : {5, 2}) {
        recorder.next_callback(SweepId{pixel, false});
        t = GrowingSeries<double>();
        v = GrowingSeries<double>();
        j = GrowingSeries<double>();
        for (int i = 0; i < 1000; ++i) {
            t.append(i * 0.0123);
            v.append(0.5 + pixel * 1e-7);
            j.append(-0.0201 + i * 1e-9);
            recorder.data_callback(
                QVariant::fromValue(StabilisedRecord{t.snapshot(), v.snapshot(), j.snapshot(), std::nullopt}));
        }
    }
    // Asked before finish: the count already includes both pixels.
    QCOMPARE(journal->readings(), qint64(2000));
    journal->finish();

    // The journal object still exists here, so reading a file does not need it to be let go,
    // unlike claiming it.
    const RecoveredRun run = RecoveredRun::readFile(journal->path());
    QCOMPARE(run.width, 3);
    QCOMPARE(run.readings, qint64(2000));
    QVERIFY(!run.readout);
    QCOMPARE(run.series.size(), 2);
    // Series stay in the order measured, 5 and then 2, not sorted by pixel. t, v and j still hold
    // the second pixel's values, hence the comparison with series[1].
    QCOMPARE(run.series[1].sweep.text(), QString("2"));
    QVERIFY(run.series[1].columns[0] == t.snapshot());
    QVERIFY(run.series[1].columns[1] == v.snapshot());
    QVERIFY(run.series[1].columns[2] == j.snapshot());
}

void TestRunJournal::aTornLastLineIsIgnored()
{
    QTemporaryDir folder;
    const QByteArray whole = fileBytes(writeJVJournal(folder.path()));
    // The search starts one byte before the final line end, so it finds the end of the last line
    // but one; + 1 is where the last line begins.
    const int lastStart = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    // The last line is the end readout; cut it at every byte, its line end included.
    for (int cut = lastStart; cut < whole.size(); ++cut) {
        const RecoveredRun run = RecoveredRun::read(whole.left(cut));
        QCOMPARE(run.readings, qint64(5));
        QCOMPARE(run.readout->pd, (QVector<double>{1e-3, 2e-3}));
    }
    // The counterpart: with its line end the same line counts, and the third pd value appears.
    QCOMPARE(RecoveredRun::read(whole).readout->pd.size(), 3);

    // A reading cut anywhere is never read as a shorter number.
    const QByteArray upToReading = whole.left(whole.indexOf("r\t0.30000000000000004"));
    // At length 5 the tail is "r", a tab and "0.3", a perfectly good number that was never
    // measured. Without a line end it must not count, so three readings remain at each length.
    for (int length = 0; length < int(strlen("r\t0.30000000000000004\t-0.11000000000000001")); ++length) {
        const QByteArray torn = upToReading + QByteArray("r\t0.30000000000000004\t-0.11000000000000001").left(length);
        const RecoveredRun run = RecoveredRun::read(torn);
        QCOMPARE(run.readings, qint64(3));
        QCOMPARE(run.series[0].columns[0].size(), std::size_t(3));
    }
}

void TestRunJournal::zeroBytesAfterAPowerCutAreIgnored()
{
    QTemporaryDir folder;
    const QByteArray whole = fileBytes(writeJVJournal(folder.path()));
    const int from = whole.indexOf("figures");
    QByteArray cut = whole;
    // Keeps "fig" and turns the rest of the file into zeros at the same size. No line end is left
    // after that point, so the zeros count as a torn last line and not as damage. Sweep 2 was in
    // the zeroed part, which leaves the four readings of sweep 1.
    cut.replace(from + 3, cut.size() - from - 3, QByteArray(cut.size() - from - 3, '\0'));
    const RecoveredRun run = RecoveredRun::read(cut);
    QCOMPARE(run.readings, qint64(4));
    QVERIFY(!run.series[0].figures);
}

void TestRunJournal::unreadable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "Photrel run journal\t1\nprogram\t1.7.0.0\ntab\tStabilised Current\n"
                            "started\t2026-12-16T14:02:11.123+01:00\nsetting\tSAVE\tdevice\tt\tA\nreadings\n";
    QTest::newRow("empty") << QByteArray() << "it is empty";
    QTest::newRow("not a journal") << QByteArray("Pixel 1,\nV (V),J\n")
                                   << "it is not a run journal: it begins \"Pixel 1,\"";
    QTest::newRow("random bytes, no line") << QByteArray(3000, '\x9c') << "it holds 3000 bytes and not one whole line";
    QTest::newRow("a cut first line") << QByteArray("Photrel run jour") << "it holds 16 bytes and not one whole line";
    // The format number decides first: the line after it is no header line either, but the reason
    // names the version.
    QTest::newRow("another version")
        << QByteArray("Photrel run journal\t5\nwhatever\n")
        << "it was written by another version of Photrel (journal format 5; this version reads formats 1 to 4)";
    QTest::newRow("header cut") << head.left(head.indexOf("readings")) << "its header is incomplete";
    QTest::newRow("unknown header line") << head.left(head.indexOf("readings")) + "owner\tme\nreadings\n"
                                         << "line 6 is not a header line";
    QTest::newRow("broken setting") << QByteArray(head).replace("\tt\tA", "\tx\tA") << "line 5 is a broken setting";
    QTest::newRow("broken time") << QByteArray(head).replace("2026-12-16T", "yesterday")
                                 << "line 4 is a broken start time";
    // The length of 10 is given because the text has a zero byte inside: without it the array
    // would end at "Stab".
    QTest::newRow("a damaged header line") << QByteArray(head).replace("Stabilised", QByteArray("Stab\0lised", 10))
                                           << "line 3 is damaged (zero bytes in it)";
}

void TestRunJournal::unreadable()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    try {
        RecoveredRun::read(text);
        QFAIL("read");
    } catch (const JournalError &error) {
        // Only the beginning is compared, so a reason may go on to say more than the table does.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(reason), error.what());
    }
}

void TestRunJournal::oldJournalsKeepWhatPrecedesALineTheyCannotRead_data()
{
    QTest::addColumn<QByteArray>("readingLines");
    QTest::addColumn<int>("readings");
    QTest::addColumn<QString>("unread");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown reading line")
        << QByteArray("series\t1\nr\t1\t2\t3\nlamp\ton\nr\t1\t2\t3\n") << 1 << "2 lines after line 8 could not be read"
        << "line 9 is not a reading line";
    QTest::newRow("reading first") << QByteArray("r\t1\t2\t3\n") << 0 << "1 line after line 6 could not be read"
                                   << "line 7 is a reading before any series";
    QTest::newRow("broken number") << QByteArray("series\t1\nr\t1\t2x\t3\nr\t1\t2\t3\n") << 0
                                   << "2 lines after line 7 could not be read"
                                   << "line 8 is a broken number";
    QTest::newRow("mixed widths") << QByteArray("series\t1\nr\t1\t2\t3\nr\t1\t2\n") << 1
                                  << "1 line after line 8 could not be read"
                                  << "line 9 is a reading of the wrong width";
    QTest::newRow("stray figures") << QByteArray("series\t1\nr\t1\t2\nfigures\t2\t1\t2\t3\t4\t5\t6\t7\t8\t9\n") << 1
                                   << "1 line after line 8 could not be read"
                                   << "line 9 is figures of a sweep that is not the last";
    QTest::newRow("broken escape") << QByteArray("series\t1\\x\n") << 0 << "1 line after line 6 could not be read"
                                   << "line 7 is a broken text";
}

// Format 1 has no checksums: a line that is not the format ends the run there, and what came
// before it is offered.
void TestRunJournal::oldJournalsKeepWhatPrecedesALineTheyCannotRead()
{
    QFETCH(QByteArray, readingLines);
    QFETCH(int, readings);
    QFETCH(QString, unread);
    QFETCH(QString, reason);
    const QByteArray head = "Photrel run journal\t1\nprogram\t1.7.0.0\ntab\tStabilised Current\n"
                            "started\t2026-12-16T14:02:11.123+01:00\nsetting\tSAVE\tdevice\tt\tA\nreadings\n";
    const RecoveredRun run = RecoveredRun::read(head + readingLines);
    QCOMPARE(run.tab, QString("Stabilised Current"));
    QVERIFY(!run.board); // said from format 4 on
    QCOMPARE(run.readings, qint64(readings));
    QVERIFY(!run.whole());
    QCOMPARE(run.unreadText(), unread);
    QCOMPARE(run.unread_reason, reason);
    // In "broken number" the 1 before "2x" is a good number, yet it must not stay behind in the
    // first column. Each row has at most one series, so its columns are as long as the run's count
    // of readings.
    for (const RecoveredRun::Series &series : run.series) { // no part of the line it could not read
        for (const SeriesView<double> &column : series.columns)
            QCOMPARE(column.size(), std::size_t(readings));
    }
}

void TestRunJournal::damagedLinesEndTheRunWithWhatPrecedesThem_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("damage");
    // The J-V journal: 15 lines of header, a readout, a series of four readings (lines 18 to 21),
    // its figures, a second series of one reading and a readout (line 25).
    QTest::newRow("a zero byte") << 19 << "zero byte";
    QTest::newRow("a zeroed block") << 19 << "zeroed block";
    QTest::newRow("a changed digit that still reads as a number") << 20 << "digit";
    QTest::newRow("a changed character") << 18 << "character";
    QTest::newRow("a line cut short, the next run into it") << 19 << "cut";
    QTest::newRow("damaged figures") << 22 << "digit";
    // This line is complete with its line end, so it is damaged and not torn: the run says so
    // instead of passing over it.
    QTest::newRow("the last line") << 25 << "digit";
}

// What a disk or file system fault leaves in the middle of a journal: the readings before the
// damaged line are offered, with how much follows it; nothing damaged is taken as measured.
void TestRunJournal::damagedLinesEndTheRunWithWhatPrecedesThem()
{
    QFETCH(int, line);
    QFETCH(QString, damage);
    QTemporaryDir folder;
    const QByteArray whole = fileBytes(writeJVJournal(folder.path()));
    QList<int> starts{0};
    // The loop stops before the final line end, which starts no line; otherwise there would be 26
    // starts. The count of 25 also guards the line numbers in the table.
    for (int i = 0; i < whole.size() - 1; ++i) {
        if (whole[i] == '\n')
            starts << i + 1;
    }
    QCOMPARE(starts.size(), 25);
    const int start = starts[line - 1];
    const int end = whole.indexOf('\n', start);
    QByteArray damaged = whole;
    if (damage == "zero byte")
        damaged[start + 3] = '\0';
    else if (damage == "zeroed block")
        damaged.replace(start, whole.indexOf('\n', end + 1) - start,
                        QByteArray(whole.indexOf('\n', end + 1) - start, '\0'));
    else if (damage == "digit")
        damaged[whole.indexOf('.', start) + 1] = whole[whole.indexOf('.', start) + 1] == '1' ? '2' : '1';
    else if (damage == "character")
        damaged[start] = 's';
    else
        damaged.remove((start + end) / 2, end + 1 - (start + end) / 2);

    const RecoveredRun run = RecoveredRun::read(damaged);
    const QByteArray before = whole.left(start);
    QCOMPARE(run.readings, qint64(before.count("\nr\t")));
    QCOMPARE(run.read_lines, line - 1);
    // Counted in the damaged text and not in the original, because a zeroed block or a cut joins
    // two lines into one.
    QCOMPARE(run.unread_lines, int(damaged.mid(start).count('\n')));
    QVERIFY(!run.whole());
    QVERIFY2(run.unread_reason.startsWith(QString("line %1 is damaged").arg(line)), qPrintable(run.unread_reason));
    QCOMPARE(run.readout->pd.size(), 2); // the readout before the damage
    QCOMPARE(run.series[0].figures.has_value(), line > 22);
}

void TestRunJournal::linesOutOfPlaceEndTheRunWithWhatPrecedesThem_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("line");
    QTest::addColumn<qint64>("readings");
    QTest::addColumn<int>("series");
    // The J-V journal as above: its readout on line 16, the series of sweep 1 on line 17, its
    // readings on lines 18 to 21, sweep 2's series on line 23.
    QTest::newRow("a reading line twice") << "duplicate 19" << 20 << qint64(2) << 1;
    QTest::newRow("two reading lines swapped") << "swap 19 20" << 19 << qint64(1) << 1;
    QTest::newRow("a reading line missing") << "delete 19" << 19 << qint64(1) << 1;
    // The case that matters most: without its series line, the reading of sweep 2 would follow
    // directly on sweep 1 and look like part of it.
    QTest::newRow("a series line missing") << "delete 23" << 23 << qint64(4) << 1;
    QTest::newRow("the readout line missing") << "delete 16" << 16 << qint64(0) << 0;
}

// Every line has a good checksum of its own, yet the journal is not what was written: the run
// ends where the order breaks, and nothing after it is taken as measured.
void TestRunJournal::linesOutOfPlaceEndTheRunWithWhatPrecedesThem()
{
    QFETCH(QString, change);
    QFETCH(int, line);
    QFETCH(qint64, readings);
    QFETCH(int, series);
    QTemporaryDir folder;
    QList<QByteArray> lines = linesOf(fileBytes(writeJVJournal(folder.path())));
    QVERIFY(lines[16].startsWith("series\t1\t") && lines[22].startsWith("series\t2\t"));
    const QStringList words = change.split(' ');
    const int at = words[1].toInt() - 1;
    if (words[0] == "duplicate")
        lines.insert(at, lines[at]);
    else if (words[0] == "swap")
        lines.swapItemsAt(at, words[2].toInt() - 1);
    else
        lines.removeAt(at);

    const RecoveredRun run = RecoveredRun::read(lines.join());
    QCOMPARE(run.readings, readings);
    QCOMPARE(run.read_lines, line - 1);
    QVERIFY(!run.whole());
    QVERIFY2(run.unread_reason.startsWith(QString("line %1 is damaged or out of place").arg(line)),
             qPrintable(run.unread_reason));
    QCOMPARE(run.series.size(), series); // never sweep 2's readings added to sweep 1
}

// Format 2's checksums are of a line alone, and it names no board; its journals are read as before.
void TestRunJournal::formatTwoJournalsStillRead()
{
    QTemporaryDir folder;
    QByteArray formatTwo;
    for (QByteArray line : linesOf(fileBytes(writeJVJournal(folder.path())))) {
        // Ten bytes: a tab, eight hexadecimal digits and the line end.
        line.chop(10); // its checksum and line end
        if (line.startsWith("board\t"))
            continue;
        // True for the first line alone, where the 4 is the format number; the same characters in
        // later lines must stay.
        if (formatTwo.isEmpty())
            line.replace("\t4", "\t2");
        // The checksum covers the line's text up to, but not including, the tab before it. It is
        // padded with zeros on the left to eight digits, so 1a2b becomes 00001a2b.
        const uLong crc =
            ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(line.constData()), uInt(line.size()));
        formatTwo += line + '\t' + QByteArray::number(quint32(crc), 16).rightJustified(8, '0') + '\n';
    }
    const RecoveredRun run = RecoveredRun::read(formatTwo);
    QVERIFY(run.whole());
    QVERIFY(!run.board);
    QCOMPARE(run.readings, qint64(5));
    QCOMPARE(run.series.size(), 2);

    QList<QByteArray> lines = linesOf(formatTwo);
    lines.swapItemsAt(17, 18); // format 2 cannot tell
    QVERIFY(RecoveredRun::read(lines.join()).whole());
}

void TestRunJournal::onlyPlainFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to a FIFO") << "fifo link"
                                      << "it is a symbolic link, not a journal";
    QTest::newRow("a link to /dev/zero") << "zero link"
                                         << "it is a symbolic link, not a journal";
    QTest::newRow("a FIFO") << "fifo"
                            << "it is not a plain file (a device, a pipe or a socket), not a journal";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a journal";
}

// Anything in the journal folder that is not a plain file is refused at once: a FIFO once held the
// start-up for ever, /dev/zero grew its memory without bound.
void TestRunJournal::onlyPlainFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath("20261216-120000-000-1.journal");
    const QByteArray fifo = QFile::encodeName(folder.filePath("fifo"));
    // The FIFO is made under another name first, then either linked to from the journal's name or
    // renamed to it, so one row tests the link and the other the pipe itself.
    if (kind == "fifo link" || kind == "fifo")
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    if (kind == "fifo link")
        QVERIFY(QFile::link(fifo, path));
    else if (kind == "zero link")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "fifo")
        QCOMPARE(::rename(fifo.constData(), QFile::encodeName(path).constData()), 0);
    else
        QVERIFY(QDir(folder.path()).mkdir(QFileInfo(path).fileName()));
    // The list goes by name and offers all four kinds; refusing them is left to whoever opens the
    // file.
    QCOMPARE(RunJournal::paths(folder.path()), QStringList{path});
    // Both ways in must refuse with the same words. Opening a FIFO for reading normally waits for
    // a writer, so the kind of file has to be known without such a wait.
    for (const auto &read : std::initializer_list<std::function<void()>>{[&] { RunJournal::claim(path); },
                                                                         [&] { RecoveredRun::readFile(path); }}) {
        try {
            read();
            QFAIL("read");
        } catch (const JournalError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), reason);
        }
    }
}

void TestRunJournal::oversizedFilesAreNotReadWhole_data()
{
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a journal's header, then a hole")
        << true << "it is larger (1000000000 bytes) than its run could have written (2000000 bytes)";
    QTest::newRow("a hole alone") << false << "it is not a run journal: its first 1048576 bytes hold no line";
}

// A sparse file of a gigabyte in the journal folder: refused by what it begins with and its size,
// never read into memory.
void TestRunJournal::oversizedFilesAreNotReadWhole()
{
    QFETCH(bool, header);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath("20261216-140211-001-77.journal");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A whole journal written beside it serves as the beginning. resize then extends the file with
    // a hole that reads as zeros, so the five readings are followed by what looks like a torn last
    // line.
    if (header)
        file.write(fileBytes(writeJVJournal(folder.path())));
    QVERIFY(file.resize(1000000000));
    file.close();
    // The limit depends on what the beginning of the file says. If the tab or the five readings
    // did not arrive here, the limit would be 1 byte, and the reason compared below would show
    // that number instead of 2000000.
    const auto bound = [](const RecoveredRun &head) {
        return head.tab == "Characterisation" && head.readings == 5 ? qint64(2000000) : qint64(1);
    };
    try {
        RecoveredRun::readFile(path, bound);
        QFAIL("read");
    } catch (const JournalError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), reason);
    }
}

void TestRunJournal::aJournalNotReadWholeIsSetAside()
{
    QTemporaryDir folder;
    const QString path = writeJVJournal(folder.path());
    // Claimed first: keepAside is a method of a journal that this program holds.
    auto journal = RunJournal::claim(path);
    QVERIFY(journal);
    // An empty result means it worked. path() follows the file to its new name, and the changed
    // ending keeps it out of RunJournal::paths.
    QCOMPARE(journal->keepAside(), std::nullopt);
    QVERIFY(!QFile::exists(path));
    QVERIFY(journal->path().endsWith(" (not read whole).journal-kept"));
    QVERIFY(QFile::exists(journal->path()));
    QCOMPARE(RunJournal::paths(folder.path()), QStringList()); // never offered again
}

void TestRunJournal::aHeldJournalIsNotClaimed()
{
    QTemporaryDir folder;
    auto journal = RunJournal::begin(folder.path(), "Stabilised Current", kRunId, QString(), SettingsRecord());
    // A held journal gives an empty result and no exception, unlike a file that is no journal.
    // This holds within one program too, as both objects live in this test.
    QVERIFY(!RunJournal::claim(journal->path()));
    journal->finish();
    QVERIFY(!RunJournal::claim(journal->path())); // held until its program lets go of it
    // Copied now, because the object that knows the path is gone after reset, and reset is what
    // lets go of the file.
    const QString path = journal->path();
    journal.reset();
    auto claimed = RunJournal::claim(path);
    QVERIFY(claimed);
    // A claim is itself a hold, so a second one finds the journal taken.
    QVERIFY(!RunJournal::claim(path));
}

void TestRunJournal::removeDeletesTheFile()
{
    QTemporaryDir folder;
    auto journal = RunJournal::begin(folder.path(), "Stabilised Current", kRunId, QString(), SettingsRecord());
    QVERIFY(QFile::exists(journal->path()));
    journal->remove();
    QVERIFY(RunJournal::paths(folder.path()).isEmpty());
}

void TestRunJournal::aFullDiskStopsTheJournalAndSaysWhy()
{
    // The disk, the promise and the future are declared before the journal, so they outlive it:
    // its file and its failure callback still have something to refer to while it is being
    // destroyed.
    SmallFileSystem disk(64);
    if (!disk.available())
        QSKIP(qPrintable(disk.reason()));
    // A promise takes a single value and throws on a second, so the failure has to be reported
    // once, however many readings follow it.
    std::promise<QString> reported; // a hand-over ThreadSanitizer sees, unlike Qt's own locks
    std::future<QString> failure = reported.get_future();
    auto journal = RunJournal::begin(disk.path(), "Stabilised Current", kRunId, QString(), SettingsRecord(),
                                     [&](const QString &reason) { reported.set_value(reason); });
    const EngineCallbacks recorder = journal->recorder();
    recorder.next_callback(SweepId{1, false});
    GrowingSeries<double> t, v, j;
    // The callbacks are called on after the disk is full and must simply return. Time equals the
    // index, which lets the end of the test find a gap or a reading out of order.
    for (int i = 0; i < 20000; ++i) { // about a megabyte: far more than the disk holds
        t.append(i);
        v.append(0.5);
        j.append(-0.02);
        recorder.data_callback(
            QVariant::fromValue(StabilisedRecord{t.snapshot(), v.snapshot(), j.snapshot(), std::nullopt}));
    }
    // Waits with a limit, so a failure that is never reported fails the test instead of hanging it
    // in get().
    QVERIFY(failure.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    QCOMPARE(failure.get(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    journal->finish();

    // What reached the disk reads back as the first readings, in order.
    const RecoveredRun run = RecoveredRun::readFile(journal->path());
    // Some readings must have been saved and some lost: 0 would mean that nothing was written
    // before the disk filled, 20000 that it never did.
    QVERIFY(run.readings > 0 && run.readings < 20000);
    const SeriesView<double> times = run.series[0].columns[0];
    for (std::size_t i = 0; i < times.size(); ++i)
        QCOMPARE(times[i], double(i));
}

QTEST_GUILESS_MAIN(TestRunJournal)
#include "tst_runjournal.moc"
