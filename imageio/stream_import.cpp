#include "stream_import.h"

#include "image_import.h"
#include "memory_admission.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace quvo {

namespace {

// The bytes read so far, grown only after the admission allows it.
class StreamBytes {
public:
    StreamBytes(int fd, const std::string& name) : fd_(fd), name_(name) {}

    const std::string& bytes() const { return bytes_; }
    const std::string& failure() const { return failure_; }
    bool ended() const { return ended_; }

    // Reads until size() is at least want or the stream ends; false when the
    // stream cannot be read or memory does not allow it (failure() says why).
    bool fill(std::uint64_t want) {
        while (!ended_ && bytes_.size() < want) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(want - bytes_.size(), 1 << 20));
            if (!reserve(bytes_.size() + chunk))
                return false;
            const std::size_t have = bytes_.size();
            bytes_.resize(have + chunk);
            const ssize_t n = ::read(fd_, bytes_.data() + have, chunk);
            if (n < 0 && errno == EINTR) {
                bytes_.resize(have);
                continue;
            }
            if (n < 0) {
                bytes_.resize(have);
                failure_ = name_ + ": cannot be read: " + std::strerror(errno);
                return false;
            }
            bytes_.resize(have + static_cast<std::size_t>(n));
            ended_ = n == 0;
        }
        return true;
    }

    // Reads to the stream's end.
    bool fillAll() { return fill(UINT64_MAX); }

private:
    // A larger block is asked for while the old one is still held.
    bool reserve(std::uint64_t size) {
        if (size <= bytes_.capacity())
            return true;
        const std::uint64_t grown = std::max<std::uint64_t>(size, 2 * static_cast<std::uint64_t>(bytes_.capacity()));
        std::string why = memoryRefusal(name_, grown + bytes_.capacity());
        if (!why.empty()) {
            // Exactly what is needed may still fit where doubling does not.
            why = memoryRefusal(name_, size + bytes_.capacity());
            if (!why.empty()) {
                failure_ = why;
                return false;
            }
            bytes_.reserve(static_cast<std::size_t>(size));
            return true;
        }
        bytes_.reserve(static_cast<std::size_t>(grown));
        return true;
    }

    int fd_;
    const std::string& name_;
    std::string bytes_;
    std::string failure_;
    bool ended_ = false;
};

std::uint32_t little32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8 |
                                      static_cast<unsigned char>(b[at + 2]) << 16) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint32_t big32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1]) << 16 |
                                      static_cast<unsigned char>(b[at + 2]) << 8 |
                                      static_cast<unsigned char>(b[at + 3]));
}

// The bytes a binary Netpbm image (P4, P5, P6) takes, header included, once
// its header is read; nothing for text ones or a header not yet complete.
std::optional<std::uint64_t> netpbmLength(StreamBytes& in) {
    // A header is a few dozen bytes; comments may make it longer.
    if (!in.fill(4096))
        return std::nullopt;
    const std::string& b = in.bytes();
    if (b.size() < 3 || b[0] != 'P' || (b[1] != '4' && b[1] != '5' && b[1] != '6'))
        return std::nullopt;
    std::size_t at = 2;
    std::uint64_t fields[3] = {};
    const int count = b[1] == '4' ? 2 : 3;
    for (int k = 0; k < count; ++k) {
        while (at < b.size() && (std::isspace(static_cast<unsigned char>(b[at])) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n')
                    ++at;
            else
                ++at;
        }
        if (at >= b.size() || !std::isdigit(static_cast<unsigned char>(b[at])))
            return std::nullopt;
        std::uint64_t v = 0;
        while (at < b.size() && std::isdigit(static_cast<unsigned char>(b[at])) && v < (1ull << 40))
            v = v * 10 + static_cast<std::uint64_t>(b[at++] - '0');
        fields[k] = v;
    }
    // One white-space byte ends the header.
    if (at >= b.size() || !std::isspace(static_cast<unsigned char>(b[at])))
        return std::nullopt;
    ++at;
    const std::uint64_t w = fields[0], h = fields[1];
    if (w == 0 || h == 0 || w > (1ull << 31) || h > (1ull << 31))
        return std::nullopt;
    std::uint64_t row = 0;
    if (b[1] == '4')
        row = (w + 7) / 8;
    else
        row = w * (b[1] == '6' ? 3 : 1) * (fields[2] > 255 ? 2 : 1);
    return at + row * h;
}

// The bytes a BMP takes: its pixels' offset and rows for an uncompressed
// one, else the file size its header states.
std::optional<std::uint64_t> bmpLength(StreamBytes& in) {
    if (!in.fill(54))
        return std::nullopt;
    const std::string& b = in.bytes();
    if (b.size() < 30 || b[0] != 'B' || b[1] != 'M')
        return std::nullopt;
    const std::uint32_t header = little32(b, 14);
    if (header < 40 || b.size() < 54)
        return little32(b, 2) != 0 ? std::optional<std::uint64_t>(little32(b, 2)) : std::nullopt;
    const std::uint64_t w = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(little32(b, 18)))));
    const std::uint64_t h = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(little32(b, 22)))));
    const unsigned bits = static_cast<unsigned char>(b[28]) | static_cast<unsigned char>(b[29]) << 8;
    const std::uint32_t compression = little32(b, 30);
    if ((compression == 0 || compression == 3 || compression == 6) && bits != 0)
        return little32(b, 10) + (w * bits + 31) / 32 * 4 * h;
    if (little32(b, 2) != 0)
        return little32(b, 2);
    return std::nullopt;
}

// Reads a PNG's chunks up to its IEND; false when the stream does not hold
// such chunks (the reader will say what is wrong with what was read).
bool readPngChunks(StreamBytes& in) {
    std::uint64_t at = 8;
    while (in.fill(at + 8) && in.bytes().size() >= at + 8) {
        const std::string& b = in.bytes();
        const std::uint64_t length = big32(b, static_cast<std::size_t>(at));
        const std::string type = b.substr(static_cast<std::size_t>(at + 4), 4);
        for (char c : type)
            if (!std::isalpha(static_cast<unsigned char>(c)))
                return false;
        at += 12 + length;
        if (!in.fill(at))
            return false;
        if (type == "IEND")
            return true;
    }
    return false;
}

// One byte more than the image's own: a stream that goes on is refused.
std::string trailingRefusal(StreamBytes& in, std::uint64_t length, const std::string& name) {
    if (!in.fill(length + 1))
        return in.failure();
    if (in.bytes().size() > length)
        return name + ": more bytes follow the image than its header states (" + std::to_string(length) +
               " bytes)";
    return {};
}

}  // namespace

FileOutcome importStream(int fd, const std::string& name) {
    StreamBytes in(fd, name);
    std::optional<std::uint64_t> length;
    bool png = false;
    if (!in.fill(8))
        return FileOutcome::refused(in.failure());
    const std::string& head = in.bytes();
    if (head.size() >= 8 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        png = true;
    else if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M')
        length = bmpLength(in);
    else if (head.size() >= 2 && head[0] == 'P')
        length = netpbmLength(in);
    if (!in.failure().empty())
        return FileOutcome::refused(in.failure());

    if (png) {
        if (readPngChunks(in)) {
            if (std::string why = trailingRefusal(in, in.bytes().size(), name); !why.empty())
                return FileOutcome::refused(why);
        }
    } else if (length) {
        if (!in.fill(*length))
            return FileOutcome::refused(in.failure());
        // Fewer bytes than the header states: the reader calls it truncated.
        if (in.bytes().size() >= *length) {
            if (std::string why = trailingRefusal(in, *length, name); !why.empty())
                return FileOutcome::refused(why);
        }
    } else if (!in.fillAll()) {
        return FileOutcome::refused(in.failure());
    }
    if (!in.failure().empty())
        return FileOutcome::refused(in.failure());
    return importImageData(in.bytes().data(), in.bytes().size(), "", name);
}

}  // namespace quvo
