#pragma once

#include "zentrel/Device.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// How engines reach the instrument: one fresh Device per short group of commands, made by one
// factory (the real channels in the program; tests may reach a simulator in-process), and the
// channel-level exchanges they share. Used on the engine's thread only.
class InstrumentLink
{
public:
    using DeviceFactory = std::function<std::unique_ptr<zentrel::Device>(const QString &address, int port)>;

    // The program's factory: a serial port for port 0, else TCP.
    static DeviceFactory realDevices();
    // 0 (serial) for an address containing "COM" or not an IPv4 address (a device path such as
    // /dev/ttyUSB0); the instrument's TCP command port for an IPv4 address.
    static int portFor(const QString &address);

    explicit InstrumentLink(DeviceFactory factory = realDevices());

    void configure(const QString &address, const QString &smu);
    const QString &address() const { return m_address; }
    int port() const { return m_port; }
    const QString &smu() const { return m_smu; }

    // Opens the connection of one operation; closed when the Device goes out of scope.
    std::unique_ptr<zentrel::Device> open() const;

    // smuN set <what> <value>, no answer read.
    void set(zentrel::Device &device, const QString &what, const zentrel::Word &value) const;
    // smuN oneshot <v>: the first (voltage, current) pair, or nothing when the answer holds none
    // (compliance). Throws zentrel::ValueError for an answer that is neither.
    std::optional<std::pair<double, double>> oneshot(zentrel::Device &device, double voltage) const;
    // smuN measure: as oneshot, at the voltage already set.
    std::optional<std::pair<double, double>> measure(zentrel::Device &device) const;
    // smuN measurei: the current; throws zentrel::ValueError when the answer has no first value.
    double measureCurrent(zentrel::Device &device) const;
    // smuN get error: whether the channel reports its error (compliance) state.
    bool errorState(zentrel::Device &device) const;

private:
    DeviceFactory m_factory;
    QString m_address;
    int m_port = 0;
    QString m_smu = QStringLiteral("smu1");
};
