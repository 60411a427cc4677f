#include "cbitmap.h"
#include "cdc.h"
#include "cfile.h"
#include "cobject.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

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
        ASSERT_EQ(boxes.count(), 2u);
        EXPECT_EQ(boxes.texts()[0], "first");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(AfxMessageBox("to stderr"), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quvo: to stderr\n");
}

TEST(CFile, SaveReplacesTargetOnlyAfterCompleteWrite) {
    TempDir dir;
    std::string target = dir.file("a.img");
    { std::ofstream(target) << "old"; }

    {
        CFile f(target.c_str(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_TRUE(f.IsOpen());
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
    CFile f(dir.file("no/such/x.bmp").c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Close());
}

TEST(CDC, DecodesBottomUpPaddedRowsThroughTable) {
    // 3 x 2 picture: stride 4, bottom row first in memory.
    BITMAPINFO bmi{};
    bmi.bmiHeader = {40, 3, 2, 1, 8, BI_RGB, 8, 0, 0, 256, 256};
    for (int i = 0; i < 256; ++i)
        bmi.bmiColors[i] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 0};
    const unsigned char bits[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    CMemDC dc;
    dc.SetViewportOrg(-1, 7);
    EXPECT_EQ(SetDIBitsToDevice(dc.GetSafeHdc(), 0, 0, 3, 2, 0, 0, 0, 2, bits, &bmi, DIB_RGB_COLORS), 2);
    ASSERT_EQ(dc.last.width, 3);
    ASSERT_EQ(dc.last.height, 2);
    EXPECT_EQ(dc.lastX, -1);
    EXPECT_EQ(dc.lastY, 7);
    // Top row comes from the second stored row.
    EXPECT_EQ(dc.last.at(0, 0), (std::uint32_t{255 - 4} << 16) | 4u);
    EXPECT_EQ(dc.last.at(2, 1), (std::uint32_t{255 - 3} << 16) | 3u);
}

TEST(CBitmap, KeepsCopyOfBits) {
    const unsigned char px[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CBitmap b;
    ASSERT_TRUE(b.CreateBitmap(3, 1, 1, 24, px));
    EXPECT_EQ(b.Bits().size(), 9u);
    EXPECT_EQ(b.Bits()[8], 9);
    EXPECT_FALSE(b.CreateBitmap(0, 1, 1, 24, nullptr));
    EXPECT_FALSE(b.HasBitmap());
}
