/*
 * Drives CurrentRanging against a simulated instrument and checks the range index it ends on and
 * the range commands that reached the model. A ShortedChannel owns the model, a link whose devices
 * run in process on it, and the ranging object that talks through that link. With 1 ohm in the
 * circuit a voltage stands for the same number of amperes, so 0.01 V is 10 mA. Where a test starts
 * from a known range, it empties the command log first and compares only what later calls add.
 */
#include "InProcessConnection.h"
#include "InstrumentModel.h"

#include "engines/CurrentRanging.h"

#include <QtTest>

namespace {

// A 1-ohm short on pixel 3 behind the board: the current is the voltage, read in amperes.
class ShortedChannel
{
public:
    // Members are built in declaration order: the model has to exist before the link gets its
    // devices, and the link and stop flag before the ranging object that takes them.
    ShortedChannel() : m_model(options()), m_link(sim::inProcessDevices(m_model)), m_ranging(m_link, m_stop)
    {
        m_link.configure(QStringLiteral("/dev/ttyZentrel"), QStringLiteral("smu1"));
        for (const char *step : {"smartio set value port 2 1", "smartio set value port 0 4", "smu1 set enabled 1"})
            m_model.handle(step);
        // 0 leaves the index free to step; fixedRangeNeverSteps passes 4 instead.
        m_ranging.configure(0);
    }

    sim::InstrumentModel &model() { return m_model; }
    const InstrumentLink &link() const { return m_link; }
    CurrentRanging &ranging() { return m_ranging; }
    // The range commands sent since the last call.
    QStringList rangeCommands()
    {
        // mid(15) drops the 14 characters of the prefix and the blank after it, so "smu1 set range
        // 2" gives "2". The whole log is cleared afterwards, other commands included.
        QStringList ranges;
        for (const QString &command : m_model.commandLog()) {
            if (command.startsWith("smu1 set range"))
                ranges << command.mid(15);
        }
        m_model.clearCommandLog();
        return ranges;
    }

private:
    static sim::InstrumentOptions options()
    {
        sim::InstrumentOptions o;
        o.shortPixel = 3;
        return o;
    }

    sim::InstrumentModel m_model;
    std::atomic<bool> m_stop{false};
    InstrumentLink m_link;
    CurrentRanging m_ranging;
};

} // namespace

class TestRanging : public QObject
{
    Q_OBJECT

private slots:
    void searchStopsOnTheFirstRangeThatHolds_data();
    void searchStopsOnTheFirstRangeThatHolds();
    void searchEndsAtOnceOnAnError();
    void overLimitAfterAStepGoesUp();
    void exactlyAtTheLimit();
    void negativeCurrentOnlyTheAdjustmentReacts();
    void exhaustedTopRangeAndBack();
    void fixedRangeNeverSteps();
};

void TestRanging::searchStopsOnTheFirstRangeThatHolds_data()
{
    QTest::addColumn<double>("amps");
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<int>("index");

    // A higher index is a finer range: 1 mA passes 1 and 2 and is held on 3, while 10 uA goes on
    // to 5.
    QTest::newRow("1 mA: 1, 2, 3") << 0.001 << QStringList{"1", "2", "3"} << 3;
    QTest::newRow("10 uA: down to 5") << 1e-05 << QStringList{"1", "2", "3", "4", "5"} << 5;
    QTest::newRow("100 mA stays on 1") << 0.1 << QStringList{"1"} << 1;
}

void TestRanging::searchStopsOnTheFirstRangeThatHolds()
{
    QFETCH(double, amps);
    QFETCH(QStringList, ranges);
    QFETCH(int, index);
    ShortedChannel channel;
    QVERIFY(!channel.ranging().resetRange(amps));
    QCOMPARE(channel.rangeCommands(), ranges);
    QCOMPARE(channel.ranging().index(), index);
}

void TestRanging::searchEndsAtOnceOnAnError()
{
    ShortedChannel channel;
    channel.model().handle("smu1 set range 5");
    channel.model().handle("smu1 oneshot 0.5"); // far beyond 20 uA: the channel is in its error state
    channel.model().clearCommandLog();
    // The error query answers before any reading is asked for, so the search returns true and
    // never tries range 2.
    QVERIFY(channel.ranging().resetRange(0.5));
    QCOMPARE(channel.model().commandLog(), (QStringList{"smu1 set range 1", "smu1 set voltage 0.5", "smu1 get error"}));
    QCOMPARE(channel.ranging().index(), 1);
}

void TestRanging::overLimitAfterAStepGoesUp()
{
    ShortedChannel channel;
    channel.ranging().resetRange(0.01); // ends on range 2
    channel.rangeCommands();
    // 16 mA is above the 15 mA at which range 2 gives way, so one step up follows; false means no
    // error was found.
    QVERIFY(!channel.ranging().autoRange(0.016));
    QCOMPARE(channel.rangeCommands(), QStringList{"1"});
    QCOMPARE(channel.ranging().index(), 1);
}

void TestRanging::exactlyAtTheLimit()
{
    ShortedChannel channel;
    channel.ranging().resetRange(0.01);
    channel.rangeCommands();
    // The adjustment compares the magnitude strictly: 15 mA stays on range 2.
    QVERIFY(!channel.ranging().autoRange(0.015));
    QCOMPARE(channel.ranging().index(), 2);
    // The first-reading check compares at-or-above: it steps up.
    auto device = channel.link().open();
    QVERIFY(!channel.ranging().checkCompliance(*device, 0.015, 0.015));
    QCOMPARE(channel.ranging().index(), 1);
    QCOMPARE(channel.rangeCommands(), QStringList{"1"});
}

void TestRanging::negativeCurrentOnlyTheAdjustmentReacts()
{
    ShortedChannel channel;
    channel.ranging().resetRange(0.01);
    channel.rangeCommands();
    auto device = channel.link().open();
    // -50 mA is far over 15 mA in magnitude, but this check compares the signed value and stays on
    // range 2. autoRange takes the magnitude and steps up.
    QVERIFY(!channel.ranging().checkCompliance(*device, -0.05, -0.05));
    QCOMPARE(channel.ranging().index(), 2);
    QVERIFY(!channel.ranging().autoRange(-0.05));
    QCOMPARE(channel.ranging().index(), 1);
    QCOMPARE(channel.rangeCommands(), QStringList{"1"});
}

void TestRanging::exhaustedTopRangeAndBack()
{
    ShortedChannel channel;
    channel.ranging().resetRange(0.1);
    channel.rangeCommands();
    auto device = channel.link().open();
    // 0.3 A: no reading on range 1; the index runs out and nothing is sent.
    const auto [current, compliance] = channel.ranging().setVoltage(*device, 0.3);
    QVERIFY(compliance);
    QCOMPARE(current, 0.0);
    // 0 lies one step above range 1, where there is no range to send.
    QCOMPARE(channel.ranging().index(), 0);
    QVERIFY(channel.ranging().autoRange(0.0)); // the error state is still reported
    QCOMPARE(channel.ranging().index(), 0);
    QCOMPARE(channel.rangeCommands(), QStringList{});
    // A good reading below 0.22 A brings range 1 back.
    device->operator[]("smu1")["oneshot"]({0.1});
    // The one-shot at 0.1 V went straight to the device, around the ranging object, and left no
    // error behind.
    QVERIFY(!channel.ranging().autoRange(0.1));
    QCOMPARE(channel.ranging().index(), 1);
    QCOMPARE(channel.rangeCommands(), QStringList{"1"});
}

void TestRanging::fixedRangeNeverSteps()
{
    ShortedChannel channel;
    channel.ranging().configure(4);
    channel.model().handle("smu1 set range 4");
    auto device = channel.link().open();
    const auto [current, compliance] = channel.ranging().setVoltage(*device, 0.01);
    QVERIFY(compliance);
    QCOMPARE(current, 0.0);
    QVERIFY(!channel.ranging().checkCompliance(*device, 0.01, 1.0));
    QCOMPARE(channel.ranging().index(), 4);
    // One entry in the log: neither the failed reading nor the check with 1.0 sent another range.
    QCOMPARE(channel.rangeCommands(), QStringList{"4"});
}

QTEST_GUILESS_MAIN(TestRanging)
#include "tst_ranging.moc"
