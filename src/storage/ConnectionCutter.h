#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Bounds a database connection's calls on the client side: a call that outlives its bound has
// the connection's socket shut down under it, so it fails at once ("server closed the connection")
// instead of waiting for a server that may be frozen, where the server's own statement timeout
// never fires and TCP keeps the connection alive. The connection is then to be dropped and made
// anew. The socket is only shut down, never closed here, and is let go before its connection
// closes it, so a number reused elsewhere is never touched. Any thread may call cutNow; the others
// are the connection's thread's.
class ConnectionCutter
{
public:
    ConnectionCutter() = default;
    ~ConnectionCutter();
    ConnectionCutter(const ConnectionCutter &) = delete;
    ConnectionCutter &operator=(const ConnectionCutter &) = delete;

    // The connection is open on this socket (PostgreSQL's; SQLite has none, its waits bounded by
    // its busy timeout). Cut at once when cutNow came first.
    void attach(int socket);
    // The connection closes its socket.
    void detach();
    // A call begins that must end within bound; the connection is cut when it does not.
    void arm(std::chrono::milliseconds bound);
    // The call has ended.
    void disarm();
    // Cuts the connection now, whatever runs on it, and any it is yet to be attached to.
    void cutNow();

private:
    void watch();
    void shutDown(); // with m_mutex held

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_socket = -1;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_cut = false;
    bool m_ending = false;
    std::thread m_watcher;
};

// Arms a cutter for the scope of one call (nothing when there is no cutter).
class CutterArmed
{
public:
    CutterArmed(ConnectionCutter *cutter, std::chrono::milliseconds bound);
    ~CutterArmed();
    CutterArmed(const CutterArmed &) = delete;
    CutterArmed &operator=(const CutterArmed &) = delete;

private:
    ConnectionCutter *m_cutter;
};
