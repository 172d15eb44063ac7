#pragma once

#include "zentrel/Connection.h"

#include <QString>

namespace sim {

class InstrumentModel;

// A channel straight into an instrument model, with no I/O: for tests and benchmarks that push
// many readings through an engine. A dropped link throws zentrel::SocketError; a query the model
// leaves unanswered throws zentrel::NoAnswerError at once.
class InProcessConnection : public zentrel::Connection
{
public:
    explicit InProcessConnection(InstrumentModel &model);

    QString read(bool wait) override;
    void write(const QByteArray &cmd) override;
    void close() override;
    QString toString() const override;

private:
    InstrumentModel &m_model;
    QByteArray m_pending;
    bool m_closed = false;
};

} // namespace sim
