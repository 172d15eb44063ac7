#include "plots/StabilisedPlot.h"

// In mA.cm-2 like the J-V plot and the read-out; the files keep A/cm^2.
StabilisedPlot::StabilisedPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Time"), QStringLiteral("s"), QStringLiteral("mA.cm<sup>-2</sup>"), 1000.0,
                QRectF(QPointF(0, -25), QPointF(60, 5)), QStringLiteral("Stabilised Current"), parent)
{}

void StabilisedPlot::showPower(bool power)
{
    m_power = power;
    if (power) {
        setQuantity(QStringLiteral("Power Density"), QStringLiteral("mW.cm<sup>-2</sup>"),
                    QStringLiteral("W.cm<sup>-2</sup>"));
        graph->setStartingRange(QRectF(QPointF(0, 0), QPointF(60, 25)));
    } else {
        setQuantity(QStringLiteral("Current Density"), QStringLiteral("mA.cm<sup>-2</sup>"),
                    QStringLiteral("A.cm<sup>-2</sup>"));
        graph->setStartingRange(QRectF(QPointF(0, -25), QPointF(60, 5)));
    }
}

void StabilisedPlot::addCurve(const SweepId &id)
{
    ++current_pixel;
    m_powerSeries = GrowingSeries<double>();
    startCurve(QStringLiteral("Pixel ") + id.text(), PixelColours::pen(current_pixel, pixel_total), true);
}

void StabilisedPlot::updatePlot(const StabilisedRecord &record)
{
    if (!m_power) {
        showOnActiveCurve(record.time, record.current_density);
        return;
    }
    // Generated power is positive: the density is negative while the cell generates.
    for (std::size_t i = m_powerSeries.size(); i < record.time.size(); ++i)
        m_powerSeries.append(-record.voltage[i] * record.current_density[i]);
    showOnActiveCurve(record.time, m_powerSeries.snapshot());
}
