#include "plots/CurvePlot.h"

#include "core/DisplayUnits.h"
#include "plots/MagnitudePlotData.h"
#include "plots/SeriesPlotData.h"
#include "plots/SummarisedCurve.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QVBoxLayout>
#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>

namespace {

// A little under one 60 Hz frame, so a new point is on screen within that frame.
constexpr int kScreenFrameMs = 12;

// The read-out's number of a drawn value (already in display units), with its trailing blank.
QString readoutText(double drawn, const DisplayQuantity &quantity)
{
    return fixedForm(drawn, quantity.decimals) + QLatin1Char(' ');
}

} // namespace

CurvePlot::CurvePlot(const QString &xName, const DisplayQuantity &x, const QString &yName, const DisplayQuantity &y,
                     const QRectF &startingRange, const QString &name, QWidget *parent)
    : QGroupBox(parent), graph(new SingleYPlot(xName, x.unit, yName, y.unit)), legend(graph),
      x_value(new QLabel(readoutText(0, x))), x_unit(new QLabel(x.unit)), y_value(new QLabel(readoutText(0, y))),
      y_unit(new QLabel(y.unit)), tools(new PlotTools({graph}, name, 0.75)), m_x(x), m_y(y), m_yTitle(yName),
      m_startingRange(startingRange), m_yName(new QLabel(yName + QLatin1Char(':'))), m_bottom(new QGridLayout)
{
    graph->setStartingRange(startingRange);
    // One line under the plot, clear of its tick labels; the columns keep the line from jumping
    // as the numbers change.
    auto *readout = new QGridLayout;
    readout->setSpacing(1);
    readout->addWidget(new QLabel(xName + QLatin1Char(':')), 0, 0, Qt::AlignRight);
    readout->addWidget(x_value, 0, 1, Qt::AlignRight);
    readout->addWidget(x_unit, 0, 2, Qt::AlignLeft);
    readout->addWidget(m_yName, 0, 3, Qt::AlignRight);
    readout->addWidget(y_value, 0, 4, Qt::AlignRight);
    readout->addWidget(y_unit, 0, 5, Qt::AlignLeft);
    for (int column : {1, 4})
        readout->setColumnMinimumWidth(column, 45);
    readout->setColumnMinimumWidth(2, 30);
    readout->setColumnMinimumWidth(5, 60);

    // The tools, and the read-out under them: narrow enough for a small screen.
    m_bottom->addWidget(tools, 0, 0, Qt::AlignLeft);
    m_bottom->addLayout(readout, 1, 0, 1, 2, Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(graph, 1);
    layout->addLayout(m_bottom);

    m_replot.setSingleShot(true);
    connect(&m_replot, &QTimer::timeout, this, &CurvePlot::replotNow);
    connect(graph, &SingleYPlot::coordsig, this, &CurvePlot::updateLabels);
}

QList<QwtPlotCurve *> CurvePlot::curves() const
{
    QList<QwtPlotCurve *> list;
    for (QwtPlotItem *item : graph->itemList(QwtPlotItem::Rtti_PlotCurve))
        list << static_cast<QwtPlotCurve *>(item);
    return list;
}

void CurvePlot::resetPlot()
{
    graph->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    legend.showReverseKey(false);
    active_curve = nullptr;
    m_named.clear();
    graph->replot();
}

void CurvePlot::resetView() { graph->autoRange(); }

void CurvePlot::updateLabels(const QList<double> &position)
{
    x_value->setText(readoutText(position.value(0), m_x));
    y_value->setText(readoutText(position.value(1), m_y));
}

void CurvePlot::offerLogMagnitude()
{
    log_magnitude = new QCheckBox(QStringLiteral("log |J|"));
    log_magnitude->setToolTip(QStringLiteral("A logarithmic axis of the current density's magnitude"));
    m_bottom->addWidget(log_magnitude, 0, 1, Qt::AlignRight);
    connect(log_magnitude, &QCheckBox::toggled, this, &CurvePlot::setLogMagnitude);
}

void CurvePlot::setLogMagnitude(bool on)
{
    if (on == m_log)
        return;
    m_log = on;
    for (QwtPlotCurve *curve : curves()) {
        SeriesView<double> x, y;
        if (const auto *signedData = dynamic_cast<const SeriesPlotData *>(curve->data())) {
            x = signedData->x();
            y = signedData->y();
        } else if (const auto *magnitude = dynamic_cast<const MagnitudePlotData *>(curve->data())) {
            x = magnitude->x();
            y = magnitude->y();
        }
        curve->setData(plotData(x, y, nullptr));
    }
    for (int axis : {QwtPlot::yLeft, QwtPlot::yRight}) {
        if (on)
            graph->setAxisScaleEngine(axis, new QwtLogScaleEngine);
        else
            graph->setAxisScaleEngine(axis, new QwtLinearScaleEngine);
    }
    graph->setYTitle(on ? QStringLiteral("|%1|").arg(m_yTitle) : m_yTitle, m_y.unit);
    m_yName->setText((on ? QStringLiteral("|%1|:").arg(m_yTitle) : m_yTitle + QLatin1Char(':')));
    // A log axis shows the decades of a cell's currents until there are data.
    graph->setStartingRange(on ? QRectF(QPointF(m_startingRange.left(), 1e-4), QPointF(m_startingRange.right(), 100))
                               : m_startingRange);
    graph->autoRange();
}

QwtSeriesData<QPointF> *CurvePlot::plotData(const SeriesView<double> &x, const SeriesView<double> &y,
                                            const QwtSeriesData<QPointF> *previous) const
{
    if (m_log)
        return new MagnitudePlotData(x, y, m_y.perStored);
    return new SeriesPlotData(x, y, dynamic_cast<const SeriesPlotData *>(previous), m_y.perStored);
}

void CurvePlot::setQuantity(const QString &name, const DisplayQuantity &y)
{
    m_y = y;
    m_yTitle = name;
    graph->setYTitle(name, y.unit);
    m_yName->setText(name + QLatin1Char(':'));
    y_unit->setText(y.unit);
}

void CurvePlot::startCurve(const QString &name, const QPen &pen, bool inLegend)
{
    auto *curve = new SummarisedCurve(name);
    curve->setPen(pen);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    // Points that land on the same screen pixel are drawn once: a long series stays cheap to paint.
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    curve->setItemAttribute(QwtPlotItem::Legend, false);
    curve->attach(graph);
    if (inLegend)
        legend.addEntry(curve, name);
    active_curve = curve;
    scheduleReplot();
}

void CurvePlot::showOnActiveCurve(const SeriesView<double> &x, const SeriesView<double> &y)
{
    if (!active_curve)
        return;
    active_curve->setData(plotData(x, y, active_curve->data()));
    scheduleReplot();
}

void CurvePlot::addDeviceCurve(const QString &name, int colour, bool reverse, const QVector<double> &x,
                               const QVector<double> &y)
{
    const bool named = !m_named.contains(colour);
    if (named)
        m_named << colour;
    startCurve(name, PixelColours::pen(colour % 8 + 1, reverse), named);
    if (reverse)
        legend.showReverseKey(true);
    showOnActiveCurve(seriesOf(x), seriesOf(y));
}

void CurvePlot::scheduleReplot()
{
    if (m_replot.isActive())
        return;
    // Drawing a very long series takes a while: leave the event loop at least three quarters of
    // the time, so readings and clicks are never held up by the plot.
    const qint64 interval = std::max<qint64>(kScreenFrameMs, 3 * m_lastReplotMs);
    if (!m_sinceReplot.isValid() || m_sinceReplot.elapsed() >= interval)
        replotNow();
    else
        m_replot.start(int(interval - m_sinceReplot.elapsed()));
}

void CurvePlot::replotNow()
{
    m_sinceReplot.restart();
    graph->replot();
    m_lastReplotMs = m_sinceReplot.elapsed();
}
