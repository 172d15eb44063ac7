// Profile text from disk: parsing never fails other than with FileError, every value reads or is
// refused with ValueError, so does the whole check of a tab's profile, and the values read write
// out and read back the same.
#include "core/ProfileValues.h"
#include "core/SettingsTable.h"
#include "storage/ProfileStore.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    SettingsRecord parsed;
    try {
        parsed = ProfileStore::parseConfigText(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    } catch (const FileError &) {
        return 0;
    }
    // The whole check a tab makes before applying a profile refuses only with ValueError.
    for (const auto tab : {SettingsTable::Tab::JV, SettingsTable::Tab::Lifetime, SettingsTable::Tab::Stabilised}) {
        try {
            ProfileValues::checkProfile(parsed, SettingsTable::initialRecord(tab, QString(), QString()));
        } catch (const ProfileValues::ValueError &) {
        }
    }
    SettingsRecord values;
    for (const SettingsTable::Entry &entry : SettingsTable::entries()) {
        try {
            const QVariant value = ProfileValues::value(parsed, entry.section, entry.key);
            if (value.isValid()) // the address and directory have no value of their own when absent
                values.set(entry.section, entry.key, value);
        } catch (const ProfileValues::ValueError &) {
        }
    }
    SettingsRecord again;
    try {
        again = ProfileStore::parseConfigText(ProfileStore::configText(values));
    } catch (const FileError &) {
        return 0; // a text the system's encoding cannot store
    }
    for (const QString &section : values.sections()) {
        for (const QString &key : values.keys(section)) {
            if (ProfileValues::value(again, section, key) != values.value(section, key))
                std::abort();
        }
    }
    return 0;
}
