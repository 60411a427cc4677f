// The import when memory runs out after it was admitted: every reader says
// so in the words of the memory admission, naming the file.
#include "allocation_control.h"

#include "image_import.h"
#include "test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

TEST(ImportMemory, EveryReaderRefusesInTheAdmissionsWords) {
    TempDir dir;
    QImage grey(600, 400, QImage::Format_Grayscale8);
    grey.fill(7);
    QImage deep(600, 400, QImage::Format_Grayscale16);
    deep.fill(7);
    const struct {
        const char* file;
        const QImage* image;
        const char* format;
    } cases[] = {{"g.png", &grey, "png"}, {"g16.png", &deep, "png"}, {"g.bmp", &grey, "bmp"},
                 {"g.pgm", &grey, "pgm"}, {"g.jpg", &grey, "jpeg"},  {"g.tif", &grey, "tiff"}};
    for (const auto& c : cases) {
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(c.image->save(QString::fromStdString(path), c.format)) << c.file;
        ASSERT_TRUE(quvo::importImage(path)) << c.file;
        quvo::FileOutcome r;
        {
            // The planes of 240000 pixels cannot be had; the file's bytes can.
            const allocation::Shortage shortage(200000);
            r = quvo::importImage(path);
        }
        EXPECT_FALSE(r) << c.file;
        EXPECT_EQ(r.error.rfind("not enough memory for " + path + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(" available"), std::string::npos) << r.error;
    }
}
