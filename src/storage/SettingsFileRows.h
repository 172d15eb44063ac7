#pragma once

#include <QHash>
#include <QString>

// Rows of a run's settings file that the catalogue reads as well as the tabs write: their names,
// said once here, and the reading of a settings file's text. Any thread.
namespace SettingsFileRows {

inline const QString kVoltageIncrement = QStringLiteral("Voltage Increment (V)");
inline const QString kSettleTime = QStringLiteral("Settle Time (s)");
inline const QString kIllumination = QStringLiteral("Illumination (mW/cm^-2)");
inline const QString kPixelArea = QStringLiteral("Pixel Area (cm^2)");
inline const QString kRunId = QStringLiteral("Run ID");

// The value of each "name,value" row of the text (a quoted value unquoted), by name.
QHash<QString, QString> values(const QString &settingsText);

} // namespace SettingsFileRows
