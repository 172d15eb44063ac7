#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>

namespace zentrel {

// How an expected answer ends: at its line feed (every answer of the command vocabulary ends in
// exactly one), or at a silence, for the serial-number record, whose line end is optional.
enum class AnswerEnd { LineFeed, Silence };

// The byte channel to one instrument. The base operations only log that they are not implemented.
// A channel belongs to the thread that made it.
class Connection
{
public:
    virtual ~Connection() = default;

    // Returns the answer text. With wait, first waits for answer data (bounded; NoAnswerError when
    // none comes) and gathers the answer up to its end; without, takes only what is already arriving.
    virtual QString read(bool wait, AnswerEnd end = AnswerEnd::LineFeed);
    // Sends the bytes of one command, unchanged.
    virtual void write(const QByteArray &cmd);
    virtual void close();
    virtual QString toString() const;
    // A flag whose setting ends a wait for an answer within kStopSliceMs with StoppedError; the
    // flag must outlive the connection. Any thread may set it.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }

protected:
    Connection() = default;
    // Throws StoppedError when the stop flag is set.
    void checkStop() const;

    static constexpr int kStopSliceMs = 100;
    const std::atomic<bool> *m_stop = nullptr;
};

// The text with its NUL characters shown as "\0", for a message that must not end at the first.
QString visibleText(QString text);

// Channel bytes as text, decoded as UTF-8 with NUL characters kept (an error flag answer holds one).
QString decodeAnswer(const QByteArray &bytes);

// Why an answer gathered so far breaks the bounds of timing::kLongestAnswer and
// timing::kAnswerGathering (counted from `since`), or an empty text while it keeps within them.
QString answerOutOfBounds(const QByteArray &collected, std::chrono::steady_clock::time_point since);

} // namespace zentrel
