#include "plots/OverlaidJVPlot.h"

OverlaidJVPlot::OverlaidJVPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Voltage"), DisplayUnits::voltage(), QStringLiteral("Current Density"),
                DisplayUnits::currentDensity(), QRectF(QPointF(-0.2, -25), QPointF(1.2, 5)),
                QStringLiteral("J-V Overlay"), parent)
{
    offerLogMagnitude();
}

void OverlaidJVPlot::addCurve(const QString &name, int colour, bool reverse, const QVector<double> &voltage,
                              const QVector<double> &currentDensity)
{
    if (active_curve == nullptr)
        m_named.clear(); // the plot was reset
    const bool named = !m_named.contains(colour);
    if (named)
        m_named << colour;
    startCurve(name, PixelColours::pen(colour % 8 + 1, reverse), named);
    if (reverse)
        legend.showReverseKey(true);
    showOnActiveCurve(seriesOf(voltage), seriesOf(currentDensity));
}
