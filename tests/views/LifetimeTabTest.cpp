/*
 * Runs a measurement on the Lifetime tab through its buttons, to its own end or to an abort, and
 * inspects the plots by their layout and drawn colours. A fixture has to be started before
 * anything else, and the panel configured before a run.
 */
#include "LifetimeTabTest.h"

#include <QtTest>
#include <qwt_plot_curve.h>

void LifetimeTabTest::startFixture()
{
    m_fixture = std::make_unique<TabFixture>();
    m_fixture->window().getMainView()->setCurrentIndex(1);
}

void LifetimeTabTest::configure(bool autoSave)
{
    // Index 1 is pixel 2, the number that curve(0, 2) and colour(2) below rely on.
    for (int i = 0; i < 8; ++i)
        view()->device->pixel_boxes[i]->setChecked(i == 1);
    view()->life_jv->start_v->setValue(0.0);
    view()->life_jv->end_v->setValue(1.0);
    view()->life_jv->inc_v->setValue(0.1);
    view()->life_jv->hysteresis->setValue(1);
    // Duration is in hours and interval in minutes: 0.01 x 3600 = 36 s, 0.01 x 60 = 0.6 s.
    view()->life_settings->duration->setValue(0.01); // 36 s, the shortest the panel offers
    view()->life_settings->interval->setValue(0.01); // 0.6 s
    view()->save->auto_save->setValue(autoSave ? 1 : 0);
    view()->save->setDirectory(m_fixture->dataDir());
}

bool LifetimeTabTest::runToTheEnd(int stopAfterCycles)
{
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    if (stopAfterCycles > 0) {
        QElapsedTimer untilCycles;
        untilCycles.start();
        // Polling every 20 ms, so a few more cycles may be traced before the click. Stop is
        // pressed even when the 120 s run out.
        while (int(view()->life_plot->curve(0, 2)->dataSize()) < stopAfterCycles && untilCycles.elapsed() < 120000)
            QTest::qWait(20);
        QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    }
    return TabFixture::waitForText(view()->message,
                                   stopAfterCycles > 0 ? "Measurement stopped" : "Measurement finished");
}

bool LifetimeTabTest::canvasesAligned() const
{
    QList<int> lefts;
    for (QwtPlot *plot : {view()->life_plot->graph_pce, view()->life_plot->graph_ff, view()->life_plot->graph_jsc,
                          view()->life_plot->graph_voc})
        lefts << plot->canvas()->mapTo(view()->life_plot, QPoint(0, 0)).x();
    return std::all_of(lefts.begin(), lefts.end(), [&lefts](int left) { return left == lefts.first(); });
}

bool LifetimeTabTest::inkedAt(LifetimePlot *plot, QPointF point)
{
    SingleYPlot *graph = plot->graph_pce;
    // Brings the axis scales up to date, so that transform and the grabbed image agree.
    graph->replot();
    const QImage image = graph->canvas()->grab().toImage();
    const QPoint at(int(graph->transform(QwtPlot::xBottom, point.x())),
                    int(graph->transform(QwtPlot::yLeft, point.y())));
    const QColor ink = PixelColours::colour(2);
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor seen = image.pixelColor(at + QPoint(dx, dy));
            // Differences over the three channels are summed to allow for blended line edges: 20 +
            // 20 + 19 = 59 matches, 60 does not.
            if (std::abs(seen.red() - ink.red()) + std::abs(seen.green() - ink.green()) +
                    std::abs(seen.blue() - ink.blue()) <
                60)
                return true;
        }
    }
    return false;
}
