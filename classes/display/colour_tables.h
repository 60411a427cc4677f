// matplotlib's colour maps as 256 bytes triples, generated once into
// colour_tables.cpp by make_colour_tables.py.
#pragma once

#include "display_maps.h"

namespace quvo::tables {

extern const ColourTable inferno;
extern const ColourTable viridis;
extern const ColourTable magma;
extern const ColourTable cividis;
extern const ColourTable twilight;
extern const ColourTable rdbu;

}  // namespace quvo::tables
