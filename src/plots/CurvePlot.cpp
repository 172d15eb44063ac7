#include "plots/CurvePlot.h"

#include "core/SiForm.h"
#include "plots/SeriesPlotData.h"
#include "plots/SummarisedCurve.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <qwt_plot_curve.h>

namespace {

// A little under one 60 Hz frame, so a new point is on screen within that frame.
constexpr int kScreenFrameMs = 12;
const QString kDensityUnit = QStringLiteral("A.cm<sup>-2</sup>");

// "12.34 mA.cm<sup>-2</sup>" into the number with its trailing blank and the prefixed unit.
void showSplit(const QString &text, QLabel *value, QLabel *unit)
{
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) { // a figure without a unit: "n/a"
        value->setText(text);
        unit->clear();
        return;
    }
    value->setText(text.left(blank + 1));
    unit->setText(text.mid(blank + 1));
}

} // namespace

CurvePlot::CurvePlot(const QString &xName, const QString &xUnit, const QString &densityUnit, double densityScale,
                     const QRectF &startingRange, const QString &name, QWidget *parent)
    : QGroupBox(parent), graph(new SingleYPlot(xName, xUnit, QStringLiteral("Current Density"), densityUnit)),
      legend(graph), x_value(new QLabel(QStringLiteral("0.000 "))), x_unit(new QLabel(xUnit)),
      y_value(new QLabel(QStringLiteral("0.000 "))), y_unit(new QLabel(kDensityUnit)),
      tools(new PlotTools({graph}, name, QSizeF(160, 120))), m_xUnit(xUnit), m_densityScale(densityScale),
      m_yName(new QLabel(QStringLiteral("Current Density:"))), m_readoutUnit(kDensityUnit)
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

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(tools);
    bottom->addStretch(1);
    bottom->addLayout(readout);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(graph, 1);
    layout->addLayout(bottom);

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

void CurvePlot::resetPlot(int pixelTotal)
{
    graph->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    legend.showReverseKey(false);
    active_curve = nullptr;
    pixel_total = pixelTotal;
    current_pixel = -1;
    graph->replot();
}

void CurvePlot::resetView() { graph->autoRange(); }

void CurvePlot::updateLabels(const QList<double> &position)
{
    showSplit(siForm(position.value(0), m_xUnit), x_value, x_unit);
    showSplit(siForm(position.value(1) / m_densityScale, m_readoutUnit), y_value, y_unit);
}

void CurvePlot::setQuantity(const QString &name, const QString &drawnUnit, const QString &readoutUnit)
{
    graph->setYTitle(name, drawnUnit);
    m_yName->setText(name + QLatin1Char(':'));
    m_readoutUnit = readoutUnit;
    y_unit->setText(readoutUnit);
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
    const auto *previous = dynamic_cast<const SeriesPlotData *>(active_curve->data());
    active_curve->setData(new SeriesPlotData(x, y, previous, m_densityScale));
    scheduleReplot();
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
