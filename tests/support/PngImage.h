// RGB images read from and written to PNG files through libpng's simplified API.
#pragma once

#include <png.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // rows top to bottom, three bytes a pixel

  bool Empty() const { return width <= 0 || height <= 0; }
  const unsigned char* At(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
  }
  unsigned char* At(int x, int y) {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
  }
};

// The image of a PNG file, converted to 8-bit RGB; empty when it cannot be read.
inline RgbImage ReadPng(const std::filesystem::path& file, std::string* error = nullptr) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  RgbImage image;
  if (png_image_begin_read_from_file(&png, file.c_str())) {
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
    // A transparent pixel is composed over white, as a page is.
    png_color white{255, 255, 255};
    if (png_image_finish_read(&png, &white, pixels.data(), 0, nullptr)) {
      image.width = static_cast<int>(png.width);
      image.height = static_cast<int>(png.height);
      image.pixels = std::move(pixels);
      return image;
    }
  }
  if (error) *error = png.message;
  png_image_free(&png);
  return image;
}

// The PNG file's bytes of an RGB image; empty on failure.
inline std::string PngBytes(const RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return {};
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace testsupport
