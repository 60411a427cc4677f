// GIF through giflib. Every frame is shown on the logical screen as a
// viewer shows it: the first on the background (the background colour of
// the global colour table, or index 0 of the frame's table without one; its
// transparent index keeps its stored colour, since nothing lies beneath it),
// each later one over what its predecessor's disposal method left, its
// transparent pixels letting that show through. Frames reaching beyond the
// screen are cut at its edge. A file without any colour table shows its
// indices as grey levels.
#include "format_readers.h"
#include "frame_readers.h"

#include "plane_fill.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace quvo {

namespace {

// A read cursor over the caller's bytes, which are not copied, so they must outlive the decode.
// pos never passes size, which keeps size - pos from wrapping. ranOut stays set once a read has
// asked for more than was left.
struct Source {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
    bool ranOut = false;
};

// giflib's input callback. It hands over what is left and returns that count; a count below n is
// how giflib learns that the read failed, while ranOut keeps the cause for the message.
int readBytes(GifFileType* gif, GifByteType* out, int n) {
    auto* src = static_cast<Source*>(gif->UserData);
    const std::size_t want = n > 0 ? static_cast<std::size_t>(n) : 0;
    const std::size_t take = std::min(want, src->size - src->pos);
    if (take < want)
        src->ranOut = true;
    std::memcpy(out, src->data + src->pos, take);
    src->pos += take;
    return static_cast<int>(take);
}

// In readGif the handle is declared after the Source it reads from, so it is closed first on each
// way out.
struct Closer {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Grey of each index of a colour table; black past its end.
void greyTable(const ColorMapObject* map, unsigned char* grey) {
    for (int i = 0; i < 256; ++i)
        grey[i] = map ? 0 : static_cast<unsigned char>(i);
    if (!map)
        return;
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        const GifColorType& c = map->Colors[i];
        grey[i] = static_cast<unsigned char>((unsigned{c.Blue} + c.Green + c.Red) / 3);
    }
}

// LZW codes are at least two bits wide and stand for at most 4096 pixels,
// so a frame needs at least this many bytes of data.
std::uint64_t leastDataBytes(std::uint64_t pixels) { return pixels * 2 / (4096 * 8); }

// A walk through the records of a GIF, frame by frame, composing each on
// the logical screen.
class GifWalk {
public:
    GifWalk(const unsigned char* data, std::size_t size, const std::string& name) : src_{data, size}, name_(name) {}

    // Opens the file and checks the screen; false with the reason in error.
    bool open() {
        int code = 0;
        gif_.reset(DGifOpen(&src_, readBytes, &code));
        if (!gif_)
            return fail(code);
        return true;
    }

    // Moves to the next frame's descriptor, taking its graphic control
    // extension on the way: 1 at a frame, 0 at the end, -1 on an error.
    int next() {
        gcb_ = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR)
                return fail(gif_->Error), -1;
            if (type == TERMINATE_RECORD_TYPE)
                return 0;
            if (type == IMAGE_DESC_RECORD_TYPE)
                return DGifGetImageDesc(gif_.get()) == GIF_ERROR ? (fail(gif_->Error), -1) : 1;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR)
                    return fail(gif_->Error), -1;
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4)
                    DGifExtensionToGCB(block[0], block + 1, &gcb_);
                while (block)
                    if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR)
                        return fail(gif_->Error), -1;
            }
        }
    }

    // The screen's size, from the first frame when the screen has none.
    bool screen(std::int64_t& w, std::int64_t& h) {
        const GifImageDesc& f = gif_->Image;
        w = gif_->SWidth > 0 ? gif_->SWidth : std::int64_t{f.Left} + f.Width;
        h = gif_->SHeight > 0 ? gif_->SHeight : std::int64_t{f.Top} + f.Height;
        if (w >= 1 && h >= 1)
            return true;
        error = name_ + ": bad GIF image size " + std::to_string(w) + " x " + std::to_string(h);
        return false;
    }

    // Passes over the frame's data without decoding it.
    bool skip() {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_.get(), &codeSize, &block) == GIF_ERROR)
            return fail(gif_->Error), false;
        while (block)
            if (DGifGetCodeNext(gif_.get(), &block) == GIF_ERROR)
                return fail(gif_->Error), false;
        return true;
    }

    std::uint64_t framePixels() const {
        return static_cast<std::uint64_t>(gif_->Image.Width) * static_cast<std::uint64_t>(gif_->Image.Height);
    }
    bool enoughData() {
        if (src_.size - src_.pos >= leastDataBytes(framePixels()))
            return true;
        error = name_ + ": truncated GIF file";
        return false;
    }

    // Sets up the screen of w x h for the first frame: the background.
    void startScreen(std::int64_t w, std::int64_t h) {
        sw_ = w;
        sh_ = h;
        unsigned char frameGrey[256];
        greyTable(gif_->Image.ColorMap ? gif_->Image.ColorMap : gif_->SColorMap, frameGrey);
        background_ = frameGrey[0];
        if (gif_->SColorMap) {
            unsigned char global[256];
            greyTable(gif_->SColorMap, global);
            background_ = gif_->SBackGroundColor < gif_->SColorMap->ColorCount ? global[gif_->SBackGroundColor] : 0;
        }
        screen_.assign(static_cast<std::size_t>(w * h), background_);
        first_ = true;
    }

    // Decodes the current frame and draws it over the screen, after the
    // previous frame's disposal; screen() holds the result, row by row.
    bool draw(std::vector<GifByteType>& pixels) {
        const GifImageDesc& f = gif_->Image;
        const std::int64_t fx = f.Left, fy = f.Top, fw = f.Width, fh = f.Height;
        pixels.resize(static_cast<std::size_t>(framePixels()));
        std::vector<int> order;
        if (f.Interlace) {
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < fh; y += step[p])
                    order.push_back(y);
        } else {
            for (int y = 0; y < fh; ++y)
                order.push_back(y);
        }
        for (const int y : fw > 0 ? order : std::vector<int>{})
            if (DGifGetLine(gif_.get(), pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(fw),
                            static_cast<int>(fw)) == GIF_ERROR)
                return fail(gif_->Error), false;
        // What the previous frame asked to be done with its area.
        if (!first_) {
            if (lastDisposal_ == DISPOSE_BACKGROUND)
                fillArea(last_, background_);
            else if (lastDisposal_ == DISPOSE_PREVIOUS)
                screen_ = before_;
        }
        if (gcb_.DisposalMode == DISPOSE_PREVIOUS)
            before_ = screen_;
        unsigned char grey[256];
        greyTable(f.ColorMap ? f.ColorMap : gif_->SColorMap, grey);
        const int transparent = first_ ? NO_TRANSPARENT_COLOR : gcb_.TransparentColor;
        for (std::int64_t y = std::max<std::int64_t>(fy, 0); y < std::min(sh_, fy + fh); ++y) {
            const GifByteType* in = pixels.data() + static_cast<std::size_t>(y - fy) * static_cast<std::size_t>(fw);
            unsigned char* row = screen_.data() + static_cast<std::size_t>(y * sw_);
            for (std::int64_t x = std::max<std::int64_t>(fx, 0); x < std::min(sw_, fx + fw); ++x) {
                const GifByteType index = in[x - fx];
                if (index != transparent)
                    row[x] = grey[index];
            }
        }
        last_ = f;
        lastDisposal_ = gcb_.DisposalMode;
        first_ = false;
        return true;
    }

    const std::vector<unsigned char>& screenRows() const { return screen_; }

    std::string error;

private:
    // False: the reason is in error. Records that end early are a cut file.
    bool fail(int code) {
        if (src_.ranOut || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
            error = name_ + ": truncated GIF file";
        } else {
            const char* why = GifErrorString(code);
            error = name_ + ": cannot read the GIF file: " + (why ? why : "corrupt data");
        }
        return false;
    }

    void fillArea(const GifImageDesc& f, unsigned char value) {
        for (std::int64_t y = std::max<std::int64_t>(f.Top, 0); y < std::min<std::int64_t>(sh_, f.Top + f.Height); ++y)
            for (std::int64_t x = std::max<std::int64_t>(f.Left, 0); x < std::min<std::int64_t>(sw_, f.Left + f.Width);
                 ++x)
                screen_[static_cast<std::size_t>(y * sw_ + x)] = value;
    }

    Source src_;
    std::string name_;
    std::unique_ptr<GifFileType, Closer> gif_;
    GraphicsControlBlock gcb_{};
    std::int64_t sw_ = 0, sh_ = 0;
    unsigned char background_ = 0;
    std::vector<unsigned char> screen_, before_;
    GifImageDesc last_{};
    int lastDisposal_ = DISPOSAL_UNSPECIFIED;
    bool first_ = true;
};

std::unique_ptr<VBfns> screenContainer(const unsigned char* rows, std::int64_t w, std::int64_t h,
                                       const std::string& name) {
    PlaneFill fill(static_cast<int>(w), static_cast<int>(h), ByteMapping::asStored);
    for (std::int64_t y = 0; y < h; ++y) {
        float* row = fill.rowBuffer();
        const unsigned char* in = rows + static_cast<std::size_t>(y * w);
        for (std::int64_t x = 0; x < w; ++x)
            row[x] = in[x];
        fill.commitRow();
    }
    return fill.finish(name);
}

std::string noImage(const std::string& name) { return name + ": cannot read the GIF file: it holds no image"; }

// The frames of a GIF, composed once when the reader opens: one byte a
// pixel and frame.
class GifFrames : public FrameReader {
public:
    GifFrames(std::int64_t w, std::int64_t h, int frames, std::string name)
        : w_(w), h_(h), frames_(frames), name_(std::move(name)) {}
    int frames() const override { return frames_; }
    int width() const override { return static_cast<int>(w_); }
    int height() const override { return static_cast<int>(h_); }
    FileOutcome read(int index) override {
        FileOutcome out;
        try {
            out.image = screenContainer(screens_.data() + static_cast<std::size_t>(index) * w_ * h_, w_, h_, name_);
        } catch (const std::bad_alloc&) {
            out.error = outOfMemoryText(name_, w_, h_);
        }
        return out;
    }
    // Straight from the composed screen: no container.
    std::string readValues(int index, float* out) override {
        const unsigned char* screen = screens_.data() + static_cast<std::size_t>(index) * w_ * h_;
        const std::size_t stride = columnBandStride(static_cast<std::size_t>(w_));
        try {
            std::vector<float> band(stride * kColumnBandRows);
            for (std::int64_t y0 = 0; y0 < h_; y0 += kColumnBandRows) {
                const int n = static_cast<int>(std::min<std::int64_t>(kColumnBandRows, h_ - y0));
                for (int r = 0; r < n; ++r) {
                    const unsigned char* in = screen + static_cast<std::size_t>((y0 + r) * w_);
                    float* row = band.data() + static_cast<std::size_t>(r) * stride;
                    for (std::int64_t x = 0; x < w_; ++x)
                        row[x] = in[x];
                }
                rowsToColumns(band.data(), stride, n, static_cast<int>(w_), static_cast<std::size_t>(h_),
                              static_cast<int>(y0), out);
            }
        } catch (const std::bad_alloc&) {
            return outOfMemoryText(name_, w_, h_);
        }
        return {};
    }
    bool valuesInParallel() const override { return true; }
    std::optional<FrameTraits> traits() const override {
        return FrameTraits{PixelSize{}, ByteMapping::asStored, SampleDepth::bits8};
    }
    std::vector<unsigned char> screens_;

private:
    std::int64_t w_, h_;
    int frames_;
    std::string name_;
};

}  // namespace

bool looksLikeGif(const unsigned char* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

FileOutcome readGif(const unsigned char* data, std::size_t size, const std::string& name) {
    FileOutcome out;
    GifWalk walk(data, size, name);
    std::int64_t w = 0, h = 0;
    const int at = walk.open() ? walk.next() : -1;
    if (at == 0)
        walk.error = walk.error.empty() ? noImage(name) : walk.error;
    if (at != 1 || !walk.screen(w, h) || !(out.error = sizeRefusal(name, w, h)).empty() || !walk.enoughData()) {
        if (out.error.empty())
            out.error = walk.error;
        return out;
    }
    const std::uint64_t pixels = walk.framePixels();
    out.error = admissionRefusal(name, w, h, pixels + static_cast<std::uint64_t>(w * h));
    if (!out.error.empty())
        return out;
    try {
        std::vector<GifByteType> indices;
        walk.startScreen(w, h);
        if (!walk.draw(indices)) {
            out.error = walk.error;
            return out;
        }
        out.image = screenContainer(walk.screenRows().data(), w, h, name);
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, w, h);
    }
    return out;
}

std::unique_ptr<FrameReader> openGifFrames(const unsigned char* data, std::size_t size, const std::string& name,
                                           std::string& error) {
    // First the frames are counted without decoding them, so that the memory
    // of all of them is asked for before any is made.
    std::int64_t w = 0, h = 0;
    std::uint64_t largest = 0;
    int frames = 0;
    {
        GifWalk walk(data, size, name);
        int at = walk.open() ? walk.next() : -1;
        if (at == 1 && !walk.screen(w, h))
            at = -1;
        if (at == 1 && !(error = sizeRefusal(name, w, h)).empty())
            return nullptr;
        while (at == 1) {
            if (frames == INT32_MAX || !walk.enoughData() || !walk.skip()) {
                at = -1;
                break;
            }
            largest = std::max(largest, walk.framePixels());
            ++frames;
            at = walk.next();
        }
        if (at < 0 || frames == 0) {
            error = at < 0 ? walk.error : noImage(name);
            return nullptr;
        }
    }
    const std::uint64_t screens = static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(w * h);
    error = admissionRefusal(name, w, h, screens + largest + 2 * static_cast<std::uint64_t>(w * h));
    if (!error.empty())
        return nullptr;
    try {
        auto reader = std::make_unique<GifFrames>(w, h, frames, name);
        reader->screens_.resize(static_cast<std::size_t>(screens));
        GifWalk walk(data, size, name);
        std::vector<GifByteType> indices;
        walk.open();
        for (int k = 0; k < frames; ++k) {
            if (walk.next() != 1 || (k == 0 && (walk.startScreen(w, h), false)) || !walk.draw(indices)) {
                error = walk.error.empty() ? name + ": the GIF file changed while it was read" : walk.error;
                return nullptr;
            }
            std::memcpy(reader->screens_.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(w * h),
                        walk.screenRows().data(), static_cast<std::size_t>(w * h));
        }
        return reader;
    } catch (const std::bad_alloc&) {
        error = outOfMemoryText(name, w, h);
        return nullptr;
    }
}

}  // namespace quvo
