/*
 * Splits a finite double into its shortest round-trip digits and a decimal exponent, then lays
 * these out again in positional or exponent form. The digits carry no sign or point, so both
 * layout helpers work on the bare digits and the sign is put back last.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr int kLowestPositionalExponent = -4;
constexpr int kHighestPositionalExponent = 15;

// The exponent is that of the first digit. "125" with 1 gives "12.5", "1" with 2 is padded to
// "100.0", and "1" with -4 gets three zeros after the point: "0.0001".
std::string positional(const std::string &digits, int exponent)
{
    const int count = static_cast<int>(digits.size());
    if (exponent < 0)
        return "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    if (count <= exponent + 1)
        return digits + std::string(static_cast<size_t>(exponent + 1 - count), '0') + ".0";
    return digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
}

std::string exponential(const std::string &digits, int exponent)
{
    std::string text = digits.substr(0, 1);
    if (digits.size() > 1)
        text += "." + digits.substr(1);
    // The exponent has at least two digits, so -5 is written "e-05" while 100 stays "e+100".
    const std::string magnitude = std::to_string(std::abs(exponent));
    text += exponent < 0 ? "e-" : "e+";
    if (magnitude.size() < 2)
        text += "0";
    return text + magnitude;
}

} // namespace

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Scientific to_chars gives the shortest round-trip digits; only the layout is ours.
    char buffer[64];
    // The longest such text has 24 characters, so the buffer cannot overflow and the result needs
    // no error check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);

    // The sign is taken from the text, not by comparing with zero, so negative zero keeps it and
    // reads "-0.0".
    const bool negative = scientific.front() == '-';
    const size_t ePos = scientific.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (scientific[i] != '.')
            digits += scientific[i];
    }
    const int exponent = std::stoi(scientific.substr(ePos + 1));

    const bool isPositional = exponent >= kLowestPositionalExponent && exponent <= kHighestPositionalExponent;
    const std::string body = isPositional ? positional(digits, exponent) : exponential(digits, exponent);
    return QString::fromStdString((negative ? "-" : "") + body);
}
