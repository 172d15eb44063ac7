/*
 * Offers the instrument model on a pseudo-terminal. The service thread polls the master end and
 * passes what it reads to answerCommands() with that descriptor; a false result makes it open a
 * new terminal and close the old one. Programs open the slave end by the path from devicePath(),
 * which the mutex guards because the thread may replace it.
 */
#include "PtyServer.h"

#include "CommandStream.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// While no program has the terminal open the master reports a hang-up continuously; look again
// after this pause instead of spinning.
constexpr auto kNobodyThereNap = std::chrono::microseconds(500);

} // namespace

PtyServer::PtyServer(InstrumentModel &model, const QString &linkPath) : m_model(model), m_linkPath(linkPath)
{
    // The thread polls m_masterFd at once, so the terminal must exist before start().
    openTerminal();
    start();
}

PtyServer::~PtyServer()
{
    // The thread may still be using or replacing m_masterFd, so it is joined before the close.
    stop();
    ::close(m_masterFd);
    if (!m_linkPath.isEmpty())
        QFile::remove(m_linkPath);
}

void PtyServer::openTerminal()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // Raw until the program sets its own line settings, so nothing is echoed or translated.
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    ::close(slave);

    std::lock_guard<std::mutex> lock(m_mutex);
    m_masterFd = master;
    m_devicePath = QString::fromLocal8Bit(name);
    if (!m_linkPath.isEmpty()) {
        // QFile::link() does not replace an existing name, so the link to the previous terminal
        // goes first.
        QFile::remove(m_linkPath);
        QFile::link(m_devicePath, m_linkPath);
    }
}

QString PtyServer::devicePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devicePath;
}

void PtyServer::run(int wakeFd)
{
    for (;;) {
        pollfd watched[2] = {{wakeFd, POLLIN, 0}, {m_masterFd, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0)
            continue;
        if (watched[0].revents)
            return;
        if (!(watched[1].revents & POLLIN)) {
            std::this_thread::sleep_for(kNobodyThereNap);
            continue;
        }
        char buffer[4096];
        const ssize_t count = ::read(m_masterFd, buffer, sizeof buffer);
        if (count <= 0)
            continue;
        if (!answerCommands(m_model, m_masterFd, QByteArray(buffer, static_cast<int>(count)))) {
            // The old master stays open until the new pair exists, so the new device path cannot
            // repeat the old one.
            const int old = m_masterFd;
            openTerminal();
            ::close(old);
        }
    }
}

} // namespace sim
