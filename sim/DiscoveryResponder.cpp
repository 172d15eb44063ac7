/*
 * Waits on a UDP socket for a four-byte probe and answers its sender from a second socket. The
 * constructor binds both sockets, then starts the poll loop; the destructor stops it before
 * closing them, since the loop uses both. The loop ends only when the wake descriptor reports an
 * event.
 */
#include "DiscoveryResponder.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

const char kProbe[] = "zent";
const char kReply[] = "M250";

int boundUdpSocket(in_addr_t address, quint16 port, bool shared)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Several simulated instruments may listen on one port; each gets its copy of a broadcast.
    if (shared)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        throw std::runtime_error(
            QStringLiteral("cannot bind UDP port %1: %2").arg(port).arg(strerror(errno)).toStdString());
    }
    return fd;
}

} // namespace

DiscoveryResponder::DiscoveryResponder(quint16 port, const QString &ownAddress, int replyDelayMs)
    : m_replyDelayMs(replyDelayMs)
{
    in_addr own{};
    if (inet_pton(AF_INET, ownAddress.toLatin1().constData(), &own) != 1)
        throw std::runtime_error(("not an IPv4 address: " + ownAddress).toStdString());
    m_listenFd = boundUdpSocket(htonl(INADDR_ANY), port, true);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // With port 0 the system picks a free port, so the number actually bound is read back for
    // port().
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&local), &length);
    m_port = ntohs(local.sin_port);
    // Replies leave from a socket bound to the instrument's own address, since one bound to every
    // interface would let routing choose the source address.
    m_replyFd = boundUdpSocket(own.s_addr, 0, false);
    start();
}

DiscoveryResponder::~DiscoveryResponder()
{
    stop();
    ::close(m_listenFd);
    ::close(m_replyFd);
}

void DiscoveryResponder::run(int wakeFd)
{
    for (;;) {
        pollfd watched[2] = {{wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0)
            continue;
        if (watched[0].revents)
            return;
        char buffer[64];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t count =
            recvfrom(m_listenFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&sender), &length);
        // The buffer is larger than the probe so that a longer datagram shows its real length; cut
        // to four bytes, "zentrel" would pass as a probe.
        if (count != 4 || std::memcmp(buffer, kProbe, 4) != 0)
            continue;
        if (m_replyDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_replyDelayMs));
        sendto(m_replyFd, kReply, 4, 0, reinterpret_cast<sockaddr *>(&sender), length);
    }
}

} // namespace sim
