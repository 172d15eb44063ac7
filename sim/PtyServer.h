#pragma once

#include "ServiceThread.h"

#include <QString>

#include <mutex>

namespace sim {

class InstrumentModel;

// The instrument's serial (USB) port, as a pseudo-terminal. Dropping the link hangs the terminal
// up, as an unplugged cable does, and a fresh one takes its place (under a new path; the optional
// link follows it).
class PtyServer : public ServiceThread
{
public:
    // Throws std::runtime_error when no pseudo-terminal can be made.
    PtyServer(InstrumentModel &model, const QString &linkPath = QString());
    ~PtyServer() override;

    QString devicePath() const;

private:
    void run(int wakeFd) override;
    void openTerminal();

    InstrumentModel &m_model;
    QString m_linkPath;
    mutable std::mutex m_mutex;
    QString m_devicePath;
    int m_masterFd = -1;
};

} // namespace sim
