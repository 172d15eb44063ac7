#pragma once

#include "core/SettingsRecord.h"

#include <QVariant>

#include <stdexcept>

// Reading the value texts of a parsed profile back into settings values, key by key, so a tab can
// apply them in record order and stop at the first one it cannot read.
namespace ProfileValues {

// A value text that cannot be read as its key's kind, a missing section, or a pixel list that is
// not a list.
class ValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The value of section/key in parsed: int for integers and flags ("1.0" is no integer), double
// for reals, the text itself for texts and the pixel list ("[1, 2]"); the table's when-absent value
// for an absent key. Throws ValueError.
QVariant value(const SettingsRecord &parsed, const QString &section, const QString &key);

// The profile text of a settings value: reals in the number text form, flags and integers in
// decimal, the pixel list as "[1, 2, 3, 4]", texts unchanged.
QString profileText(const QVariant &value);
// The text a profile file stores: profileText, except a text that would not read back the same
// (blanks at either end, a line end, or wrapped in double quotes), which is stored between
// double quotes with \\, \", \n and \r escapes. Every other value is stored as it always was.
QString storedText(const QVariant &value);

// Reads every key of the sections and keys of tab (a record of the tab's) from parsed, and checks
// each value against what it may hold: numbers within their range, a pixel list of pixels 1 to 8
// only, a device label fit for a file name. A section or key the tab does not have (a misspelt
// one), and a missing key that every profile has always had, are refused too. Throws ValueError
// naming the key, the value and the reason at the first that is not, so a profile is applied whole
// or not at all. Returns what was taken for the keys a profile of an earlier version lacks.
QStringList checkProfile(const SettingsRecord &parsed, const SettingsRecord &tab);
// The pixels of a stored pixel list text ("[1, 3]"): whole numbers 1 to 8 only. Throws ValueError.
QList<int> pixelNumbers(const QString &text);

// The number of entries of a stored pixel list text read as a bracketed, comma-separated list of
// literals ("[1, 3]" gives 2). Throws ValueError.
int pixelCount(const QString &text);

} // namespace ProfileValues
