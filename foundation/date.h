// date: the packed forms of a moment and the pictures that show one.
//
// A moment has three forms: DateTime, the broken-down record of the current
// time and of DATE values (res.h); DatePacked, 32 bits that hold a moment of
// 1970 to 2033 to the second (PKDATE values, and the date of a stamp); and
// DateStamp, a packed moment with a sequence number (TS values, the key of
// every occurrence), whose 19-digit text orders as the moments do. Packing
// refuses a moment whose fields do not fit their bits (VAL_ERR_NOT_POSSIBLE)
// instead of letting one field spill into the next. A year outside 1970-2033
// is handled by what the date is for, so that a date the program makes never
// fails: date_pack holds a moment (creation and modification dates, compared
// to tell the newer side) at the nearer end of the range, so a later moment
// never packs below an earlier one; date_pack_id keeps the low 6 bits of the
// year (unique ids need only be unique); date_pack_exact, for a moment read
// from text, refuses it (VAL_ERR_NOT_POSSIBLE). Pictures are small
// templates ("dd-mm-yyyy hh24:mi:ss") whose codes date_format replaces; the
// pictures in use come from the regional settings (app_intl_picture). The value
// routines of the date types (date_to_str, ts_to_str ...) are declared in val.h.
// Start with date_format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/intl.h"

// DatePacked, least significant bit first:
//
// | bits  | field         |
// |-------|---------------|
// | 0-5   | second        |
// | 6-11  | minute        |
// | 12-16 | hour          |
// | 17-21 | day           |
// | 22-25 | month         |
// | 26-31 | year - 1970   |
using DatePacked = uint32_t;

constexpr uint16_t DATE_PACKED_FIRST_YEAR = 1970;
constexpr uint16_t DATE_PACKED_LAST_YEAR = 2033;
// The first and the last moment the packed form holds.
constexpr DateTime DATE_PACKED_FIRST = {DATE_PACKED_FIRST_YEAR, 1, 1, 0, 0, 0, 0};
constexpr DateTime DATE_PACKED_LAST = {DATE_PACKED_LAST_YEAR, 12, 31, 23, 59, 59, 0};

// DateStamp, the 6-byte payload of TS values:
//
// | offset | size | field                  |
// |--------|------|------------------------|
// | 0      | 4    | the moment, DatePacked |
// | 4      | 2    | sequence number        |
//
// Its text is "%04hd%02hd%02hd%02hd%02hd%02hd%05hu": year, month, day, hour,
// minute, second and sequence, zero-padded, 19 digits.
struct DateStamp {
  DatePacked date;
  uint16_t sequence;
};
constexpr size_t DATE_STAMP_SIZE = 6;
constexpr size_t DATE_STAMP_TEXT_LENGTH = 19;

DateStamp date_stamp_read(const void* payload);          // raises 364 for a null payload
void date_stamp_write(void* payload, const DateStamp& stamp);

// Packing. Each raises 359 when a field other than the year does not fit its bits.
void date_pack(DatePacked& out, const DateTime& moment);        // a year outside the range: DATE_PACKED_FIRST or _LAST
void date_pack_exact(DatePacked& out, const DateTime& moment);  // raises 359 for a year outside the range too
void date_pack_id(DatePacked& out, const DateTime& moment);     // keeps the low 6 bits of year - 1970
// The packed moment one second after an id's moment, the year kept to its 6
// bits as date_pack_id keeps it (after 2033 comes 1970).
DatePacked date_pack_id_next(DatePacked id);
void date_unpack(DateTime& out, DatePacked packed);             // hundredths 0

// Calendar.
uint16_t date_is_leap_year(uint16_t year);        // 1 or 0, Gregorian
uint16_t date_day_of_year(const DateTime& moment); // 1-366
uint16_t date_jan1_weekday(uint16_t year);        // 0 Sunday .. 6 Saturday

// Pictures. Writes the picture with its codes replaced and a NUL; raises 367
// without a buffer and 366 when the result does not fit in size.
void date_format(char* buffer, size_t size, const DateTime& moment, const char* picture);
// The moment a text written by date_format with the picture stands for;
// false when the text does not follow the picture or names no moment. A
// year of fewer than four digits is the first from 1970 that ends in them;
// codes that repeat another field (the quarter, the weekday, the day of
// the year) are read and left aside.
bool date_read(const char* text, const char* picture, DateTime* out);
