#pragma once

#include "storage/ResultsCatalogue.h"

#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

// `photrel results import DIR...` and `photrel results export [--since DATE] [--label TEXT]
// [--format csv]`: the station's results catalogue (its setting, or PHOTREL_RESULTS_DATABASE) from
// the command line. Import reads the runs whose files are in the folders, each once; export writes
// the figures of the runs that match as one CSV table on standard output. Progress and the summary
// are "progress: ..." and "message: ..." lines on standard output (standard error while exporting),
// problems "error: ..." lines on standard error.
namespace ResultsCommand {

enum Status { Finished = 0, Failed = 1, Usage = 2 };

QString usageText();
QString helpText();

// The export's options; nothing, with the reason in problem, when they make no export.
std::optional<ResultsCatalogue::Filter> parseExport(const QStringList &arguments, QString &problem);

// Reads every run under the folders into the catalogue, skipping those it holds; Failed when a run
// could not be read or written (each said).
Status importRuns(ResultsCatalogue &catalogue, const QStringList &folders, QTextStream &out, QTextStream &err);
// Writes the table of the runs that match to out; Failed when out could not take it all (a full disk).
Status exportFigures(ResultsCatalogue &catalogue, const ResultsCatalogue::Filter &filter, QTextStream &out);

// The whole command, from the arguments after "results"; the exit status.
int main(int argc, char *argv[]);

} // namespace ResultsCommand
