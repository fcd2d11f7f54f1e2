#include "foundation/val_util.h"

#include <cstring>

namespace {

// The three passes of the password scramble, in the order they are applied.
// A positive amount mixes each byte with the bits above it (and the low bits
// of the byte after it); a negative one with the bits below it (and the high
// bits of the byte after it). Stored passwords depend on these values: never
// change them.
constexpr int16_t kScrambleShifts[3] = {3, -5, 2};

// The bits a pass folds into a byte: taken from the byte and the one after it.
uint8_t mix(uint8_t byte, uint8_t next, int16_t shift) {
  if (shift > 0) return static_cast<uint8_t>(((byte | (next << 8)) >> shift) & 0xFF);
  int k = -shift;
  return static_cast<uint8_t>(((byte << k) | (next >> (8 - k))) & 0xFF);
}

void scramble_pass(uint8_t* bytes, size_t length, int16_t shift) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t next = i + 1 < length ? bytes[i + 1] : 0;  // not yet changed by this pass
    bytes[i] ^= mix(bytes[i], next, shift);
  }
}

// Rebuilds one byte bit by bit: each bit of the mix comes either from the
// byte after it (already rebuilt, as the walk goes down) or from a bit of
// this byte that the order of the walk over the bits has already rebuilt.
uint8_t unscramble_byte(uint8_t scrambled, uint8_t next, int16_t shift) {
  uint8_t clear = 0;
  if (shift > 0) {
    for (int k = 7; k >= 0; --k) {
      int source = k + shift;
      int bit = source >= 8 ? (next >> (source - 8)) & 1 : (clear >> source) & 1;
      clear |= static_cast<uint8_t>((((scrambled >> k) & 1) ^ bit) << k);
    }
  } else {
    int s = -shift;
    for (int k = 0; k < 8; ++k) {
      int bit = k >= s ? (clear >> (k - s)) & 1 : (next >> (8 - s + k)) & 1;
      clear |= static_cast<uint8_t>((((scrambled >> k) & 1) ^ bit) << k);
    }
  }
  return clear;
}

void unscramble_pass(uint8_t* bytes, size_t length, int16_t shift) {
  for (size_t i = length; i-- > 0;) {
    uint8_t next = i + 1 < length ? bytes[i + 1] : 0;  // already clear
    bytes[i] = unscramble_byte(bytes[i], next, shift);
  }
}

uint16_t digit_count(uint32_t number) {
  uint16_t n = 1;
  while (number >= 10) {
    number /= 10;
    ++n;
  }
  return n;
}

}  // namespace

void val_numbered_name(const char* base, char* buffer, uint32_t number, uint16_t width) {
  if (number > VAL_NUMBERED_NAME_MAX) return;
  uint16_t digits = digit_count(number);
  size_t keep = width > digits ? width - digits : 0;
  size_t length = std::strlen(base);
  if (length > keep) length = keep;
  std::memmove(buffer, base, length);
  char* p = buffer + length + digits;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
}

uint16_t val_copy_until_char(const char* text, char* buffer, size_t size, size_t start, char stop) {
  if (size == 0) return 0;
  size_t length = std::strlen(text);
  const char* p = start < length ? text + start : text + length;
  size_t n = 0;
  while (*p != '\0' && *p != stop) {
    if (n + 1 < size) buffer[n++] = *p;
    ++p;
  }
  buffer[n] = '\0';
  return *p == stop && stop != '\0' ? 1 : 0;
}

uint16_t val_find_last_char(size_t* index, const char* text, size_t n, char c) {
  for (size_t i = n; i-- > 0;) {
    if (text[i] == c) {
      *index = i;
      return 1;
    }
  }
  *index = 0;
  return 0;
}

uint16_t val_bit_get(const uint8_t* set, uint32_t i) { return (set[i / 8] >> (i % 8)) & 1; }

void val_bit_set(uint8_t* set, uint32_t i, uint16_t flag) {
  uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
  if (flag) {
    set[i / 8] |= bit;
  } else {
    set[i / 8] &= static_cast<uint8_t>(~bit);
  }
}

void val_handle_from_bytes(MmHandle* out, const void* bytes, uint32_t size) {
  MmHandle h = mm_alloc(1, size);
  uint32_t count = size & 0xFFFF;
  if (count) std::memcpy(mm_deref(h, 1), bytes, count);
  *out = h;
}

void val_scramble_text(char* text) {
  size_t length = std::strlen(text);
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  for (int16_t shift : kScrambleShifts) scramble_pass(bytes, length, shift);
}

void val_unscramble_text(char* text, size_t length) {
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  for (size_t p = 3; p-- > 0;) unscramble_pass(bytes, length, kScrambleShifts[p]);
}
