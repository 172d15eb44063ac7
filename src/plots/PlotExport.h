#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

class QwtPlot;

// Plots written to a file for a paper or a report: PNG at 300 dpi, SVG or PDF (by the file's
// extension), the plots stacked top to bottom, each sizeMm large.
namespace PlotExport {

constexpr int kDotsPerInch = 300;

// The formats offered, as a file dialog's filter.
QString fileFilter();
// Nothing when written, else why not.
std::optional<QString> write(const QList<QwtPlot *> &plots, const QString &path, const QSizeF &sizeMm);

} // namespace PlotExport
