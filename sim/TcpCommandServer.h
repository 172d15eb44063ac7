#pragma once

#include "ServiceThread.h"

#include <QString>

namespace sim {

class InstrumentModel;

// The instrument's TCP command port: any number of short connections, served on one thread.
class TcpCommandServer : public ServiceThread
{
public:
    // Listens on host:port (0 picks a free port) or throws std::runtime_error.
    TcpCommandServer(InstrumentModel &model, const QString &host, quint16 port);
    ~TcpCommandServer() override;

    quint16 port() const { return m_port; }
    const QString &host() const { return m_host; }

private:
    void run(int wakeFd) override;

    InstrumentModel &m_model;
    QString m_host;
    quint16 m_port = 0;
    int m_listenFd = -1;
};

} // namespace sim
