/*
 * Gives the channel's base operations bodies that log an error and return normally, and turns
 * answer bytes into text.
 */
#include "zentrel/Connection.h"

#include "zentrel/Log.h"

namespace zentrel {

namespace {

void notImplemented(const char *operation)
{
    rootLog().error(QStringLiteral("Method not implemented (%1)").arg(QLatin1String(operation)));
}

} // namespace

QString Connection::read(bool wait)
{
    notImplemented(wait ? "read with wait" : "read without wait");
    return QString();
}

void Connection::write(const QByteArray &)
{
    notImplemented("write");
}

void Connection::close()
{
    notImplemented("close");
}

QString decodeAnswer(const QByteArray &bytes)
{
    // The explicit size carries the conversion past a NUL: the bytes "A", NUL, "B" give three
    // characters.
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QString Connection::toString() const
{
    return QStringLiteral("<Connection />");
}

} // namespace zentrel
