// DM3 and DM4 files: a header, then one tree of tags, each a group of
// tags or a value (a number, a string, a struct or an array), with the
// image data an array within it. The tree is walked once when the file is
// opened, every count and length checked against the bytes that remain, its
// depth and number of tags bounded, so that a cut or damaged tree is
// refused before anything is allocated for it; only the positions of the
// arrays are kept, not their contents.
//
// The image is the first entry of the root's ImageList that is not a
// thumbnail (the root's Thumbnails name those by their ImageIndex) whose
// data has two or three dimensions and is no spectrum (its Meta Data's
// Format says "Spectrum ..."): a 2-D image is one frame, each plane of a
// 3-D one another. Its spatial calibration gives the pixel size.
#include "frame_readers.h"

#include "memory_admission.h"
#include "pixel_size.h"
#include "plane_fill.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace quvo {

namespace {

// Each nested group is one more recursive call of group(), so this also limits the stack a file
// can make it use.
constexpr int kMostDepth = 64;
constexpr std::size_t kMostTags = std::size_t{1} << 20;
constexpr std::uint64_t kMostInfo = 1024;  // words describing one value
constexpr std::size_t kMostString = 1024;  // characters of a string kept

// What one tag is.
struct Tag {
    // Index of the enclosing group in the tree's list, always lower than the tag's own index; -1
    // for the root alone.
    int parent = -1;
    std::string label;
    bool group = false;
    // A value: a number (scalar), a string, or an array of count elements of
    // elementBytes each at dataAt.
    bool scalar = false;
    // A 64-bit integer beyond 2^53 loses its lowest digits here.
    double number = 0.0;
    bool isString = false;
    std::string text;  // UTF-8
    // May be set together with isString: a short array of 16-bit elements is kept both as text and
    // as a position.
    bool array = false;
    std::uint32_t elementType = 0;
    std::uint64_t elementBytes = 0, count = 0, dataAt = 0;
};

// The 0 for a type that is not simple also serves the callers as their test for one.
int simpleBytes(std::uint64_t type) {
    switch (type) {
    case 2: case 4: return 2;  // int16, uint16
    case 3: case 5: case 6: return 4;  // int32, uint32, float32
    case 7: case 11: case 12: return 8;  // float64, int64, uint64
    case 8: case 9: case 10: return 1;  // bool, int8, uint8
    default: return 0;
    }
}

// Callers pass single 16-bit units, so three bytes are enough. For example 0xb5 becomes 0xc2 0xb5,
// two bytes.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// Holds the tree as a flat list in file order, each tag naming its parent by index. One cursor,
// pos_, runs through the file: group() reads the tags of a group and calls itself for nested ones,
// and value() reads or steps over what a single tag holds. The lookups are meaningful only after
// read() has returned an empty string.
class TagTree {
public:
    TagTree(const ByteSource& source, const std::string& name) : src_(source), name_(name) {}

    // Reads the whole tree; an empty string when it is sound.
    std::string read() {
        unsigned char head[16];
        // Sixteen bytes are the whole DM4 header. A DM3 header has only 12, but the flags and
        // count of its root group take six more, so no complete DM3 file is too short for this.
        if (!src_.readAt(0, head, sizeof head))
            return cut();
        const std::uint32_t version = be32(head);
        if (version != 3 && version != 4)
            return name_ + ": not a DM3 or DM4 file (version " + std::to_string(version) + ")";
        dm4_ = version == 4;
        // The field between version and byte order is 4 bytes in DM3 and 8 in DM4, which moves the
        // order from 8 to 12 and the tree from 12 to 16.
        pos_ = dm4_ ? 16 : 12;
        const std::uint32_t order = be32(head + (dm4_ ? 12 : 8));
        if (order > 1)
            return corrupt("bad byte order " + std::to_string(order));
        little_ = order == 1;
        Tag root;
        root.group = true;
        // The root must be in the list before its content is read, since its children name index 0
        // as their parent.
        tags_.push_back(std::move(root));
        std::string why = group(0, 0);
        return why;
    }

    const std::vector<Tag>& tags() const { return tags_; }
    bool little() const { return little_; }

    // The child of parent labelled label, or the index-th child; -1 if none.
    int child(int parent, std::string_view label) const {
        // A parent is stored before its children, so the search can start just after it. Of
        // several children with the same label the first is found.
        for (std::size_t i = static_cast<std::size_t>(parent) + 1; i < tags_.size(); ++i)
            if (tags_[i].parent == parent && tags_[i].label == label)
                return static_cast<int>(i);
        return -1;
    }
    // The children come in file order, which open() relies on for image numbers and for the order
    // of dimensions.
    std::vector<int> children(int parent) const {
        std::vector<int> out;
        for (std::size_t i = static_cast<std::size_t>(parent) + 1; i < tags_.size(); ++i)
            if (tags_[i].parent == parent)
                out.push_back(static_cast<int>(i));
        return out;
    }
    // A missing label turns from into -1, the remaining labels are then passed over, and the
    // caller sees -1. A negative start is handed back unchanged.
    int path(int from, std::initializer_list<std::string_view> labels) const {
        for (std::string_view l : labels)
            if (from >= 0)
                from = child(from, l);
        return from;
    }

    std::string corrupt(const std::string& what) const { return name_ + ": corrupt DM file: " + what; }
    std::string cut() const { return name_ + ": truncated DM file"; }

private:
    static std::uint32_t be32(const unsigned char* p) {
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    // The cursor moves only when the read succeeded.
    bool bytes(void* out, std::size_t n) {
        if (!src_.readAt(pos_, out, n))
            return false;
        pos_ += n;
        return true;
    }
    // A big-endian word of the tree's own structure: 4 bytes in DM3, 8 in DM4.
    bool count(std::uint64_t& v) {
        unsigned char b[8];
        const std::size_t n = dm4_ ? 8 : 4;
        if (!bytes(b, n))
            return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = v << 8 | b[i];
        return true;
    }
    std::uint64_t left() const { return src_.size() > pos_ ? src_.size() - pos_ : 0; }

    // The group is passed by its index, not by reference, because tags_ may move its elements
    // whenever a tag is added.
    std::string group(int self, int depth) {
        if (depth > kMostDepth)
            return corrupt("tags nested deeper than " + std::to_string(kMostDepth));
        // These two bytes are read only to get past them.
        unsigned char flags[2];
        std::uint64_t n = 0;
        if (!bytes(flags, 2) || !count(n))
            return cut();
        // Every tag takes at least three bytes: no count may claim more.
        if (n > left() / 3)
            return cut();
        for (std::uint64_t i = 0; i < n; ++i) {
            unsigned char kind = 0, len[2];
            if (!bytes(&kind, 1) || !bytes(len, 2))
                return cut();
            // The label's length is high byte first whatever the file's byte order says, and with
            // 16 bits cannot ask for more than 65535 bytes.
            std::string label(static_cast<std::size_t>(len[0] << 8 | len[1]), '\0');
            if (!bytes(label.data(), label.size()))
                return cut();
            std::uint64_t size = 0;
            if (dm4_ && !count(size))
                return cut();
            // Taken after the length field has been read, because the length counts only the bytes
            // that follow it.
            const std::uint64_t start = pos_;
            if (dm4_ && size > left())
                return cut();
            if (tags_.size() >= kMostTags)
                return corrupt("more than " + std::to_string(kMostTags) + " tags");
            // The list of tags grows by doubling: its next block is asked for first.
            if (tags_.size() == tags_.capacity() && tags_.size() >= 4096)
                if (std::string why = memoryRefusal(name_, 2 * tags_.size() * sizeof(Tag)); !why.empty())
                    return why;
            Tag t;
            t.parent = self;
            t.label = std::move(label);
            // A group enters the list before its content so that its children can refer to it; a
            // value enters only after it has been read without error.
            if (kind == 20) {
                t.group = true;
                tags_.push_back(std::move(t));
                if (std::string why = group(static_cast<int>(tags_.size() - 1), depth + 1); !why.empty())
                    return why;
            } else if (kind == 21) {
                if (std::string why = value(t); !why.empty())
                    return why;
                tags_.push_back(std::move(t));
            } else if (kind == 0 && n == i + 1) {
                // Accepted only as the last tag the group announced; kind 0 anywhere else is
                // refused below.
                break;  // a closing mark some writers leave
            } else {
                return corrupt("unknown tag kind " + std::to_string(kind));
            }
            // A DM4 tag says how long it is: what it gave must be exactly that.
            if (dm4_ && pos_ - start != size)
                return corrupt("a tag's length disagrees with its content");
        }
        return {};
    }

    // The words after the mark describe the value: the first is its type, the others depend on
    // that type. Every successful path leaves pos_ just past the data, where the next tag begins,
    // even when the data themselves are not kept.
    std::string value(Tag& t) {
        char mark[4];
        std::uint64_t n = 0;
        if (!bytes(mark, 4) || !count(n))
            return cut();
        if (std::memcmp(mark, "%%%%", 4) != 0)
            return corrupt("a value without its mark");
        // Tested before the vector is made, so a damaged count cannot ask for more than 1024 words
        // of 8 bytes.
        if (n < 1 || n > kMostInfo)
            return corrupt("a value described by " + std::to_string(n) + " words");
        std::vector<std::uint64_t> info(static_cast<std::size_t>(n));
        for (std::uint64_t& w : info)
            if (!count(w))
                return cut();
        std::uint64_t size = 0;
        // Looks at size when it is called, so each branch has to set size first.
        const auto tooLong = [&] { return size > left(); };
        const std::uint64_t type = info[0];
        // A simple type must be described by one word; with more words it falls through to the
        // refusal at the end.
        if (const int b = simpleBytes(type); b != 0 && n == 1) {
            size = static_cast<std::uint64_t>(b);
            if (tooLong())
                return cut();
            unsigned char v[8];
            bytes(v, size);
            t.scalar = true;
            t.number = number(type, v);
            return {};
        }
        if (type == 18 && n == 2) {
            // Compared by division, so that the doubling on the next step cannot overflow.
            if (info[1] > left() / 2)
                return cut();
            size = info[1] * 2;
            const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(info[1], kMostString));
            std::vector<unsigned char> chars(keep * 2);
            if (!bytes(chars.data(), chars.size()))
                return cut();
            // Skips the characters beyond the limit. Of 3000 characters, 6000 bytes, the first
            // 2048 bytes are read and 3952 are stepped over.
            pos_ += size - chars.size();
            t.isString = true;
            for (std::size_t k = 0; k < keep; ++k)
                appendUtf8(t.text, little_ ? chars[2 * k] | chars[2 * k + 1] << 8 : chars[2 * k + 1] | chars[2 * k] << 8);
            return {};
        }
        // The words 15, 0, 2, 0, 3, 0, 6 describe two fields of types 3 and 6: n is 7, (7 - 3) / 2
        // allows two pairs, and the size is 4 + 4 = 8 bytes. A struct's content is stepped over
        // and its tag keeps only the label.
        if (type == 15) {
            // A struct: its fields' types in pairs after its name and count.
            if (n < 3 || info[2] > (n - 3) / 2)
                return corrupt("a struct that does not describe its fields");
            if (!fieldBytes(info, 3, info[2], size) || tooLong())
                return size == 0 ? corrupt("a struct of unknown fields") : cut();
            pos_ += size;
            return {};
        }
        // Simple elements take three words: 20, type, count. For structs the fields stand between,
        // as in 20, 15, 0, 2, 0, 2, 0, 2, 10: two fields of type 2 make an element of 4 bytes, and
        // ten elements take 40 bytes.
        if (type == 20 && n >= 3) {
            std::uint64_t element = 0;
            if (simpleBytes(info[1]) != 0 && n == 3) {
                element = static_cast<std::uint64_t>(simpleBytes(info[1]));
            } else if (info[1] == 15 && n >= 5 && info[3] <= (n - 5) / 2 && fieldBytes(info, 4, info[3], element)) {
                // An array of structs: the fields, then the count last.
            } else if (info[1] == 18 || info[1] == 20) {
                return corrupt("an array of strings or arrays");
            } else {
                return corrupt("an array of unknown elements");
            }
            const std::uint64_t elements = info[n - 1];
            // The test for 0 must come first, as it guards the division; dividing avoids a product
            // that could overflow for a damaged count.
            if (element == 0 || elements > left() / element)
                return cut();
            // Text is kept as arrays of 16-bit characters; short ones are read.
            if (info[1] == 4 && elements <= kMostString) {
                std::vector<unsigned char> chars(static_cast<std::size_t>(elements * 2));
                if (!src_.readAt(pos_, chars.data(), chars.size()))
                    return cut();
                t.isString = true;
                for (std::size_t k = 0; k < chars.size(); k += 2)
                    appendUtf8(t.text, little_ ? chars[k] | chars[k + 1] << 8 : chars[k + 1] | chars[k] << 8);
            }
            t.array = true;
            t.elementType = static_cast<std::uint32_t>(info[1]);
            t.elementBytes = element;
            t.count = elements;
            t.dataAt = pos_;
            pos_ += element * elements;
            return {};
        }
        return corrupt("a value of unknown type " + std::to_string(type));
    }

    // The bytes of `fields` fields whose types stand in info at first + 1,
    // first + 3, ...; false for a field of no simple type.
    bool fieldBytes(const std::vector<std::uint64_t>& info, std::size_t first, std::uint64_t fields,
                    std::uint64_t& total) const {
        // Cannot overflow: kMostInfo leaves room for at most 510 fields of 8 bytes. A struct
        // without fields gives 0 and so counts as a failure.
        total = 0;
        for (std::uint64_t f = 0; f < fields; ++f) {
            const int b = simpleBytes(info[first + 2 * f + 1]);
            if (b == 0)
                return false;
            total += static_cast<std::uint64_t>(b);
        }
        return total != 0;
    }

    // The bytes are gathered into u lowest first, whatever the file's order, and then read as the
    // type. For the signed types the cast brings back the sign: fe ff in a little-endian int16
    // gives 0xfffe, hence -2. The unsigned types and bool take the default.
    double number(std::uint64_t type, const unsigned char* v) const {
        std::uint64_t u = 0;
        const int b = simpleBytes(type);
        for (int k = 0; k < b; ++k)
            u |= std::uint64_t{v[little_ ? k : b - 1 - k]} << (8 * k);
        switch (type) {
        case 2: return static_cast<std::int16_t>(u);
        case 3: return static_cast<std::int32_t>(u);
        case 6: return std::bit_cast<float>(static_cast<std::uint32_t>(u));
        case 7: return std::bit_cast<double>(u);
        case 9: return static_cast<std::int8_t>(u);
        case 11: return static_cast<double>(static_cast<std::int64_t>(u));
        default: return static_cast<double>(u);
        }
    }

    // Source and name are held by reference and must outlive the tree.
    const ByteSource& src_;
    const std::string& name_;
    bool dm4_ = false;
    // Applies to values only; counts, lengths and labels' sizes are big-endian in every file.
    bool little_ = true;
    std::uint64_t pos_ = 0;
    std::vector<Tag> tags_;
};

// How the samples of an image's DataType are stored and read as grey.
struct Samples {
    int bytes = 0;
    enum Kind { integer, unsignedInteger, floating, complex, colour } kind = integer;
};

// These codes are not those of simpleBytes: 2 is a 4-byte float here but an int16 there. A code
// without an entry makes take() refuse the image.
std::optional<Samples> samplesOf(int dataType) {
    switch (dataType) {
    case 1: return Samples{2, Samples::integer};
    case 2: return Samples{4, Samples::floating};
    case 3: case 5: case 27: return Samples{8, Samples::complex};
    case 6: return Samples{1, Samples::unsignedInteger};
    case 7: return Samples{4, Samples::integer};
    case 8: case 23: return Samples{4, Samples::colour};
    case 9: return Samples{1, Samples::integer};
    case 10: return Samples{2, Samples::unsignedInteger};
    case 11: return Samples{4, Samples::unsignedInteger};
    case 12: return Samples{8, Samples::floating};
    case 13: case 28: return Samples{16, Samples::complex};
    case 14: return Samples{1, Samples::unsignedInteger};
    case 39: return Samples{8, Samples::integer};
    case 40: return Samples{8, Samples::unsignedInteger};
    default: return std::nullopt;
    }
}

// Only the text is lowered, so word must be given in lower case. The lambda takes an unsigned char
// because tolower is undefined for the negative values that bytes of UTF-8 text can have as plain
// char.
bool containsNoCase(const std::string& text, std::string_view word) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(word) != std::string::npos;
}

// Picks the image in open(), which must succeed before any other call, and from then on keeps only
// its position, sample format and extents. Frames are read from the source on demand.
class DmFrames : public FrameReader {
public:
    DmFrames(std::unique_ptr<ByteSource> source, std::string name) : src_(std::move(source)), name_(std::move(name)) {}

    // The tree lives only during this call; what the later reads need is copied into members by
    // take().
    std::string open() {
        TagTree tree(*src_, name_);
        if (std::string why = tree.read(); !why.empty())
            return why;
        little_ = tree.little();
        const std::vector<Tag>& tags = tree.tags();
        std::vector<double> thumbnails;
        // An ImageIndex counts the entries of ImageList from 0, so it is compared with the loop's
        // position and not with a tag index.
        if (const int list = tree.child(0, "Thumbnails"); list >= 0)
            for (int t : tree.children(list))
                if (const int at = tree.child(t, "ImageIndex"); at >= 0 && tags[at].scalar)
                    thumbnails.push_back(tags[at].number);
        const int images = tree.child(0, "ImageList");
        const std::vector<int> entries = images >= 0 ? tree.children(images) : std::vector<int>{};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (std::find(thumbnails.begin(), thumbnails.end(), static_cast<double>(i)) != thumbnails.end())
                continue;
            const int entry = entries[i];
            const int data = tree.path(entry, {"ImageData", "Data"});
            const int type = tree.path(entry, {"ImageData", "DataType"});
            const int dims = tree.path(entry, {"ImageData", "Dimensions"});
            // An entry that lacks one of these parts is passed over and does not fail the file.
            if (data < 0 || !tags[data].array || type < 0 || !tags[type].scalar || dims < 0)
                continue;
            std::vector<std::uint64_t> extent;
            for (int d : tree.children(dims))
                if (tags[d].scalar)
                    extent.push_back(tags[d].number >= 1 ? static_cast<std::uint64_t>(tags[d].number) : 0);
            const int format = tree.path(entry, {"ImageTags", "Meta Data", "Format"});
            const bool spectrum = format >= 0 && tags[format].isString && containsNoCase(tags[format].text, "spectrum");
            if (extent.size() < 2 || extent.size() > 3 || spectrum)
                continue;
            // The first entry that fits decides: if take() refuses it, no later one is tried.
            return take(tree, entry, tags[data], static_cast<int>(tags[type].number), extent);
        }
        return name_ + ": holds no image";
    }

    int frames() const override { return frames_; }
    int width() const override { return static_cast<int>(w_); }
    int height() const override { return static_cast<int>(h_); }

    // Frames lie back to back, so index, from 0 to frames_ - 1, gives the start directly. With
    // 1024 x 1024 pixels of 4 bytes, frame 2 starts 8388608 bytes after dataAt_.
    FileOutcome read(int index) override {
        const std::uint64_t rowBytes = w_ * static_cast<std::uint64_t>(samples_.bytes);
        // Only single unsigned bytes, DataType 6 and 14, go through asStored; signed bytes,
        // colours and everything wider take the linear mapping.
        const bool bytes = samples_.bytes == 1 && samples_.kind == Samples::unsignedInteger;
        FileOutcome out = readStoredFrame(*src_, dataAt_ + static_cast<std::uint64_t>(index) * rowBytes * h_,
                                            static_cast<int>(w_), static_cast<int>(h_), rowBytes,
                                            bytes ? ByteMapping::asStored : ByteMapping::linear, name_, "DM",
                                            [this](const unsigned char* in, float* row) { convertRow(in, row); });
        if (out.image)
            out.image->setpixelsize(size_);
        return out;
    }

    // Finds and converts a frame exactly as read() does, but the values reach out without a byte
    // mapping.
    std::string readValues(int index, float* out) override {
        const std::uint64_t rowBytes = w_ * static_cast<std::uint64_t>(samples_.bytes);
        return readStoredValues(*src_, dataAt_ + static_cast<std::uint64_t>(index) * rowBytes * h_,
                                static_cast<int>(w_), static_cast<int>(h_), rowBytes, name_, "DM",
                                [this](const unsigned char* in, float* row) { convertRow(in, row); }, out);
    }
    // Holds as long as readValues and convertRow change no member: each call works in its own
    // buffers and names its own file position.
    bool valuesInParallel() const override { return true; }

    bool complexData() const { return samples_.kind == Samples::complex; }

private:
    std::string take(const TagTree& tree, int entry, const Tag& data, int dataType, const std::vector<std::uint64_t>& extent) {
        const auto samples = samplesOf(dataType);
        if (!samples)
            return name_ + ": unsupported DM data type " + std::to_string(dataType);
        samples_ = *samples;
        w_ = extent[0];
        h_ = extent[1];
        const std::uint64_t planes = extent.size() == 3 ? extent[2] : 1;
        if (w_ < 1 || h_ < 1 || planes < 1)
            return tree.corrupt("an image of no size");
        // Has to come before the product below, which relies on a limited number of pixels.
        if (std::string why = sizeRefusal(name_, w_, h_); !why.empty())
            return why;
        if (planes > INT32_MAX)
            return tree.corrupt("too many planes");
        frames_ = static_cast<int>(planes);
        // Within the pixel limit and 2^31 planes the products cannot overflow.
        const std::uint64_t need = w_ * h_ * planes * static_cast<std::uint64_t>(samples_.bytes);
        // The left product cannot overflow, since value() checked the array against the bytes that
        // remained. The sizes must match exactly: ten planes of 512 x 512 at 2 bytes need 5242880.
        // Only the byte count is compared, so complex samples may be stored as an array of
        // structs.
        if (data.count * data.elementBytes != need)
            return tree.corrupt("the image data hold " + std::to_string(data.count * data.elementBytes) +
                                " bytes, its size and type need " + std::to_string(need));
        dataAt_ = data.dataAt;
        calibrate(tree, entry);
        return {};
    }

    // The pixel size from the first two calibrated dimensions, in the
    // first one's unit; a reciprocal unit (1/nm) is kept as such.
    void calibrate(const TagTree& tree, int entry) {
        const std::vector<Tag>& tags = tree.tags();
        const int list = tree.path(entry, {"ImageData", "Calibrations", "Dimension"});
        // Here and at the returns below a missing or unusable calibration is no error: size_ keeps
        // its default and the image still opens.
        if (list < 0)
            return;
        const std::vector<int> dims = tree.children(list);
        if (dims.size() < 2)
            return;
        double scale[2] = {0, 0};
        std::optional<LengthUnit> unit[2];
        bool reciprocal[2] = {false, false};
        for (int d = 0; d < 2; ++d) {
            const int s = tree.child(dims[d], "Scale"), u = tree.child(dims[d], "Units");
            if (s < 0 || u < 0 || !tags[s].scalar || !tags[u].isString)
                return;
            std::string word = tags[u].text;
            // The prefix is cut off so that parseUnit sees the bare unit: "1/nm" is parsed as
            // "nm", with the flag set.
            reciprocal[d] = word.starts_with("1/");
            if (reciprocal[d])
                word.erase(0, 2);
            double factor = 1.0;
            unit[d] = parseUnit(word, factor);
            // The sign of a scale is dropped, because only the distance between pixels is wanted.
            scale[d] = std::fabs(tags[s].number) * factor;
        }
        // A length on one axis and a reciprocal on the other have no common unit, so neither is
        // used.
        if (!unit[0] || !unit[1] || reciprocal[0] != reciprocal[1])
            return;
        // Both in the first one's unit: by metres, inverted for reciprocal units.
        double ratio = unitMetres(*unit[1]) / unitMetres(*unit[0]);
        if (reciprocal[0])
            ratio = 1.0 / ratio;
        // Seven digits remove the tail that a 32-bit scale shows as a double: 0.1 stored as a
        // float reads 0.10000000149 and is rounded back to 0.1.
        size_ = makePixelSize(roundSignificant(scale[0], 7), roundSignificant(scale[1] * ratio, 7), *unit[0]);
        // Set after the assignment above, which replaces the whole of size_, and only for a size
        // that is known.
        size_.perUnit = reciprocal[0] && size_.known();
    }

    // Puts the bytes lowest first, the order of a little-endian host, reversing those of a
    // big-endian file. Copying also spares any need for alignment, which a sample in the row
    // buffer may not have.
    template <class T>
    T load(const unsigned char* p) const {
        unsigned char b[sizeof(T)];
        for (std::size_t k = 0; k < sizeof(T); ++k)
            b[k] = p[little_ ? k : sizeof(T) - 1 - k];
        T v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }

    // The sample's kind and its byte count together choose the type to load; samplesOf gives only
    // pairs that are handled here.
    void convertRow(const unsigned char* in, float* out) const {
        const std::size_t step = static_cast<std::size_t>(samples_.bytes);
        for (std::uint64_t x = 0; x < w_; ++x, in += step) {
            double v = 0.0;
            switch (samples_.kind) {
            case Samples::integer:
                // The cast to int8 restores the sign of a single byte: 0xff becomes -1.
                v = step == 1 ? static_cast<double>(static_cast<std::int8_t>(in[0]))
                    : step == 2 ? load<std::int16_t>(in)
                    : step == 4 ? load<std::int32_t>(in)
                                : static_cast<double>(load<std::int64_t>(in));
                break;
            case Samples::unsignedInteger:
                v = step == 1 ? in[0]
                    : step == 2 ? load<std::uint16_t>(in)
                    : step == 4 ? load<std::uint32_t>(in)
                                : static_cast<double>(load<std::uint64_t>(in));
                break;
            case Samples::floating:
                v = step == 4 ? load<float>(in) : load<double>(in);
                break;
            case Samples::complex:
                // A complex sample is its real and imaginary part one after the other and becomes
                // their modulus: 3 and 4 give 5.
                v = step == 8 ? std::hypot(static_cast<double>(load<float>(in)), static_cast<double>(load<float>(in + 4)))
                              : std::hypot(load<double>(in), load<double>(in + 8));
                break;
            case Samples::colour:
                // Three colours and alpha last, a byte each: grey by the import's rule.
                v = static_cast<double>((unsigned{in[0]} + in[1] + in[2]) / 3);
                break;
            }
            // Integers above 2^24 may be rounded here, as a float holds 24 significant bits.
            out[x] = static_cast<float>(v);
        }
    }

    std::unique_ptr<ByteSource> src_;
    std::string name_;
    bool little_ = true;
    Samples samples_;
    // Kept in 64 bits so that the byte positions computed from them are not cut to an int.
    std::uint64_t w_ = 0, h_ = 0, dataAt_ = 0;
    int frames_ = 0;
    PixelSize size_;
};

}  // namespace

// Tests the same version and byte order fields that TagTree::read() does, without reading the
// tree, so a match does not yet mean that the file opens. Sixteen bytes are needed because the DM4
// order field ends there.
bool looksLikeDm(const unsigned char* head, std::size_t size) {
    if (size < 16 || head[0] != 0 || head[1] != 0 || head[2] != 0 || (head[3] != 3 && head[3] != 4))
        return false;
    const unsigned char* order = head + (head[3] == 4 ? 12 : 8);
    return order[0] == 0 && order[1] == 0 && order[2] == 0 && order[3] <= 1;
}

// The reader takes over the source. On failure both are destroyed, error says why and the result
// is null; on success error is left empty.
std::unique_ptr<FrameReader> openDmFrames(std::unique_ptr<ByteSource> source, const std::string& name,
                                          std::string& error) {
    auto reader = std::make_unique<DmFrames>(std::move(source), name);
    error = reader->open();
    if (!error.empty())
        return nullptr;
    return reader;
}

// A reader of any other format gives false, as the cast then yields null.
bool dmFramesAreComplex(const FrameReader& reader) {
    const auto* dm = dynamic_cast<const DmFrames*>(&reader);
    return dm && dm->complexData();
}

}  // namespace quvo
