// WebP through libwebp: the colour as the library decodes it, alpha ignored
// (a lossless file keeps the colours stored under transparent pixels); of an
// animation the first frame on its canvas.
#include "format_readers.h"

#include "plane_fill.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quvo {

namespace {

struct AnimDecoderFree {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

struct DemuxFree {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The bytes the RIFF header says the file holds.
std::uint64_t statedSize(const unsigned char* data) {
    // Bytes 4 to 7 hold the size in little-endian order, not counting the 8 bytes of the tag and
    // the size itself: a stated 992 means a file of 1000 bytes. The 64-bit sum cannot wrap. The
    // caller must have at least 8 bytes.
    const std::uint64_t riff = std::uint64_t{data[4]} | std::uint64_t{data[5]} << 8 |
                               std::uint64_t{data[6]} << 16 | std::uint64_t{data[7]} << 24;
    return riff + 8;
}

// VP8_STATUS_NOT_ENOUGH_DATA has no case here because readWebp reports it as a truncated file
// before asking for a text.
std::string statusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    default: return "corrupt data";
    }
}

// Rows of grey values from packed colour samples of the given stride.
std::unique_ptr<VBfns> fromColour(const std::uint8_t* pixels, int w, int h, int bytesPerPixel, std::size_t stride,
                                  const std::string& name) {
    PlaneFill fill(w, h, ByteMapping::asStored);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = pixels + static_cast<std::size_t>(y) * stride;
        float* grey = fill.rowBuffer();
        // The mean of the three colour samples in whole numbers, rounded down: 10, 20 and 31 sum
        // to 61 and give 20. Stepping by bytesPerPixel skips the alpha byte of RGBA pixels.
        for (int x = 0; x < w; ++x, p += bytesPerPixel)
            grey[x] = static_cast<float>((unsigned{p[2]} + p[1] + p[0]) / 3);
        fill.commitRow();
    }
    return fill.finish(name);
}

// Expects w and h as read from the file's features, and checks them against the decoder's canvas
// before any pixel is used. It may throw std::bad_alloc, which readWebp catches.
FileOutcome readAnimation(const unsigned char* data, std::size_t size, int w, int h, const std::string& name) {
    FileOutcome out;
    const WebPData bytes{data, size};
    {
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        // The partial parse is used for its state, which tells a corrupt file from one that ends
        // too early. The demuxer is needed for this check only and is freed at the end of the
        // block, before the decoder is made.
        const std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemuxPartial(&bytes, &state));
        if (state != WEBP_DEMUX_DONE) {
            out.error = state == WEBP_DEMUX_PARSE_ERROR ? name + ": cannot read the WebP file: corrupt data"
                                                        : name + ": truncated WebP file";
            return out;
        }
    }
    // The decoder keeps the canvas of RGBA samples and one more of the
    // frame before.
    out.error = admissionRefusal(name, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                 std::uint64_t{8} * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h));
    // The extra memory asked for is two canvases of 4 bytes a pixel: 1000 x 500 pixels need
    // 4,000,000 bytes.
    if (!out.error.empty())
        return out;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // Plain RGBA, not the premultiplied mode, which would scale the colours by their alpha.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> dec(WebPAnimDecoderNew(&bytes, &options));
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The order matters: the decoder is tested for null before use, and info is filled before its
    // canvas size is compared. One call to WebPAnimDecoderGetNext gives the first frame.
    if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info) || !WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp) ||
        static_cast<int>(info.canvas_width) != w || static_cast<int>(info.canvas_height) != h) {
        out.error = name + ": cannot read the WebP file: corrupt data";
        return out;
    }
    // The canvas belongs to the decoder, so the grey values are taken while dec is still alive.
    out.image = fromColour(canvas, w, h, 4, static_cast<std::size_t>(w) * 4, name);
    out.error.clear();
    return out;
}

}  // namespace

// The length test comes first so that neither comparison reads past the end; bytes 4 to 7, the
// stated size, are not looked at.
bool looksLikeWebp(const unsigned char* data, std::size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

FileOutcome readWebp(const unsigned char* data, std::size_t size, const std::string& name) {
    FileOutcome out;
    // statedSize reads the header without a length check, so data must already have passed a test
    // such as looksLikeWebp. Bytes after the stated end are accepted.
    if (statedSize(data) > size) {
        out.error = name + ": truncated WebP file";
        return out;
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode got = WebPGetFeatures(data, size, &features);
    if (got != VP8_STATUS_OK) {
        out.error = got == VP8_STATUS_NOT_ENOUGH_DATA ? name + ": truncated WebP file"
                                                      : name + ": cannot read the WebP file: " + statusText(got);
        return out;
    }
    const int w = features.width, h = features.height;
    if (w < 1 || h < 1) {
        out.error = name + ": bad WebP image size " + std::to_string(w) + " x " + std::to_string(h);
        return out;
    }
    try {
        if (features.has_animation)
            return readAnimation(data, size, w, h, name);
        const std::size_t stride = static_cast<std::size_t>(w) * 3;
        // Beyond the image itself, this path holds one packed RGB buffer of 3 bytes a pixel, so
        // the check comes before that buffer is allocated.
        out.error = admissionRefusal(name, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                     static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(h));
        if (!out.error.empty())
            return out;
        std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(h));
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) {
            out.error = name + ": cannot read the WebP file: library version mismatch";
            return out;
        }
        config.output.colorspace = MODE_RGB;
        // With external memory libwebp decodes straight into rgb, within the stride and size
        // given, and does not own it; rgb must outlive the decode.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = rgb.data();
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = rgb.size();
        const VP8StatusCode status = WebPDecode(data, size, &config);
        // Called whether or not the decode succeeded; it leaves rgb alone, because the buffer is
        // marked as external.
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK) {
            out.error = status == VP8_STATUS_NOT_ENOUGH_DATA ? name + ": truncated WebP file"
                                                             : name + ": cannot read the WebP file: " + statusText(status);
            return out;
        }
        out.image = fromColour(rgb.data(), w, h, 3, stride, name);
        out.error.clear();
    } catch (const std::bad_alloc&) {
        // Reached from the animation path too, since readAnimation is called inside the try block.
        out.error = outOfMemoryText(name, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    }
    return out;
}

}  // namespace quvo
