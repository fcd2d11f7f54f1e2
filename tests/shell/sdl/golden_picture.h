// The comparison of a screen picture with its reviewed golden PNG, shared by
// the SDL road tests: a pixel differs when one of its channels is off by
// more than the slack, and at most kMaxDiffering pixels may differ.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace shell_test {

constexpr int kChannelSlack = 48;

// The roads draw every step pixel for pixel alike, run after run and build
// after build; the few pixels allowed are for a machine whose font
// rasteriser smooths glyph edges otherwise. So few that a picture missing
// one connectivity label, one identifier's underline or one name fails
// (tests/devtools/golden_picture_test.cpp erases each from real goldens).
inline constexpr size_t kMaxDiffering = 24;

inline int channel(uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

inline bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(channel(a, shift) - channel(b, shift)) > kChannelSlack) return false;
  return true;
}

// The pixels of a PNG file as 0x00RRGGBB words; false when it does not load.
inline bool load_png(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  bool loaded = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (loaded) {
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    pixels->resize(static_cast<size_t>(*width) * *height);
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x) {
        uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        (*pixels)[static_cast<size_t>(y) * *width + x] = p & 0xFFFFFF;
      }
  }
  cairo_surface_destroy(s);
  return loaded;
}

// The pixels of got that are off those of want by more than the slack, for
// two pictures of one size.
inline size_t pixels_off(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got) {
  size_t differing = 0;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) differing += !near(want[i], got[i]);
  return differing;
}

// The picture is the golden within the slack, at most max_differing pixels
// off; step names the picture in a failure. QUILL_UPDATE_GOLDEN=1 makes the
// picture the golden instead, for review.
inline void expect_near_golden(const std::string& picture, const std::string& golden, size_t max_differing,
                               const std::string& step) {
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    std::filesystem::copy_file(picture, golden, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  std::vector<uint32_t> want, got;
  int w = 0, h = 0, gw = 0, gh = 0;
  ASSERT_TRUE(load_png(golden, &want, &w, &h)) << golden;
  ASSERT_TRUE(load_png(picture, &got, &gw, &gh)) << picture;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  size_t differing = pixels_off(want, got);
  EXPECT_LE(differing, max_differing) << step << ": " << differing << " pixels of " << picture << " differ from "
                                      << golden;
}

}  // namespace shell_test
