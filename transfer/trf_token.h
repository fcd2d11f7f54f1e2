// trf_token: the token texts of the transfer format, their two tables and
// their conversions.
//
// Every separator, start or end of text, header, footer, prefix and suffix of
// an export or import is held as a token text: printable characters mixed
// with bracketed names of control characters ("<Tab>", "<Carriage Return>")
// and, in headers and footers, the two functions "<Number of Occurrences>"
// and "<Date>". A table is loaded from a string list whose item 0 is its
// entry count and whose item k + 1 names the character code k: the header
// table (list 2010) and the separator table (list 2020). A token text is
// turned into its byte string (what a parameter file stores behind one length
// byte) and back, and expanded into the bytes an export writes. Names are
// compared exactly; an unclosed bracket or an unknown name stays literal. A
// byte string never passes TRF_TOKEN_BYTES_MAX bytes: a longer one is refused
// with TRF_ERR_TOKEN_TOO_LONG, so its length always fits its length byte.
// The import reads headers and footers back through trf_pattern_match, which
// accepts any occurrence count and any date of the same shape as today's,
// whatever their length. Start with trf_tokens_to_bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "foundation/file.h"

// Error codes of import and export.
constexpr ErrCode TRF_ERR_TOKEN_TOO_LONG = 5377;  // a token text stands for more than 254 bytes
constexpr ErrCode TRF_ERR_FILE_TOO_LARGE = 5378;  // an import file beyond what the reader takes
constexpr ErrCode TRF_ERR_ABANDONED = 5379;       // an import stopped: its transaction is taken back
constexpr ErrCode TRF_ERR_STRUCTURES = 5380;      // imported structure lines that cannot be built

// Limits.
constexpr size_t TRF_TOKEN_TEXT_MAX = 240;   // characters of a token text the editor makes
constexpr size_t TRF_TOKEN_BYTES_MAX = 254;  // bytes a token text may stand for
constexpr uint16_t TRF_COUNT_WIDTH = 6;      // "<Number of Occurrences>" is padded to this width

// String lists.
constexpr uint16_t TRF_LIST_HEADER_TABLE = 2010;
constexpr uint16_t TRF_LIST_SEPARATOR_TABLE = 2020;
constexpr uint16_t TRF_LIST_CAPTIONS = 2110;  // captions of the token editor
constexpr uint16_t TRF_STRING_TOKEN_TOO_LONG = 2151;

// Codes with a meaning of their own.
constexpr uint8_t TRF_CODE_COUNT = 0;   // header table: "<Number of Occurrences>"
constexpr uint8_t TRF_CODE_NULL = 0;    // separator table: "<Null>"
constexpr uint8_t TRF_CODE_DATE = 31;   // header table: "<Date>"

// A table: the name of each code, in code order.
struct TrfTokenTable {
  std::vector<std::string> names;
  uint16_t list = 0;  // the list it was loaded from
};

// Loading. Raises 1282 when the list or one of its items is missing, and
// TRF_ERR_TOKEN_TOO_LONG when its count is not a number of at most 256.
void trf_token_table_load(TrfTokenTable* table, uint16_t list);
// The table of a list id: 2020 the separator table, any other the header table.
const TrfTokenTable& trf_token_table(uint16_t list);

// Conversions.
// The byte string a token text stands for; raises TRF_ERR_TOKEN_TOO_LONG past 254 bytes.
std::string trf_tokens_to_bytes(const std::string& text, const TrfTokenTable& table);
// The token text of a byte string: every byte below the table's count by its name.
std::string trf_bytes_to_tokens(const std::string& bytes, const TrfTokenTable& table);

// The parameter-file form: one length byte and the byte string.
//   offset 0, 1 byte: n (0-254);  offset 1, n bytes: the byte string.
// Writing raises TRF_ERR_TOKEN_TOO_LONG before anything is written; reading
// raises FILE_ERR_BAD_STRING when the file ends first and
// TRF_ERR_TOKEN_TOO_LONG for a length of 255.
void trf_token_write(FileRef file, const std::string& text, uint16_t list);
std::string trf_token_read(FileRef file, uint16_t list);

// Output expansion. count < 0 selects the separator table ("<Null>" gives
// nothing); count >= 0 the header table, where "<Number of Occurrences>" is
// the count in decimal padded with blanks to width characters (at least
// TRF_COUNT_WIDTH), and "<Date>" is date (today's date and time when null).
// Raises TRF_ERR_TOKEN_TOO_LONG past 254 bytes.
std::string trf_expand_tokens(const std::string& text, int64_t count, uint16_t width = TRF_COUNT_WIDTH,
                              const char* date = nullptr);
// Today's date and time as "<Date>" writes it.
std::string trf_date_text();
// The number of characters the count takes in a header: its digits, at least TRF_COUNT_WIDTH.
uint16_t trf_count_width(uint64_t count);

// The texts of the resources as strings: a STRING and one item of a list;
// each raises 1282 when it is missing.
std::string trf_string(uint16_t id);
std::string trf_list_item(uint16_t list, uint16_t item);

// Reading headers and footers back. A header text is matched at the start
// of data: literal bytes exactly, "<Number of Occurrences>" as one or more
// digits and the blanks that pad them, "<Date>" as a text of the shape of
// today's (each run of digits or letters of any length, the other characters
// exactly). Answers the number of bytes the header took, or -1 when the data
// do not start with it.
int64_t trf_pattern_match(const std::string& text, const char* data, size_t size);
// Where the data end with the text: the offset of the shortest such ending,
// or -1 when they do not.
int64_t trf_pattern_suffix(const std::string& text, const char* data, size_t size);
