#pragma once

#include <QString>

#include <optional>

// The questions the presenters ask the operator (yes/no questions default to No); the program answers them with modal
// dialogs, tests with a script.
class OperatorDialogs
{
public:
    virtual ~OperatorDialogs() = default;

    // "Set Profile Name": the entered text, or nothing when cancelled.
    virtual std::optional<QString> askProfileName(const QString &prompt) = 0;
    // "Overwrite Profile?": true for Yes.
    virtual bool confirmOverwrite(const QString &text) = 0;
    // "Delete Profile?": true for Yes.
    virtual bool confirmDelete(const QString &text) = 0;
    // "Unsaved Data": true for Yes (discard it); No is the default.
    virtual bool confirmDiscard(const QString &text) = 0;
    // "Stop Measurement?": true for Yes; No is the default.
    virtual bool confirmStop(const QString &text) = 0;
    // "Select Directory", opened at initial: the chosen directory, or empty when cancelled.
    virtual QString chooseDirectory(const QString &initial) = 0;
};
