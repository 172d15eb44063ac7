#pragma once

#include "widgets/KavrinWidgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

// Start, Abort, Save Settings, and the profile chooser with its delete button.
class Controls : public QGroupBox
{
    Q_OBJECT
public:
    explicit Controls(QWidget *parent = nullptr);

    GreenButton *start_button;
    RedButton *stop_button;
    BlueButton *save_button;
    DeleteButton *delete_button;
    QComboBox *profile_box;
    QLabel *progress_label;
    QProgressBar *progress_bar;

    // Start, Save Settings, the chooser and the delete button; Abort is never disabled.
    void enableUI(bool enabled = true);
    void enableStart(bool enabled = true);
    // "Last Used" first (when listed), a separator, then the others; selects profile_name.
    void setProfiles(const QStringList &profile_list, const QString &profile_name);
    // The run's progress below the buttons; hidden (its room kept) between runs.
    void showProgress(const QString &text, double fraction);
    void clearProgress();

signals:
    void profile_signal(const QString &profile);
    void delete_signal(const QString &profile);
    // Each new text of the progress line, as it is shown.
    void progressShown(const QString &text);

private:
    void profileChanged();
    void deletePressed();
};
