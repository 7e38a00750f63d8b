#pragma once
// JPEG pictures through the IJG library (no other image decoder is involved).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, rows top down
};

// Decodes a JPEG stream (baseline or progressive, colour or grey) into RGB. On failure
// returns false with the library's message in *error (when given).
bool DecodeJpeg(const void* data, size_t size, RgbImage* out, std::string* error = nullptr);
bool DecodeJpegFile(const std::string& path, RgbImage* out, std::string* error = nullptr);

// Encodes RGB as a baseline JPEG of the given quality (1..100).
bool EncodeJpeg(const RgbImage& image, int quality, std::vector<uint8_t>* out, std::string* error = nullptr);

}  // namespace plat
