// The numeric and character types, the checks, and the routine table.
#include "foundation/val.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "foundation/coll.h"
#include "foundation/date.h"

namespace {

// Turns scalar payloads into text and back, judges single keys and whole texts for entry fields,
// and binds these routines, with those of the text and date types, to registry numbers. The scalar
// converters reach a value through read_payload and write_payload and finish their text in
// val_put_text, so the null and size checks sit there. The scalar from-text routines are lenient:
// they take the leading part they understand and store 0 or a blank for the rest. The whole-text
// checks are the strict side, so a caller that must refuse a bad text runs them first. The one
// thing kept between calls is the "C" locale.
constexpr int kRealDigits = 6;  // significant digits of "%g"
constexpr char kBlank = ' ';
constexpr uint32_t kUintMax = 65535;
constexpr uint32_t kIntMax = 32767;
constexpr uint32_t kIntMinMagnitude = 32768;
constexpr uint32_t kDintMax = 2147483647u;
// One more than the positive limit, as two's complement has one extra negative value; unsigned
// because int32_t cannot hold this magnitude.
constexpr uint32_t kDintMinMagnitude = 2147483648u;
constexpr uint32_t kUdintMax = 4294967295u;
constexpr uint8_t kFirstHighCode = 0x80;

// T decides how many bytes are copied and how they are read, so it must match the stored form: the
// bytes FF FF are 65535 as uint16_t but -1 as int16_t.
template <class T>
T read_payload(const void* payload) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  T v;
  std::memcpy(&v, payload, sizeof v);
  return v;
}

// The value is an argument, so the text has already been converted when a null payload is noticed;
// nothing is written in that case.
template <class T>
void write_payload(void* payload, T v) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  std::memcpy(payload, &v, sizeof v);
}

// The cast keeps characters from 0x80 up as codes 128 to 255 where char is signed.
bool is_digit(char c) { return coll_is(static_cast<uint8_t>(c), COLL_CT_DIGIT); }

void put_unsigned(char* buffer, size_t size, uint32_t magnitude, bool negative) {
  // A sign and the ten digits of 4294967295 take 11 characters, so to_chars cannot run out of room
  // and its error code needs no test. It writes no NUL; val_put_text adds that.
  char text[16];
  char* p = text;
  if (negative) *p++ = '-';
  p = std::to_chars(p, text + sizeof text, magnitude).ptr;
  val_put_text(buffer, size, text, static_cast<size_t>(p - text));
}

// Serves both signed widths, since an int16_t widens without changing its value. For -2147483648
// the unsigned subtraction gives 2147483648, which is printed after the separate minus.
void put_signed(char* buffer, size_t size, int32_t v) {
  // The magnitude as unsigned, so that the smallest value prints in full.
  uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  put_unsigned(buffer, size, magnitude, v < 0);
}

// Six digits hide the noise of a float widened to double: 0.1f prints as "0.1". They also round,
// so 1234567 prints as "1.23457e+06" and does not read back exactly.
void put_real(char* buffer, size_t size, double v) {
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, kRealDigits);
  val_put_text(buffer, size, text, static_cast<size_t>(r.ptr - text));
}

// The decimal reading of the standard conversions: leading white space, a
// sign, digits up to the first other character; the value wraps on 32 bits
// as the conversions of the system's runtime did.
uint32_t read_decimal(const char* text) {
  while (coll_is(static_cast<uint8_t>(*text), COLL_CT_SPACE)) ++text;
  // The sign is noted before it is stepped over. Just one is taken, so "-+5" stops at the plus and
  // reads as 0.
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t v = 0;
  for (; is_digit(*text); ++text) v = v * 10u + static_cast<uint32_t>(*text - '0');
  // Negating modulo 2^32 gives the two's complement pattern: "-1" becomes 4294967295, which a
  // signed reader sees as -1.
  return negative ? 0u - v : v;
}

// The length of the decimal real at the start of the text (white space, sign,
// digits with a point, exponent), 0 when there is none. Only this form is read:
// the words and hexadecimal forms of the host's library are not numbers here.
size_t decimal_real_length(const char* text) {
  size_t i = 0;
  while (coll_is(static_cast<uint8_t>(text[i]), COLL_CT_SPACE)) ++i;
  if (text[i] == '+' || text[i] == '-') ++i;
  // Digits on both sides of the point share one count, so "5." and ".5" are numbers while "." and
  // "-" are not.
  size_t digits = 0;
  while (is_digit(text[i])) ++i, ++digits;
  if (text[i] == '.') {
    ++i;
    while (is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (text[i] == 'e' || text[i] == 'E') {
    // The exponent is tried with a second index and accepted only once a digit follows. In "1e+"
    // the length stays 1, while "2.5e-3x" gives 6.
    size_t j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    if (is_digit(text[j])) {
      while (is_digit(text[j])) ++j;
      i = j;
    }
  }
  // Leading white space and the sign are part of this length, so it can be compared with the end
  // of the text.
  return i;
}

// Made at the first call and kept for the life of the process, so a later setlocale cannot change
// the decimal point that strtod_l expects.
locale_t c_numeric_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// The standard conversion of the decimal real at the start of the text;
// *whole tells whether it took the whole, non-empty text, *range whether the
// value is out of the double's range.
double read_real(const char* text, bool* whole, bool* range) {
  size_t n = decimal_real_length(text);
  *whole = n > 0 && text[n] == 0;
  *range = false;
  if (n == 0) return 0.0;
  // The copy ends the text where the decimal form ends. Given "0x10" directly, strtod_l would read
  // hexadecimal 16; here it sees "0" and the caller gets *whole false.
  std::string number(text, n);
  // strtod_l sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise count against this number.
  errno = 0;
  double v = strtod_l(number.c_str(), nullptr, c_numeric_locale());
  *range = errno == ERANGE;
  return v;
}

// An optional sign (a minus only when max_negative is not 0), then digits and
// nothing else, refused as soon as one more digit would pass the limit.
uint16_t valid_integer(const char* text, uint32_t max_positive, uint32_t max_negative) {
  // For an unsigned type the minus is not stepped over and then fails the digit test, so even "-0"
  // is refused.
  bool negative = *text == '-' && max_negative != 0;
  if (*text == '+' || negative) ++text;
  // Refuses both the empty text and a sign alone.
  if (!*text) return 0;
  uint32_t limit = negative ? max_negative : max_positive;
  // 64 bits are needed for the step before the test: v is at most 4294967295 there, and ten times
  // that plus 9 would wrap in 32 bits.
  uint64_t v = 0;
  for (; *text; ++text) {
    if (!is_digit(*text)) return 0;
    v = v * 10u + static_cast<uint64_t>(*text - '0');
    // Testing after each digit keeps v small however long the text is. With the limit 32767,
    // "32768" goes from 3276 to 32768 and is refused; "-32768" passes against 32768. Leading zeros
    // do no harm.
    if (v > limit) return 0;
  }
  return 1;
}

uint16_t in_set(uint16_t key, const char* set) {
  char c = static_cast<char>(key & 0xFF);
  // strchr also finds the terminating NUL of the set, so character 0 must be excluded first.
  return c != 0 && std::strchr(set, c) ? 1 : 0;
}

}  // namespace

void val_check_buffer(const char* buffer) {
  if (!buffer) err_raise(VAL_ERR_NO_BUFFER);
}

void val_put_text(char* buffer, size_t size, const char* text, size_t length) {
  val_check_buffer(buffer);
  // The NUL needs its own byte: "123" fits a size of 4, not 3, and an empty text still needs 1.
  // The test comes before the copy, so a refused text leaves the buffer untouched.
  if (length + 1 > size) err_raise(VAL_ERR_BUFFER_TOO_SMALL);
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
}

// To text.

void uchar_to_str(char* buffer, size_t size, const void* payload) {
  char c = read_payload<char>(payload);
  // A byte of 0 gives an empty text, which str_to_uchar would read back as a blank.
  val_put_text(buffer, size, &c, 1);
}

void char_to_str(char* buffer, size_t size, const void* payload) { uchar_to_str(buffer, size, payload); }

void uint_to_str(char* buffer, size_t size, const void* payload) {
  put_unsigned(buffer, size, read_payload<uint16_t>(payload), false);
}

void udint_to_str(char* buffer, size_t size, const void* payload) {
  put_unsigned(buffer, size, read_payload<uint32_t>(payload), false);
}

void int_to_str(char* buffer, size_t size, const void* payload) {
  put_signed(buffer, size, read_payload<int16_t>(payload));
}

void dint_to_str(char* buffer, size_t size, const void* payload) {
  put_signed(buffer, size, read_payload<int32_t>(payload));
}

void real_to_str(char* buffer, size_t size, const void* payload) {
  put_real(buffer, size, read_payload<float>(payload));
}

void dreal_to_str(char* buffer, size_t size, const void* payload) {
  put_real(buffer, size, read_payload<double>(payload));
}

void bool_to_str(char* buffer, size_t size, const void* payload) {
  // The payload is 16 bits wide, and any nonzero value prints as "1".
  val_put_text(buffer, size, read_payload<uint16_t>(payload) ? "1" : "0", 1);
}

// From text.

void str_to_uchar(void* payload, const char* text) { write_payload<char>(payload, *text ? *text : kBlank); }

void str_to_char(void* payload, const char* text) { str_to_uchar(payload, text); }

void str_to_int(void* payload, const char* text) {
  // No clamping here, unlike str_to_uint: "70000" stores 4464, and "40000" stores a pattern that
  // int_to_str prints as -25536.
  write_payload<uint16_t>(payload, static_cast<uint16_t>(read_decimal(text)));
}

void str_to_uint(void* payload, const char* text) {
  int32_t v = static_cast<int32_t>(read_decimal(text));
  // The comparison is signed, so "70000" is clamped to 65535 while "-2" is not above the limit and
  // stores its low 16 bits, 65534.
  write_payload<uint16_t>(payload, v > static_cast<int32_t>(kUintMax) ? static_cast<uint16_t>(kUintMax)
                                                                      : static_cast<uint16_t>(v));
}

// The stored bits are the same for signed and unsigned, which is why str_to_udint can share this:
// "-1" and "4294967295" store the same pattern.
void str_to_dint(void* payload, const char* text) { write_payload<uint32_t>(payload, read_decimal(text)); }

void str_to_udint(void* payload, const char* text) { str_to_dint(payload, text); }

void str_to_real(void* payload, const char* text) {
  // Both flags are required by read_real but ignored here: "12abc" stores 12 and "abc" stores 0.
  bool whole, range;
  write_payload<float>(payload, static_cast<float>(read_real(text, &whole, &range)));
}

void str_to_dreal(void* payload, const char* text) {
  bool whole, range;
  write_payload<double>(payload, read_real(text, &whole, &range));
}

// Only the first character counts: "10" stores 1, and " 1" stores 0.
void str_to_bool(void* payload, const char* text) { write_payload<uint16_t>(payload, *text == '1' ? 1 : 0); }

// Keystroke checks.

uint16_t valid_char_car(uint16_t key) { return (key & 0xFF) < kFirstHighCode ? 1 : 0; }
// A key is judged without its position, so "5-" passes key by key; valid_int then refuses the
// text.
uint16_t valid_int_car(uint16_t key) { return in_set(key, "0123456789-+"); }
uint16_t valid_uint_car(uint16_t key) { return in_set(key, "0123456789+"); }
uint16_t valid_real_car(uint16_t key) { return in_set(key, "0123456789+-.Ee"); }
uint16_t valid_bool_car(uint16_t key) { return in_set(key, "01"); }
uint16_t valid_chaine_car(uint16_t key) {
  return coll_is(static_cast<uint8_t>(key & 0xFF), COLL_CT_PRINTABLE) ? 1 : 0;
}
uint16_t valid_ts_car(uint16_t key) { return in_set(key, "0123456789"); }

// Whole-text checks.

uint16_t valid_char(const char* text) { return text[0] == 0 || text[1] == 0 ? 1 : 0; }
uint16_t valid_int(const char* text) { return valid_integer(text, kIntMax, kIntMinMagnitude); }
uint16_t valid_uint(const char* text) { return valid_integer(text, kUintMax, 0); }
uint16_t valid_dint(const char* text) { return valid_integer(text, kDintMax, kDintMinMagnitude); }
uint16_t valid_udint(const char* text) { return valid_integer(text, kUdintMax, 0); }

uint16_t valid_real(const char* text) {
  bool whole, range;
  double v = std::fabs(read_real(text, &whole, &range));
  // The flags must be tested before the value, because an empty text and an underflow such as
  // "1e-400" both come back as 0, which the next line accepts.
  if (!whole || range) return 0;
  // Zero needs its own case as it lies below FLT_MIN. "1e39" is too large, and "1e-40" is refused
  // although a float could hold it with reduced precision.
  return v == 0.0 || (v >= FLT_MIN && v <= FLT_MAX) ? 1 : 0;
}

uint16_t valid_dreal(const char* text) {
  bool whole, range;
  // Only the flags matter. Leading white space is accepted, as in valid_real but not in the
  // integer checks; trailing white space is refused.
  read_real(text, &whole, &range);
  return whole && !range ? 1 : 0;
}

// A single blank is enough here; valid_ident is the check that refuses it.
uint16_t valid_chaine(const char* text) { return *text ? 1 : 0; }
uint16_t valid_ident(const char* text) { return val_text_is_blank(text) ? 0 : 1; }
// No text can be wrong, since str_to_date and str_to_pkdate ignore what they are given.
uint16_t valid_date(const char*) { return 1; }
// Only the length is tested; the digits are left to valid_ts_car and the value to str_to_ts.
uint16_t valid_ts(const char* text) { return std::strlen(text) == DATE_STAMP_TEXT_LENGTH ? 1 : 0; }

// The routine table.

namespace {

// Each of these six helpers sets one kind and the one pointer that belongs to it, leaving the
// others null. The values are positional, so a change to the field order of ValRoutine must be
// repeated in all of them.
constexpr ValRoutine to_text(uint16_t n, const char* name, ValToText f) {
  return {n, name, VAL_R_TO_TEXT, f, nullptr, nullptr, nullptr, nullptr, nullptr};
}
constexpr ValRoutine from_text(uint16_t n, const char* name, ValFromText f) {
  return {n, name, VAL_R_FROM_TEXT, nullptr, f, nullptr, nullptr, nullptr, nullptr};
}
constexpr ValRoutine key_check(uint16_t n, const char* name, ValKeyCheck f) {
  return {n, name, VAL_R_KEY_CHECK, nullptr, nullptr, f, nullptr, nullptr, nullptr};
}
constexpr ValRoutine text_check(uint16_t n, const char* name, ValTextCheck f) {
  return {n, name, VAL_R_TEXT_CHECK, nullptr, nullptr, nullptr, f, nullptr, nullptr};
}
constexpr ValRoutine compare(uint16_t n, const char* name, ValCompare f) {
  return {n, name, VAL_R_COMPARE, nullptr, nullptr, nullptr, nullptr, f, nullptr};
}
constexpr ValRoutine like(uint16_t n, const char* name, ValLike f) {
  return {n, name, VAL_R_LIKE, nullptr, nullptr, nullptr, nullptr, nullptr, f};
}

// In number order.
constexpr ValRoutine kRoutines[] = {
    to_text(4, "uchar_to_str", uchar_to_str),
    to_text(5, "int_to_str", int_to_str),
    to_text(6, "uint_to_str", uint_to_str),
    to_text(7, "dint_to_str", dint_to_str),
    to_text(8, "udint_to_str", udint_to_str),
    to_text(9, "real_to_str", real_to_str),
    to_text(10, "dreal_to_str", dreal_to_str),
    to_text(11, "chaine_to_str", chaine_to_str),
    from_text(12, "str_to_uchar", str_to_uchar),
    from_text(13, "str_to_int", str_to_int),
    from_text(14, "str_to_uint", str_to_uint),
    from_text(15, "str_to_dint", str_to_dint),
    from_text(16, "str_to_udint", str_to_udint),
    from_text(17, "str_to_real", str_to_real),
    from_text(18, "str_to_dreal", str_to_dreal),
    from_text(19, "str_to_chaine", str_to_chaine),
    from_text(20, "str_to_bool", str_to_bool),
    to_text(21, "bool_to_str", bool_to_str),
    to_text(22, "char_to_str", char_to_str),
    from_text(23, "str_to_char", str_to_char),
    key_check(24, "valid_char_car", valid_char_car),
    key_check(25, "valid_uchar_car", valid_char_car),
    key_check(26, "valid_int_car", valid_int_car),
    key_check(27, "valid_uint_car", valid_uint_car),
    key_check(28, "valid_dint_car", valid_int_car),
    key_check(29, "valid_udint_car", valid_uint_car),
    key_check(30, "valid_real_car", valid_real_car),
    key_check(31, "valid_dreal_car", valid_real_car),
    key_check(32, "valid_chaine_car", valid_chaine_car),
    key_check(33, "valid_bool_car", valid_bool_car),
    text_check(34, "valid_char", valid_char),
    text_check(35, "valid_uchar", valid_char),
    text_check(36, "valid_int", valid_int),
    text_check(37, "valid_uint", valid_uint),
    text_check(38, "valid_dint", valid_dint),
    text_check(39, "valid_udint", valid_udint),
    text_check(40, "valid_real", valid_real),
    text_check(41, "valid_dreal", valid_dreal),
    text_check(42, "valid_chaine", valid_chaine),
    text_check(43, "valid_bool", valid_char),
    text_check(44, "valid_ident", valid_ident),
    key_check(45, "valid_ident_car", valid_chaine_car),
    from_text(46, "str_to_ident", str_to_ident),
    to_text(47, "ident_to_str", ident_to_str),
    compare(48, "cmp_chaine", cmp_chaine),
    like(49, "like_chaine", like_chaine),
    compare(56, "cmp_nocase", cmp_nocase),
    to_text(57, "date_to_str", date_to_str),
    from_text(58, "str_to_date", str_to_date),
    text_check(59, "valid_date", valid_date),
    key_check(60, "valid_date_car", valid_chaine_car),
    to_text(65, "fonte_to_str", fonte_to_str),
    from_text(66, "str_to_fonte", str_to_fonte),
    from_text(73, "str_to_pkdate", str_to_pkdate),
    to_text(74, "pkdate_to_str", pkdate_to_str),
    text_check(75, "valid_pkdate", valid_date),
    key_check(76, "valid_pkdate_car", valid_chaine_car),
    from_text(77, "str_to_ts", str_to_ts),
    to_text(78, "ts_to_str", ts_to_str),
    text_check(79, "valid_ts", valid_ts),
    key_check(80, "valid_ts_car", valid_ts_car),
};

}  // namespace

// The count is the number of entries, not the highest routine number. Entry 0 is number 4 and the
// numbers have gaps, so a number cannot serve as an index.
const ValRoutine* val_routine_table(size_t* count) {
  *count = sizeof kRoutines / sizeof kRoutines[0];
  return kRoutines;
}

const ValRoutine* val_routine(uint16_t number) {
  // A plain search copes with the gaps: 50, for example, matches nothing and yields null. With a
  // duplicate number the earlier entry would win.
  for (const ValRoutine& r : kRoutines)
    if (r.number == number) return &r;
  return nullptr;
}
