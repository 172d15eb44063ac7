// Run journals from disk, damaged in any way: reading never fails other than with JournalError,
// and what it offers holds together: every series' columns of one length, the readings counted
// those the series hold, and the lines left unread never more than the text has.
#include "engines/RecoveredRun.h"
#include "storage/JournalFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    RecoveredRun run;
    try {
        run = RecoveredRun::read(text);
    } catch (const JournalFormat::JournalError &) {
        return 0;
    }
    qint64 readings = 0;
    for (const RecoveredRun::Series &series : run.series) {
        for (const SeriesView<double> &column : series.columns) {
            if (column.size() != series.columns.first().size())
                std::abort();
        }
        readings += series.columns.isEmpty() ? 0 : qint64(series.columns.first().size());
    }
    if (readings != run.readings)
        std::abort();
    if (run.read_lines + run.unread_lines > text.count('\n') || run.whole() != run.unread_reason.isEmpty())
        std::abort();
    return 0;
}
