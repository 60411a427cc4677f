// Operations that split their work over the worker pool give the same bits
// with one thread and with many, on odd, prime, thin and non-square sizes.

#include "cfile.h"
#include "fcarray.h"
#include "test_support.h"
#include "vbfns1.h"
#include "view_raster.h"
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The generator starts from the given seed, so equal arguments give equal values within a build,
// and a failing size can be run again with the same data.
VBfns randomContainer(int xdim, int ydim, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(0.0f, 255.0f);
    // The cast comes before the product, so the element count is computed in size_t and not in
    // int.
    std::vector<float> v(static_cast<std::size_t>(xdim) * ydim);
    for (float& e : v)
        e = dist(gen);
    return VBfns(Farray(xdim, ydim, v.data(), "values"));
}

template <class T>
bool sameBlock(const T* a, const T* b, std::size_t n) {
    return std::memcmp(a, b, n * sizeof(T)) == 0;
}

void expectSamePlanes(const VBfns& a, const VBfns& b) {
    // The sizes must agree before any plane is read, since n is taken from a and used for both. A
    // failed ASSERT leaves just this function; the calling test goes on.
    ASSERT_EQ(a.getvbx(), b.getvbx());
    ASSERT_EQ(a.getvby(), b.getvby());
    const std::size_t n = static_cast<std::size_t>(a.getvbx()) * a.getvby();
    EXPECT_TRUE(sameBlock(a.byteplane().data(), b.byteplane().data(), n)) << "bytes";
    EXPECT_TRUE(sameBlock(a.realplane().data(), b.realplane().data(), n)) << "reals";
    EXPECT_TRUE(sameBlock(a.complexplane().data(), b.complexplane().data(), n)) << "complex";
    EXPECT_EQ(a.getfreq(), b.getfreq());
}

// The thread count belongs to the worker pool and outlasts a test. The fixture notes it on
// construction, before the test body runs, and TearDown puts it back even when an ASSERT has ended
// the body early.
class ThreadCountTest : public ::testing::Test {
protected:
    void TearDown() override { workers::setThreadCount(before_); }

private:
    int before_ = workers::threadCount();
};

// Each operation is a const member that returns a new container, so one source can serve all
// operations and thread counts.
struct Op {
    const char* name;
    VBfns (VBfns::*run)() const;
};

const Op kOps[] = {{"fft", &VBfns::fft},       {"ifft", &VBfns::ifft},   {"rice1", &VBfns::rice1},
                   {"rice2", &VBfns::rice2},   {"rice3", &VBfns::rice3}, {"rice4", &VBfns::rice4},
                   {"rice5", &VBfns::rice5},   {"rice6", &VBfns::rice6}, {"smooth3x3", &VBfns::smooth3x3}};

struct Extent {
    int x, y;
};

// 131, 67, 97, 4099, 5003 and 257 are primes, so their lines can't be divided evenly among 3 or 8
// threads. Two sizes are a single line, one in each direction.
const Extent kSizes[] = {{131, 67}, {97, 97}, {300, 12}, {1, 4099}, {5003, 1}, {257, 256}};

TEST_F(ThreadCountTest, ContainerOperationsGiveTheSameBitsForEveryThreadCount) {
    for (const Extent& e : kSizes) {
        const VBfns src = randomContainer(e.x, e.y, static_cast<unsigned>(e.x * 31 + e.y));
        for (const Op& op : kOps) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(e.x) + "x" + std::to_string(e.y));
            workers::setThreadCount(1);
            // The result with one thread is the reference. The parentheses around src.*op.run are
            // required, because a call binds tighter than the member pointer operator.
            const VBfns one = (src.*op.run)();
            for (int threads : {3, 8}) {
                workers::setThreadCount(threads);
                expectSamePlanes((src.*op.run)(), one);
            }
        }
    }
}

// Under a cancellable scope the work is handed out in smaller pieces; the
// bits stay those of a plain call for every thread count, and a stop asked
// for ends each operation with Cancelled on one thread and on many.
TEST_F(ThreadCountTest, CancellableRunsGiveTheSameBitsAndStopWhenAsked) {
    const VBfns src = randomContainer(257, 131, 5);
    std::atomic<bool> stop{false};
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        workers::setThreadCount(1);
        const VBfns plain = (src.*op.run)();
        for (int threads : {1, 3, 8}) {
            workers::setThreadCount(threads);
            const workers::CancelScope scope(&stop);
            stop = false;
            expectSamePlanes((src.*op.run)(), plain);
            stop = true;
            EXPECT_THROW((void)(src.*op.run)(), workers::Cancelled) << threads << " threads";
        }
    }
    // Without the scope the flag means nothing.
    EXPECT_NO_THROW((void)src.rice4());
}

TEST_F(ThreadCountTest, ArrayTransformsAndMappingsGiveTheSameBitsForEveryThreadCount) {
    std::vector<Extent> sizes(std::begin(kSizes), std::end(kSizes));
    // long single lines, transformed as planes
    sizes.push_back({1, 3 << 14});
    // These two lines hold 49152 = 3 * 2^14 and 32768 = 2^15 points.
    sizes.push_back({1 << 15, 1});
    // a plane large enough for the engine to construct the result itself
    sizes.push_back({1025, 1024});
    for (const Extent& e : sizes) {
        SCOPED_TRACE(std::to_string(e.x) + "x" + std::to_string(e.y));
        const VBfns src = randomContainer(e.x, e.y, 7);
        // This is a reference to the plane inside src, so src has to outlive its use.
        const FCarray& a = src.complexplane();
        const std::size_t n = static_cast<std::size_t>(e.x) * e.y;
        workers::setThreadCount(1);
        const FCarray f1 = a.fwdfft(), i1 = a.invfft();
        const Image lin1 = f1.linimage(), log1 = f1.tenlogmagimage(), rlin1 = src.realplane().linimage();
        for (int threads : {2, 8}) {
            workers::setThreadCount(threads);
            // The images below are made from this f, not from f1, so a difference in the transform
            // can show up in them as well. The real plane's image doesn't depend on any transform.
            const FCarray f = a.fwdfft(), i = a.invfft();
            EXPECT_TRUE(sameBlock(f.data(), f1.data(), n));
            EXPECT_TRUE(sameBlock(i.data(), i1.data(), n));
            EXPECT_TRUE(sameBlock(f.linimage().data(), lin1.data(), n));
            EXPECT_TRUE(sameBlock(f.tenlogmagimage().data(), log1.data(), n));
            EXPECT_TRUE(sameBlock(src.realplane().linimage().data(), rlin1.data(), n));
        }
    }
}

// BMP and IMG files written and read with one thread and with many hold and
// give the same bytes; wide and tall enough for several bands, tiles and
// pieces of rows, with a row length that BMP pads.
TEST_F(ThreadCountTest, FilesGiveTheSameBytesForEveryThreadCount) {
    TempDir dir;
    BoxRecorder boxes;
    // Binary mode and the streambuf iterator deliver each byte unchanged, with no newline
    // translation and no skipped white space.
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    for (const Extent& e : {Extent{1031, 67}, Extent{97, 3001}, Extent{5003, 1}}) {
        const VBfns src = randomContainer(e.x, e.y, 5);
        for (const char* ext : {".bmp", ".img"}) {
            SCOPED_TRACE(std::to_string(e.x) + "x" + std::to_string(e.y) + ext);
            std::vector<char> written[2];
            std::vector<VBfns> loaded;
            // The first turn runs with one thread, the second with eight, and each writes a file
            // named after its index.
            for (int i = 0; i < 2; ++i) {
                workers::setThreadCount(i == 0 ? 1 : 8);
                const std::string path = dir.file(std::to_string(i) + ext);
                VBfns copy(src);
                CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
                CArchive ar(&file, CArchive::store);
                ASSERT_EQ(copy.savefile(path.c_str(), ar), 0);
                // The file is closed before bytesOf opens it again by name.
                ASSERT_TRUE(file.Close());
                written[i] = bytesOf(path);
                loaded.emplace_back();
                // Both turns load file 0, so the two loads differ in nothing but the thread count.
                // The first turn has already written it by then.
                ASSERT_EQ(loaded.back().openfile(dir.file(std::string("0") + ext).c_str()), 0);
            }
            EXPECT_TRUE(written[0] == written[1]);
            expectSamePlanes(loaded[0], loaded[1]);
            EXPECT_TRUE(sameBlock(loaded[1].byteplane().data(), src.byteplane().data(),
                                  static_cast<std::size_t>(e.x) * e.y));
        }
    }
}

// The view's picture at every kind of scale, grey and in colour, over a part
// wide enough to be split into several tasks.
TEST_F(ThreadCountTest, ViewPicturesGiveTheSameBitsForEveryThreadCount) {
    const VBfns src = randomContainer(1031, 517, 11);
    const ViewScale scales[] = {{1, 1}, {3, 1}, {1, 2}, {1, 4}, {1, 8}, {1, 32}};
    for (const ViewScale& scale : scales) {
        for (bool colour : {false, true}) {
            SCOPED_TRACE(std::to_string(scale.num) + "/" + std::to_string(scale.den) + (colour ? " colour" : " grey"));
            workers::setThreadCount(1);
            const RgbRaster one = viewRaster(src, colour, scale, 5, 3, 1400, 900);
            // Two empty pictures would compare equal and prove nothing, so the reference must hold
            // pixels.
            ASSERT_FALSE(one.pixels.empty());
            for (int threads : {3, 8}) {
                workers::setThreadCount(threads);
                const RgbRaster many = viewRaster(src, colour, scale, 5, 3, 1400, 900);
                ASSERT_EQ(many.width, one.width);
                ASSERT_EQ(many.height, one.height);
                EXPECT_EQ(many.pixels, one.pixels);
            }
        }
    }
}

// The batch forms of the transforms give the same container as the members
// and leave the source a default container; a moved container is the copy.
TEST(ReleasingTransforms, MatchTheMembersAndLeaveADefaultSource) {
    for (const Extent& e : kSizes) {
        SCOPED_TRACE(std::to_string(e.x) + "x" + std::to_string(e.y));
        VBfns src = randomContainer(e.x, e.y, 11);
        src.setname("source");
        const VBfns wantFft = src.fft();
        const VBfns wantIfft = src.ifft();
        // The batch forms use up their argument, so each gets its own copy; src itself is needed
        // again further down.
        VBfns a = src, b = src;
        const VBfns gotFft = VBfns::fftOf(std::move(a));
        const VBfns gotIfft = VBfns::ifftOf(std::move(b));
        expectSamePlanes(gotFft, wantFft);
        expectSamePlanes(gotIfft, wantIfft);
        EXPECT_STREQ(gotFft.getname(), "source");
        EXPECT_STREQ(gotIfft.getname(), "source");
        // Reading a and b after the move is intended: the batch forms must leave a default
        // container behind, which measures 2 by 2.
        EXPECT_EQ(a.getvbx(), 2);
        EXPECT_EQ(b.getvby(), 2);

        // A 4 by 4 target matches none of the sizes, so the assignment has to replace its
        // dimensions, planes and name.
        VBfns moved(4, 4);
        moved = src.fft();
        expectSamePlanes(moved, wantFft);
        EXPECT_STREQ(moved.getname(), "source");
    }
}

}  // namespace
