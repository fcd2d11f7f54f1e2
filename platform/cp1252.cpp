#include "platform/cp1252.h"

namespace pl {

namespace {

// The code points of bytes 0x80-0x9F; the empty places hold their C1 code point.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_empty_place(uint16_t cp) { return cp >= 0x80 && cp < 0xA0; }

int byte_of(uint32_t cp, Cp1252Empty empty) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] != cp) continue;
    if (is_empty_place(kHigh[i]) && empty == Cp1252Empty::refuse) return -1;
    return 0x80 + i;
  }
  return -1;
}

// Decodes one character at s[i]; answers its length, or 0 when the bytes are not UTF-8.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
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
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void put_utf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

uint32_t cp1252_code_point(unsigned char byte, Cp1252Empty empty) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  uint16_t cp = kHigh[byte - 0x80];
  return is_empty_place(cp) && empty == Cp1252Empty::refuse ? 0 : cp;
}

bool utf8_to_cp1252(std::string_view utf8, std::string& out, Cp1252Empty empty, size_t* bad_at,
                    uint32_t* bad_code) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    size_t n = decode(utf8, i, cp);
    int b = n ? byte_of(cp, empty) : -1;
    if (b < 0) {
      if (bad_at) *bad_at = i;
      if (bad_code) *bad_code = n ? cp : CP1252_NOT_UTF8;
      return false;
    }
    out += static_cast<char>(b);
    i += n;
  }
  return true;
}

std::string cp1252_to_utf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) put_utf8(out, cp1252_code_point(c, Cp1252Empty::keep_c1));
  return out;
}

}  // namespace pl
