#pragma once

#include "core/SettingsRecord.h"

#include <QString>
#include <QStringList>

// What the profile flows need of a tab view.
class ProfileView
{
public:
    virtual ~ProfileView() = default;

    // A new record from the panels' present values.
    virtual SettingsRecord getSettings() = 0;
    // Applies a parsed profile (value texts) section by section in record order; throws at the
    // first value it cannot read, leaving the earlier ones applied.
    virtual void setSettings(const SettingsRecord &parsed) = 0;
    // Fills the profile chooser and selects profile_name.
    virtual void setProfiles(const QStringList &profile_list, const QString &profile_name) = 0;
    virtual void printMessage(const QString &text) = 0;
    virtual void printError(const QString &text) = 0;
    // A problem that leaves the run's outcome whole (its journal, say): shown as an error, but a
    // run without a window still succeeds.
    virtual void printWarning(const QString &text) = 0;
};
