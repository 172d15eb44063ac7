#include "util/ErrorDialog.h"

#include <QIcon>

ErrorDialog::ErrorDialog(const QString &software, const QStringList &error, const QString &log_path, QWidget *parent)
    : QMessageBox(parent)
{
    setWindowTitle(software + QStringLiteral(" Error"));
    // Not in the resource collection: the dialog shows no window icon of its own.
    setWindowIcon(QIcon(QStringLiteral(":/img/kavrin-icon.ico")));
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    setText(software + QStringLiteral(" has encountered an unexpected error.\nIt has been logged in ") + log_path);
    setDetailedText(error.join(QString()));
}
