/*
 * Gives checked access to the value of one answer and renders it as text. The typed accessors all
 * go through get(), which builds its error message from describe(), so a call for the wrong kind
 * tells what did arrive. describe() in turn picks its branch by kind().
 */
#include "instrument/Response.h"

#include "core/NumberText.h"
#include "instrument/Connection.h"
#include "instrument/Errors.h"

namespace zentrel {

namespace {

QString joinNumbers(const Response::Array &values, const QString &separator)
{
    QStringList texts;
    for (double v : values)
        texts << numberText(v);
    return texts.join(separator);
}

} // namespace

template<typename T>
const T &Response::get(const char *kindName) const
{
    // The reference points into this Response and lasts no longer than the value it holds.
    if (const T *value = std::get_if<T>(&m_value))
        return *value;
    throw ValueError(
        QStringLiteral("Expected %1 but the answer is %2").arg(QLatin1String(kindName), describe()).toStdString());
}

double Response::number() const { return get<double>("a number"); }
const Response::Array &Response::array() const { return get<Array>("an array"); }
const Response::Matrix &Response::matrix() const { return get<Matrix>("a matrix"); }
const QString &Response::text() const { return get<QString>("a text"); }

QString Response::describe() const
{
    // kind() is the variant's index cast to Kind, so the enumerators and the variant's
    // alternatives must keep the same order; otherwise std::get throws here.
    switch (kind()) {
    case Kind::Nothing: return QStringLiteral("nothing");
    case Kind::Number: return QStringLiteral("number ") + numberText(std::get<double>(m_value));
    case Kind::Array: return QStringLiteral("array [") + joinNumbers(std::get<Array>(m_value), ", ") + "]";
    case Kind::Matrix: {
        QStringList rows;
        for (const Array &row : std::get<Matrix>(m_value))
            rows << joinNumbers(row, ", ");
        return QStringLiteral("matrix [") + rows.join("; ") + "]";
    }
    case Kind::Text: return QStringLiteral("text '%1'").arg(visibleText(std::get<QString>(m_value)));
    case Kind::TextList:
        return QStringLiteral("texts '%1'").arg(visibleText(std::get<QStringList>(m_value).join("', '")));
    }
    return QString();
}

} // namespace zentrel
