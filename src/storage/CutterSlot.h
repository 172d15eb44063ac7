#pragma once

#include "storage/ConnectionCutter.h"

#include <memory>
#include <mutex>

// The cutter of the connection one thread makes and uses, kept where another thread can cut it (a
// window or a writer closing): each connection made takes a fresh one, already cut once cutForGood
// was called, so a connection being made as the other thread closes is cut too. Thread: fresh() on
// the connection's thread, cutForGood() on any.
class CutterSlot
{
public:
    std::shared_ptr<ConnectionCutter> fresh();
    // Cuts the current connection, and every one made after.
    void cutForGood();

private:
    std::mutex m_mutex;
    std::shared_ptr<ConnectionCutter> m_cutter;
    bool m_cut = false;
};
