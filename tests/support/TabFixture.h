#pragma once

#include "ModelClock.h"
#include "Simulator.h"

#include "app/MainWindow.h"
#include "storage/CatalogueEntry.h"

#include <QTemporaryDir>

#include <memory>

// The main window on a simulated instrument reached over a pseudo-terminal, found by discovery,
// with the profiles, the settings store and the data files in temporary directories of its own.
class TabFixture
{
public:
    // What the program meets as it starts.
    struct Startup
    {
        // Called with the run journal folder before the window is made.
        std::function<void(const QString &journalFolder)> seed;
        // The answer to every run offered for recovery.
        RunRecovery::Answer answer;
        // When set, asks in answer's place (every offer is still recorded).
        RunRecovery::Ask ask;
        // Yes/No questions asked as the window starts are answered No (by answer, below, after).
        bool no;
        // The engines and the instrument on the fixture's model clock (clock(), below): their waits
        // cost no wall time and the instrument ages by what they waited.
        bool modelTime;
    };

    explicit TabFixture(sim::SimulatorOptions options = serialInstrument(), Startup startup = {});
    ~TabFixture();

    static sim::SimulatorOptions serialInstrument();
    // A start on the model clock, nothing else asked.
    static Startup onModelTime();

    // Every Yes/No question, as "title | text", answered with `answer`.
    QStringList asked;
    bool answer = true;
    // Every journal offered for recovery.
    QList<RunRecovery::Offer> offers;

    MainWindow &window() { return *m_window; }
    // The model clock; it moves only in a fixture started with modelTime.
    ModelClock &clock() { return m_clock; }
    sim::Simulator &simulator() { return *m_sim; }
    QString dataDir() const { return m_data.path(); }
    QString dataFile(const QString &name) const { return m_data.filePath(name); }

    // The file's lines without their line ends' LF (CR kept); "<missing path>" alone when it cannot be read.
    static QList<QByteArray> rows(const QString &path);
    // Every "nan" or "inf" written as a number in the text, or in the files under the folder, as
    // "<file>: <line>"; empty when there is none.
    static QStringList undefinedNumbers(const QString &text);
    static QStringList undefinedNumbersInFiles(const QString &folder);
    // The station catalogue's run of the tab once it has ended (the first such run), waiting for it
    // at most timeoutMs. A recovered run's end is not known: Ended::Unknown takes the first run.
    enum class Ended { Known, Unknown };
    static std::optional<CatalogueEntry> cataloguedRun(const QString &tab, int timeoutMs = 10000,
                                                       Ended ended = Ended::Known);
    // Processes events until the box shows the text, at most timeoutMs; whether it does.
    static bool waitForText(const MessageText *box, const QString &text, int timeoutMs = 120000);

private:
    ModelClock m_clock;
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<MainWindow> m_window;
};
