#pragma once

#include <chrono>

namespace zentrel {

// Bounds of the byte channels, kept together so they are changed in one place.
namespace timing {

// How long a read that expects an answer waits for its first bytes: a reading at the highest
// oversampling can take seconds on a real instrument.
constexpr std::chrono::milliseconds kFirstAnswer = std::chrono::seconds(10);
// How long a TCP connection attempt may take.
constexpr std::chrono::milliseconds kConnect = std::chrono::seconds(3);
// An answer is one line: an instrument that sends more than this many bytes in one answer, or keeps
// sending for longer than this once it has begun, is misbehaving and the read ends in an error.
constexpr int kLongestAnswer = 4096;
constexpr std::chrono::milliseconds kAnswerGathering = std::chrono::seconds(1);
// The longest a TCP read waits between the pieces of one answer: long enough for a retransmission.
constexpr std::chrono::milliseconds kAnswerPieceGap = std::chrono::seconds(1);
// How long written bytes may take to leave the buffers.
constexpr std::chrono::milliseconds kWriteDrain = std::chrono::seconds(10);
// The default serial read time-out, the TCP silence window that ends every read, and the default
// pause before a command, in seconds.
constexpr double kSerialTimeout = 0.1;
constexpr double kSocketSilence = 0.07;
constexpr double kCommandPause = 0.001;

} // namespace timing
} // namespace zentrel
