/*
 * Gathers a run's identity once, when now is called, and hands it out later as settings file rows.
 * The time and run id are therefore the same wherever the stamp is used.
 */
#include "presenters/RunStamp.h"

#include "version.h"

#include "core/RunId.h"
#include "storage/SettingsFileRows.h"

#include <QSysInfo>

#include <cstdlib>

RunStamp RunStamp::now(const QString &address, const QString &board)
{
    return {QDateTime::currentDateTime(),
            QString::fromLatin1(kVersion),
            address,
            board,
            QSysInfo::machineHostName(),
            RunId::make()};
}

QString RunStamp::isoText(const QDateTime &at)
{
    const QDateTime local = at.toLocalTime();
    // The offset in minutes. Its sign is written apart from its size, since -30 / 60 is 0 and
    // would lose the minus: -210 gives "-03:30".
    const int offset = local.offsetFromUtc() / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
               .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

QVector<QPair<QString, CsvFile::Cell>> RunStamp::rows() const
{
    return {{QStringLiteral("Started"), isoText(started)},
            {QStringLiteral("Program Version"), version},
            {QStringLiteral("Instrument Address"), address},
            {QStringLiteral("Board Label"), board},
            {QStringLiteral("Host Name"), host},
            {SettingsFileRows::kRunId, run_id}};
}
