// CSV text of the profiles and the histogram, and writing it safely.
#include "analysis.h"

#include "cfile.h"

#include <charconv>
#include <cmath>

namespace quvo {

// Nine significant digits are enough to give back any float exactly, but a double may be rounded:
// 1234567890 comes out as 1.23456789e+09.
std::string formatNumber(double value) {
    // to_chars with a precision is printf's %g in the C locale, so a user's
    // decimal comma never reaches the file.
    char buffer[64];
    // The longest result, such as -1.23456789e-308, has 16 characters, so the buffer cannot run
    // out and result.ec needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    return std::string(buffer, result.ptr);
}

namespace {

// The row must end in exactly one newline: radialCsv and lineCsv overwrite that last character to
// add a cell.
void appendRow(std::string& out, std::initializer_list<std::string> cells) {
    bool first = true;
    for (const std::string& cell : cells) {
        if (!first)
            out += ',';
        out += cell;
        first = false;
    }
    out += '\n';
}

}  // namespace

std::string radialCsv(const RadialProfile& profile, const PixelSize& spatial) {
    const bool units = spatial.known() && !spatial.perUnit;
    std::string out = "bin,frequency,power,count";
    out += units ? std::string(",frequency_per_") + unitWord(spatial.unit) + "\n" : "\n";
    // The length of power sets the number of rows, so count must have at least as many entries.
    for (std::size_t k = 0; k < profile.power.size(); ++k) {
        appendRow(out, {std::to_string(k), formatNumber(profile.frequency(k)), formatNumber(profile.power[k]),
                        std::to_string(profile.count[k])});
        if (units) {
            // Turns the row's newline into a comma; the extra cell then brings its own newline.
            out.back() = ',';
            out += formatNumber(profile.frequency(k) / spatial.width) + "\n";
        }
    }
    return out;
}

std::string lineCsv(const LineProfile& profile, const PixelSize& size) {
    const bool units = size.known();
    std::string out = "distance,x,y,value";
    if (units)
        out += std::string(size.perUnit ? ",distance_per_" : ",distance_") + unitWord(size.unit);
    out += '\n';
    for (const ProfilePoint& p : profile) {
        appendRow(out, {formatNumber(p.distance), formatNumber(p.x), formatNumber(p.y), formatNumber(p.value)});
        if (units) {
            // Each axis is scaled before hypot because pixels need not be square: an offset of (3,
            // 4) pixels of size 2 by 1 gives hypot(6, 4), about 7.21, which no single factor on
            // p.distance would give for every direction.
            const double dx = (p.x - profile.front().x) * size.width;
            const double dy = (p.y - profile.front().y) * size.height;
            out.back() = ',';
            out += formatNumber(std::hypot(dx, dy)) + "\n";
        }
    }
    return out;
}

std::string histogramCsv(const Histogram& histogram) {
    std::string out = "value,count\n";
    // Values with a count of zero get a row too, so row v always stands for value v.
    for (std::size_t v = 0; v < histogram.counts.size(); ++v)
        appendRow(out, {std::to_string(v), std::to_string(histogram.counts[v])});
    return out;
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error) {
    // Assigned on success as well, so a message left from an earlier call is cleared.
    error = writeWholeFile(path, text.data(), text.size());
    return error.empty();
}

}  // namespace quvo
