// Instrument answers through the readers the engines use: each gives a reading, "no reading", or
// a ValueError, never a crash, and a reading is always a pair of finite numbers.
#include "engines/InstrumentLink.h"
#include "instrument/Connection.h"
#include "instrument/Errors.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// A channel that answers every command with the same bytes.
class CannedConnection : public zentrel::Connection
{
public:
    explicit CannedConnection(QByteArray answer) : m_answer(std::move(answer)) {}
    QString read(bool, zentrel::AnswerEnd) override { return zentrel::decodeAnswer(m_answer); }
    void write(const QByteArray &) override {}
    void close() override {}

private:
    QByteArray m_answer;
};

void checkPair(const std::optional<std::pair<double, double>> &pair)
{
    if (pair && (!std::isfinite(pair->first) || !std::isfinite(pair->second)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), int(size));
    InstrumentLink link([answer](const QString &, int) {
        auto device = std::make_unique<zentrel::Device>();
        device->setCommandPause(0);
        device->add_connection(std::make_unique<CannedConnection>(answer));
        return device;
    });
    link.configure(QStringLiteral("COM3"), QStringLiteral("smu1"));
    const auto device = link.open();
    try {
        checkPair(link.oneshot(*device, 0.5));
    } catch (const zentrel::ValueError &) {
    }
    try {
        checkPair(link.measure(*device));
    } catch (const zentrel::ValueError &) {
    }
    try {
        if (!std::isfinite(link.measureCurrent(*device)))
            std::abort();
    } catch (const zentrel::ValueError &) {
    }
    try {
        link.errorState(*device);
    } catch (const zentrel::ValueError &) {
    }
    return 0;
}
