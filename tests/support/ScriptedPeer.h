#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One step of a peer's answer to a chunk it received.
struct PeerAction
{
    int delayMs = 0;    // pause before this step
    QByteArray bytes;   // written in one write (may be empty)
    bool close = false; // then close the connection (TCP only)
};

// The peer's script: what to do with each chunk of bytes read from the program.
using PeerScript = std::function<std::vector<PeerAction>(const QByteArray &chunk)>;

// A scripted instrument stand-in on a real channel: a loopback TCP server on an ephemeral port
// or a pseudo-terminal. It records every byte received and answers by its script, on its own
// thread, with plain system calls so it shares nothing with the code under test.
class ScriptedPeer
{
public:
    enum class Kind { Tcp, Pty };

    ScriptedPeer(Kind kind, PeerScript script);
    ~ScriptedPeer();

    quint16 port() const { return m_port; }             // TCP
    QString devicePath() const { return m_devicePath; } // pty
    QByteArray received() const;
    std::vector<QByteArray> chunks() const;
    int connectionCount() const { return m_connections.load(); }

private:
    void runTcp();
    void runPty();
    // Reads what fd has and acts on it; false when the peer side went away.
    bool serve(int fd, bool allowClose);

    Kind m_kind;
    PeerScript m_script;
    int m_listenFd = -1;
    int m_masterFd = -1;
    int m_slaveFd = -1;
    int m_wakeFds[2] = {-1, -1};
    quint16 m_port = 0;
    QString m_devicePath;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_chunks;
    std::thread m_thread;
};

// Replies `answer` to every chunk.
PeerScript replyAlways(const QByteArray &answer);
