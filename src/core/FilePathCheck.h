#pragma once

#include <QString>

#include <optional>
#include <utility>

// Checks of save locations, with the messages the operator sees.
namespace FilePathCheck {

// (valid, message); the message is empty when valid.
using Validity = std::pair<bool, QString>;

// The characters no file or profile name may contain, in the order the messages list them.
const QString &forbiddenCharacters();

// Whether the user may create files in the directory part of pathname (the working directory
// when it has none).
bool pathCreatable(const QString &pathname);
// The longest text a run adds to its label in a file name (" Stabilised Current Settings (999).csv").
constexpr int kLongestSuffixBytes = 40;
// Why a device label cannot start a file name: control characters (a line feed would make file
// names with line feeds), or more bytes than a file name may hold with the longest suffix (255
// bytes); nothing when it can.
std::optional<QString> labelProblem(const QString &label);
// Checks a directory and a name without suffix for a data file or a profile.
Validity validSaveCheck(const QString &file_path, const QString &file_name);
// validSaveCheck on the path's directory and its final name.
Validity validFullPathCheck(const QString &full_path);
// The path itself when it is free, else the first free "stem (n).suffix" from n = 2 on.
QString checkExisting(const QString &file_path);
// "stem (n).suffix" of the path's name, in its folder.
QString numbered(const QString &file_path, int number);
// The number every file of a run takes so that its files share one suffix: 1 (no suffix) when all
// the names (relative to the directory, "Settings/L J-V Settings.csv" too) are free, else the first
// n from 2 on for which all are.
int freeRunNumber(const QString &directory, const QStringList &names);
// The path with the run's number: itself for 1, else numbered.
QString runPath(const QString &file_path, int number);
// runPath when that is free, else the first free number above the run's for this file alone.
QString freeRunPath(const QString &file_path, int number);

} // namespace FilePathCheck
