/*
 * Carries a measurement from start to saved files and keeps its readings recoverable in between.
 * startMeasurement settles the last result, opens a journal and starts a worker; resultArrived
 * marks the result unsaved and may save it; runFinished closes the journal. saveResult writes the
 * data file on its own thread and dataFileWritten then adds the rest. m_written remembers what a
 * save achieved, so a retry can fill the gaps, and the journal is let go only once the result is
 * settled. recoverRun joins the same path with a run read back from its journal.
 */
#include "presenters/MeasurementPresenter.h"

#include "core/Log.h"
#include "core/RunId.h"
#include "core/Settings.h"
#include "engines/SensorReadout.h"
#include "presenters/RunFileNames.h"

#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>

using CsvFile::Column;

namespace {

const QString kErrorSavingData = QStringLiteral("Error saving data");

QString directoryOf(const SettingsRecord &settings) { return Settings::Save::of(settings).directory; }
QString deviceOf(const SettingsRecord &settings) { return Settings::Save::of(settings).device; }
bool autoSaveOf(const SettingsRecord &settings) { return Settings::Save::of(settings).auto_save; }

} // namespace

MeasurementPresenter::MeasurementPresenter(PixelRunViewInterface &view, EngineCore &engine, QThreadPool &thread_pool,
                                           OperatorDialogs &dialogs, const QString &key, const QString &tab,
                                           QObject *parent)
    : TabPresenter(view, engine, thread_pool, dialogs, tab, parent), m_runView(view), m_key(key), m_tab(tab)
{}

MeasurementPresenter::~MeasurementPresenter()
{
    if (m_saveThread)
        m_saveThread->wait(); // the file is finished, never left half-written
}

void MeasurementPresenter::startMeasurement()
{
    // Saving also sets the busy state, so a new run cannot replace a result whose files are still
    // being written.
    if (busy())
        return;
    const SettingsRecord settings = m_view.getSettings();
    if (const auto problem = startProblem(settings)) {
        printError(*problem);
        return;
    }
    if (m_unsaved &&
        !m_dialogs.confirmDiscard(QStringLiteral("There is unsaved data, discard it and start a new measurement?")))
        return;
    // The earlier result must be settled before beginJournal: settleResult removes whatever
    // journal is held, which would otherwise be the new run's.
    clearResult();
    m_stop = false;
    settleResult();
    m_runActive = true;
    m_curvesStarted = 0;
    m_runSettings = settings;
    resetViewForRun(settings);
    setBusy(true);
    rememberLastUsed();
    // The stamp comes before the journal, which records the run id and board from it.
    stampRun(settings);
    beginJournal(settings);
    if (m_journal) // a recovery of the run writes the same settings file
        m_runStamp.started = m_journal->started();

    Worker *worker = makeWorker(settings);
    // The recorder is attached before the worker starts, so that the first reading is journalled
    // too. Without a journal the run goes on untapped.
    if (m_journal)
        worker->tap(m_journal->recorder());
    WorkerSignals *signalSet = worker->workerSignals();
    connect(signalSet, &WorkerSignals::switch_, this, &MeasurementPresenter::nextPixel);
    connect(signalSet, &WorkerSignals::message, this, &MeasurementPresenter::printMessage);
    connect(signalSet, &WorkerSignals::error, this, &MeasurementPresenter::printError);
    connect(signalSet, &WorkerSignals::next_signal, this, &MeasurementPresenter::addCurve);
    connect(signalSet, &WorkerSignals::finished, this, &MeasurementPresenter::runFinished);
    announceStart();
    worker->start(m_pool);
}

qint64 MeasurementPresenter::largestJournal(const SettingsRecord &settings) const
{
    // A reading line holds at most three numbers of 24 characters with their tabs and checksum;
    // series, figures and readout lines are a few hundred bytes each, at most sixteen sweeps'.
    constexpr qint64 kReadingLine = 128;
    constexpr qint64 kOtherLines = 64 * 1024;
    // With a known count the limit follows it: 1000 readings allow 128000 + 65536 = 193536 bytes
    // beyond the header. With no count, or a larger sum, the general maximum holds.
    const auto readings = mostReadings(settings);
    if (!readings)
        return RecoveredRun::kMaximumSize;
    return std::min(RecoveredRun::kMaximumSize, RecoveredRun::kHeaderSize + kOtherLines + *readings * kReadingLine);
}

void MeasurementPresenter::stopMeasurement()
{
    // Set before the base class acts, so that a result brought on by the stop already finds the
    // flag and is not saved by itself. It stays up until the next start.
    m_stop = true;
    TabPresenter::stopMeasurement();
}

void MeasurementPresenter::addCurve(const SweepId &id)
{
    ++m_curvesStarted;
    m_runView.addCurve(id);
    progressChanged();
}

void MeasurementPresenter::resultArrived()
{
    // A run that gave nothing leaves no unsaved mark, and runFinished then decides about its
    // journal.
    if (resultEmpty())
        return;
    m_runEnded = QDateTime::currentDateTime();
    // Must come before saveData: it empties the record of written files, and a save after it
    // writes this result instead of taking the last one's files for its own.
    markUnsaved();
    // A stopped run is not saved by itself: the operator may be discarding it.
    if (autoSaveOf(m_view.getSettings()) && !m_stop)
        saveData();
}

void MeasurementPresenter::beginJournal(const SettingsRecord &settings)
{
    // The warning is queued to the presenter's own thread, since the failure may be reported from
    // another one and the view belongs to the window.
    const auto report = [this](const QString &reason) {
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                m_view.printWarning(
                    QStringLiteral("The run journal cannot be written (%1): the run goes on, but should the "
                                   "program stop before the run's files are written, the readings since would be lost")
                        .arg(reason));
            },
            Qt::QueuedConnection);
    };
    try {
        // If this throws, m_journal stays empty and the run goes ahead without one, which is why
        // other methods test it before use.
        m_journal =
            RunJournal::begin(RunJournal::folder(), m_key, m_runStamp.run_id, m_runStamp.board, settings, report);
    } catch (const JournalFormat::JournalError &error) {
        m_view.printWarning(QStringLiteral("The run journal cannot be made (%1): should the program stop before the "
                                           "run's files are written, its readings would be lost")
                                .arg(QString::fromUtf8(error.what())));
    }
}

void MeasurementPresenter::removeJournal()
{
    if (!m_journal)
        return;
    if (!m_journalWhole) { // what could not be read stays for whoever can read it
        // The path is copied before keepAside, for the failure message; on success the message
        // asks the journal again, to give the name it is kept under.
        const QString path = m_journal->path();
        if (const auto failure = m_journal->keepAside())
            m_view.printWarning(
                QStringLiteral("The run journal %1 cannot be set aside (%2): the next start will offer its run again")
                    .arg(path, *failure));
        else
            m_view.printWarning(
                QStringLiteral("The run journal was not read whole: it is kept as %1").arg(m_journal->path()));
    } else if (const auto failure = m_journal->remove()) {
        m_view.printWarning(
            QStringLiteral("The run journal %1 cannot be removed (%2): the next start will offer its run again")
                .arg(m_journal->path(), *failure));
    }
    // The journal is let go even when its file could not be removed or set aside; the warning has
    // then said that the run will be offered again. The flag goes back up for the next journal.
    m_journal.reset();
    m_journalWhole = true;
}

bool MeasurementPresenter::recoverRun(const RecoveredRun &run, std::unique_ptr<RunJournal> journal,
                                      const QString &directory)
{
    // False means that the recovered run was not taken over; nothing of the present result has
    // been touched by then. True means that it was taken, not that its files are written.
    if (busy())
        return false;
    if (m_unsaved && !m_dialogs.confirmDiscard(
                         QStringLiteral("The %1 tab holds unsaved data. Discard it for the run "
                                        "recovered from its journal? No keeps the recovered run for the next start.")
                             .arg(m_tab)))
        return false;
    m_journal.reset(); // an unsaved result's own journal stays on disk for the next start
    clearResult();
    takeRecovered(run);
    m_runSettings = run.settings;
    // The stamp is made as for a new run and then corrected from the journal, so that the saved
    // files tell of the run and not of its recovery.
    stampRun(run.settings); // on this host (the journal's folder is local)
    if (run.board)
        m_runStamp.board = *run.board; // the board the run had; an older journal's: as found now
    m_runStamp.started = run.started;
    // The run's own id comes first, then one derived from the journal's file name, and a new one
    // only with neither. The name must be read here, before the journal is moved into m_journal
    // below.
    m_runStamp.version = run.program;
    // A journal of before run ids: its name is its run's alone, so a second recovery is the same run.
    m_runStamp.run_id = !run.run_id.isEmpty() ? run.run_id
                        : journal             ? RunId::ofJournal(QFileInfo(journal->path()).fileName())
                                              : RunId::make();
    m_runEnded.reset(); // the journal does not say
    m_journal = std::move(journal);
    // removeJournal reads this later: a journal that was read only in part is set aside instead of
    // deleted.
    m_journalWhole = run.whole();
    resetViewForRun(run.settings);
    showResult();
    // Marked before the save, so that a save that fails leaves the run unsaved in its tab, with
    // its journal still held.
    markUnsaved();
    m_view.printMessage(QStringLiteral("Run of %1 recovered: %2 readings")
                            .arg(run.started.toLocalTime().toString(QStringLiteral("d MMM HH:mm")))
                            .arg(QLocale().toString(run.readings)));
    if (!run.whole())
        m_view.printWarning(QStringLiteral("Its journal is damaged: %1 (%2); the readings before are recovered")
                                .arg(run.unreadText(), run.unread_reason));
    // The run's own folder and label (or the folder chosen for it) are where Save Data puts it too.
    const QString folder = directory.isEmpty() ? directoryOf(run.settings) : directory;
    m_view.setDirectory(folder);
    m_view.setLabel(deviceOf(run.settings));
    // Only this copy gets the chosen folder; m_runSettings keeps what the run was measured with,
    // and the settings file's rows come from there.
    SettingsRecord target = run.settings;
    target.set(Settings::kSave, QStringLiteral("directory"), folder);
    saveResult(target);
    return true;
}

void MeasurementPresenter::discardResult()
{
    if (busy())
        return;
    // Settling removes the journal too, so a discarded result is not offered again at the next
    // start; one that was not read whole is set aside.
    clearResult();
    settleResult();
}

void MeasurementPresenter::runFinished()
{
    m_runActive = false;
    if (m_journal) {
        m_journal->endRun(); // the rest goes to disk at once, without holding the window
        // Both tests are needed: an empty result with readings in the journal may still be
        // recovered from it, so that journal stays.
        if (resultEmpty() && m_journal->readings() == 0)
            removeJournal(); // nothing was measured
    }
    // A result can arrive and start its save before the run ends. The end is then announced by
    // dataFileWritten, which clears the flag.
    if (saving())
        m_finishDeferred = true; // "Measurement finished" once its files are written
    else
        measurementFinished();
}

void MeasurementPresenter::saveData() { saveResult(m_view.getSettings()); }

void MeasurementPresenter::saveResult(const SettingsRecord &settings)
{
    if (saving())
        return;
    if (resultEmpty()) {
        printError(QStringLiteral("No data to save"));
        return;
    }
    if (const auto problem = checkSaveFields(settings)) {
        printError(*problem);
        return;
    }
    // Has to run before the check below: a new folder or label empties m_written, and the files
    // there then get a number of their own.
    saveGoesTo(settings);
    if (m_written.kinds.isEmpty()) { // a retry into the same folder keeps the number of the files it wrote
        const QString device = deviceOf(settings);
        QStringList names = {device + dataFileName(), device + RunFileNames::kLight,
                             RunFileNames::kSettingsFolder + QLatin1Char('/') + device + settingsFileName()};
        for (const QString &name : extraFileNames())
            names << device + name;
        numberRun(directoryOf(settings), names);
    }
    // Found before anything is written or the tab set busy, so a folder with no free path ends the
    // save with nothing to undo.
    const auto dataPath = freePath(directoryOf(settings), deviceOf(settings) + dataFileName());
    if (!dataPath)
        return;
    bool complete = true;
    // A failure here does not stop the save. It only keeps the result from being settled, so that
    // the light file can be tried again.
    if (pdTemp() && !m_lightSaved)
        complete = writeOnce(QStringLiteral("light"), [&] { return savePDTempData(settings, *pdTemp()); });

    m_view.printMessage(QStringLiteral("Saving data to ") + directoryOf(settings));
    setBusy(true);
    // The columns are built here and moved into the thread, which then works on its own copy and
    // touches no member of the presenter.
    CsvFile::SeriesColumns columns = dataColumns();
    // A run stopped before its first reading has the light readings alone: no data file of nothing.
    if (m_written.kinds.contains(QStringLiteral("data")) || columns.isEmpty()) {
        // No thread is needed, as the data file was written by an earlier try or there are no
        // columns. The empty text stands for no failure, so the remaining files follow at once.
        dataFileWritten(settings, complete, QString());
        return;
    }
    // Shared by the thread and the handler of its end. The thread fills them before it finishes
    // and the handler reads them afterwards, so they need no lock.
    auto failure = std::make_shared<QString>();
    auto written = std::make_shared<QString>();
    m_saveThread = QThread::create([columns = std::move(columns), path = *dataPath, failure, written] {
        try {
            *written = CsvFile::saveToNewCsv(columns, path);
        } catch (const FileError &error) {
            rootLog().warning(QString::fromUtf8(error.what()));
            *failure = error.detail();
        } catch (const std::exception &error) {
            *failure = QString::fromUtf8(error.what());
        }
    });
    m_saveThread->setParent(this);
    connect(m_saveThread, &QThread::finished, this, [this, settings, complete, failure, written] {
        m_saveThread->deleteLater();
        // Cleared before dataFileWritten, so that no save counts as under way when that method
        // ends the run or frees the tab.
        m_saveThread = nullptr;
        if (failure->isEmpty()) {
            // The thread calls CsvFile itself, so the path is entered here, back in the
            // presenter's thread, for the catalogue to list.
            m_written.dataFile = *written;
            fileWritten(*written);
        }
        dataFileWritten(settings, complete, *failure);
    });
    m_saveThread->start();
}

void MeasurementPresenter::dataFileWritten(const SettingsRecord &settings, bool complete, const QString &failure)
{
    // Without the data file the extra files and settings are not tried, and "data" stays out of
    // the kinds, so the next save begins with it again.
    if (!failure.isEmpty()) {
        printFileError(kErrorSavingData, failure);
        complete = false;
    } else {
        m_written.kinds.insert(QStringLiteral("data"));
        // The call stands before the && so that it is made even when an earlier file failed; the
        // other way round, a failed light file would keep the extra files from being written. The
        // settings file below follows the same order.
        complete = saveExtraFiles(settings) && complete;
        complete =
            writeOnce(QStringLiteral("settings"),
                      [&] { return writeSettingsFile(settings, settingsFileName(), settingsRows(m_runSettings)); }) &&
            complete;
    }
    if (complete) {
        // settleResult clears m_earlierFolder, so it is copied for the message. The catalogue also
        // has to come first, as it lists the paths that settleResult forgets.
        const QString earlier = m_earlierFolder;
        m_lightSaved = m_lightSaved || m_written.kinds.contains(QStringLiteral("light"));
        catalogue(settings);
        settleResult();
        m_view.printMessage(QStringLiteral("Data saved to ") + directoryOf(settings) +
                            (earlier.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (all of the run's files: those an earlier save wrote to %1 "
                                                  "are written here too)")
                                       .arg(earlier)));
    }
    // Three cases: the run has ended and waited for this save, so its end is announced now; no run
    // is active, so the tab is freed; or the run is still ending, and the tab stays busy until
    // runFinished.
    if (m_finishDeferred) {
        m_finishDeferred = false;
        measurementFinished();
    } else if (!m_runActive) {
        setBusy(false);
    }
}

bool MeasurementPresenter::savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp)
{
    const auto path = freePath(directoryOf(settings), deviceOf(settings) + RunFileNames::kLight);
    if (!path)
        return false;
    Column pd{QStringLiteral("Photodiode Current (A)")};
    Column temp{QStringLiteral("Temperature (C)")};
    for (double value : pd_temp.pd)
        pd << value;
    // Lives for one save, so the absence of a temperature can be told once for the file and not
    // for each reading. A value not kept leaves an empty cell, which holds the later ones on their
    // rows.
    bool said = false;
    for (double value : pd_temp.temp) {
        const std::optional<double> kept = keptTemperature(value, said);
        temp << (kept ? CsvFile::Cell(*kept) : CsvFile::Cell());
    }
    return writeNewCsv({pd, temp}, *path, kErrorSavingData).has_value();
}

bool MeasurementPresenter::writeOnce(const QString &kind, const std::function<bool()> &write)
{
    // A kind is noted only after its write succeeds. If the light file fails while data and
    // settings succeed, the next save to the same folder and label writes the light file and
    // passes over those two.
    if (m_written.kinds.contains(kind))
        return true;
    if (!write())
        return false;
    m_written.kinds.insert(kind);
    return true;
}

void MeasurementPresenter::saveGoesTo(const SettingsRecord &settings)
{
    const QString directory = directoryOf(settings);
    const QString device = deviceOf(settings);
    if (m_written.directory == directory && m_written.device == device)
        return;
    // The earlier folder is noted only if something was written there and the folder itself
    // differs; a new label alone starts a new set without a note.
    if (!m_written.kinds.isEmpty() && m_written.directory != directory)
        m_earlierFolder = m_written.directory;
    m_written = Written{directory, device, {}, {}, {}};
}

void MeasurementPresenter::markUnsaved()
{
    m_unsaved = true;
    forgetWrittenFiles();
    m_lightSaved = false;
    emit unsaved_signal();
}

void MeasurementPresenter::settleResult()
{
    m_unsaved = false;
    forgetWrittenFiles();
    // Reached when a result is wholly saved, discarded or replaced by a new run, so the journal is
    // held through any save that is incomplete.
    removeJournal(); // written or discarded: nothing left to recover
    emit saved_signal();
}

void MeasurementPresenter::fileWritten(const QString &path)
{
    // A path reported twice is listed once, so the catalogue does not name a file double.
    if (!m_written.paths.contains(path))
        m_written.paths << path;
}

void MeasurementPresenter::catalogue(const SettingsRecord &settings)
{
    if (!m_catalogue)
        return;
    CatalogueEntry entry;
    entry.run = catalogueRun(m_key, settings);
    entry.run.ended = m_runEnded;
    entry.run.files = m_written.paths;
    if (pdTemp()) {
        // Works on a copy, so the result in the tab keeps its readings as they came.
        ReadoutRecord kept = *pdTemp();
        for (double &celsius : kept.temp) // what the light file left empty, the catalogue leaves undefined
            celsius = SensorReadout::isCellTemperature(celsius) ? celsius : std::nan("");
        entry.readouts = CatalogueEntry::readoutsOf(kept);
    }
    // The measurement's own part is added last, to an entry that already holds the run, its files
    // and its readings.
    catalogueResult(entry);
    m_catalogue->submit(entry);
}

void MeasurementPresenter::forgetWrittenFiles()
{
    // A new result, or one whose files are all written: the next save writes a whole set.
    m_written = Written();
    m_earlierFolder.clear();
}

void MeasurementPresenter::nextPixel(int pixel) { m_runView.showSwitchDialog(pixel); }

void MeasurementPresenter::pixelSwitchAnswered(bool abort)
{
    // An abort goes through stopMeasurement, so what was measured so far is not saved by itself;
    // otherwise the engine is told that the pixel has been switched.
    if (abort)
        stopMeasurement();
    else
        m_engine.setSwitchClicked();
}
