#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPen>
#include <QPointF>
#include <QTimer>
#include <qwt_plot.h>

#include <cstddef>
#include <memory>

class QwtPlotLegendItem;
class QwtPlotCurve;

// A plot with a closed frame of four axes (tick values on the left and bottom only), rich-text
// axis labels with units, a light grid, no context menu, panning with the left mouse button,
// zooming with the wheel or into a box drawn with the right button; double-click (or autoRange)
// returns to automatic ranging.
class PlotBase : public QwtPlot
{
    Q_OBJECT
public:
    // Scales the view to all data again.
    virtual void autoRange();
    // Shows the box (in data coordinates) and nothing else.
    void zoomTo(const QRectF &box);
    // Small enough for a small screen: the plot takes the room its tab leaves it.
    QSize minimumSizeHint() const override { return {kMinimumWidth, kMinimumHeight}; }

    static constexpr int kMinimumWidth = 160;
    static constexpr int kMinimumHeight = 100;
    // The left axis's title, in the font it has.
    void setYTitle(const QString &label, const QString &unit);
    // The axes' ranges while no curve has data (Qwt's own would be 0 to 1000 on both).
    void setStartingRange(const QRectF &range);

    // A curve's points from an index on are new: from the last point it was drawn with.
    struct Growth
    {
        QwtPlotCurve *curve;
        std::size_t from;
    };
    // Shows what the curves gained. While the axes keep their scales and the canvas holds its last
    // drawing, only the new lines are drawn onto that drawing, clear of the legend: extending a long
    // series then costs what extending a short one does. Otherwise the plot is replotted whole.
    void replotGrowth(const QVector<Growth> &growth);

protected:
    PlotBase(const QString &xlabel, const QString &xunit, const QString &ylabel, const QString &yunit,
             int labelPointSize, int tickPointSize, QWidget *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The tabs' main plot; reports the cursor position in data coordinates.
class SingleYPlot : public PlotBase
{
    Q_OBJECT
public:
    static constexpr int kMaxPositionsPerSecond = 60;

    explicit SingleYPlot(const QString &xlabel = QString(), const QString &xunit = QString(),
                         const QString &ylabel = QString(), const QString &yunit = QString(),
                         QWidget *parent = nullptr);

signals:
    // [x, y] of the mouse in data coordinates, while it moves over the plot (axes included);
    // at most 60 a second, the latest position always delivered.
    void coordsig(const QList<double> &position);

public slots:
    // A mouse position in this widget's coordinates.
    void mouseMoved(const QPoint &position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliver();

    QPoint m_latest;
    QElapsedTimer m_sinceDelivery;
    QTimer m_pending;
};

// The lifetime tab's small stacked plots; no cursor read-out.
class SmallSingleYPlot : public PlotBase
{
    Q_OBJECT
public:
    explicit SmallSingleYPlot(const QString &xlabel = QString(), const QString &xunit = QString(),
                              const QString &ylabel = QString(), const QString &yunit = QString(),
                              QWidget *parent = nullptr);
};

// The colours and pens the tabs give pixel curves: each pixel (1 to 8) its own colour of eight a
// reader tells apart, the same in every tab, drawn 2 px wide; a reverse sweep is dashed in its
// forward curve's colour.
namespace PixelColours {
QColor colour(int pixel);
QPen pen(int pixel, bool reverse = false);
} // namespace PixelColours

// The tabs' legend: inside the data area, 5 px from the corner that holds the fewest points,
// border #53565A, fill #EBEDF5 (white in exports). Entries are added explicitly; curves without
// one stay out of it.
class PlotLegend
{
public:
    explicit PlotLegend(QwtPlot *plot);
    ~PlotLegend();
    PlotLegend(const PlotLegend &) = delete;
    PlotLegend &operator=(const PlotLegend &) = delete;

    // Shows the curve's pen sample and name.
    void addEntry(QwtPlotCurve *curve, const QString &name);
    // The last entry, "Reverse sweep" with a dashed sample, says what dashed curves are.
    void showReverseKey(bool shown);
    QwtPlotLegendItem *item() const { return m_item; }

private:
    QwtPlot *m_plot;
    QwtPlotLegendItem *m_item;
    std::unique_ptr<QwtPlotCurve> m_reverseKey; // on the plot while shown; detaches itself when deleted
};
