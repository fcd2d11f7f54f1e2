// The token tables, the conversions between token texts, byte strings and
// output bytes, and the matcher that reads headers back.
#include "transfer/trf_token.h"

#include <cstdio>
#include <cstring>

#include "foundation/coll.h"
#include "foundation/date.h"
#include "foundation/intl.h"
#include "foundation/res.h"
#include "foundation/val.h"

namespace {

// Turns token texts into bytes and back by looking bracketed names up in two tables, each loaded
// from its string list on first use and then kept in g_header or g_separator. Conversion to bytes,
// expansion and matching share find_name, so they agree on what counts as a name. To read a header
// back, pieces_of turns its text into a list of pieces, and TrfMatcher tries these against the
// data by backtracking. The matcher mirrors what trf_expand_tokens writes for a count of zero or
// more, so a change to how a count or date is written affects both.
constexpr uint16_t kTableMax = 256;     // codes a table can name: one byte's worth
constexpr size_t kNameBuffer = 256;     // one list item and its NUL
constexpr size_t kMatchWindow = 4096;   // bytes a header or footer is looked for in

TrfTokenTable g_header, g_separator;

// The table entry whose name stands at text[i] (a "<" with a later ">"),
// with the name's length; -1 when there is none.
int find_name(const std::string& text, size_t i, const TrfTokenTable& table, size_t* length) {
  size_t close = text.find('>', i + 1);
  // The length counts both brackets, so "<Tab>" gives 5. It may be set even when the answer is -1,
  // so callers use it only on a match.
  if (text[i] != '<' || close == std::string::npos) return -1;
  *length = close - i + 1;
  // If two entries hold the same name, the lower code wins.
  for (size_t k = 0; k < table.names.size(); ++k)
    if (table.names[k].size() == *length && text.compare(i, *length, table.names[k]) == 0)
      return static_cast<int>(k);
  return -1;
}

void check_length(const std::string& bytes) {
  if (bytes.size() > TRF_TOKEN_BYTES_MAX) err_raise(TRF_ERR_TOKEN_TOO_LONG);
}

}  // namespace

// Tables.

void trf_token_table_load(TrfTokenTable* table, uint16_t list) {
  char text[kNameBuffer];
  res_list_string(text, sizeof text, list, 0);
  if (!valid_uint(text)) err_raise(TRF_ERR_TOKEN_TOO_LONG);
  uint16_t count = 0;
  str_to_uint(&count, text);
  if (count > kTableMax) err_raise(TRF_ERR_TOKEN_TOO_LONG);
  // The table is built aside and moved in at the end, so an error on a missing item leaves the
  // caller's table and its list id as they were.
  TrfTokenTable loaded;
  loaded.list = list;
  for (uint16_t k = 0; k < count; ++k) {
    res_list_string(text, sizeof text, list, static_cast<uint16_t>(k + 1));
    loaded.names.emplace_back(text);
  }
  *table = std::move(loaded);
}

const TrfTokenTable& trf_token_table(uint16_t list) {
  TrfTokenTable& t = list == TRF_LIST_SEPARATOR_TABLE ? g_separator : g_header;
  uint16_t id = list == TRF_LIST_SEPARATOR_TABLE ? TRF_LIST_SEPARATOR_TABLE : TRF_LIST_HEADER_TABLE;
  // A fresh table has list 0, which equals neither id, so the first call loads it. A failed load
  // leaves the id unset, and the next call tries again.
  if (t.list != id) trf_token_table_load(&t, id);
  return t;
}

// Conversions.

std::string trf_tokens_to_bytes(const std::string& text, const TrfTokenTable& table) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    int code = find_name(text, i, table, &length);
    if (code >= 0) {
      // If entry 9 is "<Tab>", then "A<Tab>B" becomes 3 bytes. Code 0 of the separator table gives
      // a zero byte here, whereas trf_expand_tokens writes nothing for it.
      out += static_cast<char>(code);
      i += length;
    } else {
      out += text[i++];
    }
  }
  check_length(out);
  return out;
}

std::string trf_bytes_to_tokens(const std::string& bytes, const TrfTokenTable& table) {
  std::string out;
  // The loop variable is unsigned because plain char may be signed, and a byte such as 0xE9 would
  // then be negative and slip below the table size.
  for (unsigned char c : bytes) {
    if (c < table.names.size())
      out += table.names[c];
    else
      out += static_cast<char>(c);
  }
  return out;
}

void trf_token_write(FileRef file, const std::string& text, uint16_t list) {
  std::string bytes = trf_tokens_to_bytes(text, trf_token_table(list));
  uint8_t n = static_cast<uint8_t>(bytes.size());
  file_write(file, &n, 1);
  // An empty text is stored as the single byte 0, with no second write.
  if (n) file_write(file, bytes.data(), n);
}

std::string trf_token_read(FileRef file, uint16_t list) {
  uint8_t n = 0;
  if (file_read(file, &n, 1) != 1) err_raise(FILE_ERR_BAD_STRING);
  if (n > TRF_TOKEN_BYTES_MAX) err_raise(TRF_ERR_TOKEN_TOO_LONG);
  std::string bytes(n, '\0');
  if (n && file_read(file, bytes.data(), n) != n) err_raise(FILE_ERR_BAD_STRING);
  return trf_bytes_to_tokens(bytes, trf_token_table(list));
}

// Output expansion.

std::string trf_date_text() {
  DateTime now{};
  date_now(&now);
  char text[VAL_TEXT_BUFFER];
  date_to_str(text, sizeof text, &now);
  return text;
}

uint16_t trf_count_width(uint64_t count) {
  // 42 gives 6, the minimum, and 1234567 gives 7.
  uint16_t digits = static_cast<uint16_t>(std::to_string(count).size());
  return digits > TRF_COUNT_WIDTH ? digits : TRF_COUNT_WIDTH;
}

std::string trf_expand_tokens(const std::string& text, int64_t count, uint16_t width, const char* date) {
  const TrfTokenTable& table = trf_token_table(count < 0 ? TRF_LIST_SEPARATOR_TABLE : TRF_LIST_HEADER_TABLE);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    int code = find_name(text, i, table, &length);
    if (code < 0) {
      out += text[i++];
      continue;
    }
    i += length;
    // The same code 0 means "nothing" in the separator table and "the count" in the header table,
    // so the sign of count has to be tested before the code.
    if (count < 0) {
      if (code != TRF_CODE_NULL) out += static_cast<char>(code);
    } else if (code == TRF_CODE_COUNT) {
      std::string digits = std::to_string(count);
      out += digits;
      // Width pads but never cuts: 42 at width 6 gets four blanks, while 1234567 keeps its seven
      // digits.
      if (digits.size() < width) out.append(width - digits.size(), ' ');
    } else if (code == TRF_CODE_DATE) {
      // A null date reads the clock again for each date name; passing a text keeps several
      // expansions at the same moment.
      out += date ? std::string(date) : trf_date_text();
    } else {
      out += static_cast<char>(code);
    }
  }
  // The limit applies to the expanded text, so a date counts with its full length here but as one
  // byte in trf_tokens_to_bytes.
  check_length(out);
  return out;
}

// Texts of the resources.

std::string trf_string(uint16_t id) {
  char text[kNameBuffer];
  res_load_string(text, sizeof text, id);
  return text;
}

std::string trf_list_item(uint16_t list, uint16_t item) {
  char text[kNameBuffer];
  res_list_string(text, sizeof text, list, item);
  return text;
}

// Reading headers back.

namespace {

// One element of a header as the matcher sees it.
enum TrfPieceKind : uint8_t { PIECE_BYTE, PIECE_COUNT, PIECE_DIGITS, PIECE_LETTERS };
struct TrfPiece {
  TrfPieceKind kind;
  char byte;
};

bool is_digit(char c) { return coll_is(static_cast<uint8_t>(c), COLL_CT_DIGIT); }
bool is_letter(char c) { return coll_is(static_cast<uint8_t>(c), COLL_CT_LETTER); }

// The shape of today's date: runs of digits and of letters, other bytes as they are.
void append_date_shape(std::vector<TrfPiece>* out) {
  std::string date = trf_date_text();
  for (size_t i = 0; i < date.size();) {
    if (is_digit(date[i]) || is_letter(date[i])) {
      // The first character fixes the kind of the run, so "9:05 pm" gives five pieces: digits,
      // ":", digits, a blank, letters. "5pm" gives two.
      bool digit = is_digit(date[i]);
      while (i < date.size() && (digit ? is_digit(date[i]) : is_letter(date[i]))) ++i;
      out->push_back({digit ? PIECE_DIGITS : PIECE_LETTERS, 0});
    } else {
      out->push_back({PIECE_BYTE, date[i++]});
    }
  }
}

std::vector<TrfPiece> pieces_of(const std::string& text) {
  const TrfTokenTable& table = trf_token_table(TRF_LIST_HEADER_TABLE);
  std::vector<TrfPiece> out;
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    int code = find_name(text, i, table, &length);
    if (code < 0) {
      out.push_back({PIECE_BYTE, text[i++]});
      continue;
    }
    i += length;
    if (code == TRF_CODE_COUNT)
      out.push_back({PIECE_COUNT, 0});
    else if (code == TRF_CODE_DATE)
      append_date_shape(&out);
    else
      out.push_back({PIECE_BYTE, static_cast<char>(code)});
  }
  return out;
}

// A backtracking match of pieces[p..] at data[d..]; failed (p, d) pairs are
// remembered so that the work stays bounded by pieces × data.
struct TrfMatcher {
  const std::vector<TrfPiece>& pieces;
  const char* data;
  size_t size;
  bool whole;
  std::vector<bool> failed;

  // A row has size + 1 places because d may equal size, at the end of the data. With size 10, the
  // pair (2, 3) is flag 2 * 11 + 3 = 25.
  bool seen(size_t p, size_t d) const { return failed[p * (size + 1) + d]; }
  void mark(size_t p, size_t d) { failed[p * (size + 1) + d] = true; }

  int64_t run(size_t p, size_t d) {
    // With every piece used, the answer is the offset reached; whole also demands that it is the
    // end of the data.
    if (p == pieces.size()) return !whole || d == size ? static_cast<int64_t>(d) : -1;
    if (seen(p, d)) return -1;
    int64_t r = step(p, d);
    if (r < 0) mark(p, d);
    return r;
  }

  int64_t step(size_t p, size_t d) {
    const TrfPiece& piece = pieces[p];
    if (piece.kind == PIECE_BYTE) return d < size && data[d] == piece.byte ? run(p + 1, d + 1) : -1;
    size_t end = d;
    if (piece.kind == PIECE_LETTERS) {
      while (end < size && is_letter(data[end])) ++end;
    } else {
      while (end < size && is_digit(data[end])) ++end;
    }
    if (piece.kind == PIECE_COUNT) {
      // Digits, then the blanks that pad them: the longest run first.
      size_t blanks = end;
      while (blanks < size && data[blanks] == ' ') ++blanks;
      // This test also protects the loop below: end is now at least 1, so the unsigned e cannot
      // wrap while counting down to it.
      if (end == d) return -1;
      // Blanks are given back one at a time, for a header whose next piece is itself a blank that
      // the padding has swallowed.
      for (size_t e = blanks; e >= end; --e) {
        int64_t r = run(p + 1, e);
        if (r >= 0) return r;
      }
      return -1;
    }
    // A run takes at least one character and gives back from its end: before a literal "5", the
    // data "0125" match as "012" and then "5".
    for (size_t e = end; e > d; --e) {
      int64_t r = run(p + 1, e);
      if (r >= 0) return r;
    }
    return -1;
  }
};

}  // namespace

int64_t trf_pattern_match(const std::string& text, const char* data, size_t size) {
  std::vector<TrfPiece> pieces = pieces_of(text);
  // Both the work and the table of failed pairs grow with size, so the window bounds them. An
  // empty text matches at once and answers 0.
  if (size > kMatchWindow) size = kMatchWindow;
  TrfMatcher m{pieces, data, size, false, std::vector<bool>((pieces.size() + 1) * (size + 1), false)};
  return m.run(0, 0);
}

int64_t trf_pattern_suffix(const std::string& text, const char* data, size_t size) {
  std::vector<TrfPiece> pieces = pieces_of(text);
  size_t skipped = size > kMatchWindow ? size - kMatchWindow : 0;
  size -= skipped;
  TrfMatcher m{pieces, data + skipped, size, true, std::vector<bool>((pieces.size() + 1) * (size + 1), false)};
  // Starts run from the end backwards, so the first hit is the shortest ending. One matcher serves
  // them all, because a failed (p, d) pair does not depend on where the match began. With 5000
  // bytes, 904 are skipped and a hit at s = 4090 answers 4994.
  for (size_t s = size + 1; s-- > 0;)
    if (m.run(0, s) >= 0) return static_cast<int64_t>(skipped + s);
  return -1;
}
