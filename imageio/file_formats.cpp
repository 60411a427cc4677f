/*
 * Answers questions about file types from one constant table: which reader opens a name, which
 * dialog lines offer it and which help texts list it. Path queries cut off the extension, lower
 * its case and look up a row, while the list builders walk the rows in table order and filter them
 * by reader or export kinds. The table is built on first use and not changed afterwards, so row
 * pointers and string views into it stay valid while the program runs. Choosing a reader for a
 * lower-case .bmp name is the one query that opens the file.
 */
#include "file_formats.h"

#include "cfile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace quvo {

namespace {

using enum TypeReader;

// The import's own formats first, in the order the Import dialog offers
// them; the container's types after them.
const std::vector<FileFormat>& table() {
    // Rows are filled by position, in the field order of FileFormat. Extensions must be lower
    // case, since lookups compare them with a lowered one, and a row with value exports needs at
    // least one, the first serving as the default suffix. A non-empty import filter must end in
    // one parenthesised pattern list, which importDialogFilters cuts out by position.
    static const std::vector<FileFormat> formats = {
        {"PNG", {"png"}, import, false, "PNG Images (*.png)", {{"PNG Image (*.png)", ExportKind::bytesPng}},
         {"image/png"}, {}},
        {"TIFF",
         {"tif", "tiff"},
         import,
         false,
         "TIFF Images (*.tif *.tiff)",
         {{"TIFF Image, 8-bit grey (*.tif *.tiff)", ExportKind::bytesTiff},
          {"TIFF Image, 32-bit float real values (*.tif *.tiff)", ExportKind::realTiff}},
         {"image/tiff"},
         "8, 16, 32-bit and float samples"},
        {"JPEG", {"jpg", "jpeg"}, import, false, "JPEG Images (*.jpg *.jpeg)", {}, {"image/jpeg"}, {}},
        {"Netpbm",
         {"pgm", "ppm", "pbm"},
         import,
         false,
         "Netpbm Images (*.pgm *.ppm *.pbm)",
         {},
         {"image/x-portable-graymap", "image/x-portable-pixmap", "image/x-portable-bitmap"},
         "maxval up to 65535"},
        {"GIF", {"gif"}, import, false, "GIF Images (*.gif)", {}, {"image/gif"}, {}},
        {"WebP", {"webp"}, import, false, "WebP Images (*.webp)", {}, {"image/webp"}, {}},
        {"FITS",
         {"fits", "fit", "fts"},
         import,
         false,
         "FITS Images (*.fits *.fit *.fts)",
         {{"FITS Image, 32-bit float real values (*.fits)", ExportKind::realFits}},
         {"image/fits", "application/fits"},
         "the first image of two or more axes, of a cube its first plane; BZERO and BSCALE applied; BLANK, NaN "
         "and +-Inf as NaN; the file's first row is y = 0"},
        {"MRC",
         {"mrc", "mrcs", "st", "ali", "map"},
         import,
         false,
         "MRC Images (*.mrc *.mrcs *.st *.ali *.map)",
         {},
         {},
         "MRC modes 0, 1, 2, 6, 12"},
        {"Digital Micrograph", {"dm3", "dm4"}, import, false, "DM3/DM4 Images (*.dm3 *.dm4)", {}, {}, {}},
        {"BMP",
         {"bmp"},
         both,
         true,
         "Bitmap Images (*.bmp)",
         {{"Bitmap Files (*.bmp)", ExportKind::bytesBmp}},
         {"image/bmp", "image/x-bmp"},
         "of any kind"},
        {"IMG",
         {"img"},
         container,
         true,
         {},
         {},
         {"application/x-quvo-img"},
         "raw bytes, the extents from the .inf file beside it, 256 x 256 without one"},
        {"Quvo document", {"qvw"}, none, false, {}, {}, {"application/x-quvo-document"}, {}},
    };
    return formats;
}

std::string lowerExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "scans.v2/image" has its dot at 5 and
    // its slash at 8, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot + 1));
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool readByImport(const FileFormat& f) { return f.reader == import || f.reader == both; }

}  // namespace

std::span<const FileFormat> fileFormats() { return table(); }

// The first row that lists the extension wins, so an extension entered in two rows would only ever
// find the earlier one.
const FileFormat* formatOf(std::string_view path) {
    const std::string ext = lowerExtension(path);
    // Covers both a name without a dot and one that ends in a dot.
    if (ext.empty())
        return nullptr;
    for (const FileFormat& f : table())
        if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end())
            return &f;
    return nullptr;
}

bool containerTakesName(std::string_view path) {
    const FileFormat* f = formatOf(path);
    if (!f || f->reader == import || f->reader == none)
        return false;
    // Compares with the path as written, not the lowered extension: formatOf finds the BMP row for
    // "X.BMP", but "bmp" is not its ending, so the result is false.
    return std::any_of(f->extensions.begin(), f->extensions.end(), [&](std::string_view ext) {
        return path.size() > ext.size() && path.ends_with(ext) && path[path.size() - ext.size() - 1] == '.';
    });
}

// Decides from the headers alone. Each early false leaves the file with the container's reader in
// readerFor.
bool bmpNeedsImport(const std::string& path) {
    const FileFormat* f = formatOf(path);
    if (!f || f->reader != both || !containerTakesName(path))
        return false;
    // The 14-byte file header and the 40-byte info header together. A file shorter than 54 bytes
    // fails the read below and gives false.
    unsigned char h[54];
    {
        // The inner block closes the file before the header is judged, so it is not held open when
        // a reader opens it next.
        CFile in(path.c_str(), CFile::modeRead);
        if (!in.IsOpen() || !in.IsRegularFile() || in.Read(h, sizeof h) != sizeof h)
            return false;
    }
    if (h[0] != 'B' || h[1] != 'M')
        return false;
    // BMP fields are little-endian, so they are put together byte by byte, whatever the machine's
    // byte order: bytes 24 and 0 at offset 28 give 24.
    auto u16 = [&](int at) { return static_cast<std::uint32_t>(h[at] | h[at + 1] << 8); };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    // Plain means no palette entries declared, 24 bits a pixel, no compression and one plane. An
    // 8-bit file fails on the bit count and goes to the import.
    const bool plain = u32(46) == 0 && u16(28) == 24 && u32(30) == 0 && u16(26) == 1;
    // A negative height marks rows stored from the top down: 0xFFFFFE20 read as signed is -480.
    const bool topDown = static_cast<std::int32_t>(u32(22)) < 0;
    return !plain || topDown;
}

Reader readerFor(const std::string& path) {
    const FileFormat* f = formatOf(path);
    // The case of the name is settled before the file is touched, so "X.BMP" goes to the import
    // without its header being read.
    if (f && (f->reader == import || (f->reader == both && !containerTakesName(path))))
        return Reader::import;
    if (f && f->reader == both && bmpNeedsImport(path))
        return Reader::bmpImport;
    // Unknown extensions and types with no reader end here too, so it is the container's reader
    // that refuses them.
    return Reader::container;
}

std::vector<std::string> importDialogFilters() {
    std::vector<std::string> each;
    std::string patterns;
    for (const FileFormat& f : table()) {
        if (f.importFilter.empty())
            continue;
        each.emplace_back(f.importFilter);
        // Takes the text between the parentheses: "PNG Images (*.png)" has 18 characters and its
        // '(' at 11, so 18 - 11 - 2 = 5 characters from 12 on give "*.png".
        const auto open = f.importFilter.find('(');
        if (!patterns.empty())
            patterns += ' ';
        patterns += f.importFilter.substr(open + 1, f.importFilter.size() - open - 2);
    }
    // The combined line can only be built after the loop, when the patterns of all rows are known,
    // hence the separate list.
    std::vector<std::string> filters{"All Images (" + patterns + ")"};
    filters.insert(filters.end(), each.begin(), each.end());
    filters.emplace_back("All Files (*.*)");
    return filters;
}

namespace {

// Any export other than the 24-bit BMP counts, so FITS qualifies through its float kind alone. A
// row without exports gives false.
bool valuesIn(const FileFormat& f) {
    return std::any_of(f.exports.begin(), f.exports.end(),
                       [](const ExportFilter& e) { return e.kind != ExportKind::bytesBmp; });
}

bool floatsIn(const FileFormat& f) {
    return std::any_of(f.exports.begin(), f.exports.end(), [](const ExportFilter& e) { return writesRealPlane(e.kind); });
}

std::string patterns(const FileFormat& f) {
    std::string text;
    for (std::string_view ext : f.extensions)
        ((text += text.empty() ? "*." : " *.") += ext);
    return text;
}

}  // namespace

std::vector<ExportChoice> exportDialogFilters() {
    std::vector<ExportChoice> choices;
    for (const FileFormat& f : table()) {
        if (!valuesIn(f))
            continue;
        const std::string name(f.name);
        // For TIFF this gives "TIFF Image, the values (*.tif *.tiff)" with the suffix "tif", and
        // the float line follows it directly.
        choices.push_back({name + " Image, the values (" + patterns(f) + ")", false, f.extensions.front()});
        if (floatsIn(f))
            choices.push_back({name + " Image, the values as 32-bit floats (" + patterns(f) + ")", true,
                               f.extensions.front()});
    }
    return choices;
}

bool holdsValues(std::string_view path) {
    const FileFormat* f = formatOf(path);
    return f && valuesIn(*f);
}

bool holdsFloatValues(std::string_view path) {
    const FileFormat* f = formatOf(path);
    return f && floatsIn(*f);
}

// Float kinds are passed over: TIFF yields bytesTiff, while FITS, which has only a float kind,
// gives false. On false, kind is left as the caller set it.
bool exportKindFor(std::string_view path, ExportKind& kind) {
    if (const FileFormat* f = formatOf(path))
        for (const ExportFilter& e : f->exports)
            if (!writesRealPlane(e.kind)) {
                kind = e.kind;
                return true;
            }
    return false;
}

bool isImportOnlyType(std::string_view path) {
    const FileFormat* f = formatOf(path);
    return f && f->reader == import;
}

bool isImportType(std::string_view path) {
    const FileFormat* f = formatOf(path);
    return f && readByImport(*f);
}

std::vector<std::string_view> inputExtensions() {
    std::vector<std::string_view> all;
    for (const FileFormat& f : table())
        if (readByImport(f))
            all.insert(all.end(), f.extensions.begin(), f.extensions.end());
    // A second pass puts the container's own types last. Types with both readers were taken in the
    // first pass, so "bmp" appears once, and the document type appears in neither.
    for (const FileFormat& f : table())
        if (f.reader == container)
            all.insert(all.end(), f.extensions.begin(), f.extensions.end());
    return all;
}

namespace {

bool listedIn(const FileFormat& f, Listed which) {
    switch (which) {
    case Listed::imported: return !f.importFilter.empty();
    case Listed::exported:
        return std::any_of(f.exports.begin(), f.exports.end(), [](const ExportFilter& e) { return !writesRealPlane(e.kind); });
    case Listed::values: return valuesIn(f);
    // Save and the byte-plane exports together: IMG is listed through saved alone, PNG through its
    // export alone.
    case Listed::written: return f.saved || listedIn(f, Listed::exported);
    case Listed::read: return f.reader != none;
    }
    return false;
}

// Each listed format's words joined as a sentence lists them: "a, b or c".
std::string joined(Listed which, std::string_view comma, std::string_view last, const auto& words) {
    // The words are collected first because the last separator can only be placed once the number
    // of listed formats is known. With a single entry neither separator is used.
    std::vector<std::string> each;
    for (const FileFormat& f : table())
        if (listedIn(f, which))
            each.push_back(words(f));
    std::string text;
    for (std::size_t i = 0; i < each.size(); ++i)
        (text += i == 0 ? "" : i + 1 == each.size() ? last : comma) += each[i];
    return text;
}

}  // namespace

std::string typeList(Listed which) {
    // Both separators are a comma here, so the list ends without "or".
    return joined(which, ", ", ", ", [](const FileFormat& f) {
        std::string text = std::string(f.name) + " (";
        for (std::size_t i = 0; i < f.extensions.size(); ++i)
            ((text += i ? ", ." : ".") += f.extensions[i]);
        return text + ')';
    });
}

std::string extensionList(Listed which, bool notes) {
    return joined(which, ", ", " or ", [&](const FileFormat& f) {
        std::string text;
        for (std::string_view ext : f.extensions)
            ((text += text.empty() ? "." : "/.") += ext);
        if (notes && !f.note.empty())
            ((text += " (") += f.note) += ')';
        return text;
    });
}

std::string formatNames(Listed which) {
    return joined(which, ", ", " or ", [](const FileFormat& f) { return std::string(f.name); });
}

// Runs of spaces collapse into one. With width 12 and a two-space indent, "alpha beta gamma"
// counts 2 + 5 = 7, then 7 + 1 + 4 = 12, which still fits; "gamma" would make 18 and starts a new
// line.
std::string wrapText(std::string_view text, std::size_t width, std::string_view indent) {
    std::string out;
    std::size_t line = indent.size();  // the first line's own start is as long
    bool first = true;                 // no word on the line yet
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        if (word.empty())
            continue;
        // The very first word is never preceded by a break, and a word longer than the width is
        // not split but overruns its line.
        if (!first && line + 1 + word.size() > width) {
            ((out += '\n') += indent);
            // The word that caused the break follows the indent directly, with no space added, so
            // the count restarts at the indent's length.
            line = indent.size();
        } else if (!first) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        first = false;
    }
    return out;
}

// Rows without MIME types add nothing, and the last entry keeps its semicolon too.
std::string desktopMimeTypes() {
    std::string line;
    for (const FileFormat& f : table())
        for (std::string_view type : f.mimeTypes)
            (line += type) += ';';
    return line;
}

}  // namespace quvo
