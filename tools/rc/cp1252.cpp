/*
 * Turns UTF-8 text into code page 1252 one character at a time: decode reads a code point, to_byte
 * finds its byte, and the first failure of either ends the run. Bytes are appended along the way,
 * so after a failure out still holds what was converted before the faulty character.
 */
#include "tools/rc/cp1252.h"

namespace rc {

namespace {

constexpr uint32_t kNotUtf8 = 0xFFFFFFFF;

// The code points of bytes 0x80-0x9F; 0 where the code page has no character.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int to_byte(uint32_t cp) {
  // These two ranges keep their value. U+20AC goes on to the table, where slot 0 makes it 0x80;
  // U+0081 is found nowhere and gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// Decodes one character at s[i]; answers its length, or 0 when the bytes are not UTF-8.
size_t decode(const std::string& s, size_t i, uint32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i);
  size_t n;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1F;
    n = 2;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0F;
    n = 3;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07;
    n = 4;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses surrogates and overlong forms: C0 AF would decode to 0x2F, below the two-byte minimum
  // of 0x80.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool utf8_to_cp1252(const std::string& utf8, std::string& out, size_t& bad_at, uint32_t& bad_code) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    size_t n = decode(utf8, i, cp);
    int b = n ? to_byte(cp) : -1;
    if (b < 0) {
      bad_at = i;
      bad_code = n ? cp : kNotUtf8;
      return false;
    }
    out += static_cast<char>(b);
    i += n;
  }
  return true;
}

}  // namespace rc
