#pragma once

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace zentrel {

// The value of one command call: nothing (no channel), a number, an array, a matrix (rows of
// columns), a text or a list of texts. Accessors of the wrong kind throw ValueError.
class Response
{
public:
    using Array = std::vector<double>;
    using Matrix = std::vector<Array>;
    enum class Kind { Nothing, Number, Array, Matrix, Text, TextList };

    Response() = default;
    Response(double number) : m_value(number) {}
    Response(Array array) : m_value(std::move(array)) {}
    Response(Matrix matrix) : m_value(std::move(matrix)) {}
    Response(QString text) : m_value(std::move(text)) {}
    Response(QStringList texts) : m_value(std::move(texts)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNothing() const { return kind() == Kind::Nothing; }

    double number() const;
    const Array &array() const;
    const Matrix &matrix() const;
    const QString &text() const;

    // A readable form for logs and test failures.
    QString describe() const;

    bool operator==(const Response &other) const { return m_value == other.m_value; }

private:
    template<typename T>
    const T &get(const char *kindName) const;

    std::variant<std::monostate, double, Array, Matrix, QString, QStringList> m_value;
};

} // namespace zentrel
