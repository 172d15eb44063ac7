#pragma once

#include <stdexcept>

namespace zentrel {

// Any failure of the byte channel to the instrument: open, write, read, lost peer, no answer.
class ChannelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The serial port could not be opened, written or read (missing, busy, unplugged).
class SerialError : public ChannelError
{
public:
    using ChannelError::ChannelError;
};

// The TCP connection could not be made or was lost.
class SocketError : public ChannelError
{
public:
    using ChannelError::ChannelError;
};

// No answer data arrived within the first-answer bound.
class NoAnswerError : public ChannelError
{
public:
    using ChannelError::ChannelError;
};

// A wait for an answer ended by the caller's stop request (not a failure of the channel).
class StoppedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An answer that the requested conversion cannot read, or a value of the wrong kind.
class ValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace zentrel
