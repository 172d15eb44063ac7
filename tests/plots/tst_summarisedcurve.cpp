/*
 * Builds series of known shape, hands them to a SummarisedCurve and compares what it would paint
 * with what transforming the samples one by one gives. Values go from GrowingSeries through a
 * snapshot into a SeriesPlotData, which the curve then takes. Most checks read the curve's outline
 * and reduce both sides with perColumn, so they judge the extremes in a pixel column and not the
 * list of points. The last check paints into an image and looks at the pixels instead.
 */
#include "plots/SeriesPlotData.h"
#include "plots/SummarisedCurve.h"

#include <QPainter>
#include <QtTest>
#include <qwt_scale_map.h>

#include <cmath>
#include <map>
#include <random>

namespace {

using Extremes = std::map<long, std::pair<double, double>>; // pixel column: least and greatest y drawn

// Reduces a list of points in pixels to the extremes of its columns, so two lists of different
// length can be compared. Points at (3.2, 10), (3.9, 4) and (3.5, 7) become column 3 with 4 and
// 10. A column without points has no entry, so an outline that adds a point to an empty column
// differs too.
Extremes perColumn(const QVector<QPointF> &points, long columns)
{
    Extremes extremes;
    for (const QPointF &point : points) {
        // Floor and not a plain cast: a cast would turn -0.4 into 0 and count a point left of the
        // canvas in the first column. A point exactly at x = columns falls outside as well.
        const long column = long(std::floor(point.x()));
        if (column < 0 || column >= columns)
            continue;
        // The first point of a column sets both extremes; starting from zeros would put a false 0
        // among them.
        auto found = extremes.find(column);
        if (found == extremes.end())
            extremes[column] = {point.y(), point.y()};
        else
            found->second = {std::min(found->second.first, point.y()), std::max(found->second.second, point.y())};
    }
    return extremes;
}

// The paint interval may run downwards: with map(-20, 10, 400, 0) the value -20 lies at pixel 400
// and 10 at pixel 0, so larger values are higher on the canvas.
QwtScaleMap map(double from, double to, double paintFrom, double paintTo)
{
    QwtScaleMap scale;
    scale.setScaleInterval(from, to);
    scale.setPaintInterval(paintFrom, paintTo);
    return scale;
}

} // namespace

// Drawing a long series by its column summary puts in every pixel column what drawing every point
// does: the same least and greatest y, whatever the shape of the data and the part in view.
class TestSummarisedCurve : public QObject
{
    Q_OBJECT

private slots:
    void sameExtremesAsEveryPoint_data();
    void sameExtremesAsEveryPoint();
    void growsWithTheSeries();
    void descendingDataDrawnPointByPoint();
    void everySegmentOfANoisyFewInked();
};

void TestSummarisedCurve::sameExtremesAsEveryPoint_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("viewFrom"); // share of the series' time span
    QTest::addColumn<double>("viewTo");

    for (const char *shape : {"spike", "step", "noise", "flat"}) {
        QTest::addRow("%s, all in view", shape) << shape << 100000 << 0.0 << 1.0;
        // This view spans about 1680 of the 100000 samples, some three to a column, against 200 to
        // a column with all in view.
        QTest::addRow("%s, zoomed", shape) << shape << 100000 << 0.4003 << 0.4171;
    }
    // A single sample at time 0 sits in the middle of this view, at pixel 250 of 500.
    QTest::newRow("one point") << "flat" << 1 << -1.0 << 1.0;
    // 37 samples lie about 14 pixels apart, so most columns must stay empty.
    QTest::newRow("a few points") << "noise" << 37 << 0.0 << 1.0;
}

void TestSummarisedCurve::sameExtremesAsEveryPoint()
{
    QFETCH(QString, shape);
    QFETCH(int, count);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1e-4);
    GrowingSeries<double> time, density;
    for (int i = 0; i < count; ++i) {
        double value = -0.0183;
        if (shape == "spike" && i == count / 3)
            value = 0.5;
        else if (shape == "step" && i > count / 2)
            value = -0.01;
        else if (shape == "noise")
            value += noise(random);
        time.append(i * 0.0123);
        density.append(value);
    }
    SummarisedCurve curve;
    curve.setData(new SeriesPlotData(time.snapshot(), density.snapshot(), nullptr, 1000.0));
    QFETCH(double, viewFrom);
    QFETCH(double, viewTo);
    // One sample has no span of its own; counting at least one step keeps the scale interval from
    // having zero width.
    const double span = std::max(count - 1, 1) * 0.0123;
    const long columns = 500;
    const QwtScaleMap xMap = map(viewFrom * span, viewTo * span, 0, columns);
    const QwtScaleMap yMap = map(-20, 10, 400, 0);

    QVector<QPointF> everyPoint;
    for (int i = 0; i < count; ++i) {
        // Samples are read back through the curve, so any scaling done by the plot data applies to
        // both sides of the comparison.
        const QPointF sample = curve.sample(i);
        everyPoint << QPointF(xMap.transform(sample.x()), yMap.transform(sample.y()));
    }
    const QPolygonF outline = curve.outline(xMap, yMap, 0, -1);
    // The maps are compared with plain equality, without the tolerance QCOMPARE gives a bare
    // double: the outline must carry the very same y values.
    QCOMPARE(perColumn(outline, columns), perColumn(everyPoint, columns));
    if (count == 100000 && viewTo - viewFrom == 1.0)
        QVERIFY2(outline.size() <= 4 * (columns + 2),
                 qPrintable(QString::number(outline.size()))); // four a column at most
}

void TestSummarisedCurve::growsWithTheSeries()
{
    GrowingSeries<double> time, density;
    SummarisedCurve curve;
    const SeriesPlotData *previous = nullptr;
    for (int i = 0; i < 5000; ++i) {
        time.append(i);
        density.append(std::sin(i * 0.01) + (i == 4321 ? 3.0 : 0.0));
        if (i % 700 == 0 || i == 4999) { // the plot takes a snapshot now and then
            // A Qwt curve owns its data and drops the old one in setData, so the new data is built
            // from the previous one while that still exists. The spike at 4321 arrives with the
            // snapshot taken at 4900, well after the first summary was made.
            auto *data = new SeriesPlotData(time.snapshot(), density.snapshot(), previous);
            curve.setData(data);
            previous = data;
        }
    }
    // Samples lost or counted twice between the nine snapshots would give another size.
    QCOMPARE(previous->summary().size(), std::size_t(5000));
    const QwtScaleMap xMap = map(0, 4999, 0, 300);
    const QwtScaleMap yMap = map(-1, 4, 300, 0);
    QVector<QPointF> everyPoint;
    for (int i = 0; i < 5000; ++i)
        everyPoint << QPointF(xMap.transform(i), yMap.transform(curve.sample(i).y()));
    QCOMPARE(perColumn(curve.outline(xMap, yMap, 0, -1), 300), perColumn(everyPoint, 300));
}

void TestSummarisedCurve::descendingDataDrawnPointByPoint()
{
    GrowingSeries<double> voltage, density;
    for (int i = 0; i < 100; ++i) {
        voltage.append(1.0 - i * 0.01); // a reverse sweep
        density.append(i);
    }
    SummarisedCurve curve;
    curve.setData(new SeriesPlotData(voltage.snapshot(), density.snapshot()));
    // An empty outline is the curve's answer for x values that fall, here from 1.0 to 0.01.
    QVERIFY(curve.outline(map(0, 1, 0, 10), map(0, 100, 100, 0), 0, -1).isEmpty());
}

// A few noisy points zigzag across the whole plot, each segment wider than a pixel column: every
// one of them is on the image, from end to end.
void TestSummarisedCurve::everySegmentOfANoisyFewInked()
{
    std::mt19937 random(5);
    // Heights stay 10 pixels clear of the top and bottom, so the two-pixel pen is not cut off at
    // the edge.
    std::uniform_real_distribution<double> height(10, 290);
    GrowingSeries<double> time, density;
    for (int i = 0; i < 60; ++i) {
        time.append(i);
        density.append(height(random));
    }
    SummarisedCurve curve;
    curve.setPen(QPen(Qt::black, 2));
    curve.setData(new SeriesPlotData(time.snapshot(), density.snapshot()));
    const QwtScaleMap xMap = map(0, 59, 0, 300);
    const QwtScaleMap yMap = map(0, 300, 300, 0);
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    curve.draw(&painter, xMap, yMap, image.rect());
    painter.end();
    for (int i = 0; i + 1 < 60; ++i) {
        const QPointF a(xMap.transform(i), yMap.transform(density.snapshot()[i]));
        const QPointF b(xMap.transform(i + 1), yMap.transform(density.snapshot()[i + 1]));
        // The largest x tested is about 299.5, at 0.9 of the last segment, which is still inside
        // the 300-pixel image; the end point itself would be at 300.
        for (double share : {0.1, 0.5, 0.9}) {
            const QPointF on = a + share * (b - a);
            const QPoint pixel(int(std::floor(on.x())), int(std::floor(on.y())));
            QVERIFY2(qGray(image.pixel(pixel)) < 128, qPrintable(QStringLiteral("segment %1 at %2").arg(i).arg(share)));
        }
    }
}

QTEST_GUILESS_MAIN(TestSummarisedCurve)
#include "tst_summarisedcurve.moc"
