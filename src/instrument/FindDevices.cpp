#include "instrument/FindDevices.h"

#include "core/Log.h"
#include "instrument/Device.h"
#include "instrument/Errors.h"
#include "instrument/SerialConnection.h"
#include "instrument/SerialUtils.h"
#include "instrument/SocketConnection.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QUdpSocket>

#include <algorithm>
#include <exception>
#include <future>
#include <vector>

namespace FindDevices {

namespace {

const QByteArray kProductQuery("product id");
const QString kProductId = QStringLiteral("M-250");
const QByteArray kProbe("zent");
constexpr int kProbeTimeoutMs = 100;
constexpr int kReplyWindowMs = 100;
// Each reply reopens the window; however many come, it closes after this long.
constexpr int kLongestReplyWindowMs = 500;
constexpr int kLargestReply = 4;
constexpr unsigned kHiddenYear = 67;
constexpr quint16 kLowestLocalPort = 6000;
constexpr quint16 kHighestLocalPort = 49999;
constexpr int kBindAttempts = 5;

QString boardLabel(unsigned boardNumber) { return QStringLiteral("M%1").arg(boardNumber); }

bool answersProductId(const QString &portName)
{
    QSerialPort port(portName);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);

    port.write(kProductQuery);
    if (!port.waitForBytesWritten(kProbeTimeoutMs) && port.bytesToWrite() > 0)
        return false;
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (answer.size() < kProductId.size()) {
        // Computed once: a second look at the clock could give a negative wait, which is for ever.
        const qint64 left = kProbeTimeoutMs - timer.elapsed();
        if (left <= 0)
            break;
        if (port.bytesAvailable() == 0)
            port.waitForReadyRead(static_cast<int>(left));
        answer += port.read(kProductId.size() - answer.size());
    }
    // Only these exact bytes decode to the accepted id, so no separate UTF-8 check is needed.
    return answer == kProductId.toUtf8();
}

// The board label of an instrument whose record can be read twice, unless its year is hidden.
std::optional<QString> labelOf(zentrel::Device &device)
{
    const unsigned boardNumber = device.serial().board_number;
    if (device.serial().year == kHiddenYear)
        return std::nullopt;
    return boardLabel(boardNumber);
}

void logLeftOut(const QString &address, const std::exception &error)
{
    zentrelLog().info(QStringLiteral("Discovery left out %1: %2").arg(address, QString::fromUtf8(error.what())));
}

} // namespace

QHostAddress Options::defaultBroadcastAddress()
{
    const QByteArray configured = qgetenv("PHOTREL_DISCOVERY_ADDRESS");
    QHostAddress address;
    if (!configured.isEmpty() && address.setAddress(QString::fromLatin1(configured)))
        return address;
    return QHostAddress(QHostAddress::Broadcast);
}

std::optional<QStringList> Options::configuredSerialPorts()
{
    if (!qEnvironmentVariableIsSet("PHOTREL_SERIAL_PORTS"))
        return std::nullopt;
    return qEnvironmentVariable("PHOTREL_SERIAL_PORTS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList probeSerialPorts(const QStringList &candidates)
{
    QStringList found;
    for (const QString &name : candidates) {
        if (answersProductId(name))
            found << name;
    }
    return found;
}

QList<QHostAddress> searchNetwork(const Options &options)
{
    QList<QHostAddress> replies;
    QUdpSocket socket;
    bool bound = false;
    // A random local port may be taken; a few other draws are cheap.
    for (int attempt = 0; attempt < kBindAttempts && !bound; ++attempt) {
        const auto port =
            static_cast<quint16>(QRandomGenerator::global()->bounded(kLowestLocalPort, kHighestLocalPort + 1));
        bound = socket.bind(QHostAddress(QHostAddress::AnyIPv4), port);
    }
    if (!bound) {
        zentrelLog().warning(QStringLiteral("Network search skipped: %1").arg(socket.errorString()));
        return replies;
    }
    if (socket.writeDatagram(kProbe, options.broadcastAddress, options.discoveryPort) != kProbe.size()) {
        zentrelLog().warning(QStringLiteral("Network search skipped: %1").arg(socket.errorString()));
        return replies;
    }
    QElapsedTimer window;
    window.start();
    QElapsedTimer total;
    total.start();
    while (window.elapsed() <= kReplyWindowMs && total.elapsed() < kLongestReplyWindowMs) {
        const int wait = int(std::min<qint64>(kReplyWindowMs, kLongestReplyWindowMs - total.elapsed()));
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(wait))
            break;
        while (socket.hasPendingDatagrams()) {
            char reply[kLargestReply];
            QHostAddress sender;
            if (socket.readDatagram(reply, sizeof reply, &sender) < 0)
                continue;
            window.restart();
            bool isIpv4 = false;
            const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
            const QHostAddress address = isIpv4 ? QHostAddress(ipv4) : sender;
            if (!replies.contains(address)) // an instrument that replies again is checked once
                replies << address;
        }
    }
    return replies;
}

namespace {

// The board label of the instrument at a network address that replied to the probe, or nothing
// when it is not one of ours or does not answer.
std::optional<QString> networkLabel(const QString &address, const Options &options)
{
    try {
        zentrel::Device device;
        device.add_connection(
            std::make_unique<zentrel::SocketConnection>(address, options.commandPort, zentrel::timing::kSocketSilence,
                                                        options.answerTimeout, options.connectTimeout));
        const auto label = labelOf(device);
        const zentrel::Response productId = device[QStringLiteral("product")][QStringLiteral("id")]();
        if (label && productId.kind() == zentrel::Response::Kind::Text && productId.text() == kProductId)
            return label;
    } catch (const std::exception &error) {
        logLeftOut(address, error);
    }
    return std::nullopt;
}

// The board label of the instrument on a serial port that answered the probe.
std::optional<QString> serialLabel(const QString &port)
{
    try {
        zentrel::Device device(port, 0);
        return labelOf(device);
    } catch (const std::exception &error) {
        logLeftOut(port, error);
    }
    return std::nullopt;
}

} // namespace

DeviceAddressMap identify(const QString &address, const Options &options)
{
    DeviceAddressMap devices;
    QHostAddress host;
    const bool network = host.setAddress(address) && host.protocol() == QAbstractSocket::IPv4Protocol;
    const auto label = network                                 ? networkLabel(address, options)
                       : probeSerialPorts({address}).isEmpty() ? std::nullopt
                                                               : serialLabel(address);
    if (label)
        devices.insert(address, *label);
    return devices;
}

DeviceAddressMap findDevices(const Options &options)
{
    DeviceAddressMap devices;
    // The network's reply window passes while the serial ports are probed.
    auto replies = std::async(std::launch::async, [&options] { return searchNetwork(options); });

    QStringList candidates;
    try {
        candidates = options.serialCandidates ? *options.serialCandidates : zentrel::serial_ports();
    } catch (const std::exception &error) {
        zentrelLog().warning(QStringLiteral("Serial search skipped: %1").arg(QString::fromUtf8(error.what())));
    }
    for (const QString &port : probeSerialPorts(candidates)) {
        if (const auto label = serialLabel(port))
            devices.insert(port, *label);
    }

    // Every replier checked at once: a search costs one check however many instruments answer.
    QStringList addresses;
    std::vector<std::future<std::optional<QString>>> labels;
    for (const QHostAddress &replier : replies.get()) {
        addresses << replier.toString();
        labels.push_back(std::async(std::launch::async, networkLabel, addresses.last(), std::cref(options)));
    }
    for (int i = 0; i < addresses.size(); ++i) {
        if (const auto label = labels[std::size_t(i)].get())
            devices.insert(addresses[i], *label);
    }
    return devices;
}

} // namespace FindDevices
