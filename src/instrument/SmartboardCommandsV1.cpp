/*
 * Switches the board by writing whole port values through the instrument's smartio commands.
 * setPixel(), setAllPixels() and setDevice() look up their numbers before calling setValue(), so
 * an unknown pixel or name throws before anything is sent. As a write carries the whole port
 * value, whatever was on at that port goes off unless its bit is in the new value.
 */
#include "instrument/SmartboardCommandsV1.h"

#include "instrument/Device.h"

#include <stdexcept>

namespace SmartboardCommandsV1 {

namespace {

constexpr int kPortCount = 4;
constexpr int kPixelPort = 0;
constexpr int kSecurityOn = 1;
constexpr int kSecurityPort = 2;

const zentrel::CallOptions kNoAnswer{false};

void setValue(zentrel::Device &board, int port, int value)
{
    board["smartio"]["set"]["value"]["port"]({port, value}, kNoAnswer);
}

int pixelValue(int pixel)
{
    const auto found = pixel_switches().find(pixel);
    if (found == pixel_switches().end())
        throw std::out_of_range(QStringLiteral("No such pixel: %1").arg(pixel).toStdString());
    return found->second;
}

} // namespace

const std::map<int, int> &pixel_switches()
{
    static const std::map<int, int> table = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 32}, {7, 64}, {8, 128}};
    return table;
}

const std::map<QString, Device> &devices_dict()
{
    // The port 2 values include the security bit 1, as in fan 33 = 32 + 1, so turning on a part
    // there keeps security on.
    static const std::map<QString, Device> table = {
        {QStringLiteral("security"), {2, 1}}, {QStringLiteral("ext"), {2, 17}},    {QStringLiteral("fan"), {2, 33}},
        {QStringLiteral("shutter"), {2, 65}}, {QStringLiteral("short"), {2, 129}}, {QStringLiteral("pd"), {1, 1}},
        {QStringLiteral("temp"), {1, 128}},
    };
    return table;
}

void reset(zentrel::Device &board)
{
    for (int port = 0; port < kPortCount; ++port)
        board["smartio"]["set"]["direction"]["port"]({port, 0}, kNoAnswer);
    for (int port = 0; port < kPortCount; ++port)
        setValue(board, port, port == kSecurityPort ? kSecurityOn : 0);
}

void setPixel(zentrel::Device &board, int pixel) { setValue(board, kPixelPort, pixelValue(pixel)); }

void setAllPixels(zentrel::Device &board, const QList<int> &pixel_list)
{
    // Each pixel has its own bit, so pixels 1 and 3 give 1 + 4 = 5, provided none is listed twice;
    // an empty list writes 0 and disconnects all.
    int value = 0;
    for (int pixel : pixel_list)
        value += pixelValue(pixel);
    setValue(board, kPixelPort, value);
}

void setDevice(zentrel::Device &board, const QString &device)
{
    const auto found = devices_dict().find(device);
    if (found == devices_dict().end())
        throw std::invalid_argument(QStringLiteral("No such device: %1").arg(device).toStdString());
    setValue(board, found->second.port, found->second.switch_);
}

} // namespace SmartboardCommandsV1
