/*
 * Starts a simulator in the test process and talks to it through the client classes, over TCP, a
 * serial path and UDP discovery. A command goes from a Device or a bare connection through the
 * transport to the simulator, and its answer text comes back the same way to be compared. The
 * simulator's model is the shared state: tests set faults on it before they connect, and read its
 * command log afterwards. Blocks in braces end clients and simulators at a chosen point, so the
 * checks after them depend on that order.
 */
#include "InstrumentModel.h"
#include "Simulator.h"

#include "instrument/Device.h"
#include "instrument/Errors.h"
#include "instrument/Formatters.h"
#include "instrument/SerialConnection.h"
#include "instrument/SocketConnection.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Answers fetched with these options keep their line end ("3000C\n"), while a plain call gives
// "M-250" without it.
const zentrel::CallOptions kRaw{true, std::nullopt};

// Both transports are on by default, so this one and serialOnly() each switch one off.
sim::SimulatorOptions tcpOnly()
{
    sim::SimulatorOptions options;
    options.serial = false;
    return options;
}

sim::SimulatorOptions serialOnly()
{
    sim::SimulatorOptions options;
    options.tcp = false;
    return options;
}

} // namespace

// Each slot that needs a simulator builds its own, so faults, logs and ports don't carry over from
// one test to the next.
class TestSimTransports : public QObject
{
    Q_OBJECT

private slots:
    void tcpAnswersManyShortConnections();
    void serialAnswersAndSplitsGluedCommands();
    void serialLinkFollowsTheTerminal();
    void droppedLinkFailsTheExchange();
    void silentAndSlowAnswers();
    void discoveryAnswersOnlyTheProbe();
    void commandLogFile();
    void clientThatNeverReadsHoldsNobody();
    void hugeReadingsInTheAnswerGrammar();
};

void TestSimTransports::tcpAnswersManyShortConnections()
{
    sim::SimulatorOptions options = tcpOnly();
    // Read as hex, the expected 3000C is 3 * 65536 + 12: week 3 sits 16 bits up, board number 12
    // (C) at the bottom, and the zeroed fields add nothing.
    options.instrument.boardNumber = 12;
    options.instrument.week = 3;
    options.instrument.year = 0;
    options.instrument.model = 0;
    options.instrument.product = 0;
    sim::Simulator simulator(options);
    for (int i = 0; i < 5; ++i) {
        zentrel::Device device(simulator.host(), simulator.tcpPort());
        QCOMPARE(device({"serial"}, kRaw).text(), QString("3000C\n"));
    }
    zentrel::Device device(simulator.host(), simulator.tcpPort());
    QCOMPARE(device["product"]["id"]().text(), QString("M-250"));
}

void TestSimTransports::serialAnswersAndSplitsGluedCommands()
{
    sim::Simulator simulator(serialOnly());
    zentrel::SerialConnection channel(simulator.serialPath());
    // Five commands in one write with nothing between them, not even after the last: "5smu1" has
    // to be split where the argument ends and the next command starts. Only the oneshot answers,
    // so the first read must give its "[]" and nothing from the four set commands.
    channel.write(
        "smu1 set range 5smu1 set enabled 1smartio set value port 2 1smartio set value port 0 1smu1 oneshot 0.5");
    QCOMPARE(channel.read(true), QString("[]\n")); // pixel 1 at 0.5 V is far beyond 20 uA
    channel.write("smu1 get error");
    // The NUL is appended as a QChar because a QString built from a char literal would stop at it.
    QCOMPARE(channel.read(true), QString("true") + QChar(0) + "\n");
    QCOMPARE(simulator.model().commandLog(),
             (QStringList{"smu1 set range 5", "smu1 set enabled 1", "smartio set value port 2 1",
                          "smartio set value port 0 1", "smu1 oneshot 0.5", "smu1 get error"}));
}

void TestSimTransports::serialLinkFollowsTheTerminal()
{
    QTemporaryDir dir;
    sim::SimulatorOptions options = serialOnly();
    options.linkPath = dir.filePath("ttyZentrel");
    {
        // The simulator lives only in this block, so its destructor has run before the link is
        // looked for again.
        sim::Simulator simulator(options);
        QCOMPARE(QFileInfo(options.linkPath).symLinkTarget(), simulator.serialPath());
        zentrel::Device device(options.linkPath);
        QCOMPARE(device["product"]["id"]().text(), QString("M-250"));
    }
    QVERIFY(!QFileInfo::exists(options.linkPath));
}

void TestSimTransports::droppedLinkFailsTheExchange()
{
    sim::SimulatorOptions options;
    sim::Simulator simulator(options);
    sim::Faults faults;
    faults.dropAfter = 1;

    simulator.model().setFaults(faults);
    {
        zentrel::Device device(simulator.host(), simulator.tcpPort());
        // Sent without failing; it is the measure after it, which needs an answer, that has to
        // throw.
        device["smu1"]["set"]["range"]({1}, {false});
        QVERIFY_EXCEPTION_THROWN(device["smu1"]["measure"](), zentrel::SocketError);
    }

    // Kept as a copy to compare with, since the simulator's serial path is expected to change
    // after the drop.
    const QString before = simulator.serialPath();
    simulator.model().setFaults(faults);
    {
        zentrel::Device device(before);
        device["smu1"]["set"]["range"]({1}, {false});
        QVERIFY_EXCEPTION_THROWN(device["smu1"]["measure"](), zentrel::SerialError);
    }
    // Like a cable plugged in again: a new port, which works.
    QTRY_VERIFY(simulator.serialPath() != before);
    zentrel::Device device(simulator.serialPath());
    QCOMPARE(device["product"]["id"]().text(), QString("M-250"));
}

void TestSimTransports::silentAndSlowAnswers()
{
    sim::Simulator simulator(tcpOnly());
    sim::Faults faults;
    faults.silent = true;
    simulator.model().setFaults(faults);
    {
        zentrel::SocketConnection channel(simulator.host(), simulator.tcpPort(), 0.07, 200ms);
        channel.write("serial");
        QVERIFY_EXCEPTION_THROWN(channel.read(true), zentrel::NoAnswerError);
    }
    // Clears the silent fault first, so that only the delay is left.
    faults = {};
    faults.slowMs = 300;
    simulator.model().setFaults(faults);
    {
        // Waits 100 ms for an answer delayed by 300 ms, so it gives up; the patient connection
        // below relies on a default wait longer than the delay.
        zentrel::SocketConnection impatient(simulator.host(), simulator.tcpPort(), 0.07, 100ms);
        impatient.write("product id");
        QVERIFY_EXCEPTION_THROWN(impatient.read(true), zentrel::NoAnswerError);
    }
    zentrel::SocketConnection patient(simulator.host(), simulator.tcpPort());
    patient.write("product id");
    QCOMPARE(patient.read(true), QString("M-250\n"));
}

void TestSimTransports::discoveryAnswersOnlyTheProbe()
{
    sim::SimulatorOptions options = tcpOnly();
    options.discovery = true;
    // Port 0 lets the system pick a free one, so the probes must ask discoveryPort() for the real
    // number.
    options.discoveryPort = 0;
    sim::Simulator simulator(options);

    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
    socket.writeDatagram("hello", QHostAddress::LocalHost, simulator.discoveryPort());
    QVERIFY(!socket.waitForReadyRead(200));
    socket.writeDatagram("zent", QHostAddress::LocalHost, simulator.discoveryPort());
    QVERIFY(socket.waitForReadyRead(2000));
    QHostAddress sender;
    // Larger than the expected 4 bytes, so that a longer reply shows up in the size check instead
    // of being cut to fit.
    QByteArray reply(64, '\0');
    reply.resize(static_cast<int>(socket.readDatagram(reply.data(), reply.size(), &sender)));
    QCOMPARE(reply.size(), 4);
    QCOMPARE(sender, QHostAddress(QHostAddress::LocalHost));
}

void TestSimTransports::commandLogFile()
{
    QTemporaryDir dir;
    sim::SimulatorOptions options = tcpOnly();
    options.instrument.commandLogPath = dir.filePath("commands.log");
    sim::Simulator simulator(options);
    {
        zentrel::Device device(simulator.host(), simulator.tcpPort());
        device["smu2"]["set"]["voltage"]({-0.1}, {false});
        device["smartio"]["set"]["value"]["port"]({0, 8}, {false});
    }
    QFile log(options.instrument.commandLogPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The simulator is still running here, so lines must reach the file without waiting for it to
    // close.
    QCOMPARE(log.readAll(), QByteArray("smu2 set voltage -0.1\nsmartio set value port 0 8\n"));
}

void TestSimTransports::clientThatNeverReadsHoldsNobody()
{
    // Started outside the block so that the time includes the simulator's destructor.
    QElapsedTimer lifetime;
    lifetime.start();
    {
        sim::Simulator simulator(tcpOnly());
        // A client that asks and asks but never reads its answers.
        const int greedy = ::socket(AF_INET, SOCK_STREAM, 0);
        // A small receive buffer, set before connecting, fills soon and pushes the unread answers
        // back onto the simulator.
        const int small = 4096;
        ::setsockopt(greedy, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(simulator.tcpPort());
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        QCOMPARE(::connect(greedy, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // A blocked send returns after 0.1 s, so the thread gets to see the flag; without this the
        // join could hang.
        const timeval pace{0, 100000};
        ::setsockopt(greedy, SOL_SOCKET, SO_SNDTIMEO, &pace, sizeof pace);
        std::atomic<bool> enough{false};
        std::thread asking([&] {
            const QByteArray burst = QByteArray("serial").repeated(4096);
            while (!enough.load())
                (void)::send(greedy, burst.constData(), std::size_t(burst.size()), MSG_NOSIGNAL);
        });
        QThread::msleep(1000); // its answers fill every buffer on the way
        // Another client is still answered.
        QString answer;
        // Nothing may leave this function while the thread runs, as destroying a joinable
        // std::thread terminates the program. So an exception becomes the answer text, and the
        // QCOMPARE, which returns on failure, waits until after the join.
        try {
            zentrel::Device device(simulator.host(), simulator.tcpPort());
            answer = device["product"]["id"]().text();
        } catch (const std::exception &error) {
            answer = QString::fromUtf8(error.what());
        }
        enough = true;
        asking.join();
        ::close(greedy);
        QCOMPARE(answer, QString("M-250"));
    }                                                                                     // and the simulator quits
    QVERIFY2(lifetime.elapsed() < 8000, qPrintable(QString::number(lifetime.elapsed()))); // loosely bounded
}

void TestSimTransports::hugeReadingsInTheAnswerGrammar()
{
    // Magnitudes that are usually printed with an exponent, where 1e16 would commonly become
    // "1e+16"; the plus sign must not appear in the answer.
    for (const double value : {1e16, -2.5e300, 1e-300, 123456789012345678.0}) {
        const QByteArray number = sim::wireNumber(value);
        QVERIFY2(!number.contains('+'), number.constData());
        const zentrel::Response read = zentrel::process_auto(QString::fromLatin1("[" + number + "," + number + "]\n"));
        QCOMPARE(read.kind(), zentrel::Response::Kind::Matrix);
        // QCOMPARE allows doubles a relative difference of about 1e-12, so 1e-300 read back as 0
        // would still fail.
        QCOMPARE(read.matrix().front().front(), value);
    }
}

QTEST_GUILESS_MAIN(TestSimTransports)
#include "tst_simtransports.moc"
