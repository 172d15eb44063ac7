/*
 * Hands out a cutter per connection under one mutex, so a closing thread cuts it or it starts out
 * cut.
 */
#include "storage/CutterSlot.h"

std::shared_ptr<ConnectionCutter> CutterSlot::fresh()
{
    auto cutter = std::make_shared<ConnectionCutter>();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cutter = cutter;
    if (m_cut)
        cutter->cutNow();
    return cutter;
}

void CutterSlot::cutForGood()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cut = true;
    if (m_cutter)
        m_cutter->cutNow();
}
