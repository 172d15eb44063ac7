#pragma once

#include "core/DeviceAddressMap.h"
#include "instrument/Network.h"

#include <QHostAddress>
#include <QStringList>

#include <chrono>
#include <optional>

// Instrument discovery: serial ports first, then the local network. Blocks until done; runs on the
// user-interface thread at start-up and on request.
namespace FindDevices {

struct Options
{
    // Serial ports to probe; nullopt: every port of this platform that opens now. The probe writes
    // to each, and a lab PC may have other equipment (or the kernel console) on some: the default
    // is PHOTREL_SERIAL_PORTS when set, the exact list (colon-separated; empty means none).
    std::optional<QStringList> serialCandidates = configuredSerialPorts();
    // Where the "zent" probe goes: PHOTREL_DISCOVERY_ADDRESS when set, else the limited broadcast.
    QHostAddress broadcastAddress = defaultBroadcastAddress();
    quint16 discoveryPort = zentrel::kDiscoveryPort;
    int commandPort = zentrel::kCommandPort;
    // How long the TCP connection to a replying address may take, and how long it may take to
    // answer each check (an instrument answers in milliseconds; one that replies to the probe but
    // not to commands must not hold the search for the engines' 10 s).
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(1);
    std::chrono::milliseconds answerTimeout = std::chrono::seconds(1);

    static QHostAddress defaultBroadcastAddress();
    static std::optional<QStringList> configuredSerialPorts();
};

// The device address map: serial instruments in port-listing order, then network instruments in
// reply order. Instruments of year 67 and devices that are not instruments are left out.
DeviceAddressMap findDevices(const Options &options = Options());

// The instrument at that one address (a serial port, or an IPv4 address on the network), as a
// search would find it there: the map holds its board label, or nothing when no instrument of ours
// answers.
DeviceAddressMap identify(const QString &address, const Options &options = Options());

// The serial ports among candidates that answer "product id" with "M-250" within 0.1 s.
QStringList probeSerialPorts(const QStringList &candidates);

// The addresses that answered the "zent" probe, in order of arrival (repeats kept). Empty when
// the socket cannot be bound or the probe cannot be sent.
QList<QHostAddress> searchNetwork(const Options &options);

} // namespace FindDevices
