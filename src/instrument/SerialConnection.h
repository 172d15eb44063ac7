#pragma once

#include "instrument/Connection.h"
#include "instrument/Timing.h"

#include <QSerialPort>

#include <chrono>

namespace zentrel {

// A blocking serial channel at 9600 baud, 8N1, no flow control. A read takes the answer as soon
// as bytes are waiting and goes on until it ends in a line feed with nothing more waiting, or until
// no byte has come for the read time-out (an answer that arrives in pieces, as on a slow line or a
// busy USB hub, is taken whole).
class SerialConnection : public Connection
{
public:
    // Opens the port (a name such as COM3 or a device path) or throws SerialError.
    explicit SerialConnection(const QString &port, double timeout = timing::kSerialTimeout,
                              std::chrono::milliseconds firstAnswer = timing::kFirstAnswer);
    ~SerialConnection() override;

    QString read(bool wait, AnswerEnd end = AnswerEnd::LineFeed) override;
    void write(const QByteArray &cmd) override;
    void close() override;
    QString toString() const override;

    const QString &portName() const { return m_portName; }
    double timeout() const { return m_timeout; }

private:
    [[noreturn]] void fail(const QString &what);
    // Moves what the operating system holds into the port's buffer, waiting at most waitMs for it;
    // whether bytes are waiting.
    bool pollInput(int waitMs);

    QString m_portName;
    double m_timeout;
    std::chrono::milliseconds m_firstAnswer;
    QSerialPort m_port;
};

} // namespace zentrel
