#pragma once

#include <QMessageBox>
#include <QStringList>

// The report of an unexpected error: where it was logged (or that it could not be, for an empty
// log_path), with the report itself behind the details button where it can be selected and copied.
class ErrorDialog : public QMessageBox
{
    Q_OBJECT
public:
    ErrorDialog(const QString &software, const QStringList &error, const QString &log_path, QWidget *parent = nullptr);
};
