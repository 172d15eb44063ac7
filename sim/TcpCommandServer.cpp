/*
 * Serves the instrument model to TCP clients from one thread. The constructor binds and listens,
 * so a port already in use is reported to the caller, and then starts run(). That loop polls the
 * wake pipe, the listening socket and the open clients together, and passes each chunk read to
 * answerCommands(), whose false result closes that client. While one answer is being written the
 * other clients wait.
 */
#include "TcpCommandServer.h"

#include "CommandStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace sim {

TcpCommandServer::TcpCommandServer(InstrumentModel &model, const QString &host, quint16 port)
    : m_model(model), m_host(host)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
        throw std::runtime_error(("not an IPv4 address: " + host).toStdString());
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    socklen_t length = sizeof address;
    if (bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error(QStringLiteral("cannot listen on %1:%2").arg(host).arg(port).toStdString());
    }
    // getsockname() has replaced the requested port with the bound one, so a request for port 0
    // yields the port the system picked.
    m_port = ntohs(address.sin_port);
    start();
}

TcpCommandServer::~TcpCommandServer()
{
    stop();
    ::close(m_listenFd);
}

void TcpCommandServer::run(int wakeFd)
{
    std::vector<int> clients;
    for (;;) {
        std::vector<pollfd> watched = {{wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (int client : clients)
            watched.push_back({client, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents)
            break;
        if (watched[1].revents & POLLIN) {
            const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // A client that never reads fills its buffer: its answer gives up after a second
                // and the client is dropped, so the others and a quit are not held by it.
                const timeval sendLimit{1, 0};
                setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
                clients.push_back(client);
            }
        }
        // Entries 0 and 1 are the wake pipe and the listener. The loop runs over this pass's
        // snapshot, so erasing from clients does not disturb it, and a client accepted just above
        // is first read after the next poll.
        for (size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(watched[i].fd, buffer, sizeof buffer);
            // A count of 0 means the client closed its end; it is dropped just as after a read
            // error.
            const bool keep =
                count > 0 && answerCommands(m_model, watched[i].fd, QByteArray(buffer, static_cast<int>(count)));
            if (!keep) {
                ::close(watched[i].fd);
                clients.erase(std::find(clients.begin(), clients.end(), watched[i].fd));
            }
        }
    }
    for (int client : clients)
        ::close(client);
}

} // namespace sim
