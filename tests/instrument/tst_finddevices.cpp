/*
 * Runs device searches against simulated instruments on serial paths and loopback hosts, and
 * checks which addresses come back, in what order, under which label and how soon. The helpers
 * come in two halves: one set describes what a simulator offers, the other limits what the search
 * probes, so that a case meets just the instruments it made. A simulator has to be running before
 * the search begins and must outlive it, which is why each is a local of its test. The network
 * cases use the real discovery and command ports and skip themselves outside an isolated
 * namespace, while the serial cases run anywhere.
 */
#include "Simulator.h"

#include "instrument/FindDevices.h"
#include "instrument/SerialUtils.h"

#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A simulated instrument with the given serial-number record and product id.
sim::SimulatorOptions instrument(int board, int year = 24, const QString &productId = "M-250")
{
    // Both transports keep their defaults here; the two helpers below each switch one of them off.
    sim::SimulatorOptions options;
    options.instrument.boardNumber = board;
    options.instrument.year = year;
    options.instrument.productId = productId;
    return options;
}

sim::SimulatorOptions serialInstrument(int board, int year = 24, const QString &productId = "M-250")
{
    sim::SimulatorOptions options = instrument(board, year, productId);
    // Without its TCP side a serial instrument needs no network port, so these cases run outside
    // the namespace too.
    options.tcp = false;
    return options;
}

// A network instrument at host on the real command port, answering discovery.
sim::SimulatorOptions networkInstrument(const QString &host, int board, int delayMs = 0)
{
    sim::SimulatorOptions options = instrument(board);
    options.serial = false;
    options.host = host;
    options.tcpPort = zentrel::kCommandPort;
    options.discovery = true;
    options.discoveryPort = zentrel::kDiscoveryPort;
    // The delay holds back the discovery reply, which lets a test choose the order of arrival.
    options.discoveryDelayMs = delayMs;
    return options;
}

// Serial probing only; the network probe goes to a loopback port where nobody listens.
FindDevices::Options serialSearch(const QStringList &candidates)
{
    FindDevices::Options options;
    options.serialCandidates = candidates;
    options.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
    return options;
}

FindDevices::Options networkSearch()
{
    FindDevices::Options options;
    // An empty list means no serial port at all. Left unset, the option would stand for every
    // port, and the machine's real ports would be probed as well.
    options.serialCandidates = QStringList();
    return options;
}

} // namespace

class TestFindDevices : public QObject
{
    Q_OBJECT

private slots:
    void serialInstrumentsInCandidateOrder();
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void serialPortsLeftOut_data();
    void serialPortsLeftOut();
    void candidatesLeaveOutTheConsoles();
    void configuredSerialPorts_data();
    void configuredSerialPorts();
    void foundOverTheLimitedBroadcast();
    void repliesInArrivalOrderWithinTheWindow();
    void sameAddressTwiceIsListedOnce();
    void endlessRepliesCloseTheWindow();
    void silentInstrumentIsLeftOutQuickly();
    void networkInstrumentsLeftOut_data();
    void networkInstrumentsLeftOut();
    void nothingAnywhere();
    void oneAddressIdentified();

private:
    // Any value counts, even an empty one, because only the presence of the variable is tested.
    bool isolated() const { return qEnvironmentVariableIsSet("PHOTREL_NETNS"); }
};

// The result must follow the order of the candidates, not the order in which the simulators were
// made: b is made second but listed first. The missing port between the two must be passed over
// without ending the search. The log of b shows that a serial port is asked for its product id
// before its serial number.
void TestFindDevices::serialInstrumentsInCandidateOrder()
{
    sim::SimulatorOptions first = serialInstrument(12, 0);
    // Board 12 ends the record as the hexadecimal digit C and comes back in the label as the
    // decimal M12.
    first.instrument.week = 3; // record 3000C
    sim::Simulator a(first);
    sim::Simulator b(serialInstrument(7));
    const DeviceAddressMap found =
        FindDevices::findDevices(serialSearch({b.serialPath(), "/dev/photrel-no-such-port", a.serialPath()}));
    QCOMPARE(found.addresses(), (QStringList{b.serialPath(), a.serialPath()}));
    QCOMPARE(found.label(a.serialPath()), QString("M12"));
    QCOMPARE(found.label(b.serialPath()), QString("M7"));
    // The probe's answer leaves nothing behind that would spoil the record read.
    QCOMPARE(b.model().commandLog(), (QStringList{"product id", "serial", "serial"}));
}

void TestFindDevices::serialPortsLeftOut_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<bool>("silent");

    // Each row departs in one property from an instrument that would be found (year 24, M-250,
    // answering), so a failing row points at a single check.
    QTest::newRow("year 67") << 67 << "M-250" << false;
    // M-25 is the beginning of M-250, so a comparison by prefix would let it in.
    QTest::newRow("answers M-25") << 24 << "M-25" << false;
    QTest::newRow("answers another product") << 24 << "K-100" << false;
    QTest::newRow("answers nothing") << 24 << "M-250" << true;
}

void TestFindDevices::serialPortsLeftOut()
{
    QFETCH(int, year);
    QFETCH(QString, productId);
    QFETCH(bool, silent);
    sim::SimulatorOptions options = serialInstrument(3, year, productId);
    options.instrument.faults.silent = silent;
    sim::Simulator simulator(options);
    QVERIFY(FindDevices::findDevices(serialSearch({simulator.serialPath()})).isEmpty());
}

void TestFindDevices::candidatesLeaveOutTheConsoles()
{
    // Digits alone up to the end of the name mark a console: /dev/tty1 matches, /dev/ttyS0 and
    // /dev/ttyUSB0 do not.
    static const QRegularExpression console(R"(\A/dev/tty\d+\z)");
    // With no anchor at the end, one letter or digit after tty is enough. Plain /dev/tty fails
    // this and must not be offered either.
    static const QRegularExpression ttyName(R"(\A/dev/tty[A-Za-z0-9])");
    for (const QString &name : zentrel::serialPortCandidates()) {
        QVERIFY2(!console.match(name).hasMatch(), qPrintable(name));
        QVERIFY2(ttyName.match(name).hasMatch(), qPrintable(name));
    }
}

void TestFindDevices::configuredSerialPorts_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QStringList>("ports");
    // A null QByteArray stands for an unset variable and an empty one for a variable set to
    // nothing. The test tells them apart with isNull(), so the two must not be swapped.
    QTest::newRow("unset: every port") << QByteArray() << false << QStringList();
    QTest::newRow("empty: none") << QByteArray("") << true << QStringList();
    QTest::newRow("two") << QByteArray("/dev/ttyUSB0:/dev/pts/7") << true << QStringList{"/dev/ttyUSB0", "/dev/pts/7"};
}

void TestFindDevices::configuredSerialPorts()
{
    QFETCH(QByteArray, setting);
    QFETCH(bool, configured);
    QFETCH(QStringList, ports);
    const QByteArray before = qgetenv("PHOTREL_SERIAL_PORTS");
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set has to be remembered separately to restore it correctly.
    const bool wasSet = qEnvironmentVariableIsSet("PHOTREL_SERIAL_PORTS");
    if (setting.isNull())
        qunsetenv("PHOTREL_SERIAL_PORTS");
    else
        qputenv("PHOTREL_SERIAL_PORTS", setting);
    // The options take the variable's value when they are constructed, so this must happen between
    // setting and restoring it. The result is kept and compared only afterwards, because a failing
    // QCOMPARE leaves the function at once and would carry the test's setting into the cases that
    // follow.
    const std::optional<QStringList> candidates = FindDevices::Options().serialCandidates;
    if (wasSet)
        qputenv("PHOTREL_SERIAL_PORTS", before);
    else
        qunsetenv("PHOTREL_SERIAL_PORTS");
    QCOMPARE(candidates.has_value(), configured);
    // Dereferencing an optional without a value is undefined, so the list is compared only where
    // one is expected.
    if (configured)
        QCOMPARE(*candidates, ports);
}

void TestFindDevices::foundOverTheLimitedBroadcast()
{
    if (!isolated())
        QSKIP("needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    // An address from the environment would replace the default under test. It stays unset for the
    // cases that run after this one.
    qunsetenv("PHOTREL_DISCOVERY_ADDRESS");
    QCOMPARE(FindDevices::Options::defaultBroadcastAddress(), QHostAddress(QHostAddress::Broadcast));
    sim::Simulator simulator(networkInstrument("127.0.0.1", 5));
    const DeviceAddressMap found = FindDevices::findDevices(networkSearch());
    QCOMPARE(found.addresses(), QStringList{"127.0.0.1"});
    QCOMPARE(found.label("127.0.0.1"), QString("M5"));
    // Over the network the serial number is read before the product id, the reverse of a serial
    // port.
    QCOMPARE(simulator.model().commandLog(), (QStringList{"serial", "serial", "product id"}));
}

void TestFindDevices::repliesInArrivalOrderWithinTheWindow()
{
    if (!isolated())
        QSKIP("needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    sim::Simulator later(networkInstrument("127.0.0.1", 1, 40));
    sim::Simulator first(networkInstrument("127.0.0.2", 2, 0));
    sim::Simulator tooLate(networkInstrument("127.0.0.3", 3, 400));
    const DeviceAddressMap found = FindDevices::findDevices(networkSearch());
    QCOMPARE(found.addresses(), (QStringList{"127.0.0.2", "127.0.0.1"}));
    QCOMPARE(found.label("127.0.0.2"), QString("M2"));
}

void TestFindDevices::sameAddressTwiceIsListedOnce()
{
    if (!isolated())
        QSKIP("needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    sim::Simulator instrument(networkInstrument("127.0.0.1", 9));
    sim::SimulatorOptions echo = networkInstrument("127.0.0.1", 9, 20);
    // The first simulator already holds the command port on this host, so the second one answers
    // discovery only, 20 ms later.
    echo.tcp = false; // a second responder on the same host
    sim::Simulator second(echo);
    QCOMPARE(FindDevices::searchNetwork(networkSearch()).size(), 1); // each address is checked once
    const DeviceAddressMap found = FindDevices::findDevices(networkSearch());
    QCOMPARE(found.addresses(), QStringList{"127.0.0.1"});
}

void TestFindDevices::endlessRepliesCloseTheWindow()
{
    if (!isolated())
        QSKIP("needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    // Written by the responder thread and read by the test's thread, hence atomic.
    std::atomic<bool> listening{false};
    // The search blocks the calling thread, so the replies have to come from another one. The
    // socket is created inside that thread because a QUdpSocket must be used in the thread it
    // belongs to.
    std::thread responder([&listening] {
        QUdpSocket socket;
        listening = socket.bind(QHostAddress(QHostAddress::AnyIPv4), zentrel::kDiscoveryPort, QUdpSocket::ShareAddress);
        // The limit of 3 s lets the thread end, and so the join below return, even if no probe
        // arrives.
        if (!listening || !socket.waitForReadyRead(3000))
            return;
        char probe[16];
        QHostAddress sender;
        quint16 port = 0;
        socket.readDatagram(probe, sizeof probe, &sender, &port);
        for (int i = 0; i < 40; ++i) { // two seconds of replies, each inside the last one's window
            socket.writeDatagram("M", sender, port);
            QThread::msleep(50);
        }
    });
    // A probe sent before the socket is bound would be lost, and the search would end without any
    // reply.
    QTRY_VERIFY(listening.load());
    QElapsedTimer timer;
    timer.start();
    const QList<QHostAddress> replies = FindDevices::searchNetwork(networkSearch());
    // Read before the join, which waits until the responder has sent all its replies and would add
    // that time to the measurement.
    const qint64 elapsed = timer.elapsed();
    responder.join();
    // The replies all come from one address, so they count as one.
    QCOMPARE(replies.size(), 1);
    // The limit lies between the 0.5 s at which the window closes and the 2 s for which the
    // replies go on, so a window prolonged by each reply would fail here.
    QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed))); // closed at 0.5 s, loosely
}

void TestFindDevices::silentInstrumentIsLeftOutQuickly()
{
    if (!isolated())
        QSKIP("needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    sim::Simulator silent(networkInstrument("127.0.0.1", 4)); // replies to the probe, then says nothing
    sim::Faults faults;
    faults.silent = true;
    // Silence covers the commands but not the discovery reply, so the search does find an address
    // to check and then has to give up on it.
    silent.model().setFaults(faults);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(FindDevices::findDevices(networkSearch()).isEmpty());
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed()))); // not the engines' 10 s
}

void TestFindDevices::networkInstrumentsLeftOut_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<bool>("commandPort");

    QTest::newRow("year 67") << 67 << "M-250" << true;
    QTest::newRow("wrong product id") << 24 << "M-25" << true;
    // With the TCP side off nothing listens on the command port, although the discovery reply has
    // announced the host.
    QTest::newRow("answers the probe but takes no connection") << 24 << "M-250" << false;
}

void TestFindDevices::networkInstrumentsLeftOut()
{
    if (!isolated())
        QSKIP("needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    QFETCH(int, year);
    QFETCH(QString, productId);
    QFETCH(bool, commandPort);
    // Starts from an instrument that would be found; the row then spoils one property of it.
    sim::SimulatorOptions options = networkInstrument("127.0.0.1", 4);
    options.instrument.year = year;
    options.instrument.productId = productId;
    options.tcp = commandPort;
    sim::Simulator simulator(options);
    QVERIFY(FindDevices::findDevices(networkSearch()).isEmpty());
}

void TestFindDevices::nothingAnywhere()
{
    if (!isolated())
        QSKIP("needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(FindDevices::findDevices(networkSearch()).isEmpty());
    QVERIFY(timer.elapsed() >= 100); // the whole reply window was given
}

// A given address alone is asked, as a search would ask it there: its board's label, or nothing
// where no instrument of ours answers.
void TestFindDevices::oneAddressIdentified()
{
    sim::Simulator serial(serialInstrument(7));
    // The candidate list is empty, yet the port is asked: identify goes by the address it is
    // given, not by the candidates.
    QCOMPARE(FindDevices::identify(serial.serialPath(), serialSearch({})).label(serial.serialPath()), QString("M7"));
    QCOMPARE(serial.model().commandLog(), (QStringList{"product id", "serial", "serial"}));
    sim::Simulator other(serialInstrument(7, 24, "K-100"));
    QVERIFY(FindDevices::identify(other.serialPath(), serialSearch({})).isEmpty());
    QVERIFY(FindDevices::identify("/dev/photrel-no-such-port", serialSearch({})).isEmpty());
    // The serial checks above have already run by now, so a skip here leaves out only the network
    // part.
    if (!isolated())
        QSKIP("the network case needs the loopback-only network namespace of netns-run (PHOTREL_NETNS unset)");
    // Must come before the simulator below is made, while the address still has no listener.
    QVERIFY(FindDevices::identify("127.0.0.1", networkSearch()).isEmpty()); // nobody there yet
    sim::Simulator network(networkInstrument("127.0.0.1", 5));
    QCOMPARE(FindDevices::identify("127.0.0.1", networkSearch()).label("127.0.0.1"), QString("M5"));
    // The simulator is new, so its log holds the commands of this one identify call and nothing
    // from the call before.
    QCOMPARE(network.model().commandLog(), (QStringList{"serial", "serial", "product id"}));
}

// Makes a QCoreApplication, so the sockets and timers work without a display. The moc file is
// included below because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestFindDevices)
#include "tst_finddevices.moc"
