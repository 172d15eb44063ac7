#pragma once

#include "core/SettingsRecord.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// The sections and keys of the settings record, in record order, with their kinds, the values a
// tab shows before any profile is loaded (initial) and takes when a profile lacks a key (absent),
// and what a number may hold.
namespace SettingsTable {

enum class Kind { Text, Integer, Real, Flag, PixelList };
enum class Tab { JV, Lifetime, Stabilised };

// What a number setting may hold: the panel's range, and for voltages what the instrument can apply.
struct Range
{
    double low;
    double high;
    const char *unit; // shown after the limits in a refusal ("V", "cm2"), or empty
};
// The instrument's voltage limit either way, V.
constexpr double kVoltageLimit = 10.5;

struct Entry
{
    QString section;
    QString key;
    Kind kind;
    QVariant initial; // invalid where the tab decides at run time (address, directory)
    QVariant absent;
    std::optional<Range> range; // numbers only
    // Added after the first profiles were written: a profile may lack it, and then takes absent. A
    // profile that lacks any other key is refused.
    bool later = false;
};

const std::vector<Entry> &entries();
// The range of a number setting; nothing for texts, pixel lists and unknown keys.
std::optional<Range> range(const QString &section, const QString &key);
// The tab's sections in record order.
QStringList sections(Tab tab);
// The entry of section/key, or nullptr.
const Entry *find(const QString &section, const QString &key);

// A record of the tab's sections holding the initial values; address and directory given.
SettingsRecord initialRecord(Tab tab, const QString &address, const QString &directory);

} // namespace SettingsTable
