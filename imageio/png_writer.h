// PNG encoding on the worker pool. The rows are filtered as libpng filters
// them (each row the one of None, Sub, Up, Average and Paeth whose bytes sum
// least as signed values) and deflated in independent slices that are joined
// into one zlib stream: every slice ends on a byte boundary with a sync flush
// and the next one starts primed with the 32 KB before it, so the stream
// decodes as if one deflater had written it. The slices depend on the image
// alone, so the file is the same for every worker count.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quvo {

struct PngLayout {
    int width = 0;
    int height = 0;
    int channels = 1;  // 1 grey, 3 RGB, 4 RGBA
    int bitDepth = 8;  // bits a sample: 8, or 16 (two bytes, high byte first, as PNG stores them)
    // Dots per metre for the pHYs chunk; none written when either is 0.
    int dotsPerMetreX = 0;
    int dotsPerMetreY = 0;
};

// Writes rows y0 .. y1 - 1 to out, one after another, width * channels
// samples each; called from several workers at once, for different rows. A band of
// rows at once lets a source that runs down columns read them in runs.
using PngRowSource = std::function<void(int y0, int y1, unsigned char* out)>;

// A file's bytes, taken without being cleared first: the workers write them.
struct EncodedFile {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
};

// The whole file in out; "" when done, else the reason (memory, zlib). The
// level is zlib's (6 as libpng's default).
std::string encodePng(const PngLayout& layout, const PngRowSource& rows, EncodedFile& out, int level = 6);

// The filter type libpng's heuristic gives a row of bytes after prev (the
// row above, zeros for the first), bpp bytes a pixel; out receives the
// filtered bytes (rowBytes of them).
unsigned char filterPngRow(const unsigned char* row, const unsigned char* prev, std::size_t rowBytes, int bpp,
                           unsigned char* out);

}  // namespace quvo
