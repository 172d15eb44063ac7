/*
 * Checks the exact bytes that the board's commands send, using a Device opened on a scripted peer
 * that records what it receives. Each row holds an operation as a function object, which the test
 * runs on a fresh device, and either the commands expected or the error message. Because bytes
 * arrive some time after they are written, the tests wait before they judge what the peer has
 * received.
 */
#include "ScriptedPeer.h"

#include "instrument/Device.h"
#include "instrument/SmartboardCommandsV1.h"

#include <QtTest>

#include <stdexcept>

namespace Board = SmartboardCommandsV1;

using BoardOperation = std::function<void(zentrel::Device &)>;
// Lets a table column hold a function object, so each row can bring its own call.
Q_DECLARE_METATYPE(BoardOperation)

// Each command goes out in its own write with a 1 ms pause between; the pty keeps them apart only
// by timing, so compare the whole byte stream against the commands joined together.
class TestSmartboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void failuresSendNothing_data();
    void failuresSendNothing();

private:
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<zentrel::Device> m_board;
};

void TestSmartboard::init()
{
    // The peer answers nothing, so every operation under test has to finish without waiting for a
    // reply. It is made first because the device opens its path.
    m_peer = std::make_unique<ScriptedPeer>(ScriptedPeer::Kind::Pty,
                                            [](const QByteArray &) { return std::vector<PeerAction>{}; });
    m_board = std::make_unique<zentrel::Device>(m_peer->devicePath());
}

void TestSmartboard::cleanup()
{
    // The device closes its port before the peer at the other end goes away, the reverse of the
    // order in init().
    m_board.reset();
    m_peer.reset();
}

void TestSmartboard::commands_data()
{
    QTest::addColumn<BoardOperation>("operation");
    QTest::addColumn<QStringList>("expected");

    // All directions are set before any value. Port 2 is left at 1 and the others at 0; the
    // shutter row below relies on that 1.
    QTest::newRow("reset") << BoardOperation(&Board::reset)
                           << QStringList{"smartio set direction port 0 0", "smartio set direction port 1 0",
                                          "smartio set direction port 2 0", "smartio set direction port 3 0",
                                          "smartio set value port 0 0",     "smartio set value port 1 0",
                                          "smartio set value port 2 1",     "smartio set value port 3 0"};
    // Pixel n is bit n - 1 of port 0, so pixel 3 gives 1 << 2 = 4.
    QTest::newRow("pixel 3") << BoardOperation([](zentrel::Device &b) { Board::setPixel(b, 3); })
                             << QStringList{"smartio set value port 0 4"};
    QTest::newRow("pixel 8") << BoardOperation([](zentrel::Device &b) { Board::setPixel(b, 8); })
                             << QStringList{"smartio set value port 0 128"};
    // The bits of all the pixels go out in one write: 1 + 4 = 5.
    QTest::newRow("all pixels") << BoardOperation([](zentrel::Device &b) {
        Board::setAllPixels(b, {1, 3});
    }) << QStringList{"smartio set value port 0 5"};
    // An empty list is valid and turns every pixel off.
    QTest::newRow("no pixels") << BoardOperation([](zentrel::Device &b) { Board::setAllPixels(b, {}); })
                               << QStringList{"smartio set value port 0 0"};
    QTest::newRow("photodiode") << BoardOperation([](zentrel::Device &b) { Board::setDevice(b, "pd"); })
                                << QStringList{"smartio set value port 1 1"};
    QTest::newRow("temperature") << BoardOperation([](zentrel::Device &b) { Board::setDevice(b, "temp"); })
                                 << QStringList{"smartio set value port 1 128"};
    // 65 is 64 for the shutter plus the 1 that reset leaves on port 2. Sending 64 alone would
    // clear that bit.
    QTest::newRow("shutter keeps security")
        << BoardOperation([](zentrel::Device &b) { Board::setDevice(b, "shutter"); })
        << QStringList{"smartio set value port 2 65"};
}

void TestSmartboard::commands()
{
    QFETCH(BoardOperation, operation);
    QFETCH(QStringList, expected);
    operation(*m_board);
    // The bytes reach the peer after the operation has returned, so the comparison is retried
    // until they match or time runs out.
    QTRY_COMPARE(m_peer->received(), expected.join("").toUtf8());
}

void TestSmartboard::failuresSendNothing_data()
{
    QTest::addColumn<BoardOperation>("operation");
    QTest::addColumn<QString>("message");

    // Pixels run from 1 to 8; this row and the next take the values just outside.
    QTest::newRow("pixel 9") << BoardOperation([](zentrel::Device &b) { Board::setPixel(b, 9); }) << "No such pixel: 9";
    // The valid pixel 1 comes first and must not be sent either, so the whole list has to be
    // checked before anything is written.
    QTest::newRow("pixel 0 in a list") << BoardOperation([](zentrel::Device &b) {
        Board::setAllPixels(b, {1, 0});
    }) << "No such pixel: 0";
    QTest::newRow("laser") << BoardOperation([](zentrel::Device &b) { Board::setDevice(b, "laser"); })
                           << "No such device: laser";
}

void TestSmartboard::failuresSendNothing()
{
    QFETCH(BoardOperation, operation);
    QFETCH(QString, message);
    // QFAIL is reached only when the operation returns normally. std::logic_error is the common
    // base of the standard errors for bad arguments and ranges, so the test fixes the message
    // rather than the exact type.
    try {
        operation(*m_board);
        QFAIL("no error raised");
    } catch (const std::logic_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
    // Bytes sent by mistake would need a moment to arrive. Without the wait, the comparison could
    // pass before they did.
    QTest::qWait(50);
    QCOMPARE(m_peer->received(), QByteArray());
}

QTEST_GUILESS_MAIN(TestSmartboard)
#include "tst_smartboard.moc"
