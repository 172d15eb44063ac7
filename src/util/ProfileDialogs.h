#pragma once

#include <QString>

#include <optional>

// The questions the profile flows ask the operator; the program answers them with modal dialogs,
// tests with a script.
class ProfileDialogs
{
public:
    virtual ~ProfileDialogs() = default;

    // "Set Profile Name": the entered text, or nothing when cancelled.
    virtual std::optional<QString> askProfileName(const QString &prompt) = 0;
    // "Overwrite Profile?": true for Yes.
    virtual bool confirmOverwrite(const QString &text) = 0;
    // "Delete Profile?": true for Yes.
    virtual bool confirmDelete(const QString &text) = 0;
};
