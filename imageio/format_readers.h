// The readers of the formats held whole in memory: PNG through libpng, JPEG
// through libjpeg, GIF through giflib, WebP through libwebp, and BMP files of
// every kind through a reader of our own. Each defines every sample it
// gives, refuses a file whose data end before its pixels do ("NAME:
// truncated PNG file" and so on), and asks for the memory of the planes
// before it allocates them.
#pragma once

#include "file_outcome.h"

#include <cstddef>
#include <string>

namespace quvo {

bool looksLikePng(const unsigned char* data, std::size_t size);
bool looksLikeJpeg(const unsigned char* data, std::size_t size);
bool looksLikeGif(const unsigned char* data, std::size_t size);
bool looksLikeWebp(const unsigned char* data, std::size_t size);
bool looksLikeBmp(const unsigned char* data, std::size_t size);

// size bytes at data; name is for the container and the messages.
FileOutcome readPng(const unsigned char* data, std::size_t size, const std::string& name);
FileOutcome readJpeg(const unsigned char* data, std::size_t size, const std::string& name);
FileOutcome readGif(const unsigned char* data, std::size_t size, const std::string& name);
FileOutcome readWebp(const unsigned char* data, std::size_t size, const std::string& name);
FileOutcome readBmp(const unsigned char* data, std::size_t size, const std::string& name);

}  // namespace quvo
