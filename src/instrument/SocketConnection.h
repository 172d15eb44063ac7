#pragma once

#include "instrument/Connection.h"
#include "instrument/Timing.h"

#include <QTcpSocket>

#include <chrono>

namespace zentrel {

// A blocking TCP channel. Every read ends with a silence window (`timeout`, 0.07 s by default):
// it returns once that long has passed with nothing arriving, or at once when the peer closes.
class SocketConnection : public Connection
{
public:
    // Connects within connectTimeout or throws SocketError.
    SocketConnection(const QString &host, int port, double timeout = timing::kSocketSilence,
                     std::chrono::milliseconds firstAnswer = timing::kFirstAnswer,
                     std::chrono::milliseconds connectTimeout = timing::kConnect);
    ~SocketConnection() override;

    QString read(bool wait) override;
    void write(const QByteArray &cmd) override;
    void close() override;
    QString toString() const override;

    const QString &host() const { return m_host; }
    int port() const { return m_port; }

private:
    bool peerClosed() const;
    // Ends the read with a SocketError when the answer breaks its bounds.
    void checkBounds(const QByteArray &collected, std::chrono::steady_clock::time_point started);

    QString m_host;
    int m_port;
    int m_silenceMs;
    std::chrono::milliseconds m_firstAnswer;
    QTcpSocket m_socket;
};

} // namespace zentrel
