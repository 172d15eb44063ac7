/*
 * Runs small scripted functions through a Worker on a private thread pool and checks which signals
 * arrive, in what order and with what payload. The helper run() lets Recorder connect before the
 * start, waits for the pool to drain and only then handles events, so a test compares a completed
 * record afterwards. The cases cover normal order, an exception, an exception that carries a
 * partial result, records that must not change after they were emitted, and coalesced data.
 */
#include "core/Records.h"
#include "engines/ThreadWorker.h"

#include <QThreadPool>
#include <QtTest>

namespace {

// Collects every signal of one run, in the order they reach the user-interface thread.
class Recorder : public QObject
{
public:
    QStringList events;
    QVariant lastResult;
    // Grows by one entry with each "measdata" event, so its size is also the number of snapshots
    // that got through.
    std::vector<SweepData> data;

    // Must be called before the worker starts, or early signals are missed. With this as context
    // object the lambdas run in the recorder's own thread, so the lists need no lock although the
    // signals come from a pool thread.
    void watch(Worker *worker)
    {
        WorkerSignals *s = worker->workerSignals();
        connect(s, &WorkerSignals::message, this, [this](const QString &t) { events << "message " + t; });
        connect(s, &WorkerSignals::error, this, [this](const QString &t) { events << "error " + t; });
        connect(s, &WorkerSignals::result, this, [this](const QVariant &v) {
            events << "result";
            lastResult = v;
        });
        connect(s, &WorkerSignals::finished, this, [this] { events << "finished"; });
        // The text of a SweepId tells the direction: {1, false} is recorded as "next 1", {1, true}
        // as "next 1 Reverse".
        connect(s, &WorkerSignals::next_signal, this, [this](const SweepId &t) { events << "next " + t.text(); });
        connect(s, &WorkerSignals::switch_, this, [this](int p) { events << QString("switch %1").arg(p); });
        connect(s, &WorkerSignals::metrics, this,
                [this](const SweepId &t, const QVariant &) { events << "metrics " + t.text(); });
        connect(s, &WorkerSignals::measdata, this, [this](const QVariant &v) {
            events << "measdata";
            data.push_back(v.value<SweepData>());
        });
    }
};

// Runs func through a Worker on a pool and records its signals once everything was delivered.
void run(Worker::Function func, Recorder &recorder, bool coalesced = false)
{
    QThreadPool pool;
    auto *worker = new Worker(std::move(func), SettingsRecord());
    if (coalesced)
        worker->coalesceData();
    recorder.watch(worker);
    // A QPointer turns null when its object is destroyed, so the last check can see the deletion
    // without touching freed memory.
    QPointer<WorkerSignals> signalSet = worker->workerSignals();
    worker->start(pool);
    // The run ends before the user-interface thread handles any of its signals, and a wait that
    // deletes what is due for deletion first (as QTest::qWait does between rounds of events) loses
    // none of them.
    pool.waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A failed check returns from run() alone; the calling test still goes on to its own
    // comparisons.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("finished"), 5000);
    // The signal set removes itself once its signals are through.
    QTRY_VERIFY(signalSet.isNull());
}

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

private slots:
    void signalsArriveInOrderWithFinishedLast();
    void invalidSettingsGiveErrorThenFinished();
    void partialResultFollowsTheError();
    void emittedRecordsAreSnapshots();
    void coalescedSnapshotsKeepTheirPlace();
};

void TestWorker::signalsArriveInOrderWithFinishedLast()
{
    Recorder r;
    run(
        [](const SettingsRecord &, const EngineCallbacks &c) {
            c.message_callback("a");
            c.next_callback(SweepId{1, false});
            c.switch_callback(1);
            c.data_callback(QVariant::fromValue(SweepData()));
            c.metric_callback(SweepId{1, false}, QVariant::fromValue(MetricRecord()));
            c.message_callback("b");
            return QVariant(7);
        },
        r);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments. The whole list is compared, so a missing, doubled or additional signal fails as
    // well as a wrong order.
    QCOMPARE(r.events, (QStringList{"message a", "next 1", "switch 1", "measdata", "metrics 1", "message b", "result",
                                    "finished"}));
    QCOMPARE(r.lastResult.toInt(), 7);
}

void TestWorker::invalidSettingsGiveErrorThenFinished()
{
    Recorder r;
    // The return type is written out because a lambda that only throws would otherwise deduce
    // void, which does not fit a function returning a QVariant.
    run([](const SettingsRecord &,
           const EngineCallbacks &) -> QVariant { throw std::runtime_error("Voltage increment cannot be zero"); },
        r);
    // No "result" may appear here: an ordinary exception leaves nothing to hand over.
    QCOMPARE(r.events, (QStringList{"error Voltage increment cannot be zero", "finished"}));
}

void TestWorker::partialResultFollowsTheError()
{
    Recorder r;
    run(
        [](const SettingsRecord &, const EngineCallbacks &c) -> QVariant {
            c.message_callback("Measuring pixel 1");
            // The exception carries the value reached so far, 3, which must arrive as an ordinary
            // result after the error text.
            throw PartialResultError("The instrument closed the connection", QVariant(3));
        },
        r);
    QCOMPARE(r.events, (QStringList{"message Measuring pixel 1", "error The instrument closed the connection", "result",
                                    "finished"}));
    QCOMPARE(r.lastResult.toInt(), 3);
}

void TestWorker::emittedRecordsAreSnapshots()
{
    Recorder r;
    run(
        [](const SettingsRecord &, const EngineCallbacks &c) {
            // Both series keep growing after their snapshots were handed out. If a snapshot
            // followed its series, the checks below would find 99.0 or a wrong length.
            GrowingSeries<double> voltage;
            GrowingSeries<double> density;
            for (int i = 0; i < 3; ++i) {
                voltage.append(i * 0.1);
                density.append(-0.02);
                c.data_callback(
                    QVariant::fromValue(SweepData{voltage.snapshot(), density.snapshot(), std::nullopt, std::nullopt}));
            }
            // Far past a chunk boundary, while the snapshots wait in the queue.
            for (int i = 0; i < 10000; ++i) {
                voltage.append(99.0);
                density.append(99.0);
            }
            return QVariant();
        },
        r);
    QCOMPARE(r.data.size(), size_t(3));
    for (size_t i = 0; i < 3; ++i) {
        // Snapshot i was taken after i + 1 appends: the third holds three voltages, the last of
        // them 2 * 0.1, and three densities of -0.02.
        QCOMPARE(r.data[i].voltage.size(), i + 1);
        QCOMPARE(r.data[i].voltage.back(), (double(i)) * 0.1);
        QCOMPARE(r.data[i].current_density.toVector(), std::vector<double>(i + 1, -0.02));
    }
}

void TestWorker::coalescedSnapshotsKeepTheirPlace()
{
    Recorder r;
    run(
        [](const SettingsRecord &, const EngineCallbacks &c) {
            GrowingSeries<double> voltages, densities;
            // Emits one snapshot after each append, so offer(500) makes 500 callbacks, the last of
            // which holds the points 0 to 499.
            const auto offer = [&](int points) {
                for (int i = 0; i < points; ++i) {
                    voltages.append(i);
                    densities.append(-i);
                    c.data_callback(QVariant::fromValue(
                        SweepData{voltages.snapshot(), densities.snapshot(), std::nullopt, std::nullopt}));
                }
            };
            c.next_callback(SweepId{1, false});
            offer(500); // faster than the user-interface thread takes them: the latest supersedes
            c.next_callback(SweepId{1, true});
            // Starting new series makes the snapshot length fall back to 1, and the search for the
            // end of the first sweep relies on that fall.
            voltages = GrowingSeries<double>();
            densities = GrowingSeries<double>();
            offer(300);
            return QVariant(1);
        },
        r, true);
    // The first sweep's last snapshot comes before the second sweep begins, whatever was left out.
    const int second = int(r.events.indexOf("next 1 Reverse"));
    // "next 1" is event 0, so an index above 1 means that at least one event lies between the two
    // sweeps.
    QVERIFY(second > 1);
    QCOMPARE(r.events.mid(0, 1), QStringList{"next 1"});
    QCOMPARE(r.events.mid(second - 1, 2), (QStringList{"measdata", "next 1 Reverse"}));
    QCOMPARE(r.events.mid(r.events.size() - 3), (QStringList{"measdata", "result", "finished"}));
    // 500 and 300 snapshots were offered, 800 together; fewer arriving shows that some were
    // superseded.
    QVERIFY(r.data.size() < 800); // coalesced
    // Finds the last snapshot before the length falls. With lengths 120, 500, 40, 300 the fall is
    // after index 1, so sweepEnd becomes 1 and the length checked is 500.
    std::size_t sweepEnd = 0;
    for (std::size_t i = 0; i < r.data.size(); ++i) {
        if (i + 1 < r.data.size() && r.data[i + 1].voltage.size() < r.data[i].voltage.size())
            sweepEnd = i;
    }
    QCOMPARE(r.data[sweepEnd].voltage.size(), std::size_t(500));
    QCOMPARE(r.data.back().voltage.size(), std::size_t(300));
}

// This main creates a QCoreApplication, which the queued signals need for their delivery, but no
// display.
QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
