#pragma once

#include "InstrumentModel.h"

// The simulated instrument with both channels on one cell and no switch board.
inline sim::InstrumentOptions noBoard()
{
    sim::InstrumentOptions options;
    options.board = false;
    return options;
}
