#include "instrument/Connection.h"

#include "core/Log.h"
#include "instrument/Errors.h"
#include "instrument/Timing.h"

namespace zentrel {

namespace {

void notImplemented(const char *operation)
{
    rootLog().error(QStringLiteral("Method not implemented (%1)").arg(QLatin1String(operation)));
}

} // namespace

QString Connection::read(bool wait, AnswerEnd)
{
    notImplemented(wait ? "read with wait" : "read without wait");
    return QString();
}

void Connection::write(const QByteArray &) { notImplemented("write"); }

void Connection::close() { notImplemented("close"); }

QString decodeAnswer(const QByteArray &bytes) { return QString::fromUtf8(bytes.constData(), bytes.size()); }

void Connection::checkStop() const
{
    if (m_stop && m_stop->load())
        throw StoppedError("The wait for the instrument's answer was stopped");
}

QString visibleText(QString text) { return text.replace(QChar(0), QStringLiteral("\\0")); }

QString Connection::toString() const { return QStringLiteral("<Connection />"); }

QString answerOutOfBounds(const QByteArray &collected, std::chrono::steady_clock::time_point since)
{
    if (collected.size() > timing::kLongestAnswer)
        return QStringLiteral("sent more than %1 bytes in one answer").arg(timing::kLongestAnswer);
    if (std::chrono::steady_clock::now() - since > timing::kAnswerGathering)
        return QStringLiteral("kept sending for more than %1 s").arg(timing::kAnswerGathering.count() / 1000.0);
    return QString();
}

} // namespace zentrel
