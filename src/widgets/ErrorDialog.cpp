/*
 * Fills a critical message box, all in the constructor, with a short text that depends on whether
 * a log path was given and the full report as its details.
 */
#include "widgets/ErrorDialog.h"

#include <QIcon>

ErrorDialog::ErrorDialog(const QString &software, const QStringList &error, const QString &log_path, QWidget *parent)
    : QMessageBox(parent)
{
    setWindowTitle(software + QStringLiteral(" Error"));
    // Not in the resource collection: the dialog shows no window icon of its own.
    setWindowIcon(QIcon(QStringLiteral(":/img/kavrin-icon.ico")));
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    const QString where = log_path.isEmpty() ? QStringLiteral("The report could not be logged.")
                                             : QStringLiteral("It has been logged in ") + log_path;
    setText(software + QStringLiteral(" has encountered an unexpected error.\n") + where);
    // The pieces are joined with nothing between them, so a piece has to bring its own line break.
    setDetailedText(error.join(QString()));
}
