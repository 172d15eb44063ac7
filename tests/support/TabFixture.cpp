/*
 * Brings up the main window against a simulator and gives its device search time to end. The
 * constructor points the settings folders at temporary directories, seeds the journal, starts the
 * simulator and only then makes the window, with hooks that answer discovery, questions and
 * recovery offers in a user's place. The static helpers read back what a run left in files, in the
 * catalogue or on screen.
 */
#include "TabFixture.h"

#include "storage/ResultsCatalogue.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

TabFixture::TabFixture(sim::SimulatorOptions options, Startup startup)
{
    // Set before the journal folder is asked for and the window is made, so that both meet this
    // fixture's directories. The variables stay set in the process until the next fixture
    // overwrites them.
    qputenv("LOCALAPPDATA", m_home.filePath("appdata").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    if (startup.seed)
        startup.seed(RunJournal::folder());
    if (startup.modelTime)
        options.instrument.clock = &m_clock;
    m_sim = std::make_unique<sim::Simulator>(options);
    const QString port = m_sim->serialPath();
    MainWindow::Hooks hooks = MainWindow::defaultHooks();
    // Discovery is replaced by a fixed answer: the simulator's serial path, holding M1.
    hooks.discover = [port] {
        DeviceAddressMap map;
        map.insert(port, "M1");
        return map;
    };
    if (startup.modelTime)
        hooks.clock = &m_clock;
    answer = !startup.no;
    // The member is read at each call, so a test can change the answer between questions.
    hooks.ask = [this](QWidget *, const QString &title, const QString &text) {
        asked << title + " | " + text;
        return answer;
    };
    // This answer is a copy of the start-up one and hides the member of the same name; changing
    // the member later does not touch recovery.
    hooks.recover = [this, answer = startup.answer, ask = startup.ask](QWidget *parent,
                                                                       const RunRecovery::Offer &offer) {
        offers << offer;
        return ask ? ask(parent, offer) : answer;
    };
    m_window = std::make_unique<MainWindow>(hooks);
    QElapsedTimer searching;
    searching.start();
    // qWait() keeps the event loop running so that the search can finish. After 10 s the
    // constructor returns even if it has not.
    while (m_window->discovering() && searching.elapsed() < 10000)
        QTest::qWait(10);
}

TabFixture::~TabFixture()
{
    // The window goes first, so that it never outlives the instrument at the other end of its
    // port.
    m_window.reset();
    m_sim.reset();
}

TabFixture::Startup TabFixture::onModelTime()
{
    Startup startup{};
    startup.modelTime = true;
    return startup;
}

sim::SimulatorOptions TabFixture::serialInstrument()
{
    sim::SimulatorOptions options;
    options.tcp = false;
    return options;
}

QList<QByteArray> TabFixture::rows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"<missing " + path.toUtf8() + ">"};
    QList<QByteArray> lines = file.readAll().split('\n');
    // split() gives one piece more than there are LFs: two lines ended by CR LF give two pieces
    // that keep their CR, and an empty third. An empty file gives one empty piece, and so no rows.
    lines.removeLast(); // after the last line end
    return lines;
}

QStringList TabFixture::undefinedNumbers(const QString &text)
{
    // A letter on either side rules a match out, so "info" and "nano" pass while "-inf" and
    // "1,nan" are caught.
    static const QRegularExpression undefined(QStringLiteral("(^|[^A-Za-z])[-+]?(nan|inf)($|[^A-Za-z])"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (undefined.match(line).hasMatch())
            found << line;
    }
    return found;
}

QStringList TabFixture::undefinedNumbersInFiles(const QString &folder)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // An unreadable file is reported instead of skipped, as an empty result would mean that no
        // such number was found.
        if (!file.open(QIODevice::ReadOnly))
            return {"<unreadable " + path + ">"};
        for (const QString &line : undefinedNumbers(QString::fromUtf8(file.readAll())))
            found << QFileInfo(path).fileName() + ": " + line;
    }
    return found;
}

bool TabFixture::waitForText(const MessageText *box, const QString &text, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!box->toPlainText().contains(text) && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    // Looked at once more, since the text may have come during the last wait.
    return box->toPlainText().contains(text);
}

std::optional<CatalogueEntry> TabFixture::cataloguedRun(const QString &tab, int timeoutMs, Ended ended)
{
    const auto location = CatalogueLocation::parse(QString()); // the station's own
    QElapsedTimer waited;
    waited.start();
    // The catalogue is looked at once even when timeoutMs is 0.
    do {
        QString runId;
        {
            // Connection and query are made anew each round and end with this block, before
            // removeDatabase() needs them gone.
            QSqlDatabase database = location->connection(QStringLiteral("fixture"));
            QSqlQuery query(database);
            if (database.open() &&
                query.prepare(QStringLiteral("SELECT uuid FROM runs WHERE tab = ? AND (ended IS NOT NULL OR ?)"
                                             " ORDER BY started, id"))) {
                query.addBindValue(tab);
                // This value switches the condition on ended: 1 lets runs without an end through,
                // 0 keeps them out.
                query.addBindValue(int(ended == Ended::Unknown));
            }
            // When opening or preparing failed, runId stays empty and the next round tries again.
            if (query.exec() && query.next())
                runId = query.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        // The connection name is free again after the removal, so the reader can take it over.
        if (!runId.isEmpty())
            return ResultsCatalogue(*location, QStringLiteral("fixture")).read(runId);
        QTest::qWait(50);
    } while (waited.elapsed() < timeoutMs);
    return std::nullopt;
}
