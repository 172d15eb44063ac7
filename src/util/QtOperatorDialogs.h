#pragma once

#include "util/OperatorDialogs.h"

class QWidget;

// The operator's questions as modal Qt dialogs over a tab view.
class QtOperatorDialogs : public OperatorDialogs
{
public:
    explicit QtOperatorDialogs(QWidget *parent) : m_parent(parent) {}

    std::optional<QString> askProfileName(const QString &prompt) override;
    bool confirmOverwrite(const QString &text) override;
    bool confirmDelete(const QString &text) override;
    QString chooseDirectory(const QString &initial) override;

private:
    QWidget *m_parent;
};

// Qt's existing-directory chooser titled "Select Directory": the choice, or empty when cancelled.
QString directoryFromDialog(QWidget *parent, const QString &init_directory);
