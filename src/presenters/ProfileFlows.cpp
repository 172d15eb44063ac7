/*
 * Carries settings profiles between a tab's panels, its profile chooser and the files of its
 * folder. A save reads the panels and writes a file; a load parses a file, checks it, applies it
 * to the panels and then compares what they took with what was asked. Saves, deletions and failed
 * loads end in findSettingsProfiles, which reads the folder afresh for the chooser. m_current
 * moves only after a write or a load has succeeded, so it can serve as the fallback selection when
 * a later load fails.
 */
#include "presenters/ProfileFlows.h"

#include "core/FilePathCheck.h"
#include "core/Log.h"
#include "core/ProfileValues.h"
#include "core/Settings.h"
#include "core/SettingsTable.h"
#include "storage/ProfileStore.h"

#include <QFileInfo>

ProfileFlows::ProfileFlows(ProfileView &view, OperatorDialogs &dialogs, QString config_path)
    : m_view(view), m_dialogs(dialogs), m_configPath(std::move(config_path))
{}

// Stores the panels' present values, whichever profile they came from. The panels are read inside
// the try, so an exception from them also counts as nothing stored.
bool ProfileFlows::writeProfile(const QString &profile_name)
{
    try {
        ProfileStore::writeConfigFile(m_configPath, profile_name, m_view.getSettings());
        return true;
    } catch (const std::exception &error) {
        rootLog().warning(QStringLiteral("Settings profile not stored: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

void ProfileFlows::findSettingsProfiles(const QString &profile_name)
{
    // No list and an empty list are treated alike: the default profile is written from the panels
    // and the folder read a second time, so the chooser shows what is really there.
    std::optional<QStringList> profiles = ProfileStore::getConfigList(m_configPath);
    // One attempt to write the default profile; a folder that cannot take it leaves the list empty.
    if ((!profiles || profiles->isEmpty()) && writeProfile(Settings::kDefaultProfile))
        profiles = ProfileStore::getConfigList(m_configPath);
    m_view.setProfiles(profiles.value_or(QStringList()), profile_name);
}

void ProfileFlows::saveSettings(const QString &profile_name)
{
    if (writeProfile(profile_name))
        m_current = profile_name;
    findSettingsProfiles(profile_name);
}

void ProfileFlows::loadSettings(const QString &profile_name)
{
    SettingsRecord parsed;
    try {
        // Parsing touches no panel, so a failure here leaves the tab's values as they were.
        parsed = ProfileStore::readConfigFile(m_configPath, profile_name);
    } catch (const ProfileStore::NotFoundError &) {
        m_view.printError(QStringLiteral("Settings profile not found."));
        findSettingsProfiles(Settings::kDefaultProfile);
        return;
    } catch (const std::exception &error) {
        rootLog().warning(
            QStringLiteral("Settings profile %1 unreadable: %2").arg(profile_name, QString::fromUtf8(error.what())));
        m_view.printError(QStringLiteral("Error loading settings. ") + QString::fromUtf8(error.what()));
        findSettingsProfiles(m_current);
        return;
    }
    // Kept outside the try because its lines are printed only once the profile has been applied.
    QStringList taken;
    try {
        // Checked whole before any of it is applied: a profile is applied entirely or not at all.
        taken = ProfileValues::checkProfile(parsed, m_view.getSettings());
        m_view.setSettings(parsed);
    } catch (const std::exception &error) {
        rootLog().warning(
            QStringLiteral("Settings profile %1 not applied: %2").arg(profile_name, QString::fromUtf8(error.what())));
        m_view.printError(QStringLiteral("Error loading settings. ") + QString::fromUtf8(error.what()));
        findSettingsProfiles(m_current); // the chooser shows the profile the tab still holds
        return;
    }
    m_current = profile_name;
    for (const QString &line : taken)
        m_view.printMessage(line);
    // Must follow setSettings, since it reads the panels back to learn what they took.
    reportClamps(parsed);
}

void ProfileFlows::reportClamps(const SettingsRecord &parsed)
{
    const SettingsRecord applied = m_view.getSettings();
    for (const QString &section : parsed.sections()) {
        for (const QString &key : parsed.keys(section)) {
            const SettingsTable::Entry *entry = SettingsTable::find(section, key);
            // Skips keys the table does not know, entries that are not numbers, and keys the
            // panels do not give back, as these have no pair of numbers to compare.
            if (!entry || (entry->kind != SettingsTable::Kind::Real && entry->kind != SettingsTable::Kind::Integer) ||
                !applied.contains(section, key))
                continue;
            const QVariant asked = ProfileValues::value(parsed, section, key);
            const QVariant taken = applied.value(section, key);
            // Reals are compared exactly, so rounding is reported too: 0.126 asked and 0.13 held
            // gives a message, as does an integer 500 held as 100.
            const bool same = entry->kind == SettingsTable::Kind::Real ? asked.toDouble() == taken.toDouble()
                                                                       : asked.toInt() == taken.toInt();
            if (!same)
                m_view.printMessage(
                    QStringLiteral("%1 %2: the profile's %3 is set to %4, the nearest value the panel takes")
                        .arg(section, key, ProfileValues::profileText(asked), ProfileValues::profileText(taken)));
        }
    }
}

void ProfileFlows::deleteProfile(const QString &profile_name)
{
    if (!m_dialogs.confirmDelete(QStringLiteral("Are you sure you want to delete the settings profile: ") +
                                 profile_name)) {
        findSettingsProfiles(Settings::kDefaultProfile);
        return;
    }
    try {
        ProfileStore::removeConfigFile(m_configPath, profile_name);
    } catch (const ProfileStore::NotFoundError &) {
        m_view.printError(QStringLiteral("Settings profile not found."));
    } catch (const FileError &error) {
        rootLog().warning(QString::fromUtf8(error.what()));
        m_view.printError(QStringLiteral("Error deleting profile."));
    }
    // Runs after a failed removal as well. Deleting the folder's only profile leaves it empty, so
    // this call writes the default profile again from the panels.
    findSettingsProfiles(Settings::kDefaultProfile);
}

void ProfileFlows::saveUnderNewName()
{
    // With neither a message nor a name the operator backed out, and nothing is said or saved.
    const auto [name, message] = askNewProfileName();
    if (!message.isEmpty())
        m_view.printMessage(message);
    else if (name)
        saveSettings(*name);
}

std::pair<std::optional<QString>, QString> ProfileFlows::askNewProfileName()
{
    QStringList listed;
    for (const QChar c : FilePathCheck::forbiddenCharacters())
        listed << c;
    const QString prompt =
        QStringLiteral("Settings profile name (cannot contain ") + listed.join(QLatin1Char(' ')) + QStringLiteral("):");
    const std::optional<QString> name = m_dialogs.askProfileName(prompt);
    if (!name)
        return {std::nullopt, QString()};
    if (name->isEmpty())
        return {std::nullopt, QStringLiteral("No profile name given.")};
    const auto [valid, message] = FilePathCheck::validSaveCheck(ProfileStore::profileFolder(m_configPath), *name);
    if (!valid)
        return {std::nullopt, message};
    // The question is put only when the file exists; declining returns the same empty pair as a
    // cancelled prompt.
    if (QFileInfo::exists(ProfileStore::profilePath(m_configPath, *name)) &&
        !m_dialogs.confirmOverwrite(QStringLiteral("Settings profile with this name already exist, do you want to "
                                                   "overwrite the existing profile?")))
        return {std::nullopt, QString()};
    return {name, QString()};
}
