// JPEG through libjpeg: grey files as decoded, colour ones as the library's
// RGB, CMYK ones (stored inverted, as Adobe writes them) as C x K, M x K and
// Y x K. Data that end before the last scan does are refused, not filled in
// the way the library would otherwise fill them.
#include "format_readers.h"

#include "plane_fill.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace quvo {

namespace {

struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool ranOut = false;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* f = reinterpret_cast<Failure*>(cinfo->err);
    std::longjmp(f->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// The whole file is in memory: asking for more means the data have ended.
void initSource(j_decompress_ptr) {}
boolean fillInput(j_decompress_ptr cinfo) {
    reinterpret_cast<Failure*>(cinfo->err)->ranOut = true;
    onError(reinterpret_cast<j_common_ptr>(cinfo));
}
void skipInput(j_decompress_ptr cinfo, long n) {
    if (n <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(n) > src->bytes_in_buffer)
        fillInput(cinfo);
    src->next_input_byte += n;
    src->bytes_in_buffer -= static_cast<std::size_t>(n);
}
void termSource(j_decompress_ptr) {}

struct Decompress {
    jpeg_decompress_struct cinfo{};
    bool made = false;
    ~Decompress() {
        if (made)
            jpeg_destroy_decompress(&cinfo);
    }
};

}  // namespace

bool looksLikeJpeg(const unsigned char* data, std::size_t size) {
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

FileOutcome readJpeg(const unsigned char* data, std::size_t size, const std::string& name) {
    FileOutcome out;
    Failure failure;
    Decompress d;
    jpeg_source_mgr src{};
    std::optional<PlaneFill> fill;
    std::vector<unsigned char> row;
    d.cinfo.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = onError;
    failure.mgr.emit_message = onMessage;
    if (setjmp(failure.jump)) {
        if (failure.ranOut) {
            out.error = name + ": truncated JPEG file";
        } else {
            char text[JMSG_LENGTH_MAX] = {};
            (*failure.mgr.format_message)(reinterpret_cast<j_common_ptr>(&d.cinfo), text);
            out.error = name + ": cannot read the JPEG file: " + text;
        }
        out.image.reset();
        return out;
    }
    jpeg_create_decompress(&d.cinfo);
    d.made = true;
    src.next_input_byte = data;
    src.bytes_in_buffer = size;
    src.init_source = initSource;
    src.fill_input_buffer = fillInput;
    src.skip_input_data = skipInput;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = termSource;
    d.cinfo.src = &src;
    jpeg_read_header(&d.cinfo, TRUE);

    const std::uint64_t w = d.cinfo.image_width, h = d.cinfo.image_height;
    // Huffman-coded sequential data take at least two bits a block (a DC
    // difference and an end of block): fewer bytes than that cannot hold the
    // pixels, and are refused before anything is allocated.
    if (!d.cinfo.progressive_mode && !d.cinfo.arith_code) {
        std::uint64_t blocks = 0;
        for (int c = 0; c < d.cinfo.num_components; ++c)
            blocks += std::uint64_t{d.cinfo.comp_info[c].width_in_blocks} * d.cinfo.comp_info[c].height_in_blocks;
        if (src.bytes_in_buffer < blocks / 4) {
            out.error = name + ": truncated JPEG file";
            return out;
        }
    }
    const J_COLOR_SPACE in = d.cinfo.jpeg_color_space;
    const bool cmyk = in == JCS_CMYK || in == JCS_YCCK;
    d.cinfo.out_color_space = in == JCS_GRAYSCALE ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    const std::uint64_t components = d.cinfo.out_color_space == JCS_GRAYSCALE ? 1 : cmyk ? 4 : 3;
    // A progressive file is held as coefficients, two bytes each, before any
    // row comes out; a sequential one needs a few rows of blocks.
    std::uint64_t scratch = w * components * 32;
    if (d.cinfo.progressive_mode || d.cinfo.buffered_image)
        scratch += w * h * static_cast<std::uint64_t>(d.cinfo.num_components) * 2;
    out.error = admissionRefusal(name, w, h, scratch);
    if (!out.error.empty())
        return out;
    try {
        fill.emplace(static_cast<int>(w), static_cast<int>(h), ByteMapping::asStored);
        row.assign(static_cast<std::size_t>(w * components), 0);
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, w, h);
        return out;
    }
    jpeg_start_decompress(&d.cinfo);
    const int n = static_cast<int>(w);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW at = row.data();
        if (jpeg_read_scanlines(&d.cinfo, &at, 1) != 1) {
            out.error = name + ": truncated JPEG file";
            return out;
        }
        float* grey = fill->rowBuffer();
        const unsigned char* p = row.data();
        if (components == 1) {
            for (int x = 0; x < n; ++x)
                grey[x] = p[x];
        } else if (components == 3) {
            for (int x = 0; x < n; ++x, p += 3)
                grey[x] = static_cast<float>((unsigned{p[2]} + p[1] + p[0]) / 3);
        } else {
            for (int x = 0; x < n; ++x, p += 4) {
                const unsigned k = p[3];
                grey[x] = static_cast<float>((p[2] * k / 255 + p[1] * k / 255 + p[0] * k / 255) / 3);
            }
        }
        fill->commitRow();
    }
    out.error.clear();
    out.image = fill->finish(name);
    return out;
}

}  // namespace quvo
