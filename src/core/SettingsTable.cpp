#include "core/SettingsTable.h"

#include <QDir>

namespace SettingsTable {

namespace {

QVariant pixels(std::initializer_list<int> list)
{
    QVariantList values;
    for (int pixel : list)
        values << pixel;
    return values;
}

} // namespace

const std::vector<Entry> &entries()
{
    static const std::vector<Entry> table = {
        {"SYSTEM", "address", Kind::Text, QVariant(), QVariant(), std::nullopt, true},
        {"SYSTEM", "smu_no", Kind::Integer, 0, 0, Range{0, 1, ""}},
        {"SYSTEM", "i_range", Kind::Integer, 0, 0, Range{0, 5, ""}},
        {"SYSTEM", "osr", Kind::Integer, 5, 5, Range{0, 8, ""}},
        {"JV", "start_v", Kind::Real, -1.0, 0.0, Range{-kVoltageLimit, kVoltageLimit, "V"}},
        {"JV", "end_v", Kind::Real, 1.0, 1.0, Range{-kVoltageLimit, kVoltageLimit, "V"}},
        {"JV", "inc_v", Kind::Real, 0.1, 0.01, Range{-kVoltageLimit, kVoltageLimit, "V"}},
        {"JV", "settle_time", Kind::Real, 0.0, 0.0, Range{0, 100, "s"}},
        {"JV", "illumination", Kind::Real, 100.0, 100.0, Range{0, 1000, "mW/cm2"}},
        {"JV", "hysteresis", Kind::Flag, 0, 0, Range{0, 1, ""}},
        {"LIFETIME", "duration", Kind::Real, 24.0, 1.0, Range{0, 10000, "h"}},
        {"LIFETIME", "interval", Kind::Real, 0.0, 0.0, Range{0, 99.99, "min"}},
        {"LIFETIME", "hold_v", Kind::Integer, 1, 1, Range{0, 3, ""}},
        // The tracked hold's terms, as the stabilised tab's tracking has them.
        {"LIFETIME", "mpp_sweep_start", Kind::Real, 0.0, 0.0, Range{-kVoltageLimit, kVoltageLimit, "V"}, true},
        {"LIFETIME", "mpp_sweep_end", Kind::Real, 1.2, 1.2, Range{-kVoltageLimit, kVoltageLimit, "V"}, true},
        {"LIFETIME", "mpp_step", Kind::Real, 0.005, 0.005, Range{0.001, 0.05, "V"}, true},
        {"LIFETIME", "mpp_settle", Kind::Real, 2.0, 2.0, Range{0, 300, "s"}, true},
        // Valid cycles in a row at or below 80 % that make a T80 or TS80: one noisy cycle is no fall.
        {"LIFETIME", "t80_cycles", Kind::Integer, 2, 2, Range{1, 100, ""}, true},
        {"STABILISED", "voltage", Kind::Real, 1.0, 0.0, Range{-kVoltageLimit, kVoltageLimit, "V"}},
        {"STABILISED", "duration", Kind::Real, 1.0, 1.0, Range{0.01, 1000, "min"}},
        {"STABILISED", "interval", Kind::Real, 0.0, 0.0, Range{0, 300, "s"}},
        // Maximum power point tracking; a profile without these keys is a fixed-voltage run.
        {"STABILISED", "mode", Kind::Integer, 0, 0, Range{0, 1, ""}, true},
        {"STABILISED", "mpp_from_sweep", Kind::Flag, 1, 1, Range{0, 1, ""}, true},
        {"STABILISED", "mpp_sweep_start", Kind::Real, 0.0, 0.0, Range{-kVoltageLimit, kVoltageLimit, "V"}, true},
        {"STABILISED", "mpp_sweep_end", Kind::Real, 1.2, 1.2, Range{-kVoltageLimit, kVoltageLimit, "V"}, true},
        {"STABILISED", "mpp_step", Kind::Real, 0.005, 0.005, Range{0.001, 0.05, "V"}, true},
        // Seconds between setting a tracking voltage and reading it: a cell whose state lags the
        // voltage by a time constant of 1 s is read within 1 % of its maximum power after 2 s.
        {"STABILISED", "mpp_settle", Kind::Real, 2.0, 2.0, Range{0, 300, "s"}, true},
        {"STABILISED", "illumination", Kind::Real, 100.0, 100.0, Range{0, 1000, "mW/cm2"}, true},
        // The most a tracked output may drift over its last window and still count as stabilised.
        {"STABILISED", "drift_limit", Kind::Real, 1.0, 1.0, Range{0.01, 100, "%/min"}, true},
        {"DEVICE", "switching", Kind::Integer, 0, 0, Range{0, 1, ""}},
        {"DEVICE", "pixel_list", Kind::PixelList, pixels({1, 2, 3, 4}), pixels({1}), std::nullopt},
        {"DEVICE", "pixel_area", Kind::Real, 1.0, 10.0, Range{0.0001, 100000, "cm2"}},
        {"DEVICE", "inverted", Kind::Flag, 0, 0, Range{0, 1, ""}},
        {"SAVE", "auto_save", Kind::Flag, 1, 1, Range{0, 1, ""}},
        {"SAVE", "directory", Kind::Text, QVariant(), QDir::homePath(), std::nullopt},
        {"SAVE", "device", Kind::Text, QStringLiteral("Device 1"), QStringLiteral("Device 1"), std::nullopt},
    };
    return table;
}

std::optional<Range> range(const QString &section, const QString &key)
{
    const Entry *entry = find(section, key);
    return entry ? entry->range : std::nullopt;
}

QStringList sections(Tab tab)
{
    switch (tab) {
    case Tab::JV: return {"SYSTEM", "JV", "DEVICE", "SAVE"};
    case Tab::Lifetime: return {"SYSTEM", "JV", "LIFETIME", "DEVICE", "SAVE"};
    case Tab::Stabilised: return {"SYSTEM", "STABILISED", "DEVICE", "SAVE"};
    }
    return {};
}

const Entry *find(const QString &section, const QString &key)
{
    for (const Entry &entry : entries()) {
        if (entry.section == section && entry.key == key)
            return &entry;
    }
    return nullptr;
}

SettingsRecord initialRecord(Tab tab, const QString &address, const QString &directory)
{
    SettingsRecord record;
    for (const QString &section : sections(tab)) {
        for (const Entry &entry : entries()) {
            if (entry.section != section)
                continue;
            QVariant value = entry.initial;
            if (entry.key == QLatin1String("address"))
                value = address;
            else if (entry.key == QLatin1String("directory"))
                value = directory;
            record.set(section, entry.key, value);
        }
    }
    return record;
}

} // namespace SettingsTable
