// The file types quvo knows, in one table: their extensions, who reads and who
// writes them, the lines of the file dialogs and the MIME types the desktop
// entry announces. Open, Import, Export, drops, the command line, the second
// start, quvo-tool and the help texts all take their lists from here, and
// readerFor() is the one place that decides which reader opens a file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

enum class ExportKind {
    bytesPng,
    bytesTiff,
    bytesBmp,   // the BMP writer of Save: 24-bit, three equal colours
    realTiff,   // 32-bit float samples, one grey sample a pixel
    realFits,   // FITS, BITPIX -32
};

// True for the kinds that write the real plane rather than the bytes.
inline bool writesRealPlane(ExportKind kind) { return kind == ExportKind::realTiff || kind == ExportKind::realFits; }

// Who reads a file of a type.
enum class TypeReader {
    none,       // nothing reads it, though a document type names it (.qvw)
    container,  // only the container's own reader (openfile): .img
    both,       // the container's reader, and the import where that one cannot (.bmp)
    import,     // the import alone
};

struct ExportFilter {
    std::string_view text;  // the Export dialog's line
    ExportKind kind;
};

struct FileFormat {
    std::string_view name;
    std::vector<std::string_view> extensions;  // lower case, without the dot
    TypeReader reader;
    bool saved;                     // written by Save (the container's savefile)
    std::string_view importFilter;  // the Import dialog's line, or empty
    std::vector<ExportFilter> exports;
    std::vector<std::string_view> mimeTypes;
    std::string_view note;  // what the help says is read of it, or empty
};

// Every type, in the order the dialogs list them.
std::span<const FileFormat> fileFormats();

// The row for path's extension (in any case), or null.
const FileFormat* formatOf(std::string_view path);

// Which reader opens a named file, wherever it was named (File > Open, the
// command line, a drop, a second start, quvo-tool):
//   import      the import, and its message when it fails;
//   bmpImport   a .bmp that the BMP reader does not take (palettes, 16 or 32
//               bits, compression, top-down rows): the import, and when that
//               cannot read it either, the BMP reader with its own messages;
//   container   the container's openfile with its messages (.bmp of 24 bits,
//               .img, and every name it refuses).
// A name of the container's types in any other case (X.BMP) is none of its
// names: a bitmap goes to the import, which reads every kind of them.
enum class Reader { container, import, bmpImport };
Reader readerFor(const std::string& path);

// True when path ends in one of its type's extensions as the container's own
// readers and writers compare them: in lower case, case-sensitively.
bool containerTakesName(std::string_view path);

// True for a name ending in .bmp whose file is a bitmap that the BMP reader
// of the container does not take but the import does. A 24-bit uncompressed
// file, a file that is not a bitmap at all and one that cannot be read give
// false: they stay with the BMP reader and its messages.
bool bmpNeedsImport(const std::string& path);

// The Import dialog's lines: "All Images (...)", one a format, "All Files (*.*)".
std::vector<std::string> importDialogFilters();

// The Export dialog's lines. Export writes the values: each format that
// holds them (PNG, TIFF, FITS) gives "NAME Image, the values (*.ext ...)",
// at the depth of the image's source, and the formats that hold floats
// also "NAME Image, the values as 32-bit floats (*.ext ...)".
struct ExportChoice {
    std::string text;
    bool floats;              // 32-bit floats whatever the source's depth
    std::string_view suffix;  // added to a name without an extension
};
std::vector<ExportChoice> exportDialogFilters();

// True for a name (any case) of a type that holds an image's values: the
// types Export writes; holdsFloatValues for those that hold floats.
bool holdsValues(std::string_view path);
bool holdsFloatValues(std::string_view path);


// What Export writes for a name of a type it knows (any case), for the byte
// plane; false for other names.
bool exportKindFor(std::string_view path, ExportKind& kind);

// True for the types only the import reads, in any case.
bool isImportOnlyType(std::string_view path);

// True for every type the import reads, .bmp included.
bool isImportType(std::string_view path);

// Every extension an input may have, lower case without the dot: those the
// import reads, then those only the container reads.
std::vector<std::string_view> inputExtensions();

// "PNG (.png), TIFF (.tif, .tiff), ..." for the help: the formats the import
// reads, those Export writes the byte plane as, those that hold the values
// (Export, quvo-tool --values), those quvo-tool -o writes (the byte plane,
// by Export's writers or Save's), or every format that opens.
enum class Listed { imported, exported, values, written, read };
std::string typeList(Listed which);

// The same formats by their extensions, ".png, .tif/.tiff, .bmp or .img";
// with notes, each followed by what is read of it ("(maxval up to 65535)").
std::string extensionList(Listed which, bool notes = false);

// The same formats by their names, "PNG, TIFF, ... or BMP".
std::string formatNames(Listed which);

// text in lines of at most width characters where its words allow, broken
// at spaces; every line but the first begins with indent, and the first is
// taken to start after a prefix of the caller's as long. The help texts made
// from the table are set with it.
std::string wrapText(std::string_view text, std::size_t width, std::string_view indent);

// The desktop entry's MimeType value: every type that opens, ';' after each.
std::string desktopMimeTypes();

}  // namespace quvo
