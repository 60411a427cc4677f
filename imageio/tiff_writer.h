// TIFF strips deflated on the worker pool. Every strip of a deflate TIFF is
// its own zlib stream, so the strips are compressed independently (by
// libdeflate, several at once) and handed to libtiff as raw strips. Integer
// samples are written with horizontal differencing, floats without a
// predictor (which every reader, tifffile without its codecs too, decodes);
// the strips depend on the image alone, so the file is the same for every
// worker count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <tiffio.h>

namespace quvo {

struct TiffStripLayout {
    int width = 0;
    int height = 0;
    int sampleBytes = 1;  // 1, 2 or 4, one sample a pixel
    bool floating = false;
};

// Writes rows y0 .. y1 - 1 to out, one after another, width samples each in
// the host's byte order; called from several workers at once, for different rows.
using TiffRowSource = std::function<void(int y0, int y1, unsigned char* out)>;

// The rows a strip holds: about 256 KB of samples, at least one row.
std::uint32_t deflateRowsPerStrip(const TiffStripLayout& layout);

// Sets the compression, predictor and strip tags of the page being written
// on t and writes its strips; the caller sets the other tags and writes the
// directory. "" when done, else the reason.
std::string writeDeflatedStrips(TIFF* t, const TiffStripLayout& layout, const TiffRowSource& rows, int level = 6);

}  // namespace quvo
