// Export of a container to the common formats: the byte plane as PNG,
// 8-bit grey TIFF or BMP, the real plane as a 32-bit float grey TIFF, and the
// view (the byte plane through the grey or the colour table, as the workbench
// draws it) as PNG at the image's own size.
//
// Every file goes through CFile, so a failed write leaves an existing file as
// it was. Nothing throws or shows a message: each writer gives a FileOutcome,
// true when the file is written, else with the reason, which names the file.
#pragma once

#include "file_formats.h"
#include "file_outcome.h"
#include "display_maps.h"
#include "sample_depth.h"
#include "vbfns1.h"

#include <string>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <string_view>

class QImage;

namespace quvo {

// Writes image to path as kind. (The container is not changed; its drawing
// and BMP members are not const.)
FileOutcome exportImage(VBfns& image, ExportKind kind, const std::string& path);

// A TIFF of many pages, made in memory page by page and written at the
// end: the real planes as 32-bit floats, or the byte planes as 8-bit grey.
// big makes it a BigTIFF, for more than 2 GB.
class TiffPages {
public:
    explicit TiffPages(bool real, bool big = false);
    ~TiffPages();
    TiffPages(const TiffPages&) = delete;
    TiffPages& operator=(const TiffPages&) = delete;

    // False when the page cannot be encoded (out of memory).
    bool add(const VBfns& image);
    // Writes the pages.
    FileOutcome write(const std::string& path);

private:
    struct File;
    bool real_;
    std::unique_ptr<File> file_;
};

// The picture the view draws: the byte plane through the grey table, or
// through the colour table of colour views (Color1 and zooms of them), whose
// colours no look changes; other views as look says.
QImage viewPicture(VBfns& image, bool colour, const ViewLook& look = {});
// The picture a workbench window shows, as viewPicture draws it, but with the
// values that are not finite in the look's colour of their own, with a range
// and without one (a picture whose values are all finite is viewPicture's).
QImage windowPicture(VBfns& image, bool colour, const ViewLook& look);

// ---- the values ---------------------------------------------------------------

// The depth an image's values are written at unless one is asked for: a
// spectrum's magnitudes as floats, any other image at the depth of the file
// it comes from (source).
SampleDepth valueDepth(const VBfns& image, SampleDepth source);

// "8-bit", "16-bit", "32-bit float".
const char* depthWords(SampleDepth depth);

// Writes the real plane (a spectrum's magnitudes) to path at depth: a grey
// PNG of 8 or 16 bits, a grey TIFF of 8 or 16 bits or of 32-bit floats, or
// FITS (BITPIX 8, 16 or -32), as the name's extension says. Whole-number
// samples are the values rounded and clipped as roundedSample does it. A
// PNG cannot hold floats: that is refused with the other names to use. The
// outcome's clipped counts the values that did not fit the depth.
FileOutcome exportValues(const VBfns& image, SampleDepth depth, const std::string& path);

// Writes viewPicture(image, colour, look) to path as PNG.
FileOutcome exportView(VBfns& image, bool colour, const std::string& path);
FileOutcome exportView(VBfns& image, bool colour, const ViewLook& look, const std::string& path);

// Writes a picture as PNG, with the pixel size in its pHYs chunk when metric.
FileOutcome exportPicture(const QImage& picture, const PixelSize& size, const std::string& path);

// Loads Qt's image format plugins now. Qt loads them on the first write; a
// program that writes images on several threads at once calls this before
// it starts them, so that the first use is not a race.
void prepareImageFormats();

}  // namespace quvo
