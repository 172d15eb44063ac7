/*
 * Plays an instrument from one thread over a loopback socket or a pseudo-terminal. The constructor
 * opens the channel before it starts the thread, so port() or devicePath() holds as soon as the
 * object exists. The thread polls the channel together with a wake pipe, and serve() records each
 * chunk under the mutex and then carries out the script's steps. The destructor writes to the
 * pipe, joins the thread and closes the descriptors.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

ScriptedPeer::ScriptedPeer(Kind kind, PeerScript script) : m_kind(kind), m_script(std::move(script))
{
    if (pipe(m_wakeFds) != 0)
        throw std::runtime_error("pipe failed");
    if (kind == Kind::Tcp) {
        m_listenFd = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 here, so the system picks a free one, and getsockname() below reads
        // back which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(m_listenFd, 8) != 0 ||
            getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread(&ScriptedPeer::runTcp, this);
    } else {
        char name[256] = {};
        if (openpty(&m_masterFd, &m_slaveFd, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        // Raw from the start, and the slave kept open here so the master never sees a hang-up
        // between the program's short-lived openings.
        termios settings{};
        tcgetattr(m_slaveFd, &settings);
        cfmakeraw(&settings);
        tcsetattr(m_slaveFd, TCSANOW, &settings);
        m_devicePath = QString::fromLocal8Bit(name);
        m_thread = std::thread(&ScriptedPeer::runPty, this);
    }
}

ScriptedPeer::~ScriptedPeer()
{
    // The thread never reads this byte, so the pipe stays readable and the next poll() it reaches
    // returns at once. The join comes before the closing because the thread uses the descriptors
    // until it ends; steps of a script already under way are finished first.
    const char stop = 'x';
    (void)!write(m_wakeFds[1], &stop, 1);
    m_thread.join();
    for (int fd : {m_listenFd, m_masterFd, m_slaveFd, m_wakeFds[0], m_wakeFds[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QByteArray ScriptedPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray all;
    for (const QByteArray &chunk : m_chunks)
        all += chunk;
    return all;
}

std::vector<QByteArray> ScriptedPeer::chunks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunks;
}

bool ScriptedPeer::serve(int fd, bool allowClose)
{
    char buffer[4096];
    // One read makes one chunk of at most 4096 bytes, so a message may come split, or joined with
    // the next. End of stream and a read error both count as the other side gone.
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    const QByteArray chunk(buffer, static_cast<int>(count));
    {
        // Recorded before the script answers, so whoever has got the reply also finds the chunk in
        // received(). The lock is released before the script's delays, which would otherwise hold
        // up readers.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chunks.push_back(chunk);
    }
    for (const PeerAction &action : m_script(chunk)) {
        if (action.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
        if (!action.bytes.isEmpty())
            (void)!::write(fd, action.bytes.constData(), static_cast<size_t>(action.bytes.size()));
        // Closing skips the steps after it. A pseudo-terminal ignores the flag, since its one
        // master serves all openings of the device.
        if (action.close && allowClose)
            return false;
    }
    return true;
}

void ScriptedPeer::runTcp()
{
    for (;;) {
        pollfd waitAccept[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        poll(waitAccept, 2, -1);
        if (waitAccept[1].revents)
            return;
        // Clients are served one at a time; another waits in the listen backlog until this one has
        // gone.
        const int client = accept(m_listenFd, nullptr, nullptr);
        if (client < 0)
            continue;
        ++m_connections;
        for (;;) {
            pollfd waitData[2] = {{client, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
            poll(waitData, 2, -1);
            if (waitData[1].revents) {
                ::close(client);
                return;
            }
            if (!serve(client, true))
                break;
        }
        ::close(client);
    }
}

void ScriptedPeer::runPty()
{
    for (;;) {
        pollfd waitData[2] = {{m_masterFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        poll(waitData, 2, -1);
        if (waitData[1].revents)
            return;
        // The result does not matter here: there is no connection to give up, and only the wake
        // pipe ends the loop.
        serve(m_masterFd, false);
    }
}

PeerScript replyAlways(const QByteArray &answer)
{
    // The answer is captured by value, so the script may outlive the caller's argument.
    return [answer](const QByteArray &) { return std::vector<PeerAction>{{0, answer, false}}; };
}
