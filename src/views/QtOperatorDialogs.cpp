/*
 * Puts the operator's questions on screen and turns each dialog's outcome into a plain value. The
 * four confirmations differ in title alone and all go through m_ask, so a replacement given to the
 * constructor answers every one of them; the name and directory dialogs do not use it.
 */
#include "views/QtOperatorDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

bool QtOperatorDialogs::questionBox(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> QtOperatorDialogs::askProfileName(const QString &prompt)
{
    bool accepted = false;
    const QString name = QInputDialog::getText(m_parent, QStringLiteral("Set Profile Name"), prompt, QLineEdit::Normal,
                                               QString(), &accepted);
    // Cancelling gives no value, while accepting an empty field gives an empty name, so the caller
    // can tell the two apart.
    if (!accepted)
        return std::nullopt;
    return name;
}

bool QtOperatorDialogs::confirmOverwrite(const QString &text)
{
    return m_ask(m_parent, QStringLiteral("Overwrite Profile?"), text);
}

bool QtOperatorDialogs::confirmDelete(const QString &text)
{
    return m_ask(m_parent, QStringLiteral("Delete Profile?"), text);
}

bool QtOperatorDialogs::confirmDiscard(const QString &text)
{
    return m_ask(m_parent, QStringLiteral("Unsaved Data"), text);
}

bool QtOperatorDialogs::confirmStop(const QString &text)
{
    return m_ask(m_parent, QStringLiteral("Stop Measurement?"), text);
}

QString QtOperatorDialogs::chooseDirectory(const QString &initial) { return directoryFromDialog(m_parent, initial); }

QString directoryFromDialog(QWidget *parent, const QString &init_directory)
{
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Directory"), init_directory);
}
