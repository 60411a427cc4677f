// Fills a fresh container's three planes from rows of grey values given top
// row first, as decoders produce them. The planes keep element (x, y) at
// x * height + y, so rows are gathered in small bands and written into the
// real plane column by column; the complex and byte planes are made from the
// real one at the end. No plane is zero-filled first, and all of the filling
// runs on the workers, so that each page is first touched by the thread that
// fills it.
#pragma once

#include "farray.h"
#include "vbfns1.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quvo {

enum class ByteMapping {
    asStored,  // 8-bit data: the byte plane holds the values as they are
    linear,    // deeper data: smallest to largest finite value onto 0..255
};

// The admission's "not enough memory for NAME: needs ..., ... available",
// for a reader whose planes could not be made after all.
std::string outOfMemoryText(const std::string& name, std::uint64_t width, std::uint64_t height);

// Empty when an image of width x height may be read: within the pixel limit,
// and with an element count that an int holds. Else "NAME: image too large:
// W x H = P pixels exceeds the limit ...", the refusal of every reader.
std::string sizeRefusal(const std::string& name, std::uint64_t width, std::uint64_t height);

// Deflate gives at most 1032 bytes for one it reads; a little more is
// allowed for the stream's own header and end.
constexpr std::uint64_t kDeflateRatio = 1032;

// Bytes the planes of a width x height container take: one byte, one real
// and one complex value a pixel.
constexpr std::uint64_t kPlaneBytesPerPixel = 1 + 4 + 16;

// Empty when an image of width x height may be read, holding its planes and
// scratch bytes of the decoder's own and the rows each worker gathers besides: sizeRefusal's answer first,
// then memoryRefusal's for everything the read will hold at once. Asked
// before any plane is allocated.
std::string admissionRefusal(const std::string& name, std::uint64_t width, std::uint64_t height,
                             std::uint64_t scratch);

// The container of an image held as grey values in element order
// (x * height + y), its byte plane made by mapping as PlaneFill makes it.
std::unique_ptr<VBfns> containerOfValues(const float* values, int width, int height, ByteMapping mapping,
                                         const std::string& name);

// Rows of values on their way to the columns of a plane in element order
// (x * height + y) go a band of kColumnBandRows at a time, each column then
// receiving a run of a kilobyte; the rows of a band lie columnBandStride
// values apart, a little more than a row, so that the values of one column
// do not all fall on the same cache set.
constexpr int kColumnBandRows = 256;
constexpr std::size_t columnBandStride(std::size_t width) { return width + 16; }

// Rows y0 .. y0 + n - 1 of a plane width x height, given as rows of stride
// values from band on, into their columns of out.
void rowsToColumns(const float* band, std::size_t stride, int n, int width, std::size_t height, int y0, float* out);

// A decoder's view of an image as groups of rows (strips, rows of tiles, or
// the whole image), one source per thread that reads it.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Decodes group g; an empty string when done, else the reason.
    virtual std::string load(int group) = 0;
    // Columns x0 .. x1 - 1 of row r of the group last loaded, as grey values
    // from out[0] on; may be called from several threads at once.
    virtual void row(int r, int x0, int x1, float* out) const = 0;
};

// Makes a source for one more thread; null, with the reason in error, when
// it cannot.
using RowSourceOpener = std::function<std::unique_ptr<RowSource>(std::string& error)>;

class PlaneFill {
public:
    // The container of width x height, a size that sizeRefusal accepts.
    PlaneFill(int width, int height, ByteMapping mapping);
    ~PlaneFill();

    int width() const { return width_; }
    int height() const { return height_; }

    // Row by row, for decoders that give one row at a time: row y (the next
    // one, rows come top to bottom) as width values.
    float* rowBuffer();
    void commitRow();

    // All rows at once, from groups of groupRows rows (the last may be
    // shorter), decoded and written on the workers, each with a source of its
    // own from open. An empty string when every row is in, else the reason
    // that the first group which failed gave.
    std::string fillGroups(int groupRows, const RowSourceOpener& open);
    // How many sources fillGroups opens for groups of groupRows rows of an
    // image height rows high: one a worker when the groups go round, else
    // one that decodes every group here.
    static int sourcesFor(int height, int groupRows);

    // How the file stores its samples, for the container: bytes for
    // asStored, floats for linear unless a reader of 16-bit samples says so.
    void setSourceDepth(SampleDepth depth) { depth_ = depth; }

    // Makes the complex and byte planes and hands over the container.
    std::unique_ptr<VBfns> finish(const std::string& name);

private:
    class Band;
    // Writes rows firstRow .. firstRow + rows - 1 of columns x0 .. x1 - 1,
    // given as rows of stride values starting with column x0.
    void writeColumns(const float* band, std::size_t stride, int firstRow, int rows, int x0, int x1);
    // body(a, b) for stretches of whole 64-column pieces that together cover
    // columns x0 .. x1 - 1, on the workers.
    void forColumnStretches(int x0, int x1, const std::function<void(int, int)>& body);
    void touchPages();
    void fillColumns(const RowSource& source, int firstRow, int rows);
    void widenRange(float lo, float hi);

    int width_;
    int height_;
    ByteMapping mapping_;
    SampleDepth depth_;
    Farray real_;
    float lo_, hi_;  // smallest and largest finite value so far
    std::mutex rangeLock_;
    std::unique_ptr<Band> byRow_;  // the rows given one at a time
};

}  // namespace quvo
