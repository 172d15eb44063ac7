#pragma once

#include "TabFixture.h"

#include "app/RunRecovery.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

// What the keep-data and run-recovery tests share: the main window on the simulated instrument,
// with the J-V or the stabilised tab chosen, and what an operator does with it. User-interface
// thread only.
class KeepDataTest : public QObject
{
protected:
    static constexpr int kJV = 0;
    static constexpr int kStabilised = 2;

    static QList<QByteArray> rows(const QString &path) { return TabFixture::rows(path); }
    // The files under folder, relative to it, sorted.
    static QStringList filesUnder(const QString &folder);
    // A row for each tab, in a test's _data().
    static void tabRows();
    // A fresh window on the model clock, the J-V tab chosen.
    void startFixture();
    void selectTab(int tab);
    MeasurementView *view() const;
    MeasurementPresenter *presenter() const;
    CurvePlot *plot() const;
    QString title() const { return m_fixture->window().getMainView()->tabText(m_tab); }
    QString dataFileName() const;
    QString messages() const { return view()->message->toPlainText(); }
    // One pixel; slow runs last several seconds so that they can be interrupted (their waits paced
    // on the steady clock), the others pass at once on model time.
    void configure(bool autoSave, bool slow);
    void start() { QTest::mouseClick(view()->controls->start_button, Qt::LeftButton); }
    bool waitForFinish(int count = 1);
    bool waitForPoints(int count);
    void saveByHand();
    QStringList journals() const { return RunJournal::paths(RunJournal::folder()); }
    // A finished run's journal, copied into folder, with saving off and the files meant for saveFolder;
    // a stabilised run tracks the maximum power point when tracking.
    void journalOfARun(const QString &folder, const QString &saveFolder, bool tracking = false);
    // A new program start that finds the journals of folder and answers their offers.
    void restartWith(const QString &folder, RunRecovery::Answer answer);

    std::unique_ptr<TabFixture> m_fixture;
    int m_tab = kJV;
};
