#pragma once

#include <QStringList>

// The results catalogue's tables, in one place. Each version is a step from the one before, so a
// catalogue made by any earlier version of the program is brought up to date where it stands. The
// steps add (tables, columns, indexes), so an older program still reads a newer catalogue; version
// 4 alone also changes how a run is keyed (by its id, not its host, tab and start), so programs
// before it no longer write to a catalogue of version 4.
namespace ResultsSchema {

enum class Dialect { SQLite, PostgreSQL };

constexpr int kVersion = 6;
// The version whose step gives every run its id: between step() and stepDone() the catalogue
// fills in the ids of the runs it holds.
constexpr int kRunIds = 4;
// The version whose step keeps each run's devices packed: the catalogue then packs those of the
// runs it holds.
constexpr int kDeviceFigures = 6;

// The statements that bring a catalogue from version - 1 to version (1..kVersion).
QStringList step(int version, Dialect dialect);
// The statements that end that step, after the catalogue's own work on its rows.
QStringList stepDone(int version, Dialect dialect);

} // namespace ResultsSchema
