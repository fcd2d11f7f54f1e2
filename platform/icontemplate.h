// icontemplate: the stored form of ICON, CURSOR and BITMAP resources, with readers and writers.
//
// Pictures are 16-colour images whose pixels are indexes into the standard
// colours below; icons and cursors add a mask that lets the screen show
// through. The resource compiler writes these bytes from text art, and the
// graphics layer reads them to draw. Readers check every size against the
// bytes and refuse damaged ones. Layout, little-endian:
//
// ICON and CURSOR:
//
// | offset | size              | field                                           |
// |--------|-------------------|-------------------------------------------------|
// | 0      | 2                 | width in pixels (1 to IMG_MAX_SIDE)             |
// | 2      | 2                 | height in pixels (1 to IMG_MAX_SIDE)            |
// | 4      | 2                 | hot spot x (0 for icons), less than the width   |
// | 6      | 2                 | hot spot y (0 for icons), less than the height  |
// | 8      | h x mask row      | mask rows, top first: 1 bit a pixel, leftmost in the high bit, each row padded to 16 bits; 1 shows the screen |
// | ...    | h x colour row    | colour rows, top first: 4 bits a pixel, leftmost in the high half, each row padded to 16 bits |
//
// A pixel whose mask bit is 0 is drawn in its colour. Where the mask bit is
// 1 the colour is combined with the screen by exclusive or: colour 0 leaves
// the screen as it is (transparent), colour 15 inverts it.
//
// BITMAP:
//
// | offset | size           | field                                   |
// |--------|----------------|-----------------------------------------|
// | 0      | 2              | width in pixels (1 to IMG_MAX_SIDE)     |
// | 2      | 2              | height in pixels (1 to IMG_MAX_SIDE)    |
// | 4      | 2              | bits per pixel, always 4                |
// | 6      | h x colour row | colour rows as above                    |
//
// Start with icon_template_read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pl {

constexpr uint16_t IMG_MAX_SIDE = 256;
constexpr uint16_t IMG_BITS_PER_PIXEL = 4;
constexpr uint8_t IMG_COLOUR_COUNT = 16;

// The standard colours, as 0xRRGGBB, by index.
constexpr uint32_t kStandardColours[IMG_COLOUR_COUNT] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Bytes of one row of each kind.
constexpr size_t img_mask_row_bytes(uint16_t width) { return (width + 15u) / 16u * 2u; }
constexpr size_t img_colour_row_bytes(uint16_t width) { return (width + 3u) / 4u * 2u; }

// An icon or cursor, one entry a pixel, rows top first.
struct IconImage {
  uint16_t width = 0, height = 0;
  uint16_t hot_x = 0, hot_y = 0;
  std::vector<uint8_t> mask;    // 0 or 1
  std::vector<uint8_t> colour;  // 0 to 15
};

// A bitmap, one colour index a pixel, rows top first.
struct BitmapImage {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> colour;
};

// Reading and writing; false for damaged bytes, or for an image whose sizes,
// hot spot or pixels break the limits above (nothing is written then).
bool icon_template_read(const uint8_t* bytes, size_t size, IconImage& out);
bool icon_template_write(const IconImage& in, std::vector<uint8_t>& out);
bool bitmap_template_read(const uint8_t* bytes, size_t size, BitmapImage& out);
bool bitmap_template_write(const BitmapImage& in, std::vector<uint8_t>& out);

}  // namespace pl
