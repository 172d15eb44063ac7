/*
 * Checks the plot widget's frame and fonts, the data position it signals as the mouse moves, and
 * the pens that tell pixels apart. Each test runs on a fresh plot of 600 by 400 with x from 0 to
 * 10 and y from 0 to 1, shown because the position tests depend on the laid-out geometry. Mouse
 * moves are sent to the widgets as events, so a test picks the exact pixel.
 */
#include "util/KavrinPlots.h"

#include <qwt_plot_canvas.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <QMouseEvent>
#include <QtTest>

namespace {

void moveMouse(QWidget *widget, const QPoint &position)
{
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so a test can count signals on its next line.
    QApplication::sendEvent(widget, &move);
}

} // namespace

class TestKavrinPlots : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void frameOfFourAxes();
    void positionInDataCoordinates();
    void positionsAreRateLimited();
    void nothingOutsideThePlot();
    void overTheLeftAxis();
    void pixelColourRule();

private:
    // Made anew in init() and released in cleanup(), so that no delivery time or pending position
    // passes from one test to the next.
    std::unique_ptr<SingleYPlot> m_plot;
};

void TestKavrinPlots::init()
{
    m_plot = std::make_unique<SingleYPlot>("Voltage", "V", "Current Density", "A.cm<sup>-2</sup>");
    m_plot->resize(600, 400);
    m_plot->setAxisScale(QwtPlot::xBottom, 0, 10);
    m_plot->setAxisScale(QwtPlot::yLeft, 0, 1);
    m_plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_plot.get()));
    // Brings the axes up to date with the scales set above, as the tests turn pixels into data
    // values.
    m_plot->replot();
    QTest::qWait(50); // no delivery in the recent past
}

void TestKavrinPlots::cleanup() { m_plot.reset(); }

void TestKavrinPlots::frameOfFourAxes()
{
    for (int axis : {QwtPlot::xBottom, QwtPlot::yLeft, QwtPlot::xTop, QwtPlot::yRight})
        QVERIFY(m_plot->axisEnabled(axis));
    QVERIFY(m_plot->axisScaleDraw(QwtPlot::xBottom)->hasComponent(QwtAbstractScaleDraw::Labels));
    // The top and right axes only close the frame: they are enabled but carry no labels.
    QVERIFY(!m_plot->axisScaleDraw(QwtPlot::xTop)->hasComponent(QwtAbstractScaleDraw::Labels));
    QVERIFY(!m_plot->axisScaleDraw(QwtPlot::yRight)->hasComponent(QwtAbstractScaleDraw::Labels));
    // init() scales only the bottom axis, so an upper bound of 10 here shows that the top one
    // follows it.
    QCOMPARE(m_plot->axisScaleDiv(QwtPlot::xTop).upperBound(), 10.0);
    QCOMPARE(m_plot->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(m_plot->axisTitle(QwtPlot::yLeft).text(), QString("Current Density (A.cm<sup>-2</sup>)"));
    QCOMPARE(m_plot->axisTitle(QwtPlot::yLeft).font().pointSize(), 14);
    QCOMPARE(m_plot->axisFont(QwtPlot::xBottom).pointSize(), 12);
    // The small variant uses 10 points for titles and labels alike, where the normal one has 14
    // and 12.
    SmallSingleYPlot small("Time", "h", "PCE", "%");
    QCOMPARE(small.axisTitle(QwtPlot::xBottom).font().pointSize(), 10);
    QCOMPARE(small.axisFont(QwtPlot::yLeft).pointSize(), 10);
}

void TestKavrinPlots::positionInDataCoordinates()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    QWidget *canvas = m_plot->canvas();
    moveMouse(canvas, QPoint(canvas->width() / 2, canvas->height() / 2));
    // After a quiet spell the first move is signalled at once, not after the interval.
    QCOMPARE(spy.count(), 1);
    const QList<double> position = spy.first().first().value<QList<double>>();
    // The canvas centre is x 5 and y 0.5. The tolerances are 1 % of each range, enough for the
    // rounding to whole pixels.
    QVERIFY(std::fabs(position[0] - 5.0) < 0.1);
    QVERIFY(std::fabs(position[1] - 0.5) < 0.01);
}

void TestKavrinPlots::positionsAreRateLimited()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    QWidget *canvas = m_plot->canvas();
    // Twenty moves, x 10 to 29, without the event loop running in between: the first is signalled
    // at once and the other nineteen are held back.
    for (int x = 10; x < 30; ++x)
        moveMouse(canvas, QPoint(x, 50));
    QCOMPARE(spy.count(), 1);
    // The latest position follows once the interval has passed.
    QTRY_COMPARE(spy.count(), 2);
    // No third signal may come: the positions between the first and the last are dropped, not
    // queued.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
    // The loop ended at x 29, so the second signal must carry that pixel's value and not that of a
    // skipped one.
    const QPoint last = canvas->mapTo(m_plot.get(), QPoint(29, 50));
    const double expectedX = m_plot->invTransform(QwtPlot::xBottom, canvas->mapFrom(m_plot.get(), last).x());
    QCOMPARE(spy.last().first().value<QList<double>>()[0], expectedX);
}

void TestKavrinPlots::nothingOutsideThePlot()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    // One point lies left of the plot and one below it. The wait afterwards would also show a
    // signal that was merely delayed.
    m_plot->mouseMoved(QPoint(-5, 10));
    m_plot->mouseMoved(QPoint(10, m_plot->height() + 3));
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
}

void TestKavrinPlots::overTheLeftAxis()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    QWidget *axis = m_plot->axisWidget(QwtPlot::yLeft);
    moveMouse(axis, QPoint(axis->width() / 2, axis->height() / 2));
    QCOMPARE(spy.count(), 1);
    // The axis lies left of the canvas, where x starts at 0, so the conversion must run on past
    // the scale's end and give a negative x.
    QVERIFY(spy.first().first().value<QList<double>>()[0] < 0.0);
}

void TestKavrinPlots::pixelColourRule()
{
    QSet<int> hues;
    for (int i = 0; i < 3; ++i) {
        const QPen forward = PixelColours::pen(i, 3);
        const QPen reverse = PixelColours::pen(i, 3, true);
        QCOMPARE(forward.width(), 2);
        QCOMPARE(forward.style(), Qt::SolidLine);
        QCOMPARE(reverse.style(), Qt::DashLine);
        // The two directions of one pixel share the colour, and only the dashes tell them apart.
        QCOMPARE(reverse.color(), forward.color());
        QCOMPARE(forward.color().value(), 200);
        hues << forward.color().hue();
    }
    // Three pixels divide the hue circle evenly, in steps of 360 / 3 = 120. Two equal hues would
    // leave the set an element short.
    QCOMPARE(hues, (QSet<int>{0, 120, 240}));
    // The same rule for index 3 of 8: 3 * 360 / 8 = 135.
    QCOMPARE(PixelColours::colour(3, 8).hue(), 135);
}

QTEST_MAIN(TestKavrinPlots)
#include "tst_kavrinplots.moc"
