#pragma once

#include "instrument/Connection.h"
#include "instrument/Device.h"

#include <QString>

#include <functional>
#include <memory>

namespace sim {

class InstrumentModel;

// A channel straight into an instrument model, with no I/O: for tests and benchmarks that push
// many readings through an engine. A dropped link throws zentrel::SocketError; a query the model
// leaves unanswered throws zentrel::NoAnswerError at once.
class InProcessConnection : public zentrel::Connection
{
public:
    explicit InProcessConnection(InstrumentModel &model);

    QString read(bool wait, zentrel::AnswerEnd end = zentrel::AnswerEnd::LineFeed) override;
    void write(const QByteArray &cmd) override;
    void close() override;
    QString toString() const override;

private:
    InstrumentModel &m_model;
    QByteArray m_pending;
    bool m_closed = false;
};

// A device factory (address and port ignored) whose Devices reach the model in-process, pausing
// commandPause seconds before each command (the protocol's 1 ms by default).
std::function<std::unique_ptr<zentrel::Device>(const QString &, int)> inProcessDevices(InstrumentModel &model,
                                                                                       double commandPause = 0.001);

} // namespace sim
