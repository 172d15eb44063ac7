/*
 * Makes a random UUID for a new run and a name-based one for a run known by other facts, where
 * equal input gives an equal id. The namespace and the exact layout of each name are part of the
 * derived ids: changing either changes them.
 */
#include "core/RunId.h"

#include <QUuid>

namespace RunId {

namespace {

// The namespace of Photrel's name-based ids.
const QUuid kNamespace(QStringLiteral("{5b0e6f5e-8f43-4c1a-9d2b-3e8a7c61f0d4}"));

QString text(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

QString named(const QString &name) { return text(QUuid::createUuidV5(kNamespace, name.toUtf8())); }

} // namespace

QString make() { return text(QUuid::createUuid()); }

QString ofFiles(const QString &tab, const QString &settingsFileName, const QString &settingsText)
{
    return named(QStringLiteral("files\n%1\n%2\n").arg(tab, settingsFileName) + settingsText);
}

QString ofKey(const QString &host, const QString &tab, const QDateTime &started)
{
    // Converting to UTC first gives one id for the same instant whatever time zone the start is
    // expressed in.
    return named(QStringLiteral("key\n%1\n%2\n%3")
                     .arg(host, tab, started.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))));
}

QString ofJournal(const QString &journalName) { return named(QStringLiteral("journal\n") + journalName); }

} // namespace RunId
