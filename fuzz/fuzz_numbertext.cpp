// The number text form: any finite double written reads back as the same double; any text read as
// a number and written again does not crash.
#include "core/NumberText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value)) {
            bool ok = false;
            const double back = numberText(value).toDouble(&ok);
            if (!ok || back != value || std::signbit(back) != std::signbit(value))
                std::abort();
        }
    }
    bool ok = false;
    const double read = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).toDouble(&ok);
    if (ok)
        numberText(read);
    return 0;
}
