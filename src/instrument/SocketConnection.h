#pragma once

#include "instrument/Connection.h"
#include "instrument/Timing.h"

#include <QTcpSocket>

#include <chrono>

namespace zentrel {

// A blocking TCP channel at the instrument's own pace. An expected answer ends as soon as it ends in
// a line feed with nothing more waiting; its pieces may come up to timing::kAnswerPieceGap apart (a
// TCP retransmission). A read of a command that expects no answer, and of the serial record, ends
// with a silence window (`timeout`, 0.07 s by default): nothing tells when such a command has been
// taken in, and the window keeps commands without a terminator apart on the wire. Any read ends at
// once when the peer closes. Bytes waiting before a command is written belong to no command: they
// are logged and dropped, never taken as its answer.
class SocketConnection : public Connection
{
public:
    // Connects within connectTimeout or throws SocketError.
    SocketConnection(const QString &host, int port, double timeout = timing::kSocketSilence,
                     std::chrono::milliseconds firstAnswer = timing::kFirstAnswer,
                     std::chrono::milliseconds connectTimeout = timing::kConnect);
    ~SocketConnection() override;

    QString read(bool wait, AnswerEnd end = AnswerEnd::LineFeed) override;
    void write(const QByteArray &cmd) override;
    void close() override;
    QString toString() const override;

    const QString &host() const { return m_host; }
    int port() const { return m_port; }

private:
    bool peerClosed() const;
    // Reads what is waiting (and what the system has already received) into collected.
    void take(QByteArray &collected, std::chrono::steady_clock::time_point started);
    // Ends the read with a SocketError when the answer breaks its bounds.
    void checkBounds(const QByteArray &collected, std::chrono::steady_clock::time_point started);

    QString m_host;
    int m_port;
    int m_silenceMs;
    std::chrono::milliseconds m_firstAnswer;
    QTcpSocket m_socket;
};

} // namespace zentrel
