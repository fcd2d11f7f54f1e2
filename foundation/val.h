// val: the text routines of the value types: to text, from text, keystroke and whole-text checks.
//
// Every value type of the database names up to six routines of the routine
// registry by number; this module holds those of the scalar, text and date
// types. A routine addresses a value by its payload (the bytes behind a
// value's header, possibly unaligned: they are read and written by copy).
// Screens call the checks while the user types and before a field is stored,
// the formatter calls the to-text routines by converter name, and parameter and
// transfer files go through from-text and to-text. Texts are code page 1252
// and every class test goes through coll (no C locale: numbers read and write
// the same under any locale of the process). A to-text routine writes into a
// buffer of a given size: a number or date that does not fit raises
// VAL_ERR_BUFFER_TOO_SMALL, a text is cut at size - 1 characters. The text types
// hold the MmHandle of a NUL-terminated text in memory space 1. The routine
// table at the end binds the registry's numbers. Start with val_routine_table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"

// Error codes of value texts.
constexpr ErrCode VAL_ERR_NOT_POSSIBLE = 359;      // a value the type cannot hold
constexpr ErrCode VAL_ERR_NO_TYPE = 360;           // no value type, or one without a from-text routine
constexpr ErrCode VAL_ERR_NO_TO_TEXT = 361;        // the type has no to-text routine
constexpr ErrCode VAL_ERR_NO_VALUE = 364;          // no payload given
constexpr ErrCode VAL_ERR_BUFFER_TOO_SMALL = 366;  // the text does not fit the buffer
constexpr ErrCode VAL_ERR_NO_BUFFER = 367;         // no buffer given

// Limits.
constexpr size_t VAL_TEXT_MAX = 241;     // characters of an identifier or font text
constexpr size_t VAL_TEXT_BUFFER = 242;  // the buffer callers give for one value's text
constexpr uint16_t VAL_SPACE = 1;        // the memory space of value texts

// The 33 value types, by their code in the compiled tables.
enum ValType : uint16_t {
  VAL_UINT = 1, VAL_INT, VAL_UDINT, VAL_DINT, VAL_BOOL, VAL_DREAL, VAL_REAL, VAL_UCHAR,
  VAL_CHAR, VAL_CONN_1, VAL_CHAINE, VAL_IDENT, VAL_TEXTE, VAL_DATE, VAL_CONN_N, VAL_CLE,
  VAL_DOMAINE, VAL_HM, VAL_COORD_X, VAL_COORD_Y, VAL_RECT, VAL_POINT, VAL_FONTE, VAL_COULEUR,
  VAL_ROLE, VAL_NOCASE, VAL_PRINT, VAL_CHOIX, VAL_UINT2, VAL_HM_HIERAR, VAL_TS, VAL_PKDATE,
  VAL_CODE,
};
constexpr uint16_t VAL_TYPE_COUNT = 33;

// The payload of a FONTE value (8 bytes).
struct FontValue {
  MmHandle face;   // the face name text
  uint16_t size;   // points
  uint16_t style;  // 1 italic, 2 bold, 4 underline, 8 outline, 16 shadow, 128 strike-out
};
static_assert(sizeof(FontValue) == 8);

// Routine shapes.
using ValToText = void (*)(char* buffer, size_t size, const void* payload);
using ValFromText = void (*)(void* payload, const char* text);
using ValKeyCheck = uint16_t (*)(uint16_t key);       // the character in the low byte; nonzero accepts
using ValTextCheck = uint16_t (*)(const char* text);  // nonzero when the whole text is acceptable
using ValCompare = int16_t (*)(const void* a, const void* b);        // -1, 0 or 1
using ValLike = uint16_t (*)(const void* text, const void* pattern); // 1 or 0

// To text. Each raises 367 without a buffer, 364 without a payload, 366 when the
// result does not fit (text types cut instead).
void uchar_to_str(char* buffer, size_t size, const void* payload);  // the byte as a text
void char_to_str(char* buffer, size_t size, const void* payload);
void uint_to_str(char* buffer, size_t size, const void* payload);   // decimal, no leading zeros
void udint_to_str(char* buffer, size_t size, const void* payload);
void int_to_str(char* buffer, size_t size, const void* payload);    // "-" and the magnitude
void dint_to_str(char* buffer, size_t size, const void* payload);
void real_to_str(char* buffer, size_t size, const void* payload);   // single precision, "%g"
void dreal_to_str(char* buffer, size_t size, const void* payload);  // "%g"
void bool_to_str(char* buffer, size_t size, const void* payload);   // "1" or "0"
void chaine_to_str(char* buffer, size_t size, const void* payload); // the block's text
void ident_to_str(char* buffer, size_t size, const void* payload);
void fonte_to_str(char* buffer, size_t size, const void* payload);  // "face size style"
void date_to_str(char* buffer, size_t size, const void* payload);   // both pictures, a blank between
void pkdate_to_str(char* buffer, size_t size, const void* payload);
void ts_to_str(char* buffer, size_t size, const void* payload);     // the 19 digits of a stamp

// From text. Text types store the handle of a new block; the caller owns the old one.
void str_to_uchar(void* payload, const char* text);  // the first character, a blank for ""
void str_to_char(void* payload, const char* text);
void str_to_int(void* payload, const char* text);    // blanks, a sign, digits; low 16 bits
void str_to_uint(void* payload, const char* text);   // 32-bit value; above 65535 stores 65535
void str_to_dint(void* payload, const char* text);   // 32-bit pattern
void str_to_udint(void* payload, const char* text);
void str_to_real(void* payload, const char* text);   // stored as single precision
void str_to_dreal(void* payload, const char* text);
void str_to_bool(void* payload, const char* text);   // 1 when the text starts with "1"
void str_to_chaine(void* payload, const char* text);
void str_to_ident(void* payload, const char* text);  // squeezed; raises 366 above 241 characters
void str_to_fonte(void* payload, const char* text);  // raises 366 above 241 characters
void str_to_date(void* payload, const char* text);   // the current moment; the text is ignored
void str_to_pkdate(void* payload, const char* text); // the same, packed
void str_to_ts(void* payload, const char* text);     // raises 359 for a stamp it cannot hold

// Keystroke checks.
uint16_t valid_char_car(uint16_t key);    // below 0x80; also UCHAR
uint16_t valid_int_car(uint16_t key);     // digit, "-", "+"; also DINT
uint16_t valid_uint_car(uint16_t key);    // digit, "+"; also UDINT
uint16_t valid_real_car(uint16_t key);    // digit, "+", "-", ".", "E", "e"; also DREAL
uint16_t valid_bool_car(uint16_t key);    // "0" or "1"
uint16_t valid_chaine_car(uint16_t key);  // printable; also IDENT, DATE and PKDATE
uint16_t valid_ts_car(uint16_t key);      // digit

// Whole-text checks.
uint16_t valid_char(const char* text);    // at most one character; also UCHAR and BOOL
uint16_t valid_int(const char* text);     // [+-]digits within -32768..32767
uint16_t valid_uint(const char* text);    // [+]digits up to 65535
uint16_t valid_dint(const char* text);
uint16_t valid_udint(const char* text);
uint16_t valid_real(const char* text);    // a whole decimal number within single precision
uint16_t valid_dreal(const char* text);
uint16_t valid_chaine(const char* text);  // not empty
uint16_t valid_ident(const char* text);   // not blank
uint16_t valid_date(const char* text);    // always; also PKDATE
uint16_t valid_ts(const char* text);      // exactly 19 characters

// Compare and match of the text types.
int16_t cmp_chaine(const void* a, const void* b);  // coll_compare, no flags
int16_t cmp_nocase(const void* a, const void* b);  // coll_compare without case and accents
uint16_t like_chaine(const void* text, const void* pattern);  // coll_like_match

// Helpers of the to-text routines.
void val_check_buffer(const char* buffer);  // raises 367 for a null buffer
// Writes a finished text whole, or raises 366 when it does not fit with its NUL.
void val_put_text(char* buffer, size_t size, const char* text, size_t length);

// Text blocks.
MmHandle val_text_new(const char* text);  // a new block holding the text and its NUL

// The routines by their registry numbers. Numbers 25, 28, 29, 31 and 35 share the
// code of 24, 26, 27, 30 and 34.
enum ValRoutineKind : uint8_t {
  VAL_R_TO_TEXT, VAL_R_FROM_TEXT, VAL_R_KEY_CHECK, VAL_R_TEXT_CHECK, VAL_R_COMPARE, VAL_R_LIKE,
};
struct ValRoutine {
  uint16_t number;
  const char* name;
  ValRoutineKind kind;
  ValToText to_text;
  ValFromText from_text;
  ValKeyCheck key_check;
  ValTextCheck text_check;
  ValCompare compare;
  ValLike like;
};
const ValRoutine* val_routine_table(size_t* count);
const ValRoutine* val_routine(uint16_t number);  // null when this module has none of that number
