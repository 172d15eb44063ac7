#pragma once

#include "ServiceThread.h"

#include <QString>

namespace sim {

// Answers the 4-byte discovery probe "zent" on a UDP port of every interface (so a limited
// broadcast reaches it too) with a short reply sent from the instrument's own address; ignores
// anything else.
class DiscoveryResponder : public ServiceThread
{
public:
    // Throws std::runtime_error when the port cannot be bound.
    // replyDelayMs holds each reply back, as a slow or distant instrument would.
    DiscoveryResponder(quint16 port, const QString &ownAddress, int replyDelayMs = 0);
    ~DiscoveryResponder() override;

    quint16 port() const { return m_port; }

private:
    void run(int wakeFd) override;

    int m_replyDelayMs;
    quint16 m_port = 0;
    int m_listenFd = -1;
    int m_replyFd = -1;
};

} // namespace sim
