// The table of file types: which reader opens a file, the dialogs' lines,
// and the desktop entry, MIME description and documents that must agree
// with it.
#include "file_formats.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

// Reads in binary, so line ends stay as stored. A file that does not open gives an empty string
// and no error, which is why some callers assert that the text is not empty.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes up two folders from the fixture folder, so relative is a path such as "docs/formats.md".
std::string sourceFile(const std::string& relative) { return fixture("../../" + relative); }

}  // namespace

// A lower-case .bmp name is the case where the file's content matters: a plain 24-bit bitmap goes
// to the container and other kinds to bmpImport. The remaining names are decided by extension
// alone, so most of them need no file behind them. A missing .bmp goes to the container, and so do
// unknown extensions, a name without a dot ("png") and a dot that belongs to a folder ("a.png/x").
TEST(FileFormats, OneChoiceOfReaderForEveryName) {
    using quvo::Reader;
    TempDir dir;
    // The same 16-bit bitmap under a name the container's dispatch does not take.
    std::filesystem::copy_file(fixture("bmpsuite/g/rgb16.bmp"), dir.file("upper.BMP"));
    const struct {
        std::string path;
        Reader reader;
    } cases[] = {
        {fixture("bmpsuite/g/rgb24.bmp"), Reader::container},
        {fixture("bmpsuite/g/rgb16.bmp"), Reader::bmpImport},
        {fixture("bmpsuite/g/rgb32bf.bmp"), Reader::bmpImport},
        {fixture("bmpsuite/g/pal8rle.bmp"), Reader::bmpImport},
        {fixture("bmpsuite/g/pal8topdown.bmp"), Reader::bmpImport},
        {fixture("bmpsuite/b/badbitcount.bmp"), Reader::bmpImport},  // the BMP reader's messages after the import
        // Not a name of the container's: the import, whatever the kind of bitmap.
        {dir.file("upper.BMP"), Reader::import},
        {"rgb24.Bmp", Reader::import},
        {dir.file("missing.bmp"), Reader::container},
        {"a.png", Reader::import},
        {"a.PNG", Reader::import},
        {"dir/a.tiff", Reader::import},
        {"a.JPEG", Reader::import},
        {"a.pbm", Reader::import},
        {"a.webp", Reader::import},
        {"a.img", Reader::container},
        {"a.IMG", Reader::container},  // the container's alone: its "unsupported filetype"
        {"a.TIF", Reader::import},
        {"a.qvw", Reader::container},
        {"a.txt", Reader::container},
        {"png", Reader::container},
        {"a.png/x", Reader::container},
    };
    // Each failure names its path and the loop goes on, so one run shows every name that is routed
    // differently.
    for (const auto& c : cases)
        EXPECT_EQ(quvo::readerFor(c.path), c.reader) << c.path;
}

TEST(FileFormats, DialogLinesAndInputTypes) {
    // The whole list is fixed, order included: first a line joining the patterns of all types,
    // then one line per type, then all files. IMG has no line here, although it is among the input
    // extensions checked below.
    EXPECT_EQ(quvo::importDialogFilters(),
              (std::vector<std::string>{
                  "All Images (*.png *.tif *.tiff *.jpg *.jpeg *.pgm *.ppm *.pbm *.gif *.webp *.fits *.fit *.fts *.mrc *.mrcs "
                  "*.st *.ali *.map *.dm3 *.dm4 *.bmp)",
                  "PNG Images (*.png)", "TIFF Images (*.tif *.tiff)", "JPEG Images (*.jpg *.jpeg)",
                  "Netpbm Images (*.pgm *.ppm *.pbm)", "GIF Images (*.gif)", "WebP Images (*.webp)",
                  "FITS Images (*.fits *.fit *.fts)", "MRC Images (*.mrc *.mrcs *.st *.ali *.map)",
                  "DM3/DM4 Images (*.dm3 *.dm4)", "Bitmap Images (*.bmp)", "All Files (*.*)"}));
    // Joins each choice's text and suffix into one string, so that a suffix paired with the wrong
    // line fails. A type with several extensions saves under its first, as .tif for "*.tif
    // *.tiff".
    std::vector<std::string> exports;
    for (const quvo::ExportChoice& c : quvo::exportDialogFilters())
        exports.push_back(std::string(c.text) + " -> ." + std::string(c.suffix));
    EXPECT_EQ(exports, (std::vector<std::string>{"PNG Image, the values (*.png) -> .png",
                                                 "TIFF Image, the values (*.tif *.tiff) -> .tif",
                                                 "TIFF Image, the values as 32-bit floats (*.tif *.tiff) -> .tif",
                                                 "FITS Image, the values (*.fits *.fit *.fts) -> .fits",
                                                 "FITS Image, the values as 32-bit floats (*.fits *.fit *.fts) -> .fits"}));
    const std::vector<std::string_view> inputs = quvo::inputExtensions();
    // The views are copied into strings because a vector of views does not compare with a vector
    // of strings.
    EXPECT_EQ(std::vector<std::string>(inputs.begin(), inputs.end()),
              (std::vector<std::string>{"png", "tif", "tiff", "jpg", "jpeg", "pgm", "ppm", "pbm", "gif", "webp",
                                        "fits", "fit", "fts", "mrc", "mrcs", "st", "ali", "map", "dm3", "dm4",
                                        "bmp", "img"}));
    // One table is rendered in three styles: names with their extensions, extensions alone with a
    // type's spellings joined by a slash, and names alone. The argument picks the types: BMP is
    // exported but is not among the values formats, where FITS takes its place.
    EXPECT_EQ(quvo::typeList(quvo::Listed::exported), "PNG (.png), TIFF (.tif, .tiff), BMP (.bmp)");
    EXPECT_EQ(quvo::typeList(quvo::Listed::values), "PNG (.png), TIFF (.tif, .tiff), FITS (.fits, .fit, .fts)");
    EXPECT_EQ(quvo::extensionList(quvo::Listed::written), ".png, .tif/.tiff, .bmp or .img");
    EXPECT_EQ(quvo::formatNames(quvo::Listed::read),
              "PNG, TIFF, JPEG, Netpbm, GIF, WebP, FITS, MRC, Digital Micrograph, BMP or IMG");
    // The second argument adds the notes in brackets. Just the first 60 characters are compared,
    // which cuts the text in the middle of ".jpeg", so later notes may change without touching
    // this test.
    const std::string notes = quvo::extensionList(quvo::Listed::imported, true);
    EXPECT_EQ(notes.substr(0, 60), ".png, .tif/.tiff (8, 16, 32-bit and float samples), .jpg/.jp") << notes;
    EXPECT_NE(notes.find(".pgm/.ppm/.pbm (maxval up to 65535)"), std::string::npos) << notes;
}

// Lines of help set from the table keep within their width and every word.
TEST(FileFormats, WrappedTextKeepsItsWordsWithinTheWidth) {
    // At width 8, "one two" is 7 characters but counts as 9 after the prefix, so "two" moves to
    // the next line. There "  two three" would be 11, so "three" moves too. At width 11 the same 9
    // fit. The empty text gives no indent and no line break.
    const struct {
        std::string text;
        std::size_t width;
        std::string wrapped;
    } cases[] = {
        {"one two three", 80, "one two three"},
        {"one two three", 8, "one\n  two\n  three"},  // the first line starts after a prefix of two
        {"one  two   three", 11, "one two\n  three"},  // runs of spaces count as one
        {"unbreakable-word x", 5, "unbreakable-word\n  x"},  // a longer word stands alone
        {"", 10, ""},
    };
    // The third argument is the indent placed before every line but the first, and it counts
    // towards the width.
    for (const auto& c : cases)
        EXPECT_EQ(quvo::wrapText(c.text, c.width, "  "), c.wrapped) << c.text;
}

// Every type the workbench opens is announced to the desktop, and the types
// of our own are described with the globs of their extensions.
TEST(FileFormats, DesktopEntryAndMimeDescriptionAgreeWithTheTable) {
    // Sets, so a type shared by several formats counts once and the order of the table does not
    // matter.
    std::set<std::string> announced;
    std::set<std::string> ours;
    for (const quvo::FileFormat& f : quvo::fileFormats())
        for (std::string_view type : f.mimeTypes) {
            announced.emplace(type);
            // This prefix marks the application's own types. Only these are expected in the MIME
            // description at the end, while the desktop entry must list every type.
            if (type.starts_with("application/x-quvo"))
                ours.emplace(type);
        }
#ifdef QUVO_DESKTOP_ENTRY
    const std::string entry = readText(QUVO_DESKTOP_ENTRY);
    // The leading newline ties the key to the start of a line, so a longer key that ends in the
    // same word is not taken for it.
    const std::string key = "\nMimeType=";
    const std::size_t from = entry.find(key);
    ASSERT_NE(from, std::string::npos) << entry;
    const std::size_t start = from + key.size();
    // If no newline follows, the length is still huge and substr stops at the end of the text, so
    // a last line without one is read whole.
    const std::string types = entry.substr(start, entry.find('\n', start) - start);
    std::set<std::string> listed;
    // Cuts the value at each semicolon. For "image/png;image/bmp;" the ends are 9 and 19, and the
    // loop stops at 20, the length.
    for (std::size_t at = 0; at < types.size();) {
        const std::size_t end = types.find(';', at);
        // Must stop the test here: with no semicolon found, end + 1 would wrap to 0 and the loop
        // would start over without end.
        ASSERT_NE(end, std::string::npos) << "every type ends in ';': " << types;
        listed.insert(types.substr(at, end - at));
        at = end + 1;
    }
    // Fails in both directions, for a table type the entry lacks and for a listed type the table
    // does not know.
    EXPECT_EQ(listed, announced);
#endif
    const std::string xml = readText(sourceFile("shell/resources/quvo-mime.xml"));
    ASSERT_FALSE(xml.empty());
    std::set<std::string> described;
    const std::string open = "<mime-type type=\"";
    // Each search starts from the position the body has already moved past the opening tag, so the
    // same element is not found twice.
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at += open.size();
        const std::size_t quote = xml.find('"', at);
        // Should the closing quote be missing, this search starts at npos and finds nothing, so
        // the assertion below catches that case too.
        const std::size_t close = xml.find("</mime-type>", quote);
        ASSERT_NE(close, std::string::npos) << xml;
        const std::string type = xml.substr(at, quote - at);
        // Ends at this element's closing tag, so a glob of the next type cannot satisfy the check
        // for this one.
        const std::string body = xml.substr(quote, close - quote);
        described.insert(type);
        for (const quvo::FileFormat& f : quvo::fileFormats()) {
            // A described type that no format has is passed over here and fails in the comparison
            // of the sets after the loop.
            if (std::find(f.mimeTypes.begin(), f.mimeTypes.end(), type) == f.mimeTypes.end())
                continue;
            // The pattern includes the closing quote, so "*.tiff" does not count as "*.tif".
            for (std::string_view ext : f.extensions)
                EXPECT_NE(body.find("<glob pattern=\"*." + std::string(ext) + "\""), std::string::npos)
                    << type << " lacks *." << ext;
        }
    }
    // The description may hold only the application's own types: an entry for a common one such as
    // image/png would fail as much as a missing one.
    EXPECT_EQ(described, ours);
}

// The manual pages, the AppStream metadata and the package description list
// the types as the table gives them; the description in lines a package
// may hold.
TEST(FileFormats, PagesMadeFromTheTableListItsTypes) {
#ifndef QUVO_PACKAGING_OUTPUT
    // Reported as skipped, so a build without these files does not look as if they had been
    // checked.
    GTEST_SKIP() << "the packaging files are not part of this build";
#else
    using quvo::Listed;
    const std::string out = QUVO_PACKAGING_OUTPUT;
    // Each list is expected with the words around it, so it has to stand in its own sentence.
    // Three cases read the same manual page, each for a different list.
    const struct {
        const char* file;
        std::string list;
    } cases[] = {
        {"quvo-tool.1", "is an image file, " + quvo::extensionList(Listed::read, true) + ";"},
        {"quvo-tool.1", "the byte plane as " + quvo::extensionList(Listed::written) + " ("},
        {"quvo-tool.1", "magnitudes) as " + quvo::extensionList(Listed::values) + ":"},
        {"quvo.1", "import reads: " + quvo::typeList(Listed::imported) + "."},
        {"org.quvo.quvo.metainfo.xml", "Open a " + quvo::formatNames(Listed::read) + " image"},
        {"description.txt", "images (" + quvo::formatNames(Listed::read) + ")"},
    };
    for (const auto& c : cases) {
        std::string flowing;
        // Turns every run of spaces and newlines into one space and drops any at the start, so a
        // list matches wherever its lines were broken: "PNG,\n  TIFF" becomes "PNG, TIFF".
        for (char ch : readText(out + "/" + c.file))
            if (ch != '\n' && ch != ' ')
                flowing += ch;
            else if (!flowing.empty() && flowing.back() != ' ')
                flowing += ' ';
        EXPECT_NE(flowing.find(c.list), std::string::npos) << c.file << " lacks " << c.list;
    }
    // Reads the file afresh, because the flowing text above no longer has its line breaks. A line
    // of exactly 80 bytes still passes.
    std::istringstream description(readText(out + "/description.txt"));
    for (std::string line; std::getline(description, line);)
        EXPECT_LE(line.size(), 80u) << line;
#endif
}

// What a newcomer reads names every type an input may have.
TEST(FileFormats, DocumentsNameEveryInputType) {
    for (const char* doc : {"docs/formats.md", "docs/quvo-tool.md", "docs/user-guide.md"}) {
        const std::string text = readText(sourceFile(doc));
        // An unreadable document ends the test here, with its name, instead of failing once for
        // every extension.
        ASSERT_FALSE(text.empty()) << doc;
        // Looks for the extension with its dot, in the table's own spelling, anywhere in the text.
        // A type added to the table therefore fails here until all three documents name it.
        for (std::string_view ext : quvo::inputExtensions())
            EXPECT_NE(text.find(std::string(".") += ext), std::string::npos) << doc << " does not name ." << ext;
    }
}
