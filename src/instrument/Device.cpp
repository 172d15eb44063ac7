#include "instrument/Device.h"

#include "core/Log.h"
#include "instrument/Errors.h"
#include "instrument/Formatters.h"
#include "instrument/SerialConnection.h"
#include "instrument/SocketConnection.h"

#include <chrono>

namespace zentrel {

Device::Device(const QString &addr, int port, double serial_timeout)
{
    if (port != 0)
        add_connection(std::make_unique<SocketConnection>(addr, port));
    else if (!addr.isEmpty())
        add_connection(std::make_unique<SerialConnection>(addr, serial_timeout));
}

Device::~Device() { close(); }

void Device::add_connection(std::unique_ptr<Connection> connection)
{
    connection->setStopFlag(m_stop);
    m_connections.push_back(std::move(connection));
}

void Device::setStopFlag(const std::atomic<bool> *stop)
{
    m_stop = stop;
    for (const auto &connection : m_connections)
        connection->setStopFlag(stop);
}

Connection *Device::connection() const { return m_connections.empty() ? nullptr : m_connections.front().get(); }

void Device::close()
{
    for (const auto &connection : m_connections)
        connection->close();
}

Device &Device::operator[](const Word &word)
{
    m_currentSelection << word.text();
    return *this;
}

Response Device::operator()(const Words &args, const CallOptions &options)
{
    QStringList words;
    words.swap(m_currentSelection); // nothing stays pending, even if the exchange fails
    for (const Word &arg : args)
        words << arg.text();

    const std::optional<QString> answer = command(words.join(QLatin1Char(' ')), options.response, options.sleep_time);
    if (!options.response)
        return answer ? Response(*answer) : Response();
    if (!options.format || *options.format == QLatin1String("none"))
        return answer ? Response(*answer) : Response();

    const Formatter formatter = findFormatter(*options.format);
    if (!formatter) {
        zentrelLog().warning(QStringLiteral("Formatter not found"));
        return answer ? Response(*answer) : Response();
    }
    if (*options.format == QLatin1String("auto"))
        return process_auto(answer);
    if (!answer)
        throw ValueError(QStringLiteral("No answer to convert with '%1': there is no open connection")
                             .arg(*options.format)
                             .toStdString());
    return formatter(*answer);
}

std::optional<QString> Device::command(const QString &cmd, bool returns, std::optional<double> sleep_time,
                                       AnswerEnd end)
{
    if (sleep_time) {
        // The standard pause is the instrument's rest between commands: time spent since the last
        // exchange ended counts towards it. Any other pause is taken in full.
        const bool standard = *sleep_time == timing::kCommandPause;
        const auto since = standard && m_lastExchange ? *m_lastExchange : m_clock->now();
        const double pause = standard ? m_commandPause : *sleep_time;
        if (pause > 0)
            m_clock->sleepUntil(since +
                                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pause)));
    }
    Connection *channel = connection();
    if (!channel) {
        zentrelLog().error(
            QStringLiteral("Can't send command '%1'                because there are no open connections'").arg(cmd));
        zentrelLog().error(
            QStringLiteral("Can't send command '%1'            because there are no open connections").arg(cmd));
        return std::nullopt;
    }
    zentrelLog().debug(QStringLiteral("%1 <- %2").arg(channel->toString(), cmd));
    m_lastExchange.reset(); // a failed exchange leaves the instrument's state unknown: rest in full
    channel->write(cmd.toUtf8());
    m_lastWritten = m_clock->now();
    const QString answer = channel->read(returns, end);
    m_lastExchange = m_clock->now();
    if (Log::enabled(LogLevel::Debug) && !answer.isEmpty())
        zentrelLog().debug(
            QStringLiteral("%1 -> %2")
                .arg(channel->toString(), QString(answer).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
    return answer;
}

SerialRecord Device::serial()
{
    const std::optional<QString> answer =
        command(QStringLiteral("serial"), true, timing::kCommandPause, AnswerEnd::Silence);
    if (!answer)
        throw ValueError("No serial-number record: there is no open connection");
    return SerialRecord::fromAnswer(*answer);
}

QString Device::toString() const
{
    const Connection *channel = connection();
    return QStringLiteral("<Device connection=%1/>").arg(channel ? channel->toString() : QStringLiteral("None"));
}

} // namespace zentrel
