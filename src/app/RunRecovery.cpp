/*
 * Goes through the journals of runs that ended without their files, one at a time, and lets the
 * operator write, keep or discard each. start fills the queue and next works it off: it claims a
 * journal, reads it, matches it to a tab, asks, and acts on the answer. When a tab is still busy
 * writing a recovered run, next returns, and the tab's finish_signal calls it again for the rest
 * of the queue; done is emitted once the queue is empty. stop empties the queue and has a timer
 * close the open question.
 */
#include "app/RunRecovery.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "views/QtOperatorDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using JournalFormat::JournalError;

namespace {

// "pixel 3", "pixels 1, 2 and 5": the pixels a run measured, in the order first measured.
QString pixelsOf(const RecoveredRun &run)
{
    QStringList pixels;
    for (const RecoveredRun::Series &series : run.series) {
        const QString pixel = QString::number(series.sweep.pixel);
        if (!pixels.contains(pixel))
            pixels << pixel;
    }
    if (pixels.size() == 1)
        return QStringLiteral("pixel ") + pixels.first();
    // Needs at least one pixel, which describe ensures by calling only when the run has series.
    // Pixels 1, 2, 1, 5 give the list 1, 2, 5 and so "pixels 1, 2 and 5".
    const QString last = pixels.takeLast();
    return QStringLiteral("pixels ") + pixels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

bool confirmDiscard(QWidget *parent, const QString &text)
{
    return QtOperatorDialogs::questionBox(parent, QStringLiteral("Discard Run?"), text);
}

} // namespace

RunRecovery::RunRecovery(QTabWidget &host, const TabRegistry &tabs, Ask ask)
    : m_host(host), m_tabs(tabs), m_ask(std::move(ask)), m_closer(new QTimer(this))
{
    // Repeats because closing one box can bring back another: a discard confirmation closed
    // unanswered returns to the offer's own question, which the next tick closes. Both run event
    // loops of their own, in which the timer still fires.
    m_closer->setInterval(10);
    connect(m_closer, &QTimer::timeout, this, [] {
        if (QWidget *question = QApplication::activeModalWidget())
            question->close(); // a question box's close is its Escape button
    });
}

void RunRecovery::stop()
{
    // Emptied first, so that when the closed question returns to next, its loop finds nothing more
    // to offer.
    m_queue.clear();
    for (const TabRegistry::Tab &tab : m_tabs.tabs())
        disconnect(tab.presenter, &TabPresenter::finish_signal, this, &RunRecovery::next);
    if (m_asking)
        m_closer->start();
}

QString RunRecovery::describe(const Offer &offer)
{
    if (!offer.run)
        return QStringLiteral("The run journal %1 cannot be read: %2.\n\nIt is kept where it is; Discard deletes it.")
            .arg(offer.path, offer.problem);
    const RecoveredRun &run = *offer.run;
    QString measured = QStringLiteral("%1 readings").arg(QLocale().toString(run.readings));
    if (!run.series.isEmpty())
        measured += QStringLiteral(" of ") + pixelsOf(run);
    if (run.readout)
        measured += run.series.isEmpty() ? QStringLiteral(", light and temperature only")
                                         : QStringLiteral(", with light and temperature");
    if (!run.whole())
        measured += QStringLiteral("; ") + run.unreadText() + QStringLiteral(" (") + run.unread_reason +
                    QStringLiteral("): the journal is kept whatever you choose but Discard");
    // The texts are put in by one arg call, which fills all the places in a single pass; in
    // chained calls a label or folder holding "%4" would itself be filled in.
    return QStringLiteral("A %1 run ended without writing its files.\n\n"
                          "Started: %2\nMeasured: %3\nSave folder: %4 (label \"%5\")\n\n"
                          "Write its files now? Later keeps the run for the next start.")
        .arg(offer.tabTitle, run.started.toLocalTime().toString(QStringLiteral("ddd d MMM yyyy, HH:mm:ss")), measured,
             Settings::Save::of(run.settings).directory, Settings::Save::of(run.settings).device);
}

RunRecovery::Answer RunRecovery::askWithDialogs(QWidget *parent, const Offer &offer)
{
    QMessageBox box(parent);
    box.setText(describe(offer));
    if (!offer.run) {
        QPushButton *discard = box.addButton(QStringLiteral("Discard..."), QMessageBox::ActionRole);
        box.setWindowTitle(QStringLiteral("Run Journal Not Read"));
        box.setIcon(QMessageBox::Warning);
        QPushButton *keep = box.addButton(QStringLiteral("Keep"), QMessageBox::RejectRole);
        box.setDefaultButton(keep);
        box.setEscapeButton(keep);
        // Each button closes the box, so a discard that is not confirmed comes round to the same
        // question again. Escape and closing the window count as Keep.
        for (;;) {
            box.exec();
            if (box.clickedButton() != discard)
                return {Action::Later, QString()};
            if (confirmDiscard(
                    parent,
                    QStringLiteral("Delete the run journal %1? It cannot be recovered afterwards.").arg(offer.path)))
                return {Action::Discard, QString()};
        }
    }
    box.setWindowTitle(QStringLiteral("Unsaved Run"));
    box.setIcon(QMessageBox::Question);
    QPushButton *write = box.addButton(QStringLiteral("Write Files"), QMessageBox::AcceptRole);
    QPushButton *elsewhere = box.addButton(QStringLiteral("Write Elsewhere..."), QMessageBox::ActionRole);
    // Away from the default button.
    QPushButton *discard = box.addButton(QStringLiteral("Discard..."), QMessageBox::ActionRole);
    QPushButton *later = box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box.setDefaultButton(write);
    box.setEscapeButton(later);
    for (;;) {
        box.exec();
        if (box.clickedButton() == write)
            return {Action::Write, QString()};
        if (box.clickedButton() == elsewhere) {
            // No folder chosen is not an answer: the loop asks again.
            const QString directory = directoryFromDialog(parent, Settings::Save::of(offer.run->settings).directory);
            if (!directory.isEmpty())
                return {Action::Write, directory};
        } else if (box.clickedButton() == discard) {
            if (confirmDiscard(parent,
                               QStringLiteral("Discard the run's %1 readings? They cannot be recovered afterwards.")
                                   .arg(QLocale().toString(offer.run->readings))))
                return {Action::Discard, QString()};
        } else {
            return {Action::Later, QString()};
        }
    }
}

void RunRecovery::start(const QString &folder)
{
    m_queue = RunJournal::paths(folder);
    next();
}

// Needs offer.run to be set. When no tab fits, the offer is turned into an unreadable one, with a
// problem and no run, so the operator can only keep or discard it. The problem is composed before
// the reset, as it quotes the run's tab.
const TabRegistry::Tab *RunRecovery::tabFor(Offer &offer) const
{
    const TabRegistry::Tab *tab = m_tabs.ofJournal(offer.run->tab);
    if (tab && tab->journaled && (offer.run->width == 0 || offer.run->width == tab->journaled->readingWidth())) {
        offer.tabTitle = tab->title;
        return tab;
    }
    offer.problem = QStringLiteral("its readings are not those of a %1 run this version knows").arg(offer.run->tab);
    offer.run.reset();
    return nullptr;
}

void RunRecovery::removeJournal(RunJournal &journal)
{
    // No tab holds it yet: the error stream hears of it, and the next start offers it again.
    if (const auto failure = journal.remove())
        rootLog().warning(QStringLiteral("The run journal %1 cannot be removed: %2").arg(journal.path(), *failure));
}

void RunRecovery::next()
{
    while (!m_queue.isEmpty()) {
        Offer offer{m_queue.takeFirst(), std::nullopt, QString(), QString()};
        std::unique_ptr<RunJournal> journal;
        try {
            journal = RunJournal::claim(offer.path);
            if (!journal)
                continue; // its run is still going, in another program
            // The size limit depends on the run: once the header is read, the tab it names gives
            // the largest journal its settings allow. A tab that is not known, or keeps no
            // journals, leaves the general maximum.
            offer.run = RecoveredRun::readFile(offer.path, [this](const RecoveredRun &header) {
                const TabRegistry::Tab *tab = m_tabs.ofJournal(header.tab);
                return tab && tab->journaled ? tab->journaled->largestJournal(header.settings)
                                             : RecoveredRun::kMaximumSize;
            });
        } catch (const JournalError &error) {
            offer.problem = QString::fromUtf8(error.what());
        }
        const TabRegistry::Tab *tab = offer.run ? tabFor(offer) : nullptr;
        const bool readNothing = tab && offer.run->readings == 0 && !offer.run->readout;
        if (readNothing && !offer.run->whole()) {
            // Damage before the first reading: whatever it hid is the operator's to keep or let go.
            offer.problem = offer.run->unread_reason + QStringLiteral(", and no reading comes before it");
            offer.run.reset();
            tab = nullptr;
        }
        // Two cases are removed without a question: a journal read whole that holds neither
        // readings nor light and temperature, and a claimed file of 0 bytes. A run dropped above
        // for damage or a wrong tab has a problem to show and a file that is not empty, so it is
        // still offered.
        const bool nothingMeasured =
            offer.run ? readNothing : journal && QFileInfo(offer.path).size() == 0; // stopped before its header
        if (nothingMeasured) {
            removeJournal(*journal); // the run ended before its first reading: nothing to recover
            continue;
        }
        // The question runs an event loop, in which stop can be called; the flag tells it that
        // there is a box to close.
        m_asking = true;
        const Answer answer = m_ask(m_host.window(), offer);
        m_asking = false;
        m_closer->stop();
        if (answer.action == Action::Discard) {
            // There is no journal object when claiming it failed with an error; the file is then
            // deleted by its path.
            if (journal) {
                removeJournal(*journal);
            } else if (QFile file(offer.path); !file.remove()) {
                rootLog().warning(
                    QStringLiteral("The run journal %1 cannot be removed: %2").arg(offer.path, file.errorString()));
            }
            continue;
        }
        if (answer.action != Action::Write || !tab)
            continue;
        m_host.setCurrentWidget(tab->view);
        if (!tab->journaled->recoverRun(*offer.run, std::move(journal), answer.directory))
            continue;                 // the tab's own unsaved result stays; the journal waits for the next start
        if (tab->presenter->busy()) { // its files are being written: the next offer waits for them
            // The connection is unique, so that several runs recovered into one tab do not make a
            // single finish call next more than once.
            connect(tab->presenter, &TabPresenter::finish_signal, this, &RunRecovery::next, Qt::UniqueConnection);
            return;
        }
    }
    // Without this, the end of an ordinary measurement later on would call next and emit done
    // again.
    for (const TabRegistry::Tab &tab : m_tabs.tabs())
        disconnect(tab.presenter, &TabPresenter::finish_signal, this, &RunRecovery::next);
    emit done();
}
