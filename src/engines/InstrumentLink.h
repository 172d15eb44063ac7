#pragma once

#include "instrument/Device.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// How engines reach the instrument: one channel kept open for a run, made by one factory (the real
// channels in the program; tests may reach a simulator in-process), and the channel-level exchanges
// they share. A channel that failed is closed and the next use opens a fresh one; the run's end
// closes it. Used on the engine's thread only.
class InstrumentLink
{
public:
    using DeviceFactory = std::function<std::unique_ptr<zentrel::Device>(const QString &address, int port)>;

    // The run's channel for one short group of commands. When the group ends in an exception the
    // channel is dropped, never reused.
    class Lease
    {
    public:
        explicit Lease(const InstrumentLink &link);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        zentrel::Device &operator*() const { return *m_device; }
        zentrel::Device *operator->() const { return m_device; }

    private:
        const InstrumentLink &m_link;
        zentrel::Device *m_device;
        int m_exceptions;
    };

    // Keeps the channel open from its first use until the scope ends, then closes it.
    class RunScope
    {
    public:
        explicit RunScope(const InstrumentLink &link) : m_link(link) {}
        ~RunScope() { m_link.close(); }
        RunScope(const RunScope &) = delete;
        RunScope &operator=(const RunScope &) = delete;

    private:
        const InstrumentLink &m_link;
    };

    // The program's factory: a serial port for port 0, else TCP.
    static DeviceFactory realDevices();
    // 0 (serial) for an address containing "COM" or not an IPv4 address (a device path such as
    // /dev/ttyUSB0); the instrument's TCP command port for an IPv4 address.
    static int portFor(const QString &address);
    // Why the address reaches no instrument: neither an IPv4 address (four decimal numbers 0 to
    // 255, no leading zeros) nor a serial port of this system (a terminal device such as
    // /dev/ttyUSB0 or a pseudo-terminal; "COM3" on Windows); nothing when it is one of them.
    static std::optional<QString> addressProblem(const QString &address);

    // The channels' pauses and the engine's waits go by the clock, which must outlive the link.
    explicit InstrumentLink(DeviceFactory factory = realDevices(), Clock &clock = Clock::steady());

    Clock &clock() const { return m_clock; }

    // Every channel made after this ends its waits for an answer once the flag is set
    // (zentrel::StoppedError); the flag must outlive the link.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }

    void configure(const QString &address, const QString &smu);
    const QString &address() const { return m_address; }
    int port() const { return m_port; }
    const QString &smu() const { return m_smu; }

    // The channel for one group of commands: the open one, or a fresh one.
    Lease open() const;
    // Closes the channel; the next use opens a fresh one.
    void close() const;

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
    Clock &m_clock;
    // The open channel: a cache, so the const exchanges may open and drop it.
    mutable std::unique_ptr<zentrel::Device> m_device;
    const std::atomic<bool> *m_stop = nullptr;
    QString m_address;
    int m_port = 0;
    QString m_smu = QStringLiteral("smu1");
};
