#pragma once

#include "TabFixture.h"

#include <QObject>
#include <QPointF>

#include <memory>

class LifetimePlot;

// What the Lifetime tab's tests share: the main window on the simulated instrument with the
// Lifetime tab chosen, and what an operator does with it. User-interface thread only.
class LifetimeTabTest : public QObject
{
protected:
    static QList<QByteArray> rows(const QString &path) { return TabFixture::rows(path); }
    // Whether the PCE canvas shows pixel 2's colour within two pixels of a point (hours, PCE).
    static bool inkedAt(LifetimePlot *plot, QPointF point);

    // A fresh window on the steady clock, the Lifetime tab chosen.
    void startFixture();
    LifetimeView *view() const { return m_fixture->window().getMainView()->lifetime_view; }
    QString messages() const { return view()->message->toPlainText(); }
    void configure(bool autoSave);
    // Runs; with stopAfterCycles, presses Abort once that many cycles are traced.
    bool runToTheEnd(int stopAfterCycles = 0);
    // The four stacked plots' canvases start at one x.
    bool canvasesAligned() const;

    std::unique_ptr<TabFixture> m_fixture;
};
