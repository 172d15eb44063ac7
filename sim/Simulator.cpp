/*
 * Builds one instrument model and, as the options ask, a TCP and a serial server that share it and
 * a discovery responder.
 */
#include "Simulator.h"

namespace sim {

Simulator::Simulator(SimulatorOptions options)
    : m_options(std::move(options)), m_model(std::make_unique<InstrumentModel>(m_options.instrument))
{
    if (m_options.tcp)
        m_tcp = std::make_unique<TcpCommandServer>(*m_model, m_options.host, m_options.tcpPort);
    if (m_options.serial)
        m_pty = std::make_unique<PtyServer>(*m_model, m_options.linkPath);
    if (m_options.discovery)
        m_discovery =
            std::make_unique<DiscoveryResponder>(m_options.discoveryPort, m_options.host, m_options.discoveryDelayMs);
}

// Members are destroyed in reverse order, so the servers stop before the model they refer to goes.
Simulator::~Simulator() = default;

} // namespace sim
