#include "storage/CatalogueLocation.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QStringList>

namespace {

const QString kSQLite = QStringLiteral("sqlite");
const QString kPostgreSQL = QStringLiteral("postgresql:");
constexpr int kConnectTimeout = 10;      // s
constexpr int kStatementTimeout = 30000; // ms: a server that stops answering never holds the writer

// libpq's keyword=value pairs, a value in single quotes when it holds spaces (\' and \\ inside).
std::optional<QMap<QString, QString>> keywordPairs(const QString &text, QString *why)
{
    QMap<QString, QString> pairs;
    int i = 0;
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    while (true) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i == text.size())
            return pairs;
        const int equals = text.indexOf(QLatin1Char('='), i);
        if (equals < 0) // not quoted: it may be a secret mistyped
            return fail(QStringLiteral("part %1 of it is not keyword=value").arg(pairs.size() + 1));
        const QString keyword = text.mid(i, equals - i).trimmed();
        i = equals + 1;
        while (i < text.size() && text[i].isSpace())
            ++i;
        QString value;
        if (i < text.size() && text[i] == QLatin1Char('\'')) {
            for (++i;; ++i) {
                if (i == text.size())
                    return fail(QStringLiteral("the value of %1 has no closing quote").arg(keyword));
                if (text[i] == QLatin1Char('\''))
                    break;
                if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
            ++i;
        } else {
            while (i < text.size() && !text[i].isSpace())
                value += text[i++];
        }
        if (keyword.isEmpty() || keyword.contains(QLatin1Char(' ')))
            return fail(QStringLiteral("part %1 of it has no keyword").arg(pairs.size() + 1));
        pairs.insert(keyword, value);
    }
}

// Where the pairs could carry a password, said without it: a password keyword in any case, a
// database name that libpq would read as a connection string or URI of its own (which may hold
// one), or a value holding a URI's user and password.
std::optional<QString> secretIn(const QMap<QString, QString> &pairs)
{
    static const QRegularExpression userInfo(QStringLiteral("://[^/?#@]*:[^/?#@]*@"));
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        if (it.key().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("it holds a password");
        if (it.key() == QLatin1String("dbname") &&
            (it.value().contains(QLatin1Char('=')) || it.value().contains(QLatin1String("://"))))
            return QStringLiteral("its dbname is a connection string of its own");
        if (userInfo.match(it.value()).hasMatch())
            return QStringLiteral("its %1 holds a user and password").arg(it.key());
    }
    return std::nullopt;
}

// A value for Qt's connect options, where ';' separates options and libpq reads the quotes.
QString quoted(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

std::optional<CatalogueLocation> CatalogueLocation::parse(const QString &text, QString *why)
{
    const QString trimmed = text.trimmed();
    CatalogueLocation location;
    if (trimmed.isEmpty() || trimmed.compare(kSQLite, Qt::CaseInsensitive) == 0) {
        location.m_path = QDir(AppPaths::dataRoot()).filePath(QStringLiteral("Results.sqlite"));
        location.m_stationOwn = true;
        return location;
    }
    if (trimmed.startsWith(kSQLite + QLatin1Char(':'), Qt::CaseInsensitive)) {
        location.m_path = trimmed.mid(kSQLite.size() + 1);
        if (location.m_path.isEmpty()) {
            if (why)
                *why = QStringLiteral("\"sqlite:\" names no file");
            return std::nullopt;
        }
        return location;
    }
    if (!trimmed.startsWith(kPostgreSQL, Qt::CaseInsensitive)) {
        if (why)
            *why = QStringLiteral("a results database is \"sqlite\", \"sqlite:FILE\" or \"postgresql:KEYWORDS\"");
        return std::nullopt;
    }
    const auto pairs = keywordPairs(trimmed.mid(kPostgreSQL.size()), why);
    if (!pairs)
        return std::nullopt;
    if (const auto secret = secretIn(*pairs)) {
        if (why)
            *why = QStringLiteral("%1: the password goes in PostgreSQL's password file (or PGPASSWORD), not in the "
                                  "results database setting")
                       .arg(*secret);
        return std::nullopt;
    }
    location.m_kind = Kind::PostgreSQL;
    location.m_keywords = *pairs;
    return location;
}

QString CatalogueLocation::stationSetting()
{
    const QString fromEnvironment = qEnvironmentVariable("PHOTREL_RESULTS_DATABASE");
    return fromEnvironment.isEmpty() ? QSettings().value(kStationSetting).toString() : fromEnvironment;
}

QString CatalogueLocation::description() const
{
    if (m_kind == Kind::SQLite)
        return QStringLiteral("the SQLite file %1").arg(QDir::toNativeSeparators(m_path));
    const auto keyword = [this](const char *name, const char *variable, const char *fallback) {
        const QString given = m_keywords.value(QLatin1String(name));
        if (!given.isEmpty())
            return given;
        const QString environment = qEnvironmentVariable(variable);
        return environment.isEmpty() ? QString::fromLatin1(fallback) : environment;
    };
    const QString user = keyword("user", "PGUSER", "");
    QString text = QStringLiteral("the PostgreSQL database %1 on %2:%3")
                       .arg(keyword("dbname", "PGDATABASE", user.isEmpty() ? "(default)" : user.toUtf8().constData()),
                            keyword("host", "PGHOST", "localhost"), keyword("port", "PGPORT", "5432"));
    if (!user.isEmpty())
        text += QStringLiteral(" as ") + user;
    return text;
}

QSqlDatabase CatalogueLocation::connection(const QString &name) const
{
    if (m_kind == Kind::SQLite) {
        if (m_stationOwn) // nothing to set up, even before the window has made the data folder
            QDir().mkpath(QFileInfo(m_path).path());
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(m_path);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        return database;
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    QStringList options;
    for (auto it = m_keywords.begin(); it != m_keywords.end(); ++it) {
        if (it.key() == QLatin1String("host"))
            database.setHostName(it.value());
        else if (it.key() == QLatin1String("dbname"))
            database.setDatabaseName(it.value());
        else if (it.key() == QLatin1String("user"))
            database.setUserName(it.value());
        else if (it.key() == QLatin1String("port"))
            database.setPort(it.value().toInt());
        else
            options << it.key() + QLatin1Char('=') + quoted(it.value());
    }
    // A server whose host or network has gone is found within a minute, not the system's hours.
    const std::pair<const char *, QString> bounds[] = {
        {"connect_timeout", QString::number(kConnectTimeout)},
        {"keepalives", QStringLiteral("1")},
        {"keepalives_idle", QStringLiteral("15")},
        {"keepalives_interval", QStringLiteral("5")},
        {"keepalives_count", QStringLiteral("3")},
        {"tcp_user_timeout", QStringLiteral("30000")},
    };
    for (const auto &[keyword, value] : bounds) {
        if (!m_keywords.contains(QLatin1String(keyword)))
            options << QLatin1String(keyword) + QLatin1Char('=') + value;
    }
    if (!m_keywords.contains(QStringLiteral("options")))
        options << QStringLiteral("options=") +
                       quoted(QStringLiteral("-c statement_timeout=%1").arg(kStatementTimeout));
    database.setConnectOptions(options.join(QLatin1Char(';')));
    return database;
}
