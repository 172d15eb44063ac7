#pragma once

#include <QString>
#include <QVector>

namespace zentrel {

// One element of an instrument command, already in its wire text: texts as they are, integers in
// decimal, flags as "True"/"False", reals in the number text form.
class Word
{
public:
    Word(const char *text);
    Word(const QString &text);
    Word(int value);
    Word(unsigned value);
    Word(long long value);
    Word(double value);
    Word(bool flag);

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

using Words = QVector<Word>;

} // namespace zentrel
