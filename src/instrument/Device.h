#pragma once

#include "core/Clock.h"
#include "instrument/Connection.h"
#include "instrument/Response.h"
#include "instrument/SerialRecord.h"
#include "instrument/Timing.h"
#include "instrument/Word.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zentrel {

// Options of one command call.
struct CallOptions
{
    // Whether an answer is expected; without one the raw text read is returned unconverted.
    bool response = true;
    // Name of the answer conversion in formatters(); nullopt or "none" give the raw text.
    std::optional<QString> format = QStringLiteral("auto");
    // Pause before the command is written, in seconds; nullopt means no pause. The standard pause
    // is counted from the end of the device's previous exchange.
    std::optional<double> sleep_time = timing::kCommandPause;
};

// The instrument command object. Words selected with operator[] accumulate until a call sends
// them, with the call's arguments, as one command of words joined by single blanks. Commands use
// the first channel only. The destructor closes every channel, so a Device is used in a scope.
// A Device and its channels belong to the thread that made them.
class Device
{
public:
    // port not 0: TCP to addr:port; else addr not empty: serial port addr; else no channel (every
    // command then logs the no-connection errors and yields nothing). Channel failures throw.
    explicit Device(const QString &addr = QString(), int port = 0, double serial_timeout = timing::kSerialTimeout);
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    void add_connection(std::unique_ptr<Connection> connection);
    // Every channel's waits for an answer end with StoppedError once the flag is set (see
    // Connection::setStopFlag); the flag must outlive the device.
    void setStopFlag(const std::atomic<bool> *stop);
    // The first channel, or nullptr.
    Connection *connection() const;
    void close();

    // Selects one more word of the command being built.
    Device &operator[](const Word &word);
    // Sends the selected words followed by args; returns the converted answer.
    Response operator()(const Words &args = {}, const CallOptions &options = {});
    // The raw exchange: pause, write, read (waiting for an answer when returns). Nothing when
    // there is no channel.
    std::optional<QString> command(const QString &cmd, bool returns = false,
                                   std::optional<double> sleep_time = timing::kCommandPause,
                                   AnswerEnd end = AnswerEnd::LineFeed);

    // When the last command's bytes had left (nothing before the first), on the device's clock.
    std::optional<Clock::time_point> lastWritten() const { return m_lastWritten; }
    // The clock of the pauses between commands and of lastWritten (the steady one unless set); it
    // must outlive the device.
    Clock &clock() const { return *m_clock; }
    void setClock(Clock &clock) { m_clock = &clock; }

    // Sends "serial" and reads the serial-number record; throws ValueError for an unreadable answer.
    SerialRecord serial();

    // The pause taken where a call asks for the standard one (timing::kCommandPause); for tests
    // and benchmarks against an in-process instrument, which needs no time between commands.
    void setCommandPause(double seconds) { m_commandPause = seconds; }

    const QStringList &current_selection() const { return m_currentSelection; }
    QString toString() const;

private:
    std::vector<std::unique_ptr<Connection>> m_connections;
    QStringList m_currentSelection;
    double m_commandPause = timing::kCommandPause;
    const std::atomic<bool> *m_stop = nullptr;
    // When the last exchange ended; empty before the first and after a failed one.
    std::optional<Clock::time_point> m_lastExchange;
    std::optional<Clock::time_point> m_lastWritten;
    Clock *m_clock = &Clock::steady();
};

// The instrument's second name.
using M150 = Device;

} // namespace zentrel
