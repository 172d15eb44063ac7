/*
 * Runs curve fits one at a time on a pool thread and collects each result under a mutex until
 * takeAll, after waiting for the pool, empties the list.
 */
#include "engines/DiodeFitQueue.h"

#include "core/ThreadHandover.h"
#include "engines/DiodeFit.h"

DiodeFitQueue::DiodeFitQueue() { m_pool.setMaxThreadCount(1); }

DiodeFitQueue::~DiodeFitQueue()
{
    m_pool.waitForDone();
    ThreadHandover::takeOver();
}

void DiodeFitQueue::start(const SweepId &id, const SeriesView<double> &voltage, const SeriesView<double> &density,
                          bool dark, std::optional<double> celsius, Fitted fitted)
{
    ThreadHandover::start(m_pool, [this, id, voltage, density, dark, celsius, fitted = std::move(fitted)] {
        const DiodeFitRecord fit = DiodeFit::fit(voltage.toVector(), density.toVector(), dark, celsius);
        {
            // The lock ends with this block, before fitted runs, so a slow callback never holds up
            // the mutex.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done.append({id, fit});
        }
        if (fitted)
            fitted(id, fit);
    });
}

DiodeFitQueue::Fits DiodeFitQueue::takeAll()
{
    m_pool.waitForDone();
    ThreadHandover::takeOver();
    const std::lock_guard<std::mutex> lock(m_mutex);
    Fits fits;
    // Leaves m_done empty, so a second call returns no fits twice.
    fits.swap(m_done);
    return fits;
}
