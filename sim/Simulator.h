#pragma once

#include "DiscoveryResponder.h"
#include "InstrumentModel.h"
#include "PtyServer.h"
#include "TcpCommandServer.h"

#include <memory>

namespace sim {

struct SimulatorOptions
{
    InstrumentOptions instrument;
    QString host = QStringLiteral("127.0.0.1");
    bool tcp = true;
    quint16 tcpPort = 0; // 0: a free port
    bool discovery = false;
    quint16 discoveryPort = 8889;
    int discoveryDelayMs = 0; // hold each discovery reply back this long
    bool serial = true;
    QString linkPath; // symbolic link to the pseudo-terminal, when set
};

// One simulated instrument with the transports asked for, each serving on its own thread from
// construction to destruction. Tests start it in-process; photrel-sim wraps it.
class Simulator
{
public:
    explicit Simulator(SimulatorOptions options = {});
    ~Simulator();

    InstrumentModel &model() { return *m_model; }
    const QString &host() const { return m_options.host; }
    quint16 tcpPort() const { return m_tcp ? m_tcp->port() : 0; }
    quint16 discoveryPort() const { return m_discovery ? m_discovery->port() : 0; }
    QString serialPath() const { return m_pty ? m_pty->devicePath() : QString(); }

private:
    SimulatorOptions m_options;
    std::unique_ptr<InstrumentModel> m_model;
    std::unique_ptr<TcpCommandServer> m_tcp;
    std::unique_ptr<PtyServer> m_pty;
    std::unique_ptr<DiscoveryResponder> m_discovery;
};

} // namespace sim
