/*
 * Fills the station's results catalogue from run folders, or writes its figures as a CSV table.
 * main checks the command line first and returns Usage before a catalogue is opened; then it sets
 * the application names, finds the catalogue's location and hands the opened catalogue to
 * importRuns or exportFigures. For an export, parseExport turns the options into the filter that
 * the catalogue is queried with; an import leaves that filter unset, which is how main tells the
 * two apart. A catalogue error ends either command with Failed, while an unreadable run lets the
 * import go on.
 */
#include "app/ResultsCommand.h"

#include "app/PhotrelApplication.h"
#include "core/Log.h"
#include "presenters/RunImport.h"
#include "storage/CatalogueLocation.h"
#include "storage/CsvFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace ResultsCommand {

namespace {

// ISO 8601: a date ("2026-12-01", from its local midnight), or a date and time to the minute,
// second or millisecond, local ("2026-12-01T14:00") or with its offset ("...T14:00+01:00", "...Z").
std::optional<QDateTime> timeOf(const QString &text)
{
    // The patterns hold the input to the forms above before Qt parses it; the parser then refuses
    // what only looks right, such as 2026-02-30, which matches but is not a day.
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"));
    static const QRegularExpression dateTime(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d(:\\d\\d(\\.\\d{1,3})?)?(Z|[+-]\\d\\d:\\d\\d)?$"));
    if (date.match(text).hasMatch()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        return day.isValid() ? std::optional<QDateTime>(day.startOfDay()) : std::nullopt;
    }
    if (!dateTime.match(text).hasMatch())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

// One row of cells as the data files write them.
void writeRow(QTextStream &out, const CsvFile::Columns &cells)
{
    // The stream takes text, so the local 8-bit bytes are decoded first. No line end is added
    // here: csvText has to supply it.
    out << QString::fromLocal8Bit(CsvFile::csvText(cells));
}

CsvFile::Cell timeCell(const std::optional<QDateTime> &at)
{
    return at ? CsvFile::Cell(ResultsCatalogue::timeText(*at)) : CsvFile::Cell();
}

} // namespace

QString usageText()
{
    return QStringLiteral(
        "       photrel results import DIR...\n"
        "       photrel results export [--since TIME] [--until TIME] [--label TEXT] [--format csv]\n");
}

QString helpText()
{
    return QStringLiteral(
        "photrel results import reads the runs whose files are in each folder DIR and the folders below\n"
        "it (found by their settings files) into the results catalogue; a run already there is skipped.\n"
        "photrel results export writes the figures of the catalogue's runs as one CSV table on standard\n"
        "output: a row for each sweep (each lifetime cycle's) and each stabilised pixel.\n"
        "  --since       runs started at that time or later: an ISO 8601 date (2026-12-01, from its\n"
        "                local midnight) or date and time (2026-12-01T14:00, local; 2026-12-01T14:00+01:00\n"
        "                or 2026-12-01T13:00Z, with its offset from UTC)\n"
        "  --until       runs started before that time, written as for --since\n"
        "  --label       runs whose label holds the text, in any case\n"
        "  --format      csv, the only one\n"
        "The catalogue is the station's (its setting \"Results/database\"; PHOTREL_RESULTS_DATABASE\n"
        "first). Exit status: 0 done, 1 a run could not be read or the catalogue not reached, 2 a wrong\n"
        "command.\n");
}

// Takes the arguments in pairs, an option and its value: for "--since 2026-12-01 --label A", i is
// 0 and then 2. What follows an option is its value whatever it looks like, so "--label --since"
// looks for the label text "--since". No arguments give an empty filter, not nothing.
std::optional<ResultsCatalogue::Filter> parseExport(const QStringList &arguments, QString &problem)
{
    ResultsCatalogue::Filter filter;
    static const QStringList options = {QStringLiteral("--since"), QStringLiteral("--until"), QStringLiteral("--label"),
                                        QStringLiteral("--format")};
    QStringList given;
    for (int i = 0; i < arguments.size(); i += 2) {
        const QString &option = arguments[i];
        if (!options.contains(option)) {
            problem = QStringLiteral("unknown option '%1'").arg(option);
            return std::nullopt;
        }
        if (given.contains(option)) {
            problem = QStringLiteral("%1 is given more than once").arg(option);
            return std::nullopt;
        }
        given << option;
        // Covers a value left off at the end and an empty one; the bounds test comes first, or
        // arguments[i + 1] would read past the list.
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
            problem = QStringLiteral("%1 needs a value").arg(option);
            return std::nullopt;
        }
        const QString &value = arguments[i + 1];
        if (option == QLatin1String("--since") || option == QLatin1String("--until")) {
            const auto at = timeOf(value);
            if (!at) {
                problem = QStringLiteral("'%1' is not an ISO 8601 date (2026-12-01) or date and time "
                                         "(2026-12-01T14:00, 2026-12-01T14:00+01:00)")
                              .arg(value);
                return std::nullopt;
            }
            (option == QLatin1String("--since") ? filter.since : filter.until) = at;
        } else if (option == QLatin1String("--label")) {
            filter.label = value;
        } else if (value != QLatin1String("csv")) {
            problem = QStringLiteral("the format is csv, not '%1'").arg(value);
            return std::nullopt;
        }
    }
    return filter;
}

// An unreadable run is reported and passed over, as the others can still be imported. A catalogue
// error ends the import at once; the runs written before it are counted in the last message.
Status importRuns(ResultsCatalogue &catalogue, const QStringList &folders, QTextStream &out, QTextStream &err)
{
    QStringList files;
    for (const QString &folder : folders)
        files << RunImport::settingsFiles(folder);
    int imported = 0, present = 0, unreadable = 0, shownPercent = -1;
    for (int i = 0; i < files.size(); ++i) {
        try {
            const CatalogueEntry entry = RunImport::read(files[i]);
            if (catalogue.contains(entry.run.id)) {
                ++present;
            } else {
                catalogue.write(entry);
                // Counted only once write has returned, so a run whose write failed is left out of
                // the total.
                ++imported;
            }
        } catch (const RunImport::Unreadable &problem) {
            ++unreadable;
            err << "error: cannot import " << files[i] << ": " << problem.what() << Qt::endl;
        } catch (const ResultsCatalogue::Error &problem) {
            err << "error: " << problem.what() << Qt::endl;
            out << QStringLiteral("message: %1 runs imported before the catalogue failed").arg(imported) << Qt::endl;
            return Failed;
        }
        // Whole percents, rounded down, with a line only when the number changes: of 300 files the
        // first gives 0, the second 0 again and no line, the third 1. Skipped and unreadable runs
        // count too, so the last file gives 100. With no files the loop does not run, so nothing
        // is divided by zero.
        const int percent = 100 * (i + 1) / files.size();
        if (percent != shownPercent) {
            shownPercent = percent;
            out << QStringLiteral("progress: %1 of %2 runs read (%3 %)").arg(i + 1).arg(files.size()).arg(percent)
                << Qt::endl;
        }
    }
    out << QStringLiteral("message: %1 runs imported, %2 already in the catalogue, %3 could not be read")
               .arg(imported)
               .arg(present)
               .arg(unreadable)
        << Qt::endl;
    return unreadable == 0 ? Finished : Failed;
}

// Rows go to the stream as the catalogue hands them over, without being gathered first. The cells
// must keep the order of the headers: eight fixed ones, the catalogue's figures, then Stabilised
// and Readings. A change to one list needs the same change to the other.
Status exportFigures(ResultsCatalogue &catalogue, const ResultsCatalogue::Filter &filter, QTextStream &out)
{
    CsvFile::Columns headers;
    for (const QString &header : QStringList{QStringLiteral("Started"), QStringLiteral("Ended"), QStringLiteral("Tab"),
                                             QStringLiteral("Host"), QStringLiteral("Label"), QStringLiteral("Folder"),
                                             QStringLiteral("Cycle"), QStringLiteral("Pixel")} +
                                     ResultsCatalogue::figureHeaders() +
                                     QStringList{QStringLiteral("Stabilised"), QStringLiteral("Readings")})
        headers << CsvFile::Column{header};
    writeRow(out, headers);
    catalogue.figures(filter, [&out](const ResultsCatalogue::FigureRow &row) {
        CsvFile::Columns cells = {
            {timeCell(row.run.started)},
            {timeCell(row.run.ended)},
            {row.run.tab},
            {row.run.host},
            {row.run.label},
            {row.run.folder},
            {row.run.tab == QLatin1String("lifetime") ? CsvFile::Cell(qint64(row.cycle)) : CsvFile::Cell()},
            {QStringLiteral("Pixel ") + row.id.text()}};
        // A missing figure still takes a cell; left out, it would shift the later values under the
        // wrong headers.
        for (const std::optional<double> &value : row.values)
            cells << CsvFile::Column{value ? CsvFile::Cell(*value) : CsvFile::Cell()};
        cells << CsvFile::Column{row.stabilised ? CsvFile::Cell(*row.stabilised) : CsvFile::Cell()}
              << CsvFile::Column{row.readings ? CsvFile::Cell(qint64(*row.readings)) : CsvFile::Cell()};
        writeRow(out, cells);
    });
    // The stream buffers, so a failed write may show in its status only after the flush.
    out.flush();
    return out.status() == QTextStream::Ok ? Finished : Failed;
}

int main(int argc, char *argv[])
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help that was asked for goes to standard output and succeeds; a bare command gets the same
    // text on standard error and counts as wrong. mid(6) drops six of the seven leading spaces,
    // whose place "Usage:" takes, so the two usage lines stay aligned.
    if (arguments.isEmpty() || arguments.contains(QStringLiteral("--help")) ||
        arguments.contains(QStringLiteral("-h"))) {
        (arguments.isEmpty() ? err : out) << "Usage:" << usageText().mid(6) << "\n" << helpText();
        return arguments.isEmpty() ? Usage : Finished;
    }
    const QString command = arguments.takeFirst();
    std::optional<ResultsCatalogue::Filter> filter;
    QString problem;
    if (command == QLatin1String("export")) {
        filter = parseExport(arguments, problem);
    } else if (command != QLatin1String("import")) {
        problem = QStringLiteral("give import or export, not '%1'").arg(command);
    } else if (arguments.isEmpty()) {
        problem = QStringLiteral("give the folders to import");
    } else {
        // Every folder is checked before the import begins, so a mistyped one leaves the catalogue
        // untouched; of several wrong ones the last is named.
        for (const QString &folder : arguments) {
            if (!QFileInfo(folder).isDir())
                problem = QStringLiteral("'%1' is not a folder").arg(folder);
        }
    }
    if (!problem.isEmpty()) {
        err << "error: " << problem << "\nUsage:" << usageText().mid(6);
        return Usage;
    }

    Log::setDefaultThreshold(LogLevel::Off);
    // Qt is given the program's name alone, as the command's arguments are parsed above. It keeps
    // a reference to the count, so the variable must outlive the application object.
    int applicationArgc = 1;
    QCoreApplication application(applicationArgc, argv);
    // Must come before the station's setting is read: the settings store is found by these names.
    PhotrelApplication::setNames();
    QString why;
    const auto location = CatalogueLocation::parse(CatalogueLocation::stationSetting(), &why);
    if (!location) {
        err << "error: " << why << Qt::endl;
        return Failed;
    }
    try {
        ResultsCatalogue catalogue(*location, QStringLiteral("results command"));
        if (filter) {
            const Status status = exportFigures(catalogue, *filter, out);
            if (status != Finished)
                err << "error: the table could not be written to standard output" << Qt::endl;
            return status;
        }
        return importRuns(catalogue, arguments, out, err);
    } catch (const ResultsCatalogue::Error &failure) {
        err << "error: " << failure.what() << Qt::endl;
        return Failed;
    }
}

} // namespace ResultsCommand
