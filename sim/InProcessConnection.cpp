/*
 * Runs each written command through the model on the caller's thread and collects the answers
 * until the next read. A drop closes the link for good, so every later write throws. The factory
 * at the end wraps such a connection in a device.
 */
#include "InProcessConnection.h"

#include "CommandStream.h"
#include "InstrumentModel.h"

#include "instrument/Errors.h"

#include <chrono>

namespace sim {

InProcessConnection::InProcessConnection(InstrumentModel &model) : m_model(model) {}

void InProcessConnection::write(const QByteArray &cmd)
{
    if (m_closed)
        throw zentrel::SocketError("The in-process instrument link is closed");
    for (const QString &command : splitCommands(cmd)) {
        const Reply reply = m_model.handle(command);
        if (reply.drop) {
            m_closed = true;
            throw zentrel::SocketError("The in-process instrument dropped the link");
        }
        if (reply.delayMs > 0)
            m_model.clock().sleepFor(std::chrono::milliseconds(reply.delayMs));
        if (reply.answer)
            m_pending += *reply.answer;
    }
}

QString InProcessConnection::read(bool wait, zentrel::AnswerEnd)
{
    // The answers are already here when write returns, so waiting could not help; with wait false
    // an empty text comes back instead.
    if (wait && m_pending.isEmpty())
        throw zentrel::NoAnswerError("The in-process instrument did not answer");
    const QString text = zentrel::decodeAnswer(m_pending);
    m_pending.clear();
    return text;
}

void InProcessConnection::close() { m_closed = true; }

QString InProcessConnection::toString() const { return QStringLiteral("<InProcess />"); }

std::function<std::unique_ptr<zentrel::Device>(const QString &, int)> inProcessDevices(InstrumentModel &model,
                                                                                       double commandPause)
{
    // The lambda holds the model by reference, so the model must outlive the factory and the
    // devices it makes.
    return [&model, commandPause](const QString &, int) {
        auto device = std::make_unique<zentrel::Device>();
        device->setCommandPause(commandPause);
        device->add_connection(std::make_unique<InProcessConnection>(model));
        return device;
    };
}

} // namespace sim
