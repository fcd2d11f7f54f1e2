#include "foundation/coll.h"

#include <array>
#include <cstring>

#include "foundation/app.h"

namespace {

// The letters of 0xC0-0xFF, by their offset from 0xC0 (upper case) or 0xE0
// (lower case): base letter and accent; 0 marks a code that is no letter.
// 0xDF has no letter although 0xFF has one: there is no upper-case y diaeresis.
struct HighLetter {
  char base;
  CollAccent accent;
};

constexpr HighLetter kHighLetters[32] = {
    {'a', COLL_ACCENT_GRAVE},  {'a', COLL_ACCENT_ACUTE},     {'a', COLL_ACCENT_CIRCUMFLEX},
    {'a', COLL_ACCENT_TILDE},  {'a', COLL_ACCENT_DIAERESIS}, {'a', COLL_ACCENT_RING},
    {'a', COLL_ACCENT_OTHER},  {'c', COLL_ACCENT_OTHER},     {'e', COLL_ACCENT_GRAVE},
    {'e', COLL_ACCENT_ACUTE},  {'e', COLL_ACCENT_CIRCUMFLEX}, {'e', COLL_ACCENT_DIAERESIS},
    {'i', COLL_ACCENT_GRAVE},  {'i', COLL_ACCENT_ACUTE},     {'i', COLL_ACCENT_CIRCUMFLEX},
    {'i', COLL_ACCENT_DIAERESIS}, {0, COLL_ACCENT_NONE},     {'n', COLL_ACCENT_TILDE},
    {'o', COLL_ACCENT_GRAVE},  {'o', COLL_ACCENT_ACUTE},     {'o', COLL_ACCENT_CIRCUMFLEX},
    {'o', COLL_ACCENT_TILDE},  {'o', COLL_ACCENT_DIAERESIS}, {0, COLL_ACCENT_NONE},
    {'o', COLL_ACCENT_OTHER},  {'u', COLL_ACCENT_GRAVE},     {'u', COLL_ACCENT_ACUTE},
    {'u', COLL_ACCENT_CIRCUMFLEX}, {'u', COLL_ACCENT_DIAERESIS}, {'y', COLL_ACCENT_ACUTE},
    {0, COLL_ACCENT_NONE},     {'y', COLL_ACCENT_DIAERESIS},
};

constexpr int kFirstHighUpper = 0xC0;
constexpr int kFirstHighLower = 0xE0;
constexpr int kNoUpperYDiaeresis = 0x1F;

// The high letter at code c, or null.
constexpr const HighLetter* high_letter(int c, bool* upper) {
  if (c < kFirstHighUpper) return nullptr;
  *upper = c < kFirstHighLower;
  int offset = c - (*upper ? kFirstHighUpper : kFirstHighLower);
  if (*upper && offset == kNoUpperYDiaeresis) return nullptr;
  return kHighLetters[offset].base ? &kHighLetters[offset] : nullptr;
}

constexpr bool is_white_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr uint8_t class_of(int c) {
  if (c < 0x20 || c == 0x7F) return COLL_CT_CONTROL | (is_white_space(c) ? COLL_CT_SPACE : 0);
  if (c == ' ') return COLL_CT_SPACE | COLL_CT_BLANK;
  if (c >= '0' && c <= '9') return COLL_CT_DIGIT | COLL_CT_HEX;
  if (c >= 'A' && c <= 'Z') return COLL_CT_UPPER | (c <= 'F' ? COLL_CT_HEX : 0);
  if (c >= 'a' && c <= 'z') return COLL_CT_LOWER | (c <= 'f' ? COLL_CT_HEX : 0);
  bool upper = false;
  if (high_letter(c, &upper)) return upper ? COLL_CT_UPPER : COLL_CT_LOWER;
  return COLL_CT_PUNCT;
}

constexpr uint16_t weight_of(int c) {
  if (c == 0 || is_white_space(c)) return 0;
  if (c >= '0' && c <= '9')
    return COLL_PRIMARY_DIGIT | static_cast<uint16_t>((c - '0') << COLL_W_DIGIT_SHIFT);
  if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 'a' + 1);
  if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>((c - 'A' + 1) | COLL_W_UPPER);
  bool upper = false;
  if (const HighLetter* l = high_letter(c, &upper))
    return static_cast<uint16_t>((l->base - 'a' + 1) | (l->accent << COLL_W_ACCENT_SHIFT) |
                                 (upper ? COLL_W_UPPER : 0));
  return COLL_W_NONE;
}

template <class T, T (*F)(int)>
constexpr std::array<T, 256> make_table() {
  std::array<T, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = F(c);
  return t;
}

constexpr auto kClasses = make_table<uint8_t, class_of>();    // CollCtype
constexpr auto kWeights = make_table<uint16_t, weight_of>();  // CollTable

constexpr std::array<uint8_t, COLL_HIGH_CHARS_SIZE> make_high_chars() {
  std::array<uint8_t, COLL_HIGH_CHARS_SIZE> t{};
  for (size_t i = 0; i < COLL_HIGH_CHARS_SIZE; ++i) t[i] = static_cast<uint8_t>(0x80 + i);
  return t;
}
constexpr auto kHighChars = make_high_chars();  // CollHighChars: this platform's own order

constexpr uint16_t kLevels[3] = {COLL_W_PRIMARY, COLL_W_DIGIT, COLL_W_ACCENT_CASE};

// A marker that reads as one in the ANSI list font: the code the older
// lists used, 0xA5, is the yen sign there.
constexpr uint8_t kMarkerAnsi = 0xBB;
constexpr uint8_t kMarkerOther = '>';
constexpr uint8_t kBulletAnsi = 0x95;
constexpr uint8_t kBulletOther = '*';
constexpr int kCaseDistance = 0x20;
constexpr uint8_t kUnaccentUpperBase = 0x40;
constexpr uint8_t kUnaccentLowerBase = 0x60;
constexpr uint16_t kLetterOfPrimary = 0x1F;  // a letter's primary class, 1-26

uint16_t list_font_ansi_default() { return 1; }

inline uint8_t byte_at(const char* s, size_t i) { return static_cast<uint8_t>(s[i]); }

constexpr uint8_t upper_of(uint8_t c) {
  if (!(kClasses[c] & COLL_CT_LOWER)) return c;
  uint8_t u = static_cast<uint8_t>(c - kCaseDistance);
  return (kClasses[u] & COLL_CT_UPPER) ? u : c;
}

constexpr uint8_t lower_of(uint8_t c) {
  return (kClasses[c] & COLL_CT_UPPER) ? static_cast<uint8_t>(c + kCaseDistance) : c;
}

constexpr uint8_t unaccent_of(uint8_t c) {
  if (!(kClasses[c] & COLL_CT_LETTER)) return COLL_NOT_A_LETTER;
  uint8_t base = (c & 0x20) ? kUnaccentLowerBase : kUnaccentUpperBase;
  return static_cast<uint8_t>(base + (kWeights[c] & kLetterOfPrimary));
}

// One character through the transform flags, in the order the copies use.
constexpr uint8_t transform_of(uint8_t c, uint16_t flags) {
  if (flags & COLL_TO_UPPER) c = upper_of(c);
  else if (flags & COLL_TO_LOWER) c = lower_of(c);
  if ((flags & COLL_UNACCENT) && c >= 0x80) c = unaccent_of(c);
  if ((flags & COLL_UNDERSCORE) && !(kClasses[c] & COLL_CT_ALNUM)) c = COLL_UNDERSCORE_CHAR;
  return c;
}

// The transform of every code under every combination of the four flags
// that change characters, looked up once per character by the comparison.
constexpr uint16_t kTransformFlags = COLL_TO_UPPER | COLL_TO_LOWER | COLL_UNACCENT | COLL_UNDERSCORE;
using TransformTable = std::array<std::array<uint8_t, 256>, kTransformFlags + 1>;
constexpr TransformTable make_transforms() {
  TransformTable t{};
  for (uint16_t f = 0; f <= kTransformFlags; ++f)
    for (int c = 0; c < 256; ++c) t[f][c] = transform_of(static_cast<uint8_t>(c), f);
  return t;
}
constexpr TransformTable kTransforms = make_transforms();

inline uint8_t transform(uint8_t c, uint16_t flags) { return kTransforms[flags & kTransformFlags][c]; }

}  // namespace

uint16_t (*coll_list_font_is_ansi_hook)() = list_font_ansi_default;

uint8_t coll_class(uint8_t c) { return kClasses[c]; }
uint16_t coll_weight(uint8_t c) { return kWeights[c]; }
const uint8_t* coll_high_chars_table() { return kHighChars.data(); }
const uint8_t* coll_high_chars_target() { return kHighChars.data(); }

namespace {

// The first level puts every character in one order: white space and the
// end of a text first, then punctuation and controls by their codes, with
// the letters (by their class, whatever their case or accent) in the place
// of the upper-case letters "A" to "Z" and the digits right behind them, so
// that letters still come before digits. Comparing a punctuation character
// with a letter by the letter's own code would order "ea" < "eA" < "e_" <
// "ea": no order at all, and a binary search over such names could miss
// one. Ranks are doubled so that the digits fit between "Z" and "[".
uint16_t first_level_rank(uint8_t c, uint16_t weight) {
  const uint16_t primary = weight & kLevels[0];
  if (primary == kLevels[0]) return static_cast<uint16_t>(c * 2);
  if (primary == 0) return 0;
  if (primary == COLL_PRIMARY_DIGIT) return static_cast<uint16_t>('Z' * 2 + 1);
  return static_cast<uint16_t>(('@' + primary) * 2);
}

}  // namespace

int16_t coll_compare(const char* a, const char* b, uint16_t flags, size_t n) {
  // Where the transformed characters agree, every level agrees: the levels
  // are compared from the first place they differ, and equal codes need no
  // transform to agree. One walk serves the three levels: the first level
  // decides at its first difference; the others only when it found none,
  // each by its own first difference. A text that ended reads as NULs up to
  // the longer one's end.
  size_t i = 0;
  while (a[i] == b[i] && a[i] && (n == 0 || i < n)) ++i;
  const uint8_t* table = kTransforms[flags & kTransformFlags].data();
  int16_t second = 0, third = 0;
  auto differ = [&](uint8_t xa, uint8_t xb) -> int16_t {
    uint8_t ca = table[xa], cb = table[xb];
    if (ca == cb) return 0;
    uint16_t va = kWeights[ca], vb = kWeights[cb];
    uint16_t pa = first_level_rank(ca, va), pb = first_level_rank(cb, vb);
    if (pa != pb) return pa > pb ? 1 : -1;
    // Once the second level has a difference, the third no longer counts.
    if (second) return 0;
    if ((va ^ vb) & kLevels[1])
      second = (va & kLevels[1]) > (vb & kLevels[1]) ? 1 : -1;
    else if (!third && ((va ^ vb) & kLevels[2]))
      third = (va & kLevels[2]) > (vb & kLevels[2]) ? 1 : -1;
    return 0;
  };
  for (; (n == 0 || i < n) && byte_at(a, i) && byte_at(b, i); ++i)
    if (int16_t c = differ(byte_at(a, i), byte_at(b, i))) return c;
  if (n == 0 || i < n) {
    // One text ended: the rest of the other.
    if (byte_at(a, i)) {
      for (; (n == 0 || i < n) && byte_at(a, i); ++i)
        if (int16_t c = differ(byte_at(a, i), 0)) return c;
    } else {
      for (; (n == 0 || i < n) && byte_at(b, i); ++i)
        if (int16_t c = differ(0, byte_at(b, i))) return c;
    }
  }
  return second ? second : third;
}

// The classic wildcard walk: on a mismatch after a "%", the run that "%" took
// grows by one character and matching resumes behind it. It answers what the
// recursive search over every place of the next character would, without its
// exponential cost on patterns with many "%".
uint16_t coll_like_match(const char* text, const char* pattern) {
  const char* t = text;
  const char* p = pattern;
  const char* star_p = nullptr;  // pattern just behind the last "%"
  const char* star_t = nullptr;  // where the run of that "%" ends now
  while (*t) {
    if (*p == '%') {
      star_p = ++p;
      star_t = t;
    } else if (*p && (*p == '_' || *p == *t)) {
      ++p;
      ++t;
    } else if (star_p) {
      p = star_p;
      t = ++star_t;
    } else {
      return 0;
    }
  }
  while (*p == '%') ++p;
  return *p == 0 ? 1 : 0;
}

uint8_t coll_upper_char(uint8_t c) { return upper_of(c); }

uint8_t coll_lower_char(uint8_t c) { return lower_of(c); }

uint8_t coll_unaccent_char(uint8_t c) { return unaccent_of(c); }

void coll_upper(char* text) {
  for (; *text; ++text) *text = static_cast<char>(coll_upper_char(static_cast<uint8_t>(*text)));
}

void coll_lower(char* text) {
  for (; *text; ++text) *text = static_cast<char>(coll_lower_char(static_cast<uint8_t>(*text)));
}

void coll_capitalise(char* text) {
  if (!*text) return;
  *text = static_cast<char>(coll_upper_char(static_cast<uint8_t>(*text)));
  coll_lower(text + 1);
}

void coll_strip_accents(char* text) {
  for (; *text; ++text) {
    uint8_t c = static_cast<uint8_t>(*text);
    if (c >= 0x80) *text = static_cast<char>(coll_unaccent_char(c));
  }
}

size_t coll_convert_copy(char* buffer, size_t size, uint16_t flags, const char* text) {
  if (size == 0) return 0;
  if (flags & COLL_CAPITALISE) flags |= COLL_TO_UPPER;
  size_t i = 0;
  for (; i + 1 < size && text[i]; ++i) {
    buffer[i] = static_cast<char>(transform(byte_at(text, i), flags));
    if (flags & COLL_CAPITALISE)
      flags = static_cast<uint16_t>((flags & ~(COLL_CAPITALISE | COLL_TO_UPPER)) | COLL_TO_LOWER);
  }
  buffer[i] = 0;
  return i;
}

size_t val_text_squeeze(char* buffer, const char* text, size_t size) {
  if (size == 0) return 0;
  size_t out = 0;
  bool pending_space = false;
  char space = 0;
  for (size_t i = 0; text[i]; ++i) {
    uint8_t c = byte_at(text, i);
    if (kClasses[c] & COLL_CT_SPACE) {
      if (out > 0 && !pending_space) {
        pending_space = true;
        space = text[i];
      }
      continue;
    }
    size_t need = pending_space ? 2 : 1;
    if (out + need > size - 1) break;
    if (pending_space) buffer[out++] = space;
    pending_space = false;
    buffer[out++] = text[i];
  }
  buffer[out] = 0;
  return out;
}

uint16_t val_text_is_blank(const char* text) {
  for (; *text; ++text)
    if (kClasses[static_cast<uint8_t>(*text)] & (COLL_CT_ALNUM | COLL_CT_PUNCT)) return 0;
  return 1;
}

size_t val_text_copy(char* buffer, const char* text, size_t size) {
  if (size == 0) return 0;
  size_t i = 0;
  for (; i + 1 < size && text[i]; ++i) buffer[i] = text[i];
  buffer[i] = 0;
  return i;
}

size_t val_text_append(char* buffer, const char* text, size_t size) {
  if (size == 0) return 0;
  size_t used = strnlen(buffer, size - 1);
  return used + val_text_copy(buffer + used, text, size - used);
}

uint8_t coll_marker_char() { return coll_list_font_is_ansi_hook() ? kMarkerAnsi : kMarkerOther; }

uint8_t coll_bullet_char() {
  return coll_bullet_char_for(app_windows_version(), coll_list_font_is_ansi_hook());
}

uint8_t coll_bullet_char_for(uint16_t version, uint16_t ansi_font) {
  return version >= COLL_WINDOWS_310 && ansi_font ? kBulletAnsi : kBulletOther;
}

const char* coll_next_char(const char* text) { return *text ? text + 1 : text; }
