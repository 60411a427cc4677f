// GIF through giflib: the first frame on its logical screen. Pixels outside
// the frame's rectangle take the background colour of the global colour
// table, or index 0 of the frame's table without one; the transparent index
// keeps its stored colour. A file without any colour table shows its indices
// as grey levels.
#include "format_readers.h"

#include "plane_fill.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace quvo {

namespace {

struct Source {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
    bool ranOut = false;
};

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

struct Closer {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Grey of each index of a colour table; black past its end.
void greyTable(const ColorMapObject* map, float* grey) {
    for (int i = 0; i < 256; ++i)
        grey[i] = map ? 0.0f : static_cast<float>(i);
    if (!map)
        return;
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        const GifColorType& c = map->Colors[i];
        grey[i] = static_cast<float>((unsigned{c.Blue} + c.Green + c.Red) / 3);
    }
}

// LZW codes are at least two bits wide and stand for at most 4096 pixels,
// so a frame needs at least this many bytes of data.
std::uint64_t leastDataBytes(std::uint64_t pixels) { return pixels * 2 / (4096 * 8); }

}  // namespace

bool looksLikeGif(const unsigned char* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

FileOutcome readGif(const unsigned char* data, std::size_t size, const std::string& name) {
    FileOutcome out;
    Source src{data, size};
    int error = 0;
    std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&src, readBytes, &error));
    auto failed = [&](int code) {
        if (src.ranOut || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON)
            return name + ": truncated GIF file";
        const char* why = GifErrorString(code);
        return name + ": cannot read the GIF file: " + (why ? why : "corrupt data");
    };
    if (!gif) {
        out.error = failed(error);
        return out;
    }
    // Up to the first image descriptor; extensions are skipped.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            out.error = failed(gif->Error);
            return out;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type == TERMINATE_RECORD_TYPE) {
            out.error = name + ": cannot read the GIF file: it holds no image";
            return out;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                out.error = failed(gif->Error);
                return out;
            }
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    out.error = failed(gif->Error);
                    return out;
                }
            }
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        out.error = failed(gif->Error);
        return out;
    }
    const GifImageDesc& frame = gif->Image;
    const std::int64_t fx = frame.Left, fy = frame.Top, fw = frame.Width, fh = frame.Height;
    // A screen of no size is the frame's own.
    const std::int64_t sw = gif->SWidth > 0 ? gif->SWidth : fx + fw;
    const std::int64_t sh = gif->SHeight > 0 ? gif->SHeight : fy + fh;
    if (sw < 1 || sh < 1) {
        out.error = name + ": bad GIF image size " + std::to_string(sw) + " x " + std::to_string(sh);
        return out;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(sw), h = static_cast<std::uint64_t>(sh);
    out.error = sizeRefusal(name, w, h);
    if (!out.error.empty())
        return out;
    const std::uint64_t framePixels = static_cast<std::uint64_t>(fw) * static_cast<std::uint64_t>(fh);
    if (size - src.pos < leastDataBytes(framePixels)) {
        out.error = name + ": truncated GIF file";
        return out;
    }
    out.error = admissionRefusal(name, w, h, framePixels + static_cast<std::uint64_t>(fw));
    if (!out.error.empty())
        return out;

    float grey[256];
    greyTable(frame.ColorMap ? frame.ColorMap : gif->SColorMap, grey);
    float background = grey[0];
    if (gif->SColorMap) {
        float global[256];
        greyTable(gif->SColorMap, global);
        background = gif->SBackGroundColor < gif->SColorMap->ColorCount ? global[gif->SBackGroundColor] : 0.0f;
    }
    try {
        // The frame's indices in row order, however they are stored.
        std::vector<GifByteType> pixels(static_cast<std::size_t>(framePixels));
        std::vector<int> order;
        for (int y = 0; y < fh; ++y)
            order.push_back(y);
        if (frame.Interlace) {
            order.clear();
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < fh; y += step[p])
                    order.push_back(y);
        }
        for (const int y : fw > 0 ? order : std::vector<int>{}) {
            if (DGifGetLine(gif.get(), pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(fw),
                            static_cast<int>(fw)) == GIF_ERROR) {
                out.error = failed(gif->Error);
                return out;
            }
        }
        PlaneFill fill(static_cast<int>(w), static_cast<int>(h), ByteMapping::asStored);
        for (std::int64_t y = 0; y < sh; ++y) {
            float* row = fill.rowBuffer();
            std::fill(row, row + sw, background);
            if (y >= fy && y < fy + fh) {
                const GifByteType* in = pixels.data() + static_cast<std::size_t>(y - fy) * static_cast<std::size_t>(fw);
                for (std::int64_t x = std::max<std::int64_t>(fx, 0); x < std::min(sw, fx + fw); ++x)
                    row[x] = grey[in[x - fx]];
            }
            fill.commitRow();
        }
        out.image = fill.finish(name);
        out.error.clear();
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, w, h);
    }
    return out;
}

}  // namespace quvo
