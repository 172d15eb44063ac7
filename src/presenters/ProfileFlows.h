#pragma once

#include "core/Settings.h"
#include "presenters/OperatorDialogs.h"
#include "presenters/ProfileView.h"

#include <QString>

#include <optional>
#include <utility>

// The settings-profile flows every presenter offers: list, save, load, delete and ask for a name,
// in the tab folder config_path ("Photrel Legacy/Characterisation"). User-interface thread.
class ProfileFlows
{
public:
    ProfileFlows(ProfileView &view, OperatorDialogs &dialogs, QString config_path);

    const QString &config_path() const { return m_configPath; }

    // Lists the profiles into the chooser, selecting profile_name; writes "Last Used" from the
    // panels first when the folder holds none.
    void findSettingsProfiles(const QString &profile_name = Settings::kDefaultProfile);
    // Writes the panels' values under the name and lists again with it selected.
    void saveSettings(const QString &profile_name);
    void loadSettings(const QString &profile_name);
    void deleteProfile(const QString &profile_name);
    // Asks for a name and saves under it.
    void saveUnderNewName();

private:
    // Writes the profile; a failure goes to the error stream only. False when nothing was stored.
    bool writeProfile(const QString &profile_name);
    // Asks for a new profile name: (name, "") to save, (nothing, message) when refused, (nothing, "")
    // when the operator cancelled or declined to overwrite.
    std::pair<std::optional<QString>, QString> askNewProfileName();
    // Says each number of the applied profile that the panels changed (clamped to their range, or
    // rounded to their decimals), so a run never quietly measures what was not asked.
    void reportClamps(const SettingsRecord &parsed);

    ProfileView &m_view;
    OperatorDialogs &m_dialogs;
    QString m_configPath;
    QString m_current = Settings::kDefaultProfile; // the profile the tab's panels hold
};
