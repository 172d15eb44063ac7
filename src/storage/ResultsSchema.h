#pragma once

#include <QStringList>

// The results catalogue's tables, in one place. Each version is a step from the one before, so a
// catalogue made by any earlier version of the program is brought up to date where it stands; a
// step only adds (tables, columns, indexes), so an older program still reads a newer catalogue.
namespace ResultsSchema {

enum class Dialect { SQLite, PostgreSQL };

constexpr int kVersion = 3;

// The statements that bring a catalogue from version - 1 to version (1..kVersion).
QStringList step(int version, Dialect dialect);

} // namespace ResultsSchema
