/*
 * Sets up a CurvePlot of a plain ratio against hours and adds single-point marks to it. Each mark
 * is a curve of one sample, kept out of the legend; the first mark of a kind also brings in a grey
 * key for that kind. Two flags remember which keys are present, and resetPlot clears them together
 * with the base plot.
 */
#include "plots/NormalisedPcePlot.h"

#include <qwt_plot_curve.h>
#include <qwt_symbol.h>

namespace {

const DisplayQuantity kRatio{QString(), QString(), 1, 3};
const QColor kKeyInk(0x53, 0x56, 0x5A);

// Makes a new symbol on each call because QwtPlotCurve::setSymbol takes ownership: a symbol shared
// by two curves would be deleted twice.
QwtSymbol *symbolOf(NormalisedPcePlot::Mark mark, const QColor &colour)
{
    if (mark == NormalisedPcePlot::Mark::T80)
        return new QwtSymbol(QwtSymbol::Ellipse, colour, QPen(Qt::black, 1), QSize(11, 11));
    return new QwtSymbol(QwtSymbol::Triangle, colour, QPen(Qt::black, 1), QSize(12, 12));
}

} // namespace

NormalisedPcePlot::NormalisedPcePlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Elapsed Time"), DisplayUnits::hours(), QStringLiteral("Normalised PCE"), kRatio,
                QRectF(QPointF(0, 0), QPointF(10, 1.2)), QStringLiteral("Normalised PCE"), parent)
{}

void NormalisedPcePlot::resetPlot()
{
    CurvePlot::resetPlot();
    m_keyed[0] = m_keyed[1] = false;
}

void NormalisedPcePlot::addMark(Mark mark, int colour, double hours, double level)
{
    auto *marker = new QwtPlotCurve(mark == Mark::T80 ? QStringLiteral("T80") : QStringLiteral("TS80"));
    marker->setStyle(QwtPlotCurve::NoCurve);
    // The remainder wraps the index onto 1..8: 0 gives 1, 7 gives 8, and 8 gives 1 again.
    marker->setSymbol(symbolOf(mark, PixelColours::colour(colour % 8 + 1)));
    marker->setSamples(QVector<QPointF>{QPointF(hours, level)});
    marker->setItemAttribute(QwtPlotItem::Legend, false);
    marker->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    // Above 20, the z Qwt gives curves by default, so a mark lies over curves left at that.
    marker->setZ(30);
    marker->attach(graph);
    showKey(mark);
    graph->replot();
}

void NormalisedPcePlot::showKey(Mark mark)
{
    bool &keyed = m_keyed[mark == Mark::T80 ? 0 : 1];
    if (keyed)
        return;
    keyed = true;
    // A key with no point of its own: its symbol in grey says what the marks are.
    auto *key = new QwtPlotCurve;
    key->setStyle(QwtPlotCurve::NoCurve);
    key->setSymbol(symbolOf(mark, kKeyInk));
    key->setLegendAttribute(QwtPlotCurve::LegendShowSymbol, true);
    key->attach(graph);
    legend.addEntry(key, mark == Mark::T80 ? QStringLiteral("T80") : QStringLiteral("TS80"));
    key->setLegendAttribute(QwtPlotCurve::LegendShowLine, false);
}
