#pragma once

#include "storage/CatalogueEntry.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

// Runs read back from the files the tabs wrote into the catalogue's entries: what the run would
// have given the catalogue as it was measured, for runs made before there was one or on another
// station. A run is found by its settings file ("Settings/<label> J-V Settings (2).csv"); its other
// files share its label and number. Its id is the one its settings file gives, or for a run of
// before run ids, the one its settings file's name and text give. What
// the files do not hold stays undefined: the run's end, and a lifetime run's Vmp and Jmp.
namespace RunImport {

// Why a run cannot be read: the file and what is wrong in it.
class Unreadable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The settings files of the runs in the folder and every folder below it, sorted.
QStringList settingsFiles(const QString &folder);
// The run whose settings file this is; throws Unreadable.
CatalogueEntry read(const QString &settingsFile);

} // namespace RunImport
