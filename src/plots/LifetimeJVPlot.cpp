/*
 * Plots the J-V sweeps of up to eight pixels, forward and reverse, on one graph. The sixteen
 * curves are made once in the constructor and belong to this object; the graph holds them only
 * while they are attached. resetPlot empties them and attaches those of the pixels it is given,
 * after which updatePlot replaces one curve's data at a time and redraws.
 */
#include "plots/LifetimeJVPlot.h"

#include "core/DisplayUnits.h"
#include "plots/SeriesPlotData.h"

#include <QVBoxLayout>
#include <qwt_plot_curve.h>

namespace {
constexpr int kPreferredSide = 220;
}

LifetimeJVPlot::LifetimeJVPlot(QWidget *parent)
    : QGroupBox(parent),
      graph_jv(new SmallSingleYPlot(QStringLiteral("Voltage"), DisplayUnits::voltage().unit,
                                    QStringLiteral("Current Density"), DisplayUnits::currentDensity().unit)),
      legend(graph_jv), tools(new PlotTools({graph_jv}, QStringLiteral("Lifetime J-V"), 1.0))
{
    graph_jv->setMinimumSize(kPreferredSide, kPreferredSide);
    graph_jv->setStartingRange(QRectF(QPointF(-0.2, -25), QPointF(1.2, 5)));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(graph_jv, 1);
    layout->addWidget(tools, 0, Qt::AlignLeft);
    createPlotItems();
}

LifetimeJVPlot::~LifetimeJVPlot()
{
    // A QwtPlot deletes the items still attached to it, and the graph, as a child widget, goes
    // after these members: the curves must be off it first.
    for (int k = 0; k < 8; ++k) {
        m_curves[size_t(k)]->detach();
        m_reverse[size_t(k)]->detach();
    }
}

void LifetimeJVPlot::createPlotItems()
{
    for (int k = 0; k < 8; ++k) {
        m_curves[size_t(k)] = std::make_unique<QwtPlotCurve>(QStringLiteral("Pixel %1").arg(k + 1));
        m_curves[size_t(k)]->setPen(PixelColours::pen(k + 1));
        m_reverse[size_t(k)] = std::make_unique<QwtPlotCurve>(QStringLiteral("Pixel ") + SweepId{k + 1, true}.text());
        m_reverse[size_t(k)]->setPen(PixelColours::pen(k + 1, true));
        for (QwtPlotCurve *c : {m_curves[size_t(k)].get(), m_reverse[size_t(k)].get()})
            c->setItemAttribute(QwtPlotItem::Legend, false);
    }
}

QwtPlotCurve *LifetimeJVPlot::curve(int pixel, bool reverse) const
{
    // Pixel 1 is index 0 and pixel 8 index 7; at() throws for a number outside that range.
    return (reverse ? m_reverse : m_curves).at(size_t(pixel - 1)).get();
}

void LifetimeJVPlot::resetPlot(const QList<int> &pixels)
{
    pixel_list = pixels;
    for (int k = 0; k < 8; ++k) {
        for (QwtPlotCurve *c : {m_curves[size_t(k)].get(), m_reverse[size_t(k)].get()}) {
            // All curves leave first, so that the legend follows the order of the new pixels.
            c->detach();
            c->setSamples(QVector<QPointF>());
            c->setItemAttribute(QwtPlotItem::Legend, false);
        }
    }
    legend.showReverseKey(false);
    for (int pixel : pixels) {
        if (pixel < 1 || pixel > 8)
            continue;
        curve(pixel, false)->attach(graph_jv);
        curve(pixel, true)->attach(graph_jv);
        legend.addEntry(curve(pixel, false), QStringLiteral("Pixel %1").arg(pixel));
    }
    graph_jv->replot();
}

void LifetimeJVPlot::updatePlot(const SweepId &id, const LifetimeSweep &sweep)
{
    const int pixel = id.pixel;
    if (pixel < 1 || pixel > 8)
        return;
    const bool reverse = id.reverse;
    curve(pixel, reverse)
        ->setData(new SeriesPlotData(sweep.voltage, sweep.current_density, nullptr,
                                     DisplayUnits::currentDensity().perStored));
    // An empty reverse sweep does not bring up the key; once shown, it stays until the next
    // resetPlot.
    if (reverse && !sweep.voltage.empty())
        legend.showReverseKey(true);
    graph_jv->replot();
}
