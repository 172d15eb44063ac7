#pragma once

#include <QString>

namespace AppPaths {

// The folder that holds the program's profiles and run journals: LOCALAPPDATA (else the per-user
// data directory) / "Kavrin".
QString dataRoot();

} // namespace AppPaths
