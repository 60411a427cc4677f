// Chunks that the PNG readers leave unread.
#pragma once

#include <png.h>

namespace quvo {

// Makes libpng skip the chunks the import never reads (texts, profiles,
// palettes of suggestions, Exif and the like) as unknown ones, so that it
// makes no buffer of the length such a chunk states, which may be gigabytes
// in a file of a few bytes.
void skipUnreadPngChunks(png_structp png);

}  // namespace quvo
