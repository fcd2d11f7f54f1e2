#include "objectdb/doc_convert.h"

#include <cstring>

#include "foundation/coll.h"
#include "foundation/val_util.h"

// The conversion of texts written under another character table: each code
// 0x80 and above goes through the writer's table (its canonical code), then
// through this system's target table; the writer's line terminator becomes
// this system's.

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr uint8_t kHighFirst = 0x80;

// The high characters of n bytes through the file's table, then this system's.
void convert_high_chars(uint8_t* bytes, size_t n) {
  const DocCharTable& t = doc_char_table();
  const uint8_t* target = coll_high_chars_target();
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] < kHighFirst) continue;
    uint8_t mapped = t.table[bytes[i] - kHighFirst];
    bytes[i] = mapped >= kHighFirst ? target[mapped - kHighFirst] : mapped;
  }
}

void convert_line_ends(MmHandle text) {
  const DocCharTable& t = doc_char_table();
  if (!(t.flags & DOC_CVT_LINE_END) || t.line_end[0] == '\0' || std::strcmp(t.line_end, kLineEnd) == 0) return;
  if (!std::strstr(mm_deref_as<const char>(text, 0), t.line_end)) return;
  doc_text_replace_all(text, t.line_end, kLineEnd);
}

}  // namespace

uint16_t doc_cvt_table_differs() {
  const DocCharTable& t = doc_char_table();
  if (!(t.flags & DOC_CVT_READ)) return 0;
  return std::memcmp(t.table, coll_high_chars_table(), COLL_HIGH_CHARS_SIZE) != 0 ? 1 : 0;
}

void doc_convert_text_block(MmHandle text) {
  auto* bytes = mm_deref_as<uint8_t>(text, 1);
  convert_high_chars(bytes, std::strlen(reinterpret_cast<char*>(bytes)));
  convert_line_ends(text);
}

void doc_convert_password(char* stored, size_t length) {
  if (length > DOC_PASSWORD_MAX) return;
  char work[DOC_PASSWORD_MAX + 1];
  std::memcpy(work, stored, length);
  work[length] = '\0';
  val_unscramble_text(work, length);
  convert_high_chars(reinterpret_cast<uint8_t*>(work), length);
  // A clear password holds no NUL, so the scramble's length is the length.
  val_scramble_text(work);
  std::memcpy(stored, work, length);
  std::memset(work, 0, sizeof work);
}

void doc_text_replace_all(MmHandle text, const char* from, const char* to) {
  size_t lf = std::strlen(from), lt = std::strlen(to);
  if (lf == 0) return;
  const char* s = mm_deref_as<const char>(text, 0);
  size_t length = std::strlen(s);
  size_t count = 0;
  for (const char* p = std::strstr(s, from); p; p = std::strstr(p + lf, from)) ++count;
  if (count == 0) return;
  size_t new_length = length - count * lf + count * lt;
  if (new_length + 1 > mm_size(text)) mm_resize(text, static_cast<uint32_t>(new_length + 1), 0);
  char* p = mm_deref_as<char>(text, 1);
  // Left to right: each tail moves by the difference before the replacement goes in.
  size_t at = 0;
  size_t current_length = length;
  while (true) {
    char* hit = std::strstr(p + at, from);
    if (!hit) break;
    size_t offset = static_cast<size_t>(hit - p);
    std::memmove(p + offset + lt, p + offset + lf, current_length - offset - lf + 1);
    std::memcpy(p + offset, to, lt);
    current_length = current_length - lf + lt;
    at = offset + lt;
  }
  if (new_length + 1 < mm_size(text)) mm_resize(text, static_cast<uint32_t>(new_length + 1), 0);
}

