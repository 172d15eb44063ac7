/*
 * Exercises the plot widgets through what a user gets from them: axis ranges, reported mouse
 * positions, the legend, exported files and the pixels on the canvas. Most tests share one shown
 * plot that init() builds anew with fixed scales, while those about automatic ranges or the legend
 * make their own. The growth tests feed a curve point by point and compare grabs of the canvas, so
 * there the order of adding, grabbing and replotting decides what is compared.
 */
#include "plots/KavrinPlots.h"
#include "plots/PlotExport.h"
#include "plots/PlotTools.h"
#include "plots/SeriesPlotData.h"
#include "plots/SummarisedCurve.h"

#include <QMouseEvent>
#include <QtTest>
#include <qwt_legend_data.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_legenditem.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <random>

namespace {

// sendEvent delivers the event before it returns, so a test can count signals straight after the
// call. The position is relative to the given widget.
void moveMouse(QWidget *widget, const QPoint &position)
{
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// A curve whose points arrive one by one, each shown with replotGrowth as it comes.
class ArrivingCurve
{
public:
    explicit ArrivingCurve(PlotBase &plot) : m_plot(plot)
    {
        m_curve.setPen(PixelColours::pen(3));
        m_curve.attach(&plot);
    }
    // A plot deletes the items still attached to it when it is destroyed. This curve is a member
    // and not on the heap, so it has to leave before that, and the plot must outlive this object.
    ~ArrivingCurve() { m_curve.detach(); }

    QwtPlotCurve *curve() { return &m_curve; }
    void add(double x, double y)
    {
        m_x.append(x);
        m_y.append(y);
        // Null for the first point, when the curve does not hold a SeriesPlotData yet.
        const auto *previous = dynamic_cast<const SeriesPlotData *>(m_curve.data());
        // setData takes over the new data and deletes the old, so previous may be used only while
        // the new object is being constructed.
        m_curve.setData(new SeriesPlotData(m_x.snapshot(), m_y.snapshot(), previous));
        // Growth starts at the last point already drawn, so that the line from it to the new point
        // is included. With five points the index is 3, for the line from point 3 to point 4; a
        // single point starts at 0.
        m_plot.replotGrowth({{&m_curve, m_x.size() < 2 ? 0 : m_x.size() - 2}});
    }

private:
    PlotBase &m_plot;
    SummarisedCurve m_curve;
    GrowingSeries<double> m_x;
    GrowingSeries<double> m_y;
};

// Both images must have the same size, since the loops run over the first one and read the second
// at the same positions.
int differingPixels(const QImage &one, const QImage &other)
{
    int differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x)
            differing += one.pixel(x, y) != other.pixel(x, y) ? 1 : 0;
    }
    return differing;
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
    void legendKeepsClearOfTheData();
    void rightDragZoomsToABox();
    void exportOffersTheSaveFieldsAndColumnWidths();
    void startingRangeUntilThereAreData();
    void reverseKeyIsTheLegendsLastEntry();
    void exportWritesEachFormat_data();
    void exportWritesEachFormat();
    void exportRefusesAnUnknownFormat();
    void growthDrawsWhatAWholeReplotDraws_data();
    void growthDrawsWhatAWholeReplotDraws();
    void growthLeavesTheLegendAlone();

private:
    std::unique_ptr<SingleYPlot> m_plot;
};

void TestKavrinPlots::init()
{
    // The plot is really shown, because the tests need a laid-out canvas for mouse positions and
    // grabs. The fixed scales, 0 to 10 and 0 to 1, are what the expected coordinates below are
    // worked out from.
    m_plot = std::make_unique<SingleYPlot>("Voltage", "V", "Current Density", "A.cm<sup>-2</sup>");
    m_plot->resize(600, 400);
    m_plot->setAxisScale(QwtPlot::xBottom, 0, 10);
    m_plot->setAxisScale(QwtPlot::yLeft, 0, 1);
    m_plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_plot.get()));
    // New scales take effect with a replot; before it, pixels would still be converted by the old
    // ones.
    m_plot->replot();
    QTest::qWait(50); // no delivery in the recent past
}

void TestKavrinPlots::cleanup() { m_plot.reset(); }

void TestKavrinPlots::frameOfFourAxes()
{
    for (int axis : {QwtPlot::xBottom, QwtPlot::yLeft, QwtPlot::xTop, QwtPlot::yRight})
        QVERIFY(m_plot->axisEnabled(axis));
    QVERIFY(m_plot->axisScaleDraw(QwtPlot::xBottom)->hasComponent(QwtAbstractScaleDraw::Labels));
    QVERIFY(!m_plot->axisScaleDraw(QwtPlot::xTop)->hasComponent(QwtAbstractScaleDraw::Labels));
    QVERIFY(!m_plot->axisScaleDraw(QwtPlot::yRight)->hasComponent(QwtAbstractScaleDraw::Labels));
    // init() set a scale for the bottom axis only, so the 10 on the top axis shows that it
    // follows.
    QCOMPARE(m_plot->axisScaleDiv(QwtPlot::xTop).upperBound(), 10.0);
    QCOMPARE(m_plot->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(m_plot->axisTitle(QwtPlot::yLeft).text(), QString("Current Density (A.cm<sup>-2</sup>)"));
    QCOMPARE(m_plot->axisTitle(QwtPlot::yLeft).font().pointSize(), 14);
    QCOMPARE(m_plot->axisFont(QwtPlot::xBottom).pointSize(), 12);
    SmallSingleYPlot small("Time", "h", "PCE", "%");
    QCOMPARE(small.axisTitle(QwtPlot::xBottom).font().pointSize(), 10);
    QCOMPARE(small.axisFont(QwtPlot::yLeft).pointSize(), 10);
    // The axes alone frame the data, touching the canvas: no frame of its own to double them.
    QCOMPARE(static_cast<QwtPlotCanvas *>(m_plot->canvas())->frameStyle(), int(QFrame::NoFrame));
    QCOMPARE(m_plot->axisWidget(QwtPlot::xTop)->margin(), 0);
}

void TestKavrinPlots::positionInDataCoordinates()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    QWidget *canvas = m_plot->canvas();
    moveMouse(canvas, QPoint(canvas->width() / 2, canvas->height() / 2));
    QCOMPARE(spy.count(), 1);
    const QList<double> position = spy.first().first().value<QList<double>>();
    // The middle of 0 to 10 is 5 and that of 0 to 1 is 0.5. Half the canvas size is rounded to a
    // whole pixel, so one per cent of each range is allowed.
    QVERIFY(std::fabs(position[0] - 5.0) < 0.1);
    QVERIFY(std::fabs(position[1] - 0.5) < 0.01);
}

void TestKavrinPlots::positionsAreRateLimited()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    QWidget *canvas = m_plot->canvas();
    // Twenty moves are sent without returning to the event loop. The first is reported at once and
    // the others are held back, of which only the last may follow.
    for (int x = 10; x < 30; ++x)
        moveMouse(canvas, QPoint(x, 50));
    QCOMPARE(spy.count(), 1);
    // The latest position follows once the interval has passed.
    QTRY_COMPARE(spy.count(), 2);
    // Leaves time for a third signal, which must not come.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
    // 29 is the last x of the loop. The point goes through plot coordinates and back to the same
    // whole pixel, so the two values can be compared exactly.
    const QPoint last = canvas->mapTo(m_plot.get(), QPoint(29, 50));
    const double expectedX = m_plot->invTransform(QwtPlot::xBottom, canvas->mapFrom(m_plot.get(), last).x());
    QCOMPARE(spy.last().first().value<QList<double>>()[0], expectedX);
}

void TestKavrinPlots::nothingOutsideThePlot()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    // mouseMoved is called directly, with points in the plot's own coordinates: one left of the
    // plot and one below it.
    m_plot->mouseMoved(QPoint(-5, 10));
    m_plot->mouseMoved(QPoint(10, m_plot->height() + 3));
    // A position may also be reported late, so the count is read only after a pause.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
}

void TestKavrinPlots::overTheLeftAxis()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    QWidget *axis = m_plot->axisWidget(QwtPlot::yLeft);
    moveMouse(axis, QPoint(axis->width() / 2, axis->height() / 2));
    QCOMPARE(spy.count(), 1);
    // The axis lies left of the canvas, where x begins at 0, so the scale continued to that place
    // gives a negative value.
    QVERIFY(spy.first().first().value<QList<double>>()[0] < 0.0);
}

void TestKavrinPlots::pixelColourRule()
{
    QSet<QRgb> colours;
    for (int pixel = 1; pixel <= 8; ++pixel) {
        const QPen forward = PixelColours::pen(pixel);
        const QPen reverse = PixelColours::pen(pixel, true);
        QCOMPARE(forward.width(), 2);
        QCOMPARE(forward.style(), Qt::SolidLine);
        QCOMPARE(reverse.style(), Qt::CustomDashLine);
        QCOMPARE(reverse.color(), forward.color());
        colours << forward.color().rgb();
        // qGray runs from 0 for black to 255 for white.
        QVERIFY2(qGray(forward.color().rgb()) < 200, qPrintable(QString::number(pixel))); // none faint on white
        // Neighbours stay apart in grey print too.
        if (pixel > 1)
            QVERIFY2(std::abs(qGray(forward.color().rgb()) - qGray(PixelColours::colour(pixel - 1).rgb())) >= 25,
                     qPrintable(QString::number(pixel)));
    }
    // A set drops duplicates, so 8 entries mean that no two pixels share a colour.
    QCOMPARE(colours.size(), 8);
}

// The legend sits in the corner with the fewest points, on screen and in an export, and is plain
// white on paper.
void TestKavrinPlots::legendKeepsClearOfTheData()
{
    SingleYPlot plot;
    plot.resize(400, 300);
    plot.setAxisScale(QwtPlot::xBottom, 0, 10);
    plot.setAxisScale(QwtPlot::yLeft, 0, 10);
    PlotLegend legend(&plot);
    // The plot owns the curve once it is attached and deletes it, so the test does not.
    auto *curve = new QwtPlotCurve;
    QVector<QPointF> points;
    // The top line runs from corner to corner at y = 9.8 and the left one at x = 0.2, so three
    // corners hold points and only the bottom right is free.
    for (int i = 0; i <= 20; ++i) // along the top and down the left: the top-left corner is full
        points << QPointF(i * 0.5, 9.8) << QPointF(0.2, i * 0.5);
    curve->setSamples(points);
    curve->attach(&plot);
    legend.addEntry(curve, "Pixel 1");
    plot.replot();
    plot.grab();
    QCOMPARE(legend.item()->alignment(), Qt::AlignBottom | Qt::AlignRight);
    QTemporaryDir folder;
    // write returns nothing on success and a message on failure.
    QCOMPARE(PlotExport::write({&plot}, folder.filePath("plot.png"), QSizeF(85, 64)), std::nullopt);
    // In this format every pixel is opaque, so it can be compared directly with QColor::rgb().
    const QImage image = QImage(folder.filePath("plot.png")).convertToFormat(QImage::Format_RGB32);
    // Counts pixels in the legend's window colour, of which none may reach the exported image.
    int filled = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            filled += image.pixel(x, y) == QColor(235, 237, 245).rgb() ? 1 : 0;
    }
    QCOMPARE(filled, 0);
    QCOMPARE(legend.item()->backgroundBrush().color(), QColor(235, 237, 245)); // the window's fill again
}

void TestKavrinPlots::rightDragZoomsToABox()
{
    m_plot->setAxisScale(QwtPlot::xBottom, 0, 10);
    m_plot->setAxisScale(QwtPlot::yLeft, 0, 10);
    // The corners are given as for a drag from right to left, so x runs from 6 to 2. The zoom has
    // to put them in order, giving 2 as the lower bound and 6 as the upper.
    m_plot->zoomTo(QRectF(QPointF(6, 1), QPointF(2, 3)));
    QCOMPARE(m_plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 2.0);
    QCOMPARE(m_plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 6.0);
    QCOMPARE(m_plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 3.0);
    m_plot->zoomTo(QRectF(QPointF(1, 1), QSizeF(0, 0))); // a click: no box
    QCOMPARE(m_plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 2.0);
}

void TestKavrinPlots::exportOffersTheSaveFieldsAndColumnWidths()
{
    QTemporaryDir folder;
    PlotTools tools({m_plot.get()}, "J-V", 0.75);
    QCOMPARE(tools.suggestedPath(), QString("J-V.png"));
    QString directory = folder.path();
    QString label = "Cell 7";
    // Both functions capture by reference, so the changes made to directory and label below are
    // seen at the next suggestedPath() without setting the fields again.
    tools.setSaveFields([&] { return directory; }, [&] { return label; });
    QCOMPARE(tools.suggestedPath(), folder.filePath("Cell 7 J-V.png"));
    // A folder that does not exist is left out of the suggestion, and an empty label adds nothing,
    // not even a space.
    directory = folder.filePath("missing");
    label.clear();
    QCOMPARE(tools.suggestedPath(), QString("J-V.png"));
    for (const double width : {PlotTools::kSingleColumnMm, PlotTools::kDoubleColumnMm}) {
        const QString path = folder.filePath(QString("plot %1.png").arg(width));
        QCOMPARE(tools.exportTo(path, width), std::nullopt);
        const QImage image(path);
        // Millimetres divided by 25.4 are inches, times the dots per inch. The height is the width
        // times the 0.75 given to PlotTools.
        QCOMPARE(image.width(), qRound(width / 25.4 * PlotExport::kDotsPerInch));
        QCOMPARE(image.height(), qRound(width * 0.75 / 25.4 * PlotExport::kDotsPerInch));
    }
}

void TestKavrinPlots::startingRangeUntilThereAreData()
{
    SingleYPlot plot("Voltage", "V", "Current Density", "mA.cm<sup>-2</sup>");
    // The rectangle is given by its lowest and highest data values, not by its top and bottom on
    // screen.
    plot.setStartingRange(QRectF(QPointF(-0.2, -25), QPointF(1.2, 5)));
    auto *curve = new QwtPlotCurve;
    curve->attach(&plot);
    plot.replot();
    QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).lowerBound(), -0.2);
    QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).upperBound(), 1.2);
    QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).lowerBound(), -25.0);
    QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 5.0);

    curve->setSamples(QVector<QPointF>{{0.5, 0.001}}); // one point decides already
    plot.replot();
    // The starting range reaches 5 on this axis, so a bound below 0.01 shows that it is dropped
    // and not merged with the data.
    QVERIFY(plot.axisScaleDiv(QwtPlot::yLeft).upperBound() < 0.01);
    QVERIFY(plot.axisScaleDiv(QwtPlot::xBottom).lowerBound() > -0.2);

    curve->setSamples(QVector<QPointF>{{0, 0.001}, {0.5, 0.002}}); // far smaller than the starting range
    plot.replot();
    QVERIFY(plot.axisScaleDiv(QwtPlot::yLeft).upperBound() < 0.01);
    QVERIFY(plot.axisScaleDiv(QwtPlot::xBottom).lowerBound() >= 0);

    // Without points the starting range comes back, so it is kept for as long as the plot lives.
    curve->setSamples(QVector<QPointF>());
    plot.replot();
    QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).lowerBound(), -25.0);
}

void TestKavrinPlots::reverseKeyIsTheLegendsLastEntry()
{
    SingleYPlot plot;
    plot.resize(400, 300);
    PlotLegend legend(&plot);
    // The entries as drawn, top to bottom.
    const auto entries = [&plot, &legend] {
        // The legend's rectangles are known only after it has been laid out and painted, so both
        // steps precede the query.
        plot.replot();
        plot.grab();
        // The map sorts the entries by their top edge, which gives the order on screen. Entries
        // side by side would share a key and replace each other, so the legend has to be a single
        // column.
        QMap<int, QString> byHeight;
        for (QwtPlotItem *item : plot.itemList()) {
            const QList<QRect> drawn = legend.item()->legendGeometries(item);
            if (item->testItemAttribute(QwtPlotItem::Legend) && !drawn.isEmpty())
                byHeight.insert(drawn.first().top(), item->title().text());
        }
        return byHeight.values();
    };
    const auto addCurve = [&plot, &legend](const QString &name) {
        auto *curve = new QwtPlotCurve;
        curve->attach(&plot);
        legend.addEntry(curve, name);
    };
    addCurve("Pixel 1");
    QCOMPARE(entries(), QStringList{"Pixel 1"});
    legend.showReverseKey(true);
    QCOMPARE(entries(), (QStringList{"Pixel 1", "Reverse sweep"}));
    addCurve("Pixel 2"); // a pixel after the first reverse sweep
    QCOMPARE(entries(), (QStringList{"Pixel 1", "Pixel 2", "Reverse sweep"}));
    // A key, not a curve: the plot's curves are the data's alone.
    QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 2);
    legend.showReverseKey(false);
    QCOMPARE(entries(), (QStringList{"Pixel 1", "Pixel 2"}));
}

void TestKavrinPlots::exportWritesEachFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    // Each expected start is five bytes long, to match the left(5) in the test. The first byte of
    // a PNG is not text, hence the escape.
    QTest::newRow("PNG") << "plot.png" << QByteArray("\x89PNG\r");
    QTest::newRow("SVG") << "plot.svg" << QByteArray("<?xml");
    // The suffix in capitals shows that its case does not matter.
    QTest::newRow("PDF") << "plot.PDF" << QByteArray("%PDF-");
}

void TestKavrinPlots::exportWritesEachFormat()
{
    QFETCH(QString, name);
    QTemporaryDir folder;
    auto *curve = new QwtPlotCurve;
    curve->setSamples(QVector<QPointF>{{0, 0.2}, {5, 0.8}});
    curve->attach(m_plot.get());
    SmallSingleYPlot second("Time", "h", "PCE", "%");
    const QString path = folder.filePath(name);
    QCOMPARE(PlotExport::write({m_plot.get(), &second}, path, QSizeF(160, 120)), std::nullopt);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QTEST(bytes.left(5), "start");
    // A file with little more than its header would have the right start too; the size shows that
    // something was drawn.
    QVERIFY(bytes.size() > 2000);
    if (name.endsWith(".png")) { // two plots of 160 x 120 mm stacked, at print resolution
        const QImage image = QImage::fromData(bytes);
        QCOMPARE(image.width(), qRound(160 / 25.4 * PlotExport::kDotsPerInch));
        QCOMPARE(image.height(), qRound(240 / 25.4 * PlotExport::kDotsPerInch));
    }
}

void TestKavrinPlots::exportRefusesAnUnknownFormat()
{
    QTemporaryDir folder;
    const auto problem = PlotExport::write({m_plot.get()}, folder.filePath("plot.bmpx"), QSizeF(160, 120));
    QVERIFY(problem && problem->contains(".png, .svg or .pdf"));
    // A refused format must not leave an empty file behind.
    QVERIFY(!QFile::exists(folder.filePath("plot.bmpx")));
    // A folder that does not exist is reported the same way, by a message in the return value.
    QVERIFY(PlotExport::write({m_plot.get()}, folder.filePath("missing/plot.png"), QSizeF(160, 120)).has_value());
}

void TestKavrinPlots::growthDrawsWhatAWholeReplotDraws_data()
{
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<int>("gapEvery"); // 0: none
    QTest::newRow("axes following the data") << false << 0;
    QTest::newRow("axes where a zoom left them") << true << 0;
    QTest::newRow("gaps among the points") << false << 7;
}

// Thousands of noisy points, shown one by one as they come: a rescale redraws the whole plot, every
// other point only its own line, and the picture is the one a whole replot of the data gives.
void TestKavrinPlots::growthDrawsWhatAWholeReplotDraws()
{
    QFETCH(bool, zoomed);
    QFETCH(int, gapEvery);
    // The points run from x = 0 to 89.97, so the zoom to 20 and 60 cuts them off on both sides.
    if (zoomed)
        m_plot->zoomTo(QRectF(QPointF(20, -1), QPointF(60, 1))); // part of the points outside
    else
        m_plot->autoRange();
    // Counts the changes of the bottom scale, each of which means a redraw of the whole plot.
    QSignalSpy rescaled(m_plot->axisWidget(QwtPlot::xBottom), &QwtScaleWidget::scaleDivChanged);
    ArrivingCurve arriving(*m_plot);
    // The fixed seed repeats the same noise in every run, so the picture and the pixel count do
    // not vary by chance.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int i = 0; i < 3000; ++i) {
        // With gapEvery at 7 the points 6, 13, 20 and so on are NaN and break the line. The first
        // test guards the modulo against a zero divisor.
        const bool gap = gapEvery > 0 && i % gapEvery == gapEvery - 1;
        arriving.add(i * 0.03, gap ? std::nan("") : std::sin(i * 0.01) + noise(random));
    }
    // Fixed axes must not change at all. Axes that follow the data may, but fewer than 100 times
    // in 3000 points.
    QVERIFY(zoomed ? rescaled.isEmpty() : rescaled.size() < 100); // most points drawn alone
    // Must be grabbed before the replot below, which redraws everything and would hide whatever
    // the growth had drawn wrongly.
    const QImage grown = m_plot->canvas()->grab().toImage();
    m_plot->replot();
    const QImage whole = m_plot->canvas()->grab().toImage();
    QCOMPARE(grown.size(), whole.size());
    // A line drawn alone may fall a pixel off where the whole trace puts it, nothing more.
    const int differing = differingPixels(grown, whole);
    // Allows half a per cent of the canvas: of 500 by 300 pixels, fewer than 750 may differ.
    QVERIFY2(differing < grown.width() * grown.height() / 200, qPrintable(QString::number(differing)));
}

// Lines added after the legend found its corner go under it, never over it.
void TestKavrinPlots::growthLeavesTheLegendAlone()
{
    PlotLegend legend(m_plot.get());
    // With the x range from init() both axes now run from 0 to 10.
    m_plot->setAxisScale(QwtPlot::yLeft, 0, 10);
    ArrivingCurve arriving(*m_plot);
    legend.addEntry(arriving.curve(), "Pixel 3");
    // Both axes are fixed, so this point and the line to come leave the scales alone.
    arriving.add(10, 0); // bottom right: the legend keeps the top left
    m_plot->replot();
    QCOMPARE(legend.item()->alignment(), Qt::AlignTop | Qt::AlignLeft);
    const QRect area = legend.item()->geometry(m_plot->canvas()->contentsRect());
    // Taken once the legend has its corner, as the picture that the growing line must not alter.
    const QImage before = m_plot->canvas()->grab(area).toImage();
    for (int i = 1; i <= 100; ++i)
        arriving.add(10 - i * 0.1, i * 0.1);                             // up to the top left, through the legend
    // A rescale would redraw everything, legend included, and the comparison below would then say
    // nothing about growth.
    QCOMPARE(m_plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 10.0); // no rescale: grown only
    QCOMPARE(differingPixels(m_plot->canvas()->grab(area).toImage(), before), 0);
    const QImage canvas = m_plot->canvas()->grab().toImage();
    // The line goes through points such as (9.9, 0.1) and (5, 5) to (0, 10), so the middle of the
    // data lies on it.
    const QPoint middle(m_plot->transform(QwtPlot::xBottom, 5), m_plot->transform(QwtPlot::yLeft, 5));
    QCOMPARE(canvas.pixelColor(middle), PixelColours::colour(3)); // the line is there outside it
}

// Widgets need a full QApplication, which this macro makes, unlike the variant without a GUI.
QTEST_MAIN(TestKavrinPlots)
#include "tst_kavrinplots.moc"
