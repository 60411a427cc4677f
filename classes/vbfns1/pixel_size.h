// The physical size of an image's pixels: width and height in a length unit,
// or none. Images carry it beside their planes; derived images inherit it and
// a spectrum holds its reciprocal (cycles per unit from one element to the
// next), so that the readouts and profiles can speak in units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quvo {

enum class LengthUnit { none, m, mm, um, nm, angstrom };

struct PixelSize {
    double width = 0.0;   // along x
    double height = 0.0;  // along y
    LengthUnit unit = LengthUnit::none;
    // Set on spectra: width and height are cycles per unit per element.
    bool perUnit = false;

    bool known() const;  // a unit and two finite sizes above 0
    bool operator==(const PixelSize&) const = default;
};

// The size of a spatial pixel, or none when width or height is not a finite
// number above 0.
PixelSize makePixelSize(double width, double height, LengthUnit unit);

// quvo's spelling of a unit: m, mm, um, nm, A; "pixel" for none.
const char* unitWord(LengthUnit unit);
// The same for people: µm and Å; "pixels" for none.
const char* unitLabel(LengthUnit unit);
// Metres in one unit; 0 for none.
double unitMetres(LengthUnit unit);
// The unit a file or a person names: m, mm, um, µm, micron, nm, A, Å,
// Angstrom (any case for the words), and cm and inch, which are given back
// in mm with factor set to 10 or 25.4. Nothing for anything else.
std::optional<LengthUnit> parseUnit(std::string_view word, double& factor);

// A length written as a number and a unit of parseUnit's (0.4nm, 4A, 2.5um),
// in metres; nothing for text without a unit or without a number before it.
std::optional<double> parseLengthMetres(std::string_view text);

// value rounded to the given number of significant digits: sizes come from
// floats (TIFF), whole pixels per metre (PNG) or a change of unit, and would
// otherwise show that rounding (0.645000006 for 0.645).
double roundSignificant(double value, int digits);

// A length in metres expressed in the unit that shows it best: the largest
// of m, mm, um, nm in which it is at least 0.1 (A below that).
PixelSize pixelSizeInMetres(double widthMetres, double heightMetres);

// The pixel size after a transform of an image of width x height elements:
// 1 / (width * size) along each axis, spatial and frequency swapped.
PixelSize reciprocalPixelSize(const PixelSize& size, int width, int height);

// The size after enlarging each element to factor x factor.
PixelSize enlargedPixelSize(const PixelSize& size, int factor);

}  // namespace quvo
