#include "plots/KavrinPlots.h"

#include <QMouseEvent>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

namespace {

constexpr int kTickLabelGap = 5;
const QColor kGridColour(0, 0, 0, 77); // black at opacity 0.3
const QColor kLegendInk(83, 86, 90);

// Draws nothing; gives autoscaling the starting range while no other item has data, so an empty
// plot shows axes that fit its quantities.
class StartingRange : public QwtPlotItem
{
public:
    explicit StartingRange(const QRectF &range) : m_range(range)
    {
        setItemAttribute(QwtPlotItem::AutoScale, true);
        setItemAttribute(QwtPlotItem::Legend, false);
    }

    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem; }
    void draw(QPainter *, const QwtScaleMap &, const QwtScaleMap &, const QRectF &) const override {}

    QRectF boundingRect() const override
    {
        const QwtPlot *owner = plot();
        for (const QwtPlotItem *item : owner->itemList()) {
            if (item == this || !item->testItemAttribute(QwtPlotItem::AutoScale) || !item->isVisible())
                continue;
            const QRectF data = item->boundingRect(); // Qwt's "no data" has a negative size
            if (data.width() >= 0 && data.height() >= 0)
                return QRectF(1.0, 1.0, -2.0, -2.0); // the data decide, even a single point
        }
        return m_range;
    }

private:
    QRectF m_range;
};

// A legend entry for no data: its rtti keeps it out of the curves a plot lists.
class LegendKey : public QwtPlotCurve
{
public:
    LegendKey(const QString &title, const QPen &pen) : QwtPlotCurve(title)
    {
        setPen(pen);
        setItemAttribute(QwtPlotItem::AutoScale, false);
        setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    }
    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem + 1; }
};

std::unique_ptr<QwtPlotCurve> reverseKey()
{
    QPen dashed(kLegendInk, 2);
    dashed.setStyle(Qt::DashLine);
    return std::make_unique<LegendKey>(QStringLiteral("Reverse sweep"), dashed);
}

QwtText titleWithUnit(const QString &label, const QString &unit, int pointSize)
{
    QwtText title(unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, unit), QwtText::RichText);
    QFont font = title.font();
    font.setPointSize(pointSize);
    title.setFont(font);
    return title;
}

} // namespace

PlotBase::PlotBase(const QString &xlabel, const QString &xunit, const QString &ylabel, const QString &yunit,
                   int labelPointSize, int tickPointSize, QWidget *parent)
    : QwtPlot(parent)
{
    setCanvasBackground(Qt::white);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setAutoFillBackground(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The four axes frame the data, their backbones on the canvas's edges: a frame of the canvas's
    // own, or a margin between it and the axes, would double the frame.
    static_cast<QwtPlotCanvas *>(canvas())->setFrameStyle(QFrame::NoFrame);
    plotLayout()->setCanvasMargin(0);
    plotLayout()->setAlignCanvasToScales(true);
    canvas()->setContextMenuPolicy(Qt::NoContextMenu);

    enableAxis(QwtPlot::xTop);
    enableAxis(QwtPlot::yRight);
    setAxisTitle(QwtPlot::xBottom, titleWithUnit(xlabel, xunit, labelPointSize));
    setAxisTitle(QwtPlot::yLeft, titleWithUnit(ylabel, yunit, labelPointSize));
    QFont tickFont = font();
    tickFont.setPointSize(tickPointSize);
    for (int axis : {QwtPlot::xBottom, QwtPlot::yLeft}) {
        setAxisFont(axis, tickFont);
        axisScaleDraw(axis)->setSpacing(kTickLabelGap);
    }
    // The top and right axes only close the frame: no values, always the bottom and left scales.
    for (int axis : {QwtPlot::xTop, QwtPlot::yRight})
        axisScaleDraw(axis)->enableComponent(QwtAbstractScaleDraw::Labels, false);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        axisWidget(axis)->setMargin(0);
    connect(axisWidget(QwtPlot::xBottom), &QwtScaleWidget::scaleDivChanged, this,
            [this] { setAxisScaleDiv(QwtPlot::xTop, axisScaleDiv(QwtPlot::xBottom)); });
    connect(axisWidget(QwtPlot::yLeft), &QwtScaleWidget::scaleDivChanged, this,
            [this] { setAxisScaleDiv(QwtPlot::yRight, axisScaleDiv(QwtPlot::yLeft)); });

    auto *grid = new QwtPlotGrid;
    grid->setPen(QPen(kGridColour, 0));
    grid->attach(this);

    auto *panner = new QwtPlotPanner(canvas());
    auto *magnifier = new QwtPlotMagnifier(canvas());
    for (int axis : {QwtPlot::xTop, QwtPlot::yRight}) {
        panner->setAxisEnabled(axis, false);
        magnifier->setAxisEnabled(axis, false);
    }
    canvas()->installEventFilter(this);
    // Paint when asked, so the caller's replot is on screen when it returns.
    static_cast<QwtPlotCanvas *>(canvas())->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
}

void PlotBase::setYTitle(const QString &label, const QString &unit)
{
    setAxisTitle(QwtPlot::yLeft, titleWithUnit(label, unit, axisTitle(QwtPlot::yLeft).font().pointSize()));
}

void PlotBase::setStartingRange(const QRectF &range)
{
    detachItems(QwtPlotItem::Rtti_PlotUserItem, true); // the range it replaces
    (new StartingRange(range))->attach(this);
}

void PlotBase::autoRange()
{
    setAxisAutoScale(QwtPlot::xBottom);
    setAxisAutoScale(QwtPlot::yLeft);
    replot();
}

bool PlotBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == canvas() && event->type() == QEvent::MouseButtonDblClick) {
        autoRange();
        return true;
    }
    return QwtPlot::eventFilter(watched, event);
}

SingleYPlot::SingleYPlot(const QString &xlabel, const QString &xunit, const QString &ylabel, const QString &yunit,
                         QWidget *parent)
    : PlotBase(xlabel, xunit, ylabel, yunit, 14, 12, parent)
{
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, &SingleYPlot::deliver);
    // Moves over the canvas, the axes and the margins all count.
    QList<QWidget *> watched = {this, canvas()};
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        watched << axisWidget(axis);
    for (QWidget *widget : watched) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
}

bool SingleYPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        auto *widget = static_cast<QWidget *>(watched);
        const QPoint position = static_cast<QMouseEvent *>(event)->pos();
        mouseMoved(widget == this ? position : widget->mapTo(this, position));
    }
    return PlotBase::eventFilter(watched, event);
}

void SingleYPlot::mouseMoved(const QPoint &position)
{
    if (!rect().contains(position))
        return;
    m_latest = position;
    const qint64 interval = 1000 / kMaxPositionsPerSecond + 1;
    if (!m_sinceDelivery.isValid() || m_sinceDelivery.elapsed() >= interval)
        deliver();
    else if (!m_pending.isActive())
        m_pending.start(int(interval - m_sinceDelivery.elapsed()));
}

void SingleYPlot::deliver()
{
    m_sinceDelivery.restart();
    const QPoint onCanvas = canvas()->mapFrom(this, m_latest);
    emit coordsig({invTransform(QwtPlot::xBottom, onCanvas.x()), invTransform(QwtPlot::yLeft, onCanvas.y())});
}

SmallSingleYPlot::SmallSingleYPlot(const QString &xlabel, const QString &xunit, const QString &ylabel,
                                   const QString &yunit, QWidget *parent)
    : PlotBase(xlabel, xunit, ylabel, yunit, 10, 10, parent)
{}

namespace PixelColours {

QColor colour(int index, int count)
{
    count = std::max(count, 1);
    const int hue = int(360.0 * (index % count) / count);
    return QColor::fromHsv(hue % 360, 255, 200);
}

QPen pen(int index, int count, bool reverse)
{
    QPen pen(colour(index, count), 2);
    pen.setStyle(reverse ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

} // namespace PixelColours

PlotLegend::PlotLegend(QwtPlot *plot) : m_plot(plot), m_item(new QwtPlotLegendItem), m_reverseKey(reverseKey())
{
    m_item->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_item->setBorderDistance(5);
    m_item->setBorderPen(QPen(kLegendInk));
    m_item->setBackgroundBrush(QColor(235, 237, 245));
    m_item->setTextPen(QPen(Qt::black));
    m_item->setMaxColumns(1);
    m_item->attach(plot);
}

PlotLegend::~PlotLegend() = default;

void PlotLegend::addEntry(QwtPlotCurve *curve, const QString &name)
{
    curve->setTitle(name);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    curve->setItemAttribute(QwtPlotItem::Legend, true);
    // The legend lists entries in the order they were attached: the key goes to the end again.
    if (m_reverseKey->plot()) {
        m_reverseKey->detach();
        m_reverseKey->attach(m_plot);
    }
}

void PlotLegend::showReverseKey(bool shown)
{
    if (shown && !m_reverseKey->plot())
        m_reverseKey->attach(m_plot);
    else if (!shown && m_reverseKey->plot())
        m_reverseKey->detach();
}
