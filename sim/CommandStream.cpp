/*
 * Cuts received bytes into single commands, runs them in order through the instrument model and
 * writes the answers to a descriptor. Commands without an answer send nothing, and a drop or a
 * failed write ends the batch with its later commands unrun.
 */
#include "CommandStream.h"

#include "InstrumentModel.h"
#include "ServiceThread.h"

#include "instrument/Connection.h"

#include <QRegularExpression>

#include <chrono>
#include <thread>

namespace sim {

QStringList splitCommands(const QByteArray &received)
{
    static const QRegularExpression headWord(QStringLiteral("smu1|smu2|smartio|serial|product"));
    const QString text = zentrel::decodeAnswer(received);
    QStringList commands;
    // begin marks where the command still being collected starts; for "smu1 measuresmu2 measure"
    // the second match closes "smu1 measure" and the tail yields "smu2 measure".
    int begin = 0;
    auto matches = headWord.globalMatch(text);
    while (matches.hasNext()) {
        const int start = matches.next().capturedStart();
        if (start > begin)
            commands << text.mid(begin, start - begin).trimmed();
        begin = start;
    }
    if (begin < text.size())
        commands << text.mid(begin).trimmed();
    commands.removeAll(QString());
    return commands;
}

bool answerCommands(InstrumentModel &model, int fd, const QByteArray &received)
{
    for (const QString &command : splitCommands(received)) {
        const Reply reply = model.handle(command);
        if (reply.drop)
            return false;
        if (!reply.answer)
            continue;
        if (reply.delayMs > 0)
            model.clock().sleepFor(std::chrono::milliseconds(reply.delayMs));
        if (!writeAll(fd, reply.answer->constData(), reply.answer->size()))
            return false;
    }
    return true;
}

} // namespace sim
