#include "views/JVPlot.h"

#include "views/SeriesPlotData.h"

#include "util/SiForm.h"

#include <qwt_plot_curve.h>

#include <QGridLayout>

namespace {

// A little under one 60 Hz frame, so a new point is on screen within that frame.
constexpr int kScreenFrameMs = 12;

// "12.34 mA.cm<sup>-2</sup>" into the number with its trailing blank and the prefixed unit.
void showSplit(const QString &text, QLabel *value, QLabel *unit)
{
    const int blank = text.indexOf(QLatin1Char(' '));
    value->setText(text.left(blank + 1));
    unit->setText(text.mid(blank + 1));
}

} // namespace

JVPlot::JVPlot(QWidget *parent)
    : QGroupBox(parent), graph_jv(new SingleYPlot(QStringLiteral("Voltage"), QStringLiteral("V"),
                                                  QStringLiteral("Current Density"), QStringLiteral("A.cm<sup>-2</sup>"))),
      jv_legend(graph_jv), voltage_value(new QLabel(QStringLiteral("0.000 "))), voltage_unit(new QLabel(QStringLiteral("V"))),
      current_value(new QLabel(QStringLiteral("0.000 "))), current_unit(new QLabel(QStringLiteral("A.cm<sup>-2</sup>")))
{
    auto *readout = new QGridLayout;
    readout->setSpacing(1);
    readout->addWidget(new QLabel(QStringLiteral("Voltage:")), 0, 0, Qt::AlignRight);
    readout->addWidget(voltage_value, 0, 1, Qt::AlignRight);
    readout->addWidget(voltage_unit, 0, 2, Qt::AlignLeft);
    readout->addWidget(new QLabel(QStringLiteral("Current Density:")), 1, 0, Qt::AlignRight);
    readout->addWidget(current_value, 1, 1, Qt::AlignRight);
    readout->addWidget(current_unit, 1, 2, Qt::AlignLeft);
    readout->setColumnMinimumWidth(1, 35);
    readout->setColumnMinimumWidth(2, 45);

    auto *layout = new QGridLayout(this);
    layout->addWidget(graph_jv, 0, 0);
    layout->addLayout(readout, 0, 0, Qt::AlignBottom | Qt::AlignRight);

    m_replot.setSingleShot(true);
    connect(&m_replot, &QTimer::timeout, this, &JVPlot::replotNow);
    connect(graph_jv, &SingleYPlot::coordsig, this, &JVPlot::updateLabels);
}

QList<QwtPlotCurve *> JVPlot::curves() const
{
    QList<QwtPlotCurve *> list;
    for (QwtPlotItem *item : graph_jv->itemList(QwtPlotItem::Rtti_PlotCurve))
        list << static_cast<QwtPlotCurve *>(item);
    return list;
}

void JVPlot::resetPlot(int pixelTotal)
{
    graph_jv->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    active_curve = nullptr;
    pixel_total = pixelTotal;
    current_pixel = -1;
    graph_jv->replot();
}

void JVPlot::addCurve(const QString &pixelText)
{
    const bool reverse = pixelText.contains(QLatin1String("Reverse"));
    if (!reverse)
        ++current_pixel;
    auto *curve = new QwtPlotCurve(QStringLiteral("Pixel ") + pixelText);
    curve->setPen(PixelColours::pen(current_pixel, pixel_total, reverse));
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setItemAttribute(QwtPlotItem::Legend, false);
    curve->attach(graph_jv);
    if (!reverse)
        jv_legend.addEntry(curve, QStringLiteral("Pixel ") + pixelText);
    active_curve = curve;
    scheduleReplot();
}

void JVPlot::updatePlot(const SweepData &sweep)
{
    if (!active_curve)
        return;
    active_curve->setData(new SeriesPlotData(sweep.voltage, sweep.current_density));
    scheduleReplot();
}

void JVPlot::resetView() { graph_jv->autoRange(); }

void JVPlot::updateLabels(const QList<double> &position)
{
    showSplit(siForm(position.value(0), QStringLiteral("V")), voltage_value, voltage_unit);
    showSplit(siForm(position.value(1), QStringLiteral("A.cm<sup>-2</sup>")), current_value, current_unit);
}

void JVPlot::scheduleReplot()
{
    if (m_replot.isActive())
        return;
    if (!m_sinceReplot.isValid() || m_sinceReplot.elapsed() >= kScreenFrameMs)
        replotNow();
    else
        m_replot.start(int(kScreenFrameMs - m_sinceReplot.elapsed()));
}

void JVPlot::replotNow()
{
    m_sinceReplot.restart();
    graph_jv->replot();
}
