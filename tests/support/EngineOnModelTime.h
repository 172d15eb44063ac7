#pragma once

#include "InProcessConnection.h"
#include "InstrumentModel.h"
#include "ModelClock.h"

#include <utility>

// An engine and the simulated instrument it drives in-process, on one model clock: the engine's
// waits and the instrument's pauses cost no wall time, and the instrument ages, drifts and lags by
// the time the engine waited, however busy the machine is.
template<class Engine>
struct EngineOnModelTime
{
    explicit EngineOnModelTime(sim::InstrumentOptions options = {}, double commandPause = 0.001)
        : instrument(onClock(std::move(options), clock)), engine(sim::inProcessDevices(instrument, commandPause), clock)
    {}

    ModelClock clock;
    sim::InstrumentModel instrument;
    Engine engine;

private:
    static sim::InstrumentOptions onClock(sim::InstrumentOptions options, ModelClock &clock)
    {
        options.clock = &clock;
        return options;
    }
};
