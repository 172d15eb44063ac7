#pragma once

#include "core/SettingsRecord.h"
#include "widgets/ChoicePair.h"
#include "widgets/KavrinWidgets.h"

#include <QGroupBox>

// Automatic saving, save directory and device label: SAVE. Kind "IV" saves after a measurement and
// has a "Save Data" button; kind "Life" saves during it.
class SaveDataSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit SaveDataSettings(const QString &meas_type, QWidget *parent = nullptr);

    ChoicePair *auto_save;
    DirectoryLineEdit *directory;
    SaveLineEdit *device;
    BlueButton *save_button; // nullptr for kind "Life"

    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void setDirectory(const QString &path);
    void enableUI(bool enabled = true) { setEnabled(enabled); }

signals:
    void directory_signal(const QString &directory);
    void save_data_signal();
};
