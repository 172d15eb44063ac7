/*
 * Holds one channel to the instrument and turns its answers into numbers. configure records the
 * address and drops the old channel; the first lease after that creates the device, and later
 * leases share it. A lease that ends because of an exception closes the channel, so the next one
 * starts afresh. The command methods address the configured SMU on the device a lease gives, and
 * throw ValueError when a reading cannot be understood. The address checks decide from the text
 * and the system's device tables, without contacting anything.
 */
#include "engines/InstrumentLink.h"

#include "instrument/Errors.h"
#include "instrument/Network.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

std::optional<std::pair<double, double>> firstPair(const zentrel::Response &answer, const char *command)
{
    // Only the first two values of the first row count: [[0.5, 0.002, 1]] gives (0.5, 0.002). An
    // empty matrix or a shorter first row is an error, not a missing reading.
    if (answer.kind() == zentrel::Response::Kind::Matrix && !answer.matrix().empty() &&
        answer.matrix().front().size() >= 2)
        return std::make_pair(answer.matrix().front()[0], answer.matrix().front()[1]);
    // The empty list ("[]") is the instrument's way of saying it has no reading.
    if (answer.kind() == zentrel::Response::Kind::Text && answer.text().isEmpty())
        return std::nullopt;
    throw zentrel::ValueError(
        QStringLiteral("Unreadable answer to %1: %2").arg(QLatin1String(command), answer.describe()).toStdString());
}

} // namespace

InstrumentLink::DeviceFactory InstrumentLink::realDevices()
{
    return [](const QString &address, int port) { return std::make_unique<zentrel::Device>(address, port); };
}

namespace {

// Four decimal numbers 0 to 255 without leading zeros: "010" is never read as octal 8.
bool isIPv4(const QString &address)
{
    // The pattern still lets through numbers up to 999, so 256 is turned down only by the range
    // test below. With at most three digits, toInt cannot overflow.
    static const QRegularExpression dottedQuad(QStringLiteral(R"(\A(0|[1-9]\d{0,2})(\.(0|[1-9]\d{0,2})){3}\z)"));
    if (!dottedQuad.match(address).hasMatch())
        return false;
    const QStringList parts = address.split(QLatin1Char('.'));
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) { return part.toInt() <= 255; });
}

#if defined(Q_OS_WIN)
bool isSerialPort(const QString &address)
{
    // Upper case only, and numbers start at 1: COM0 and com3 are refused.
    static const QRegularExpression windowsPort(QStringLiteral(R"(\ACOM[1-9]\d*\z)"));
    return windowsPort.match(address).hasMatch();
}
#else
// A terminal of this system, found without opening it (an open can reset a board): a port the
// kernel lists among its terminals, or a pseudo-terminal (a simulated instrument's). Other
// character devices (/dev/null) are not.
bool isSerialPort(const QString &address)
{
    struct stat info
    {};
    // stat follows symbolic links, so a link to a port is judged by its target. The order matters:
    // info is filled only once stat has succeeded.
    if (!address.startsWith(QLatin1Char('/')) || ::stat(QFile::encodeName(address).constData(), &info) != 0 ||
        !S_ISCHR(info.st_mode))
        return false;
    constexpr unsigned kFirstPseudoTerminalMajor = 136, kLastPseudoTerminalMajor = 143;
    const unsigned major = ::major(info.st_rdev);
    if (major >= kFirstPseudoTerminalMajor && major <= kLastPseudoTerminalMajor)
        return true;
    // The subsystem link names the device's class: for a USB serial adapter it ends in /tty, for
    // /dev/null in /mem. A device without such a link gives an empty target and is refused.
    const QString subsystem =
        QFileInfo(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major).arg(::minor(info.st_rdev)))
            .symLinkTarget();
    return subsystem.endsWith(QLatin1String("/tty"));
}
#endif

} // namespace

// Port 0 goes to the factory for whatever is not an IPv4 address, serial ports included.
int InstrumentLink::portFor(const QString &address)
{
    if (address.contains(QLatin1String("COM")) || !isIPv4(address))
        return 0;
    return zentrel::kCommandPort;
}

std::optional<QString> InstrumentLink::addressProblem(const QString &address)
{
    if (isIPv4(address) || isSerialPort(address))
        return std::nullopt;
    // Valid addresses have already returned, so these patterns only choose the most helpful
    // message. Digits and dots followed by a colon and a number get the advice on the fixed port.
    static const QRegularExpression withPort(QStringLiteral(R"(\A[\d.]+:\d+\z)"));
    if (withPort.match(address).hasMatch())
        return QStringLiteral("The instrument's command port is fixed (%1): give its address alone, not %2")
            .arg(zentrel::kCommandPort)
            .arg(address);
    // Four dotted numbers that reach this point failed on a leading zero or on the range, such as
    // a part of 010 or 256; the message covers both.
    static const QRegularExpression leadingZeros(QStringLiteral(R"(\A\d+(\.\d+){3}\z)"));
    if (leadingZeros.match(address).hasMatch())
        return QStringLiteral("Not an IPv4 address: %1 (four numbers 0 to 255, without leading zeros)").arg(address);
    return QStringLiteral("not an IPv4 address or a serial port: %1").arg(address);
}

InstrumentLink::InstrumentLink(DeviceFactory factory, Clock &clock) : m_factory(std::move(factory)), m_clock(clock) {}

void InstrumentLink::configure(const QString &address, const QString &smu)
{
    // Without this, the next lease would go on using the device of the previous address. No lease
    // may be held across the call, as its device pointer would dangle.
    close();
    m_address = address;
    m_port = portFor(address);
    m_smu = smu;
}

// The lease is built directly in the caller's variable, so its destructor runs once, at the end of
// the caller's scope.
InstrumentLink::Lease InstrumentLink::open() const { return Lease(*this); }

void InstrumentLink::close() const { m_device.reset(); }

InstrumentLink::Lease::Lease(const InstrumentLink &link) : m_link(link), m_exceptions(std::uncaught_exceptions())
{
    if (!m_link.m_device) {
        // If the factory throws, m_device stays empty and the next lease tries again.
        m_link.m_device = m_link.m_factory(m_link.m_address, m_link.m_port);
        m_link.m_device->setStopFlag(m_link.m_stop);
        m_link.m_device->setClock(m_link.m_clock);
    }
    m_device = m_link.m_device.get();
}

InstrumentLink::Lease::~Lease()
{
    // Comparing with the count at construction singles out an exception that began during the
    // lease. One opened during unwinding starts at 1: a normal end finds 1 and keeps the channel,
    // a new failure finds 2 and closes it. An exception caught while the lease is still held does
    // not close it.
    if (std::uncaught_exceptions() > m_exceptions)
        m_link.close(); // a failed channel is reopened, never reused
}

void InstrumentLink::set(zentrel::Device &device, const QString &what, const zentrel::Word &value) const
{
    device[m_smu][QStringLiteral("set")][what]({value}, zentrel::CallOptions{false});
}

std::optional<std::pair<double, double>> InstrumentLink::oneshot(zentrel::Device &device, double voltage) const
{
    return firstPair(device[m_smu][QStringLiteral("oneshot")]({voltage}), "oneshot");
}

std::optional<std::pair<double, double>> InstrumentLink::measure(zentrel::Device &device) const
{
    return firstPair(device[m_smu][QStringLiteral("measure")](), "measure");
}

double InstrumentLink::measureCurrent(zentrel::Device &device) const
{
    const zentrel::Response answer = device[m_smu][QStringLiteral("measurei")]();
    // There is no "no reading" result here as there is for pairs: an empty array throws too.
    if (answer.kind() == zentrel::Response::Kind::Array && !answer.array().empty())
        return answer.array().front();
    throw zentrel::ValueError(
        QStringLiteral("No current reading in the answer: %1").arg(answer.describe()).toStdString());
}

bool InstrumentLink::errorState(zentrel::Device &device) const
{
    const zentrel::Response answer = device[m_smu][QStringLiteral("get")][QStringLiteral("error")]();
    // The text has to be "true" followed by a NUL character, five characters in all; every other
    // answer gives false.
    return answer.kind() == zentrel::Response::Kind::Text && answer.text() == QStringLiteral("true") + QChar(0);
}
