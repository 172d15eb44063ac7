#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Whole files written so that a failure leaves no part of them. Any thread.
namespace WholeFile {

// Hands the file's bytes, piece by piece, to the function it is given.
using Producer = std::function<void(const std::function<void(const QByteArray &)> &)>;

// Replace puts the file over the path; NewName never replaces a file: the file takes the path or,
// when that name is taken as it is written (by another run too), the first free "stem (n).suffix".
enum class Placement { Replace, NewName };

// Writes the file through a temporary one beside it, synced before it takes its name, so a failure
// leaves no part of it and an old file as it was. Returns the path written; throws FileError, whose
// reason is the system's at the call that failed.
QString writeWhole(const QString &file_path, Placement placement, const Producer &produce);

// Text in the platform's encoding; a character it cannot hold fails the write (FileError naming
// what, "The data" or "The profile").
QByteArray encoded(const QString &text, const QString &what);

// The system's reason for an errno value ("Permission denied").
QString systemReason(int error);

} // namespace WholeFile
