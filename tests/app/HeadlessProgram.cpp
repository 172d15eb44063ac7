/*
 * Sets up a private world for the real program, runs it as a child process and reports what it
 * did. The constructor points the environment at temporary folders, starts a simulated instrument
 * and stores two profiles that name it. start() hands that environment to the child, and
 * readUntil() and finish() collect its output. The simulator's command log then shows what the
 * instrument was really asked to do.
 */
#include "HeadlessProgram.h"

#include "storage/ProfileStore.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

const QString kSoftware = QStringLiteral("Photrel Legacy");

} // namespace

HeadlessProgram::HeadlessProgram()
{
    // Set in this process, before the profiles are stored, so that the test and the child, which
    // inherits the environment in start(), look in the same folders.
    qputenv("LOCALAPPDATA", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    sim::SimulatorOptions options;
    options.tcp = false;
    m_sim = std::make_unique<sim::Simulator>(options);
    // From 0.0 to 1.1 V in steps of 0.1 is 12 points a sweep; two pixels, both ways, make four
    // sweeps. The simulator must exist by now, as storeProfile() asks it for its serial path.
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Quick", [](SettingsRecord &s) {
        s.set("JV", "start_v", 0.0);
        s.set("JV", "end_v", 1.1);
        s.set("JV", "inc_v", 0.1);
        s.set("JV", "hysteresis", 1);
        s.set("DEVICE", "pixel_list", QVariantList{1, 3});
        s.set("SAVE", "auto_save", 0); // a run without a window saves whatever the profile says
    });
    storeProfile(SettingsTable::Tab::Stabilised, "Stabilised Current", "Long", [](SettingsRecord &s) {
        s.set("STABILISED", "voltage", 0.6);
        s.set("STABILISED", "duration", 30.0); // minutes: only a signal ends it in time
        s.set("STABILISED", "interval", 0.1);
        s.set("DEVICE", "pixel_list", QVariantList{2});
    });
}

QString HeadlessProgram::profileFolder(const QString &tabFolder) { return kSoftware + "/" + tabFolder; }

HeadlessProgram::~HeadlessProgram()
{
    // Ends the child before the members go, while its instrument and folders still exist.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

void HeadlessProgram::storeProfile(SettingsTable::Tab tab, const QString &folder, const QString &name,
                                   const std::function<void(SettingsRecord &)> &edit)
{
    SettingsRecord settings = SettingsTable::initialRecord(tab, m_sim->serialPath(), m_data.path());
    edit(settings);
    ProfileStore::writeConfigFile(profileFolder(folder), name, settings);
}

QProcess *HeadlessProgram::start(const QStringList &arguments)
{
    // Replaces the process of an earlier start(), whose pointer is no longer valid from here on.
    // The harness keeps ownership of the one it returns.
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM"); // the command chooses its own
    m_process->setProcessEnvironment(environment);
    m_process->start(PHOTREL_BINARY, arguments);
    return m_process.get();
}

HeadlessProgram::Outcome HeadlessProgram::finish(QProcess *process)
{
    Outcome outcome;
    // Without a finished process the outcome goes back as made: status -1 and both texts empty.
    if (!process->waitForFinished(120000))
        return outcome;
    outcome.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    // Holds only what has not been read yet; a caller that used readUntil() first has to prepend
    // its result.
    outcome.out = QString::fromUtf8(process->readAllStandardOutput());
    outcome.err = QString::fromUtf8(process->readAllStandardError());
    return outcome;
}

QString HeadlessProgram::readUntil(QProcess *process, const QString &text)
{
    QString out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(text) && waited.elapsed() < 60000) {
        process->waitForReadyRead(100);
        out += QString::fromUtf8(process->readAllStandardOutput());
    }
    // May run on past the text, or lack it when the 60 seconds are over, so the caller has to
    // check.
    return out;
}

int HeadlessProgram::readingsAnswered(const QString &verb) const
{
    // Matches a log line that ends in the verb or in the verb and one argument: "oneshot" counts a
    // line ending in " oneshot 0.1". The verb goes into the pattern as a regular expression.
    return m_sim->model().commandLog().filter(QRegularExpression(" " + verb + "( \\S+)?$")).size();
}

bool HeadlessProgram::outputLeftOff() const
{
    // A log with no switching at all counts as false, so a run that never touched the output
    // cannot pass.
    const QStringList switched = m_sim->model().commandLog().filter(" set enabled ");
    return !switched.isEmpty() && switched.last().endsWith("set enabled False");
}
