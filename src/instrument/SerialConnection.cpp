/*
 * Carries commands and answers over a serial port with blocking calls. The constructor opens and
 * configures the port; write() then returns once the command has left the buffer, and read()
 * gathers the answer until pollInput() finds nothing more and hands the bytes to decodeAnswer().
 * Device errors go through fail(), which closes the port, so later reads throw at once.
 */
#include "instrument/SerialConnection.h"

#include "instrument/Errors.h"

namespace zentrel {

namespace {

constexpr int kPollSliceMs = 10;

// A wait that merely runs out sets TimeoutError, which is normal for the short polling waits here.
bool isFatal(QSerialPort::SerialPortError error)
{
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

} // namespace

SerialConnection::SerialConnection(const QString &port, double timeout, std::chrono::milliseconds firstAnswer)
    : m_portName(port), m_timeout(timeout), m_firstAnswer(firstAnswer)
{
    m_port.setPortName(port);
    if (!m_port.open(QIODevice::ReadWrite))
        fail(QStringLiteral("Cannot open"));
    const bool configured = m_port.setBaudRate(QSerialPort::Baud9600) && m_port.setDataBits(QSerialPort::Data8) &&
                            m_port.setParity(QSerialPort::NoParity) && m_port.setStopBits(QSerialPort::OneStop) &&
                            m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured)
        fail(QStringLiteral("Cannot configure"));
}

SerialConnection::~SerialConnection() { m_port.close(); }

void SerialConnection::fail(const QString &what)
{
    // Taken first, because closing the device clears its error text.
    const QString reason = m_port.errorString();
    m_port.close();
    throw SerialError(QStringLiteral("%1 serial port %2: %3").arg(what, m_portName, reason).toStdString());
}

bool SerialConnection::pollInput(int waitMs)
{
    if (m_port.bytesAvailable() > 0)
        return true;
    if (!m_port.waitForReadyRead(waitMs) && isFatal(m_port.error()))
        fail(QStringLiteral("Cannot read from"));
    m_port.clearError();
    return m_port.bytesAvailable() > 0;
}

// The AnswerEnd argument has no effect here. Without wait, a port with no bytes waiting ends the
// read at once.
QString SerialConnection::read(bool wait, AnswerEnd)
{
    if (!m_port.isOpen())
        throw SerialError(QStringLiteral("Serial port %1 is closed").arg(m_portName).toStdString());
    if (wait) {
        const auto deadline = std::chrono::steady_clock::now() + m_firstAnswer;
        // Short slices let checkStop() run about every 10 ms instead of once in the whole
        // first-answer wait.
        while (m_port.bytesAvailable() == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw NoAnswerError(QStringLiteral("The instrument on %1 did not answer within %2 s")
                                        .arg(m_portName)
                                        .arg(m_firstAnswer.count() / 1000.0)
                                        .toStdString());
            checkStop();
            if (!m_port.waitForReadyRead(kPollSliceMs) && isFatal(m_port.error()))
                fail(QStringLiteral("Cannot read from"));
            m_port.clearError();
        }
    }
    QByteArray collected;
    const auto started = std::chrono::steady_clock::now();
    const int interByteMs = static_cast<int>(m_timeout * 1000);
    // With the default 0.1 s, an answer broken off mid-line waits up to 100 ms for each next
    // piece; after a line feed the wait is 0, so only bytes already received are added.
    while (pollInput(collected.isEmpty() || collected.endsWith('\n') ? 0 : interByteMs)) {
        // One byte beyond the limit, 4097 in all, is enough to show that an answer is too long.
        collected += m_port.read(timing::kLongestAnswer + 1 - collected.size());
        const QString problem = answerOutOfBounds(collected, started);
        if (!problem.isEmpty()) {
            m_port.clear(QSerialPort::Input); // what is still coming belongs to no command
            throw SerialError(QStringLiteral("The instrument on %1 %2").arg(m_portName, problem).toStdString());
        }
    }
    return decodeAnswer(collected);
}

void SerialConnection::write(const QByteArray &cmd)
{
    if (m_port.write(cmd) != cmd.size())
        fail(QStringLiteral("Cannot write to"));
    // One deadline covers the whole drain, however many slices it takes.
    const auto deadline = std::chrono::steady_clock::now() + timing::kWriteDrain;
    while (m_port.bytesToWrite() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw SerialError(QStringLiteral("Writing to serial port %1 timed out").arg(m_portName).toStdString());
        if (!m_port.waitForBytesWritten(kPollSliceMs) && isFatal(m_port.error()))
            fail(QStringLiteral("Cannot write to"));
        m_port.clearError();
    }
}

void SerialConnection::close() { m_port.close(); }

QString SerialConnection::toString() const { return QStringLiteral("<Serial/USB %1 />").arg(m_portName); }

} // namespace zentrel
