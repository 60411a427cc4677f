/*
 * Turns typed text into a finite double or nothing, trying the C form first and, only if that
 * fails in a locale with a decimal comma, once more with a single comma changed to a point.
 */
#include "number_input.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace {

std::optional<double> readCForm(std::string s) {
    // from_chars accepts no leading plus sign.
    if (!s.empty() && s.front() == '+')
        s.erase(0, 1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing stops at the first character that does not fit, so end must reach the end of the
    // text: "2.5x" is refused.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> readNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    if (const auto v = readCForm(s))
        return v;
    // The locale's own decimal sign, when it is a comma: one comma and no point.
    if (QLocale().decimalPoint() != QStringLiteral(","))
        return std::nullopt;
    const auto comma = s.find(',');
    if (comma == std::string::npos || s.find(',', comma + 1) != std::string::npos || s.find('.') != std::string::npos)
        return std::nullopt;
    std::string c = s;
    c[comma] = '.';
    return readCForm(c);
}
