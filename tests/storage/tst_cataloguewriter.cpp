#include "ScratchCatalogue.h"

#include "storage/CatalogueWriter.h"
#include "storage/ResultsCatalogue.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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
    CatalogueEntry::Sweep sweep;
    sweep.id = SweepId{1, false};
    sweep.figures = MetricRecord{15.0 + run, 70, -0.02, 0.9, 0.015, 0.75, -0.02, 2000, 6};
    entry.sweeps << sweep;
    return entry;
}

QStringList waiting(const QTemporaryDir &folder) { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

// The run's label as the catalogue holds it; empty when it holds no such run.
QString stored(const ScratchCatalogue &scratch, int run)
{
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("reader"));
    const auto entry = catalogue.read(QStringLiteral("station-1"), QStringLiteral("jv"), kStart.addSecs(run * 60));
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
    QTRY_COMPARE(settled.size(), 4); // the start's look at the folder, then each entry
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
    writer.submit(entryOf(1));
    writer.submit(entryOf(2));
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("jv"));
    const QString down = messages[0][1].toString();
    QVERIFY2(down.startsWith(QStringLiteral("Results catalogue: cannot open ") + scratch.location().description()),
             qPrintable(down));
    QTRY_COMPARE(waiting(folder).size(), 2);
    QTest::qWait(3 * kRetryMs); // retried meanwhile, without another message
    QCOMPARE(messages.size(), 1);

    QVERIFY2(scratch.make(), qPrintable(scratch.why()));
    QTRY_COMPARE(messages.size(), 2);
    QCOMPARE(messages[1][1].toString(), QStringLiteral("Results catalogue: %1 reached again; 2 entries that waited on "
                                                       "disk written")
                                            .arg(scratch.location().description()));
    QCOMPARE(waiting(folder), QStringList());
    QCOMPARE(stored(scratch, 1), QStringLiteral("Cell 1"));
    QCOMPARE(stored(scratch, 2), QStringLiteral("Cell 2"));
    QSignalSpy settled(&writer, &CatalogueWriter::settled);
    writer.submit(entryOf(1)); // the same run again adds nothing
    QTRY_COMPARE(settled.size(), 1);
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("reader"));
    QCOMPARE(catalogue.read(QStringLiteral("station-1"), QStringLiteral("jv"), kStart.addSecs(60))->sweeps.size(), 1);
}

// The program closed while the catalogue was down: the next start writes what waited.
void TestCatalogueWriter::waitingEntriesWrittenAtTheNextStart()
{
    ScratchCatalogue scratch(QStringLiteral("SQLite"), ScratchCatalogue::Made::Later);
    QTemporaryDir folder;
    {
        CatalogueWriter writer(scratch.location(), folder.path(), kRetryMs);
        QSignalSpy messages(&writer, &CatalogueWriter::message);
        writer.submit(entryOf(4));
        QTRY_COMPARE(messages.size(), 1);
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
    QSignalSpy messages(&writer, &CatalogueWriter::message);
    QSignalSpy settled(&writer, &CatalogueWriter::settled);
    QTRY_COMPARE(settled.size(), 1); // the folder looked at once, empty
    QFile damaged(folder.filePath(QStringLiteral("20261217000000000-00000000.entry"))); // older than any to come
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(entryOf(5).toBytes().left(40));
    damaged.close();
    writer.submit(entryOf(6));
    QTRY_COMPARE(stored(scratch, 6), QStringLiteral("Cell 6"));
    QCOMPARE(waiting(folder), QStringList{QStringLiteral("20261217000000000-00000000.entry.damaged")});
    QTRY_VERIFY(!messages.isEmpty()); // delivered from the writer's thread
    QVERIFY2(messages[0][1].toString().contains(QStringLiteral("cannot be read")),
             qPrintable(messages[0][1].toString()));
}

QTEST_MAIN(TestCatalogueWriter)
#include "tst_cataloguewriter.moc"
