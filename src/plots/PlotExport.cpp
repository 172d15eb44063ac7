/*
 * Renders plots as one figure, in equal shares of a page, into a file whose suffix picks the
 * format. The page is sized once in dots, and the three formats draw through the same paint
 * function, so their layout agrees. Output goes through a QSaveFile and reaches its final name at
 * commit; problems come back as text.
 */
#include "plots/PlotExport.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <qwt_plot.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_renderer.h>

namespace PlotExport {

namespace {

constexpr double kMmPerInch = 25.4;

// Each plot in its share of the page, top to bottom; a legend's fill is the window's, so on paper
// it is plain white.
void paint(const QList<QwtPlot *> &plots, QPainter &painter, const QSizeF &page)
{
    QwtPlotRenderer renderer;
    // The division relies on write having turned away an empty list.
    const double height = page.height() / plots.size();
    for (int i = 0; i < plots.size(); ++i) {
        // The brushes are changed on the live legend items, so the old ones are kept and put back
        // once the plot is rendered.
        QList<QPair<QwtPlotLegendItem *, QBrush>> fills;
        for (QwtPlotItem *item : plots[i]->itemList(QwtPlotItem::Rtti_PlotLegend)) {
            auto *legend = static_cast<QwtPlotLegendItem *>(item);
            fills.append({legend, legend->backgroundBrush()});
            legend->setBackgroundBrush(Qt::white);
        }
        renderer.render(plots[i], &painter, QRectF(0, i * height, page.width(), height));
        for (const auto &[legend, fill] : fills)
            legend->setBackgroundBrush(fill);
    }
}

} // namespace

QString fileFilter() { return QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)"); }

std::optional<QString> write(const QList<QwtPlot *> &plots, const QString &path, const QSizeF &sizeMm)
{
    if (plots.isEmpty())
        return QStringLiteral("Nothing to export");
    const QSizeF pageMm(sizeMm.width(), sizeMm.height() * plots.size());
    // A width of 85 mm gives 85 / 25.4 * 300 = 1003.9, rounded to 1004 dots.
    const QSize pixels = (pageMm / kMmPerInch * kDotsPerInch).toSize();
    const QString format = QFileInfo(path).suffix().toLower();

    // Written whole or not at all: a failed export never leaves half a figure behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (format == QLatin1String("png")) {
        QImage image(pixels, QImage::Format_ARGB32);
        // QImage takes its density per metre: 300 / 25.4 * 1000 rounds to 11811.
        image.setDotsPerMeterX(qRound(kDotsPerInch / kMmPerInch * 1000));
        image.setDotsPerMeterY(image.dotsPerMeterX());
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(plots, painter, pixels);
        painter.end();
        if (!image.save(&file, "PNG"))
            return QStringLiteral("The image could not be encoded");
    } else if (format == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setResolution(kDotsPerInch);
        svg.setSize(pixels);
        // The view box equals the size in dots, so one drawing unit is one dot, as in the image.
        svg.setViewBox(QRect(QPoint(0, 0), pixels));
        // Leaving this branch destroys the painter, which finishes the document before the commit
        // below.
        QPainter painter(&svg);
        paint(plots, painter, pixels);
    } else if (format == QLatin1String("pdf")) {
        QPdfWriter pdf(&file);
        pdf.setResolution(kDotsPerInch);
        pdf.setPageSize(QPageSize(pageMm, QPageSize::Millimeter));
        // With no margins the painter's area is the whole page, which is what the size in dots was
        // worked out for.
        pdf.setPageMargins(QMarginsF());
        QPainter painter(&pdf);
        paint(plots, painter, pixels);
    } else {
        file.cancelWriting();
        return QStringLiteral("Unknown format \"%1\": choose .png, .svg or .pdf").arg(format);
    }
    // Moves the temporary file over the path; it also fails if an earlier write did, such as on a
    // full disk.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace PlotExport
