#pragma once

#include "storage/CatalogueEntry.h"

#include <QString>

#include <optional>

// Two catalogue entries of one run compared as a catalogue reads them back; the first thing that
// differs, said ("sweep 3 Reverse of cycle 2: ff 72.1 against 72.4"), or nothing when they agree.
// The run's end is left to the caller (files do not hold it). A diode fit's Jph and RMS residual
// agree within a few parts in 10^16: the files hold them scaled (mA, %).
std::optional<QString> entryDifference(const CatalogueEntry &expected, const CatalogueEntry &actual);

// The run of the settings file as the import reads it and an SQLite catalogue gives it back.
CatalogueEntry importedThroughACatalogue(const QString &settingsFile);
