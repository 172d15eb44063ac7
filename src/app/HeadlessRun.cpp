/*
 * Runs one measurement from the command line by driving the main window's own tab, by default on
 * an off-screen platform. main parses the arguments, builds the application and a window whose
 * hooks need no operator, and gives the window to a HeadlessRun. exec picks the tab, waits for the
 * device search, connects the tab's signals to the print methods, lets prepare load and check the
 * settings, then starts the run and waits in a local event loop until it finishes. The handlers
 * record what happened in flags, and the exit status is worked out from those at the end.
 */
#include "app/HeadlessRun.h"

#include "app/PhotrelApplication.h"
#include "app/ResultsCommand.h"
#include "app/StopSignals.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "engines/InstrumentLink.h"
#include "instrument/FindDevices.h"
#include "storage/ProfileStore.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTextDocumentFragment>
#include <QTextStream>
#include <QTimer>

namespace {

// In milliseconds: a changed text that stays on the same subject is held back until this long
// after the last printed line, see printProgress.
constexpr qint64 kQuietProgressMs = 10000;

// "Pixel 3", "Cycle 12", "Setting up": what a progress line is about.
QString progressSubject(const QString &text)
{
    // Keeps the first two words of the first line: "Cycle 12 of 40" gives "Cycle 12". A single
    // word is returned whole.
    return text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 0, 1);
}

} // namespace

// The first check to fail fills problem and ends the parsing: unknown options come first, then the
// mode, the profile and the empty values. On success problem is left alone.
std::optional<HeadlessRun::Options> HeadlessRun::parse(const QStringList &arguments, QString &problem)
{
    QCommandLineParser parser;
    const QCommandLineOption profile(QStringLiteral("profile"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption address(QStringLiteral("address"), QString(), QStringLiteral("A"));
    const QCommandLineOption directory(QStringLiteral("dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption label(QStringLiteral("label"), QString(), QStringLiteral("L"));
    parser.addOptions({profile, address, directory, label});
    parser.addPositionalArgument(QStringLiteral("mode"), QString());
    // The parser takes the first entry for the program's name and skips it, so one is put in
    // front. Unlike process, parse reports an error without ending the program.
    if (!parser.parse(QStringList{QStringLiteral("photrel run")} + arguments)) {
        problem = parser.errorText();
        return std::nullopt;
    }
    const QStringList modes = parser.positionalArguments();
    // Two modes are refused as well as none. The accepted names are the tab keys, which lets
    // selectTab rely on finding its tab.
    if (modes.size() != 1 || !MainWindow::tabKeys().contains(modes.first())) {
        problem = QStringLiteral("give one mode: jv, lifetime or stabilised");
        return std::nullopt;
    }
    // value gives an empty string both for a missing option and for an empty one, so one test
    // catches both. The optional ones below need isSet to tell them apart: leaving out --label is
    // fine, --label "" is refused.
    if (parser.value(profile).isEmpty()) {
        problem = QStringLiteral("give the settings profile with --profile NAME");
        return std::nullopt;
    }
    // An empty value is a mistake in the script, never a wish for the profile's own.
    for (const QCommandLineOption &option : {address, directory, label}) {
        if (parser.isSet(option) && parser.value(option).isEmpty()) {
            problem = QStringLiteral("--%1 is given without a value").arg(option.names().first());
            return std::nullopt;
        }
    }
    return Options{modes.first(), parser.value(profile), parser.value(address), parser.value(directory),
                   parser.value(label)};
}

QString HeadlessRun::usageText()
{
    return QStringLiteral("Usage: photrel                 the window\n"
                          "       photrel run MODE --profile NAME [--address A] [--dir DIR] [--label L]\n") +
           ResultsCommand::usageText() + QStringLiteral("       photrel --help | --version\n");
}

QString HeadlessRun::helpText()
{
    return usageText() +
           QStringLiteral(
               "\n"
               "photrel run measures once without a window, as the tab of MODE would with its settings\n"
               "profile NAME (saved from that tab), and writes the same files. Saving is always on.\n"
               "  MODE          jv (Characterisation), lifetime or stabilised (Stabilised Current)\n"
               "  --profile     the tab's stored profile, e.g. \"Last Used\"\n"
               "  --address     the instrument's IPv4 address or serial port; without it the network\n"
               "                is searched (UDP broadcast, as the window does) and the first found is used\n"
               "  --dir         the folder for the files, in place of the profile's\n"
               "  --label       the device label that starts every file name, in place of the profile's\n"
               "Manual pixel switching needs an operator at the window and is refused.\n"
               "\n"
               "Output, one line per event: \"message: TEXT\" and \"progress: TEXT (N %)\" on standard output,\n"
               "\"error: TEXT\" and \"warning: TEXT\" on standard error (a warning, such as a run journal that\n"
               "cannot be made, leaves the exit status as it is). Progress is printed when the run moves to\n"
               "another pixel or cycle, and at least every 10 s while it changes.\n"
               "SIGINT (Ctrl-C), SIGTERM or SIGHUP stops the run: the output is switched off and what was measured\n"
               "is saved. The program's own log is silent unless LOG names a level (error, warn, info, debug);\n"
               "LOG=debug adds where a failure was raised. A run leaves the window's \"Last Used\" profile alone.\n"
               "\n"
               "Exit status:\n"
               "  0  the run finished and its files were written\n"
               "  1  the run failed (no instrument, a communication error, a file not written)\n"
               "  2  the command was wrong: mode, options, an unknown profile, manual switching, an address\n"
               "     that cannot be one, a folder or label the files cannot have\n"
               "  3  stopped by a signal; what was measured was written\n"
               "\n") +
           ResultsCommand::helpText();
}

int HeadlessRun::main(int argc, char *argv[])
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments;
    // Index 0 is the program and index 1 the word "run", so the command's own arguments start at
    // 2.
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Looked for before parsing, so that help is given even without a mode or profile, which parse
    // would refuse.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out << helpText();
        return Finished;
    }
    QString problem;
    const auto options = parse(arguments, problem);
    if (!options) {
        err << "error: " << problem << "\n" << usageText();
        return Usage;
    }
    // Standard error carries the run's "error:" lines; the log only when asked for.
    Log::setDefaultThreshold(LogLevel::Off);
    // No screen needed: the tab lives on Qt's off-screen platform unless the caller chose one.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name alone, so it does not take the run's options for its own. It
    // keeps a reference to this count, which therefore has to outlive the application object.
    int applicationArgc = 1;
    PhotrelApplication application(applicationArgc, argv,
                                   CrashReporter([&err](const QString &, const QStringList &lines, const QString &) {
                                       err << "error: " << lines.join(QStringLiteral("; ")) << Qt::endl;
                                   }));
    // The hooks have to be changed before the window is built, because its constructor already
    // starts the device search and hands ask to the dialogs.
    MainWindow::Hooks hooks = MainWindow::defaultHooks();
    if (!options->address.isEmpty())
        hooks.discover = [] { return DeviceAddressMap(); }; // no broadcast when the address is known
    // Every question is answered no, as nobody is there to answer.
    hooks.ask = [](QWidget *, const QString &, const QString &) { return false; };
    // Runs left without their files wait for an operator at the window.
    hooks.recover = [&out, &err](QWidget *, const RunRecovery::Offer &offer) {
        if (offer.run)
            out << "message: A run that ended without writing its files is kept for the window: " << offer.path
                << Qt::endl;
        else
            err << "warning: The run journal " << offer.path << " cannot be read (" << offer.problem
                << "): it is kept for the window" << Qt::endl;
        return RunRecovery::Answer{};
    };
    MainWindow window(hooks);
    // run keeps references to the window and both streams, so they must outlive it. The order of
    // declaration sees to that, as locals are destroyed in reverse.
    HeadlessRun run(*options, window, out, err);
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::received, &run, &HeadlessRun::stop);
    return run.exec();
}

HeadlessRun::HeadlessRun(Options options, MainWindow &window, QTextStream &out, QTextStream &err)
    : m_options(std::move(options)), m_window(window), m_out(out), m_err(err)
{}

void HeadlessRun::selectTab()
{
    m_tab = m_window.tabs().find(m_options.mode); // a mode parse() took
}

HeadlessRun::Status HeadlessRun::exec()
{
    // Has to come first: a stop signal may be delivered while the search is awaited, and stop
    // reads m_tab.
    selectTab();
    // The search's outcome fills the address box; its message for the window is not ours.
    while (m_window.discovering())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A signal during the search ends the run before a profile was loaded or anything measured.
    if (m_stopped)
        return Stopped;
    connect(m_tab->view, &TabView::printed, this, &HeadlessRun::print);
    // Warned of, but the run's outcome stands (its files were written without a journal).
    connect(m_tab->view, &TabView::warned, this,
            [this](const QString &text) { m_err << "warning: " << text << Qt::endl; });
    connect(m_tab->view, &TabView::progressShown, this, &HeadlessRun::printProgress);
    connect(m_tab->presenter, &TabPresenter::unsaved_signal, this, [this] { m_unsaved = true; });
    if (m_window.catalogue())
        connect(m_window.catalogue(), &CatalogueWriter::warning, this, [this] { m_catalogueWarned = true; });
    // This cancels an earlier unsaved_signal. An unsaved_signal that comes later leaves m_saved
    // true, but the run still counts as not written.
    connect(m_tab->presenter, &TabPresenter::saved_signal, this, [this] {
        m_unsaved = false;
        m_saved = true;
    });
    // Only now that printed is connected: prepare learns from m_errors, which print sets, whether
    // loading the profile failed.
    if (const auto refused = prepare())
        return *refused;

    // The loop is left on finish_signal. A refused start leaves the presenter idle, and waiting
    // then could go on for ever, hence the busy test below.
    QEventLoop loop;
    connect(m_tab->presenter, &TabPresenter::finish_signal, &loop, &QEventLoop::quit);
    m_tab->presenter->startMeasurement();
    if (m_tab->presenter->busy()) // else it was refused, and said why
        loop.exec();
    // main returns as soon as exec does, so entries still on their way to the catalogue get their
    // chance here.
    awaitCatalogue();
    // A J-V or stabilised run that wrote nothing measured nothing; a lifetime run writes as it goes.
    const bool written = !m_unsaved && (m_saved || !m_tab->journaled);
    if (const auto *measurement = qobject_cast<MeasurementPresenter *>(m_tab->presenter); measurement && m_unsaved) {
        const QString journal = measurement->journalPath();
        if (!journal.isEmpty())
            m_err << "error: What was measured is kept in the run journal " << journal
                  << ": the window offers to write its files when it next starts" << Qt::endl;
    }
    // Failure outranks a stop. A stopped J-V run that saved its files gives 3; one that wrote
    // nothing has m_saved false and gives 1. A printed error gives 1 even when the files were
    // written.
    if (!written || m_errors)
        return Failed;
    return m_stopped ? Stopped : Finished;
}

// The order matters: the profile is loaded first, the command's options then override it, and the
// checks after that read the view's settings with the options in place. A fault in the command
// gives Usage, a missing instrument Failed.
std::optional<HeadlessRun::Status> HeadlessRun::prepare()
{
    const QStringList stored = ProfileStore::getConfigList(m_tab->presenter->config_path()).value_or(QStringList());
    if (!stored.contains(m_options.profile)) {
        print(QStringLiteral("No settings profile \"%1\" for the %2 tab; stored: %3")
                  .arg(m_options.profile, m_tab->title, stored.join(QStringLiteral(", "))),
              true);
        return Usage;
    }
    m_tab->presenter->loadSettings(m_options.profile);
    if (m_errors)
        return Usage;
    if (Settings::Device::of(m_tab->view->getSettings()).manual) {
        print(QStringLiteral("Manual pixel switching needs an operator at the window: choose Automated in the profile"),
              true);
        return Usage;
    }
    if (!m_options.directory.isEmpty())
        m_tab->view->save->setDirectory(m_options.directory);
    if (!m_options.label.isEmpty())
        m_tab->view->save->device->setText(m_options.label);
    m_tab->view->save->auto_save->setValue(1); // without a window, the files are the run's only outcome
    // A folder, label or address that cannot be is the command's fault, said before any searching
    // or measuring.
    if (const auto problem = TabPresenter::checkSaveFolder(m_tab->view->getSettings())) {
        print(*problem, true);
        return Usage;
    }
    if (!m_options.address.isEmpty()) {
        if (const auto problem = InstrumentLink::addressProblem(m_options.address)) {
            print(*problem, true);
            return Usage;
        }
        m_tab->view->system->address_box->setEditText(m_options.address);
    }
    if (!m_tab->view->system->hasAddress()) {
        print(QStringLiteral("No instrument found: give its address with --address"), true);
        return Failed;
    }
    if (const auto problem = m_tab->presenter->startProblem(m_tab->view->getSettings())) {
        print(*problem, true);
        return Usage;
    }
    m_tab->presenter->setRemembersLastUsed(false); // the window's "Last Used" is the operator's
    // The given address's instrument alone is asked for its board, as a search would ask it, once
    // the command is known to be right: the run's stamp names the board.
    if (!m_options.address.isEmpty()) {
        // Finding nothing is not an error here: the run goes on with the address as typed. After a
        // hit the address is set once more, because the outcome of a search fills the address box.
        const DeviceAddressMap found = FindDevices::identify(m_options.address);
        if (!found.isEmpty()) {
            m_tab->presenter->setDeviceAddresses(found);
            m_tab->view->system->address_box->setEditText(m_options.address);
        }
    }
    return std::nullopt;
}

// Returns at once when there is no catalogue or nothing is unsettled. Otherwise it waits for
// whichever comes first: settled, a warning, or the limit of 5000 ms, which the message gives as 5
// s.
void HeadlessRun::awaitCatalogue()
{
    CatalogueWriter *catalogue = m_window.catalogue();
    if (!catalogue || catalogue->unsettled() == 0)
        return;
    QEventLoop wait;
    QTimer::singleShot(kCatalogueWaitMs, &wait, &QEventLoop::quit);
    connect(catalogue, &CatalogueWriter::settled, &wait, &QEventLoop::quit);
    connect(catalogue, &CatalogueWriter::warning, &wait, &QEventLoop::quit); // said through the tab
    wait.exec();
    // The count is read again, since the end of the loop does not tell what ended it. A warning
    // already printed through the tab makes a second one needless.
    if (catalogue->unsettled() > 0 && !m_catalogueWarned)
        m_err << "warning: Results catalogue: " << catalogue->description() << " has not taken the run's "
              << "entry within " << kCatalogueWaitMs / 1000 << " s; it waits in " << catalogue->waitingFolder()
              << " and is written when Photrel next starts" << Qt::endl;
}

// Only asks for the end: exec's loop goes on until finish_signal, so that results can still be
// saved. When nothing is busy, just the flag is set, for exec to read.
void HeadlessRun::stop()
{
    if (m_stopped)
        return; // already winding down
    m_stopped = true;
    if (m_tab->presenter && m_tab->presenter->busy())
        m_tab->presenter->closeMeasurement(
            QStringLiteral("Stopping on a signal: the output goes off and what was measured is saved"));
}

// m_errors is never cleared, so one error is enough to keep exec from returning Finished or
// Stopped.
void HeadlessRun::print(const QString &text, bool error)
{
    // The tab shows a failed link as a message; a script must see it as the failure it is.
    if (error || text == EngineCore::kCommunicationError) {
        m_errors = true;
        m_err << "error: " << text << Qt::endl;
    } else {
        // The message box's lines may carry the program's markup (units with superscripts).
        m_out << "message: " << QTextDocumentFragment::fromHtml(text).toPlainText() << Qt::endl;
    }
}

// A changed text is printed at once when its subject is new, as when "Cycle 12" follows "Cycle
// 11"; otherwise it has to wait for the quiet time to pass. Texts that are held back are not
// remembered, so the comparison is with the last line printed, not the last one received.
void HeadlessRun::printProgress(const QString &text, double fraction)
{
    if (text == m_lastProgress)
        return;
    const bool moved = progressSubject(text) != progressSubject(m_lastProgress);
    if (!moved && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < kQuietProgressMs)
        return;
    m_lastProgress = text;
    m_sinceProgress.restart();
    // Line breaks become "; " to keep one event on one line. A fraction of 0.426 is shown as 43 %.
    m_out << "progress: " << QString(text).replace(QLatin1Char('\n'), QStringLiteral("; "))
          << QStringLiteral(" (%1 %)").arg(qRound(fraction * 100)) << Qt::endl;
}
