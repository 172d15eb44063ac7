#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace zentrel {

// The byte channel to one instrument. The base operations only log that they are not implemented.
// A channel belongs to the thread that made it.
class Connection
{
public:
    virtual ~Connection() = default;

    // Returns the answer text. With wait, first waits for answer data (bounded; NoAnswerError when
    // none comes); without, takes only what is already arriving.
    virtual QString read(bool wait);
    // Sends the bytes of one command, unchanged.
    virtual void write(const QByteArray &cmd);
    virtual void close();
    virtual QString toString() const;

protected:
    Connection() = default;
};

// Channel bytes as text, decoded as UTF-8 with NUL characters kept (an error flag answer holds one).
QString decodeAnswer(const QByteArray &bytes);

// Why an answer gathered so far breaks the bounds of timing::kLongestAnswer and
// timing::kAnswerGathering (counted from `since`), or an empty text while it keeps within them.
QString answerOutOfBounds(const QByteArray &collected, std::chrono::steady_clock::time_point since);

} // namespace zentrel
