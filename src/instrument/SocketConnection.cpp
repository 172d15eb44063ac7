/*
 * Carries commands and answers over one TCP connection with blocking calls. write() first clears
 * out stray bytes, then sends; read() waits for the first bytes if asked to, gathers the rest
 * through take() and passes them to decodeAnswer(). take() has the size and time bounds checked
 * after each chunk. A breach aborts the socket, after which write() refuses to send, so a new
 * connection is needed.
 */
#include "instrument/SocketConnection.h"

#include "core/Log.h"
#include "instrument/Errors.h"

#include <cmath>

namespace zentrel {

namespace {

constexpr qint64 kReceiveSize = 576;

// Rounds instead of truncating, as a product such as 0.07 * 1000 need not come out as a whole
// number in floating point.
int toMilliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000.0)); }

} // namespace

SocketConnection::SocketConnection(const QString &host, int port, double timeout, std::chrono::milliseconds firstAnswer,
                                   std::chrono::milliseconds connectTimeout)
    : m_host(host), m_port(port), m_silenceMs(toMilliseconds(timeout)), m_firstAnswer(firstAnswer)
{
    m_socket.connectToHost(host, static_cast<quint16>(port));
    if (!m_socket.waitForConnected(static_cast<int>(connectTimeout.count()))) {
        const QString reason = m_socket.errorString();
        m_socket.abort();
        throw SocketError(QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(port).arg(reason).toStdString());
    }
}

SocketConnection::~SocketConnection() { m_socket.abort(); }

// Also true once this side has called close() or aborted the socket.
bool SocketConnection::peerClosed() const
{
    return m_socket.state() != QAbstractSocket::ConnectedState ||
           m_socket.error() == QAbstractSocket::RemoteHostClosedError;
}

QString SocketConnection::read(bool wait, AnswerEnd end)
{
    QByteArray collected;
    if (wait) {
        const auto deadline = std::chrono::steady_clock::now() + m_firstAnswer;
        // Bytes are looked for first, so an answer sent just before the peer closed is still read;
        // the close is tested before the deadline so that it is reported as such and not as a
        // missing answer.
        while (m_socket.bytesAvailable() == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (peerClosed())
                throw SocketError(QStringLiteral("The instrument at %1:%2 closed the connection without answering")
                                      .arg(m_host)
                                      .arg(m_port)
                                      .toStdString());
            if (left.count() <= 0)
                throw NoAnswerError(QStringLiteral("The instrument at %1:%2 did not answer within %3 s")
                                        .arg(m_host)
                                        .arg(m_port)
                                        .arg(m_firstAnswer.count() / 1000.0)
                                        .toStdString());
            checkStop();
            // Capped by the time left, so the last slice does not overrun the deadline, and by
            // kStopSliceMs, so that checkStop() gets its turn.
            m_socket.waitForReadyRead(static_cast<int>(std::min<qint64>(left.count(), kStopSliceMs)));
        }
    }
    const auto started = std::chrono::steady_clock::now();
    if (!wait || end == AnswerEnd::Silence) {
        // Until a silence window passes or the peer closes, within the bounds of one answer.
        for (;;) {
            take(collected, started);
            // Each piece that arrives restarts the window; the bounds checked in take() keep a
            // steady sender from holding the read forever.
            if (peerClosed() || !m_socket.waitForReadyRead(m_silenceMs)) {
                // Picks up bytes that came in together with the close.
                take(collected, started);
                break;
            }
        }
    } else {
        // Until the answer's line feed with nothing after it, or a gap no retransmission explains.
        for (;;) {
            take(collected, started);
            const bool whole = collected.endsWith('\n');
            // An answer that so far reads "1.5" waits up to 1000 ms for more; once its line feed
            // is there, the wait is 0.
            const int gapMs = whole ? 0 : static_cast<int>(timing::kAnswerPieceGap.count());
            if (peerClosed() || !m_socket.waitForReadyRead(gapMs)) {
                take(collected, started);
                break;
            }
        }
    }
    return decodeAnswer(collected);
}

void SocketConnection::take(QByteArray &collected, std::chrono::steady_clock::time_point started)
{
    while (m_socket.bytesAvailable() > 0) {
        collected += m_socket.read(kReceiveSize);
        checkBounds(collected, started);
    }
}

void SocketConnection::checkBounds(const QByteArray &collected, std::chrono::steady_clock::time_point started)
{
    const QString problem = answerOutOfBounds(collected, started);
    if (problem.isEmpty())
        return;
    m_socket.abort(); // what is still coming belongs to no command
    throw SocketError(QStringLiteral("The instrument at %1:%2 %3").arg(m_host).arg(m_port).arg(problem).toStdString());
}

void SocketConnection::write(const QByteArray &cmd)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        throw SocketError(QStringLiteral("The connection to %1:%2 is closed").arg(m_host).arg(m_port).toStdString());
    // waitForReadyRead(0) also brings in bytes the system has received but the socket has not yet
    // buffered.
    if (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(0)) {
        const QByteArray stray = m_socket.readAll();
        zentrelLog().warning(QStringLiteral("%1 sent bytes no command asked for, dropped before '%2': %3")
                                 .arg(toString(), QString::fromUtf8(cmd), visibleText(decodeAnswer(stray))));
    }
    m_socket.write(cmd);
    while (m_socket.bytesToWrite() > 0) {
        // The limit applies to each wait, so a drain that keeps progressing may take longer in
        // all.
        if (!m_socket.waitForBytesWritten(static_cast<int>(timing::kWriteDrain.count())))
            throw SocketError(QStringLiteral("Cannot send to %1:%2: %3")
                                  .arg(m_host)
                                  .arg(m_port)
                                  .arg(m_socket.errorString())
                                  .toStdString());
    }
}

void SocketConnection::close() { m_socket.abort(); }

QString SocketConnection::toString() const { return QStringLiteral("<Socket %1:%2 />").arg(m_host).arg(m_port); }

} // namespace zentrel
