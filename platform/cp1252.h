// cp1252: the program's code page and the host's UTF-8.
//
// Program texts are single bytes of code page 1252: ASCII, 27 typographic
// characters at 0x80-0x9F (five places there are empty), then U+00A0-U+00FF
// at the same byte values. UTF-8 appears only where texts cross to the host
// (file names, the display, the clipboard) and in the resource sources. The
// build tools compile this file too, so it depends on nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pl {

constexpr uint32_t CP1252_NOT_UTF8 = 0xFFFFFFFF;

// How the five empty places of 0x80-0x9F are treated.
enum class Cp1252Empty {
  refuse,    // they are no characters (resource sources)
  keep_c1,   // they stand for their C1 code points, so every byte string survives a round trip
};

// The code point of a byte; 0 for an empty place under refuse.
uint32_t cp1252_code_point(unsigned char byte, Cp1252Empty empty);

// Converts UTF-8 into out. On failure answers false and, when asked, the byte
// offset of the faulty character and its code point (CP1252_NOT_UTF8 for bytes
// that are not UTF-8).
bool utf8_to_cp1252(std::string_view utf8, std::string& out, Cp1252Empty empty,
                    size_t* bad_at = nullptr, uint32_t* bad_code = nullptr);

// The UTF-8 of a program text; empty places become their C1 code points.
std::string cp1252_to_utf8(std::string_view text);

}  // namespace pl
