// quvo-tool end to end: the built program is run on files and its outputs
// are compared with the library's own results.

#include "analysis.h"
#include "display_maps.h"
#include "batch.h"
#include "cfile.h"
#include "image_export.h"
#include "image_frames.h"
#include "image_import.h"
#include "operations.h"
#include "operation_memory.h"
#include "output_memory.h"
#include "pixel_limit.h"
#include "worker_pool.h"
#include "file_formats.h"
#include "test_support.h"
#include "vbfns1.h"

#include <QImage>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <csignal>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>
#include <tuple>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// posix_spawn takes the child's environment as an argument. Passing environ hands on whatever
// setenv has changed in this process, which is how the tests below give one run a QUVO_MAX_MEMORY
// or another setting.
extern char** environ;

namespace {

// What one run left behind. A run that could not be started or was ended by a signal keeps status
// -1, so a crash cannot pass for any of the exit codes 0, 1 and 2 that the tests expect.
struct Result {
    int status = -1;  // exit status, -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// Reads the whole file as bytes. A file that is missing gives an empty string just as an empty
// file does, so tests that compare two files also check that one of them is not empty.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs quvo-tool with args (no shell involved), capturing both streams; with
// addressSpace, under that limit of its address space in bytes (through
// util-linux's prlimit); with stdinFile, reading that file on standard input;
// with prefix, through that command (taskset and its CPUs, say).
Result runTool(const TempDir& dir, const std::vector<std::string>& args, unsigned long long addressSpace = 0,
               const std::string& stdinFile = "", const std::vector<std::string>& prefix = {}) {
#ifdef QUVO_TOOL_PATH
    // Both streams go to the same two files in the test's folder on every run and are emptied by
    // O_TRUNC when the next one starts. Results stay independent because they hold copies, but two
    // calls on one folder must not overlap.
    const std::string outPath = dir.file("stdout.txt");
    const std::string errPath = dir.file("stderr.txt");
    // The actions are carried out in the child before the program starts, so this process keeps
    // its own standard streams.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without stdinFile the child inherits the standard input of the test program.
    if (!stdinFile.empty())
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = prefix;
    // The address space limit replaces the prefix rather than joining it, so a call gets one or
    // the other. The -- ends prlimit's own options, so that the tool's arguments, which start with
    // dashes too, are left to the tool.
    if (addressSpace)
        words = {"/usr/bin/prlimit", "--as=" + std::to_string(addressSpace), "--"};
    words.push_back(QUVO_TOOL_PATH);
    words.insert(words.end(), args.begin(), args.end());
    // argv holds pointers into the strings of words, so words must not grow or change from here
    // until the child is started.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    // posix_spawn does not search PATH, unlike posix_spawnp. The first word therefore has to be
    // the path of a program, which is why prlimit and taskset are given with their folder.
    if (posix_spawn(&pid, words.front().c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting comes before the output files are read, as they are complete only once the child
        // has ended. prlimit and taskset replace themselves with the program they start, so the
        // status is the tool's own also behind a prefix.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readAll(outPath);
    r.err = readAll(errPath);
    return r;
#else
    (void)dir;
    (void)args;
    (void)addressSpace;
    (void)stdinFile;
    (void)prefix;
    // Reached only in a build without the tool, where the fixture has already skipped the test.
    // The status is then -1.
    return {};
#endif
}

// Reads raw little-endian 32-bit floats. The bits are put together from the highest byte down, so
// the result does not depend on the byte order of the machine: the bytes 00 00 80 3F become 3F,
// 3F80, 3F8000 and 3F800000, which is 1.0. Up to three left-over bytes at the end are dropped by
// the division.
std::vector<float> readFloats(const std::string& path) {
    const std::string bytes = readAll(path);
    std::vector<float> v(bytes.size() / 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t bits = 0;
        for (int k = 3; k >= 0; --k)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[i * 4 + static_cast<std::size_t>(k)]);
        // Copying the bytes is the defined way to see an integer's bits as a float; a pointer cast
        // would break the aliasing rules.
        std::memcpy(&v[i], &bits, 4);
    }
    return v;
}

// Stricter than == in one way and looser in another: 0.0 and -0.0 differ here, while two NaNs with
// the same bits are equal.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The test framework makes a new fixture object for each test, so every test starts with a dir of
// its own and the files of one are not seen by another.
class QuvoTool : public testing::Test {
protected:
    void SetUp() override {
#ifndef QUVO_TOOL_PATH
        // A skip in SetUp keeps the test's body from running, so the empty result that runTool
        // gives in such a build is never judged.
        GTEST_SKIP() << "quvo-tool is not part of this build";
#endif
    }
    TempDir dir;
};

}  // namespace

TEST_F(QuvoTool, HelpDocumentsEveryOperationAndOption) {
    // The words are searched for as plain substrings of the whole help text, so their order and
    // place do not matter. The spellings with their arguments, such as gauss:S or --line
    // X0,Y0,X1,Y1 FILE.csv, tie the check to the entry itself and not to a mention of the word.
    const Result r = runTool(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"usage: quvo-tool INPUT", "pattern", "fft", "ifft", "cohere1", "cohere2", "color1",
                             "smooth3x3", "rice1", "zoom:X,Y", "-o OUTPUT", "--real FILE", "--complex FILE",
                             "--info", "hann", "gauss:S", "highpass:S", "bandpass:S1,S2", "--radial FILE.csv",
                             "--line X0,Y0,X1,Y1 FILE.csv", "--histogram FILE.csv", "--threads N", "Exit status",
                             "-i INPUT", "--inputs-from LIST", "{stem}", "{name}", "{dir}", "{n}", "--jobs N",
                             "--failed FILE", "--progress", "--quiet", "--format F", "--version", "--input-types",
                             "crop:X,Y,W,H", "notch:U,V,R", "mask:FILE", "--peaks FILE.csv", "--peak-count N",
                             "--stats FILE.csv", "--pixel-size", "--range", "--colormap", "--value-histogram", "--bins",
                             "powerdb", "phase", ".fits", "--lattice FILE.csv", "--psd FILE.csv",
                             "--strain PREFIX", "--gpa-sigma S", "--gpa-reference", "bragg:R", "acf", "hamming",
                             "blackman", "tukey:A", "--values FILE", "--values-depth 8|16|float"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // The help names every type that --input-types lists.
    const Result types = runTool(dir, {"--input-types"});
    ASSERT_EQ(types.status, 0);
    std::istringstream lines(types.out);
    int listed = 0;
    for (std::string ext; std::getline(lines, ext); ++listed)
        EXPECT_NE(r.out.find("." + ext), std::string::npos) << ext;
    // An empty list would let the loop above pass without a single check, so a least number of
    // types is asked for as well.
    EXPECT_GE(listed, 12) << types.out;
}

// The numbers of the help are the code's: the memory per pixel and the most
// scratch of any operation, the pixel limit, the thread and bin counts, and
// the input and value types from the format table.
TEST_F(QuvoTool, HelpNumbersAndTypesAreTheCodes) {
    const Result r = runTool(dir, {"--help"});
    ASSERT_EQ(r.status, 0);
    // The largest scratch of any row in the operation table. A new operation that needs more
    // scratch than the others changes this number, and the help text then has to follow.
    unsigned most = 0;
    for (const quvo::OperationInfo& op : quvo::operationTable())
        most = std::max(most, static_cast<unsigned>(op.scratch));
    // The number is built from the constant and not written out here, so that a change of the
    // container's planes makes this test fail until the help says the same.
    const std::string planes = std::to_string(quvo::kContainerBytesPerPixel);
    for (const std::string& said : std::vector<std::string>{
             "take (" + planes + "\nbytes a pixel and up to " + std::to_string(most) + " more",
          "--radial and --peaks (" + std::to_string(quvotool::spectrumAnalysisPerPixel()) + " bytes",
          "--view (" + std::to_string(quvotool::picturePerPixel()) + ")",
          "(default " + std::to_string(quvo::kDefaultMaxPixels) + ")",
          "N worker threads (1 to " + std::to_string(workers::kMaxThreads) + ")",
          "maxval up to 65535", "device or folder is refused", "'quvo-tool: ...'"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said;
    for (std::string_view ext : quvo::inputExtensions())
        EXPECT_NE(r.out.find(std::string(".") += ext), std::string::npos) << ext;
    // The lists of types are the table's, whatever lines they were set in.
    std::string flowing;
    // Turns every run of blanks and line breaks into one space and drops those at the start, so
    // that a list broken over two lines is found: "png,\n    tif" becomes "png, tif". The cast
    // matters because isspace is undefined for negative char values.
    for (char c : r.out)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!flowing.empty() && flowing.back() != ' '))
            flowing += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    for (const std::string& list :
         {"an image file: " + quvo::extensionList(quvo::Listed::read, true) + ";",
          "the format: " + quvo::extensionList(quvo::Listed::written) + " (",
          "magnitudes) as " + quvo::extensionList(quvo::Listed::values) + ":"})
        EXPECT_NE(flowing.find(list), std::string::npos) << list;
}

TEST_F(QuvoTool, BadCommandLinesExitWithUsage) {
    // Each of these must end with status 2 and the usage text, the answer to a command line that
    // is refused as such. A run that fails on a file or for want of memory ends with 1 instead.
    // Some cases, such as the zoom at 256, can be judged only against the size of the pattern.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"pattern", "blur"},
        {"pattern", "-o"},
        {"pattern", "--frobnicate"},
        {"pattern", "zoom:1"},
        {"pattern", "zoom:a,b"},
        {"pattern", "zoom:3,4x"},
        {"pattern", "-o", "out.jpg"},
        {"pattern", "--view", "v.bmp"},
        {"pattern", "-o", "a.bmp", "-o", "b.bmp"},
        {"pattern", "zoom:256,5"},  // outside the 256 x 256 image
        {"pattern", "gauss"},
        {"pattern", "gauss:"},
        {"pattern", "gauss:0"},
        {"pattern", "gauss:-1"},
        {"pattern", "gauss:inf"},
        {"pattern", "gauss:nan"},
        {"pattern", "gauss:1,2"},
        {"pattern", "gauss:2x"},
        {"pattern", "highpass:1e999"},
        {"pattern", "bandpass:2"},
        {"pattern", "bandpass:2,2"},
        {"pattern", "bandpass:3,1.5"},
        {"pattern", "bandpass:0,1"},
        {"pattern", "--radial"},
        {"pattern", "--histogram"},
        {"pattern", "--line", "0,0,1,1"},
        {"pattern", "--line", "0,0,1", "f.csv"},
        {"pattern", "--line", "0,0,1,1,2", "f.csv"},
        {"pattern", "--line", "0,0,255.5,0", "f.csv"},  // outside the 256 x 256 image
        {"pattern", "--line", "-1,0,5,5", "f.csv"},
        {"pattern", "zoom:0,0", "--line", "0,0,0,256", "f.csv"},  // the zoom is 256 x 256 too
        {"pattern", "--threads"},
        {"pattern", "--threads", "0"},
        {"pattern", "--threads", "many"},
        {"pattern", "--threads", "-4"},
        {"pattern", "--threads", "2", "--threads", "3"},
        {"pattern", "--pixel-size", "0nm"},
        {"pattern", "--pixel-size", "2furlong"},
        {"pattern", "--pixel-size", "1,2,3um"},
        {"pattern", "--pixel-size", "nm"},
        {"pattern", "--pixel-size"},
        {"pattern", "--range", "auto"},  // without --view
        {"pattern", "--view", "v.png", "--range", "5,1"},
        {"pattern", "--view", "v.png", "--range", "0,inf"},
        {"pattern", "--view", "v.png", "--range", "-1e308,1e308"},  // a width beyond any number
        {"pattern", "--pixel-size", "1e-320nm"},  // no reciprocal
        {"pattern", "--pixel-size", "1e308m"},    // 256 of them are no length
        {"pattern", "--view", "v.png", "--colormap", "jet"},
        {"pattern", "--bins", "8"},  // without --value-histogram
        {"pattern", "--value-histogram", "h.csv", "--bins", "0"},
    };
    for (const auto& args : cases) {
        const Result r = runTool(dir, args);
        // The words are joined only to name the failing case in the message.
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_NE(r.err.find("usage: quvo-tool"), std::string::npos) << line;
    }
    // Nothing is written when the command line is refused late.
    const Result r = runTool(dir, {"pattern", "-o", dir.file("out.bmp"), "--radial", dir.file("r.csv"), "--line",
                                   "0,0,300,0", dir.file("l.csv")});
    // The line ends at x = 300 on a pattern 256 wide. The two outputs named before it on the
    // command line must not exist either, so every output is checked before the first is written.
    EXPECT_EQ(r.status, 2);
    for (const char* name : {"out.bmp", "r.csv", "l.csv"})
        EXPECT_FALSE(std::ifstream(dir.file(name)).good()) << name;
}

// Files the container's readers and writers refuse are told in one line with
// the reason, quiet or not, as every other file is.
TEST_F(QuvoTool, RefusedFilesAreToldInOneLineWithTheReason) {
    const std::string rgb24 = readAll(fixture("bmpsuite/g/rgb24.bmp"));
    const std::string pal8 = readAll(fixture("bmpsuite/g/pal8.bmp"));
    // Half of each file leaves the headers whole and cuts the pixels short, once for a 24-bit and
    // once for a palette image.
    std::ofstream(dir.file("cut24.bmp"), std::ios::binary) << rgb24.substr(0, rgb24.size() / 2);
    std::ofstream(dir.file("cutpal.bmp"), std::ios::binary) << pal8.substr(0, pal8.size() / 2);
    // An .img file has no header of its own; its size stands in the .inf file beside it. The first
    // number there is the rows and the second the columns, which is how 0 and 5 reach the expected
    // message.
    std::ofstream(dir.file("bad.img"), std::ios::binary) << std::string(100, '\0');
    std::ofstream(dir.file("bad.inf")) << "0\n5\n1\n";
    std::ofstream(dir.file("notes.xyz")) << "notes";
    std::filesystem::create_directory(dir.file("folder.bmp"));
    // One file and the complete line expected for it. A memory of nullptr means that no limit is
    // set for the run.
    struct Case {
        std::string input;
        std::string line;  // what standard error holds, whole
        const char* memory = nullptr;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.bmp"), dir.file("missing.bmp") + ": cannot open the file: No such file or directory"},
        {dir.file("missing.img"), dir.file("missing.img") + ": cannot open the file: No such file or directory"},
        {dir.file("folder.bmp"), dir.file("folder.bmp") + ": not a regular file"},
        {dir.file("cut24.bmp"), dir.file("cut24.bmp") + ": truncated BMP file"},
        {dir.file("cutpal.bmp"), dir.file("cutpal.bmp") + ": truncated BMP file"},
        {dir.file("bad.img"), dir.file("bad.img") + ": bad extents in inf file rows=0 columns=5"},
        {dir.file("notes.xyz"), dir.file("notes.xyz") + ": not an image file quvo can read (unknown or unsupported format)"},
        {fixture("bmpsuite/b/badbitcount.bmp"),
         fixture("bmpsuite/b/badbitcount.bmp") + ": cannot read the BMP file: unsupported 30000 bits per pixel with compression 0"},
        {fixture("bmpsuite/g/rgb24.bmp"),
         "not enough memory for " + fixture("bmpsuite/g/rgb24.bmp") + ": needs 203.2 kB, 102.4 kB available", "100K"},
    };
    // Each file is run with and without -q, since quiet silences reports but must not silence the
    // reason for a failure.
    for (const Case& c : cases)
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(c.input + (quiet ? " -q" : ""));
            // For the last case 100K is 100 x 1024 = 102400 bytes, printed as 102.4 kB. The 203.2
            // kB it needs come to 25 bytes for each of the 127 x 64 = 8128 pixels of that image.
            if (c.memory)
                setenv("QUVO_MAX_MEMORY", c.memory, 1);
            std::vector<std::string> args{c.input, "fft"};
            if (quiet)
                args.insert(args.begin(), "-q");
            const Result r = runTool(dir, args);
            // The variable is taken away right after the run, as it would otherwise hold for every
            // later child of this process. Removing it when it was not set does no harm.
            unsetenv("QUVO_MAX_MEMORY");
            EXPECT_EQ(r.status, 1);
            // Standard error is compared as a whole, so a second line or a report from the library
            // fails the test too.
            EXPECT_EQ(r.err, "quvo-tool: " + c.line + "\n");
        }
    // A full disk, as a file-size limit makes it: the system's reason.
    for (const bool quiet : {false, true}) {
        // The limit is set in this process and inherited by the child, and it lasts for one pass
        // of the loop. It has to be small enough that the pattern's BMP does not fit.
        const FileSizeLimit limit(100000);
        std::vector<std::string> args{"pattern", "-o", dir.file("big.bmp")};
        if (quiet)
            args.insert(args.begin(), "-q");
        const Result r = runTool(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quvo-tool: " + dir.file("big.bmp") + ": File too large\n");
        // What was written before the limit was reached must be gone too, so that a broken file is
        // not taken for a finished one.
        EXPECT_FALSE(std::filesystem::exists(dir.file("big.bmp")));
    }
}

// A 154-byte PNG whose text chunk states 1.7 GB once made libpng ask for
// all of it before it found the file cut short.
TEST_F(QuvoTool, ChunkLengthsOfAHostilePngTakeNoMemory) {
    const std::string input = fixture("hostile/text-chunk-of-1.7-GB.png");
    // 400 MB of address space hold the program with one worker but not the 1.7 GB the chunk
    // states. Had the stated length been asked for, the run would have ended for want of memory
    // and not with the message about a truncated file.
    const Result r = runTool(dir, {input, "--info", "--threads", "1"}, 400ull << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quvo-tool: " + input + ": truncated PNG file\n");
}

// An operation whose result does not fit in memory once ended the program on
// std::bad_alloc; it exits with 1 and says which step ran out, and the
// output file is not written.
TEST_F(QuvoTool, RunningOutOfMemoryExitsWithOne) {
    // 4096 x 4096 is 16777216 pixels, and the .img file takes one byte for each.
    const int n = 4096;
    {
        // The stream must be closed before the tool reads the file, or its last bytes might still
        // be in the buffer. The braces around this block see to that.
        std::ofstream img(dir.file("big.img"), std::ios::binary);
        // The bytes run through the values 0 to 250 and repeat after 251 pixels, so neighbouring
        // rows differ. The product stays below 2^27 and does not overflow an int.
        for (int i = 0; i < n * n; ++i)
            img.put(static_cast<char>(i * 7 % 251));
        std::ofstream(dir.file("big.inf")) << n << "\n" << n << "\n1\n";
    }
    // Loading this image fits in 450 MB (it needs about 420), its spectrum
    // does not (about 490). One worker thread: the stack of every further
    // worker takes address space too.
    const unsigned long long limit = 450ull << 20;
    const Result loaded = runTool(dir, {dir.file("big.img"), "--info", "--threads", "1"}, limit);
    // This is the control for the run that follows: the limit leaves room to start the program and
    // load the image, so the later failure can be put down to the fft.
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const Result r = runTool(dir, {dir.file("big.img"), "fft", "-o", dir.file("out.bmp"), "--threads", "1"}, limit);
    EXPECT_EQ(r.status, 1);
    // The step is named in the message, which tells it apart from a failure while loading, where
    // the file would be named.
    EXPECT_NE(r.err.find("quvo-tool: not enough memory for fft"), std::string::npos) << r.err;
    std::ifstream out(dir.file("out.bmp"));
    EXPECT_FALSE(out.good());
}

// Beyond QUVO_MAX_MEMORY a step is refused before it allocates; the steps
// before it ran, no output is written.
TEST_F(QuvoTool, StepsBeyondTheMemoryLimitAreRefusedFirst) {
    const struct {
        const char* before;  // a step that fits, or none
        const char* step;
        // Worked for the first case: 1855K is 1899520 bytes, and less the pattern's 1376256 that
        // leaves 523264. The fft asks for 8 x 65536 = 524288, so it fails by 1024 bytes. The
        // messages expect a need of 524.3 kB and 523.2 kB available, the first rounded up and the
        // second down.
        const char* limit;
        const char* message;
    } cases[] = {
        // The 256 x 256 pattern holds 1344K in its planes, which the limit
        // counts; a step needs 21 bytes a pixel for its result, plus scratch;
        // the transforms build theirs in their input's planes and grow by
        // their 8 bytes a pixel of scratch alone.
        {nullptr, "fft", "1855K", "not enough memory for fft: needs 524.3 kB, 523.2 kB available"},
        {nullptr, "smooth3x3", "2M", "not enough memory for smooth3x3: needs 1.5 MB, 720.8 kB available"},
        {"smooth3x3", "gauss:2", "2800K", "not enough memory for gauss:2: needs 1.7 MB, 1.4 MB available"},
        {nullptr, "zoom:10,10", "2M", "not enough memory for zoom:10,10: needs 1.4 MB, 720.8 kB available"},
    };
    // The limit is set for this one run and removed before the results are checked, so a failed
    // check cannot leave it in place for the next case.
    for (const auto& c : cases) {
        setenv("QUVO_MAX_MEMORY", c.limit, 1);
        std::vector<std::string> args = {"pattern", c.step, "-o", dir.file("out.png"), "--info"};
        // The earlier step goes right behind the input and so before the refused one. With 2800K,
        // 1.4 MB are available to gauss:2, which is the limit less 1344K: when it asks, one image
        // is held, the result of smooth3x3, and the pattern has been given up.
        if (c.before)
            args.insert(args.begin() + 1, c.before);
        const Result r = runTool(dir, args);
        unsetenv("QUVO_MAX_MEMORY");
        EXPECT_EQ(r.status, 1) << c.step;
        EXPECT_EQ(r.err, std::string("quvo-tool: ") + c.message + "\n");
        // --info was asked for as well, but a refused run prints none of its lines.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    }
}

// A transform takes over its input's planes, so it needs room for its scratch
// only beside them: where a new container would not fit beside the input
// (1344K), the spectrum and its inverse are still made.
TEST_F(QuvoTool, TransformsAskForTheirGrowthOnly) {
    // One K more than the limit that refuses the fft in the test above. 1856K less 1344K is 512K,
    // exactly the 8 x 65536 bytes of scratch. The ifft passes under the same limit, which shows
    // that the first transform's scratch is given back before the second asks.
    setenv("QUVO_MAX_MEMORY", "1856K", 1);
    const Result r = runTool(dir, {"pattern", "fft", "ifft", "-o", dir.file("out.png"), "--info"});
    unsetenv("QUVO_MAX_MEMORY");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.png")));
}

// The analysis outputs that hold more than the final image ask as the steps
// do, all before the first file is written.
TEST_F(QuvoTool, AnalysisOutputsBeyondTheMemoryLimitAreRefusedFirst) {
    // The limit below is 1728K, which leaves 384K or 393216 bytes beside the pattern. That is 6 x
    // 65536, so the -o file fits to the byte. The histogram of 4096 bins needs 589824 bytes, which
    // is 4096 times 144: 16 for the numbers of a row and 128 for its text.
    const struct {
        std::vector<std::string> output;
        // nullptr marks the output that fits, where the run has to succeed.
        const char* message;
    } cases[] = {
        // The 256 x 256 pattern, whose planes (1344K) the limit counts: the
        // spectrum takes 13 bytes a pixel, the picture 18, the -o file 6 (which
        // just fits), and every CSV row up to 128 bytes more than its numbers.
        {{"--peaks", dir.file("p.csv")}, "not enough memory for --peaks: needs 853.9 kB, 393.2 kB available"},
        {{"--radial", dir.file("r.csv")}, "not enough memory for --radial: needs 891.2 kB, 393.2 kB available"},
        {{"--view", dir.file("v.png")}, "not enough memory for --view: needs 1.2 MB, 393.2 kB available"},
        {{"--value-histogram", dir.file("h.csv"), "--bins", "4096"},
         "not enough memory for --value-histogram: needs 589.9 kB, 393.2 kB available"},
        {{"--line", "0,0,255,0", dir.file("l.csv")}, nullptr},
    };
    for (const auto& c : cases) {
        // --stats and -o fit by themselves and are named before the output under test. If they
        // were written while the later one was still to be judged, they would show up in the check
        // for files at the end.
        std::vector<std::string> args = {"pattern", "--stats", dir.file("s.csv"), "-o", dir.file("out.png")};
        args.insert(args.end(), c.output.begin(), c.output.end());
        setenv("QUVO_MAX_MEMORY", "1728K", 1);
        const Result r = runTool(dir, args);
        unsetenv("QUVO_MAX_MEMORY");
        if (!c.message) {
            // A line of 256 points fits; so do the statistics, which read the plane as it is.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(std::filesystem::exists(dir.file("s.csv")));
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.output[0];
        EXPECT_EQ(r.err, std::string("quvo-tool: ") + c.message + "\n");
        // The list covers the files of all the cases, so it finds any output of a refused run,
        // whichever option asked for it.
        for (const char* name : {"s.csv", "out.png", "p.csv", "r.csv", "v.png", "h.csv"})
            EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << c.output[0] << ": " << name;
    }
}

TEST_F(QuvoTool, UnwritableOutputExitsWithOne) {
    // The folder does not exist, so creating a file in it fails whatever rights the user has. This
    // holds for root as well, which a folder without write permission would not ensure.
    const std::string nowhere = dir.file("no/such/folder/");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pattern", "-o", nowhere + "p.bmp"}, {"pattern", "--real", nowhere + "r.f32"},
          {"pattern", "--complex", nowhere + "c.f32"}}) {
        // In each of the command lines args[2] is the name of the output, which the message has to
        // repeat.
        const Result r = runTool(dir, args);
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_NE(r.err.find("quvo-tool: cannot create: " + args[2]), std::string::npos) << r.err;
    }
}

// A standard output that takes nothing (a full disk) fails the run, for
// --info's lines and for a file written to "-" alike.
TEST_F(QuvoTool, FailedWriteToStandardOutputExitsWithOne) {
#ifdef QUVO_TOOL_PATH
    // /dev/full is a Linux device on which every write fails with "no space left on device". Other
    // systems do not have it.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // A shell is used here because runTool sends standard output to a file of its own. The tool's
    // path and the error file are quoted for it, while args is left bare so that it splits into
    // words.
    for (const char* args : {"pattern --info", "pattern -o - --format png"}) {
        const std::string err = dir.file("err.txt");
        const std::string line = std::string("'") + QUVO_TOOL_PATH + "' " + args + " > /dev/full 2> '" + err + "'";
        const int status = std::system(line.c_str());
        // std::system returns a wait status and not the exit code, so it has to be taken apart
        // with the macros.
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 1) << args;
        EXPECT_NE(readAll(err).find("cannot write standard output"), std::string::npos) << readAll(err);
    }
#endif
}

// Every writer (the export's PNG, the float planes, the container's BMP) goes
// through a link to its target and leaves a pipe alone.
TEST_F(QuvoTool, OutputLinksStayLinksAndPipesAreRefused) {
    for (const char* name : {"p.png", "r.f32", "b.bmp"}) {
        // The raw floats are the one kind here that is written through --real; the PNG and the BMP
        // go through -o.
        const std::string option = std::string(name) == "r.f32" ? "--real" : "-o";
        const std::string link = dir.file(std::string("link-") + name), target = dir.file(name);
        // The link holds the bare name, which is resolved from the link's own folder and so leads
        // to target. The target does not exist yet, so the write has to follow a dangling link and
        // make the file at its end.
        std::filesystem::create_symlink(name, link);
        const Result written = runTool(dir, {"pattern", option, link});
        ASSERT_EQ(written.status, 0) << written.err;
        // A writer that renamed a finished temporary over the given name would replace the link by
        // a plain file. is_symlink looks at the name itself and would notice.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_GT(std::filesystem::file_size(target), 0u) << name;

        const std::string pipe = dir.file(std::string("pipe-") + name);
        // Opening a pipe for writing waits until somebody reads from it, and nobody does here. The
        // refusal must come before any such open, or this run would hang.
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        const Result refused = runTool(dir, {"pattern", option, pipe});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("not a regular file: " + pipe), std::string::npos) << refused.err;
        // The pipe must survive the refusal too: it was neither replaced by a file nor removed as
        // a failed output.
        EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    }
}

TEST_F(QuvoTool, SpectrumAndBackGivesThePatternAndItsLinearBytes) {
    const std::string real = dir.file("out.f32");
    const std::string img = dir.file("out.img");
    const Result r = runTool(dir, {"pattern", "fft", "ifft", "--real", real, "-o", img});
    ASSERT_EQ(r.status, 0) << r.err;

    const VBfns pattern = makeTestPattern();
    // The plane is stored column by column, with y running fastest, so pixel (x, y) is at x * 256
    // + y.
    const std::vector<float> v = readFloats(real);
    ASSERT_EQ(v.size(), 256u * 256u);
    float top = 0;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const float got = v[static_cast<std::size_t>(x) * 256 + y];
            // The way to the spectrum and back is done in floating point, so the values are near
            // the pattern's and not equal to them.
            ASSERT_NEAR(got, pattern.getreal(x, y), 1e-3) << x << ", " << y;
            // The largest magnitude is kept for the check of the bytes below, which are scaled by
            // it.
            top = std::max(top, std::fabs(got));
        }

    // IMG bytes are in raster order: rows of y, x within a row.
    const std::string bytes = readAll(img);
    // One byte a pixel and nothing else; the size is in the .inf file.
    ASSERT_EQ(bytes.size(), 256u * 256u);
    EXPECT_EQ(readAll(dir.file("out.inf")), "256\n256\n1\n");
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The expected byte is the magnitude scaled so that the largest becomes 255, rounded
            // by adding a half and cutting off. With a top of 254, a magnitude of 127 gives 127.5
            // + 0.5, which is 128. The float plane is indexed by columns here and the bytes just
            // below by rows; one index for both would compare the transposed image.
            const float m = std::fabs(v[static_cast<std::size_t>(x) * 256 + y]);
            const int want = static_cast<int>(m * 255.0 / top + 0.5);
            ASSERT_EQ(static_cast<unsigned char>(bytes[static_cast<std::size_t>(y) * 256 + x]), want)
                << x << ", " << y;
        }
}

TEST_F(QuvoTool, EveryOperationMatchesTheLibrary) {
    const std::string input = fixture("bmpsuite/g/rgb24.bmp");
    VBfns source;
    {
        BoxRecorder quiet;
        ASSERT_EQ(source.openfile(input.c_str()), 0);
    }
    // One chain of words for the command line and the same chain as calls of the library. The two
    // are kept side by side because the names differ: cohere1 is rice5, cohere2 is rice6 and
    // color1 is rice4.
    struct Case {
        std::vector<std::string> ops;
        std::function<VBfns(const VBfns&)> lib;
    };
    const std::vector<Case> cases = {
        {{"fft"}, [](const VBfns& s) { return s.fft(); }},
        {{"fft", "ifft"}, [](const VBfns& s) { return s.fft().ifft(); }},
        {{"cohere1"}, [](const VBfns& s) { return s.rice5(); }},
        {{"cohere2"}, [](const VBfns& s) { return s.rice6(); }},
        {{"color1"}, [](const VBfns& s) { return s.rice4(); }},
        {{"smooth3x3"}, [](const VBfns& s) { return s.smooth3x3(); }},
        {{"rice1"}, [](const VBfns& s) { return s.rice1(); }},
        {{"rice2"}, [](const VBfns& s) { return s.rice2(); }},
        {{"rice3"}, [](const VBfns& s) { return s.rice3(); }},
        {{"zoom:10,10", "smooth3x3"}, [](const VBfns& s) { return makeZoom(s, 10, 10).smooth3x3(); }},
        {{"hann"}, [](const VBfns& s) { return quvo::hannWindow(s); }},
        {{"gauss:2.5"}, [](const VBfns& s) { return quvo::gaussSmooth(s, 2.5); }},
        {{"highpass:4"}, [](const VBfns& s) { return quvo::highPass(s, 4); }},
        {{"hann", "bandpass:1.5,6"}, [](const VBfns& s) { return quvo::bandPass(quvo::hannWindow(s), 1.5, 6); }},
    };
    CoutCapture quietArrays;
    BoxRecorder quietBoxes;
    for (const Case& c : cases) {
        std::vector<std::string> args{input};
        args.insert(args.end(), c.ops.begin(), c.ops.end());
        // option + 2 skips the two dashes, so --real writes real.f32 and --complex writes
        // complex.f32.
        for (const char* option : {"--real", "--complex"})
            args.insert(args.end(), {option, dir.file(std::string(option + 2) + ".f32")});
        args.insert(args.end(), {"-o", dir.file("out.img")});
        // The library here runs on every core; the tool's own count must not matter.
        args.insert(args.end(), {"--threads", "3"});
        const Result r = runTool(dir, args);
        SCOPED_TRACE(c.ops.back());
        ASSERT_EQ(r.status, 0) << r.err;

        // The expected image is computed in this process, from the same file that the tool reads.
        // Every case starts again from source, which the calls take as const.
        const VBfns want = c.lib(source);
        const int X = want.getvbx(), Y = want.getvby();
        const std::vector<float> real = readFloats(dir.file("real.f32"));
        const std::vector<float> cplx = readFloats(dir.file("complex.f32"));
        const std::string bytes = readAll(dir.file("out.img"));
        ASSERT_EQ(real.size(), static_cast<std::size_t>(X) * Y);
        // The complex plane has two floats for each pixel, the real part and then the imaginary
        // part.
        ASSERT_EQ(cplx.size(), 2 * real.size());
        ASSERT_EQ(bytes.size(), real.size());
        for (int x = 0; x < X; ++x)
            for (int y = 0; y < Y; ++y) {
                // The comparison is by bits, so another order of the floating-point sums, as
                // another number of threads might bring, would be caught. The float files share
                // the index i by columns; the .img bytes are found by rows.
                const std::size_t i = static_cast<std::size_t>(x) * Y + y;
                ASSERT_TRUE(sameBits(real[i], want.getreal(x, y))) << x << ", " << y;
                ASSERT_TRUE(sameBits(cplx[2 * i], want.getcomplex(x, y).re)) << x << ", " << y;
                ASSERT_TRUE(sameBits(cplx[2 * i + 1], want.getcomplex(x, y).im)) << x << ", " << y;
                ASSERT_EQ(static_cast<unsigned char>(bytes[static_cast<std::size_t>(y) * X + x]),
                          want.getbyte(x, y))
                    << x << ", " << y;
            }
    }
}

TEST_F(QuvoTool, ProfilesAndHistogramAreTheLibrarysCsv) {
    const std::string input = fixture("bmpsuite/g/rgb24.bmp");
    VBfns source;
    {
        BoxRecorder quiet;
        ASSERT_EQ(source.openfile(input.c_str()), 0);
    }
    // The reference for the three CSV files. The tool's text has to equal what the library's own
    // functions print for this image, character for character, so numbers and their formatting are
    // tested together.
    const VBfns smooth = quvo::gaussSmooth(source, 1.5);
    const Result r = runTool(dir, {input, "gauss:1.5", "--radial", dir.file("r.csv"), "--line", "0.5,1,126,62.75",
                                   dir.file("l.csv"), "--histogram", dir.file("h.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir.file("r.csv")), quvo::radialCsv(quvo::radialProfile(smooth)));
    EXPECT_EQ(readAll(dir.file("l.csv")), quvo::lineCsv(quvo::lineProfile(smooth, 0.5, 1, 126, 62.75)));
    EXPECT_EQ(readAll(dir.file("h.csv")), quvo::histogramCsv(quvo::histogram(smooth)));
    // After fft the profile is that of the image the spectrum came from.
    const Result spectrum = runTool(dir, {input, "gauss:1.5", "fft", "--radial", dir.file("rs.csv")});
    ASSERT_EQ(spectrum.status, 0) << spectrum.err;
    // Only the beginning is held equal: the header line takes 26 characters, which leaves 14 for
    // the first row.
    EXPECT_EQ(readAll(dir.file("rs.csv")).substr(0, 40), readAll(dir.file("r.csv")).substr(0, 40));
}

TEST_F(QuvoTool, InfoPrintsSizeFlagNameAndRange) {
    // The thread count is given, as the threads line would otherwise depend on the machine the
    // test runs on and the output could not be compared as a whole.
    const Result pattern = runTool(dir, {"pattern", "--info", "--threads", "3"});
    ASSERT_EQ(pattern.status, 0) << pattern.err;
    EXPECT_EQ(pattern.out, "vbx=256\nvby=256\nvbfreq=0\nname=VBfns(x,y)-unnamed\nmin=0\nmax=254\nnon_finite=0\nthreads=3\n"
                           "pixel_width=1\npixel_height=1\nunit=pixel\nframes=1\n");

    // After a transform the image still carries the name of its input, and vbfreq=1 marks it as a
    // spectrum.
    const std::string input = fixture("bmpsuite/g/rgb24.bmp");
    const Result spectrum = runTool(dir, {input, "fft", "--info"});
    ASSERT_EQ(spectrum.status, 0) << spectrum.err;
    EXPECT_NE(spectrum.out.find("vbx=127\nvby=64\nvbfreq=1\nname=" + input + "\n"), std::string::npos)
        << spectrum.out;

    // A 16-bit PGM through the import keeps its samples.
    const std::string deepPgm = dir.file("deep.pgm");
    // A PGM in plain text with a maxval of 65535. Read at 8 bits, its values 1, 2 and 65535 could
    // not come back as min=1 and max=65535.
    std::ofstream(deepPgm, std::ios::binary) << "P2 3 1 65535 1 2 65535\n";
    const Result pgm = runTool(dir, {deepPgm, "--info", "--threads", "1"});
    ASSERT_EQ(pgm.status, 0) << pgm.err;
    EXPECT_EQ(pgm.out, "vbx=3\nvby=1\nvbfreq=0\nname=" + deepPgm + "\nmin=1\nmax=65535\nnon_finite=0\nthreads=1\n"
                           "pixel_width=1\npixel_height=1\nunit=pixel\nframes=1\n");

    // The extremes are of the finite values, however the NaNs lie: first,
    // last, everywhere.
    const struct {
        // Four samples, as many as the 4 x 1 image below takes. Infinity counts as not finite as
        // well: in "nan 2 -3 inf" the extremes are -3 and 2, and two values are left out.
        const char* samples;
        const char* expected;
    } floats[] = {{"nan 2 -3 inf", "min=-3\nmax=2\nnon_finite=2\n"},
                  {"1 nan nan 7", "min=1\nmax=7\nnon_finite=2\n"},
                  {"nan nan nan nan", "min=nan\nmax=nan\nnon_finite=4\n"}};
    for (const auto& c : floats) {
        SCOPED_TRACE(c.samples);
        const std::string tif = dir.file("nan.tif");
        std::istringstream in(c.samples);
        std::vector<float> v;
        // std::stof reads the words nan and inf as well as numbers.
        for (std::string w; in >> w;)
            v.push_back(std::stof(w));
        Farray real(4, 1);
        for (int x = 0; x < 4; ++x)
            real.setel(x, 0, v[static_cast<std::size_t>(x)]);
        // The samples go through a float TIFF, as whole-number formats have no way to write a NaN.
        ASSERT_EQ(quvo::exportValues(VBfns(real, Image(4, 1), "nan"), quvo::SampleDepth::float32, tif).error, "");
        const Result r = runTool(dir, {tif, "--info"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

TEST_F(QuvoTool, SavedBmpReadsBackAsTheSameImage) {
    const std::string bmp = dir.file("pattern.bmp");
    ASSERT_EQ(runTool(dir, {"pattern", "-o", bmp}).status, 0);
    const std::string real = dir.file("back.f32");
    const Result r = runTool(dir, {bmp, "--real", real});
    ASSERT_EQ(r.status, 0) << r.err;
    const VBfns pattern = makeTestPattern();
    const std::vector<float> v = readFloats(real);
    ASSERT_EQ(v.size(), 256u * 256u);
    // The values are compared with ==, so saving this pattern and reading it back must not change
    // a single one.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(v[static_cast<std::size_t>(x) * 256 + y], pattern.getreal(x, y)) << x << ", " << y;
}

// ---- image files through the import and export ------------------------------

namespace {

// A w x h 16-bit grey TIFF whose pixel (x, y) is value(x, y).
void writeTiff16(const std::string& path, int w, int h, std::uint16_t (*value)(int, int)) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // An ASSERT in a helper ends only the helper. The calling test goes on and fails where it uses
    // the missing file.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Strips of four rows, so an image of five rows has two strips, the second with one row, and
    // the reader has to join them.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[x] = value(x, y);
        TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // Closing writes the directory with the tags set above; without it the file could not be read.
    TIFFClose(t);
}

// The slopes in x and y differ in size and sign, so a picture read transposed or mirrored gives
// other numbers. For the sizes used here the values stay within 16 bits: 7 x 5 runs from 54018 to
// 60052, and 40 x 30 from 21117 to 60377. Floats hold whole numbers of this size exactly.
std::uint16_t deep(int x, int y) { return static_cast<std::uint16_t>(60000 - 997 * x + 13 * y); }

}  // namespace

TEST_F(QuvoTool, ImageFilesInAndOutKeepTheirValues) {
    const std::string in = dir.file("in.tif");
    writeTiff16(in, 7, 5, deep);
    const std::string realTif = dir.file("real.tif");
    const std::string realRaw = dir.file("real.f32");
    const std::string png = dir.file("bytes.png");
    // The capitals are on purpose: the format has to be recognised from the extension in either
    // case.
    const std::string tif8 = dir.file("bytes.TIFF");
    ASSERT_EQ(runTool(dir, {in, "--real", realTif, "-o", png, "--info"}).status, 0);
    ASSERT_EQ(runTool(dir, {in, "--real", realRaw, "-o", tif8}).status, 0);

    // The outputs are read back in this process through the library's import. The tool has been
    // checked by its status before, so a failure from here on lies with the contents of the files.
    const quvo::FileOutcome source = quvo::importImage(in);
    const quvo::FileOutcome back = quvo::importImage(realTif);
    const quvo::FileOutcome bytes = quvo::importImage(png);
    const quvo::FileOutcome bytesTif = quvo::importImage(tif8);
    ASSERT_TRUE(source && back && bytes && bytesTif) << back.error << bytes.error << bytesTif.error;
    ASSERT_EQ(back.image->getvbx(), 7);
    ASSERT_EQ(back.image->getvby(), 5);
    const std::vector<float> raw = readFloats(realRaw);
    ASSERT_EQ(raw.size(), 35u);
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 5; ++y) {
            // The float outputs hold the 16-bit values as they are, in the TIFF and in the raw
            // file alike, whereas the files written by -o hold the source's display bytes.
            EXPECT_EQ(back.image->getreal(x, y), static_cast<float>(deep(x, y))) << x << "," << y;
            EXPECT_EQ(raw[static_cast<std::size_t>(x) * 5 + y], static_cast<float>(deep(x, y)));
            EXPECT_EQ(bytes.image->getreal(x, y), source.image->getbyte(x, y));
            EXPECT_EQ(bytesTif.image->getreal(x, y), source.image->getbyte(x, y));
        }
    // The float TIFF has rows of constant y: its first row is y = 0.
    TIFF* t = TIFFOpen(realTif.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // TIFFGetField writes through the pointer in the tag's own type, which is 16 bits wide for
    // these three, so the variables must have exactly that size.
    std::uint16_t bits = 0, format = 0, samples = 0;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    std::vector<float> row(7);
    // One scanline is seven floats, which is just what row holds. A return value of 1 means it was
    // read.
    ASSERT_EQ(TIFFReadScanline(t, row.data(), 0, 0), 1);
    TIFFClose(t);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(samples, 1);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(row[x], static_cast<float>(deep(x, 0)));
}

// --values writes the values, not the picture's stretch: a notch on an 8-bit
// image gives its inverse rounded to 8 bits, a 16-bit image stays 16-bit, a
// spectrum is floats; -o still writes the bytes.
TEST_F(QuvoTool, ValuesKeepTheInputsDepthAndTheRoundedValues) {
    const std::string eight = dir.file("p.png");
    ASSERT_EQ(runTool(dir, {"pattern", "-o", eight}).status, 0);
    const std::string deep16 = dir.file("d.tif");
    writeTiff16(deep16, 7, 5, deep);
    // An input, the steps on it, the file for --values, and the sample depth that file must have
    // when it is read back.
    const struct {
        std::string input;
        std::vector<std::string> steps;
        std::string values;
        quvo::SampleDepth depth;
    } cases[] = {
        {eight, {"notch:0,10,3"}, "n.png", quvo::SampleDepth::bits8},
        {eight, {"smooth3x3"}, "s.fits", quvo::SampleDepth::bits8},
        {deep16, {"smooth3x3"}, "d.png", quvo::SampleDepth::bits16},
        {eight, {"fft"}, "f.tif", quvo::SampleDepth::float32},
        {deep16, {}, "d8.tif", quvo::SampleDepth::bits8},  // --values-depth 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string values = dir.file(c.values);
        // The same run writes its unrounded result as floats, and the expected samples are worked
        // out from those. Nothing is computed a second time, so only the rounding and clipping of
        // --values is under test.
        const std::string real = dir.file(c.values + ".f32");
        std::vector<std::string> args{c.input};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        args.insert(args.end(), {"--values", values, "--real", real});
        // The case without steps is the one that asks for a depth; the others have to find theirs
        // from the input and the steps.
        if (c.steps.empty())
            args.insert(args.end(), {"--values-depth", "8"});
        const Result r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const quvo::FileOutcome back = quvo::importImage(values);
        ASSERT_TRUE(back) << back.error;
        EXPECT_EQ(back.image->getsampledepth(), c.depth);
        const std::vector<float> want = readFloats(real);
        const int W = back.image->getvbx(), H = back.image->getvby();
        ASSERT_EQ(want.size(), static_cast<std::size_t>(W) * H);
        // The top of the range for whole-number samples. It plays no part for floats, which are
        // compared as they are.
        const double top = c.depth == quvo::SampleDepth::bits8 ? 255 : 65535;
        int clipped = 0;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                const float v = want[static_cast<std::size_t>(x) * H + y];
                // Rounds to the nearest whole number, and halves to the even one in the default
                // mode: 2.5 becomes 2 and 3.5 becomes 4. Adding a half and cutting off would
                // differ there and for negative values.
                const double rounded = std::nearbyint(static_cast<double>(v));
                const float expected = c.depth == quvo::SampleDepth::float32
                                           ? v
                                           : static_cast<float>(std::clamp(rounded, 0.0, top));
                // A value counts as clipped by its rounded form, so 255.4 does not count and 255.6
                // does. In the last case all 35 samples lie above 54000, so the message has to say
                // that 35 values were clipped to 0..255.
                clipped += c.depth != quvo::SampleDepth::float32 && (rounded < 0 || rounded > top);
                ASSERT_EQ(back.image->getreal(x, y), expected) << x << "," << y;
            }
        // The values that did not fit are counted on standard error.
        if (clipped != 0)
            EXPECT_NE(r.err.find(std::to_string(clipped) + " values clipped to 0..255"), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
    }
    // A PNG holds no floats; --values-depth needs --values.
    EXPECT_EQ(runTool(dir, {"pattern", "--values", dir.file("x.png"), "--values-depth", "float"}).status, 2);
    // Status 2, as the words themselves do not go together, whatever the input holds.
    EXPECT_EQ(runTool(dir, {"pattern", "--values-depth", "8"}).status, 2);
    EXPECT_EQ(runTool(dir, {"pattern", "--values", dir.file("x.png"), "--values-depth", "12"}).status, 2);
    EXPECT_EQ(runTool(dir, {"pattern", "--values", dir.file("x.jpg")}).status, 2);
    const Result spectrum = runTool(dir, {"pattern", "fft", "--values", dir.file("x.png")});
    // Here nothing on the command line asks for floats; it is the spectrum that a PNG cannot hold.
    // That is a failed run with status 1, and no file is left.
    EXPECT_EQ(spectrum.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
}

TEST_F(QuvoTool, BmpOfAnyKindAndThe24BitOneAsBefore) {
    // The 24-bit file goes through the BMP reader (its name in the container),
    // the palette file through the import; both are the same 127 x 64 picture.
    const Result old = runTool(dir, {fixture("bmpsuite/g/rgb24.bmp"), "--info"});
    const Result pal = runTool(dir, {fixture("bmpsuite/g/pal8.bmp"), "--info", "-o", dir.file("p.png")});
    EXPECT_EQ(old.status, 0) << old.err;
    EXPECT_EQ(pal.status, 0) << pal.err;
    EXPECT_NE(old.out.find("vbx=127\nvby=64\n"), std::string::npos) << old.out;
    EXPECT_NE(pal.out.find("vbx=127\nvby=64\n"), std::string::npos) << pal.out;
    VBfns direct;
    {
        BoxRecorder boxes;
        ASSERT_EQ(direct.openbmpfile(fixture("bmpsuite/g/rgb24.bmp").c_str()), 0);
    }
    // Nine significant digits are enough to tell any two floats apart, so the text matches what
    // --info prints only if the values are the same.
    std::ostringstream range;
    range << std::setprecision(9) << "min=" << direct.realplane().min() << "\nmax=" << direct.realplane().max();
    EXPECT_NE(old.out.find(range.str()), std::string::npos) << old.out;
}

TEST_F(QuvoTool, ViewIsThePictureTheWorkbenchDraws) {
    const std::string grey = dir.file("grey.png");
    const std::string colour = dir.file("colour.png");
    ASSERT_EQ(runTool(dir, {"pattern", "--view", grey}).status, 0);
    ASSERT_EQ(runTool(dir, {"pattern", "color1", "--view", colour}).status, 0);
    VBfns pattern = makeTestPattern();
    VBfns coded = pattern.rice4();
    // The flag beside each image says whether it is to be drawn in colour, so the library is asked
    // for the same picture that the tool has to write.
    for (auto [path, image, isColour] : {std::tuple{grey, &pattern, false}, std::tuple{colour, &coded, true}}) {
        const QImage shown(QString::fromStdString(path));
        const QImage expected = quvo::viewPicture(*image, isColour);
        ASSERT_EQ(shown.size(), QSize(256, 256)) << path;
        // The PNG may load in another pixel format than the picture drawn in memory has. Both are
        // brought to one format first, as images of different formats do not compare equal.
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), expected) << path;
    }
    const QImage c(QString::fromStdString(colour));
    // If tool and library both drew grey, the comparison above would still pass. So at least one
    // pixel must have channels that differ.
    bool anyColour = false;
    for (int y = 0; y < c.height() && !anyColour; ++y)
        for (int x = 0; x < c.width() && !anyColour; ++x)
            anyColour = qRed(c.pixel(x, y)) != qGreen(c.pixel(x, y)) || qGreen(c.pixel(x, y)) != qBlue(c.pixel(x, y));
    EXPECT_TRUE(anyColour);
}

// rice4 is color1 by its other name, and its classes are drawn in colour too.
TEST_F(QuvoTool, Rice4IsViewedInColourAsColor1Is) {
    const std::string path = dir.file("rice4.png");
    ASSERT_EQ(runTool(dir, {"pattern", "rice4", "--view", path}).status, 0);
    VBfns coded = makeTestPattern().rice4();
    const QImage shown(QString::fromStdString(path));
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), quvo::viewPicture(coded, true));
}

TEST_F(QuvoTool, BadImageFilesExitWithOneAndWriteNothing) {
    const std::string out = dir.file("out.png");
    // The lengths are given because the strings hold NUL bytes, at which a plain literal would
    // end. These 16 bytes are the 8 of the PNG signature, a chunk length of 13 and the name IHDR;
    // the 13 bytes it promises do not follow.
    std::ofstream(dir.file("cut.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The first four bytes are those of a little-endian TIFF, so the file gets as far as the TIFF
    // reader. The text after them does not make a directory.
    std::ofstream(dir.file("noise.tif"), std::ios::binary) << std::string("II*\0garbage", 11);
    // Two pixels with a maxval of 65535 take two bytes each, four in all, and one is there.
    std::ofstream(dir.file("cut.pgm"), std::ios::binary) << std::string("P5 2 1 65535\n\x01", 14);
    // A good file of 1200 pixels, refused only because its case sets a limit of 1000.
    writeTiff16(dir.file("big.tif"), 40, 30, deep);
    struct Case {
        std::string file;
        std::string reason;
        const char* limit;
    };
    const Case cases[] = {
        {dir.file("cut.png"), "truncated PNG file", nullptr},
        {dir.file("noise.tif"), "not a readable TIFF file", nullptr},
        {dir.file("cut.pgm"), "truncated PGM/PPM file", nullptr},
        {dir.file("missing.png"), "cannot open the file", nullptr},
        {dir.file("big.tif"), "40 x 30 = 1200 pixels exceeds the limit of 1000 pixels", "1000"},
    };
    for (const Case& c : cases) {
        // Set for this run alone; the other cases go by the default limit.
        if (c.limit)
            setenv("QUVO_MAX_PIXELS", c.limit, 1);
        const Result r = runTool(dir, {c.file, "fft", "-o", out, "--real", dir.file("r.tif")});
        unsetenv("QUVO_MAX_PIXELS");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.err.find("quvo-tool: " + c.file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Neither output may exist, though both were asked for: the image is read before any
        // output is opened for writing.
        EXPECT_FALSE(std::ifstream(out).good());
        EXPECT_FALSE(std::ifstream(dir.file("r.tif")).good());
    }
}

// ---- many files in one run ----------------------------------------------

namespace {

// Every output of one file's run: the image, the real plane and a CSV.
std::vector<std::string> outputsOf(const std::string& folder, const std::string& stem) {
    // The order is fixed: the picture, the floats, the CSV. The test below uses these places for
    // its options and compares the single and the batch run entry by entry. The floats lie in a
    // folder of their own to show that more than one folder is handled.
    return {folder + "/" + stem + ".png", folder + "/raw/" + stem + ".f32", folder + "/" + stem + ".csv"};
}

}  // namespace

TEST_F(QuvoTool, BatchWritesWhatSingleRunsWriteAndGoesOnPastFailures) {
    ASSERT_EQ(runTool(dir, {"pattern", "smooth3x3", "-o", dir.file("a.png")}).status, 0);
    // Only the signature of a PNG, so the file is taken for one and fails when it is read.
    std::ofstream(dir.file("broken.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
    const std::string bmp = fixture("bmpsuite/g/rgb24.bmp");
    // The blank line in the list is not a file: with a.png from -i the summary has to count three
    // files. The broken one stands before a good one, which must still be run.
    std::ofstream(dir.file("list.txt")) << dir.file("broken.png") << "\n\n" << bmp << "\n";
    const std::vector<std::string> ops = {"hann", "fft"};

    // The same files one at a time, as the reference.
    for (const auto& [input, stem] : {std::pair{dir.file("a.png"), std::string("a")}, {bmp, "rgb24"}}) {
        const auto out = outputsOf(dir.file("single"), stem);
        // The single runs get their folders made for them here.
        std::filesystem::create_directories(dir.file("single/raw"));
        std::vector<std::string> args = {input};
        args.insert(args.end(), ops.begin(), ops.end());
        args.insert(args.end(), {"-o", out[0], "--real", out[1], "--radial", out[2]});
        ASSERT_EQ(runTool(dir, args).status, 0);
    }
    for (const char* jobs : {"1", "3"}) {
        // This folder and the raw folder in it are not made by the test, so the batch run has to
        // make them.
        const std::string folder = dir.file(std::string("jobs") + jobs);
        std::vector<std::string> args = {"-i", dir.file("a.png"), "--inputs-from", dir.file("list.txt")};
        args.insert(args.end(), ops.begin(), ops.end());
        args.insert(args.end(), {"-o", folder + "/{stem}.png", "--real", folder + "/raw/{stem}.f32", "--radial",
                                 folder + "/{stem}.csv", "--jobs", jobs, "--failed", folder + ".failed"});
        const Result r = runTool(dir, args);
        // One failed file is enough for status 1, even though the other two were finished.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("3 files: 2 done, 1 failed\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("quvo-tool: " + dir.file("broken.png") + ": "), std::string::npos) << r.err;
        // One name a line, the same form that --inputs-from reads, so the list can serve as the
        // input of another run.
        EXPECT_EQ(readAll(folder + ".failed"), dir.file("broken.png") + "\n");
        for (const std::string stem : {"a", "rgb24"}) {
            const auto want = outputsOf(dir.file("single"), stem);
            const auto got = outputsOf(folder, stem);
            for (std::size_t k = 0; k < want.size(); ++k) {
                // Two missing files would both read as empty and compare equal, hence this check
                // first.
                EXPECT_FALSE(readAll(want[k]).empty()) << want[k];
                EXPECT_EQ(readAll(got[k]), readAll(want[k])) << got[k];
            }
        }
        EXPECT_FALSE(std::ifstream(folder + "/broken.png").good());
    }
    // All well: exit 0, an empty failure list; the placeholders in full.
    const Result r = runTool(dir, {"-i", dir.file("a.png"), "-i", bmp, "--info", "-o",
                                   dir.file("p/{n}-{dir}-{name}-{stem}.png"), "--failed", dir.file("none.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 files: 2 done, 0 failed"), std::string::npos) << r.err;
    EXPECT_EQ(readAll(dir.file("none.txt")), "");
    // {n} counts from 0, and {dir} brings the slashes of the folder's full path with it. The name
    // therefore spreads over several folders below p, which the run has to make.
    EXPECT_TRUE(std::ifstream(dir.file("p/0-" + dir.path() + "-a.png-a.png")).good());
    // --info comes in the order of the inputs.
    EXPECT_LT(r.out.find("name=" + dir.file("a.png")), r.out.find("name=" + bmp)) << r.out;
}

TEST_F(QuvoTool, BatchCommandLinesThatCannotWorkExitWithTwo) {
    // Most of the inputs named here do not exist. A run that opened its files before checking the
    // command line would end with 1 for them, so status 2 also shows that the check comes first.
    const std::vector<std::vector<std::string>> cases = {
        {"-i", "a.png", "-i", "b.png", "fft", "-o", "out.png"},          // every file would write out.png
        {"-i", "a.png", "-i", "b.png", "-o", "{stem}.png", "--real", "r.f32"},
        {"-i", "a.png", "-i", "b.png", "--stats", "{stem}.csv", "--view", "p.png"},
        {"-i", "a.png", "-i", "b.png", "-o", "{stem}.csv.png", "--stats", "a.csv.png"},  // a file would write the table
        {"-i", "d/a.png", "-o", "{reldir}.png", "--input-root", "elsewhere"},  // {reldir} outside the root
        {"-i", "a.png", "--stats", "all.csv", "--skip-existing"},           // a table without --done
        {"-i", "d1/a.png", "-i", "d2/a.png", "-o", "{stem}.png"},         // both write a.png
        {"-i", "a.png", "-i", "b.png", "-o", "-"},
        {"-i"},
        {"pattern", "--jobs", "0"},
        {"pattern", "-o", "a.png", "--format", "bmp"},                   // --format is for -o -
        {"pattern", "-o", "-", "--format", "jpg"},
        {"pattern", "-o", "-", "--histogram", "-"},                      // one stream, one output
        {"-", "--inputs-from", "-"},
        {"pattern", "--"},
    };
    for (const auto& args : cases) {
        const Result r = runTool(dir, args);
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: quvo-tool"), std::string::npos) << line;
    }
}

TEST_F(QuvoTool, StandardInputAndOutputCarryTheFiles) {
    const std::string png = dir.file("a.png");
    ASSERT_EQ(runTool(dir, {"pattern", "-o", png}).status, 0);
    struct Case {
        std::vector<std::string> toStdout;  // the run writing standard output
        std::vector<std::string> toFile;    // the same run writing the file f
    };
    const Case cases[] = {
        {{png, "fft", "-o", "-"}, {png, "fft", "-o", dir.file("f.png")}},
        {{png, "fft", "-o", "-", "--format", "bmp"}, {png, "fft", "-o", dir.file("f.bmp")}},
        {{png, "fft", "-o", "-", "--format", "tif"}, {png, "fft", "-o", dir.file("f.tif")}},
        {{png, "--histogram", "-"}, {png, "--histogram", dir.file("f.csv")}},
        {{png, "--real", "-"}, {png, "--real", dir.file("f.f32")}},
        // Standard input: the format from its first bytes.
        {{"-", "fft", "-o", "-"}, {png, "fft", "-o", dir.file("f.png")}},
    };
    for (const Case& c : cases) {
        // The PNG is offered on standard input in every case, but only the one with - as its input
        // reads it.
        const Result data = runTool(dir, c.toStdout, 0, png);
        ASSERT_EQ(data.status, 0) << data.err;
        ASSERT_EQ(runTool(dir, c.toFile).status, 0);
        // The last word of toFile is the file it wrote. The stream must match it byte for byte, so
        // no other output may be mixed into it.
        EXPECT_EQ(data.out, readAll(c.toFile.back())) << c.toStdout.back();
    }
    // While standard output carries the picture, --info and the array
    // classes' lines go to standard error.
    const Result r = runTool(dir, {"pattern", "-o", "-", "--format", "bmp", "--info"});
    ASSERT_EQ(r.status, 0);
    // A BMP file starts with the letters BM, so nothing was printed ahead of the picture.
    EXPECT_EQ(r.out.substr(0, 2), "BM");
    EXPECT_NE(r.err.find("vbx=256"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("vbx="), std::string::npos);
    // Not an image on standard input: refused with its reason, nothing out.
    std::ofstream(dir.file("text.txt")) << "hello";
    const Result bad = runTool(dir, {"-", "fft", "-o", "-"}, 0, dir.file("text.txt"));
    EXPECT_EQ(bad.status, 1);
    // A consumer at the other end of a pipe must not receive part of a picture when the run fails.
    EXPECT_TRUE(bad.out.empty());
    EXPECT_NE(bad.err.find("quvo-tool: standard input: "), std::string::npos) << bad.err;
}

// Standard input is read as a file is: no more than the format's records
// make necessary, under the memory admission, and a stream that goes on
// past the image is refused. The long inputs are sparse files, read as zeros.
TEST_F(QuvoTool, StandardInputIsReadAsTheHeaderSaysUnderTheAdmission) {
    auto writeInput = [&](const std::string& name, const std::string& head, std::uint64_t zeros) {
        const std::string path = dir.file(name);
        // The temporary stream is closed at the end of this statement, before the file is made
        // longer. The added part reads as zeros and takes no room on most file systems, so inputs
        // of 500 MB cost little.
        std::ofstream(path, std::ios::binary) << head;
        std::filesystem::resize_file(path, head.size() + zeros);
        return path;
    };
    // A FITS header of these cards, padded to its block of 2880 bytes.
    auto fitsHeader = [](std::initializer_list<std::string> cards) {
        std::string h;
        for (std::string card : cards) {
            // A card is 80 characters, padded with blanks. A block of 2880 bytes holds 36 of them,
            // so up to 35 cards and END fit; the last resize would cut a longer header.
            card.resize(80, ' ');
            h += card;
        }
        h += "END";
        h.resize(2880, ' ');
        return h;
    };
    // These are 15 bytes, and 100 x 100 pixels of one byte follow. That makes the 10015 bytes
    // named in the messages below.
    const std::string pgmHead = "P5\n100 100\n255\n";
    const std::string pattern = dir.file("p.png");
    ASSERT_EQ(runTool(dir, {"pattern", "-o", pattern}).status, 0);
    // The first 33 bytes of a PNG are its 8-byte signature and the IHDR chunk of 25: length, name,
    // 13 bytes of data and the checksum. The new chunk is put right behind them, with a length of
    // 0x11E1A300 = 300000000.
    const std::string png = readAll(pattern);
    // A PNG whose first image chunk states 300 MB, and has them.
    std::string hugeChunk = png.substr(0, 33) + std::string("\x11\xe1\xa3\x00IDAT", 8);
    const struct {
        // The file to feed in, the memory cap or nullptr for none, and the start of the expected
        // message. Messages that end at a bracket or after "needs" leave out a number that is not
        // part of the test.
        std::string input;
        const char* memory;
        const char* error;  // empty: read
    } cases[] = {
        {writeInput("exact.pgm", pgmHead, 10000), nullptr, ""},
        {writeInput("one-more.pgm", pgmHead, 10001), nullptr,
         "quvo-tool: standard input: more bytes follow the image than its header states (10015 bytes)\n"},
        {writeInput("zeros.pgm", pgmHead, 500'000'000), "200M",
         "quvo-tool: standard input: more bytes follow the image than its header states (10015 bytes)\n"},
        {writeInput("trailing.png", png, 100), nullptr,
         "quvo-tool: standard input: more bytes follow the image than its header states ("},
        {writeInput("huge-chunk.png", hugeChunk, 300'000'000), "100M", "quvo-tool: not enough memory for standard input: needs "},
        {writeInput("exact.bmp", readAll(fixture("bmpsuite/g/pal8.bmp")), 0), nullptr, ""},
        {writeInput("zeros.bmp", readAll(fixture("bmpsuite/g/rgb24.bmp")), 500'000'000), "200M",
         "quvo-tool: standard input: more bytes follow the image than its header states ("},
        // JPEG to its EOI, GIF to its trailer, WebP as its RIFF header
        // states, FITS by its headers' data sizes (an extension included).
        {writeInput("exact.jpg", readAll(fixture("stream/baseline.jpg")), 0), nullptr, ""},
        {writeInput("exact-progressive.jpg", readAll(fixture("stream/progressive.jpg")), 0), nullptr, ""},
        {writeInput("zeros.jpg", readAll(fixture("stream/progressive.jpg")), 500'000'000), "200M",
         "quvo-tool: standard input: more bytes follow the image than its header states (2866 bytes)\n"},
        {writeInput("exact.gif", readAll(fixture("frames/frames.gif")), 0), nullptr, ""},
        {writeInput("zeros.gif", readAll(fixture("grey-3x2.gif")), 500'000'000), "200M",
         "quvo-tool: standard input: more bytes follow the image than its header states (93 bytes)\n"},
        {writeInput("exact.webp", readAll(fixture("stream/grey.webp")), 0), nullptr, ""},
        {writeInput("one-more.webp", readAll(fixture("stream/grey.webp")), 1), nullptr,
         "quvo-tool: standard input: more bytes follow the image than its header states (86 bytes)\n"},
        {writeInput("exact.fits", readAll(fixture("fits/comp.fits")), 0), nullptr, ""},
        {writeInput("zeros.fits", readAll(fixture("fits/comp.fits")), 500'000'000), "200M",
         "quvo-tool: standard input: more bytes follow the image than its header states (86400 bytes)\n"},
        {writeInput("huge.fits", fitsHeader({"SIMPLE  =                    T", "BITPIX  =                    8",
                                             "NAXIS   =                    2", "NAXIS1  =                20000",
                                             "NAXIS2  =                20000"}),
                    400'000'000),
         "100M", "quvo-tool: not enough memory for standard input: needs 400.1 MB"},
        // TIFF keeps its directory anywhere: read to the end, within the admission.
        {writeInput("exact.tif", readAll(fixture("lattice/lattice.tif")), 0), nullptr, ""},
        {writeInput("zeros.tif", readAll(fixture("lattice/lattice.tif")), 500'000'000), "200M",
         "quvo-tool: not enough memory for standard input: needs "},
    };
    // The tails of 500 MB run under a cap of 200M, so the message also tells how much was read.
    // "More bytes follow" means the run stopped at the end of the image; a run that stored the
    // whole stream would hit the cap first. For TIFF, which is read to its end, the cap is the
    // expected answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.memory)
            setenv("QUVO_MAX_MEMORY", c.memory, 1);
        const Result r = runTool(dir, {"-", "--info"}, 0, c.input);
        unsetenv("QUVO_MAX_MEMORY");
        if (std::string(c.error).empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("vbx="), std::string::npos);
        } else {
            EXPECT_EQ(r.status, 1);
            // rfind from position 0 finds the text only at the very start, so this asks whether
            // the output begins with it.
            EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

// The file behind "-o -" lies in a folder of its own in TMPDIR; a stop
// signal while the run waits for its input removes both.
TEST_F(QuvoTool, StoppedRunToStandardOutputLeavesNoTemporary) {
#ifdef QUVO_TOOL_PATH
    const std::string tmp = dir.file("tmp");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::filesystem::create_directory(tmp);
        // Standard input a pipe that stays open and silent: the run waits
        // for the image's first bytes.
        int input[2];
        // O_CLOEXEC keeps both ends of the pipe out of the child, except for the copy that becomes
        // its standard input, since dup2 clears the mark. The write end stays open here, so the
        // child sees neither data nor an end of file.
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The runner may have these ignored (a background job's SIGINT).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t stops;
        sigemptyset(&stops);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stops, s);
        // Signals that are ignored stay ignored in a new program. These three are set back to
        // their default, so that the child starts out as it would from a terminal.
        posix_spawnattr_setsigdefault(&attributes, &stops);
        // The set above has no effect without this flag.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        // The child is started by hand because runTool waits for the end of a run, and this one
        // has to be caught in the middle.
        std::vector<std::string> words = {QUVO_TOOL_PATH, "-", "fft", "-o", "-"};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // The child gets its own TMPDIR, the empty folder made above, so that anything found there
        // comes from this run. The inherited TMPDIR is left out below, so the name does not appear
        // twice.
        std::vector<std::string> env = {"TMPDIR=" + tmp};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        // The pointers in argv and envp lead into words and env, which are complete by now and
        // stay alive until the child is started.
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(input[0]);
        bool made = false;
        // Looks every 10 ms, up to 1000 times, so for about ten seconds. A signal sent before the
        // temporary folder exists would prove nothing about its removal.
        for (int i = 0; i < 1000 && !made; ++i) {
            made = !std::filesystem::is_empty(tmp);
            if (!made)
                usleep(10000);
        }
        // An EXPECT and not an ASSERT: the child still has to be signalled and waited for if the
        // folder did not appear.
        EXPECT_TRUE(made) << "no temporary folder in TMPDIR";
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Closed only once the child is gone. An earlier close would end its input, and the run
        // could finish by itself with no signal needed.
        close(input[1]);
        // The run must be ended by the signal itself, not by an exit code, so that a shell or
        // script that started it sees it was stopped. Cleaning up and then exiting normally would
        // fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "signal " << signal;
        std::filesystem::remove_all(tmp);
    }
#endif
}

TEST_F(QuvoTool, ConventionsOfTheCommandLine) {
    const Result version = runTool(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quvo-tool " QUVO_VERSION "\n");
    // After --, a name that starts with a dash is the input.
    const std::string dashed = dir.file("-x.png");
    ASSERT_EQ(runTool(dir, {"pattern", "-o", dashed}).status, 0);
    EXPECT_EQ(runTool(dir, {"--", dashed, "fft", "-o", dir.file("out.png")}).status, 0);
    EXPECT_TRUE(std::ifstream(dir.file("out.png")).good());

    // Without a terminal no progress unless asked for; -q silences it and the
    // library's reports.
    std::vector<std::string> batch = {"-i", dashed, "-i", "pattern", "-o", dir.file("q/{stem}.bmp")};
    const Result plain = runTool(dir, batch);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("files/s"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("quvo: "), std::string::npos) << plain.err;  // the BMP writer's report
    batch.push_back("--progress");
    const Result forced = runTool(dir, batch);
    // The line at 0 of 2 files is looked for because it does not depend on how fast the files are
    // done.
    EXPECT_NE(forced.err.find("0/2 files  0.0 files/s"), std::string::npos) << forced.err;
    // Cleared before the summary.
    EXPECT_NE(forced.err.find('\r', forced.err.rfind("files/s")), std::string::npos) << forced.err;
    EXPECT_TRUE(forced.err.ends_with("2 files: 2 done, 0 failed\n")) << forced.err;
    batch.push_back("-q");
    const Result quiet = runTool(dir, batch);
    EXPECT_EQ(quiet.status, 0);
    // Quiet wins over --progress given beside it. What is left is the summary, and the comparison
    // is of the whole output.
    EXPECT_EQ(quiet.err, "2 files: 2 done, 0 failed\n");
}

TEST(QuvoToolProgress, LineShowsCountRateAndTimeLeft) {
    // The third argument is the time so far in seconds. 37 files in 37 / 41.2 seconds make 41.2
    // files a second, and the 963 left take 23.4 seconds at that rate, shown as 0:23.
    EXPECT_EQ(quvotool::progressLine(37, 1000, 37 / 41.2), "37/1000 files  41.2 files/s  ETA 0:23");
    // With nothing done there is no rate to go by, so the time left is not shown.
    EXPECT_EQ(quvotool::progressLine(0, 5, 0.1), "0/5 files  0.0 files/s");
    // At one file a second 19999 seconds remain, which is 5 hours, 33 minutes and 19 seconds.
    EXPECT_EQ(quvotool::progressLine(1, 20000, 1.0), "1/20000 files  1.0 files/s  ETA 5:33:19");
}

TEST_F(QuvoTool, WorkersFollowTheCpuSet) {
    if (!std::ifstream("/usr/bin/taskset").good())
        GTEST_SKIP() << "taskset is not installed";
    // A thread count set in the runner's environment would be followed instead of the CPU set.
    unsetenv("QUVO_THREADS");
    // taskset -c 0-1 allows two CPUs, and the default number of workers has to be that and not the
    // number of cores in the machine.
    const Result r = runTool(dir, {"pattern", "--info"}, 0, "", {"/usr/bin/taskset", "-c", "0-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("threads=2\n"), std::string::npos) << r.out;
}

namespace {

// The rows of a CSV file after its header, as numbers; the header in header.
std::vector<std::vector<double>> readCsv(const std::string& path, std::string* header = nullptr) {
    std::istringstream in(readAll(path));
    std::string line;
    std::getline(in, line);
    if (header)
        *header = line;
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream cells(line);
        std::string cell;
        // A cell that is not a number becomes 0 and is no error. That is what happens to the a and
        // b in the first column of the lattice tables, which the tests therefore leave alone here.
        while (std::getline(cells, cell, ','))
            row.push_back(std::strtod(cell.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

// Each cell within tolerance of the expected one, relative to its size
// (at least 1), so that small and large numbers are held alike.
void expectCsvNear(const std::string& path, const std::string& expectedPath, double tolerance) {
    std::string header, expectedHeader;
    const auto rows = readCsv(path, &header);
    const auto expected = readCsv(expectedPath, &expectedHeader);
    // A different header is reported but the numbers are still compared; a different number of
    // rows or cells ends the check, as the indices below would run past the end.
    EXPECT_EQ(header, expectedHeader) << path;
    ASSERT_EQ(rows.size(), expected.size()) << path;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), expected[r].size()) << path << " row " << r;
        // With a tolerance of 1e-6, an expected 2000 may be off by 0.002, and an expected 0.01 by
        // 1e-6.
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_NEAR(rows[r][c], expected[r][c], tolerance * std::max(1.0, std::fabs(expected[r][c])))
                << path << " row " << r << " column " << c;
    }
}

// The largest difference between two raw float planes of the same length.
double largestDifference(const std::string& path, const std::string& expectedPath) {
    const std::vector<float> a = readFloats(path), b = readFloats(expectedPath);
    EXPECT_EQ(a.size(), b.size()) << path;
    // Files of different length, or two empty ones, start out at 1e30, a difference that none of
    // the callers accepts. The loop then runs over the common length only, so it stays within
    // both.
    double d = a.size() == b.size() && !a.empty() ? 0.0 : 1e30;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        d = std::max(d, std::fabs(static_cast<double>(a[k]) - b[k]));
    return d;
}

}  // namespace

// Expected numbers: tests/tools/make_spectrum_fixtures.py, numpy in double
// precision from the definitions, on a 96 x 75 lattice of two cosines at
// (7.3, 4.6) and (-11.7, 9.25) cycles.
TEST_F(QuvoTool, SpectrumEditsAgreeWithNumpy) {
    const std::string lattice = fixture("spectrum/lattice.png");
    // The crop starts at (5, 7) and is 20 wide and 16 high. The statistics are compared with those
    // of the same region computed by numpy, so a crop that was off by a pixel would show.
    Result r = runTool(dir, {lattice, "crop:5,7,20,16", "--stats", dir.file("crop.csv"), "--info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vbx=20\nvby=16\n"), std::string::npos) << r.out;
    expectCsvNear(dir.file("crop.csv"), fixture("spectrum/stats-crop-5-7-20-16.csv"), 1e-7);

    r = runTool(dir, {lattice, "notch:7.3,4.6,2.5", "--real", dir.file("notch.f32"), "--stats", dir.file("n.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Values up to 200: single precision leaves a few 1e-5 of difference.
    EXPECT_LT(largestDifference(dir.file("notch.f32"), fixture("spectrum/notch-7.3-4.6-2.5.f32")), 2e-4);
    expectCsvNear(dir.file("n.csv"), fixture("spectrum/stats-notch.csv"), 1e-6);

    r = runTool(dir, {lattice, "mask:" + fixture("spectrum/mask.png"), "--real", dir.file("mask.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(largestDifference(dir.file("mask.f32"), fixture("spectrum/mask.f32")), 2e-4);

    r = runTool(dir, {lattice, "hann", "--peaks", dir.file("peaks.csv"), "--peak-count", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectCsvNear(dir.file("peaks.csv"), fixture("spectrum/peaks-hann.csv"), 1e-4);
    // With the window the lattice reads its own frequencies to a fraction of a bin.
    const auto peaks = readCsv(dir.file("peaks.csv"));
    // The rows are indexed below, so a shorter table has to end the test here.
    ASSERT_GE(peaks.size(), 2u);
    // These are compared with the frequencies the lattice was made from, not with the fixture. A
    // real image has every peak twice, at (u, v) and (-u, -v); the second row being the other
    // cosine shows that only one of each pair is listed.
    EXPECT_NEAR(peaks[0][0], 7.3, 0.05);
    EXPECT_NEAR(peaks[0][1], 4.6, 0.05);
    EXPECT_NEAR(peaks[1][0], -11.7, 0.05);
    EXPECT_NEAR(peaks[1][1], 9.25, 0.05);

    // Of a spectrum, the peaks of its image; ten rows without --peak-count.
    r = runTool(dir, {lattice, "hann", "fft", "--peaks", dir.file("of-fft.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto ofSpectrum = readCsv(dir.file("of-fft.csv"));
    // Ten is the number of rows when --peak-count is not given; only the first four have a
    // counterpart in the run before.
    ASSERT_EQ(ofSpectrum.size(), 10u);
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t c = 0; c < 6; ++c)
            EXPECT_NEAR(ofSpectrum[k][c], peaks[k][c], 1e-6 * std::max(1.0, std::fabs(peaks[k][c])));
}

TEST_F(QuvoTool, SixteenBitMasksWeighByTheirFullScale) {
    // Half weight everywhere, written at 8 and at 16 bits: the same masked inverse.
    QImage half8(256, 256, QImage::Format_Grayscale8);
    half8.fill(QColor::fromRgbF(0.5, 0.5, 0.5));
    QImage half16(256, 256, QImage::Format_Grayscale16);
    for (int y = 0; y < 256; ++y) {
        auto* row = reinterpret_cast<quint16*>(half16.scanLine(y));
        // 65535 is 255 x 257, so 128 x 257 = 32896 is the same share of the 16-bit scale as 128 is
        // of the 8-bit one: 128/255 in both. Read as 8-bit data, or weighed by another full scale,
        // the mask would give another inverse.
        for (int x = 0; x < 256; ++x)
            row[x] = 128 * 257;  // the 8-bit file's 128, at 16 bits
    }
    // The bytes are set directly, so each sample is exactly 128, whatever the conversion of the
    // colour 0.5 makes of it.
    for (int y = 0; y < 256; ++y)
        std::memset(half8.scanLine(y), 128, 256);
    ASSERT_TRUE(half8.save(QString::fromStdString(dir.file("m8.png"))));
    ASSERT_TRUE(half16.save(QString::fromStdString(dir.file("m16.png"))));
    for (const char* m : {"m8", "m16"})
        ASSERT_EQ(runTool(dir, {"pattern", "fft", std::string("mask:") + dir.file(std::string(m) + ".png"), "--real",
                                dir.file(std::string(m) + ".f32")})
                      .status,
                  0)
            << m;
    const std::vector<float> a = readFloats(dir.file("m8.f32")), b = readFloats(dir.file("m16.f32"));
    ASSERT_EQ(a.size(), 65536u);
    ASSERT_EQ(b.size(), a.size());
    // The tolerance is relative for values above 1 and absolute below.
    for (std::size_t k = 0; k < a.size(); ++k)
        ASSERT_NEAR(b[k], a[k], 1e-4f * std::max(1.0f, std::fabs(a[k]))) << k;
}

TEST_F(QuvoTool, SpectrumEditsRefuseBadValuesAndWriteNothing) {
    const std::string lattice = fixture("spectrum/lattice.png");  // 96 x 75
    struct Case {
        std::vector<std::string> words;
        // 2 for words that are malformed or do not fit the image, 1 where the mask file itself is
        // missing or has the wrong size.
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {{"crop:90,0,10,10"}, 2, "crop:90,0,10,10: the region does not lie on the 96 x 75 image"},
        {{"crop:-1,0,5,5"}, 2, "does not lie on"},
        {{"crop:0,0,0,5"}, 2, "the width and height must be at least 1"},
        {{"crop:1,2,3"}, 2, "needs four whole numbers X,Y,W,H"},
        {{"crop:1,2,3,4.5"}, 2, "needs four whole numbers"},
        {{"notch:1,2,0"}, 2, "the radius R must be a finite number above 0"},
        {{"notch:1,2,-1"}, 2, "the radius R"},
        {{"notch:1,2,nan"}, 2, "the radius R"},
        {{"notch:inf,2,1"}, 2, "U and V must be finite numbers"},
        {{"notch:1,2"}, 2, "needs three numbers U,V,R"},
        {{"mask:"}, 2, "needs the mask image's file name"},
        {{"--peak-count", "0"}, 2, "--peak-count needs a whole number of at least 1: 0"},
        {{"--peak-count", "3", "--peak-count", "4"}, 2, "--peak-count given twice"},
        {{"--peaks"}, 2, "--peaks needs a file name"},
        {{"mask:" + dir.file("missing.png")}, 1, "cannot open the file"},
        {{"mask:" + fixture("grey-3x2.gif")}, 1, "the mask is 3 x 2, the image 96 x 75; they must be the same size"},
    };
    const std::string out = dir.file("out.png"), stats = dir.file("stats.csv");
    for (const Case& c : cases) {
        // Both outputs stand before the words under test on the command line, and a refusal must
        // still leave them unwritten.
        std::vector<std::string> args = {lattice, "-o", out, "--stats", stats};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const Result r = runTool(dir, args);
        EXPECT_EQ(r.status, c.status) << c.words[0];
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: quvo-tool"), std::string::npos) << r.err;
        }
        EXPECT_FALSE(std::ifstream(out).good()) << c.words[0];
        EXPECT_FALSE(std::ifstream(stats).good()) << c.words[0];
    }
}

TEST_F(QuvoTool, SpectrumOutputsInBatchAreThoseOfSingleRuns) {
    const std::string lattice = fixture("spectrum/lattice.png");
    const std::string bmp = fixture("bmpsuite/g/rgb24.bmp");
    // The crop has to lie on both images: it reaches x = 66 and y = 51, within 96 x 75 and within
    // 127 x 64.
    const std::vector<std::string> ops = {"crop:2,3,64,48", "notch:5,2,1.5", "hann"};
    for (const auto& [input, stem] : {std::pair{lattice, std::string("lattice")}, {bmp, "rgb24"}}) {
        std::vector<std::string> args = {input};
        args.insert(args.end(), ops.begin(), ops.end());
        args.insert(args.end(), {"--peaks", dir.file(stem + "-peaks.csv"), "--stats", dir.file(stem + "-stats.csv")});
        ASSERT_EQ(runTool(dir, args).status, 0);
    }
    // Two files at a time; the tables must come out byte for byte as when each file is run alone.
    std::vector<std::string> args = {"-i", lattice, "-i", bmp, "--jobs", "2"};
    args.insert(args.end(), ops.begin(), ops.end());
    args.insert(args.end(), {"--peaks", dir.file("b/{stem}-peaks.csv"), "--stats", dir.file("b/{stem}-stats.csv")});
    const Result r = runTool(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string name : {"lattice-peaks.csv", "lattice-stats.csv", "rgb24-peaks.csv", "rgb24-stats.csv"}) {
        // Guards against two missing files that would compare as equal empty strings.
        EXPECT_FALSE(readAll(dir.file(name)).empty()) << name;
        EXPECT_EQ(readAll(dir.file("b/" + name)), readAll(dir.file(name))) << name;
    }
}

// ---- pixel size, display range and colour maps, value histogram, FITS ------

namespace {

// Unlike readCsv, this keeps the cells as text and the header as row 0. It splits at every comma
// and knows nothing of quotes.
std::vector<std::vector<std::string>> csvRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(readAll(path));
    std::string line;
    while (std::getline(in, line)) {
        rows.emplace_back();
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ','))
            rows.back().push_back(cell);
    }
    return rows;
}

}  // namespace

TEST_F(QuvoTool, PixelSizeReachesInfoAndProfiles) {
    const std::string radial = dir.file("r.csv"), line = dir.file("l.csv");
    const Result r = runTool(dir, {"pattern", "--pixel-size", "0.5nm", "--info", "--radial", radial, "--line",
                                   "0,0,3,4", line});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pixel_width=0.5\npixel_height=0.5\nunit=nm\n"), std::string::npos) << r.out;
    const auto radialRows = csvRows(radial);
    ASSERT_GT(radialRows.size(), 10u);
    EXPECT_EQ(radialRows[0], (std::vector<std::string>{"bin", "frequency", "power", "count", "frequency_per_nm"}));
    // The frequency is in cycles per pixel, so dividing it by the pixel size gives cycles per nm.
    // Dividing by 0.5 is exact in binary, which allows the comparison with ==.
    EXPECT_EQ(std::stod(radialRows[9][4]), std::stod(radialRows[9][1]) / 0.5);
    const auto lineRows = csvRows(line);
    ASSERT_EQ(lineRows.size(), 7u);  // header and ceil(5) + 1 points
    EXPECT_EQ(lineRows[0].back(), "distance_nm");
    // From (0, 0) to (3, 4) are 5 pixels, at 0.5 nm each.
    EXPECT_EQ(lineRows.back()[4], "2.5");

    // Of a spectrum, the step in cycles per unit, and the profile in the
    // units of the image it was made from.
    const Result s = runTool(dir, {"pattern", "--pixel-size", "2,4um", "fft", "--info", "--radial", radial});
    ASSERT_EQ(s.status, 0) << s.err;
    // The step of a spectrum is one over the length of the image: 1 / (256 x 2) = 0.001953125
    // across and 1 / (256 x 4) = 0.0009765625 down.
    EXPECT_NE(s.out.find("pixel_width=0.001953125\npixel_height=0.0009765625\nunit=1/um\n"), std::string::npos)
        << s.out;
    EXPECT_EQ(csvRows(radial)[0].back(), "frequency_per_um");
    // For pixels that are not square the profile goes by the first number, the width of 2 um.
    EXPECT_EQ(std::stod(csvRows(radial)[5][4]), std::stod(csvRows(radial)[5][1]) / 2.0);

    // Without a size, the columns stay as they were.
    ASSERT_EQ(runTool(dir, {"pattern", "--radial", radial}).status, 0);
    EXPECT_EQ(csvRows(radial)[0].size(), 4u);
}

TEST_F(QuvoTool, ViewThroughRangeAndColourMap) {
    const VBfns pattern = makeTestPattern();
    const std::string view = dir.file("v.png");
    struct Case {
        std::vector<std::string> options;
        // Without a range the view uses the image's display bytes; with one, the values themselves
        // are mapped.
        std::optional<quvo::DisplayRange> range;
        quvo::ColourMap map;
    };
    const Case cases[] = {
        {{"--range", "100,200", "--colormap", "viridis"}, quvo::DisplayRange{100, 200}, quvo::ColourMap::viridis},
        {{"--range", "auto"}, quvo::autoRange(pattern.realplane()), quvo::ColourMap::grey},
        {{"--colormap", "RdBu"}, std::nullopt, quvo::ColourMap::rdbu},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pattern", "--view", view};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = runTool(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const QImage img(QString::fromStdString(view));
        ASSERT_EQ(img.width(), 256);
        const quvo::ColourTable& table = quvo::colourTable(c.map);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{128, 128}, std::pair{100, 140}, std::pair{60, 70}}) {
            // The expected colour is found in two steps: the value becomes an index, by the range
            // where one is given and by the display byte otherwise, and the index picks the colour
            // from the table of the map.
            const int i = c.range ? quvo::displayIndex(pattern.getreal(x, y), *c.range) : pattern.getbyte(x, y);
            const QRgb px = img.pixel(x, y);
            const quvo::Rgb expected = table[static_cast<std::size_t>(i)];
            EXPECT_EQ((quvo::Rgb{static_cast<unsigned char>(qRed(px)), static_cast<unsigned char>(qGreen(px)),
                                 static_cast<unsigned char>(qBlue(px))}),
                      expected)
                << c.options[0] << " at " << x << "," << y;
        }
    }
    // Color1 keeps its colours and says so.
    const Result colour = runTool(dir, {"pattern", "color1", "--view", view, "--colormap", "inferno"});
    // A map given for a picture that has colours of its own is not an error. The run succeeds and
    // a note on standard error says the map was not used.
    EXPECT_EQ(colour.status, 0);
    EXPECT_NE(colour.err.find("Color1's colours are kept"), std::string::npos) << colour.err;
}

TEST_F(QuvoTool, ValueHistogramAndSpectrumModes) {
    const std::string csv = dir.file("h.csv");
    ASSERT_EQ(runTool(dir, {"pattern", "fft", "--value-histogram", csv, "--bins", "7"}).status, 0);
    const VBfns spectrum = makeTestPattern().fft();
    EXPECT_EQ(readAll(csv), quvo::valueHistogramCsv(quvo::valueHistogram(spectrum.realplane(), 7)));
    ASSERT_EQ(runTool(dir, {"pattern", "--value-histogram", csv}).status, 0);
    // 256 bins when --bins is not given, and the header.
    EXPECT_EQ(csvRows(csv).size(), 257u);

    for (const auto& [word, mode] :
         {std::pair{"powerdb", quvo::SpectrumMode::powerDb}, std::pair{"phase", quvo::SpectrumMode::phase}}) {
        const std::string real = dir.file("s.f32");
        const Result r = runTool(dir, {"pattern", "fft", word, "--real", real, "--info"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("vbfreq=1"), std::string::npos);
        // The library's view of the same spectrum is the reference, and the comparison is by bits.
        const VBfns expected = quvo::spectrumView(spectrum, mode);
        const std::vector<float> got = readFloats(real);
        ASSERT_EQ(got.size(), 65536u);
        // Every 97th value is compared, 676 in all. As 97 shares no factor with 256, they fall on
        // different rows from column to column.
        for (std::size_t k = 0; k < got.size(); k += 97)
            EXPECT_TRUE(sameBits(got[k], expected.realplane().data()[k])) << word << " " << k;
    }
}

TEST_F(QuvoTool, FitsInAndOut) {
    const std::string fits = dir.file("p.fits");
    // Two different pixel sizes, so that a width and height swapped in the file would be noticed.
    ASSERT_EQ(runTool(dir, {"pattern", "hann", "--pixel-size", "1.5,2.5A", "--real", fits}).status, 0);
    const Result r = runTool(dir, {fits, "--info", "--real", dir.file("back.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vbx=256\nvby=256\n"), std::string::npos);
    EXPECT_NE(r.out.find("pixel_width=1.5\npixel_height=2.5\nunit=A\n"), std::string::npos) << r.out;
    const VBfns windowed = quvo::hannWindow(makeTestPattern());
    const std::vector<float> back = readFloats(dir.file("back.f32"));
    ASSERT_EQ(back.size(), 65536u);
    // The windowed values are fractions, and they have to come back with the same bits: the FITS
    // file holds them as floats, without rounding.
    for (std::size_t k = 0; k < back.size(); ++k)
        ASSERT_TRUE(sameBits(back[k], windowed.realplane().data()[k])) << k;
}

// Expected numbers: tests/tools/make_lattice_fixtures.py, numpy in double
// precision from the definitions, on a 96 x 80 strained oblique lattice.
TEST_F(QuvoTool, LatticeBraggStrainAndAcfAgreeWithNumpy) {
    const std::string lattice = fixture("lattice/lattice.tif");
    Result r = runTool(dir, {lattice, "--lattice", dir.file("l.csv"), "--strain", dir.file("s"), "--psd",
                             dir.file("psd.csv"), "--pixel-size", "0.5nm"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string header;
    const auto rows = readCsv(dir.file("l.csv"), &header);
    EXPECT_EQ(header, "vector,x,y,length,length_nm,direction,angle,spots");
    const auto expected = readCsv(fixture("lattice/lattice.csv"));
    // Two rows, one for each lattice vector.
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t row = 0; row < 2; ++row) {
        // The table written here has a length_nm column that the expected one lacks, as that was
        // made without a pixel size. From there on its columns lie one further right: the angle is
        // 6 against 5, and the spots are 7 against 6.
        EXPECT_NEAR(rows[row][1], expected[row][1], 1e-4);
        EXPECT_NEAR(rows[row][3], expected[row][3], 1e-4);
        EXPECT_NEAR(rows[row][4], 0.5 * expected[row][3], 1e-4);
        EXPECT_NEAR(rows[row][6], expected[row][5], 1e-3);
        EXPECT_EQ(rows[row][7], expected[row][6]);
    }
    expectCsvNear(dir.file("psd.csv"), fixture("lattice/psd-0.5nm.csv"), 1e-5);
    // Each map read back as the float TIFF it was written as.
    for (const char* map : {"exx", "eyy", "exy", "rotation"}) {
        // --strain takes a prefix, and each map adds its name to it: s becomes s_exx.tif,
        // s_eyy.tif and so on.
        const std::string tif = dir.file(std::string("s_") + map + ".tif");
        r = runTool(dir, {tif, "--real", dir.file("map.f32"), "--info"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("vbx=96\nvby=80\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("pixel_width=0.5\n"), std::string::npos) << r.out;
        const std::vector<float> got = readFloats(dir.file("map.f32"));
        const std::vector<float> want = readFloats(fixture(std::string("lattice/strain-") + map + ".f32"));
        ASSERT_EQ(got.size(), want.size());
        double largest = 0, scale = 0;
        // Two pixels along every edge are left out of the comparison, so x runs from 2 to 93 and y
        // from 2 to 77.
        for (int x = 2; x < 94; ++x)
            for (int y = 2; y < 78; ++y) {
                largest = std::max(largest, std::fabs(double(got[x * 80 + y]) - want[x * 80 + y]));
                scale = std::max(scale, std::fabs(double(want[x * 80 + y])));
            }
        // The limit is relative to the largest strain in the expected map, as the maps differ in
        // size.
        EXPECT_LT(largest, 2e-3 * scale) << map;
    }
    r = runTool(dir, {lattice, "bragg:2.5", "--real", dir.file("bragg.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(largestDifference(dir.file("bragg.f32"), fixture("lattice/bragg-2.5.f32")), 2e-3);
    r = runTool(dir, {lattice, "acf", "--real", dir.file("acf.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(largestDifference(dir.file("acf.f32"), fixture("lattice/acf.f32")), 2e-2);
    r = runTool(dir, {lattice, "tukey:0.4", "--real", dir.file("tukey.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(largestDifference(dir.file("tukey.f32"), fixture("lattice/tukey.f32")), 1e-4);
}

// Over the frames of a stack: one block of lattice rows per frame after a
// first column frame, and the strain maps of each frame under its number.
TEST_F(QuvoTool, LatticeAndStrainOfEveryFrame) {
    const std::string lattice = fixture("lattice/lattice.tif");
    quvo::FileOutcome one = quvo::importImage(lattice);
    ASSERT_TRUE(one) << one.error;
    quvo::TiffPages pages(true);
    // The second frame the first moved by whole pixels, the third mirrored.
    const int W = one.image->getvbx(), H = one.image->getvby();
    // The planes start without values, so the loops below must set every pixel before they are
    // used.
    Farray moved = Farray::unfilled(W, H), mirrored = Farray::unfilled(W, H);
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            // The remainder brings what leaves on one side back in on the other, so the moved
            // frame holds the same pixels as the first.
            moved.setel(x, y, one.image->getreal((x + 5) % W, (y + 3) % H));
            mirrored.setel(x, y, one.image->getreal(W - 1 - x, y));
        }
    const VBfns shifted(moved), turned(mirrored);
    for (const VBfns* frame : {static_cast<const VBfns*>(one.image.get()), &shifted, &turned})
        ASSERT_TRUE(pages.add(*frame));
    const std::string stack = dir.file("stack.tif");
    ASSERT_TRUE(pages.write(stack));
    Result r = runTool(dir, {stack, "--all-frames", "--lattice", dir.file("l.csv"), "--strain", dir.file("s{frame}")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<std::string>> rows = csvRows(dir.file("l.csv"));
    // A header and two rows for each of the three frames.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0][0], "frame");
    EXPECT_EQ(rows[0][1], "vector");
    r = runTool(dir, {lattice, "--lattice", dir.file("one.csv"), "--strain", dir.file("one")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<std::string>> single = csvRows(dir.file("one.csv"));
    ASSERT_EQ(single.size(), 3u);
    for (std::size_t row = 1; row < 7; ++row) {
        // Rows 1 and 2 belong to frame 1, rows 3 and 4 to frame 2, rows 5 and 6 to frame 3; (row +
        // 1) / 2 in whole numbers gives just that.
        EXPECT_EQ(rows[row][0], std::to_string((row + 1) / 2)) << row;
        EXPECT_EQ(rows[row][1], row % 2 == 1 ? "a" : "b") << row;
    }
    // The first frame is the image itself; the moved one shows its lattice (the
    // strained lattice moved round the edge reads a little differently).
    for (std::size_t row = 1; row < 3; ++row) {
        // The first cell, the frame number, is left out, and the rest must equal the row of a run
        // on the image alone, as text.
        EXPECT_EQ(std::vector<std::string>(rows[row].begin() + 1, rows[row].end()), single[row]) << row;
        // Two rows further on is the same vector in the second frame. Its length is in column 4,
        // behind the frame number, and in column 3 of the single run.
        EXPECT_NEAR(std::stod(rows[row + 2][4]), std::stod(single[row][3]), 0.02) << row;
    }
    for (int frame = 1; frame <= 3; ++frame)
        for (const char* map : {"exx", "eyy", "exy", "rotation"}) {
            // Appended in pieces: GCC 12 reports a false -Wrestrict for the sum.
            std::string name = "s";
            name += std::to_string(frame);
            name += '_';
            name += map;
            name += ".tif";
            EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
        }
    ASSERT_EQ(runTool(dir, {dir.file("s1_exx.tif"), "--real", dir.file("a.f32")}).status, 0);
    ASSERT_EQ(runTool(dir, {dir.file("one_exx.tif"), "--real", dir.file("b.f32")}).status, 0);
    // The map of the first frame has to equal the single image's in every value, so the frames do
    // not influence one another.
    EXPECT_EQ(readFloats(dir.file("a.f32")), readFloats(dir.file("b.f32")));
}

TEST_F(QuvoTool, LatticeAndStrainRefusalsWriteNothing) {
    const std::string lattice = fixture("lattice/lattice.tif");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Status 1 is for a picture that does not bear the analysis, such as one with no lattice or a
    // reference region that does not fit it. Status 2 is for values that cannot be meant: a sigma
    // of 0, a fraction above 1, an unknown unit, or a length on an image that has no pixel size.
    const Case cases[] = {
        {{fixture("grey-3x2.gif"), "--lattice", dir.file("a.csv"), "--stats", dir.file("b.csv")}, 1,
         "no lattice found: 0 spots"},
        {{fixture("grey-3x2.gif"), "bragg:2", "--stats", dir.file("b.csv")}, 1, "bragg:2: no lattice found: 0 spots"},
        {{lattice, "--strain", dir.file("s"), "--gpa-reference", "90,0,20,20", "--stats", dir.file("b.csv")}, 1,
         "the reference region does not lie on the 96 x 80 image"},
        {{lattice, "--strain", dir.file("s"), "--gpa-reference", "0,0,10,10"}, 1,
         "the reference region is smaller than 4 sigma"},
        {{lattice, "--strain", dir.file("s"), "--gpa-sigma", "9"}, 1, "closer than 3 sigma"},
        {{lattice, "--strain", dir.file("s"), "--gpa-sigma", "0"}, 2, "--gpa-sigma needs a finite number above 0"},
        {{lattice, "--strain", dir.file("s"), "--gpa-sigma", "-2"}, 2, "--gpa-sigma needs a finite number above 0"},
        {{lattice, "--gpa-sigma", "2"}, 2, "give --strain PREFIX too"},
        {{lattice, "--strain", "-"}, 2, "not -"},
        {{lattice, "bragg:0"}, 2, "the radius R must be a finite number above 0"},
        {{lattice, "tukey:1.5"}, 2, "the fraction A must be a number from 0 to 1"},
        {{lattice, "gauss:0.4nm", "-o", dir.file("g.png")}, 2, "needs an image with a pixel size"},
        {{lattice, "gauss:0.4parsec", "-o", dir.file("g.png")}, 2, "a sigma is a number of pixels or a length"},
    };
    for (const Case& c : cases) {
        const Result r = runTool(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // b.csv is the one to watch: its statistics could be computed without trouble, and yet it
        // must not be written when another output of the run is refused.
        for (const char* name : {"a.csv", "b.csv", "s_exx.tif", "s_rotation.tif", "g.png"})
            EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << c.says << ": " << name;
    }
}

TEST_F(QuvoTool, SigmasGivenAsLengthsAreThePixelsOfTheirSize) {
    const std::string lattice = fixture("lattice/lattice.tif");
    // 0.5 nm on pixels of 0.2 nm are 2.5 pixels, so this must give the same image as gauss:2.5.
    Result r = runTool(dir, {lattice, "--pixel-size", "0.2nm", "gauss:0.5nm", "--real", dir.file("a.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = runTool(dir, {lattice, "gauss:2.5", "--real", dir.file("b.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The difference has to be exactly 0, so the length must turn into the very same sigma.
    EXPECT_EQ(largestDifference(dir.file("a.f32"), dir.file("b.f32")), 0.0);
    // The unit belongs to the number it follows: 1 stays a number of pixels, and 4 A = 0.4 nm
    // become 2 pixels. Were the unit taken for both, the first would be half a pixel and the
    // images would differ.
    r = runTool(dir, {lattice, "--pixel-size", "0.2nm", "bandpass:1,4A", "--real", dir.file("c.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = runTool(dir, {lattice, "bandpass:1,2", "--real", dir.file("d.f32")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(largestDifference(dir.file("c.f32"), dir.file("d.f32")), 0.0);
}

// A batch's CSV outputs named without placeholders are one table, grown per
// file with the done and failed lists; a rerun with --skip-existing runs only
// what is missing and keeps every row exactly once.
TEST_F(QuvoTool, BatchTablesAndListsGrowPerFileAndResumeRunsWhatIsMissing) {
    std::filesystem::create_directories(dir.file("in/sub"));
    // The comma in one name is there to test the quoting in the tables, and the sub folder to test
    // {reldir}.
    const std::vector<std::string> good = {dir.file("in/a.png"), dir.file("in/sub/b,c.png"), dir.file("in/d.png")};
    for (const std::string& f : good)
        ASSERT_EQ(runTool(dir, {"pattern", "smooth3x3", "-o", f}).status, 0);
    std::ofstream(dir.file("in/broken.png"), std::ios::binary) << "not a picture";
    // The broken file is second in the list, so it has good files before and after it.
    std::ofstream(dir.file("list.txt")) << good[0] << "\n" << dir.file("in/broken.png") << "\n" << good[1] << "\n"
                                        << good[2] << "\n";
    const std::vector<std::string> args = {"--inputs-from", dir.file("list.txt"), "fft", "-o",
                                           dir.file("out/{reldir}/{stem}-{n}.png"), "--input-root", dir.file("in"),
                                           "--stats", dir.file("out/stats.csv"), "--radial", dir.file("out/radial.csv"),
                                           "--done", dir.file("done.txt"), "--failed", dir.file("failed.txt"),
                                           "--first-index", "10", "--jobs", "2"};
    Result r = runTool(dir, args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("4 files: 3 done, 1 failed\n"), std::string::npos) << r.err;
    EXPECT_EQ(readAll(dir.file("failed.txt")), dir.file("in/broken.png") + "\n");
    // Two files run at a time, and the list is still in the order of the inputs.
    EXPECT_EQ(readAll(dir.file("done.txt")), good[0] + "\n" + good[1] + "\n" + good[2] + "\n");
    // The index starts at 10 and counts every input, the broken one too: it takes 11, so the next
    // outputs are 12 and 13. Files directly in the root have . as their {reldir}, which leaves
    // them in out itself.
    const std::string outputs[] = {dir.file("out/a-10.png"), dir.file("out/sub/b,c-12.png"), dir.file("out/d-13.png")};
    for (const std::string& o : outputs)
        EXPECT_TRUE(std::filesystem::exists(o)) << o;

    // The rows are those of single runs, each behind its input (quoted where
    // it holds a comma), in the order of the list.
    ASSERT_EQ(runTool(dir, {good[1], "fft", "--stats", dir.file("one.csv"), "--radial", dir.file("one-r.csv")}).status, 0);
    const std::string one = readAll(dir.file("one.csv"));
    // The header with its line break, so that what follows it in the file is the data row alone.
    const std::string header = one.substr(0, one.find('\n') + 1);
    const std::string row = one.substr(header.size());
    const std::string stats = readAll(dir.file("out/stats.csv"));
    // The 6 is the length of "input,", the column that the batch puts in front of each table.
    EXPECT_EQ(stats.substr(0, 6 + header.size()), "input," + header);
    EXPECT_NE(stats.find("\"" + good[1] + "\"," + row), std::string::npos) << stats;
    EXPECT_LT(stats.find(good[0] + ","), stats.find(good[2] + ","));
    const std::string radial = readAll(dir.file("out/radial.csv"));
    const std::string oneRadial = readAll(dir.file("one-r.csv"));
    const auto count = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // One header for the whole table, then the rows of three files; the count of a single run has
    // its own header taken off.
    EXPECT_EQ(count(radial), 1 + 3 * (count(oneRadial) - 1));
    EXPECT_EQ(count(stats), 4);

    // A lost output and the broken file are run again, the rest skipped; so
    // is a file whose rows are in the tables but that a stopped run did not
    // yet list as done: its rows are written once, anew. The tables keep
    // one set of rows each.
    std::filesystem::remove(outputs[2]);
    std::ofstream(dir.file("in/broken.png"), std::ios::trunc) << "still not a picture";
    std::ofstream(dir.file("done.txt"), std::ios::trunc) << good[1] << "\n";
    // Of the four files, b,c.png is listed as done and its output is there, so it is skipped.
    // d.png has lost its output, and a.png is no longer in the done list; both are run. The broken
    // one is tried again and fails again, which makes 2 done, 1 skipped and 1 failed.
    r = runTool(dir, [&] { auto a = args; a.push_back("--skip-existing"); return a; }());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("4 files: 2 done, 1 skipped, 1 failed\n"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(outputs[2]));
    // The rows written anew may stand in another place than before, so the tables are compared as
    // sets of lines. A row that was lost or doubled still shows.
    const auto sortedLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sortedLines(readAll(dir.file("out/stats.csv"))), sortedLines(stats));
    EXPECT_EQ(sortedLines(readAll(dir.file("out/radial.csv"))), sortedLines(radial));
    // Every good file is listed once: the one that was kept and the two that were run again.
    EXPECT_EQ(count(readAll(dir.file("done.txt"))), 3);
}

// Lists that cannot be run as given are refused before any work, with the
// line or both inputs named; a list on standard input refuses the later file.
TEST_F(QuvoTool, BatchListsAreCheckedBeforeWork) {
    ASSERT_EQ(runTool(dir, {"pattern", "-o", dir.file("a.png")}).status, 0);
    std::filesystem::create_directories(dir.file("d"));
    std::filesystem::copy_file(dir.file("a.png"), dir.file("d/a.png"));
    const std::string a = dir.file("a.png"), da = dir.file("d/a.png");
    // The length of 7 keeps the NUL inside the name; without it the literal would end after the b.
    std::ofstream(dir.file("nul.txt"), std::ios::binary) << a << "\n" << std::string("b\0c.png", 7) << "\n";
    Result r = runTool(dir, {"--inputs-from", dir.file("nul.txt"), "-o", dir.file("o/{stem}.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("holds a NUL byte on line 2"), std::string::npos) << r.err;
    std::ofstream(dir.file("two.txt")) << a << "\n" << da << "\n";
    r = runTool(dir, {"--inputs-from", dir.file("two.txt"), "-o", dir.file("o/{stem}.png")});
    EXPECT_EQ(r.status, 2);
    // Both inputs have the stem a, so both lead to o/a.png. The message names the two inputs and
    // the file, and the folder o has not been made.
    EXPECT_NE(r.err.find(a + " and " + da + " would both write " + dir.file("o/a.png")), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
    r = runTool(dir, {"--inputs-from", dir.file("two.txt"), "-o", dir.file("o/{stem}.png"), "--check-outputs"});
    EXPECT_EQ(r.status, 2);
    // {n} gives each file another number, so there is no clash. --check-outputs then ends with 0
    // and writes nothing, as the next check shows.
    EXPECT_EQ(runTool(dir, {"--inputs-from", dir.file("two.txt"), "-o", dir.file("o/{n}.png"), "--check-outputs"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));

    // A list on standard input is taken up as it arrives, so the first file is already done when
    // the second turns out to write the same name. That one fails by itself, and the status is 1
    // and not 2.
    r = runTool(dir, {"--inputs-from", "-", "-o", dir.file("o/{stem}.png")}, 0, dir.file("two.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("input 1 of the list and " + da + " would both write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 files: 1 done, 1 failed"), std::string::npos) << r.err;
}

TEST(QuvoToolBatch, RelativeFoldersAndPlaceholders) {
    const struct {
        const char* input;
        const char* root;
        // The folder of the input below the root, . for the root itself, and nothing for an input
        // that lies outside.
        std::optional<std::string> want;
    } cases[] = {
        {"/data/x.png", "/data", "."},       {"/data/a/b/x.png", "/data", "a/b"}, {"/data/a/x.png", "/data/", "a"},
        {"/data/../data/a/x.png", "/data", "a"}, {"/other/x.png", "/data", std::nullopt},
        {"/data2/x.png", "/data", std::nullopt},
    };
    // Folders are compared name by name, not as text: /data2 begins with the letters of /data and
    // still lies outside it. A slash at the end of the root and a .. within the path make no
    // difference.
    for (const auto& c : cases)
        EXPECT_EQ(quvotool::relativeFolder(c.input, c.root), c.want) << c.input << " in " << c.root;
    EXPECT_EQ(quvotool::expandPlaceholders("out/{reldir}/{stem}-{n}.png", "/d/a/x.tif", 7, "a"), "out/a/x-7.png");
    EXPECT_TRUE(quvotool::hasPlaceholder("{reldir}.png"));
}

// Files share one budget: a file waits while the others hold their shares,
// and a share larger than the budget runs alone rather than never.
TEST(QuvoToolBatch, MemoryBudgetMakesFilesWaitForTheirShare) {
    quvotool::MemoryBudget budget(100);
    // The first 60 of 100 are held by this thread, so a second share of 60 would make 120 and has
    // to wait.
    budget.take(60);
    std::atomic<bool> entered{false};
    std::thread second([&] {
        budget.take(60);
        entered = true;
        budget.give(60);
    });
    // Time enough for the second thread to reach take, and to get through it if it did not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    // The share must be given back before the join, or the second thread would wait for it for
    // ever and this one for the thread.
    budget.give(60);
    second.join();
    EXPECT_TRUE(entered);
    // 500 is more than the whole budget. As nobody else holds a share, it goes ahead; waiting for
    // it to fit would never end.
    budget.take(500);  // alone: it goes ahead
    budget.give(500);
    // The default file count follows the budget: 8 cores, 1 GB, 300 MB a file.
    EXPECT_EQ(quvotool::jobsFor(1 << 16, 8, 1'000'000'000, 300'000'000), 3);
    EXPECT_EQ(quvotool::jobsFor(1 << 16, 8, 1'000'000'000, 1'000), 8);
    EXPECT_EQ(quvotool::jobsFor(1 << 16, 8, 100, 1'000), 1);
}

// Inputs without an extension are told by their bytes; a malformed
// QUVO_THREADS is refused, as a malformed --threads is.
TEST_F(QuvoTool, ExtensionlessInputsAndThreadSettings) {
    ASSERT_EQ(runTool(dir, {"pattern", "-o", dir.file("a.png")}).status, 0);
    // The same bytes under a name without an extension, so only the contents can tell the format.
    std::filesystem::copy_file(dir.file("a.png"), dir.file("noext"));
    Result r = runTool(dir, {dir.file("noext"), "--info"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vbx=256"), std::string::npos);
    for (const char* bad : {"abc", "0", "-2", "4x"}) {
        setenv("QUVO_THREADS", bad, 1);
        r = runTool(dir, {"pattern", "--info"});
        unsetenv("QUVO_THREADS");
        EXPECT_EQ(r.status, 2) << bad;
        // The message repeats the value, so each of the four must be found in the message for its
        // own run.
        EXPECT_NE(r.err.find("QUVO_THREADS must be a whole number from 1 to 1024: " + std::string(bad)),
                  std::string::npos)
            << r.err;
    }
    const Result est = runTool(dir, {dir.file("a.png"), "hann", "fft", "--radial", dir.file("r.csv"), "--estimate"});
    EXPECT_EQ(est.status, 0) << est.err;
    // --estimate prints the number of bytes on standard output, where a script can read it.
    const unsigned long long bytes = std::stoull(est.out);
    // A wide window and not one figure: 65536 x 42 = 2752512 bytes at the least and 65536 x 200 =
    // 13107200 at the most.
    EXPECT_GE(bytes, 256ull * 256 * 2 * 21);  // at least the image and a transform's result
    EXPECT_LE(bytes, 256ull * 256 * 200);
    // An estimate does none of the work, so the profile asked for is not written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.csv")));
}

TEST_F(QuvoTool, FramesOfASeriesOneOrAllAndTheirMeanPower) {
    const std::string stack = fixture("frames/pages16.tif");
    const Result info = runTool(dir, {stack, "--info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("frames=3\n"), std::string::npos) << info.out;

    // Frames count from 1, so 4 is one past the end of this series. The number of frames is in the
    // file and not on the command line, hence status 1.
    const Result beyond = runTool(dir, {stack, "--frame", "4", "-o", dir.file("x.png")});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.err.find(stack + " has 3 frames"), std::string::npos) << beyond.err;
    EXPECT_FALSE(std::ifstream(dir.file("x.png")).good());

    // Frame 2 alone, and every frame to its own file and into one TIFF.
    ASSERT_EQ(runTool(dir, {stack, "--frame", "2", "--real", dir.file("two.f32")}).status, 0);
    const Result all = runTool(dir, {stack, "--all-frames", "--real", dir.file("f{frame}.f32"), "--real",
                                     dir.file("unused")});
    EXPECT_EQ(all.status, 2);  // given twice
    const Result each = runTool(dir, {stack, "--all-frames", "--real", dir.file("f{frame}.f32"), "-o",
                                      dir.file("pages.tif"), "--stats", dir.file("stats.csv")});
    ASSERT_EQ(each.status, 0) << each.err;
    // Frame 2 must be the same whether it is taken alone or in a run over all the frames.
    EXPECT_EQ(readFloats(dir.file("f2.f32")), readFloats(dir.file("two.f32")));
    EXPECT_TRUE(std::ifstream(dir.file("f3.f32")).good());
    quvo::FramesOpened pages = quvo::openFrames(dir.file("pages.tif"));
    ASSERT_TRUE(pages) << pages.error;
    EXPECT_EQ(pages.reader->frames(), 3);
    const std::vector<std::vector<std::string>> rows = csvRows(dir.file("stats.csv"));
    // The header and one row for each frame, with the frame's number in the first column.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], "frame");
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[3][0], "3");
    // A PNG holds one picture, and the name has no {frame} to tell the files apart, so this cannot
    // work for a series.
    EXPECT_EQ(runTool(dir, {stack, "--all-frames", "-o", dir.file("one.png")}).status, 2);

    // The mean power of one frame is the square of its spectrum's magnitudes.
    ASSERT_EQ(runTool(dir, {stack, "--frame", "2", "--mean-power", dir.file("power.tif")}).status, 0);
    ASSERT_EQ(runTool(dir, {stack, "--frame", "2", "fft", "--real", dir.file("fft.f32")}).status, 0);
    quvo::FileOutcome power = quvo::importImage(dir.file("power.tif"));
    ASSERT_TRUE(power) << power.error;
    const std::vector<float> magnitudes = readFloats(dir.file("fft.f32"));
    ASSERT_EQ(magnitudes.size(), 35u);
    // The tolerance is relative, with a small fixed part for coefficients near 0.
    for (std::size_t k = 0; k < magnitudes.size(); ++k)
        EXPECT_NEAR(power.image->realplane().data()[k], magnitudes[k] * magnitudes[k],
                    1e-5 * magnitudes[k] * magnitudes[k] + 1e-3);
    // Over all frames: their mean.
    ASSERT_EQ(runTool(dir, {stack, "--mean-power", dir.file("mean.tif")}).status, 0);
    double sum = 0;
    // One coefficient, at index 7, is followed through the three frames. Its magnitude is squared
    // in double precision and averaged, and the tool's mean has to agree.
    for (int k = 1; k <= 3; ++k) {
        ASSERT_EQ(runTool(dir, {stack, "--frame", std::to_string(k), "fft", "--real", dir.file("m.f32")}).status, 0);
        const float m = readFloats(dir.file("m.f32"))[7];
        sum += static_cast<double>(m) * m;
    }
    quvo::FileOutcome mean = quvo::importImage(dir.file("mean.tif"));
    ASSERT_TRUE(mean) << mean.error;
    EXPECT_NEAR(mean.image->realplane().data()[7], sum / 3, sum * 1e-5);
}

// A picture for standard output is refused when that is a terminal, unless
// --format says the bytes are meant; text outputs go to it as ever.
TEST_F(QuvoTool, PicturesGoToNoTerminalUnlessMeant) {
#ifdef QUVO_TOOL_PATH
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script (bsdutils) is not installed";
    // script runs the command on a terminal of its own, which is what the tool has to recognise.
    // Its -e passes on the exit status of the command, -q leaves out script's own messages, and
    // the log goes to /dev/null. What appeared on the terminal is copied to the file and handed
    // back in seen.
    const auto onTerminal = [&](const std::string& args, std::string& seen) {
        const std::string out = dir.file("terminal.txt");
        const std::string command = "script -qec '" + std::string(QUVO_TOOL_PATH) + " " + args + "' /dev/null >" +
                                    out + " 2>&1 </dev/null";
        const int status = std::system(command.c_str());
        seen = readAll(out);
        // As in runTool, -1 stands for a run that did not end normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string seen;
    EXPECT_EQ(onTerminal("pattern -o -", seen), 2);
    EXPECT_NE(seen.find("-o - would write binary data to the terminal"), std::string::npos) << seen;
    EXPECT_EQ(onTerminal("pattern --view -", seen), 2);
    // The name of the format is the sign that the bytes are wanted, so the same command now
    // succeeds. The letters PNG in the output are those of the file's signature.
    EXPECT_EQ(onTerminal("pattern -o - --format png", seen), 0);
    EXPECT_NE(seen.find("PNG"), std::string::npos);
    EXPECT_EQ(onTerminal("pattern --histogram -", seen), 0);
    EXPECT_NE(seen.find("value,count"), std::string::npos) << seen;
#endif
}
