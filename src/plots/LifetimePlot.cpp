/*
 * Traces figures taken from forward sweeps against elapsed hours, on stacked plots that each have
 * a box to choose their figure. Each figure keeps one trace per pixel, and these grow whether or
 * not a plot shows them, so a change of figure only attaches other curves and keeps the history.
 * resetPlot empties the traces and sets the run's pixels; updatePlot then appends a cycle's points
 * to them and has the plots draw just the growth. m_shown holds the figure of each plot and ties
 * these steps together.
 */
#include "plots/LifetimePlot.h"

#include "core/DisplayUnits.h"
#include "plots/SeriesPlotData.h"
#include "plots/SummarisedCurve.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// A figure's axis title, its name among the choices, and the axes of an empty run: its first hour,
// and what cells commonly give.
struct FigureAxis
{
    // The axis title reads this as rich text, so it may carry subscript tags; the choice is plain,
    // for the combo box.
    QString label;
    QString unit;
    QString choice;
    // Hours across and the displayed unit upwards, from the lowest values to the highest: Jsc
    // starts at -25 to 0.
    QRectF starting;
};

// An entry's position is its figure's number: attachFigure indexes with it, and the constructor
// turns a box's row back into a Figure. A new figure therefore needs its entry at the matching
// place.
const std::array<FigureAxis, LifetimePlot::kFigures> &figureAxes()
{
    static const std::array<FigureAxis, LifetimePlot::kFigures> axes = {{
        {QStringLiteral("PCE"), QStringLiteral("%"), QStringLiteral("PCE"), QRectF(QPointF(0, 0), QPointF(1, 25))},
        {QStringLiteral("FF"), QStringLiteral("%"), QStringLiteral("FF"), QRectF(QPointF(0, 0), QPointF(1, 100))},
        {QStringLiteral("J<sub>sc</sub>"), DisplayUnits::currentDensity().unit, QStringLiteral("Jsc"),
         QRectF(QPointF(0, -25), QPointF(1, 0))},
        {QStringLiteral("V<sub>oc</sub>"), QStringLiteral("V"), QStringLiteral("Voc"),
         QRectF(QPointF(0, 0), QPointF(1, 1.2))},
        {QStringLiteral("n"), QString(), QStringLiteral("n (diode fit)"), QRectF(QPointF(0, 1), QPointF(1, 2))},
        {QStringLiteral("R<sub>S</sub> fit"), DisplayUnits::resistance().unit, QStringLiteral("Rs (diode fit)"),
         QRectF(QPointF(0, 0), QPointF(1, 10))},
    }};
    return axes;
}

} // namespace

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
    auto *layout = new QVBoxLayout(this);
    for (SingleYPlot *plot : plots()) {
        layout->addWidget(plot);
        // Ticks change with the data, a pan or a zoom: realign once the change is drawn.
        connect(plot->axisWidget(QwtPlot::yLeft), &QwtScaleWidget::scaleDivChanged, this, &LifetimePlot::alignLeftAxes,
                Qt::QueuedConnection);
    }
    auto *below = new QHBoxLayout;
    below->addWidget(tools);
    below->addStretch(1);
    below->addWidget(new QLabel(QStringLiteral("Plots:")));
    for (int plot = 0; plot < kPlots; ++plot) {
        auto *box = new QComboBox;
        for (const FigureAxis &axis : figureAxes())
            box->addItem(axis.choice);
        box->setCurrentIndex(m_shown[size_t(plot)]);
        box->setToolTip(QStringLiteral("The figure traced on plot %1 from the top").arg(plot + 1));
        // activated comes from the user's choice only, so the setCurrentIndex in attachFigure does
        // not call back into showFigure.
        connect(box, QOverload<int>::of(&QComboBox::activated), this,
                [this, plot](int figure) { showFigure(plot, Figure(figure)); });
        below->addWidget(box);
        figure_boxes << box;
    }
    layout->addLayout(below);
    // The curves and the boxes must both exist before attachFigure, which detaches the former and
    // sets the latter. With no pixels listed yet, it only gives the plots their titles and
    // starting ranges.
    createPlotItems();
    for (int plot = 0; plot < kPlots; ++plot)
        attachFigure(plot, m_shown[size_t(plot)]);
}

// Gives the left axes one common width, so that the canvases line up: extents of 30, 42, 35 and 38
// all become 42. Qwt's extent counts a minimum set earlier, so the common width can grow but does
// not shrink back.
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

// A pixel has the same pen in every figure, so it keeps its colour from plot to plot.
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

// Figures count from 0 but pixels from 1; at() throws when either is out of range.
QwtPlotCurve *LifetimePlot::curve(int figure, int pixel) const
{
    return m_traces.at(size_t(figure)).at(size_t(pixel - 1)).curve.get();
}

void LifetimePlot::resetPlot(const QList<int> &pixels)
{
    // Set before the attachFigure calls below, which read it to pick the traces to attach.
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
    for (int pixel : pixels) {
        if (pixel < 1 || pixel > 8)
            continue;
        // Only the top plot has a legend: whichever figure it shows names the pixels.
        for (int figure = 0; figure < kFigures; ++figure)
            pce_legend.addEntry(curve(figure, pixel), QStringLiteral("Pixel %1").arg(pixel));
    }
    for (int plot = 0; plot < kPlots; ++plot) {
        // The figure passed is the one already shown, so the user's choice carries over to the new
        // run.
        attachFigure(plot, m_shown[size_t(plot)]);
        plots()[plot]->replot();
    }
}

// A pan or zoom made for the old figure would not suit the new one's values, so both axes return
// to automatic ranging, which also replots.
void LifetimePlot::showFigure(int plot, Figure figure)
{
    attachFigure(plot, figure);
    plots()[plot]->autoRange(); // the new figure's own range
}

void LifetimePlot::attachFigure(int plot, Figure figure)
{
    SingleYPlot *graph = plots()[plot];
    // m_shown still names the previous figure here and must not be overwritten until its traces
    // are off. Drawing is left to the caller.
    for (Trace &trace : m_traces[size_t(m_shown[size_t(plot)])])
        trace.curve->detach();
    m_shown[size_t(plot)] = figure;
    for (int pixel : pixel_list) {
        if (pixel >= 1 && pixel <= 8)
            curve(figure, pixel)->attach(graph);
    }
    const FigureAxis &axis = figureAxes()[size_t(figure)];
    graph->setYTitle(axis.label, axis.unit);
    graph->setStartingRange(axis.starting);
    figure_boxes[plot]->setCurrentIndex(figure);
}

// Gives the value to trace in displayed units, or NaN, which leaves a gap in the line. The metrics
// must be present whenever figures_found is set; updatePlot checks that before it calls.
double LifetimePlot::traced(Figure figure, const LifetimeSweep &sweep)
{
    const double gap = std::nan("");
    if (!sweep.figures_found)
        return gap;
    const MetricRecord &m = *sweep.metrics;
    const bool fitted = sweep.diode_fit && !sweep.diode_fit->noFit;
    double value = gap;
    switch (figure) {
    case Pce: value = m.pce; break;
    case Ff: value = m.ff; break;
    case Jsc: value = DisplayUnits::currentDensity().value(m.jsc); break;
    case Voc: value = m.voc; break;
    case IdealityFactor: value = fitted ? sweep.diode_fit->value.n : gap; break;
    // A fit flagged rsAtMost leaves a gap here, although its n is still traced.
    case FitSeriesResistance: value = fitted && !sweep.diode_fit->rsAtMost ? sweep.diode_fit->value.rs : gap; break;
    case kFigures: break;
    }
    // A figure that is not a number (a dark curve's PCE) breaks the trace too.
    return std::isfinite(value) ? value : gap;
}

void LifetimePlot::updatePlot(const CycleRecord &cycle)
{
    std::array<std::size_t, 8> before{}; // each pixel's points before the cycle
    for (std::size_t k = 0; k < before.size(); ++k)
        before[k] = m_traces[0][k].hours.size();
    for (const auto &[id, sweep] : cycle.sweeps) {
        if (id.reverse)
            continue; // reverse sweeps are not traced over time
        const int pixel = id.pixel;
        if (pixel < 1 || pixel > 8)
            throw std::runtime_error(("Not a pixel: " + id.text()).toStdString());
        // Checked before anything is appended, so a sweep that is refused adds no point to its
        // traces.
        if (!sweep.metrics)
            throw std::runtime_error(("No figures for pixel " + id.text()).toStdString());
        // Seconds to hours: 5400 becomes 1.5.
        const double hours = sweep.time / 3600;
        for (int figure = 0; figure < kFigures; ++figure) {
            Trace &trace = m_traces[size_t(figure)][size_t(pixel - 1)];
            // The old data object is still alive while the new one is built from it; setData
            // deletes it only afterwards.
            const auto *previous = dynamic_cast<const SeriesPlotData *>(trace.curve->data());
            trace.hours.append(hours);
            // A gap is appended like a number, which keeps hours and values the same length.
            trace.values.append(traced(Figure(figure), sweep));
            trace.curve->setData(new SeriesPlotData(trace.hours.snapshot(), trace.values.snapshot(), previous));
        }
    }
    for (int plot = 0; plot < kPlots; ++plot) {
        QVector<PlotBase::Growth> growth;
        for (int pixel = 1; pixel <= 8; ++pixel) {
            // With 5 points before the cycle and 6 now, growth starts at index 4, the fifth point,
            // so the line from it to the sixth is drawn. For a first point, max(0, 1) - 1 gives 0
            // and keeps the unsigned subtraction from wrapping.
            const std::size_t drawn = before[size_t(pixel - 1)];
            if (pixel_list.contains(pixel) && m_traces[0][size_t(pixel - 1)].hours.size() > drawn)
                // from the last point drawn, to join it to the new ones
                growth.append({curve(m_shown[size_t(plot)], pixel), std::max<std::size_t>(drawn, 1) - 1});
        }
        plots()[plot]->replotGrowth(growth);
    }
}
