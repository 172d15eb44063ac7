#include "instrument/Formatters.h"

#include "instrument/Connection.h"
#include "instrument/Errors.h"

#include <QRegularExpression>

namespace zentrel {

namespace {

// A number: optional sign, digits, optional fraction, optional exponent with a lower-case "e",
// an optional "-" and digits with an optional fraction. No "E", no "+" in the exponent, no
// leading or trailing point.
const QString kNumber = QStringLiteral(R"([+-]?\d+(?:\.\d+)?(?:e-?\d+(?:\.\d+)?)?)");

const QRegularExpression &matrixPattern()
{
    // Pairs separated by semicolons: "[0,51,2e-05]" is no list of pairs, never V = 0, I = 51.
    static const QRegularExpression re(QStringLiteral(R"(\A\[%1,%1(?:;%1,%1)*;?\]\n?\z)").arg(kNumber));
    return re;
}

const QRegularExpression &arrayPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(\A\[(?:%1;?)+\]\n?\z)").arg(kNumber));
    return re;
}

const QRegularExpression &numberPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(\A%1\n?\z)").arg(kNumber));
    return re;
}

bool isStripped(QChar c, const QString &set) { return set.contains(c); }

QString stripChars(const QString &text, const QString &set)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && isStripped(text.at(begin), set))
        ++begin;
    while (end > begin && isStripped(text.at(end - 1), set))
        --end;
    return text.mid(begin, end - begin);
}

double readNumber(const QString &piece)
{
    bool ok = false;
    const double value = piece.trimmed().toDouble(&ok);
    if (!ok)
        throw ValueError(
            QStringLiteral("could not convert string to float: '%1'").arg(visibleText(piece)).toStdString());
    return value;
}

Response asStrip(const QString &answer) { return process_strip(answer); }
Response asArray(const QString &answer) { return process_array(answer); }
Response asMatrix(const QString &answer) { return process_matrix(answer); }
Response asNumber(const QString &answer) { return process_number(answer); }
Response asNone(const QString &answer) { return answer; }
Response asAuto(const QString &answer) { return process_auto(answer); }

} // namespace

QString process_strip(const QString &answer) { return stripChars(answer, QStringLiteral("\n[];")); }

Response::Array process_array(const QString &answer)
{
    Response::Array values;
    for (const QString &piece : process_strip(answer).split(QLatin1Char(';')))
        values.push_back(readNumber(piece));
    return values;
}

Response::Matrix process_matrix(const QString &answer)
{
    Response::Matrix rows;
    for (const QString &row : process_strip(answer).split(QLatin1Char(';'))) {
        Response::Array columns;
        for (const QString &piece : row.split(QLatin1Char(',')))
            columns.push_back(readNumber(piece));
        rows.push_back(std::move(columns));
    }
    return rows;
}

double process_number(const QString &answer) { return readNumber(answer); }

Response process_auto(const std::optional<QString> &answer)
{
    if (!answer)
        return Response();
    const QString &text = *answer;
    if (matrixPattern().match(text).hasMatch())
        return process_matrix(text);
    if (arrayPattern().match(text).hasMatch())
        return process_array(text);
    if (numberPattern().match(text).hasMatch())
        return process_number(text);
    if (text.contains(QLatin1Char('\n'))) {
        const QStringList pieces = stripChars(text, QStringLiteral("\n;[]")).split(QLatin1Char('\n'));
        if (pieces.size() == 1)
            return pieces.first();
        return pieces;
    }
    return text;
}

const std::vector<std::pair<QString, Formatter>> &formatters()
{
    static const std::vector<std::pair<QString, Formatter>> table = {
        {QStringLiteral("strip"), &asStrip},   {QStringLiteral("array"), &asArray},
        {QStringLiteral("matrix"), &asMatrix}, {QStringLiteral("number"), &asNumber},
        {QStringLiteral("none"), &asNone},     {QStringLiteral("auto"), &asAuto},
    };
    return table;
}

Formatter findFormatter(const QString &name)
{
    for (const auto &[formatterName, formatter] : formatters()) {
        if (formatterName == name)
            return formatter;
    }
    return nullptr;
}

} // namespace zentrel
