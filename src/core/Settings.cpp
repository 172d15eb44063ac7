/*
 * Builds the typed settings structs from a record, one of() per struct. The small readers above
 * them take a value from the record if the key is there and from the settings table if not, so a
 * partly filled record still gives a whole struct. No ranges are checked here. The structs are
 * filled by position, so the order of the values in each of() must follow the order the struct
 * expects; two neighbouring reals swapped would compile without complaint.
 */
#include "core/Settings.h"

#include "core/SettingsTable.h"

namespace Settings {

const QString kSystem = QStringLiteral("SYSTEM");
const QString kJV = QStringLiteral("JV");
const QString kLifetime = QStringLiteral("LIFETIME");
const QString kStabilised = QStringLiteral("STABILISED");
const QString kDevice = QStringLiteral("DEVICE");
const QString kSave = QStringLiteral("SAVE");

const QString kDefaultProfile = QStringLiteral("Last Used");

namespace {

// The record's value of a table key, or the table's value for an absent one.
QVariant valueOf(const SettingsRecord &record, const QString &section, const char *key)
{
    const QString name = QLatin1String(key);
    if (record.contains(section, name))
        return record.value(section, name);
    // A key known to neither the record nor the table gives an invalid QVariant, which the readers
    // turn into 0, false or an empty text. A misspelt key name in an of() therefore shows up as a
    // zero, not as an error.
    const SettingsTable::Entry *entry = SettingsTable::find(section, name);
    return entry ? entry->absent : QVariant();
}

double real(const SettingsRecord &record, const QString &section, const char *key)
{
    // The last argument is the fallback handed to the record; for an absent key it is the table's
    // value.
    return record.toDouble(section, QLatin1String(key), valueOf(record, section, key).toDouble());
}

int integer(const SettingsRecord &record, const QString &section, const char *key)
{
    return record.toInt(section, QLatin1String(key), valueOf(record, section, key).toInt());
}

bool flag(const SettingsRecord &record, const QString &section, const char *key)
{
    // Exactly 1 means on; any other number, 2 or -1 included, reads as off.
    return integer(record, section, key) == 1;
}

QString text(const SettingsRecord &record, const QString &section, const char *key)
{
    // A present key is read through the record's own text conversion; the table's value is used
    // for an absent one.
    return record.contains(section, QLatin1String(key)) ? record.toText(section, QLatin1String(key))
                                                        : valueOf(record, section, key).toString();
}

} // namespace

System System::of(const SettingsRecord &r)
{
    return {text(r, kSystem, "address"), integer(r, kSystem, "smu_no"), integer(r, kSystem, "i_range"),
            integer(r, kSystem, "osr")};
}

Sweep Sweep::of(const SettingsRecord &r)
{
    return {real(r, kJV, "start_v"),     real(r, kJV, "end_v"),        real(r, kJV, "inc_v"),
            real(r, kJV, "settle_time"), real(r, kJV, "illumination"), flag(r, kJV, "hysteresis")};
}

const QStringList &Lifetime::holdNames()
{
    // Built once and returned by reference, so callers share one list.
    static const QStringList names = {QStringLiteral("Short-Circuit"), QStringLiteral("Maximum Power"),
                                      QStringLiteral("Open-Circuit"), QStringLiteral("Maximum Power Point (tracked)")};
    return names;
}

Lifetime Lifetime::of(const SettingsRecord &r)
{
    return {real(r, kLifetime, "duration"),        real(r, kLifetime, "interval"),
            integer(r, kLifetime, "hold_v"),       integer(r, kLifetime, "t80_cycles"),
            real(r, kLifetime, "mpp_sweep_start"), real(r, kLifetime, "mpp_sweep_end"),
            real(r, kLifetime, "mpp_step"),        real(r, kLifetime, "mpp_settle")};
}

Stabilised Stabilised::of(const SettingsRecord &r)
{
    // The mode becomes a bool here: 1 gives true and any other number false.
    return {real(r, kStabilised, "voltage"),        real(r, kStabilised, "duration"),
            real(r, kStabilised, "interval"),       integer(r, kStabilised, "mode") == 1,
            flag(r, kStabilised, "mpp_from_sweep"), real(r, kStabilised, "mpp_sweep_start"),
            real(r, kStabilised, "mpp_sweep_end"),  real(r, kStabilised, "mpp_step"),
            real(r, kStabilised, "mpp_settle"),     real(r, kStabilised, "illumination"),
            real(r, kStabilised, "drift_limit")};
}

Device Device::of(const SettingsRecord &r)
{
    QList<int> pixels;
    // A value that does not convert to a list yields an empty one, and so no pixels, without an
    // error. The order and any duplicates are kept.
    for (const QVariant &pixel : valueOf(r, kDevice, "pixel_list").toList())
        pixels << pixel.toInt();
    return {integer(r, kDevice, "switching") == 1, pixels, real(r, kDevice, "pixel_area"),
            flag(r, kDevice, "inverted")};
}

Save Save::of(const SettingsRecord &r)
{
    // An absent directory or device takes the table's text, while one stored as empty stays empty,
    // since presence decides and not content.
    return {flag(r, kSave, "auto_save"), text(r, kSave, "directory"), text(r, kSave, "device")};
}

} // namespace Settings
