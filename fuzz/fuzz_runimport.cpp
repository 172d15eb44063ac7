// A run's files from another station, damaged in any way: the import never fails other than with
// RunImport::Unreadable, and what it reads holds together (each curve's columns of one length,
// a stabilised pixel's readings never negative). The input is the files' texts one after another,
// separated by 0x1e: settings, then the tab's data files in the order below.
#include "presenters/RunImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

const char *const kJVFiles[] = {"Settings/Cell J-V Settings.csv", "Cell J-V Data.csv", "Cell Metrics.csv",
                                "Cell Hysteresis Index.csv", "Cell Diode Fit.csv"};
const char *const kLifetimeFiles[] = {"Settings/Cell Lifetime Settings (2).csv", "Cell Pixel 1 (2).csv",
                                      "Cell Pixel 1 Reverse (2).csv", "Cell Diode Fit (2).csv", "Cell T80 (2).csv"};
const char *const kStabilisedFiles[] = {"Settings/Cell Stabilised Current Settings.csv",
                                        "Cell Stabilised Current Data.csv", "Cell Stabilised PCE.csv"};

template<std::size_t N>
void writeFiles(const QDir &folder, const QList<QByteArray> &texts, const char *const (&names)[N])
{
    folder.mkpath(QStringLiteral("Settings"));
    for (std::size_t i = 0; i < N && int(i) < texts.size(); ++i) {
        QFile file(folder.filePath(QString::fromLatin1(names[i])));
        if (!file.open(QIODevice::WriteOnly) || file.write(texts[int(i)]) != texts[int(i)].size())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QList<QByteArray> texts = QByteArray(reinterpret_cast<const char *>(data) + 1, int(size) - 1).split('\x1e');
    QTemporaryDir dir;
    const QDir folder(dir.path());
    switch (data[0] % 3) {
    case 0: writeFiles(folder, texts, kJVFiles); break;
    case 1: writeFiles(folder, texts, kLifetimeFiles); break;
    default: writeFiles(folder, texts, kStabilisedFiles); break;
    }
    const QStringList settings = RunImport::settingsFiles(dir.path());
    if (settings.size() != 1)
        std::abort();
    try {
        const CatalogueEntry entry = RunImport::read(settings.first());
        for (const CatalogueEntry::Sweep &sweep : entry.sweeps) {
            if (sweep.voltage.size() != sweep.current_density.size())
                std::abort();
        }
        for (const CatalogueEntry::Stabilised &pixel : entry.stabilised) {
            if (pixel.readings < 0)
                std::abort();
        }
    } catch (const RunImport::Unreadable &) {
    }
    return 0;
}
