#include "plots/KavrinPlots.h"
#include "plots/PlotExport.h"

#include <QMouseEvent>
#include <QtTest>
#include <qwt_legend_data.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_legenditem.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

namespace {

void moveMouse(QWidget *widget, const QPoint &position)
{
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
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
    void startingRangeUntilThereAreData();
    void reverseKeyIsTheLegendsLastEntry();
    void exportWritesEachFormat_data();
    void exportWritesEachFormat();
    void exportRefusesAnUnknownFormat();

private:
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
    QVERIFY(std::fabs(position[0] - 5.0) < 0.1);
    QVERIFY(std::fabs(position[1] - 0.5) < 0.01);
}

void TestKavrinPlots::positionsAreRateLimited()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
    QWidget *canvas = m_plot->canvas();
    for (int x = 10; x < 30; ++x)
        moveMouse(canvas, QPoint(x, 50));
    QCOMPARE(spy.count(), 1);
    // The latest position follows once the interval has passed.
    QTRY_COMPARE(spy.count(), 2);
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
    const QPoint last = canvas->mapTo(m_plot.get(), QPoint(29, 50));
    const double expectedX = m_plot->invTransform(QwtPlot::xBottom, canvas->mapFrom(m_plot.get(), last).x());
    QCOMPARE(spy.last().first().value<QList<double>>()[0], expectedX);
}

void TestKavrinPlots::nothingOutsideThePlot()
{
    QSignalSpy spy(m_plot.get(), &SingleYPlot::coordsig);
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
        QCOMPARE(reverse.color(), forward.color());
        QCOMPARE(forward.color().value(), 200);
        hues << forward.color().hue();
    }
    QCOMPARE(hues, (QSet<int>{0, 120, 240}));
    QCOMPARE(PixelColours::colour(3, 8).hue(), 135);
}

void TestKavrinPlots::startingRangeUntilThereAreData()
{
    SingleYPlot plot("Voltage", "V", "Current Density", "mA.cm<sup>-2</sup>");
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
    QVERIFY(plot.axisScaleDiv(QwtPlot::yLeft).upperBound() < 0.01);
    QVERIFY(plot.axisScaleDiv(QwtPlot::xBottom).lowerBound() > -0.2);

    curve->setSamples(QVector<QPointF>{{0, 0.001}, {0.5, 0.002}}); // far smaller than the starting range
    plot.replot();
    QVERIFY(plot.axisScaleDiv(QwtPlot::yLeft).upperBound() < 0.01);
    QVERIFY(plot.axisScaleDiv(QwtPlot::xBottom).lowerBound() >= 0);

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
        plot.replot();
        plot.grab();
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
    QTest::newRow("PNG") << "plot.png" << QByteArray("\x89PNG\r");
    QTest::newRow("SVG") << "plot.svg" << QByteArray("<?xml");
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
    QVERIFY(!QFile::exists(folder.filePath("plot.bmpx")));
    QVERIFY(PlotExport::write({m_plot.get()}, folder.filePath("missing/plot.png"), QSizeF(160, 120)).has_value());
}

QTEST_MAIN(TestKavrinPlots)
#include "tst_kavrinplots.moc"
