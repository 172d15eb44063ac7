/*
 * Keeps one instrument connection and lends it out through leases. configure() stores the
 * settings, open() builds the device on first use, and later leases share it until close() or a
 * lease that ends by an exception drops it. oneshot(), measure() and measureCurrent() send a
 * command through the lent device and reduce the answer to plain numbers, throwing ValueError when
 * its shape does not fit.
 */
#include "models/InstrumentLink.h"

#include "zentrel/Errors.h"
#include "zentrel/Network.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <exception>

namespace {

// Takes the first two values of the first row and ignores further rows and columns; a first row
// with a single value throws.
std::optional<std::pair<double, double>> firstPair(const zentrel::Response &answer, const char *command)
{
    if (answer.kind() == zentrel::Response::Kind::Matrix && !answer.matrix().empty() && answer.matrix().front().size() >= 2)
        return std::make_pair(answer.matrix().front()[0], answer.matrix().front()[1]);
    // The empty list ("[]") is the instrument's way of saying it has no reading.
    if (answer.kind() == zentrel::Response::Kind::Text && answer.text().isEmpty())
        return std::nullopt;
    throw zentrel::ValueError(QStringLiteral("Unreadable answer to %1: %2").arg(QLatin1String(command), answer.describe()).toStdString());
}

} // namespace

InstrumentLink::DeviceFactory InstrumentLink::realDevices()
{
    return [](const QString &address, int port) { return std::make_unique<zentrel::Device>(address, port); };
}

int InstrumentLink::portFor(const QString &address)
{
    static const QRegularExpression dottedQuad(QStringLiteral(R"(\A\d{1,3}(\.\d{1,3}){3}\z)"));
    // The pattern checks the shape and QHostAddress the ranges: an octet of 300 passes the first
    // but not the second, so the port is 0.
    const bool ipv4 = dottedQuad.match(address).hasMatch() && QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol;
    if (address.contains(QLatin1String("COM")) || !ipv4)
        return 0;
    return zentrel::kCommandPort;
}

InstrumentLink::InstrumentLink(DeviceFactory factory) : m_factory(std::move(factory)) {}

void InstrumentLink::configure(const QString &address, const QString &smu)
{
    // Destroys the device, so no Lease may be alive here: it holds a plain pointer to it.
    close();
    m_address = address;
    m_port = portFor(address);
    m_smu = smu;
}

InstrumentLink::Lease InstrumentLink::open() const { return Lease(*this); }

void InstrumentLink::close() const { m_device.reset(); }

InstrumentLink::Lease::Lease(const InstrumentLink &link) : m_link(link), m_exceptions(std::uncaught_exceptions())
{
    // If the factory throws, nothing is stored and the next lease tries again.
    if (!m_link.m_device)
        m_link.m_device = m_link.m_factory(m_link.m_address, m_link.m_port);
    m_device = m_link.m_device.get();
}

InstrumentLink::Lease::~Lease()
{
    // Comparing with the count at construction, not with 0, keeps a lease made while another
    // exception unwinds from closing a working channel. An exception caught within the lease's
    // life does not count.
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
    // A bare number is not accepted, only an array, of which the first element counts.
    if (answer.kind() == zentrel::Response::Kind::Array && !answer.array().empty())
        return answer.array().front();
    throw zentrel::ValueError(QStringLiteral("No current reading in the answer: %1").arg(answer.describe()).toStdString());
}

bool InstrumentLink::errorState(zentrel::Device &device) const
{
    const zentrel::Response answer = device[m_smu][QStringLiteral("get")][QStringLiteral("error")]();
    // The match is exact: "true" must be followed by one NUL character, and any other answer, of
    // whatever kind, gives false.
    return answer.kind() == zentrel::Response::Kind::Text && answer.text() == QStringLiteral("true") + QChar(0);
}
