/*
 * Drives the socket and serial channels against a ScriptedPeer that answers commands with timed
 * pieces, and checks what ends a read: a line feed, a silence, a limit on time or size, or the
 * peer closing. Most tests script the peer, open a channel to its port or device path, write a
 * command and compare what read() returns or throws. Where time matters, a lower bound shows that
 * a read kept waiting and an upper bound that it stopped early enough.
 */
#include "ScriptedPeer.h"
#include "StderrCapture.h"

#include "instrument/Device.h"
#include "instrument/Errors.h"
#include "instrument/SerialConnection.h"
#include "instrument/SocketConnection.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;

// Lets a QVariant hold the list, so that it can be a column of a test table. The macro specialises
// a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<PeerAction>)

namespace {

// Answers each command with the given pieces, each after its own delay.
PeerScript pieces(std::vector<PeerAction> actions)
{
    // The lambda keeps its own copy and ignores the command text, so each command gets the same
    // pieces; an empty list makes a peer that stays silent.
    return [actions](const QByteArray &) { return actions; };
}

} // namespace

// Qt Test calls the private slots itself. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestChannels : public QObject
{
    Q_OBJECT

private slots:
    void socketJoinsPiecesWithinTheSilenceWindow();
    void socketAnswerEndsAtItsLineFeed_data();
    void socketAnswerEndsAtItsLineFeed();
    void socketTwoLinesAreNoReading();
    void socketStrayBytesAreLoggedNotTakenAsTheNextAnswer();
    void socketCommandWithoutAnswerKeepsItsWindow();
    void socketStopsAtSilence();
    void socketReadWithoutWaitTakesWhatArrives();
    void socketFirstAnswerIsBounded();
    void socketPeerClosingEndsTheRead_data();
    void socketPeerClosingEndsTheRead();
    void socketRefusedConnectionThrows();
    void serialReadTakesAnAnswerInPieces();
    void serialReadEndsAfterItsTimeOutWithoutALineEnd();
    void serialReadWithoutWaitIsEmpty();
    void serialFirstAnswerIsBounded();
    void serialMissingPortThrows();
    void socketMisbehavingPeerEndsTheRead_data();
    void socketMisbehavingPeerEndsTheRead();
};

void TestChannels::socketMisbehavingPeerEndsTheRead_data()
{
    QTest::addColumn<bool>("drip");
    QTest::newRow("a byte every 50 ms") << true;
    QTest::newRow("a flood") << false;
}

void TestChannels::socketMisbehavingPeerEndsTheRead()
{
    QFETCH(bool, drip);
    std::vector<PeerAction> actions;
    // Neither row sends a line feed, so only a limit can end the read. The drip reaches the one on
    // time, and the flood, at twice 4096 bytes, the one on size.
    if (drip)
        actions.assign(60, PeerAction{50, "x", false}); // 3 s of bytes, never a silence
    else
        actions.push_back(PeerAction{0, QByteArray(8192, 'x'), false});
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, pieces(actions));
    zentrel::SocketConnection channel("127.0.0.1", peer.port());
    channel.write("smu1 set voltage 0.5");
    QElapsedTimer timer;
    timer.start();
    try {
        // The drip is read with a wait for the answer and the flood without one, so a limit is met
        // in both modes.
        channel.read(drip);
        QFAIL("an endless answer was taken as one");
    } catch (const zentrel::SocketError &error) {
        const QString text = QString::fromUtf8(error.what());
        // The text tells which limit ended the read; the exception type alone would let one limit
        // stand in for the other.
        QVERIFY2(text.contains(drip ? "kept sending for more than 1 s" : "sent more than 4096 bytes"), error.what());
    }
    // The bound lies below the 3 s that the drip lasts, so a read that merely outlived the peer
    // would fail here.
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed()))); // bounded, loosely
}

void TestChannels::socketJoinsPiecesWithinTheSilenceWindow()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, pieces({{0, "[0.5,", false}, {20, "1.2e-05]\n", false}}));
    zentrel::SocketConnection channel("127.0.0.1", peer.port());
    channel.write("smu1 oneshot 0.5");
    QCOMPARE(channel.read(true), QString("[0.5,1.2e-05]\n"));
    // The bytes match exactly, which shows that write() adds no line end of its own.
    QCOMPARE(peer.received(), QByteArray("smu1 oneshot 0.5"));
}

void TestChannels::socketAnswerEndsAtItsLineFeed_data()
{
    QTest::addColumn<std::vector<PeerAction>>("actions");
    QTest::addColumn<QString>("answer");
    // The two times tell apart reads that return the same text. A whole line must be back in under
    // 900 ms, while the row without a line feed needs at least 950 ms, so a read that sat out the
    // silence after a complete line would fail.
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("underMs");

    // Pieces further apart than the old silence window, as after a TCP retransmission.
    QTest::newRow("pieces 0.8 s apart") << std::vector<PeerAction>{{0, "[0.5,", false}, {800, "1.2e-05]\n", false}}
                                        << "[0.5,1.2e-05]\n"
                                        << 750 << 1500;
    QTest::newRow("a late line feed") << std::vector<PeerAction>{{0, "7", false}, {150, "\n", false}} << "7\n"
                                      << 100 << 1000;
    // Two lines at once are one answer, for the caller to refuse, never split across two commands.
    QTest::newRow("two lines") << std::vector<PeerAction>{{0, "1\n2\n", false}} << "1\n2\n" << 0 << 900;
    QTest::newRow("a whole line ends at once")
        << std::vector<PeerAction>{{0, "[0.5,1e-05]\n", false}} << "[0.5,1e-05]\n"
        << 0 << 900;
    // No line feed ever: the gap a retransmission may take ends it.
    QTest::newRow("no line feed") << std::vector<PeerAction>{{0, "abc", false}} << "abc" << 950 << 2500;
}

void TestChannels::socketAnswerEndsAtItsLineFeed()
{
    QFETCH(std::vector<PeerAction>, actions);
    QFETCH(QString, answer);
    QFETCH(int, atLeastMs);
    QFETCH(int, underMs);
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, pieces(actions));
    zentrel::SocketConnection channel("127.0.0.1", peer.port());
    channel.write("smu1 oneshot 0.5");
    // The timer starts after the write, when the peer may already be counting its delay. The lower
    // bounds therefore lie a little below the scripted times, such as 750 for a piece sent after
    // 800 ms.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(channel.read(true), answer);
    QVERIFY2(timer.elapsed() >= atLeastMs && timer.elapsed() < underMs, qPrintable(QString::number(timer.elapsed())));
}

void TestChannels::socketTwoLinesAreNoReading()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, replyAlways("[0.5,1e-05]\n[0.6,2e-05]\n"));
    zentrel::Device device("127.0.0.1", peer.port());
    const zentrel::Response answer = device["smu1"]["oneshot"]({0.5});
    // One answer of two lines, not a reading: a run refuses it as unreadable.
    QVERIFY(answer.kind() != zentrel::Response::Kind::Matrix);
}

void TestChannels::socketStrayBytesAreLoggedNotTakenAsTheNextAnswer()
{
    // Declared before the peer, whose script refers to it, so that it outlives the peer.
    int commands = 0;
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, [&commands](const QByteArray &) {
        // Only the first command gets the second line, 100 ms after its answer and so after the
        // read that ended at "1\n".
        return ++commands == 1 ? std::vector<PeerAction>{{0, "1\n", false}, {100, "late\n", false}}
                               : std::vector<PeerAction>{{0, "2\n", false}};
    });
    zentrel::SocketConnection channel("127.0.0.1", peer.port());
    channel.write("smu1 measure");
    QCOMPARE(channel.read(true), QString("1\n"));
    // Without this pause the stray line could arrive after the next write and pass for its answer.
    QTest::qWait(300); // the stray line has arrived
    // Capturing starts just before the second write, because that is when the stray bytes are
    // found and dropped. The warning names the command about to be sent, not the one that caused
    // them.
    StderrCapture capture;
    channel.write("smu1 measurei");
    QCOMPARE(channel.read(true), QString("2\n"));
    QVERIFY2(capture.text().startsWith("WARNING:Zentrel:<Socket 127.0.0.1:" + QString::number(peer.port()) +
                                       " /> sent bytes no command asked for, dropped before 'smu1 measurei': late\n"),
             qPrintable(capture.text()));
}

void TestChannels::socketCommandWithoutAnswerKeepsItsWindow()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, pieces({}));
    zentrel::SocketConnection channel("127.0.0.1", peer.port());
    channel.write("smu1 set voltage 0.5");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(channel.read(false), QString());
    // A read that returned at once would give the same empty text; only the time shows that the
    // channel listened first.
    QVERIFY2(timer.elapsed() >= 65, qPrintable(QString::number(timer.elapsed())));
}

void TestChannels::socketStopsAtSilence()
{
    // The 400 ms gap is long enough to count as a silence here, although a read that waits for a
    // line feed bridges even 800 ms.
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, pieces({{0, "first", false}, {400, "late", false}}));
    zentrel::SocketConnection channel("127.0.0.1", peer.port());
    channel.write("serial"); // the serial record, whose line end is optional, ends at a silence
    QCOMPARE(channel.read(true, zentrel::AnswerEnd::Silence), QString("first"));
    // The late bytes are taken by the next read.
    QCOMPARE(channel.read(true, zentrel::AnswerEnd::Silence), QString("late"));
}

void TestChannels::socketReadWithoutWaitTakesWhatArrives()
{
    // The length is given because a conversion from a plain C string would stop at the NUL and
    // lose the line feed.
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, replyAlways(QByteArray("x\0\n", 3)));
    zentrel::SocketConnection channel("127.0.0.1", peer.port());
    channel.write("smu1 set range 3");
    QCOMPARE(channel.read(false), QString("x") + QChar(0) + "\n");

    // A silent peer is no error for a read without wait: it gives an empty text, where read(true)
    // throws NoAnswerError.
    ScriptedPeer silent(ScriptedPeer::Kind::Tcp, pieces({}));
    zentrel::SocketConnection quiet("127.0.0.1", silent.port());
    quiet.write("smu1 set range 3");
    QCOMPARE(quiet.read(false), QString());
}

void TestChannels::socketFirstAnswerIsBounded()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, pieces({}));
    // The last argument limits the wait for the first bytes to 200 ms; the peer never answers, so
    // the read has to end by throwing.
    zentrel::SocketConnection channel("127.0.0.1", peer.port(), 0.07, 200ms);
    channel.write("smu1 measure");
    QVERIFY_EXCEPTION_THROWN(channel.read(true), zentrel::NoAnswerError);
}

void TestChannels::socketPeerClosingEndsTheRead_data()
{
    QTest::addColumn<QByteArray>("lastWords");
    QTest::newRow("closes silently") << QByteArray();
    QTest::newRow("answers, then closes") << QByteArray("ok\n");
}

void TestChannels::socketPeerClosingEndsTheRead()
{
    QFETCH(QByteArray, lastWords);
    // The true in the piece makes the peer close after sending it. With empty last words the
    // channel sees nothing but the close.
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp, pieces({{0, lastWords, true}}));
    // A first-answer bound far above the test's run time: only the close can end the read.
    zentrel::SocketConnection channel("127.0.0.1", peer.port(), 0.07, 60s);
    channel.write("smu1 measure");
    // Text that came before the close is still returned as an answer; a close without any text is
    // an error.
    if (lastWords.isEmpty())
        QVERIFY_EXCEPTION_THROWN(channel.read(true), zentrel::SocketError);
    else
        QCOMPARE(channel.read(true), QString::fromUtf8(lastWords));
}

void TestChannels::socketRefusedConnectionThrows()
{
    quint16 port = 0;
    {
        // The server goes out of scope before the connection is tried, so nothing listens on the
        // port any more. The exception has to come from the constructor, as no other call is made.
        QTcpServer server; // take a free port, then give it up
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    QVERIFY_EXCEPTION_THROWN(zentrel::SocketConnection("127.0.0.1", port), zentrel::SocketError);
}

void TestChannels::serialReadTakesAnAnswerInPieces()
{
    // Byte-paced, as a slow line or a busy hub delivers it: one answer, whatever its pieces.
    std::vector<PeerAction> paced;
    // Five pieces at 20 ms take about 100 ms together, but each gap stays well under the 0.1 s
    // allowed between bytes.
    for (const char *piece : {"[", "0.5,", "1.2e-05", "]", "\n"})
        paced.push_back({20, piece, false});
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, pieces(paced));
    zentrel::SerialConnection channel(peer.devicePath());
    channel.write("smu1 oneshot 0.5");
    QCOMPARE(channel.read(true), QString("[0.5,1.2e-05]\n"));
    // The NUL of the error flag stays, and the line feed still ends the answer.
    ScriptedPeer flag(ScriptedPeer::Kind::Pty, pieces({{0, QByteArray("true\0", 5), false}, {20, "\n", false}}));
    zentrel::SerialConnection flagChannel(flag.devicePath());
    flagChannel.write("smu1 get error");
    QCOMPARE(flagChannel.read(true), QString("true") + QChar(0) + "\n");
}

void TestChannels::serialReadEndsAfterItsTimeOutWithoutALineEnd()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, pieces({{0, "[0.5,", false}, {300, "1.2e-05]\n", false}}));
    zentrel::SerialConnection channel(peer.devicePath()); // 0.1 s between bytes at most
    channel.write("smu1 oneshot 0.5");
    // The 300 ms gap exceeds the limit between bytes, so the first read returns the unfinished
    // text without throwing and the rest is left for the second.
    QCOMPARE(channel.read(true), QString("[0.5,"));
    QCOMPARE(channel.read(true), QString("1.2e-05]\n"));
}

void TestChannels::serialReadWithoutWaitIsEmpty()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, pieces({{50, "late\n", false}}));
    zentrel::SerialConnection channel(peer.devicePath());
    channel.write("smu1 set enabled 1");
    // The answer is due 50 ms after the command, so an empty text shows that the read did not wait
    // for it.
    QCOMPARE(channel.read(false), QString());
    // As nothing was awaited, the command may still be on its way to the peer; the check is
    // repeated until it is there.
    QTRY_COMPARE(peer.received(), QByteArray("smu1 set enabled 1"));
}

void TestChannels::serialFirstAnswerIsBounded()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, pieces({}));
    // Here 0.1 s is the limit between bytes and 200 ms the one for the first answer; a peer that
    // says nothing can only reach the second.
    zentrel::SerialConnection channel(peer.devicePath(), 0.1, 200ms);
    channel.write("smu1 measure");
    QVERIFY_EXCEPTION_THROWN(channel.read(true), zentrel::NoAnswerError);
}

void TestChannels::serialMissingPortThrows()
{
    // The port is opened in the constructor, so a wrong path shows at once and not at the first
    // command.
    QVERIFY_EXCEPTION_THROWN(zentrel::SerialConnection("/dev/photrel-no-such-port"), zentrel::SerialError);
}

QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"
