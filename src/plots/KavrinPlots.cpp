#include "plots/KavrinPlots.h"

#include <QMouseEvent>
#include <QPainter>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTickLabelGap = 5;
const QColor kGridColour(0, 0, 0, 77); // black at opacity 0.3
const QColor kLegendInk(83, 86, 90);
const QColor kLegendFill(235, 237, 245);
// Long enough for a dash, a gap and a dash: a reverse sweep's key reads as dashed.
const QSize kLegendLineSize(28, 8);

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

// The legend, kept clear of the data: before each drawing it moves to the corner of the canvas
// that holds the fewest of the curves' points (staying where it is on a tie), on screen and in an
// export alike.
class ClearLegend : public QwtPlotLegendItem
{
public:
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override
    {
        const Qt::Alignment corner = emptiestCorner(xMap, yMap, canvasRect);
        if (corner != alignment())
            const_cast<ClearLegend *>(this)->setAlignment(corner); // where it is drawn, nothing else
        QwtPlotLegendItem::draw(painter, xMap, yMap, canvasRect);
    }

private:
    // A few hundred points a curve are enough to tell the corners apart.
    static constexpr std::size_t kPointsLooked = 400;

    Qt::Alignment emptiestCorner(const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect) const
    {
        const QSizeF size = geometry(canvasRect).size();
        const double gap = borderDistance();
        const QList<Qt::Alignment> corners = {Qt::AlignTop | Qt::AlignLeft, Qt::AlignTop | Qt::AlignRight,
                                              Qt::AlignBottom | Qt::AlignLeft, Qt::AlignBottom | Qt::AlignRight};
        QVector<int> counts(corners.size(), 0);
        QVector<QRectF> areas;
        for (const Qt::Alignment corner : corners) {
            const double x = corner & Qt::AlignLeft ? canvasRect.left() + gap : canvasRect.right() - gap - size.width();
            const double y = corner & Qt::AlignTop ? canvasRect.top() + gap : canvasRect.bottom() - gap - size.height();
            areas << QRectF(QPointF(x, y), size);
        }
        for (const QwtPlotItem *item : plot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            const auto *curve = static_cast<const QwtPlotCurve *>(item);
            const std::size_t count = curve->dataSize();
            const std::size_t stride = std::max<std::size_t>(1, count / kPointsLooked);
            for (std::size_t i = 0; i < count; i += stride) {
                const QPointF sample = curve->sample(i);
                const QPointF at(xMap.transform(sample.x()), yMap.transform(sample.y()));
                for (int c = 0; c < areas.size(); ++c)
                    counts[c] += areas[c].contains(at) ? 1 : 0;
            }
        }
        int best = corners.indexOf(alignment());
        if (best < 0)
            best = 0;
        for (int c = 0; c < corners.size(); ++c) {
            if (counts[c] < counts[best])
                best = c;
        }
        return corners[best];
    }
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
        setLegendIconSize(kLegendLineSize);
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
    // A box drawn with the right button is zoomed into; Reset View or a double-click shows all again.
    auto *zoomBox = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    zoomBox->setStateMachine(new QwtPickerDragRectMachine);
    zoomBox->setRubberBand(QwtPicker::RectRubberBand);
    zoomBox->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
    connect(zoomBox, QOverload<const QRectF &>::of(&QwtPlotPicker::selected), this, &PlotBase::zoomTo);
    canvas()->installEventFilter(this);
    // Qwt's policy makes the size hint a minimum: the plot could then never shrink to its tab.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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

void PlotBase::replotGrowth(const QVector<Growth> &growth)
{
    auto *plotCanvas = static_cast<QwtPlotCanvas *>(canvas());
    const QPixmap *drawing = plotCanvas->backingStore();
    const bool drawn = plotCanvas->isVisible() && drawing && !drawing->isNull() &&
                       drawing->size() == plotCanvas->size() * drawing->devicePixelRatio();
    const QwtScaleDiv x = axisScaleDiv(QwtPlot::xBottom);
    const QwtScaleDiv y = axisScaleDiv(QwtPlot::yLeft);
    updateAxes(); // the scales the data now call for, kept unless they differ
    // A point drawn alone is a dot, which a line to a new point does not cover.
    const auto number = [](const QwtPlotCurve *curve, std::size_t i) { return std::isfinite(curve->sample(i).y()); };
    const bool dotJoined = std::any_of(growth.begin(), growth.end(), [&](const Growth &grown) {
        const std::size_t from = grown.from;
        return from + 1 < grown.curve->dataSize() && number(grown.curve, from) && number(grown.curve, from + 1) &&
               (from == 0 || !number(grown.curve, from - 1));
    });
    if (!drawn || dotJoined || axisScaleDiv(QwtPlot::xBottom) != x || axisScaleDiv(QwtPlot::yLeft) != y) {
        replot();
        return;
    }
    const QRectF canvasRect = plotCanvas->contentsRect();
    QRegion clear(canvasRect.toAlignedRect());
    for (const QwtPlotItem *item : itemList(QwtPlotItem::Rtti_PlotLegend)) {
        if (item->isVisible())
            clear -= static_cast<const QwtPlotLegendItem *>(item)->geometry(canvasRect);
    }
    const QwtScaleMap xMap = canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = canvasMap(QwtPlot::yLeft);
    QPainter painter(const_cast<QPixmap *>(drawing)); // the canvas's own, repainted from below
    QRegion changed;
    for (const Growth &grown : growth) {
        const std::size_t size = grown.curve->dataSize();
        if (grown.from >= size || grown.curve->plot() != this)
            continue;
        // The box of the new lines, widened by a pen and a dot's radius.
        double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        for (std::size_t i = grown.from; i < size; ++i) {
            const QPointF sample = grown.curve->sample(i);
            if (!std::isfinite(sample.y()))
                continue;
            const double at = xMap.transform(sample.x());
            const double height = yMap.transform(sample.y());
            left = std::min(left, at);
            right = std::max(right, at);
            top = std::min(top, height);
            bottom = std::max(bottom, height);
        }
        if (left > right)
            continue; // gaps only
        const double margin = 2 * std::max(1.0, grown.curve->pen().widthF()) + 1;
        const QRegion lines = clear & QRectF(QPointF(left, top), QPointF(right, bottom))
                                          .adjusted(-margin, -margin, margin, margin)
                                          .toAlignedRect();
        painter.setClipRegion(lines);
        painter.setRenderHint(QPainter::Antialiasing, grown.curve->testRenderHint(QwtPlotItem::RenderAntialiased));
        grown.curve->drawSeries(&painter, xMap, yMap, canvasRect, int(grown.from), int(size - 1));
        changed += lines;
    }
    painter.end();
    if (!changed.isEmpty())
        plotCanvas->repaint(changed);
}

void PlotBase::zoomTo(const QRectF &box)
{
    const QRectF shown = box.normalized();
    if (shown.width() <= 0 || shown.height() <= 0)
        return; // a click, not a box
    setAxisScale(QwtPlot::xBottom, shown.left(), shown.right());
    setAxisScale(QwtPlot::yLeft, shown.top(), shown.bottom());
    replot();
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

QColor colour(int pixel)
{
    // Okabe and Ito's colours, told apart with every common colour-vision deficiency, yellow (too
    // faint on white) replaced by a dark wine; ordered so that neighbouring pixels also differ in
    // lightness when printed in grey.
    static const QColor palette[] = {QColor(0, 0, 0),     QColor(213, 94, 0),  QColor(0, 114, 178),
                                     QColor(230, 159, 0), QColor(136, 34, 85), QColor(204, 121, 167),
                                     QColor(0, 158, 115), QColor(86, 180, 233)};
    constexpr int size = int(sizeof palette / sizeof palette[0]);
    return palette[((pixel - 1) % size + size) % size];
}

QPen pen(int pixel, bool reverse)
{
    QPen pen(colour(pixel), 2);
    if (reverse)
        pen.setDashPattern({3, 2}); // in pen widths: 6 px drawn, 4 px gap
    return pen;
}

} // namespace PixelColours

PlotLegend::PlotLegend(QwtPlot *plot) : m_plot(plot), m_item(new ClearLegend), m_reverseKey(reverseKey())
{
    m_item->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_item->setBorderDistance(5);
    m_item->setBorderPen(QPen(kLegendInk));
    m_item->setBackgroundBrush(kLegendFill);
    m_item->setTextPen(QPen(Qt::black));
    m_item->setMaxColumns(1);
    m_item->attach(plot);
}

PlotLegend::~PlotLegend() = default;

void PlotLegend::addEntry(QwtPlotCurve *curve, const QString &name)
{
    curve->setTitle(name);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    curve->setLegendIconSize(kLegendLineSize);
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
