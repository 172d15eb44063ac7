#pragma once

#include <QList>
#include <QString>

#include <map>

namespace zentrel {
class Device;
}

// The pixel switch board, driven through the instrument's four smartio ports. Every operation
// takes an open Device, sends its commands without waiting for an answer and keeps no state.
namespace SmartboardCommandsV1 {

// A named part of the board: the whole value written to `port` to turn it on.
struct Device
{
    int port;
    int switch_;
};

// Pixel number (1..8) to the port-0 value that connects that pixel alone.
const std::map<int, int> &pixel_switches();
// Named parts: security, ext, fan, shutter, short (port 2), pd and temp (port 1).
const std::map<QString, Device> &devices_dict();

// All ports direction 0, nothing connected, only the security bit on.
void reset(zentrel::Device &board);
// Connects exactly that pixel; a pixel outside 1..8 throws std::out_of_range and sends nothing.
void setPixel(zentrel::Device &board, int pixel);
// Connects every listed pixel at once; a pixel outside 1..8 throws std::out_of_range and sends nothing.
void setAllPixels(zentrel::Device &board, const QList<int> &pixel_list);
// Turns on the named part and the others of its port off; throws std::invalid_argument
// "No such device: <name>" for an unknown name. Channel failures reach the caller unchanged.
void setDevice(zentrel::Device &board, const QString &device);

} // namespace SmartboardCommandsV1
