// The simulator's command parser: any bytes are split into commands and handled without a crash,
// and every reading it answers is one the program's answer grammar reads.
#include "CommandStream.h"
#include "InstrumentModel.h"

#include "instrument/Connection.h"
#include "instrument/Formatters.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    sim::InstrumentOptions options;
    options.commandLogLimit = 0;
    sim::InstrumentModel model(options);
    for (const QString &command : sim::splitCommands(QByteArray(reinterpret_cast<const char *>(data), int(size)))) {
        const sim::Reply reply = model.handle(command);
        if (!reply.answer || !reply.answer->startsWith('[') || *reply.answer == "[]\n")
            continue;
        const auto kind = zentrel::process_auto(zentrel::decodeAnswer(*reply.answer)).kind();
        if (kind != zentrel::Response::Kind::Matrix && kind != zentrel::Response::Kind::Array)
            std::abort();
    }
    return 0;
}
