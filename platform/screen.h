// screen: the one framebuffer that stands for the display.
//
// Every window draws into this framebuffer, 1024 x 768 pixels at 96 dots per
// inch unless configured otherwise; a backend shows it (SDL) or a test reads
// it (headless). Pixels are 0x00RRGGBB words, rows top to bottom, and the
// spare top byte is always 0, so two framebuffers compare byte for byte.
// The screen keeps the bounding box of what was drawn since a backend last
// asked, so that it presents only that. Configuring the screen clears it to
// black and invalidates no handle: DCs made before keep drawing, clipped to
// the new size. Start with screen_configure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi.h"

namespace pl {

struct ScreenConfig {
  int width = 1024;
  int height = 768;
  int dpi = 96;  // both axes
};

// Limits of a configuration; screen_configure refuses sizes outside them.
constexpr int SCREEN_MAX_SIDE = 8192;
constexpr int SCREEN_MIN_DPI = 48;
constexpr int SCREEN_MAX_DPI = 600;

// Setting up and reading.
bool screen_configure(const ScreenConfig& config);  // false (and nothing changed) when out of limits
const ScreenConfig& screen_config();
const uint32_t* screen_pixels();  // width * height words
COLORREF screen_pixel(int x, int y);  // CLR_INVALID outside the screen

// Output.
bool screen_write_png(const std::string& path);  // false when the file cannot be written
// Writes the part of the screen inside area; false when the file cannot be
// written or area holds no pixel of the screen.
bool screen_write_png(const std::string& path, const RECT& area);

// Presenting: the box drawn into since the last call (empty when nothing was), then cleared.
RECT screen_take_damage();

}  // namespace pl
