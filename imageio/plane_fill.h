// Fills a fresh container's three planes from rows of grey values given top
// row first, as decoders produce them; the planes keep element (x, y) at
// x * height + y, so rows are gathered in small bands and written out column
// by column.
#pragma once

#include "vbfns1.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quvo {

enum class ByteMapping {
    asStored,  // 8-bit data: the byte plane holds the values as they are
    linear,    // deeper data: smallest to largest finite value onto 0..255
};

// "NAME: not enough memory for a W x H image", for a reader whose planes
// could not be made.
std::string outOfMemoryText(const std::string& name, std::uint64_t width, std::uint64_t height);

class PlaneFill {
public:
    // The container of width x height; the caller has checked the size.
    PlaneFill(int width, int height, ByteMapping mapping);

    int width() const { return width_; }
    int height() const { return height_; }

    // Row y (the next one, rows come top to bottom) as width values.
    float* rowBuffer();
    void commitRow();

    // Writes the byte plane and hands over the container.
    std::unique_ptr<VBfns> finish(const std::string& name);

private:
    void flush();

    int width_;
    int height_;
    std::unique_ptr<VBfns> image_;
    ByteMapping mapping_;
    float* real_;
    FComplex* complexPlane_ = nullptr;
    unsigned char* bytes_;
    float lo_, hi_;  // smallest and largest finite value so far
    std::vector<float> band_;
    int bandFirst_ = 0;  // row of band_'s first row
    int bandRows_ = 0;
    int bandCapacity_;
};

}  // namespace quvo
