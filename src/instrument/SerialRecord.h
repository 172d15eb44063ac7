#pragma once

#include <QString>

#include <cstdint>

namespace zentrel {

// The instrument's 48-bit serial-number record, least significant bit first: board number
// (16 bits), week (6), year from 2000 (8), model (8), product (10).
struct SerialRecord
{
    unsigned board_number = 0;
    unsigned week = 0;
    unsigned year = 0;
    unsigned model = 0;
    unsigned product = 0;

    static SerialRecord fromBits(std::uint64_t bits);
    // Reads the answer to "serial": hexadecimal digits without prefix, surrounding white space
    // allowed. Throws ValueError for anything else.
    static SerialRecord fromAnswer(const QString &answer);
};

} // namespace zentrel
