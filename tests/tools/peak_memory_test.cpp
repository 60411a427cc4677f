// quvo-tool's memory admission against what its runs really hold: each read
// and command on a 2048 x 2048 image, under a QUVO_MAX_MEMORY of exactly the
// figure --estimate gives for it, is admitted, is refused one byte below it,
// and peaks (the child's ru_maxrss) within that figure and the program's own
// size (the same run on a 2 x 2 image).
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

#ifdef QUVO_TOOL_PATH

struct ToolRun {
    int status = -1;
    std::uint64_t peak = 0;  // bytes
    std::string err;
};

// Runs quvo-tool with args under the given QUVO_MAX_MEMORY (none for 0), on
// four workers, its standard error kept.
ToolRun runTool(const std::vector<std::string>& args, std::uint64_t cap, const std::string& errFile) {
    std::vector<std::string> argv{QUVO_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        setenv("QUVO_THREADS", "4", 1);
        if (cap != 0)
            setenv("QUVO_MAX_MEMORY", std::to_string(cap).c_str(), 1);
        else
            unsetenv("QUVO_MAX_MEMORY");
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    ToolRun r;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

// Grey values with structure and noise, so that the encoders have work and
// the spectrum has peaks and a lattice.
std::vector<unsigned char> greyPicture(int n) {
    std::vector<unsigned char> g(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    std::mt19937 noise(7);
    std::normal_distribution<double> normal(0.0, 20.0);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double v = 128 + 60 * std::sin(2 * pi * x / 16) * std::cos(2 * pi * y / 24) + normal(noise);
            g[static_cast<std::size_t>(y) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x)] =
                static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
        }
    return g;
}

void writePgm(const std::string& path, int n, const std::vector<unsigned char>& g) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << n << " " << n << "\n255\n";
    out.write(reinterpret_cast<const char*>(g.data()), static_cast<std::streamsize>(g.size()));
}

void writeJpeg(const std::string& path, int n, const std::vector<unsigned char>& g) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(n);
    c.image_height = static_cast<JDIMENSION>(n);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(g.data() + static_cast<std::size_t>(c.next_scanline) * n);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

template <class T>
void put(std::string& s, T v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A little-endian 8-bit grey TIFF of pages of width x height (the pixels,
// top row first, on every page) in strips of rowsPerStrip rows, their offset
// and byte-count arrays as LONGs: libtiff holds 16 bytes a strip of them for
// every handle that reads them.
void writeTiff(const std::string& path, std::uint32_t width, std::uint32_t height, int pages,
               std::uint32_t rowsPerStrip, const unsigned char* pixels) {
    const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    std::string s("II");
    put<std::uint16_t>(s, 42);
    put<std::uint32_t>(s, 8);
    for (int page = 0; page < pages; ++page) {
        // The page's IFD, then its arrays, then its pixels.
        const std::uint32_t ifd = static_cast<std::uint32_t>(s.size());
        const std::uint32_t entryCount = 9;
        const std::uint32_t offsets = ifd + 2 + 12 * entryCount + 4;
        const std::uint32_t counts = offsets + (strips > 1 ? 4 * strips : 0);
        const std::uint32_t data = counts + (strips > 1 ? 4 * strips : 0);
        const std::uint32_t entries[][4] = {
            {256, 4, 1, width},  {257, 4, 1, height},
            {258, 3, 1, 8},      {259, 3, 1, 1},
            {262, 3, 1, 1},      {273, 4, strips, strips > 1 ? offsets : data},
            {277, 3, 1, 1},      {278, 4, 1, rowsPerStrip},
            {279, 4, strips, strips > 1 ? counts : width * height}};
        put<std::uint16_t>(s, static_cast<std::uint16_t>(entryCount));
        for (const auto& e : entries) {
            put<std::uint16_t>(s, static_cast<std::uint16_t>(e[0]));
            put<std::uint16_t>(s, static_cast<std::uint16_t>(e[1]));
            put<std::uint32_t>(s, e[2]);
            put<std::uint32_t>(s, e[3]);  // a SHORT sits in the low half, little-endian
        }
        const std::uint64_t bytes = std::uint64_t{width} * height;
        put<std::uint32_t>(s, page + 1 < pages ? static_cast<std::uint32_t>(data + bytes) : 0);
        if (strips > 1) {
            for (std::uint32_t i = 0; i < strips; ++i)
                put<std::uint32_t>(s, data + i * rowsPerStrip * width);
            for (std::uint32_t i = 0; i < strips; ++i)
                put<std::uint32_t>(s, std::min(rowsPerStrip, height - i * rowsPerStrip) * width);
        }
        s.append(reinterpret_cast<const char*>(pixels), static_cast<std::size_t>(bytes));
    }
    std::ofstream(path, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

class PeakMemory : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // One folder a process: ctest runs the tests of this file side by side.
        dir_ = testing::TempDir() + "/peak_memory-" + std::to_string(getpid());
        std::string clean = "rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'";
        ASSERT_EQ(std::system(clean.c_str()), 0);
        for (const auto& [tag, n] : {std::pair<std::string, int>{"big", 2048}, {"tiny", 2}}) {
            const std::vector<unsigned char> g = greyPicture(n);
            const std::string stem = dir_ + "/" + tag;
            writePgm(stem + ".pgm", n, g);
            writeJpeg(stem + ".jpg", n, g);
            // The other formats as quvo-tool writes them from the PGM.
            const std::vector<std::vector<std::string>> conversions = {
                {stem + ".pgm", "--values", stem + ".png"},
                {stem + ".pgm", "--values", stem + ".tif"},
                {stem + ".pgm", "--values-depth", "16", "--values", stem + "-16.tif"},
                {stem + ".pgm", "--values-depth", "float", "--values", stem + ".fits"},
                {stem + ".pgm", "-o", stem + ".bmp"},
            };
            for (const auto& args : conversions)
                ASSERT_EQ(runTool(args, 0, dir_ + "/conversion.txt").status, 0) << args.back();
            // A series of three pages, each one strip.
            writeTiff(stem + "-pages.tif", static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), 3,
                      static_cast<std::uint32_t>(n), g.data());
        }
    }

    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static std::string input(const std::string& tag, const std::string& kind) { return dir_ + "/" + tag + kind; }
    static std::string out(const std::string& name) { return dir_ + "/out-" + name; }

    static std::string dir_;
};

std::string PeakMemory::dir_;

// What two runs of the same program differ by in their own size (where the
// loader and the allocator put things): not a figure that undershoots.
constexpr std::uint64_t kSlack = 1 << 20;

struct Job {
    const char* label;
    const char* input;  // the input's suffix after big / tiny
    std::vector<std::string> args;
    std::vector<std::string> tinyArgs;  // on the 2 x 2 image, when they differ
};

TEST_F(PeakMemory, EveryReadAndCommandPeaksWithinItsAdmission) {
    const std::string o = out("o.png");
    std::vector<Job> jobs = {
        {"read PNG", ".png", {"--stats", out("s.csv")}, {}},
        {"read TIFF", ".tif", {"--stats", out("s.csv")}, {}},
        {"read 16-bit TIFF", "-16.tif", {"--stats", out("s.csv")}, {}},
        {"read FITS", ".fits", {"--stats", out("s.csv")}, {}},
        {"read JPEG", ".jpg", {"--stats", out("s.csv")}, {}},
        {"read BMP", ".bmp", {"--stats", out("s.csv")}, {}},
        {"read PGM", ".pgm", {"--stats", out("s.csv")}, {}},
        {"fft powerdb", ".png", {"fft", "powerdb", "-o", o}, {}},
        {"cohere2", ".png", {"cohere2", "-o", o}, {}},
        {"color1", ".png", {"color1", "-o", o}, {}},
        {"gauss:3", ".png", {"gauss:3", "-o", o}, {}},
        {"bandpass", ".png", {"bandpass:1.5,6", "-o", o}, {}},
        {"notch", ".png", {"notch:10,10,3", "-o", o}, {}},
        {"--radial", ".png", {"--radial", out("r.csv")}, {}},
        {"--peaks", ".png", {"--peaks", out("p.csv")}, {}},
        {"--view", ".png", {"--view", out("v.png")}, {}},
        {"fft --view", ".png", {"fft", "--view", out("v.png")}, {}},
        {"--values", ".fits", {"--values", out("v.tif")}, {}},
        {"--lattice", ".png", {"--lattice", out("l.csv")}, {}},
        {"--strain", ".png", {"--strain", out("s")}, {}},
        {"--psd", ".png", {"--psd", out("psd.csv")}, {}},
        {"-o PNG", ".png", {"-o", o}, {}},
        {"-o TIFF", ".png", {"-o", out("o.tif")}, {}},
        {"--real", ".png", {"--real", out("r.tif")}, {}},
    };
    // Every row of the operation table, as quvo-tool's words name them.
    for (const char* word : {"fft", "ifft", "cohere1", "smooth3x3", "rice1", "rice2", "rice3", "rice4", "rice5",
                             "rice6", "hann", "hamming", "blackman", "tukey:0.5", "highpass:4", "acf"})
        jobs.push_back({word, ".png", {word, "-o", o}, {}});
    jobs.push_back({"zoom", ".png", {"zoom:1000,1000", "-o", o}, {"zoom:1,1", "-o", o}});
    jobs.push_back({"crop", ".png", {"crop:10,10,1000,1000", "-o", o}, {"crop:0,0,1,1", "-o", o}});
    jobs.push_back({"mask", ".png", {"mask:" + input("big", ".png"), "-o", o}, {"mask:" + input("tiny", ".png"), "-o", o}});
    jobs.push_back({"bragg", ".png", {"bragg:3", "-o", o}, {}});
    jobs.push_back({"stack --all-frames", "-pages.tif", {"--all-frames", "-o", out("pages.tif")}, {}});
    jobs.push_back({"stack --mean-power", "-pages.tif", {"--mean-power", out("mp.tif")}, {}});
    jobs.push_back({"fft phase", ".png", {"fft", "phase", "-o", o}, {}});
    const std::string err = dir_ + "/err.txt";
    for (const Job& job : jobs) {
        std::vector<std::string> big{input("big", job.input)};
        big.insert(big.end(), job.args.begin(), job.args.end());
        std::vector<std::string> tiny{input("tiny", job.input)};
        const std::vector<std::string>& rest = job.tinyArgs.empty() ? job.args : job.tinyArgs;
        tiny.insert(tiny.end(), rest.begin(), rest.end());

        std::vector<std::string> estimate = big;
        estimate.push_back("--estimate");
        const std::string figureFile = dir_ + "/figure.txt";
        {
            // The figure is on standard output: run it through a file.
            std::string line = "QUVO_THREADS=4 '" + std::string(QUVO_TOOL_PATH) + "'";
            for (const std::string& a : estimate)
                line += " '" + a + "'";
            line += " > '" + figureFile + "' 2> '" + err + "'";
            ASSERT_EQ(std::system(line.c_str()), 0) << job.label;
        }
        std::uint64_t figure = 0;
        std::ifstream(figureFile) >> figure;
        ASSERT_GT(figure, 0u) << job.label;

        // The program's own size: the same run where the image is nothing
        // (it may find no lattice there, which changes nothing of that size).
        const ToolRun base = runTool(tiny, 0, err);
        const ToolRun admitted = runTool(big, figure, err);
        EXPECT_EQ(admitted.status, 0) << job.label << " under its figure " << figure << ": " << admitted.err;
        EXPECT_LE(admitted.peak, figure + base.peak + kSlack)
            << job.label << ": peak " << admitted.peak << " bytes, admitted " << figure << " and the program's "
            << base.peak;
        const ToolRun under = runTool(big, figure - 1, err);
        EXPECT_EQ(under.status, 1) << job.label << " one byte under its figure";
        EXPECT_NE(under.err.find("not enough memory for "), std::string::npos) << job.label << ": " << under.err;
    }
}

// A TIFF of a million strips of one row: the strip arrays libtiff would read
// into every handle are asked for from the directory's count before any is
// read, so that a cap that holds the planes but not the arrays refuses the
// file with the admission's message instead of taking them.
TEST_F(PeakMemory, StripArraysAreAskedForBeforeLibtiffReadsThem) {
    const std::string path = dir_ + "/strips.tif";
    const std::vector<unsigned char> pixels(std::size_t{8} << 20, 128);
    writeTiff(path, 8, 1u << 20, 1, 1, pixels.data());
    const std::string err = dir_ + "/strips.txt";
    const ToolRun base = runTool({input("tiny", ".png"), "--stats", out("s.csv")}, 0, err);
    // 8 M pixels of planes (176 MB) fit; the arrays of five handles (84 MB more) do not.
    const std::uint64_t cap = 200u << 20;
    const ToolRun r = runTool({path, "--stats", out("s.csv")}, cap, err);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("quvo-tool: not enough memory for " + path + ": needs ", 0), 0u) << r.err;
    EXPECT_LE(r.peak, cap + base.peak);
    // Without the cap it reads.
    const ToolRun read = runTool({path, "--stats", out("s.csv")}, 0, err);
    EXPECT_EQ(read.status, 0) << read.err;
}

#endif

}  // namespace
