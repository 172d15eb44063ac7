/*
 * Draws a growing record on CurvePlot's active curve, as current density or as power density.
 * showPower picks the quantity and axis, addCurve starts a curve with an empty power series, and
 * updatePlot extends that series and shows it; they are called in that order.
 */
#include "plots/StabilisedPlot.h"

// In the J-V plot's units; the files keep A/cm^2.
StabilisedPlot::StabilisedPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Time"), DisplayUnits::time(), QStringLiteral("Current Density"),
                DisplayUnits::currentDensity(), QRectF(QPointF(0, -25), QPointF(60, 5)),
                QStringLiteral("Stabilised Current"), parent)
{}

void StabilisedPlot::showPower(bool power)
{
    m_power = power;
    if (power) {
        setQuantity(QStringLiteral("Power Density"), DisplayUnits::powerDensity());
        graph->setStartingRange(QRectF(QPointF(0, 0), QPointF(60, 25)));
    } else {
        setQuantity(QStringLiteral("Current Density"), DisplayUnits::currentDensity());
        graph->setStartingRange(QRectF(QPointF(0, -25), QPointF(60, 5)));
    }
}

void StabilisedPlot::addCurve(const SweepId &id)
{
    // Emptied because updatePlot takes its length as the number of readings already converted.
    m_powerSeries = GrowingSeries<double>();
    startCurve(QStringLiteral("Pixel ") + id.text(), PixelColours::pen(id.pixel), true);
}

// Expects the same record, grown, until the next addCurve: only readings beyond those converted
// are worked out. For example, 0.9 V at -0.02 A/cm^2 appends 0.018 W/cm^2.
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
