#pragma once

#include "core/SettingsRecord.h"
#include "storage/FileError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Settings profiles: INI files in a folder per tab under the data root. Failures throw FileError.
namespace ProfileStore {

// The profile file does not exist.
class NotFoundError : public FileError
{
public:
    using FileError::FileError;
};

// Removing the profile was refused for lack of permission.
class PermissionError : public FileError
{
public:
    using FileError::FileError;
};

// The tab folder of a presenter's config_path ("Photrel Legacy/Characterisation").
QString profileFolder(const QString &software);
// The file of a profile in the tab folder.
QString profilePath(const QString &software, const QString &file_name);

// The INI text of a settings record.
QByteArray configText(const SettingsRecord &config_dict);
// Parses INI text: section -> lower-case key -> value text. Throws FileError when it is not INI.
SettingsRecord parseConfigText(const QByteArray &text);

// Writes the profile, creating the folders; throws FileError.
void writeConfigFile(const QString &software, const QString &file_name, const SettingsRecord &config_dict);
// A profile is a few hundred bytes; one beyond this is refused unread.
constexpr qint64 kProfileSizeLimit = 1024 * 1024;
// Reads a profile; throws NotFoundError for a missing file, FileError for one that is not INI or
// is larger than kProfileSizeLimit.
SettingsRecord readConfigFile(const QString &software, const QString &file_name);
// The profile names of the tab folder, sorted without regard to case; nothing when it is missing.
std::optional<QStringList> getConfigList(const QString &software);
// Removes the profile. Throws NotFoundError or PermissionError.
void removeConfigFile(const QString &software, const QString &file_name);

} // namespace ProfileStore
