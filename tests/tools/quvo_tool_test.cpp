// quvo-tool end to end: the built program is run on files and its outputs
// are compared with the library's own results.

#include "analysis.h"
#include "cfile.h"
#include "test_support.h"
#include "vbfns1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct Result {
    int status = -1;  // exit status, -1 if the program did not exit normally
    std::string out;
    std::string err;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs quvo-tool with args (no shell involved), capturing both streams.
Result runTool(const TempDir& dir, const std::vector<std::string>& args) {
#ifdef QUVO_TOOL_PATH
    const std::string outPath = dir.file("stdout.txt");
    const std::string errPath = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words{QUVO_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, QUVO_TOOL_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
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
    return {};
#endif
}

std::vector<float> readFloats(const std::string& path) {
    const std::string bytes = readAll(path);
    std::vector<float> v(bytes.size() / 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t bits = 0;
        for (int k = 3; k >= 0; --k)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[i * 4 + static_cast<std::size_t>(k)]);
        std::memcpy(&v[i], &bits, 4);
    }
    return v;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class QuvoTool : public testing::Test {
protected:
    void SetUp() override {
#ifndef QUVO_TOOL_PATH
        GTEST_SKIP() << "quvo-tool is not part of this build";
#endif
    }
    TempDir dir;
};

}  // namespace

TEST_F(QuvoTool, HelpDocumentsEveryOperationAndOption) {
    const Result r = runTool(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"usage: quvo-tool INPUT", "pattern", "fft", "ifft", "cohere1", "cohere2", "color1",
                             "smooth3x3", "rice1", "zoom:X,Y", "-o OUTPUT", "--real FILE", "--complex FILE",
                             "--info", "hann", "gauss:S", "highpass:S", "bandpass:S1,S2", "--radial FILE.csv",
                             "--line X0,Y0,X1,Y1 FILE.csv", "--histogram FILE.csv", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(QuvoTool, BadCommandLinesExitWithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"pattern", "blur"},
        {"pattern", "-o"},
        {"pattern", "--frobnicate"},
        {"pattern", "zoom:1"},
        {"pattern", "zoom:a,b"},
        {"pattern", "zoom:3,4x"},
        {"pattern", "-o", "out.png"},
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
    };
    for (const auto& args : cases) {
        const Result r = runTool(dir, args);
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_NE(r.err.find("usage: quvo-tool"), std::string::npos) << line;
    }
    // Nothing is written when the command line is refused late.
    const Result r = runTool(dir, {"pattern", "-o", dir.file("out.bmp"), "--radial", dir.file("r.csv"), "--line",
                                   "0,0,300,0", dir.file("l.csv")});
    EXPECT_EQ(r.status, 2);
    for (const char* name : {"out.bmp", "r.csv", "l.csv"})
        EXPECT_FALSE(std::ifstream(dir.file(name)).good()) << name;
}

TEST_F(QuvoTool, UnreadableInputExitsWithOne) {
    for (const std::string name : {"missing.bmp", "missing.img", "notes.txt"}) {
        const Result r = runTool(dir, {dir.file(name), "fft"});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("quvo: VBfns::openfile"), std::string::npos) << r.err;  // the reader's own box
        EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    }
}

TEST_F(QuvoTool, UnwritableOutputExitsWithOne) {
    const std::string nowhere = dir.file("no/such/folder/");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pattern", "-o", nowhere + "p.bmp"}, {"pattern", "--real", nowhere + "r.f32"},
          {"pattern", "--complex", nowhere + "c.f32"}}) {
        const Result r = runTool(dir, args);
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_NE(r.err.find("quvo-tool: cannot create: " + args[2]), std::string::npos) << r.err;
    }
}

TEST_F(QuvoTool, SpectrumAndBackGivesThePatternAndItsLinearBytes) {
    const std::string real = dir.file("out.f32");
    const std::string img = dir.file("out.img");
    const Result r = runTool(dir, {"pattern", "fft", "ifft", "--real", real, "-o", img});
    ASSERT_EQ(r.status, 0) << r.err;

    const VBfns pattern = makeTestPattern();
    const std::vector<float> v = readFloats(real);
    ASSERT_EQ(v.size(), 256u * 256u);
    float top = 0;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const float got = v[static_cast<std::size_t>(x) * 256 + y];
            ASSERT_NEAR(got, pattern.getreal(x, y), 1e-3) << x << ", " << y;
            top = std::max(top, std::fabs(got));
        }

    // IMG bytes are in raster order: rows of y, x within a row.
    const std::string bytes = readAll(img);
    ASSERT_EQ(bytes.size(), 256u * 256u);
    EXPECT_EQ(readAll(dir.file("out.inf")), "256\n256\n1\n");
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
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
        for (const char* option : {"--real", "--complex"})
            args.insert(args.end(), {option, dir.file(std::string(option + 2) + ".f32")});
        args.insert(args.end(), {"-o", dir.file("out.img")});
        const Result r = runTool(dir, args);
        SCOPED_TRACE(c.ops.back());
        ASSERT_EQ(r.status, 0) << r.err;

        const VBfns want = c.lib(source);
        const int X = want.getvbx(), Y = want.getvby();
        const std::vector<float> real = readFloats(dir.file("real.f32"));
        const std::vector<float> cplx = readFloats(dir.file("complex.f32"));
        const std::string bytes = readAll(dir.file("out.img"));
        ASSERT_EQ(real.size(), static_cast<std::size_t>(X) * Y);
        ASSERT_EQ(cplx.size(), 2 * real.size());
        ASSERT_EQ(bytes.size(), real.size());
        for (int x = 0; x < X; ++x)
            for (int y = 0; y < Y; ++y) {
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
    EXPECT_EQ(readAll(dir.file("rs.csv")).substr(0, 40), readAll(dir.file("r.csv")).substr(0, 40));
}

TEST_F(QuvoTool, InfoPrintsSizeFlagNameAndRange) {
    const Result pattern = runTool(dir, {"pattern", "--info"});
    ASSERT_EQ(pattern.status, 0) << pattern.err;
    EXPECT_EQ(pattern.out, "vbx=256\nvby=256\nvbfreq=0\nname=VBfns(x,y)-unnamed\nmin=0\nmax=254\n");

    const std::string input = fixture("bmpsuite/g/rgb24.bmp");
    const Result spectrum = runTool(dir, {input, "fft", "--info"});
    ASSERT_EQ(spectrum.status, 0) << spectrum.err;
    EXPECT_NE(spectrum.out.find("vbx=127\nvby=64\nvbfreq=1\nname=" + input + "\n"), std::string::npos)
        << spectrum.out;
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
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(v[static_cast<std::size_t>(x) * 256 + y], pattern.getreal(x, y)) << x << ", " << y;
}
