/*
 * Converts physical pixel sizes between units and carries them through image transforms. Lengths
 * enter as text or metres, and unitMetres is the common scale: parseLengthMetres multiplies into
 * metres, and pixelSizeInMetres divides back out into a readable unit. A default PixelSize with
 * unit none stands for "no size", and functions that build a size return it for input they refuse
 * instead of reporting an error.
 */
#include "pixel_size.h"

#include <charconv>
#include <cmath>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quvo {

namespace {

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

bool sameWord(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative char values, which UTF-8 bytes can be, hence
               // the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool PixelSize::known() const { return unit != LengthUnit::none && positive(width) && positive(height); }

PixelSize makePixelSize(double width, double height, LengthUnit unit) {
    if (unit == LengthUnit::none || !positive(width) || !positive(height))
        return {};
    return {width, height, unit, false};
}

const char* unitWord(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::m: return "m";
    case LengthUnit::mm: return "mm";
    case LengthUnit::um: return "um";
    case LengthUnit::nm: return "nm";
    case LengthUnit::angstrom: return "A";
    case LengthUnit::none: break;
    }
    return "pixel";
}

const char* unitLabel(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::um: return "\u00b5m";
    case LengthUnit::angstrom: return "\u00c5";
    case LengthUnit::none: return "pixels";
    default: return unitWord(unit);
    }
}

double unitMetres(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::m: return 1.0;
    case LengthUnit::mm: return 1e-3;
    case LengthUnit::um: return 1e-6;
    case LengthUnit::nm: return 1e-9;
    case LengthUnit::angstrom: return 1e-10;
    case LengthUnit::none: break;
    }
    return 0.0;
}

std::optional<LengthUnit> parseUnit(std::string_view word, double& factor) {
    // Set before any match, so factor is 1 even when nothing is returned.
    factor = 1.0;
    // Case matters for the one-letter and SI spellings (m, mm, A), not for words.
    if (word == "m")
        return LengthUnit::m;
    if (word == "mm")
        return LengthUnit::mm;
    // Unicode has two look-alike letters here, the micro sign and the Greek mu, and both are
    // accepted.
    if (word == "um" || word == "\u00b5m" || word == "\u03bcm" || sameWord(word, "micron") ||
        sameWord(word, "microns") || sameWord(word, "micrometer") || sameWord(word, "micrometre"))
        return LengthUnit::um;
    if (word == "nm" || sameWord(word, "nanometer") || sameWord(word, "nanometre"))
        return LengthUnit::nm;
    if (word == "A" || word == "\u00c5" || word == "\u212b" || sameWord(word, "angstrom"))
        return LengthUnit::angstrom;
    if (word == "cm") {
        factor = 10.0;
        return LengthUnit::mm;
    }
    if (sameWord(word, "inch") || sameWord(word, "in")) {
        factor = 25.4;
        return LengthUnit::mm;
    }
    return std::nullopt;
}

double roundSignificant(double value, int digits) {
    if (!std::isfinite(value) || value <= 0.0)
        return value;
    // Moves the last wanted digit to the units place: 0.645000006 with 3 digits has a floored
    // logarithm of -1, so scale is 1000 and 645.000006 rounds to 645, giving 0.645.
    const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(value))));
    return std::round(value * scale) / scale;
}

PixelSize pixelSizeInMetres(double widthMetres, double heightMetres) {
    if (!positive(widthMetres) || !positive(heightMetres))
        return {};
    const double smaller = std::min(widthMetres, heightMetres);
    LengthUnit unit = LengthUnit::angstrom;
    // Runs from small to large so that the last unit that passes wins: 2.5e-6 m passes nm and um
    // but not mm, so um stays.
    for (LengthUnit u : {LengthUnit::nm, LengthUnit::um, LengthUnit::mm, LengthUnit::m})
        if (smaller >= 0.1 * unitMetres(u))
            unit = u;
    // The change of unit's own rounding goes (2.5e-6 m is 2.5 um, not 2.5000000000000004).
    return makePixelSize(roundSignificant(widthMetres / unitMetres(unit), 15),
                         roundSignificant(heightMetres / unitMetres(unit), 15), unit);
}

PixelSize reciprocalPixelSize(const PixelSize& size, int width, int height) {
    if (!size.known() || width < 1 || height < 1)
        return {};
    PixelSize r = size;
    r.width = 1.0 / (static_cast<double>(width) * size.width);
    r.height = 1.0 / (static_cast<double>(height) * size.height);
    // Flipping the flag lets a second call with the same extents lead back to the spatial size.
    r.perUnit = !size.perUnit;
    // An extreme size can overflow to infinity or shrink to 0 here, which becomes no size.
    return r.known() ? r : PixelSize{};
}

PixelSize enlargedPixelSize(const PixelSize& size, int factor) {
    if (!size.known() || factor < 1)
        return size;
    PixelSize r = size;
    // Each element becomes factor elements across, so 2 um enlarged 4 times is 0.5 um.
    r.width /= factor;
    r.height /= factor;
    return r;
}

}  // namespace quvo

namespace quvo {

std::optional<double> parseLengthMetres(std::string_view text) {
    // The unit is what follows the last digit or point.
    const auto last = text.find_last_of("0123456789.");
    if (last == std::string_view::npos || last + 1 >= text.size())
        return std::nullopt;
    double factor = 1.0;
    // Nothing is trimmed, so "4 A" fails on the unit " A".
    const auto unit = parseUnit(text.substr(last + 1), factor);
    double number = 0.0;
    const char* end = text.data() + last + 1;
    const auto [p, ec] = std::from_chars(text.data(), end, number);
    // Requiring p to reach end rejects "1.2.3nm", where parsing stops after 1.2. Zero and negative
    // lengths pass.
    if (!unit || ec != std::errc() || p != end || !std::isfinite(number))
        return std::nullopt;
    return number * factor * unitMetres(*unit);
}

}  // namespace quvo
