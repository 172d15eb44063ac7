/*
 * Turns each value into its wire text at construction; without the const char * overload, a string
 * literal would convert to bool and become "True".
 */
#include "instrument/Word.h"

#include "core/NumberText.h"

namespace zentrel {

Word::Word(const char *text) : m_text(QString::fromUtf8(text)) {}
Word::Word(const QString &text) : m_text(text) {}
Word::Word(int value) : m_text(QString::number(value)) {}
Word::Word(unsigned value) : m_text(QString::number(value)) {}
Word::Word(long long value) : m_text(QString::number(value)) {}
Word::Word(double value) : m_text(numberText(value)) {}
Word::Word(bool flag) : m_text(flag ? QStringLiteral("True") : QStringLiteral("False")) {}

} // namespace zentrel
