#pragma once

#include "storage/ResultsCatalogue.h"

#include <QByteArray>
#include <QVector>

#include <optional>

// A run's devices' first figures (its figure rows without the run) packed as one value of the
// catalogue, so that the Results tab reads a run's devices at once rather than a row a sweep: a
// server takes longer to send tens of thousands of rows of numbers than one value a run.
// Thread: any.
namespace DeviceFigures {

// A record a device, little-endian: cycle, pixel, reverse (0 or 1) and stabilised (-1 undefined, 0
// or 1) as 32-bit integers, readings as a 64-bit one (-1 undefined), then the values as IEEE
// doubles, not a number where undefined (the catalogue holds no such number).
QByteArray pack(const QVector<ResultsCatalogue::FigureRow> &rows);
// The devices rows of that many values each that pack() made, each given run; nothing when the
// bytes are not that many whole records.
std::optional<QVector<ResultsCatalogue::FigureRow>> unpack(const QByteArray &bytes, int devices, int values,
                                                           const ResultsCatalogue::RunRow &run);

} // namespace DeviceFigures
