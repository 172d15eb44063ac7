#pragma once

#include <QString>

// The names a run's files take after its device label, numbered alike when taken (" (2)"): what the
// tabs write and what the import reads back.
namespace RunFileNames {

inline const QString kSettingsFolder = QStringLiteral("Settings");
inline const QString kLight = QStringLiteral(" Light Temperature Data.csv");
inline const QString kDiodeFit = QStringLiteral(" Diode Fit.csv");

inline const QString kJVData = QStringLiteral(" J-V Data.csv");
inline const QString kJVSettings = QStringLiteral(" J-V Settings.csv");
inline const QString kMetrics = QStringLiteral(" Metrics.csv");
inline const QString kHysteresis = QStringLiteral(" Hysteresis Index.csv");

inline const QString kLifetimeSettings = QStringLiteral(" Lifetime Settings.csv");
inline const QString kT80 = QStringLiteral(" T80.csv");
// The folder of each lifetime cycle's curves.
inline const QString kCurveFolder = QStringLiteral("J-V Data");
// A lifetime sweep's figures, one row a cycle: " Pixel 3 Reverse.csv".
inline QString lifetimePixel(const QString &sweepText) { return QStringLiteral(" Pixel %1.csv").arg(sweepText); }

inline const QString kStabilisedData = QStringLiteral(" Stabilised Current Data.csv");
inline const QString kStabilisedSettings = QStringLiteral(" Stabilised Current Settings.csv");
inline const QString kStabilisedOutputs = QStringLiteral(" Stabilised PCE.csv");

} // namespace RunFileNames
