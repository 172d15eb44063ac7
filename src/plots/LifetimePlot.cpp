#include "plots/LifetimePlot.h"

#include "core/DisplayUnits.h"
#include "plots/SeriesPlotData.h"
#include "plots/SummarisedCurve.h"

#include <QVBoxLayout>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <stdexcept>

LifetimePlot::LifetimePlot(QWidget *parent)
    : QGroupBox(parent), graph_pce(new SingleYPlot(QString(), QString(), QStringLiteral("PCE"), QStringLiteral("%"))),
      graph_ff(new SingleYPlot(QString(), QString(), QStringLiteral("FF"), QStringLiteral("%"))),
      graph_jsc(
          new SingleYPlot(QString(), QString(), QStringLiteral("J<sub>sc</sub>"), DisplayUnits::currentDensity().unit)),
      graph_voc(new SingleYPlot(QStringLiteral("Elapsed Time"), QStringLiteral("Hours"),
                                QStringLiteral("V<sub>oc</sub>"), QStringLiteral("V"))),
      pce_legend(graph_pce),
      tools(new PlotTools({graph_pce, graph_ff, graph_jsc, graph_voc}, QStringLiteral("Lifetime"), 0.375))
{
    // The axes of an empty run: its first hour, and what cells commonly give.
    graph_pce->setStartingRange(QRectF(QPointF(0, 0), QPointF(1, 25)));
    graph_ff->setStartingRange(QRectF(QPointF(0, 0), QPointF(1, 100)));
    graph_jsc->setStartingRange(QRectF(QPointF(0, -25), QPointF(1, 0)));
    graph_voc->setStartingRange(QRectF(QPointF(0, 0), QPointF(1, 1.2)));
    auto *layout = new QVBoxLayout(this);
    for (SingleYPlot *plot : plots()) {
        layout->addWidget(plot);
        // Ticks change with the data, a pan or a zoom: realign once the change is drawn.
        connect(plot->axisWidget(QwtPlot::yLeft), &QwtScaleWidget::scaleDivChanged, this, &LifetimePlot::alignLeftAxes,
                Qt::QueuedConnection);
    }
    layout->addWidget(tools, 0, Qt::AlignLeft);
    createPlotItems();
}

void LifetimePlot::alignLeftAxes()
{
    double widest = 0;
    for (SingleYPlot *plot : plots()) {
        QwtScaleWidget *axis = plot->axisWidget(QwtPlot::yLeft);
        widest = std::max(widest, axis->scaleDraw()->extent(axis->font()));
    }
    for (SingleYPlot *plot : plots()) {
        QwtScaleDraw *draw = plot->axisWidget(QwtPlot::yLeft)->scaleDraw();
        if (draw->minimumExtent() != widest) {
            draw->setMinimumExtent(widest);
            plot->updateLayout();
        }
    }
}

LifetimePlot::~LifetimePlot()
{
    // The traces belong to this object, not to the plots that show them.
    for (auto &figure : m_traces) {
        for (Trace &trace : figure)
            trace.curve->detach();
    }
}

void LifetimePlot::createPlotItems()
{
    for (auto &figure : m_traces) {
        for (int k = 0; k < 8; ++k) {
            figure[size_t(k)].curve = std::make_unique<SummarisedCurve>(QStringLiteral("Pixel %1").arg(k + 1));
            figure[size_t(k)].curve->setPen(PixelColours::pen(k + 1));
            figure[size_t(k)].curve->setItemAttribute(QwtPlotItem::Legend, false);
        }
    }
}

QwtPlotCurve *LifetimePlot::curve(int figure, int pixel) const
{
    return m_traces.at(size_t(figure)).at(size_t(pixel - 1)).curve.get();
}

void LifetimePlot::resetPlot(const QList<int> &pixels)
{
    pixel_list = pixels;
    for (auto &figure : m_traces) {
        for (Trace &trace : figure) {
            trace.curve->detach();
            trace.curve->setItemAttribute(QwtPlotItem::Legend, false);
            trace.hours = GrowingSeries<double>();
            trace.values = GrowingSeries<double>();
            trace.curve->setData(new SeriesPlotData(trace.hours.snapshot(), trace.values.snapshot()));
        }
    }
    const QList<SingleYPlot *> graphs = plots();
    for (int pixel : pixels) {
        if (pixel < 1 || pixel > 8)
            continue;
        for (int figure = 0; figure < 4; ++figure)
            curve(figure, pixel)->attach(graphs[figure]);
        pce_legend.addEntry(curve(0, pixel), QStringLiteral("Pixel %1").arg(pixel));
    }
    for (SingleYPlot *plot : graphs)
        plot->replot();
}

void LifetimePlot::updatePlot(const CycleRecord &cycle)
{
    const QList<SingleYPlot *> graphs = plots();
    for (const auto &[id, sweep] : cycle.sweeps) {
        if (id.reverse)
            continue; // reverse sweeps are not traced over time
        const int pixel = id.pixel;
        if (pixel < 1 || pixel > 8)
            throw std::runtime_error(("Not a pixel: " + id.text()).toStdString());
        if (!sweep.metrics)
            throw std::runtime_error(("No figures for pixel " + id.text()).toStdString());
        const double hours = sweep.time / 3600;
        const double gap = std::nan("");
        // A cycle left out, or a figure that is not a number (a dark curve's PCE), breaks the trace.
        const double figures[4] = {sweep.figures_found ? sweep.metrics->pce : gap,
                                   sweep.figures_found ? sweep.metrics->ff : gap,
                                   sweep.figures_found ? DisplayUnits::currentDensity().value(sweep.metrics->jsc) : gap,
                                   sweep.figures_found ? sweep.metrics->voc : gap};
        for (int figure = 0; figure < 4; ++figure) {
            Trace &trace = m_traces[size_t(figure)][size_t(pixel - 1)];
            const auto *previous = dynamic_cast<const SeriesPlotData *>(trace.curve->data());
            trace.hours.append(hours);
            trace.values.append(std::isfinite(figures[figure]) ? figures[figure] : gap);
            trace.curve->setData(new SeriesPlotData(trace.hours.snapshot(), trace.values.snapshot(), previous));
        }
    }
    for (SingleYPlot *plot : graphs)
        plot->replot();
}
