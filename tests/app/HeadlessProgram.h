#pragma once

#include "Simulator.h"

#include "core/SettingsTable.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// `photrel` as a script runs it: the real program as a child process, against the simulated
// instrument on a pseudo-terminal, with its profiles and files in temporary folders. Made in a
// test's init() (it points the program's folders at its own); the user-interface thread only.
class HeadlessProgram
{
public:
    struct Outcome
    {
        int status = -1; // -1: it crashed or did not end in time
        QString out;
        QString err;
    };

    // With the profiles "Quick" (a J-V run of pixels 1 and 3, both ways) and "Long" (a stabilised
    // run of pixel 2 for 30 minutes, which only a signal ends in time).
    HeadlessProgram();
    ~HeadlessProgram();
    bool valid() const { return m_home.isValid() && m_data.isValid(); }

    // The program's folder of a tab's profiles ("Characterisation").
    static QString profileFolder(const QString &tabFolder);
    // Stores a profile for the tab under name, from the tab's initial values changed by edits.
    void storeProfile(SettingsTable::Tab tab, const QString &folder, const QString &name,
                      const std::function<void(SettingsRecord &)> &edit);
    QProcess *start(const QStringList &arguments);
    static Outcome finish(QProcess *process);
    // Reads the process's output until it holds text; what it read.
    static QString readUntil(QProcess *process, const QString &text);

    sim::Simulator &simulator() { return *m_sim; }
    QString instrument() const { return m_sim->serialPath(); }
    QString homePath() const { return m_home.path(); }
    QString dataPath() const { return m_data.path(); }
    QString dataFile(const QString &name) const { return m_data.filePath(name); }
    // Stabilised readings ("measure") or sweep steps ("oneshot V") the instrument has answered.
    int readingsAnswered(const QString &verb = "measure") const;
    // The instrument's last word on its output was to switch it off.
    bool outputLeftOff() const;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<QProcess> m_process;
};
