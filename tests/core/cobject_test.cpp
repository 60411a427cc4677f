/*
 * Checks an MFC-style layer by its visible effects: run-time class names, message boxes, files,
 * drawing of bitmaps and bitmap storage. The message box tests put a recorder or a hold in place
 * for one scope and rely on the end of that scope to undo it. The file tests write through a
 * CFile, partly by way of a CArchive bound to it, and read the target back with a standard stream.
 * Their order of flushing, closing and destruction matters, because a new file takes the target's
 * place on Close and not before.
 */
#include "cbitmap.h"
#include "cdc.h"
#include "cfile.h"
#include "cobject.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <vector>

TEST(CObject, RuntimeClassCarriesName) {
    CBitmap b;
    EXPECT_STREQ(b.GetRuntimeClass()->m_lpszClassName, "CBitmap");
    EXPECT_TRUE(b.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_TRUE(b.IsKindOf(RUNTIME_CLASS(CBitmap)));
}

TEST(MessageBox, HandlerIsUsedAndRestored) {
    {
        BoxRecorder boxes(IDCANCEL);
        EXPECT_EQ(AfxMessageBox("first"), IDCANCEL);
        EXPECT_EQ(AfxMessageBox("second", MB_OKCANCEL), IDCANCEL);
        // Asserted, not just expected, because the next line indexes the list.
        ASSERT_EQ(boxes.count(), 2u);
        EXPECT_EQ(boxes.texts()[0], "first");
    }
    // The recorder went with the block above, so this box falls back to stderr and answers IDOK.
    // With the recorder still in place nothing would be captured.
    testing::internal::CaptureStderr();
    EXPECT_EQ(AfxMessageBox("to stderr"), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quvo: to stderr\n");
}

TEST(MessageBox, HeldBoxesStayOnTheirThreadUntilReleased) {
    BoxRecorder boxes;
    {
        HeldMessages held;
        AfxMessageBox("kept");
        // A question still reaches the user; another thread's boxes are its own.
        AfxMessageBox("asked", MB_YESNO);
        // The join fixes the order: "elsewhere" is recorded before the lists are compared. The
        // recorder catches the other thread's box, while the hold does not.
        std::thread([] { AfxMessageBox("elsewhere"); }).join();
        EXPECT_EQ(held.texts(), std::vector<std::string>{"kept"});
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"asked", "elsewhere"}));
        // Releasing hands "kept" on to the recorder and empties the held list, but the hold stays
        // in force, so "after" is held in turn.
        held.release();
        AfxMessageBox("after");
        EXPECT_EQ(held.texts(), std::vector<std::string>{"after"});
    }
    AfxMessageBox("unheld");
    // "after" was still held when the hold ended and is absent here: held texts that are not
    // released are dropped, not shown late.
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"asked", "elsewhere", "kept", "unheld"}));
}

TEST(CFile, SaveReplacesTargetOnlyAfterCompleteWrite) {
    TempDir dir;
    std::string target = dir.file("a.img");
    { std::ofstream(target) << "old"; }

    {
        CFile f(target.c_str(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_TRUE(f.IsOpen());
        // Declared after the file, so it is destroyed first, while the file it writes to still
        // exists.
        CArchive ar(&f, CArchive::store);
        ar << 'n' << 'e' << 'w';
        // Not closed: the destructor must abandon the half-written file.
    }
    std::ifstream in1(target);
    std::string s1;
    in1 >> s1;
    EXPECT_EQ(s1, "old");

    CFile f(target.c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(f.GetFileName(), "a.img");
    EXPECT_EQ(f.GetFilePath(), target);
    CArchive ar(&f, CArchive::store);
    EXPECT_TRUE(ar.IsStoring());
    for (unsigned char c : std::string("new"))
        ar << c;
    // Close is called with the archive still alive and not flushed by hand, and the target must
    // hold all three bytes right after it.
    EXPECT_TRUE(f.Close());
    std::ifstream in2(target);
    std::string s2;
    in2 >> s2;
    EXPECT_EQ(s2, "new");

    CFileStatus st;
    ASSERT_TRUE(CFile::GetStatus(target.c_str(), st));
    EXPECT_EQ(st.m_size, 3u);
    EXPECT_FALSE(CFile::GetStatus(dir.file("none").c_str(), st));
}

TEST(CFile, WriteIntoMissingFolderFails) {
    TempDir dir;
    // Creating a file does not create its folders, so the open fails, and Close on a file that
    // never opened reports failure as well.
    CFile f(dir.file("no/such/x.bmp").c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Close());
}

// Small writes are buffered and large ones go straight to the file: the file
// must still hold every byte in the order written. Reads at a position may run
// on several threads at once and leave the read position alone.
TEST(CFile, MixedWritesKeepTheirOrderAndReadsAtPositionsSeeThem) {
    TempDir dir;
    const std::string target = dir.file("m.bin");
    std::vector<unsigned char> expected;
    {
        CFile f(target.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&f, CArchive::store);
        // Sizes on both sides of 65536 bytes, with tiny blocks between large ones, 5674025 bytes
        // in all. A large block that overtook buffered small ones would show as bytes out of
        // place.
        for (std::size_t size : {std::size_t{3}, std::size_t{1} << 16, std::size_t{70}, std::size_t{5} << 20,
                                 std::size_t{1}, (std::size_t{1} << 16) - 1, std::size_t{300000}}) {
            std::vector<unsigned char> block(size);
            // Each value depends on its offset in the whole file and on its block's size, so a
            // moved or lost block changes the bytes. The second block starts at offset 3 with (3 +
            // 0) * 7 + 65536, which is 21 modulo 256.
            for (std::size_t i = 0; i < size; ++i)
                block[i] = static_cast<unsigned char>((expected.size() + i) * 7 + size);
            // The single byte goes through the archive and the rest straight to the file, so both
            // routes have to share one order.
            if (size == 1)
                ar << block[0];
            else
                f.Write(block.data(), block.size());
            expected.insert(expected.end(), block.begin(), block.end());
        }
        ASSERT_TRUE(ar.Flush());
        ASSERT_TRUE(f.Close());
    }
    std::ifstream in(target, std::ios::binary);
    EXPECT_TRUE(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}) == expected);

    CFile f(target.c_str(), CFile::modeRead);
    unsigned char first[2] = {};
    // Moves the read position to 1. The last read of this test must continue from there, after all
    // the reads at given positions.
    ASSERT_EQ(f.Read(first, 1), 1u);
    std::vector<std::thread> readers;
    // Ints rather than bools: vector<bool> packs its elements into shared words, and threads
    // writing neighbouring ones would race.
    std::vector<int> same(8, 0);
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            // The last thread starts at 7 * 700001 = 4900007 and ends at 5000007, still inside the
            // file, so every read must be full.
            const std::size_t at = static_cast<std::size_t>(t) * 700001;
            std::vector<unsigned char> part(100000);
            const std::size_t got = f.ReadAt(at, part.data(), part.size());
            same[t] = got == part.size() && std::equal(part.begin(), part.end(), expected.begin() + at);
        });
    }
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(same, std::vector<int>(8, 1));
    // Past the end: what there is, then nothing.
    std::vector<unsigned char> tail(10);
    EXPECT_EQ(f.ReadAt(expected.size() - 4, tail.data(), tail.size()), 4u);
    EXPECT_EQ(f.ReadAt(expected.size() + 4, tail.data(), tail.size()), 0u);
    ASSERT_EQ(f.Read(first + 1, 1), 1u);
    EXPECT_EQ(first[1], expected[1]);
}

TEST(CDC, DecodesBottomUpPaddedRowsThroughTable) {
    // 3 x 2 picture: stride 4, bottom row first in memory.
    BITMAPINFO bmi{};
    // The image size of 8 is two rows of 3 index bytes, each padded to 4.
    bmi.bmiHeader = {40, 3, 2, 1, 8, BI_RGB, 8, 0, 0, 256, 256};
    for (int i = 0; i < 256; ++i)
        bmi.bmiColors[i] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 0};
    const unsigned char bits[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    CMemDC dc;
    // The picture is drawn at (0, 0), so the recorded position is the viewport origin itself.
    dc.SetViewportOrg(-1, 7);
    EXPECT_EQ(SetDIBitsToDevice(dc.GetSafeHdc(), 0, 0, 3, 2, 0, 0, 0, 2, bits, &bmi, DIB_RGB_COLORS), 2);
    ASSERT_EQ(dc.last.width, 3);
    ASSERT_EQ(dc.last.height, 2);
    EXPECT_EQ(dc.lastX, -1);
    EXPECT_EQ(dc.lastY, 7);
    // Top row comes from the second stored row.
    EXPECT_EQ(dc.last.at(0, 0), (std::uint32_t{255 - 4} << 16) | 4u);
    // Colour entries are stored blue, green, red: index 3 has blue 3 and red 252, giving 0xFC0003.
    EXPECT_EQ(dc.last.at(2, 1), (std::uint32_t{255 - 3} << 16) | 3u);
}

TEST(CBitmap, KeepsCopyOfBits) {
    const unsigned char px[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CBitmap b;
    ASSERT_TRUE(b.CreateBitmap(3, 1, 1, 24, px));
    EXPECT_EQ(b.Bits().size(), 9u);
    EXPECT_EQ(b.Bits()[8], 9);
    // A refused creation also drops the bitmap held before, so the object ends up empty rather
    // than unchanged.
    EXPECT_FALSE(b.CreateBitmap(0, 1, 1, 24, nullptr));
    EXPECT_FALSE(b.HasBitmap());
}
