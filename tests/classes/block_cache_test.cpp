#include "block_cache.h"
#include "farray.h"
#include "image.h"
#include "memory_advice.h"
#include "split_scratch.h"
#include "vbfns1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace {

std::uintptr_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(LargeBlocks, StartOnHugePagesFromTheirSizeOnAndOnCacheLinesBelow) {
    for (std::size_t bytes : {std::size_t{1}, std::size_t{1000}, workers::kHugeBlockFrom - 1,
                              workers::kHugeBlockFrom, std::size_t{5} << 20}) {
        SCOPED_TRACE(bytes);
        void* p = workers::allocateBlock(bytes);
        EXPECT_EQ(at(p) % (bytes < workers::kHugeBlockFrom ? 64 : quvo::kHugePageBytes), 0u);
        static_cast<unsigned char*>(p)[bytes - 1] = 1;  // the whole block is there
        workers::freeBlock(p, bytes);
    }
}

TEST(LargeBlocks, AdviceIsTakenOnlyForWholeHugePages) {
    const std::size_t bytes = 3 * quvo::kHugePageBytes;
    void* p = workers::allocateBlock(bytes);
    char* c = static_cast<char*>(p);
    EXPECT_FALSE(quvo::adviseHugePages(nullptr, bytes));
    // From one byte in to a byte short of the next boundary: no whole page inside.
    EXPECT_FALSE(quvo::adviseHugePages(c + 1, quvo::kHugePageBytes));
    if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
        EXPECT_TRUE(quvo::adviseHugePages(c + 1, 2 * quvo::kHugePageBytes));
    }
    workers::freeBlock(p, bytes);
}

TEST(LargeBlocks, SplitPlanesDoNotOverlapAndAreLentAgain) {
    const std::size_t n = std::size_t{3} << 20;
    const float* re = nullptr;
    {
        const workers::SplitScratch s(n);
        EXPECT_GE(s.im(), s.re() + n);
        std::fill(s.re(), s.re() + n, 1.0f);
        std::fill(s.im(), s.im() + n, 2.0f);
        EXPECT_EQ(s.re()[n - 1], 1.0f);
        re = s.re();
    }
    const workers::SplitScratch again(n);
    EXPECT_EQ(again.re(), re);
    workers::releaseSplitScratch();
}

// A plane taken from the kept block of an earlier one starts with zeros all the same.
TEST(LargeBlocks, ReusedPlaneBlocksAreZeroFilledWhereTheClassesPromiseZeros) {
    const int side = 6000;  // 144 MB of floats, 36 MB of bytes: both kept when freed
    const void* first = nullptr;
    {
        Farray f(side, side);
        std::fill(f.data(), f.data() + std::size_t{side} * side, 7.0f);
        first = f.data();
    }
    Farray g(side, side);
    EXPECT_EQ(g.data(), first);
    EXPECT_EQ(g.getel(side - 1, side - 1), 0.0f);
    EXPECT_EQ(*std::max_element(g.data(), g.data() + std::size_t{side} * side), 0.0f);
    {
        Image im(side, side);
        std::fill(im.data(), im.data() + std::size_t{side} * side, 9);
    }
    Image again(side, side);
    EXPECT_EQ(*std::max_element(again.data(), again.data() + std::size_t{side} * side), 0);
    workers::releaseKeptBlock();
}

// The three planes of a container that goes serve the next of its size; a
// fourth block pushes the oldest out to the system.
TEST(LargeBlocks, AContainersPlanesAreKeptForTheNextOfItsSize) {
    workers::releaseKeptBlock();
    const int side = 1500;  // every plane from 2 MB up
    const void* planes[3] = {};
    {
        const VBfns first(side, side);
        planes[0] = first.byteplane().data();
        planes[1] = first.realplane().data();
        planes[2] = first.complexplane().data();
    }
    {
        const VBfns next(side, side);
        EXPECT_EQ(next.byteplane().data(), planes[0]);
        EXPECT_EQ(next.realplane().data(), planes[1]);
        EXPECT_EQ(next.complexplane().data(), planes[2]);
        EXPECT_EQ(next.getreal(side - 1, side - 1), 0.0f);
    }
    // A container goes real plane first, so its byte plane is the latest
    // block kept and its real plane the oldest, which a fourth block pushes
    // out; the other two stay.
    const std::size_t other = std::size_t{3} << 20;
    workers::giveBackBlock(workers::takeBlock(other), other);
    const std::size_t bytes = std::size_t{side} * side;
    void* b = workers::takeBlock(bytes);
    void* z = workers::takeBlock(bytes * sizeof(FComplex));
    EXPECT_EQ(b, planes[0]);
    EXPECT_EQ(z, planes[2]);
    workers::freeBlock(b, bytes);
    workers::freeBlock(z, bytes * sizeof(FComplex));
    workers::releaseKeptBlock();
}

}  // namespace
