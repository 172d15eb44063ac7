#pragma once

#include "instrument/Response.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zentrel {

// Answer conversions. Those reading numbers throw ValueError on a piece that is not a number.

// Removes every leading and trailing line feed, "[", "]" and ";".
QString process_strip(const QString &answer);
// Strips, splits at ";" and reads each piece as a number.
Response::Array process_array(const QString &answer);
// Strips, splits at ";" into rows and each row at "," into numbers.
Response::Matrix process_matrix(const QString &answer);
// The whole answer, surrounding white space ignored, as one number.
double process_number(const QString &answer);
// Detects a matrix, array, number or text answer (see the grammar in Formatters.cpp).
Response process_auto(const std::optional<QString> &answer);

using Formatter = Response (*)(const QString &answer);

// The conversions by name, in table order: strip, array, matrix, number, none, auto.
const std::vector<std::pair<QString, Formatter>> &formatters();
// The conversion called name, or nullptr.
Formatter findFormatter(const QString &name);

} // namespace zentrel
