/*
 * Draws one box with whiskers per group, with the group's values as points on top and its champion
 * ringed. Group i sits at x = i, and the boxes, points, ticks and names all rely on that.
 * showGroups stores the groups, replaces the box item, refills the two point curves and then has
 * placeGroups fix the bottom axis, which is never scaled from the data.
 */
#include "plots/GroupBoxPlot.h"

#include <QPainter>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <algorithm>

namespace {

const QColor kBoxColour(0x53, 0x56, 0x5A);
constexpr double kHalfWidth = 0.3; // of a box, in groups

// The boxes and whiskers, drawn in the data's coordinates.
class Boxes : public QwtPlotItem
{
public:
    explicit Boxes(const QVector<GroupBoxPlot::Group> &groups) : m_groups(groups)
    {
        // Lets boundingRect take part in the scaling of the value axis, so whiskers count as well
        // as points.
        setItemAttribute(QwtPlotItem::AutoScale, true);
        setZ(10);
    }

    // An id of its own lets showGroups detach the boxes without touching the point curves.
    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem + 1; }

    QRectF boundingRect() const override
    {
        if (m_groups.isEmpty())
            return QRectF(1, 1, -2, -2); // none
        // Each group needs at least one value here. Values from 10 to 20 get a margin of 0.5,
        // giving 9.5 to 20.5; if all are 20 the margin is 1, and if all are 0 the tiny fixed
        // margin keeps the height above zero.
        double low = m_groups.first().box.lowerWhisker, high = m_groups.first().box.upperWhisker;
        for (const GroupBoxPlot::Group &g : m_groups) {
            low = std::min({low, g.box.lowerWhisker, *std::min_element(g.values.begin(), g.values.end())});
            high = std::max({high, g.box.upperWhisker, *std::max_element(g.values.begin(), g.values.end())});
        }
        // Room above and below, so that no point sits on the frame.
        const double margin = high > low ? 0.05 * (high - low) : std::max(0.05 * std::abs(high), 1e-12);
        return QRectF(-0.5, low - margin, m_groups.size(), high - low + 2 * margin);
    }

    void draw(QPainter *painter, const QwtScaleMap &x, const QwtScaleMap &y, const QRectF &) const override
    {
        painter->setPen(QPen(kBoxColour, 1.5));
        for (int i = 0; i < m_groups.size(); ++i) {
            const GroupStatistics::Box &g = m_groups[i].box;
            const double left = x.transform(i - kHalfWidth), right = x.transform(i + kHalfWidth);
            const double centre = x.transform(i);
            const double q1 = y.transform(g.lowerQuartile), q3 = y.transform(g.upperQuartile);
            painter->setBrush(QColor(0xEB, 0xED, 0xF5));
            painter->drawRect(QRectF(QPointF(left, q3), QPointF(right, q1)));
            painter->setPen(QPen(kBoxColour, 3));
            painter->drawLine(QPointF(left, y.transform(g.median)), QPointF(right, y.transform(g.median)));
            // Back to the thin pen after the median, for the whiskers and for the next group's box
            // outline.
            painter->setPen(QPen(kBoxColour, 1.5));
            // Each whisker runs from its quartile to its end, closed by a cap half as wide as the
            // box.
            for (const auto &[end, quartile] : {std::pair{g.lowerWhisker, q1}, std::pair{g.upperWhisker, q3}}) {
                const double at = y.transform(end);
                painter->drawLine(QPointF(centre, quartile), QPointF(centre, at));
                painter->drawLine(QPointF(centre - (right - left) / 4, at), QPointF(centre + (right - left) / 4, at));
            }
        }
    }

private:
    QVector<GroupBoxPlot::Group> m_groups;
};

// The groups' names at their places on the bottom axis.
class GroupNames : public QwtScaleDraw
{
public:
    explicit GroupNames(const QStringList &names) : m_names(names) {}

    QwtText label(double value) const override
    {
        const int index = qRound(value);
        // Only ticks on a whole group index get a name; other positions stay blank.
        return std::abs(value - index) < 1e-9 && index >= 0 && index < m_names.size() ? QwtText(m_names[index])
                                                                                      : QwtText();
    }

private:
    QStringList m_names;
};

} // namespace

GroupBoxPlot::GroupBoxPlot(QWidget *parent)
    : SingleYPlot(QStringLiteral("Group"), QString(), QStringLiteral("PCE"), QStringLiteral("%"), parent),
      m_points(new QwtPlotCurve), m_champions(new QwtPlotCurve)
{
    for (QwtPlotCurve *curve : {m_points, m_champions}) {
        // Only the symbols are drawn, with no line joining the values, and the higher z puts them
        // over the boxes.
        curve->setStyle(QwtPlotCurve::NoCurve);
        curve->setZ(20);
        curve->attach(this);
    }
    m_points->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, PixelColours::colour(1), Qt::NoPen, QSize(7, 7)));
    m_champions->setSymbol(
        new QwtSymbol(QwtSymbol::Ellipse, Qt::NoBrush, QPen(PixelColours::colour(2), 2), QSize(15, 15)));
}

void GroupBoxPlot::showGroups(const QString &figure, const QString &unit, const QVector<Group> &groups)
{
    m_groups = groups;
    setYTitle(figure, unit);
    // The true argument also deletes the previous boxes, so repeated calls don't stack them up.
    detachItems(QwtPlotItem::Rtti_PlotUserItem + 1, true);
    (new Boxes(groups))->attach(this);
    QVector<QPointF> points, champions;
    for (int i = 0; i < groups.size(); ++i) {
        const QVector<double> &values = groups[i].values;
        bool ringed = false;
        for (int v = 0; v < values.size(); ++v) {
            // Spread evenly across the box's middle half: equal values side by side.
            const double offset = values.size() > 1 ? (double(v) / (values.size() - 1) - 0.5) * kHalfWidth : 0.0;
            // Three values get offsets of -0.15, 0 and 0.15, so in group 2 they stand at 1.85, 2
            // and 2.15; a single value stays in the centre.
            points << QPointF(i + offset, values[v]);
            // A group without a champion matches no value, and when several values equal the
            // champion's only the first is ringed.
            if (!ringed && groups[i].champion == values[v]) {
                champions << points.last();
                ringed = true;
            }
        }
    }
    m_points->setSamples(points);
    m_champions->setSamples(champions);
    placeGroups();
    replot();
}

void GroupBoxPlot::autoRange()
{
    // Setting the division again undoes any zoom or pan along the groups; only the left axis
    // returns to automatic scaling.
    placeGroups();
    setAxisAutoScale(QwtPlot::yLeft);
    replot();
}

void GroupBoxPlot::placeGroups()
{
    QStringList names;
    QList<double> ticks;
    for (int i = 0; i < m_groups.size(); ++i) {
        names << m_groups[i].name;
        ticks << i;
    }
    setAxisScaleDraw(QwtPlot::xBottom, new GroupNames(names));
    // Half a group of room on either side: three groups span -0.5 to 2.5. With no groups the lower
    // bound of 0.5 keeps the axis from shrinking to zero width.
    QwtScaleDiv division(-0.5, std::max(0.5, m_groups.size() - 0.5));
    division.setTicks(QwtScaleDiv::MajorTick, ticks);
    setAxisScaleDiv(QwtPlot::xBottom, division);
    setAxisScaleDiv(QwtPlot::xTop, division);
}
