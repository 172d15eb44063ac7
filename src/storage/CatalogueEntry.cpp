/*
 * Turns a catalogue entry into checksummed bytes and rebuilds it from them. toBytes writes the
 * newest format: a first line naming it, then a CRC-32 and the payload that sum covers. fromBytes
 * takes the format from the first line, checks the sum before parsing, and reads older entries
 * without the parts they lack. Nothing in the payload names a field, so the order of reads and
 * writes is the format, and a change to one side alone misreads what follows. The other functions
 * work out a run's id, its searched figures and its readouts.
 */
#include "storage/CatalogueEntry.h"

#include "core/RunId.h"
#include "storage/SettingsFileRows.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <zlib.h>

// Global, so that Qt's container streaming finds them by argument-dependent lookup.
template<typename T>
static QDataStream &operator<<(QDataStream &out, const std::optional<T> &value)
{
    out << bool(value);
    if (value)
        out << *value;
    return out;
}

// The flag decides whether a value follows, so an absent value takes only the flag, and reading
// one regardless would eat into the next field.
template<typename T>
static QDataStream &operator>>(QDataStream &in, std::optional<T> &value)
{
    bool present = false;
    in >> present;
    // The target may already hold a value; without this, an absent one would leave the old value
    // standing.
    value.reset();
    if (present) {
        T read{};
        in >> read;
        value = read;
    }
    return in;
}

static QDataStream &operator<<(QDataStream &out, const SweepId &id) { return out << qint32(id.pixel) << id.reverse; }
static QDataStream &operator>>(QDataStream &in, SweepId &id)
{
    qint32 pixel = 0;
    in >> pixel >> id.reverse;
    id.pixel = pixel;
    return in;
}

// The stream operators are not told the format, so a field added here would change how entries of
// all three formats are read. An addition belongs behind a format test, as in readSweep.
static QDataStream &operator<<(QDataStream &out, const MetricRecord &m)
{
    return out << m.pce << m.ff << m.jsc << m.voc << m.p_max << m.p_max_v << m.p_max_j << m.shunt << m.series;
}
static QDataStream &operator>>(QDataStream &in, MetricRecord &m)
{
    return in >> m.pce >> m.ff >> m.jsc >> m.voc >> m.p_max >> m.p_max_v >> m.p_max_j >> m.shunt >> m.series;
}

static QDataStream &operator<<(QDataStream &out, const DiodeParameters &p)
{
    return out << p.n << p.j0 << p.rs << p.rsh << p.jph;
}
static QDataStream &operator>>(QDataStream &in, DiodeParameters &p)
{
    return in >> p.n >> p.j0 >> p.rs >> p.rsh >> p.jph;
}

// The bounds and outlier count are left out here because this layout is shared by all the formats;
// writeSweep adds them after the hold.
static QDataStream &operator<<(QDataStream &out, const DiodeFitRecord &fit)
{
    return out << fit.noFit << fit.value << fit.error << fit.rms << fit.celsius << fit.measuredTemperature << fit.dark;
}
static QDataStream &operator>>(QDataStream &in, DiodeFitRecord &fit)
{
    return in >> fit.noFit >> fit.value >> fit.error >> fit.rms >> fit.celsius >> fit.measuredTemperature >> fit.dark;
}

static QDataStream &operator<<(QDataStream &out, const CatalogueEntry::Run &run)
{
    return out << run.tab << run.host << run.started << run.ended << run.program << run.address << run.board
               << run.label << run.folder << run.settings << run.files << run.id << run.pixel_area << run.illumination
               << run.scan_rate;
}
// The first format's run ends at its files; the id follows from the second on.
static void readRun(QDataStream &in, CatalogueEntry::Run &run, bool withId)
{
    in >> run.tab >> run.host >> run.started >> run.ended >> run.program >> run.address >> run.board >> run.label >>
        run.folder >> run.settings >> run.files;
    if (withId) {
        in >> run.id >> run.pixel_area >> run.illumination >> run.scan_rate;
    } else {
        // Both calls work from fields read just above: the id from the tab, files, settings text,
        // host and start, the figures from the settings text.
        run.id = CatalogueEntry::derivedId(run);
        run.describeFromSettings();
    }
}

void CatalogueEntry::Run::describeFromSettings()
{
    const QHash<QString, QString> rows = SettingsFileRows::values(settings);
    const auto number = [&rows](const QString &name) -> std::optional<double> {
        bool ok = false;
        const double value = rows.value(name).toDouble(&ok);
        return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    };
    pixel_area = number(SettingsFileRows::kPixelArea);
    illumination = number(SettingsFileRows::kIllumination);
    const auto step = number(SettingsFileRows::kVoltageIncrement);
    // A step of -0.02 with a settle time of 0.5 gives 0.02 / 0.5 = 0.04, whichever way the sweep
    // runs. A settle time of zero gives no rate instead of a division by zero.
    const auto settle = number(SettingsFileRows::kSettleTime);
    // Only a sweep has a rate: the stabilised tab's settle time is its tracking's.
    scan_rate = step && settle && *settle > 0 ? std::optional<double>(std::abs(*step) / *settle) : std::nullopt;
}

static QDataStream &operator<<(QDataStream &out, const CatalogueEntry::Hold &hold)
{
    return out << hold.voltage << hold.power << hold.least << hold.greatest;
}
static QDataStream &operator>>(QDataStream &in, CatalogueEntry::Hold &hold)
{
    return in >> hold.voltage >> hold.power >> hold.least >> hold.greatest;
}

static QDataStream &operator<<(QDataStream &out, const CatalogueEntry::Readout &readout)
{
    return out << qint32(readout.position) << readout.elapsed << readout.photodiode << readout.temperature;
}
static QDataStream &operator>>(QDataStream &in, CatalogueEntry::Readout &readout)
{
    qint32 position = 0;
    in >> position >> readout.elapsed >> readout.photodiode >> readout.temperature;
    readout.position = position;
    return in;
}

// A sweep of the first format has no hold; a fit before the third has no bounds or outliers.
static void writeSweep(QDataStream &out, const CatalogueEntry::Sweep &sweep)
{
    out << qint32(sweep.cycle) << sweep.id << sweep.elapsed << sweep.found << sweep.figures << sweep.hysteresis_index
        << sweep.fit << sweep.voltage << sweep.current_density << sweep.hold;
    // Written only when there is a fit; the reader knows this from the optional fit it has already
    // read, so no further flag is needed.
    if (sweep.fit)
        out << sweep.fit->rsAtMost << sweep.fit->rshAtLeast << qint32(sweep.fit->outliers);
}
static void readSweep(QDataStream &in, CatalogueEntry::Sweep &sweep, int format)
{
    qint32 cycle = 0;
    in >> cycle >> sweep.id >> sweep.elapsed >> sweep.found >> sweep.figures >> sweep.hysteresis_index >> sweep.fit >>
        sweep.voltage >> sweep.current_density;
    if (format >= 2)
        in >> sweep.hold;
    // Format 3 implies the hold was read first, which leaves the stream at the bounds. For an
    // older fit these members keep their defaults.
    if (format >= 3 && sweep.fit) {
        qint32 outliers = 0;
        in >> sweep.fit->rsAtMost >> sweep.fit->rshAtLeast >> outliers;
        sweep.fit->outliers = outliers;
    }
    sweep.cycle = cycle;
}

static QDataStream &operator<<(QDataStream &out, const CatalogueEntry::Crossings &c)
{
    return out << c.id << c.t80_reference << c.t80 << c.ts80_reference << c.ts80 << qint32(c.left_out);
}
static QDataStream &operator>>(QDataStream &in, CatalogueEntry::Crossings &c)
{
    qint32 leftOut = 0;
    in >> c.id >> c.t80_reference >> c.t80 >> c.ts80_reference >> c.ts80 >> leftOut;
    c.left_out = leftOut;
    return in;
}

static QDataStream &operator<<(QDataStream &out, const CatalogueEntry::Stabilised &s)
{
    return out << qint32(s.pixel) << s.readings << s.file << s.pce << s.power << s.voltage << s.averaged_over
               << s.stabilised << s.tracking_efficiency << s.drift << s.spread;
}
static QDataStream &operator>>(QDataStream &in, CatalogueEntry::Stabilised &s)
{
    qint32 pixel = 0;
    in >> pixel >> s.readings >> s.file >> s.pce >> s.power >> s.voltage >> s.averaged_over >> s.stabilised >>
        s.tracking_efficiency >> s.drift >> s.spread;
    s.pixel = pixel;
    return in;
}

namespace {

// Each format's first line, the oldest first: the first kept no run id, the second no diode fit's
// bounds.
const QByteArray kMagics[] = {QByteArrayLiteral("Photrel catalogue entry 1\n"),
                              QByteArrayLiteral("Photrel catalogue entry 2\n"),
                              QByteArrayLiteral("Photrel catalogue entry 3\n")};
// New entries carry this line; the older ones are kept for reading. All three have the same
// length, which fromBytes relies on when it skips the line.
const QByteArray &kMagic = kMagics[2];

quint32 checksum(const QByteArray &bytes)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

} // namespace

QByteArray CatalogueEntry::toBytes() const
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // Pins Qt's encoding of dates, strings and containers, so the bytes do not change with the Qt
    // the program is built with. fromBytes must set the same version.
    out.setVersion(QDataStream::Qt_5_15);
    // Sweeps are counted and written by hand, unlike the vectors below, because reading one back
    // depends on the format.
    out << run << quint32(sweeps.size());
    for (const Sweep &sweep : sweeps)
        writeSweep(out, sweep);
    out << crossings << stabilised << readouts;
    QByteArray bytes = kMagic;
    QDataStream tail(&bytes, QIODevice::Append);
    tail.setVersion(QDataStream::Qt_5_15);
    // The payload goes out as a byte array with its own length, so a shortened entry shows as a
    // read failure.
    tail << checksum(payload) << payload;
    return bytes;
}

QString CatalogueEntry::derivedId(const Run &run)
{
    // The first match decides: a path such as "Settings/A Settings.csv" qualifies, while the same
    // name in another folder does not.
    for (const QString &file : run.files) {
        const QFileInfo info(file);
        if (info.dir().dirName() == QLatin1String("Settings") &&
            info.fileName().endsWith(QLatin1String(" Settings.csv")))
            return RunId::ofFiles(run.tab, info.fileName(), run.settings);
    }
    return RunId::ofKey(run.host, run.tab, run.started);
}

QVector<CatalogueEntry::Readout> CatalogueEntry::readoutsOf(const ReadoutRecord &record)
{
    QVector<Readout> readouts;
    // The longer list sets the count: three photodiode values and two temperatures give three
    // readouts, the last without a temperature. Positions stay those of the original lists, since
    // a non-finite temperature empties its field and drops no row.
    const int count = std::max(record.pd.size(), record.temp.size());
    for (int i = 0; i < count; ++i)
        readouts << Readout{i, std::nullopt, i < record.pd.size() ? std::optional<double>(record.pd[i]) : std::nullopt,
                            i < record.temp.size() && std::isfinite(record.temp[i])
                                ? std::optional<double>(record.temp[i])
                                : std::nullopt};
    return readouts;
}

CatalogueEntry CatalogueEntry::fromBytes(const QByteArray &bytes)
{
    int format = 0;
    for (int f = 1; f <= 3; ++f) {
        if (bytes.startsWith(kMagics[f - 1]))
            format = f;
    }
    if (format == 0)
        throw std::runtime_error("not a catalogue entry of this version");
    const bool withId = format >= 2;
    QDataStream tail(bytes.mid(kMagic.size()));
    tail.setVersion(QDataStream::Qt_5_15);
    quint32 sum = 0;
    QByteArray payload;
    tail >> sum >> payload;
    // Bytes left over after the payload are refused as well as a short read or a wrong sum.
    if (tail.status() != QDataStream::Ok || !tail.atEnd() || checksum(payload) != sum)
        throw std::runtime_error("the entry is damaged (its checksum does not match)");
    CatalogueEntry entry;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_15);
    readRun(in, entry.run, withId);
    quint32 sweeps = 0;
    in >> sweeps;
    // The status test ends the loop at the first failed read, so a count larger than the data does
    // not keep adding empty sweeps; the check at the end then rejects the entry.
    for (quint32 s = 0; s < sweeps && in.status() == QDataStream::Ok; ++s) {
        Sweep sweep;
        readSweep(in, sweep, format);
        entry.sweeps << sweep;
    }
    in >> entry.crossings >> entry.stabilised;
    // A first-format entry ends at the stabilised pixels, so its readouts stay empty.
    if (withId)
        in >> entry.readouts;
    // Catches a payload whose sum is right but whose layout does not match its format line.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw std::runtime_error("the entry is damaged (it ends early or runs on)");
    return entry;
}
