#pragma once

#include <QByteArray>
#include <QStringList>

namespace sim {

// Commands arrive with no terminator, and over a serial line two written a moment apart can
// arrive in one read; a new command begins at each head word (smu1, smu2, smartio, serial,
// product). Text before the first head word is kept as a command of its own.
QStringList splitCommands(const QByteArray &received);

class InstrumentModel;

// Answers the commands in received on fd: each answer in one write, after its delay. Returns false
// when the model drops the connection.
bool answerCommands(InstrumentModel &model, int fd, const QByteArray &received);

} // namespace sim
