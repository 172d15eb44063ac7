/*
 * Reads the CSV files of a finished run back into one CatalogueEntry, starting from the run's
 * settings file. The path of that file gives the tab, label, number and folder, and the paths of
 * the sibling files are built or matched from these. The settings are parsed first, because the
 * start time, the run id and the dark flag of the diode fits depend on them. The tab's own reader
 * then adds sweeps or stabilised pixels, the light readings follow, and the files found are listed
 * last. Bad content raises Unreadable from wherever it is met, so a caller gets a complete entry
 * or an exception.
 */
#include "presenters/RunImport.h"

#include "core/FilePathCheck.h"
#include "core/RunId.h"
#include "presenters/RunFileNames.h"
#include "storage/CsvFile.h"
#include "storage/FileError.h"
#include "storage/SettingsFileRows.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <map>

namespace RunImport {

namespace {

// The tabs' settings file names, and so their runs.
const QVector<QPair<QString, QString>> kTabs = {{QStringLiteral("jv"), RunFileNames::kJVSettings},
                                                {QStringLiteral("lifetime"), RunFileNames::kLifetimeSettings},
                                                {QStringLiteral("stabilised"), RunFileNames::kStabilisedSettings}};

// A file name of the pattern followed by a run's number, " (2)", or none for 1; the number is the
// last group.
QRegularExpression numberedName(const QString &pattern)
{
    // The pattern goes in as it is, so a caller can add groups of its own and must escape literal
    // text itself. The digits are captured without their brackets.
    return QRegularExpression(QStringLiteral("^%1(?: \\((\\d+)\\))?\\.csv$").arg(pattern));
}

// A file name's stem in a pattern: " J-V Settings" of " J-V Settings.csv".
QString stemPattern(const QString &suffix) { return QRegularExpression::escape(suffix.left(suffix.size() - 4)); }

// captureCount() counts the groups of the pattern, not those that took part in the match, so it
// points at the number even when the name has none. The capture is then empty and the run is 1; "A
// J-V Settings (2).csv" gives 2.
int runNumber(const QRegularExpressionMatch &match)
{
    const QString number = match.captured(match.regularExpression().captureCount());
    return number.isEmpty() ? 1 : number.toInt();
}

// Which run a settings file belongs to.
struct RunName
{
    // The key from kTabs: "jv", "lifetime" or "stabilised". It decides which reader takes the run.
    QString tab;
    QString label;
    int number = 1;
    // The run's own folder, the parent of the Settings folder.
    QDir folder;

    // Where the run's file of that suffix would be; whether it exists is for the caller to check.
    // The suffixes begin with a blank, so label and suffix join without one.
    QString path(const QString &suffix) const
    {
        return FilePathCheck::runPath(folder.filePath(label + suffix), number);
    }
};

// Tells a run from the path alone, without opening the file. "D/Settings/A J-V Settings (2).csv"
// gives tab "jv", label "A", number 2 and folder "D"; a file outside a Settings folder, or of
// another name, gives nothing.
std::optional<RunName> runName(const QString &settingsFile)
{
    const QFileInfo info(settingsFile);
    QDir folder = info.absoluteDir();
    // cdUp() moves folder itself, so past this test it is the run's folder and no longer Settings.
    if (folder.dirName() != RunFileNames::kSettingsFolder || !folder.cdUp())
        return std::nullopt;
    for (const auto &[tab, suffix] : kTabs) {
        // Group 1 is the label and the last group the number, which is why the label's group has
        // to come first.
        const QRegularExpressionMatch match =
            numberedName(QStringLiteral("(.*)") + stemPattern(suffix)).match(info.fileName());
        if (match.hasMatch())
            return RunName{tab, match.captured(1), runNumber(match), folder};
    }
    return std::nullopt;
}

// A small file's rows, read whole, with the reasons its cells cannot be read.
class Table
{
public:
    // Reads and checks the rows up front: once built, a Table has at least one row and its rows
    // are equally wide. The readers rely on this when they take row(0) without a test.
    explicit Table(const QString &path) : m_name(QFileInfo(path).fileName())
    {
        try {
            CsvFile::readRows(path, [this](const QStringList &row) {
                m_rows << row;
                return true;
            });
        } catch (const FileError &error) {
            // Storage errors become Unreadable here, so that callers have one kind of failure to
            // handle.
            throw Unreadable(error.what());
        }
        if (m_rows.isEmpty())
            throw Unreadable(QStringLiteral("%1: it is empty").arg(m_name).toStdString());
        // Every row as wide as the first: the files pad short columns, so a narrower row was cut.
        for (int r = 1; r < m_rows.size(); ++r) {
            if (m_rows[r].size() != m_rows[0].size())
                fail(r, QStringLiteral("it has %1 cells where the first row has %2 (cut short?)")
                            .arg(m_rows[r].size())
                            .arg(m_rows[0].size()));
        }
    }

    int rows() const { return m_rows.size(); }
    const QStringList &row(int r) const { return m_rows[r]; }
    // A column past the row's end reads as empty, which lets callers ask for columns that some
    // files lack. The row index is not checked and must be below rows().
    QString text(int r, int c) const { return c < m_rows[r].size() ? m_rows[r][c] : QString(); }
    bool empty(int r, int c) const { return text(r, c).isEmpty(); }

    // The cell's number; an empty cell is undefined (NaN). The files write no "inf" or "nan".
    double number(int r, int c) const
    {
        const QString cell = text(r, c);
        if (cell.isEmpty())
            return std::nan("");
        bool ok = false;
        const double value = cell.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            fail(r, QStringLiteral("\"%1\" is not a number").arg(cell));
        return value;
    }
    // A number, or nothing for an empty cell or one of the words the files write for none.
    std::optional<double> optional(int r, int c, const QStringList &words = {}) const
    {
        // The words must match the cell exactly; other text goes on to number() and fails there if
        // it is no number.
        if (empty(r, c) || words.contains(text(r, c)))
            return std::nullopt;
        return number(r, c);
    }
    // The sweep a "Pixel 3 Reverse" cell names.
    SweepId sweep(int r, int c) const
    {
        const QString cell = text(r, c);
        // mid(6) drops "Pixel " and leaves "3 Reverse" of "Pixel 3 Reverse" for the parser.
        const auto id = cell.startsWith(QLatin1String("Pixel ")) ? SweepId::parse(cell.mid(6)) : std::nullopt;
        if (!id)
            fail(r, QStringLiteral("\"%1\" names no pixel").arg(cell));
        return *id;
    }

    // Rows count from 0 in the code and from 1 in the message, so the header is row 1. As it does
    // not return, callers such as sweep() may use their value after the check without an else.
    [[noreturn]] void fail(int r, const QString &what) const
    {
        throw Unreadable(QStringLiteral("%1, row %2: %3").arg(m_name).arg(r + 1).arg(what).toStdString());
    }

private:
    QString m_name;
    QVector<QStringList> m_rows;
};

// Turns the NaN that Table::number() gives for an empty cell into no value, for fields of the
// entry that are optional.
std::optional<double> finite(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The diode fit of the file's cells from column first on, as DiodeFitTable writes them.
DiodeFitRecord fitOf(const Table &table, int r, int first, bool dark)
{
    // Column numbers here are offsets from first: 1 in a J-V run's file, after the sweep's name,
    // and 2 in a lifetime run's, after time and sweep. Offsets 0 to 9 alternate between a
    // parameter's value and its error.
    DiodeFitRecord fit;
    const auto at = [&](int c) { return table.number(r, first + c); };
    fit.celsius = at(11);
    fit.measuredTemperature = table.text(r, first + 12) == QLatin1String("Measured");
    fit.dark = dark;
    // Files before the fit said bounds have no such columns: nothing bounded, nothing left out.
    if (!table.empty(r, first + 16))
        fit.outliers = int(at(16));
    // A text in this column says why there is no fit. The temperature, dark flag and outliers are
    // set above this return, so a record without a fit still carries them.
    if (!table.empty(r, first + 13)) {
        fit.noFit = table.text(r, first + 13);
        return fit;
    }
    const double perMilliamp = 1000;
    // The fifth parameter is divided by 1000: 25 in the file becomes 0.025. Its empty cell is
    // tested first because at() would give NaN where 0 is wanted.
    fit.value = DiodeParameters{at(0), at(2), at(4), at(6), table.empty(r, first + 8) ? 0.0 : at(8) / perMilliamp};
    fit.error = DiodeParameters{at(1), at(3), at(5), at(7), table.empty(r, first + 9) ? 0.0 : at(9) / perMilliamp};
    fit.rms = at(10) / 100;
    // The two bounds stay unset when their cells are empty or the columns absent, which is how an
    // unbounded fit is told from a bounded one.
    if (!table.empty(r, first + 14))
        fit.rsAtMost = at(14);
    if (!table.empty(r, first + 15))
        fit.rshAtLeast = at(15);
    return fit;
}

// The sweeps of a run by their id, in the order first met.
class Sweeps
{
public:
    // Finds the sweep or appends a new one, so a run's files can add to the same sweep in turn.
    // The reference points into the vector: a later call that appends may move the sweeps, so
    // finish with one before asking for the next.
    CatalogueEntry::Sweep &of(const SweepId &id, int cycle = 0)
    {
        for (CatalogueEntry::Sweep &sweep : m_sweeps) {
            if (sweep.id == id && sweep.cycle == cycle)
                return sweep;
        }
        CatalogueEntry::Sweep sweep;
        sweep.id = id;
        sweep.cycle = cycle;
        // Stays false until a Metrics row is read for the sweep; one known from its curve, fit or
        // hysteresis alone counts as not found.
        sweep.found = false;
        m_sweeps << sweep;
        return m_sweeps.last();
    }
    QVector<CatalogueEntry::Sweep> all() const { return m_sweeps; }

private:
    QVector<CatalogueEntry::Sweep> m_sweeps;
};

// A missing or non-numeric illumination converts to 0 and so counts as dark too.
bool darkRun(const QHash<QString, QString> &settings)
{
    return settings.value(SettingsFileRows::kIllumination).toDouble() == 0;
}

// Merges up to four files by sweep id. The data file comes first, so its column order sets the
// order of the sweeps; sweeps met first in a later file are appended after them.
void readJV(const RunName &name, const QHash<QString, QString> &settings, CatalogueEntry &entry)
{
    Sweeps sweeps;
    const QString dataPath = name.path(RunFileNames::kJVData);
    if (QFileInfo::exists(dataPath)) {
        const Table data(dataPath);
        // Sweeps lie in column pairs, voltage then current density: the first in columns 0 and 1,
        // the second in 2 and 3. Row 0 names the sweep above its voltage column, and row 1 is
        // passed over.
        for (int c = 0; data.rows() > 0 && c < data.row(0).size(); c += 2) {
            CatalogueEntry::Sweep &sweep = sweeps.of(data.sweep(0, c));
            // Short curves are padded with empty cells, so the first empty voltage ends the curve.
            for (int r = 2; r < data.rows() && !data.empty(r, c); ++r) {
                sweep.voltage << data.number(r, c);
                sweep.current_density << data.number(r, c + 1);
            }
        }
    }
    const QString metricsPath = name.path(RunFileNames::kMetrics);
    // A run whose sweeps are in its data file wrote its Metrics file beside it.
    if (!sweeps.all().isEmpty() && !QFileInfo::exists(metricsPath))
        throw Unreadable(QStringLiteral("%1: it is missing, though the data file holds sweeps")
                             .arg(QFileInfo(metricsPath).fileName())
                             .toStdString());
    if (QFileInfo::exists(metricsPath)) {
        const Table metrics(metricsPath);
        for (int r = 1; r < metrics.rows(); ++r) {
            CatalogueEntry::Sweep &sweep = sweeps.of(metrics.sweep(r, 0));
            const auto at = [&](int c) { return metrics.number(r, c); };
            sweep.found = true;
            // Columns 1 to 9 fill the record in its own order; an empty cell becomes NaN.
            sweep.figures = MetricRecord{at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9)};
        }
    }
    const QString hysteresisPath = name.path(RunFileNames::kHysteresis);
    if (QFileInfo::exists(hysteresisPath)) {
        const Table hysteresis(hysteresisPath);
        for (int r = 1; r < hysteresis.rows(); ++r) {
            const SweepId forward = hysteresis.sweep(r, 0);
            // The index describes a pair of sweeps but is kept once, on the pixel's reverse sweep,
            // whichever direction the row names.
            sweeps.of(SweepId{forward.pixel, true}).hysteresis_index = finite(hysteresis.number(r, 3));
        }
    }
    const QString fitPath = name.path(RunFileNames::kDiodeFit);
    if (QFileInfo::exists(fitPath)) {
        const Table fits(fitPath);
        for (int r = 1; r < fits.rows(); ++r)
            sweeps.of(fits.sweep(r, 0)).fit = fitOf(fits, r, 1, darkRun(settings));
    }
    entry.sweeps = sweeps.all();
}

// The fits are read before the pixel files because they are attached to the cycles as those are
// read. The pixel files are found by listing the folder, as their names alone say which sweeps the
// run had.
void readLifetime(const RunName &name, const QHash<QString, QString> &settings, CatalogueEntry &entry)
{
    // Each sweep's fit by its time and pixel, as the Diode Fit file gives them.
    QHash<QString, DiodeFitRecord> fits;
    const QString fitPath = name.path(RunFileNames::kDiodeFit);
    if (QFileInfo::exists(fitPath)) {
        const Table table(fitPath);
        for (int r = 1; r < table.rows(); ++r)
            fits.insert(table.text(r, 0) + QLatin1Char('|') + table.sweep(r, 1).text(),
                        fitOf(table, r, 2, darkRun(settings)));
    }
    // The pixel files of this run: its label and number, any sweep.
    const QRegularExpression pixelFile =
        numberedName(QRegularExpression::escape(name.label) + QStringLiteral(" Pixel (.+?)"));
    // Keyed by pixel, then direction with forward first, so the sweeps come out in that order
    // however the folder is listed.
    std::map<std::pair<int, bool>, QString> pixelFiles;
    // The label is matched as text: a name filter would read its brackets and stars as a pattern.
    for (const QString &file : name.folder.entryList({QStringLiteral("*.csv")}, QDir::Files)) {
        // For label "A", "A Pixel 3 Reverse (2).csv" captures "3 Reverse" and number 2. Comparing
        // the number keeps the files of run 2 out of run 1, which shares the label and folder.
        const QRegularExpressionMatch match = pixelFile.match(file);
        const auto id =
            match.hasMatch() && runNumber(match) == name.number ? SweepId::parse(match.captured(1)) : std::nullopt;
        if (id)
            pixelFiles[{id->pixel, id->reverse}] = name.folder.filePath(file);
    }
    for (const auto &[key, path] : pixelFiles) {
        // Added here because the list of names at the end of read() has no pixel files.
        entry.run.files << path;
        const SweepId id{key.first, key.second};
        const Table table(path);
        // Found by its header, since not each file has the hold columns; indexOf() gives -1 then.
        // The hold's other three values are in the columns right after it.
        const int holdColumn = int(table.row(0).indexOf(QStringLiteral("Hold Voltage (V)")));
        const bool holdColumns = holdColumn >= 0;
        for (int r = 1; r < table.rows(); ++r) {
            CatalogueEntry::Sweep sweep;
            // The first row after the header is cycle 1.
            sweep.cycle = r;
            sweep.id = id;
            sweep.elapsed = table.number(r, 0);
            bool found = false;
            // A cycle whose seven figure cells are all empty gave no figures; one filled cell is
            // enough to count as found.
            for (int c = 1; c <= 7; ++c)
                found = found || !table.empty(r, c);
            sweep.found = found;
            if (found) {
                const auto at = [&](int c) { return table.number(r, c); };
                // These files hold seven figures where a J-V run's Metrics file holds nine. The
                // sixth and seventh places of the record are NaN, and columns 6 and 7 go to its
                // eighth and ninth.
                sweep.figures =
                    MetricRecord{at(1), at(2), at(3), at(4), at(5), std::nan(""), std::nan(""), at(6), at(7)};
            }
            // The join uses the time cell's text, not its number, so both files must write the
            // time identically: "1.5" and "1.50" would not meet.
            const auto fit = fits.constFind(table.text(r, 0) + QLatin1Char('|') + id.text());
            if (fit != fits.cend())
                sweep.fit = *fit;
            if (holdColumns && holdColumn + 3 < table.row(r).size() && !table.empty(r, holdColumn))
                sweep.hold = CatalogueEntry::Hold{table.number(r, holdColumn), table.number(r, holdColumn + 1),
                                                  table.number(r, holdColumn + 2), table.number(r, holdColumn + 3)};
            // The hold after the last cycle has a row of its own, with no sweep.
            if (r == table.rows() - 1 && holdColumns && !found && !sweep.fit)
                break;
            // A cycle without figures is still kept when it is not that closing row, so failed
            // cycles stay visible with found false.
            entry.sweeps << sweep;
        }
    }
    const QString t80Path = name.path(RunFileNames::kT80);
    if (!QFileInfo::exists(t80Path))
        return;
    const Table t80(t80Path);
    const QStringList none = {QStringLiteral("not reached"), QStringLiteral("none")};
    // The file's columns are not in the record's order: 6 is taken before 4, and 3 and 5 are not
    // read. Both words for none leave a value unset, except in the last field, where none becomes
    // 0.
    for (int r = 1; r < t80.rows(); ++r) {
        entry.crossings << CatalogueEntry::Crossings{
            t80.sweep(r, 0),          t80.optional(r, 1, none), t80.optional(r, 2, none),
            t80.optional(r, 6, none), t80.optional(r, 4, none), int(t80.optional(r, 7, none).value_or(0))};
    }
}

// The light file's rows: a lifetime run's "time, photodiode, temperature" a cycle; a J-V or
// stabilised run's photodiode and temperature readings side by side.
void readLight(const RunName &name, CatalogueEntry &entry)
{
    const QString path = name.path(RunFileNames::kLight);
    if (!QFileInfo::exists(path))
        return;
    const Table light(path);
    // The time column of a lifetime run shifts the other two by one: photodiode and temperature
    // are columns 1 and 2 there, 0 and 1 otherwise.
    const bool timed = name.tab == QLatin1String("lifetime");
    const int first = timed ? 1 : 0;
    // Readings side by side can differ in count, so an empty cell gives no value rather than a
    // failure.
    const auto at = [&light](int r, int c) {
        return c < light.row(r).size() ? finite(light.number(r, c)) : std::nullopt;
    };
    // Readouts count from 0, the first row after the header being 0.
    for (int r = 1; r < light.rows(); ++r)
        entry.readouts << CatalogueEntry::Readout{r - 1, timed ? at(r, 0) : std::nullopt, at(r, first),
                                                  at(r, first + 1)};
}

// The data file makes the pixels and counts their readings; the outputs file then adds figures to
// those pixels. The order matters, as an output row whose pixel is not there yet is an error.
void readStabilised(const RunName &name, CatalogueEntry &entry)
{
    const QString dataPath = name.path(RunFileNames::kStabilisedData);
    if (QFileInfo::exists(dataPath)) {
        // Streamed: a day's series has millions of rows, of which only the count is kept.
        QVector<QPair<int, int>> columns; // each pixel's and its time column
        int rowIndex = 0;
        try {
            CsvFile::readRows(dataPath, [&](const QStringList &row) {
                if (rowIndex == 0) {
                    for (int c = 0; c < row.size(); ++c) {
                        const auto id =
                            row[c].startsWith(QLatin1String("Pixel ")) ? SweepId::parse(row[c].mid(6)) : std::nullopt;
                        if (id) {
                            // Keeps the index the pixel is about to take, not a pointer, because
                            // appending further pixels may move the earlier ones.
                            columns << qMakePair(int(entry.stabilised.size()), c);
                            CatalogueEntry::Stabilised pixel;
                            pixel.pixel = id->pixel;
                            pixel.file = dataPath;
                            entry.stabilised << pixel;
                        }
                    }
                } else if (rowIndex >= 2) {
                    // Readings start at row 2. A filled time cell counts as one reading, so a
                    // pixel with a shorter series is not credited with the padding below it.
                    for (const auto &[pixel, c] : columns) {
                        if (c < row.size() && !row[c].isEmpty())
                            ++entry.stabilised[pixel].readings;
                    }
                }
                ++rowIndex;
                return true;
            });
        } catch (const FileError &error) {
            throw Unreadable(error.what());
        }
    }
    const QString outputsPath = name.path(RunFileNames::kStabilisedOutputs);
    if (!QFileInfo::exists(outputsPath))
        return;
    const Table outputs(outputsPath);
    for (int r = 1; r < outputs.rows(); ++r) {
        const SweepId id = outputs.sweep(r, 0);
        CatalogueEntry::Stabilised *pixel = nullptr;
        // The pointer holds because nothing is appended to entry.stabilised in this loop.
        for (CatalogueEntry::Stabilised &row : entry.stabilised) {
            if (row.pixel == id.pixel)
                pixel = &row;
        }
        if (!pixel)
            outputs.fail(r, QStringLiteral("pixel %1 has no readings in the data file").arg(id.pixel));
        const auto at = [&](int c) { return finite(outputs.number(r, c)); };
        pixel->pce = at(1);
        pixel->power = at(2);
        pixel->voltage = at(3);
        pixel->averaged_over = at(4);
        // Just the exact text "True" counts; an empty cell or other text means not stabilised.
        pixel->stabilised = outputs.text(r, 5) == QLatin1String("True");
        pixel->tracking_efficiency = at(6);
        pixel->drift = at(7);
        pixel->spread = at(8);
    }
}

} // namespace

// Searches the subfolders too and judges files by path alone, so a listed file can still turn out
// unreadable in read().
QStringList settingsFiles(const QString &folder)
{
    QStringList files;
    QDirIterator found(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString file = found.next();
        if (runName(file))
            files << file;
    }
    // The directory iterator promises no order; sorting makes the list the same from one search to
    // the next.
    files.sort();
    return files;
}

// Throws Unreadable when the path names no run or when a file that is present cannot be
// understood. Most of the run's other files may be absent, and their part of the entry then stays
// empty.
CatalogueEntry read(const QString &settingsFile)
{
    const auto name = runName(settingsFile);
    if (!name)
        throw Unreadable(QStringLiteral("%1: not the settings file of a run").arg(settingsFile).toStdString());
    const Table table(settingsFile);
    QHash<QString, QString> settings;
    // Starts at row 0 because the settings have no header. If a name occurs twice, the later value
    // wins.
    for (int r = 0; r < table.rows(); ++r) {
        if (table.row(r).size() != 2)
            table.fail(r, QStringLiteral("a settings row has a name and a value"));
        settings.insert(table.text(r, 0), table.text(r, 1));
    }
    CatalogueEntry entry;
    CatalogueEntry::Run &run = entry.run;
    run.tab = name->tab;
    run.label = name->label;
    run.folder = name->folder.path();
    // A setting the file lacks gives an empty string, not an error.
    run.host = settings.value(QStringLiteral("Host Name"));
    run.program = settings.value(QStringLiteral("Program Version"));
    run.address = settings.value(QStringLiteral("Instrument Address"));
    run.board = settings.value(QStringLiteral("Board Label"));
    const QString started = settings.value(QStringLiteral("Started"));
    // Files older than the stamp: the settings file's own time stands in for the start.
    run.started =
        started.isEmpty() ? QFileInfo(settingsFile).lastModified() : QDateTime::fromString(started, Qt::ISODate);
    // Catches a "Started" text that is not an ISO date and time.
    if (!run.started.isValid())
        throw Unreadable(QStringLiteral("%1: \"%2\" is not a start time")
                             .arg(QFileInfo(settingsFile).fileName(), started)
                             .toStdString());
    // Read a second time, now as raw text, which the entry keeps beside the parsed values. The id
    // of a run without a stored one is made from this text, so reading or decoding it differently
    // could change that id.
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Unreadable(FileError(QStringLiteral("read"), settingsFile, file.errorString()).what());
    run.settings = QString::fromLocal8Bit(file.readAll());
    run.files << QFileInfo(settingsFile).absoluteFilePath();
    // A run of before run ids is known by its settings file, so a copy of its folder is the same run.
    run.id = settings.value(SettingsFileRows::kRunId);
    if (run.id.isEmpty())
        run.id = RunId::ofFiles(run.tab, QFileInfo(settingsFile).fileName(), run.settings);
    run.describeFromSettings();

    // runName() yields just the three tabs of kTabs, so what is left is a stabilised run. A
    // further tab would need a branch here and in the list of names below.
    if (name->tab == QLatin1String("jv"))
        readJV(*name, settings, entry);
    else if (name->tab == QLatin1String("lifetime"))
        readLifetime(*name, settings, entry);
    else
        readStabilised(*name, entry);
    readLight(*name, entry);

    // The files to record with the run, by tab. A file that a reader newly takes in has to be
    // named here as well, or the run will not list it.
    QStringList names = {RunFileNames::kLight};
    if (name->tab == QLatin1String("jv"))
        names << RunFileNames::kJVData << RunFileNames::kMetrics << RunFileNames::kHysteresis
              << RunFileNames::kDiodeFit;
    else if (name->tab == QLatin1String("lifetime"))
        names << RunFileNames::kT80 << RunFileNames::kDiodeFit;
    else
        names << RunFileNames::kStabilisedData << RunFileNames::kStabilisedOutputs;
    for (const QString &suffix : names) {
        // Optional files that were not written are left out, so run.files holds paths that existed
        // at the time of reading.
        if (QFileInfo::exists(name->path(suffix)))
            run.files << name->path(suffix);
    }
    return entry;
}

} // namespace RunImport
