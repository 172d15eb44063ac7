#pragma once

#include "core/GrowingSeries.h"
#include "core/Records.h"
#include "core/SweepId.h"

#include <QPair>
#include <QThreadPool>
#include <QVector>

#include <functional>
#include <mutex>
#include <optional>

// The diode fits of a run's finished sweeps, each on the queue's own thread while the run measures
// on: a fit never holds a sweep. One queue per engine; the engine's thread starts and takes.
class DiodeFitQueue
{
public:
    using Fitted = std::function<void(const SweepId &, const DiodeFitRecord &)>;
    using Fits = QVector<QPair<SweepId, DiodeFitRecord>>;

    DiodeFitQueue();
    ~DiodeFitQueue();

    // Fits the sweep's curve (dark: no photocurrent), then calls fitted, when given, on the fit's thread.
    void start(const SweepId &id, const SeriesView<double> &voltage, const SeriesView<double> &density, bool dark,
               std::optional<double> celsius, Fitted fitted);
    // Waits for every fit started and hands them over in the order started.
    Fits takeAll();

    // Takes what a run left behind when it ends, however it ends: no fit outlives its run's reports.
    class RunScope
    {
    public:
        explicit RunScope(DiodeFitQueue &queue) : m_queue(queue) {}
        ~RunScope() { m_queue.takeAll(); }
        RunScope(const RunScope &) = delete;
        RunScope &operator=(const RunScope &) = delete;

    private:
        DiodeFitQueue &m_queue;
    };

private:
    QThreadPool m_pool; // one thread: fits finish in the order started
    std::mutex m_mutex;
    Fits m_done;
};
