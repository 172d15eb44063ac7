/*
 * Builds the save panel and moves its three values to and from the SAVE section of a settings
 * record. It picks no folder itself: the directory field's open action goes out as
 * directory_signal, and a new folder comes in through setDirectory. getSettings and setSettings
 * use the same three keys, so a key changed in one must change in the other.
 */
#include "views/SaveDataSettings.h"

#include "core/ProfileValues.h"
#include "core/Settings.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>

namespace {
using Settings::kSave;
}

SaveDataSettings::SaveDataSettings(const QString &meas_type, QWidget *parent)
    : QGroupBox(parent), auto_save(new ChoicePair(QStringLiteral("On"), QStringLiteral("Off"), true, 25)),
      directory(new DirectoryLineEdit(QDir::homePath())), device(new SaveLineEdit(QStringLiteral("Device 1"))),
      save_button(nullptr)
{
    // Only "Life" is tested for, so any other kind gets the "Save After Measurement" label and the
    // button.
    const bool life = meas_type == QLatin1String("Life");
    auto *layout = new QGridLayout(this);
    auto *choice = new QGridLayout;
    choice->setSpacing(25);
    choice->addWidget(
        new QLabel(life ? QStringLiteral("Save During Measurement") : QStringLiteral("Save After Measurement")), 0, 0,
        Qt::AlignLeft);
    choice->addWidget(auto_save, 0, 1);
    layout->addLayout(choice, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Save Directory")), 1, 0);
    layout->addWidget(directory, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Device Label")), 2, 0);
    layout->addWidget(device, 2, 1);
    // For "Life" save_button stays nullptr, so code that uses it must check first.
    if (!life) {
        save_button = new BlueButton(QStringLiteral("Save Data"));
        layout->addWidget(save_button, 3, 0, 1, 2);
        connect(save_button, &QPushButton::clicked, this, &SaveDataSettings::save_data_signal);
    }
    // The text is read when the action fires, so the signal carries the folder shown at that
    // moment.
    connect(directory->open, &QAction::triggered, this, [this] { emit directory_signal(directory->text()); });
}

void SaveDataSettings::getSettings(SettingsRecord &record) const
{
    record.set(kSave, QStringLiteral("auto_save"), auto_save->value());
    record.set(kSave, QStringLiteral("directory"), directory->text());
    record.set(kSave, QStringLiteral("device"), device->text());
}

void SaveDataSettings::setSettings(const SettingsRecord &profile)
{
    auto_save->setValue(ProfileValues::value(profile, kSave, QStringLiteral("auto_save")).toInt());
    directory->setText(ProfileValues::value(profile, kSave, QStringLiteral("directory")).toString());
    device->setText(ProfileValues::value(profile, kSave, QStringLiteral("device")).toString());
}

void SaveDataSettings::setDirectory(const QString &path) { directory->setText(path); }
