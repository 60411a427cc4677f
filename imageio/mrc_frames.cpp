// MRC files (MRC2014 and the older forms it grew from): a 1024-byte header,
// an extended header of NSYMBT bytes, then NZ sections of NY rows of NX
// samples, x running fastest. Each section is a frame; the first row of a
// section is y = 0, as the first row of every other format is. The byte
// order is the header's machine stamp (0x44 little-endian, 0x11 big), or
// when that is missing the one in which the header makes sense.
#include "frame_readers.h"

#include "file_names.h"
#include "plane_fill.h"
#include "pixel_size.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace quvo {

namespace {

constexpr std::size_t kHeaderBytes = 1024;

std::uint32_t word(const unsigned char* p, bool little) {
    return little ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                        std::uint32_t{p[3]} << 24
                  : std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
                        std::uint32_t{p[0]} << 24;
}

std::int32_t integer(const unsigned char* head, std::size_t at, bool little) {
    return static_cast<std::int32_t>(word(head + at, little));
}

float real(const unsigned char* head, std::size_t at, bool little) { return std::bit_cast<float>(word(head + at, little)); }

// Bytes a sample of a mode takes; 0 for the modes that are no grey image.
int sampleBytes(std::int32_t mode) {
    switch (mode) {
    case 0: return 1;   // signed 8-bit integers
    case 1: return 2;   // signed 16-bit integers
    case 2: return 4;   // 32-bit floats
    case 6: return 2;   // unsigned 16-bit integers
    case 12: return 2;  // 16-bit floats
    default: return 0;
    }
}

bool plausible(const unsigned char* head, bool little) {
    const std::int32_t nx = integer(head, 0, little), ny = integer(head, 4, little), nz = integer(head, 8, little);
    const std::int32_t mode = integer(head, 12, little);
    return nx > 0 && ny > 0 && nz > 0 && (sampleBytes(mode) != 0 || mode == 3 || mode == 4 || mode == 101);
}

// The byte order of the header: the machine stamp, else the order that
// gives a header that makes sense.
bool littleEndian(const unsigned char* head) {
    if (head[212] == 0x44 || head[212] == 0x41)
        return true;
    if (head[212] == 0x11)
        return false;
    return plausible(head, true) || !plausible(head, false);
}

float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
    const int exponent = (h >> 10) & 0x1f;
    std::uint32_t mantissa = h & 0x3ffu;
    if (exponent == 0x1f)
        return std::bit_cast<float>(sign | 0x7f800000u | mantissa << 13);
    if (exponent == 0) {
        // Subnormal halves are normal floats.
        const float v = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -v : v;
    }
    return std::bit_cast<float>(sign | static_cast<std::uint32_t>(exponent - 15 + 127) << 23 | mantissa << 13);
}

class MrcFrames : public FrameReader {
public:
    MrcFrames(std::unique_ptr<ByteSource> source, std::string name) : source_(std::move(source)), name_(std::move(name)) {}

    // Reads and checks the header; an empty string when the file is fine.
    std::string open() {
        unsigned char head[kHeaderBytes];
        if (!source_->readAt(0, head, sizeof head))
            return name_ + ": truncated MRC file";
        little_ = littleEndian(head);
        nx_ = integer(head, 0, little_);
        ny_ = integer(head, 4, little_);
        nz_ = integer(head, 8, little_);
        mode_ = integer(head, 12, little_);
        if (nx_ < 1 || ny_ < 1 || nz_ < 1)
            return name_ + ": bad MRC image size " + std::to_string(nx_) + " x " + std::to_string(ny_) + " x " +
                   std::to_string(nz_);
        bytes_ = sampleBytes(mode_);
        if (bytes_ == 0)
            return name_ + ": unsupported MRC mode " + std::to_string(mode_) +
                   " (quvo reads modes 0, 1, 2, 6 and 12)";
        std::string why = sizeRefusal(name_, static_cast<std::uint64_t>(nx_), static_cast<std::uint64_t>(ny_));
        if (!why.empty())
            return why;
        const std::int32_t extended = integer(head, 92, little_);
        if (extended < 0)
            return name_ + ": corrupt MRC file: extended header of " + std::to_string(extended) + " bytes";
        dataStart_ = kHeaderBytes + static_cast<std::uint64_t>(extended);
        sectionBytes_ = static_cast<std::uint64_t>(nx_) * static_cast<std::uint64_t>(ny_) * bytes_;
        // Within the pixel limit and 2^31 sections the product cannot overflow.
        const std::uint64_t dataBytes = sectionBytes_ * static_cast<std::uint64_t>(nz_);
        if (dataStart_ > source_->size() || dataBytes > source_->size() - dataStart_)
            return name_ + ": truncated MRC file: its header gives " + std::to_string(dataStart_ + dataBytes) +
                   " bytes, the file holds " + std::to_string(source_->size());
        // The cell's length over the samples along it, in angstroms.
        const std::int32_t mx = integer(head, 28, little_), my = integer(head, 32, little_);
        const float xlen = real(head, 40, little_), ylen = real(head, 44, little_);
        if (mx > 0 && my > 0 && std::isfinite(xlen) && std::isfinite(ylen) && xlen > 0 && ylen > 0)
            size_ = makePixelSize(roundSignificant(static_cast<double>(xlen) / mx, 7),
                                  roundSignificant(static_cast<double>(ylen) / my, 7), LengthUnit::angstrom);
        return {};
    }

    int frames() const override { return nz_; }
    int width() const override { return nx_; }
    int height() const override { return ny_; }

    FileOutcome read(int index) override {
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(nx_) * static_cast<std::uint64_t>(bytes_);
        FileOutcome out = readStoredFrame(*source_, dataStart_ + static_cast<std::uint64_t>(index) * sectionBytes_,
                                            nx_, ny_, rowBytes, ByteMapping::linear, name_, "MRC",
                                            [this](const unsigned char* in, float* row) { convertRow(in, row); });
        if (out.image)
            out.image->setpixelsize(size_);
        return out;
    }

    std::string readValues(int index, float* out) override {
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(nx_) * static_cast<std::uint64_t>(bytes_);
        return readStoredValues(*source_, dataStart_ + static_cast<std::uint64_t>(index) * sectionBytes_, nx_, ny_,
                                rowBytes, name_, "MRC",
                                [this](const unsigned char* in, float* row) { convertRow(in, row); }, out);
    }
    bool valuesInParallel() const override { return true; }

private:
    std::uint16_t half(const unsigned char* p) const {
        return little_ ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : static_cast<std::uint16_t>(p[1] | p[0] << 8);
    }

    void convertRow(const unsigned char* in, float* out) const {
        for (int x = 0; x < nx_; ++x, in += bytes_) {
            switch (mode_) {
            case 0: out[x] = static_cast<float>(static_cast<std::int8_t>(in[0])); break;
            case 1: out[x] = static_cast<float>(static_cast<std::int16_t>(half(in))); break;
            case 2: out[x] = std::bit_cast<float>(word(in, little_)); break;
            case 6: out[x] = static_cast<float>(half(in)); break;
            default: out[x] = halfToFloat(half(in)); break;
            }
        }
    }

    std::unique_ptr<ByteSource> source_;
    std::string name_;
    bool little_ = true;
    std::int32_t nx_ = 0, ny_ = 0, nz_ = 0, mode_ = 0;
    int bytes_ = 0;
    std::uint64_t dataStart_ = 0, sectionBytes_ = 0;
    PixelSize size_;
};

}  // namespace

bool isMrcName(const std::string& path) {
    for (const char* ext : {".mrc", ".mrcs", ".st", ".ali", ".map"})
        if (endsWithNoCase(path, ext))
            return true;
    return false;
}

bool looksLikeMrc(const unsigned char* head, std::size_t size, bool mrcName) {
    if (size >= 212 && std::memcmp(head + 208, "MAP ", 4) == 0)
        return true;
    return mrcName && size >= 213 && plausible(head, littleEndian(head));
}

std::unique_ptr<FrameReader> openMrcFrames(std::unique_ptr<ByteSource> source, const std::string& name,
                                           std::string& error) {
    auto reader = std::make_unique<MrcFrames>(std::move(source), name);
    error = reader->open();
    if (!error.empty())
        return nullptr;
    return reader;
}

}  // namespace quvo
