#include "stream_import.h"

#include "fits_io.h"
#include "format_readers.h"
#include "image_import.h"
#include "memory_admission.h"

#include <algorithm>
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
    const std::string& name() const { return name_; }
    bool ended() const { return ended_; }

    // Reads until size() is at least want or the stream ends; false when the
    // stream cannot be read or memory does not allow it (failure() says why).
    bool fill(std::uint64_t want) {
        while (!ended_ && bytes_.size() < want) {
            // At least a block a read, so that small records cost no call each.
            const std::size_t chunk = static_cast<std::size_t>(
                std::clamp<std::uint64_t>(want - bytes_.size(), std::uint64_t{1} << 16, std::uint64_t{1} << 20));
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

// The bytes of a PNG's chunks up to its IEND; nothing when the stream does
// not hold such chunks (the reader will say what is wrong with what was read).
std::optional<std::uint64_t> pngLength(StreamBytes& in) {
    std::uint64_t at = 8;
    while (in.fill(at + 8) && in.bytes().size() >= at + 8) {
        const std::string& b = in.bytes();
        const std::uint64_t length = big32(b, static_cast<std::size_t>(at));
        const std::string type = b.substr(static_cast<std::size_t>(at + 4), 4);
        for (char c : type)
            if (!std::isalpha(static_cast<unsigned char>(c)))
                return std::nullopt;
        at += 12 + length;
        if (type == "IEND")
            return at;
        // A chunk larger than memory allows is refused before it is read.
        if (!memoryRefusal(in.name(), at + 8).empty())
            return at;
    }
    return std::nullopt;
}

unsigned char byteAt(const StreamBytes& in, std::uint64_t at) {
    return static_cast<unsigned char>(in.bytes()[static_cast<std::size_t>(at)]);
}

// The bytes of a JPEG up to its EOI marker: the segments by their lengths,
// the entropy-coded data after each SOS up to the next marker that is no
// stuffed byte and no restart. Nothing when the stream ends first; libjpeg
// then judges what was read.
std::optional<std::uint64_t> jpegLength(StreamBytes& in) {
    std::uint64_t at = 2;
    for (;;) {
        if (!in.fill(at + 4) || in.bytes().size() < at + 2)
            return std::nullopt;
        // Bytes between segments are passed over, as libjpeg passes them.
        if (byteAt(in, at) != 0xff) {
            ++at;
            continue;
        }
        const unsigned marker = byteAt(in, at + 1);
        if (marker == 0xff) {  // a fill byte before the marker
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xd9)
            return at;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (in.bytes().size() < at + 2)
            return std::nullopt;
        const std::uint64_t length = std::uint64_t{byteAt(in, at)} << 8 | byteAt(in, at + 1);
        if (length < 2)
            return std::nullopt;
        at += length;
        if (marker != 0xda)
            continue;
        // Scan data: an 0xff is followed by 0 (a stuffed byte), a restart
        // marker, another 0xff, or the marker that ends the scan.
        for (;;) {
            if (!in.fill(at + 2) || in.bytes().size() < at + 2)
                return std::nullopt;
            const std::string& b = in.bytes();
            const std::size_t ff = b.find('\xff', static_cast<std::size_t>(at));
            if (ff == std::string::npos || ff + 1 >= b.size()) {
                at = ff == std::string::npos ? b.size() : ff;
                // Read on in blocks, not a byte at a time.
                if (!in.fill(at + (1 << 16)) || in.bytes().size() < at + 2)
                    return std::nullopt;
                continue;
            }
            at = ff;
            const unsigned next = byteAt(in, at + 1);
            if (next == 0 || (next >= 0xd0 && next <= 0xd7))
                at += 2;
            else if (next != 0xff)
                break;
            else
                ++at;
        }
    }
}

// The bytes of a GIF up to its trailer: the screen's colour table, then
// each extension and image with its data sub-blocks. Nothing when the
// stream ends first or a record is of no known kind; giflib then judges.
std::optional<std::uint64_t> gifLength(StreamBytes& in) {
    auto colourTable = [&](unsigned flags) -> std::uint64_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
    auto has = [&](std::uint64_t end) { return in.fill(end) && in.bytes().size() >= end; };
    if (!has(13))
        return std::nullopt;
    std::uint64_t at = 13 + colourTable(byteAt(in, 10));
    for (;;) {
        if (!has(at + 1))
            return std::nullopt;
        const unsigned record = byteAt(in, at++);
        if (record == 0x3b)
            return at;
        if (record == 0x21) {
            ++at;  // the extension's label
        } else if (record == 0x2c) {
            if (!has(at + 9))
                return std::nullopt;
            at += 9 + colourTable(byteAt(in, at + 8)) + 1;  // the descriptor, its table, the LZW code size
        } else {
            return std::nullopt;
        }
        for (;;) {
            if (!has(at + 1))
                return std::nullopt;
            const unsigned block = byteAt(in, at);
            at += 1 + block;
            if (block == 0)
                break;
        }
    }
}

// The bytes of a WebP file: its RIFF header states them.
std::optional<std::uint64_t> webpLength(StreamBytes& in) {
    if (!in.fill(12) || in.bytes().size() < 12)
        return std::nullopt;
    const std::uint64_t chunk = little32(in.bytes(), 4);
    return 8 + chunk + (chunk & 1);
}

// The value of a FITS header card's integer keyword: the keyword in its
// first 8 columns, "= " after it, the number right after any spaces.
std::optional<std::int64_t> fitsInteger(std::string_view card, std::string_view key) {
    if (key.size() > 8 || card.substr(0, key.size()) != key ||
        card.substr(key.size(), 8 - key.size()).find_first_not_of(' ') != std::string_view::npos || card[8] != '=')
        return std::nullopt;
    std::size_t at = 9;
    while (at < 80 && card[at] == ' ')
        ++at;
    const bool negative = at < 80 && card[at] == '-';
    if (at < 80 && (card[at] == '-' || card[at] == '+'))
        ++at;
    std::int64_t value = 0;
    bool digits = false;
    for (; at < 80 && std::isdigit(static_cast<unsigned char>(card[at])); ++at, digits = true) {
        if (value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (card[at] - '0');
    }
    if (!digits)
        return std::nullopt;
    return negative ? -value : value;
}

// n for a card of NAXISn, 1 to 999; 0 for any other card.
int fitsAxis(std::string_view card) {
    if (card.substr(0, 5) != "NAXIS")
        return 0;
    const std::string_view key = card.substr(0, card.substr(0, 8).find_last_not_of(' ') + 1);
    if (key.size() < 6 || key.find_first_not_of("0123456789", 5) != std::string_view::npos)
        return 0;
    int n = 0;
    for (char c : key.substr(5))
        n = n * 10 + (c - '0');
    return n;
}

// The bytes of a FITS file: each header's BITPIX, NAXISn, PCOUNT and GCOUNT
// give the size of its data, padded to blocks of 2880 bytes; the file ends
// where no XTENSION header follows. Nothing when a header cannot be read,
// its data are larger than any memory, or the stream ends inside the data's
// last block (cfitsio then judges what came).
std::optional<std::uint64_t> fitsLength(StreamBytes& in) {
    constexpr std::uint64_t kBlock = 2880;
    std::uint64_t at = 0;
    for (;;) {
        // The header: cards of 80 bytes up to END, in whole blocks.
        std::int64_t bitpix = 0, axes = 0, pcount = 0, gcount = 1;
        std::int64_t extent[1000] = {};
        bool end = false;
        while (!end) {
            if (!in.fill(at + kBlock) || in.bytes().size() < at + kBlock)
                return std::nullopt;
            for (std::uint64_t card = 0; card < kBlock && !end; card += 80) {
                const std::string_view c(in.bytes().data() + at + card, 80);
                end = c.substr(0, 8) == "END     ";
                if (auto v = fitsInteger(c, "BITPIX"))
                    bitpix = *v;
                else if (auto n = fitsInteger(c, "NAXIS"))
                    axes = *n;
                else if (auto p = fitsInteger(c, "PCOUNT"))
                    pcount = *p;
                else if (auto g = fitsInteger(c, "GCOUNT"))
                    gcount = *g;
                else if (const int k = fitsAxis(c); k != 0)
                    if (auto v = fitsInteger(c, c.substr(0, c.substr(0, 8).find_last_not_of(' ') + 1)))
                        extent[k] = *v;
            }
            at += kBlock;
        }
        if (axes < 0 || axes > 999 || pcount < 0 || gcount < 0 || bitpix == 0)
            return std::nullopt;
        // |BITPIX| / 8 * GCOUNT * (PCOUNT + NAXIS1 * ... * NAXISn), in a range no memory holds beyond.
        constexpr std::uint64_t kMost = std::uint64_t{1} << 56;
        std::uint64_t elements = axes == 0 ? 0 : 1;
        for (std::int64_t k = 1; k <= axes; ++k) {
            if (extent[k] < 0 || (extent[k] != 0 && elements > kMost / static_cast<std::uint64_t>(extent[k])))
                return std::nullopt;
            elements *= static_cast<std::uint64_t>(extent[k]);
        }
        const std::uint64_t bytes = static_cast<std::uint64_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
        if (elements + static_cast<std::uint64_t>(pcount) > kMost / std::max<std::uint64_t>(bytes, 1) /
                                                               std::max<std::uint64_t>(static_cast<std::uint64_t>(gcount), 1))
            return std::nullopt;
        const std::uint64_t data = bytes * static_cast<std::uint64_t>(gcount) *
                                   (axes == 0 ? 0 : elements + static_cast<std::uint64_t>(pcount));
        at += (data + kBlock - 1) / kBlock * kBlock;
        // The data are asked for whole, then whatever follows them tells
        // whether another header comes.
        if (std::string why = memoryRefusal(in.name(), at); !why.empty())
            return at;
        if (!in.fill(at + 8))
            return std::nullopt;
        if (in.bytes().size() < at)
            return std::nullopt;
        if (in.bytes().size() < at + 8 || in.bytes().compare(static_cast<std::size_t>(at), 8, "XTENSION") != 0)
            return at;
    }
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
    if (!in.fill(12))
        return FileOutcome::refused(in.failure());
    // How far the image reaches, from what the format's records say; TIFF
    // keeps its directory anywhere, so it is read to the stream's end.
    const auto* head = reinterpret_cast<const unsigned char*>(in.bytes().data());
    const std::size_t got = in.bytes().size();
    // Where the records break off, or the stream ends early, the reader
    // judges what was read; Netpbm's text forms and bitmaps without sizes
    // are read to the end.
    std::optional<std::uint64_t> length;
    bool toEnd = false;
    if (looksLikePng(head, got))
        length = pngLength(in);
    else if (looksLikeBmp(head, got))
        toEnd = !(length = bmpLength(in));
    else if (got >= 2 && head[0] == 'P')
        toEnd = !(length = netpbmLength(in));
    else if (looksLikeJpeg(head, got))
        length = jpegLength(in);
    else if (looksLikeGif(head, got))
        length = gifLength(in);
    else if (looksLikeWebp(head, got))
        length = webpLength(in);
    else if (looksLikeFits(head, got))
        length = fitsLength(in);
    else
        toEnd = true;
    if (!in.failure().empty())
        return FileOutcome::refused(in.failure());

    if (length) {
        // All of it asked for at once, so that a header stating more than
        // memory allows is refused before its bytes are read.
        if (std::string why = memoryRefusal(name, *length); !why.empty())
            return FileOutcome::refused(why);
        if (!in.fill(*length))
            return FileOutcome::refused(in.failure());
        // Fewer bytes than the header states: the reader calls it truncated.
        if (in.bytes().size() >= *length) {
            if (std::string why = trailingRefusal(in, *length, name); !why.empty())
                return FileOutcome::refused(why);
        }
    } else if (toEnd && !in.fillAll()) {
        return FileOutcome::refused(in.failure());
    }
    return importImageData(in.bytes().data(), std::min<std::uint64_t>(in.bytes().size(), length.value_or(UINT64_MAX)),
                           "", name);
}

}  // namespace quvo
