#include "ScratchCatalogue.h"
#include "ScriptedPeer.h"

#include "core/RunId.h"
#include "storage/CatalogueWriter.h"
#include "storage/ConnectionCutter.h"
#include "storage/ResultsCatalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QDateTime kStart(QDate(2026, 12, 17), QTime(9, 0, 0), Qt::UTC);
constexpr int kRetryMs = 100;

CatalogueEntry entryOf(int run)
{
    CatalogueEntry entry;
    entry.run.tab = QStringLiteral("jv");
    entry.run.host = QStringLiteral("station-1");
    entry.run.started = kStart.addSecs(run * 60);
    entry.run.label = QStringLiteral("Cell %1").arg(run);
    entry.run.id = RunId::ofKey(entry.run.host, entry.run.tab, entry.run.started);
    CatalogueEntry::Sweep sweep;
    sweep.id = SweepId{1, false};
    sweep.figures = MetricRecord{15.0 + run, 70, -0.02, 0.9, 0.015, 0.75, -0.02, 2000, 6};
    entry.sweeps << sweep;
    return entry;
}

// The entries waiting under the root, in all catalogues' folders ("folder/name").
QStringList waiting(const QTemporaryDir &root)
{
    QStringList found;
    QDirIterator it(root.path(), {QStringLiteral("*.entry*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root.path()).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The run's label as the catalogue holds it; empty when it holds no such run.
QString stored(const ScratchCatalogue &scratch, int run)
{
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("reader"));
    const auto entry = catalogue.read(entryOf(run).run.id);
    return entry ? entry->run.label : QString();
}

} // namespace

class TestCatalogueWriter : public QObject
{
    Q_OBJECT

private slots:
    void entriesReachTheCatalogue_data() { ScratchCatalogue::addRows(); }
    void entriesReachTheCatalogue();
    void outageLosesNothing_data() { ScratchCatalogue::addRows(); }
    void outageLosesNothing();
    void waitingEntriesWrittenAtTheNextStart();
    void damagedEntrySetAside();
    void anEntryGoesOnlyToItsCatalogue();
    void aRefusedSettingKeepsTheEntries();
    void entriesOfAnEarlierVersionAreAdopted();
    void aLockedCatalogueSaysWhy();
    void aServerThatNeverAnswersHoldsNothingUp();
    void aCutEndsTheCallThatWaits_data();
    void aCutEndsTheCallThatWaits();
};

void TestCatalogueWriter::entriesReachTheCatalogue()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    QTemporaryDir folder;
    CatalogueWriter writer(scratch.location(), folder.path(), kRetryMs);
    QSignalSpy messages(&writer, &CatalogueWriter::message);
    QSignalSpy settled(&writer, &CatalogueWriter::settled);
    for (int run = 0; run < 3; ++run)
        writer.submit(entryOf(run));
    QTRY_COMPARE(writer.unsettled(), 0);
    QVERIFY(!settled.isEmpty());
    QCOMPARE(stored(scratch, 2), QStringLiteral("Cell 2"));
    QCOMPARE(waiting(folder), QStringList());
    QCOMPARE(messages.size(), 0); // nothing to say when all goes well
}

// The catalogue is down when a run's entry comes: the entry waits on disk, the operator is told
// once, and when it is back the entry is written, once, and the operator told.
void TestCatalogueWriter::outageLosesNothing()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind, ScratchCatalogue::Made::Later);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    QTemporaryDir folder;
    CatalogueWriter writer(scratch.location(), folder.path(), kRetryMs);
    QSignalSpy messages(&writer, &CatalogueWriter::message);
    QSignalSpy warnings(&writer, &CatalogueWriter::warning);
    writer.submit(entryOf(1));
    writer.submit(entryOf(2));
    QTRY_COMPARE(warnings.size(), 1);
    QCOMPARE(warnings[0][0].toString(), QStringLiteral("jv"));
    const QString down = warnings[0][1].toString();
    QVERIFY2(down.startsWith(QStringLiteral("Results catalogue: cannot open ") + scratch.location().description()),
             qPrintable(down));
    QTRY_COMPARE(waiting(folder).size(), 2);
    QTest::qWait(3 * kRetryMs); // retried meanwhile, without another word
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(messages.size(), 0);
    QCOMPARE(writer.unsettled(), 2);

    QVERIFY2(scratch.make(), qPrintable(scratch.why()));
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(messages[0][1].toString(), QStringLiteral("Results catalogue: %1 reached again; 2 entries that waited on "
                                                       "disk written")
                                            .arg(scratch.location().description()));
    QTRY_COMPARE(writer.unsettled(), 0);
    QCOMPARE(waiting(folder), QStringList());
    QCOMPARE(stored(scratch, 1), QStringLiteral("Cell 1"));
    QCOMPARE(stored(scratch, 2), QStringLiteral("Cell 2"));
    QSignalSpy settled(&writer, &CatalogueWriter::settled);
    writer.submit(entryOf(1)); // the same run again adds nothing
    QTRY_COMPARE(settled.size(), 1);
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("reader"));
    QCOMPARE(catalogue.read(entryOf(1).run.id)->sweeps.size(), 1);
}

// The program closed while the catalogue was down: the next start writes what waited.
void TestCatalogueWriter::waitingEntriesWrittenAtTheNextStart()
{
    ScratchCatalogue scratch(QStringLiteral("SQLite"), ScratchCatalogue::Made::Later);
    QTemporaryDir folder;
    {
        CatalogueWriter writer(scratch.location(), folder.path(), kRetryMs);
        QSignalSpy warnings(&writer, &CatalogueWriter::warning);
        writer.submit(entryOf(4));
        QTRY_COMPARE(warnings.size(), 1);
    }
    QCOMPARE(waiting(folder).size(), 1);
    QVERIFY(scratch.make());
    CatalogueWriter writer(scratch.location(), folder.path(), kRetryMs);
    QSignalSpy messages(&writer, &CatalogueWriter::message);
    QTRY_COMPARE(messages.size(), 1);
    QVERIFY2(messages[0][1].toString().endsWith(QStringLiteral("reached again; the entry that waited on disk written")),
             qPrintable(messages[0][1].toString()));
    QCOMPARE(stored(scratch, 4), QStringLiteral("Cell 4"));
}

// A waiting entry that cannot be read is set aside, and those after it still written.
void TestCatalogueWriter::damagedEntrySetAside()
{
    ScratchCatalogue scratch(QStringLiteral("SQLite"));
    QTemporaryDir folder;
    CatalogueWriter writer(scratch.location(), folder.path(), kRetryMs);
    QSignalSpy messages(&writer, &CatalogueWriter::warning);
    QSignalSpy settled(&writer, &CatalogueWriter::settled);
    QTRY_COMPARE(settled.size(), 1); // the folder looked at once, empty
    QFile damaged(QDir(writer.waitingFolder())
                      .filePath(QStringLiteral("20261217000000000-00000000.entry"))); // older than any to come
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(entryOf(5).toBytes().left(40));
    damaged.close();
    writer.submit(entryOf(6));
    QTRY_COMPARE(stored(scratch, 6), QStringLiteral("Cell 6"));
    QCOMPARE(waiting(folder), QStringList{QDir(folder.path()).relativeFilePath(writer.waitingFolder()) +
                                          QStringLiteral("/20261217000000000-00000000.entry.damaged")});
    QTRY_VERIFY(!messages.isEmpty()); // delivered from the writer's thread
    QVERIFY2(messages[0][1].toString().contains(QStringLiteral("cannot be read")),
             qPrintable(messages[0][1].toString()));
}

// The station names another catalogue while an entry waits for its first: the entry stays for the
// first, the station says where, and it is written there once the station names it again.
void TestCatalogueWriter::anEntryGoesOnlyToItsCatalogue()
{
    ScratchCatalogue first(QStringLiteral("SQLite"), ScratchCatalogue::Made::Later);
    ScratchCatalogue second(QStringLiteral("SQLite"));
    QTemporaryDir root;
    {
        CatalogueWriter writer(first.location(), root.path(), kRetryMs);
        QSignalSpy warnings(&writer, &CatalogueWriter::warning);
        writer.submit(entryOf(10));
        QTRY_COMPARE(warnings.size(), 1);
    }
    {
        CatalogueWriter writer(second.location(), root.path(), kRetryMs);
        QSignalSpy warnings(&writer, &CatalogueWriter::warning);
        QTRY_COMPARE(warnings.size(), 1);
        const QString said = warnings[0][1].toString();
        QVERIFY2(said.startsWith(QStringLiteral("Results catalogue: 1 entry waiting in %1 for %2, which this station "
                                                "no longer names")
                                     .arg(CatalogueWriter::folderOf(root.path(), first.location().description()),
                                          first.location().description())),
                 qPrintable(said));
        writer.submit(entryOf(11));
        QTRY_COMPARE(writer.unsettled(), 0);
    }
    QCOMPARE(stored(second, 11), QStringLiteral("Cell 11"));
    QCOMPARE(stored(second, 10), QString());
    QCOMPARE(waiting(root).size(), 1);
    QVERIFY(first.make());
    CatalogueWriter writer(first.location(), root.path(), kRetryMs);
    QTRY_COMPARE(stored(first, 10), QStringLiteral("Cell 10"));
    QTRY_COMPARE(waiting(root), QStringList());
}

// A setting that names no catalogue: the entries wait on disk, kept apart, and the operator is told.
void TestCatalogueWriter::aRefusedSettingKeepsTheEntries()
{
    QTemporaryDir root;
    CatalogueWriter writer(QStringLiteral("postgresql:host=db.lab password=secret"),
                           QStringLiteral("it holds a password"), root.path());
    QSignalSpy warnings(&writer, &CatalogueWriter::warning);
    writer.submit(entryOf(12));
    QCOMPARE(waiting(root).size(), 1);
    QTRY_COMPARE(warnings.size(), 1);
    const QString said = warnings[0][1].toString();
    QVERIFY2(
        said.startsWith(QStringLiteral("Results catalogue: the station's setting names none (it holds a password); "
                                       "1 entry waiting on disk")),
        qPrintable(said));
    QVERIFY(!said.contains(QStringLiteral("secret")));
    QFile about(QDir(writer.waitingFolder()).filePath(QStringLiteral("catalogue.txt")));
    QVERIFY(about.open(QIODevice::ReadOnly));
    QVERIFY(!about.readAll().contains("secret"));
}

// Entries an earlier version left in the root wait for the catalogue the station names now.
void TestCatalogueWriter::entriesOfAnEarlierVersionAreAdopted()
{
    ScratchCatalogue scratch(QStringLiteral("SQLite"));
    QTemporaryDir root;
    QFile left(root.filePath(QStringLiteral("20261217000000000-00000000.entry")));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(entryOf(13).toBytes());
    left.close();
    CatalogueWriter writer(scratch.location(), root.path(), kRetryMs);
    QTRY_COMPARE(stored(scratch, 13), QStringLiteral("Cell 13"));
    QTRY_COMPARE(waiting(root), QStringList());
}

// Another program holds the SQLite file's write lock for longer than the busy timeout: the
// warning gives SQLite's reason, and the entry waits.
void TestCatalogueWriter::aLockedCatalogueSaysWhy()
{
    ScratchCatalogue scratch(QStringLiteral("SQLite"));
    {
        ResultsCatalogue made(scratch.location(), QStringLiteral("maker"));
    }
    QSqlDatabase holder = scratch.location().connection(QStringLiteral("holder"));
    holder.setConnectOptions(); // no busy timeout of its own
    QVERIFY(holder.open());
    QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QTemporaryDir folder;
    {
        CatalogueWriter writer(scratch.location(), folder.path(), 60000);
        QSignalSpy warnings(&writer, &CatalogueWriter::warning);
        writer.submit(entryOf(7));
        QTRY_VERIFY_WITH_TIMEOUT(!warnings.isEmpty(), 90000); // SQLite's busy timeouts, 10 s each
        const QString text = warnings[0][1].toString();
        QVERIFY2(text.contains(QStringLiteral("database is locked")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral(": ;")), qPrintable(text));
    }
    QCOMPARE(waiting(folder).size(), 1);
    QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

// A server that accepts and never says a word: every entry is on disk as soon as it is handed
// over, the operator hears why it waits, and the writer lets go within its bound.
void TestCatalogueWriter::aServerThatNeverAnswersHoldsNothingUp()
{
    ScriptedPeer silent(ScriptedPeer::Kind::Tcp, [](const QByteArray &) { return std::vector<PeerAction>(); });
    const auto location = CatalogueLocation::parse(
        QStringLiteral("postgresql:host=127.0.0.1 port=%1 user=station dbname=lab connect_timeout=1")
            .arg(silent.port()));
    QVERIFY(location);
    QTemporaryDir folder;
    auto writer = std::make_unique<CatalogueWriter>(*location, folder.path(), kRetryMs);
    QSignalSpy warnings(writer.get(), &CatalogueWriter::warning);
    writer->submit(entryOf(8));
    QCOMPARE(waiting(folder).size(), 1); // before any event: on disk, not in a queue
    QTRY_VERIFY_WITH_TIMEOUT(!warnings.isEmpty(), 10000);
    QVERIFY2(warnings[0][1].toString().contains(QStringLiteral("timeout")), qPrintable(warnings[0][1].toString()));
    writer->submit(entryOf(9));
    QCOMPARE(waiting(folder).size(), 2);
    QVERIFY(silent.connectionCount() > 0);
    QElapsedTimer closing;
    closing.start();
    writer.reset();
    QVERIFY(closing.elapsed() < CatalogueWriter::kStopBoundMs);
    QCOMPARE(waiting(folder).size(), 2);
}

void TestCatalogueWriter::aCutEndsTheCallThatWaits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("its bound passes") << "bound";
    QTest::newRow("cut by another thread") << "now";
    QTest::newRow("cut before the connection is made") << "before";
}

// A call blocked on a connection whose peer never answers returns once the connection is cut.
void TestCatalogueWriter::aCutEndsTheCallThatWaits()
{
    QFETCH(QString, how);
    int pair[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
    {
        ConnectionCutter cutter;
        if (how == "before")
            cutter.cutNow();
        cutter.attach(pair[0]);
        if (how == "bound")
            cutter.arm(std::chrono::milliseconds(50));
        std::thread other;
        if (how == "now")
            other = std::thread([&cutter] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                cutter.cutNow();
            });
        char byte = 0;
        QCOMPARE(::recv(pair[0], &byte, 1, 0), ssize_t(0)); // the end of the stream, not a wait for ever
        if (other.joinable())
            other.join();
        cutter.detach();
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

QTEST_MAIN(TestCatalogueWriter)
#include "tst_cataloguewriter.moc"
