/*
 * Converts pictures between packed rows of bits and one byte a pixel in memory. The readers empty
 * the output, take and check the header, then unpack the rows and refuse input that has bytes left
 * over. The writers check the whole image first and pack it into a local buffer, so a refused
 * image leaves the caller's vector as it was. Icons put a mask before the colours and bitmaps have
 * colours alone; both use the same row helpers.
 */
#include "platform/icontemplate.h"

#include "platform/template_bytes.h"

namespace pl {

namespace {

bool sides_ok(uint16_t w, uint16_t h) { return w >= 1 && h >= 1 && w <= IMG_MAX_SIDE && h <= IMG_MAX_SIDE; }

size_t pixels(uint16_t w, uint16_t h) { return static_cast<size_t>(w) * h; }

// Pixel x is bit 7 - x % 8 of byte x / 8, so x = 10 comes from bit 5 of byte 1. The padding at a
// row's end is read with the row but not looked at.
bool read_mask(TemplateReader& r, uint16_t w, uint16_t h, std::vector<uint8_t>& out) {
  std::vector<uint8_t> row;
  out.clear();
  for (uint16_t y = 0; y < h; ++y) {
    if (!r.bytes(img_mask_row_bytes(w), row)) return false;
    for (uint16_t x = 0; x < w; ++x) out.push_back((row[x / 8] >> (7 - x % 8)) & 1);
  }
  return true;
}

bool read_colours(TemplateReader& r, uint16_t w, uint16_t h, std::vector<uint8_t>& out) {
  std::vector<uint8_t> row;
  out.clear();
  for (uint16_t y = 0; y < h; ++y) {
    if (!r.bytes(img_colour_row_bytes(w), row)) return false;
    // An even x takes the high half of its byte and an odd x the low half: x = 5 is the low half
    // of byte 2.
    for (uint16_t x = 0; x < w; ++x) out.push_back((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
  }
  return true;
}

void write_mask(TemplateWriter& wr, uint16_t w, uint16_t h, const std::vector<uint8_t>& mask) {
  for (uint16_t y = 0; y < h; ++y) {
    std::vector<uint8_t> row(img_mask_row_bytes(w), 0);
    for (uint16_t x = 0; x < w; ++x)
      if (mask[pixels(w, y) + x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    wr.bytes(row);
  }
}

void write_colours(TemplateWriter& wr, uint16_t w, uint16_t h, const std::vector<uint8_t>& colour) {
  for (uint16_t y = 0; y < h; ++y) {
    // The row must start as zeros, because the two pixels of a byte are combined into it by or.
    std::vector<uint8_t> row(img_colour_row_bytes(w), 0);
    for (uint16_t x = 0; x < w; ++x)
      row[x / 2] |= static_cast<uint8_t>(colour[pixels(w, y) + x] << (x % 2 ? 0 : 4));
    wr.bytes(row);
  }
}

// The packing loops index without checks and shift each colour into half a byte, so both the count
// and the range are settled here first.
bool colours_ok(const std::vector<uint8_t>& colour, size_t n) {
  if (colour.size() != n) return false;
  for (uint8_t c : colour)
    if (c >= IMG_COLOUR_COUNT) return false;
  return true;
}

}  // namespace

bool icon_template_read(const uint8_t* bytes, size_t size, IconImage& out) {
  TemplateReader r(bytes, size);
  out = IconImage{};
  out.width = r.u16();
  out.height = r.u16();
  out.hot_x = r.u16();
  out.hot_y = r.u16();
  if (r.failed() || !sides_ok(out.width, out.height) || out.hot_x >= out.width || out.hot_y >= out.height)
    return false;
  // On a failure here the header and the rows unpacked so far stay in out; only the answer tells
  // the caller not to use them.
  return read_mask(r, out.width, out.height, out.mask) && read_colours(r, out.width, out.height, out.colour) &&
         r.at_end();
}

bool icon_template_write(const IconImage& in, std::vector<uint8_t>& out) {
  size_t n = pixels(in.width, in.height);
  if (!sides_ok(in.width, in.height) || in.hot_x >= in.width || in.hot_y >= in.height || in.mask.size() != n ||
      !colours_ok(in.colour, n))
    return false;
  // write_mask stores 1 for every nonzero entry, so a larger value would not read back as it was
  // given.
  for (uint8_t m : in.mask)
    if (m > 1) return false;
  std::vector<uint8_t> bytes;
  TemplateWriter w(bytes);
  w.u16(in.width);
  w.u16(in.height);
  w.u16(in.hot_x);
  w.u16(in.hot_y);
  write_mask(w, in.width, in.height, in.mask);
  write_colours(w, in.width, in.height, in.colour);
  out = std::move(bytes);
  return true;
}

bool bitmap_template_read(const uint8_t* bytes, size_t size, BitmapImage& out) {
  TemplateReader r(bytes, size);
  out = BitmapImage{};
  out.width = r.u16();
  out.height = r.u16();
  uint16_t bpp = r.u16();
  if (r.failed() || !sides_ok(out.width, out.height) || bpp != IMG_BITS_PER_PIXEL) return false;
  return read_colours(r, out.width, out.height, out.colour) && r.at_end();
}

bool bitmap_template_write(const BitmapImage& in, std::vector<uint8_t>& out) {
  if (!sides_ok(in.width, in.height) || !colours_ok(in.colour, pixels(in.width, in.height))) return false;
  std::vector<uint8_t> bytes;
  TemplateWriter w(bytes);
  w.u16(in.width);
  w.u16(in.height);
  w.u16(IMG_BITS_PER_PIXEL);
  write_colours(w, in.width, in.height, in.colour);
  out = std::move(bytes);
  return true;
}

}  // namespace pl
