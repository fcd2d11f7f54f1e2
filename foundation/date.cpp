/*
 * Converts moments between DateTime fields, a packed number and text. Packing and unpacking go
 * through one set of bit positions, and the three packers differ only in what they do with a year
 * the six year bits cannot hold. Picture text is written by date_format and read back by
 * date_read, which both find codes through code_at and so split a picture the same way. The
 * routines on payloads at the end copy bytes in or out and hand the work to these. Failures are
 * raised through err_raise, except in date_read, which answers false. The tables here are
 * constant, so no call has to come before another.
 */
#include "foundation/date.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/coll.h"
#include "foundation/val.h"

// read_moment and str_to_date copy sizeof(DateTime) bytes from or to a payload, so a larger struct
// would run past its end.
static_assert(sizeof(DateTime) == 8, "a DATE payload is a DateTime, 8 bytes");

namespace {

// max serves both as the mask when a field is read and as the limit when it is written, so it must
// be a power of two less one.
struct PackedField {
  int shift;
  uint32_t max;  // the largest value its bits hold
};

// The six fields fill bits 0 to 31 without a gap, larger units higher, so comparing two packed
// values as unsigned numbers compares their times. Ids from date_pack_id keep that order only
// until their year wraps.
constexpr PackedField kSecond = {0, 63};
constexpr PackedField kMinute = {6, 63};
constexpr PackedField kHour = {12, 31};
constexpr PackedField kDay = {17, 31};
constexpr PackedField kMonth = {22, 15};
constexpr PackedField kYear = {26, 63};

// February stands at its common length; each user of the table adds the leap day itself.
constexpr uint8_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kFebruary = 2;
constexpr int kDaysInWeek = 7;
constexpr int kMonthsInQuarter = 3;
constexpr int kHoursOnClock = 12;
constexpr char kQuote = '"';

uint32_t field_of(DatePacked p, PackedField f) { return (p >> f.shift) & f.max; }

// The limit is what the bits hold, not what the calendar allows: a month of 15 passes and 16
// raises. The value is ORed in, so the field must still be zero in p.
void put_field(DatePacked& p, PackedField f, uint32_t v) {
  if (v > f.max) err_raise(VAL_ERR_NOT_POSSIBLE);
  p |= v << f.shift;
}

// Every field of the moment but its year, whose field value the caller chose.
DatePacked pack_fields(const DateTime& m, uint32_t year_field) {
  // Starts from zero because put_field only sets bits. The time 12:30:05 gives 12 << 12 | 30 << 6
  // | 5 = 49152 + 1920 + 5 = 51077 in the low 17 bits.
  DatePacked p = 0;
  put_field(p, kSecond, m.second);
  put_field(p, kMinute, m.minute);
  put_field(p, kHour, m.hour);
  put_field(p, kDay, m.day);
  put_field(p, kMonth, m.month);
  put_field(p, kYear, year_field);
  return p;
}

// The output of a picture, bounded by the caller's buffer.
class PictureOut {
 public:
  PictureOut(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
  void put(const char* text, size_t n) {
    // The extra 1 keeps a byte free for the NUL, so end() has room whatever was put before. With a
    // size of 3, two characters fit (0 + 2 + 1) and a third raises. After a raise the buffer holds
    // the text so far, without a NUL.
    if (used_ + n + 1 > size_) err_raise(VAL_ERR_BUFFER_TOO_SMALL);
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  // width is a minimum filled with zeros: 7 at width 2 gives "07", while 123 keeps its three
  // digits.
  void put_number(unsigned v, int width) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%0*u", width, v);
    put(text, static_cast<size_t>(n));
  }
  void end() { buffer_[used_] = 0; }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

// Hours 0 and 12 both leave remainder 0 and show as 12; 13 shows as 1.
unsigned hour12(const DateTime& m) { return m.hour % kHoursOnClock ? m.hour % kHoursOnClock : kHoursOnClock; }

// Takes the last digits of the year written with at least four: 1995 with 2 digits starts at
// offset 4 - 2 and gives "95". digits must not exceed 4, or the start could fall before the text.
void put_year_digits(PictureOut& out, const DateTime& m, size_t digits) {
  char year[16];
  size_t n = static_cast<size_t>(std::snprintf(year, sizeof year, "%04u", unsigned{m.year}));
  out.put(year + n - digits, digits);
}

// The picture codes, tried in this order at each letter; the first that is
// a prefix of the picture there wins.
struct PictureCode {
  const char* code;
  void (*write)(PictureOut& out, const DateTime& m);
};

// A longer code must stand before any code that is its prefix: with "d" ahead of "ddd", a day of
// the year would come out as three weekdays. Codes match in lower case only. The quarter is (month
// + 2) / 3, so March gives 5 / 3 = 1 and April 6 / 3 = 2.
const PictureCode kCodes[] = {
    {"yyyy", [](PictureOut& o, const DateTime& m) { put_year_digits(o, m, 4); }},
    {"yyy", [](PictureOut& o, const DateTime& m) { put_year_digits(o, m, 3); }},
    {"yy", [](PictureOut& o, const DateTime& m) { put_year_digits(o, m, 2); }},
    {"y", [](PictureOut& o, const DateTime& m) { put_year_digits(o, m, 1); }},
    {"q", [](PictureOut& o, const DateTime& m) { o.put_number((m.month + 2u) / kMonthsInQuarter, 1); }},
    {"mm", [](PictureOut& o, const DateTime& m) { o.put_number(m.month, 2); }},
    {"ddd", [](PictureOut& o, const DateTime& m) { o.put_number(date_day_of_year(m), 3); }},
    {"dd", [](PictureOut& o, const DateTime& m) { o.put_number(m.day, 2); }},
    {"d",
     [](PictureOut& o, const DateTime& m) {
       // Numbers the days from 1 for Sunday to 7 for Saturday. 1 January 2000: day 1, January 1st
       // weekday 6, so (1 + 6 - 1) % 7 + 1 = 7, a Saturday.
       unsigned weekday = (date_day_of_year(m) + date_jan1_weekday(m.year) - 1u) % kDaysInWeek + 1u;
       o.put_number(weekday, 1);
     }},
    {"hh12", [](PictureOut& o, const DateTime& m) { o.put_number(hour12(m), 2); }},
    {"hh24", [](PictureOut& o, const DateTime& m) { o.put_number(m.hour, 2); }},
    {"hh", [](PictureOut& o, const DateTime& m) { o.put_number(hour12(m), 2); }},
    {"mi", [](PictureOut& o, const DateTime& m) { o.put_number(m.minute, 2); }},
    {"ss", [](PictureOut& o, const DateTime& m) { o.put_number(m.second, 2); }},
    {"am", [](PictureOut& o, const DateTime& m) { o.put(m.hour < kHoursOnClock ? "am" : "pm"); }},
    {"pm", [](PictureOut& o, const DateTime& m) { o.put(m.hour < kHoursOnClock ? "am" : "pm"); }},
    {"a.m.", [](PictureOut& o, const DateTime& m) { o.put(m.hour < kHoursOnClock ? "a.m." : "p.m."); }},
    {"p.m.", [](PictureOut& o, const DateTime& m) { o.put(m.hour < kHoursOnClock ? "a.m." : "p.m."); }},
};

// Null means the letter starts no code, and the callers then treat it as literal text. The
// comparison stops at the picture's NUL, so a code cut short by the end does not match.
const PictureCode* code_at(const char* picture) {
  for (const PictureCode& c : kCodes)
    if (std::strncmp(picture, c.code, std::strlen(c.code)) == 0) return &c;
  return nullptr;
}

}  // namespace

// The date and the sequence are copied one by one because they lie back to back in the payload,
// which then needs neither the alignment nor any padding of DateStamp.
DateStamp date_stamp_read(const void* payload) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  DateStamp s;
  std::memcpy(&s.date, payload, sizeof s.date);
  std::memcpy(&s.sequence, static_cast<const char*>(payload) + sizeof s.date, sizeof s.sequence);
  return s;
}

void date_stamp_write(void* payload, const DateStamp& stamp) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  std::memcpy(payload, &stamp.date, sizeof stamp.date);
  std::memcpy(static_cast<char*>(payload) + sizeof stamp.date, &stamp.sequence, sizeof stamp.sequence);
}

// A year out of range replaces the whole moment by the first or last packable one, not just its
// year. Other fields too large for their bits still raise.
void date_pack(DatePacked& out, const DateTime& m) {
  const DateTime& held = m.year < DATE_PACKED_FIRST_YEAR  ? DATE_PACKED_FIRST
                         : m.year > DATE_PACKED_LAST_YEAR ? DATE_PACKED_LAST
                                                          : m;
  date_pack_exact(out, held);
}

// Raises instead of clamping; out is assigned only once every field has fitted.
void date_pack_exact(DatePacked& out, const DateTime& m) {
  if (m.year < DATE_PACKED_FIRST_YEAR || m.year > DATE_PACKED_LAST_YEAR) err_raise(VAL_ERR_NOT_POSSIBLE);
  out = pack_fields(m, m.year - DATE_PACKED_FIRST_YEAR);
}

// Keeps the year modulo 64, so it never refuses one: the year 64 after the first packs like the
// first, and the year before the first gets field 63. Moments 64 years apart therefore share an
// id.
void date_pack_id(DatePacked& out, const DateTime& m) {
  out = pack_fields(m, static_cast<uint16_t>(m.year - DATE_PACKED_FIRST_YEAR) & kYear.max);
}

// Adds one second and carries upwards, returning at the first unit that does not overflow. From 28
// February 23:59:59 in a common year, the day becomes 29, above 28, so the result is 1 March
// 00:00:00. The year field is carried over from the id itself and wraps from 63 to 0. Each field
// is back within its bits before packing, so put_field does not raise here.
DatePacked date_pack_id_next(DatePacked id) {
  DateTime m{};
  date_unpack(m, id);
  uint8_t month_length = m.month >= 1 && m.month <= 12 ? kMonthLengths[m.month - 1] : 31;
  if (m.month == kFebruary && date_is_leap_year(m.year)) ++month_length;
  if (++m.second < 60) return pack_fields(m, field_of(id, kYear));
  m.second = 0;
  if (++m.minute < 60) return pack_fields(m, field_of(id, kYear));
  m.minute = 0;
  if (++m.hour < 24) return pack_fields(m, field_of(id, kYear));
  m.hour = 0;
  if (++m.day <= month_length) return pack_fields(m, field_of(id, kYear));
  m.day = 1;
  if (++m.month <= 12) return pack_fields(m, field_of(id, kYear));
  m.month = 1;
  return pack_fields(m, (field_of(id, kYear) + 1) & kYear.max);
}

// Nothing is checked against the calendar: the bits can yield month 0 or 15, which users of the
// result must cope with. Hundredths are not packed and come back as 0.
void date_unpack(DateTime& out, DatePacked p) {
  out.year = static_cast<uint16_t>(field_of(p, kYear) + DATE_PACKED_FIRST_YEAR);
  out.month = static_cast<uint8_t>(field_of(p, kMonth));
  out.day = static_cast<uint8_t>(field_of(p, kDay));
  out.hour = static_cast<uint8_t>(field_of(p, kHour));
  out.minute = static_cast<uint8_t>(field_of(p, kMinute));
  out.second = static_cast<uint8_t>(field_of(p, kSecond));
  out.hundredths = 0;
}

// A century year counts only when 400 divides it: 2000 is a leap year, 1900 is not.
uint16_t date_is_leap_year(uint16_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0;
}

uint16_t date_day_of_year(const DateTime& m) {
  unsigned days = m.day;
  // The bound of 12 keeps the index inside kMonthLengths for months such as the 15 an unpacked
  // value can hold. 1 March 2000 gives 1 + 31 + 28 + 1 = 61.
  for (int month = 1; month < m.month && month <= 12; ++month) {
    days += kMonthLengths[month - 1];
    if (month == kFebruary && date_is_leap_year(m.year)) ++days;
  }
  return static_cast<uint16_t>(days);
}

// Answers 0 for Sunday to 6 for Saturday. A year of 365 days moves the weekday on by one and a
// leap year by two, hence the year plus the leap years before it. For 2000: 2000 + 499 - 19 + 4 =
// 2484, and 2484 % 7 = 6.
uint16_t date_jan1_weekday(uint16_t year) {
  uint16_t before = static_cast<uint16_t>(year - 1u);
  uint16_t sum = static_cast<uint16_t>(year + before / 4u - before / 100u + before / 400u);
  return static_cast<uint16_t>(sum % kDaysInWeek);
}

void date_format(char* buffer, size_t size, const DateTime& moment, const char* picture) {
  val_check_buffer(buffer);
  // Even an empty picture writes a NUL, so a size of 0 has to be refused before end() is reached.
  if (size == 0) err_raise(VAL_ERR_BUFFER_TOO_SMALL);
  PictureOut out(buffer, size);
  const char* p = picture;
  while (*p) {
    // Quoted text is copied without its quotes, which is how a picture holds words: an unquoted
    // "day" would give the weekday, an "a" and a year digit. A quote that is not closed takes in
    // the rest of the picture.
    if (*p == kQuote) {
      const char* close = std::strchr(p + 1, kQuote);
      size_t n = close ? static_cast<size_t>(close - p - 1) : std::strlen(p + 1);
      out.put(p + 1, n);
      if (!close) break;
      p = close + 1;
      continue;
    }
    const PictureCode* code = coll_is(static_cast<uint8_t>(*p), COLL_CT_LETTER) ? code_at(p) : nullptr;
    if (code) {
      code->write(out, moment);
      p += std::strlen(code->code);
    } else {
      out.put(p, 1);
      ++p;
    }
  }
  out.end();
}

namespace {

// Reads up to max digits at *text; false when there is none.
bool read_number(const char** text, size_t max, unsigned* out) {
  // Stopping at max lets fields stand without separators: "yyyymmdd" splits "19950307" into 1995,
  // 3 and 7. Fewer digits are accepted too, so "3" reads as a month.
  size_t n = 0;
  *out = 0;
  while (n < max && **text >= '0' && **text <= '9') *out = *out * 10 + static_cast<unsigned>(*(*text)++ - '0'), ++n;
  return n > 0;
}

// Reads "am", "pm", "a.m." or "p.m." in either case; false for anything else.
bool read_half_day(const char** text, bool* pm) {
  // Any of the four forms is accepted whichever one the picture names. The length test ensures
  // that moving on by n stays within the text.
  for (const char* half : {"a.m.", "p.m.", "am", "pm"}) {
    size_t n = std::strlen(half);
    if (coll_compare(*text, half, COLL_TO_UPPER, n) != 0 || std::strlen(*text) < n) continue;
    *pm = half[0] == 'p';
    *text += n;
    return true;
  }
  return false;
}

}  // namespace

bool date_read(const char* text, const char* picture, DateTime* out) {
  // Fields the picture does not name keep these values: 1 January of the first packed year, at
  // midnight.
  DateTime m{DATE_PACKED_FIRST_YEAR, 1, 1, 0, 0, 0, 0};
  bool twelve = false, pm = false;
  unsigned v = 0;
  for (const char* p = picture; *p;) {
    if (*p == kQuote) {
      const char* close = std::strchr(p + 1, kQuote);
      size_t n = close ? static_cast<size_t>(close - p - 1) : std::strlen(p + 1);
      if (std::strncmp(text, p + 1, n) != 0) return false;
      text += n;
      if (!close) break;
      p = close + 1;
      continue;
    }
    const PictureCode* code = coll_is(static_cast<uint8_t>(*p), COLL_CT_LETTER) ? code_at(p) : nullptr;
    if (!code) {
      if (*text != *p) return false;
      ++text, ++p;
      continue;
    }
    std::string c = code->code;
    p += c.size();
    if (c == "am" || c == "pm" || c == "a.m." || c == "p.m.") {
      if (!read_half_day(&text, &pm)) return false;
      continue;
    }
    // The width follows the digits date_format writes, not the length of the code: "hh24" has four
    // letters but takes two digits. "q", "d" and "ddd" are read past, and their values are not
    // stored.
    size_t width = c[0] == 'y' ? c.size() : c == "ddd" ? 3 : c == "q" || c == "d" ? 1 : 2;
    if (!read_number(&text, width, &v)) return false;
    // A shortened year becomes the first one from DATE_PACKED_FIRST_YEAR on that ends in these
    // digits. If that were 1990, "95" would give 1990 + (95 + 100 - 90) % 100 = 1995 and "12"
    // would give 2012.
    if (c[0] == 'y') {
      unsigned scale = 1;
      for (size_t i = 0; i < c.size(); ++i) scale *= 10;
      m.year = static_cast<uint16_t>(c.size() == 4 ? v : DATE_PACKED_FIRST_YEAR + (v + scale - DATE_PACKED_FIRST_YEAR % scale) % scale);
    } else if (c == "mm") {
      m.month = static_cast<uint8_t>(v);
    } else if (c == "dd") {
      m.day = static_cast<uint8_t>(v);
    } else if (c == "hh24") {
      m.hour = static_cast<uint8_t>(v);
    } else if (c == "hh12" || c == "hh") {
      m.hour = static_cast<uint8_t>(v);
      twelve = true;
    } else if (c == "mi") {
      m.minute = static_cast<uint8_t>(v);
    } else if (c == "ss") {
      m.second = static_cast<uint8_t>(v);
    }
  }
  if (*text) return false;
  // Converted only after the whole picture is read, since the half of the day may stand before or
  // after the hour. 12 am becomes 0, 12 pm stays 12 and 1 pm becomes 13; without an am or pm code,
  // 12 means midnight.
  if (twelve) {
    if (m.hour < 1 || m.hour > kHoursOnClock) return false;
    m.hour = static_cast<uint8_t>(m.hour % kHoursOnClock + (pm ? kHoursOnClock : 0));
  }
  // A month outside 1 to 12 gets length 0, so the day test below refuses it whatever the day. The
  // caller's *out is written only after all tests pass.
  uint8_t length = m.month >= 1 && m.month <= 12 ? kMonthLengths[m.month - 1] : 0;
  if (m.month == kFebruary && date_is_leap_year(m.year)) ++length;
  if (m.day < 1 || m.day > length || m.hour > 23 || m.minute > 59 || m.second > 59) return false;
  *out = m;
  return true;
}

// The value routines of the date types.

namespace {

constexpr uint16_t kBothPictures = APP_INTL_DATE | APP_INTL_TIME;  // date, a blank, time

DateTime read_moment(const void* payload) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  DateTime m;
  std::memcpy(&m, payload, sizeof m);
  return m;
}

}  // namespace

void date_to_str(char* buffer, size_t size, const void* payload) {
  DateTime m = read_moment(payload);
  char picture[APP_INTL_PICTURES_SIZE];
  app_intl_picture(picture, kBothPictures);
  date_format(buffer, size, m, picture);
}

void pkdate_to_str(char* buffer, size_t size, const void* payload) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  DatePacked p;
  std::memcpy(&p, payload, sizeof p);
  DateTime m;
  date_unpack(m, p);
  date_to_str(buffer, size, &m);
}

void ts_to_str(char* buffer, size_t size, const void* payload) {
  DateStamp s = date_stamp_read(payload);
  DateTime m;
  date_unpack(m, s.date);
  // The text ignores the user's pictures and has fixed widths, so str_to_ts can read it back; a
  // sequence of 42 is written as "00042".
  char text[32];  // room for every field at its widest; unpacked fields give 19 digits
  std::snprintf(text, sizeof text, "%04hu%02hu%02hu%02hu%02hu%02hu%05hu", m.year,
                static_cast<unsigned short>(m.month), static_cast<unsigned short>(m.day),
                static_cast<unsigned short>(m.hour), static_cast<unsigned short>(m.minute),
                static_cast<unsigned short>(m.second), s.sequence);
  val_put_text(buffer, size, text, DATE_STAMP_TEXT_LENGTH);
}

// The 19 digits are read field by field; a text that does not begin with 19
// digits, a sequence above 65535 or a moment that does not pack is refused.
void str_to_ts(void* payload, const char* text) {
  static constexpr int kWidths[7] = {4, 2, 2, 2, 2, 2, 5};
  uint32_t fields[7];
  const char* p = text;
  for (int f = 0; f < 7; ++f) {
    uint32_t v = 0;
    for (int i = 0; i < kWidths[f]; ++i, ++p) {
      // The NUL is no digit, so a short text raises here before anything behind its end is read.
      // Characters after the nineteenth are not looked at.
      if (!coll_is(static_cast<uint8_t>(*p), COLL_CT_DIGIT)) err_raise(VAL_ERR_NOT_POSSIBLE);
      v = v * 10u + static_cast<uint32_t>(*p - '0');
    }
    fields[f] = v;
  }
  if (fields[6] > UINT16_MAX) err_raise(VAL_ERR_NOT_POSSIBLE);
  DateTime m{};
  m.year = static_cast<uint16_t>(fields[0]);
  m.month = static_cast<uint8_t>(fields[1]);
  m.day = static_cast<uint8_t>(fields[2]);
  m.hour = static_cast<uint8_t>(fields[3]);
  m.minute = static_cast<uint8_t>(fields[4]);
  m.second = static_cast<uint8_t>(fields[5]);
  DateStamp s;
  // Packing comes before the write, so a refused moment leaves the payload as it was.
  date_pack_exact(s.date, m);
  s.sequence = static_cast<uint16_t>(fields[6]);
  date_stamp_write(payload, s);
}

// The text plays no part: the payload receives the current moment from date_now.
void str_to_date(void* payload, const char*) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  DateTime m;
  date_now(&m);
  std::memcpy(payload, &m, sizeof m);
}

void str_to_pkdate(void* payload, const char*) {
  if (!payload) err_raise(VAL_ERR_NO_VALUE);
  DateTime m;
  date_now(&m);
  DatePacked p;
  // The clamping packer is used, so a clock outside the packable years stores the nearest limit
  // instead of raising.
  date_pack(p, m);
  std::memcpy(payload, &p, sizeof p);
}
