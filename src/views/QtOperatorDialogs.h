#pragma once

#include "presenters/OperatorDialogs.h"

#include <functional>

class QWidget;

// The operator's questions as modal Qt dialogs over a tab view.
class QtOperatorDialogs : public OperatorDialogs
{
public:
    // How a Yes/No question is put (default No); true for Yes. Tests answer from a script.
    using YesNo = std::function<bool(QWidget *parent, const QString &title, const QString &text)>;
    // The program's form: a modal question box over the parent.
    static bool questionBox(QWidget *parent, const QString &title, const QString &text);

    explicit QtOperatorDialogs(QWidget *parent, YesNo ask = questionBox) : m_parent(parent), m_ask(std::move(ask)) {}

    std::optional<QString> askProfileName(const QString &prompt) override;
    bool confirmOverwrite(const QString &text) override;
    bool confirmDelete(const QString &text) override;
    bool confirmDiscard(const QString &text) override;
    bool confirmStop(const QString &text) override;
    QString chooseDirectory(const QString &initial) override;

private:
    QWidget *m_parent;
    YesNo m_ask;
};

// Qt's existing-directory chooser titled "Select Directory": the choice, or empty when cancelled.
QString directoryFromDialog(QWidget *parent, const QString &init_directory);
