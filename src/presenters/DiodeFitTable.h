#pragma once

#include "core/Records.h"
#include "storage/CsvFile.h"

#include <QStringList>

#include <optional>

// How a sweep's diode fit is shown, copied and saved: a compact line for the results box, the
// clipboard's cells as that line shows them, and the Diode Fit file's cells in stored units. A
// sweep without a fit, or a fit that found none, has empty number cells and says why.
namespace DiodeFitTable {

// "n 1.523(12), J<sub>0</sub> 2.14(31)e-12 A.cm<sup>-2</sup>, ..., RMS 0.12 % at 25.0 °C (assumed)":
// each standard error in the last digits of its value; or "no fit (too few points (3)) at ...".
QString line(const DiodeFitRecord &fit);

// The clipboard's columns, after the figures.
CsvFile::Columns screenHeaders();
QVector<CsvFile::Cell> screenCells(const std::optional<DiodeFitRecord> &fit);

// The file's columns: the parameters and their standard errors, the residual and the temperature.
QStringList fileHeaders();
QVector<CsvFile::Cell> fileCells(const std::optional<DiodeFitRecord> &fit);

} // namespace DiodeFitTable
