/*
 * Checks the date layer: packing a moment into one 32-bit word, calendar arithmetic, formatting
 * and reading by picture, date stamps, and the value routines that turn dates into text. The tests
 * are mostly tables of moments built by moment(), each row run through a routine and, where there
 * is an inverse, back again. A refusal arrives as the code returned by err_catch. The DateValues
 * tests also depend on process-wide regional pictures, which app_intl_read must load again after
 * each change of profile.
 */
#include "foundation/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/val.h"
#include "clock_fixture.h"

namespace {

// Checks no ranges, so a test can build a moment with month 16 or day 0. Fields left out are zero,
// which means midnight.
DateTime moment(uint16_t y, uint8_t mo, uint8_t d, uint8_t h = 0, uint8_t mi = 0, uint8_t s = 0,
                uint8_t hs = 0) {
  DateTime m{};
  m.year = y;
  m.month = mo;
  m.day = d;
  m.hour = h;
  m.minute = mi;
  m.second = s;
  m.hundredths = hs;
  return m;
}

TEST(DatePacked, BitLayoutBothWays) {
  struct Row {
    DateTime m;
    DatePacked packed;
  };
  // From the top the word holds year minus 1970 (6 bits), month (4), day (5), hour (5), minute (6)
  // and second (6), so 1996 is stored as 26 and 2033 as 63. The rows with month and day 0 name no
  // real day; they set one low field alone to show where it starts.
  const Row rows[] = {
      {moment(1996, 2, 29, 10, 5, 9), (26u << 26) | (2u << 22) | (29u << 17) | (10u << 12) | (5u << 6) | 9u},
      {moment(1970, 1, 1), (1u << 22) | (1u << 17)},
      {moment(2033, 12, 31, 23, 59, 59), (63u << 26) | (12u << 22) | (31u << 17) | (23u << 12) | (59u << 6) | 59u},
      {moment(1970, 0, 0, 0, 0, 59), 59u},
      {moment(1970, 0, 0, 0, 1, 0), 1u << 6},
      {moment(1970, 0, 0, 1, 0, 0), 1u << 12},
  };
  for (const Row& r : rows) {
    DatePacked p = 0;
    date_pack(p, r.m);
    EXPECT_EQ(p, r.packed) << r.m.year;
    // Filled with ones so that a field date_unpack left unwritten would differ in the rows that
    // expect another value.
    DateTime back = moment(1, 1, 1, 1, 1, 1, 1);
    date_unpack(back, p);
    EXPECT_TRUE(same_moment(back, r.m)) << r.m.year;
  }
}

TEST(DatePacked, HundredthsAreNotKept) {
  DatePacked p = 0;
  // The six stored fields use 6+4+5+5+6+6 = 32 bits, which leaves no room for the 77 hundredths.
  date_pack(p, moment(1996, 2, 29, 10, 5, 9, 77));
  DateTime back;
  date_unpack(back, p);
  EXPECT_EQ(back.hundredths, 0);
  EXPECT_EQ(back.second, 9);
}

// A field that does not fit its bits is refused by every packer, never
// wrapped into another field.
TEST(DatePacked, FieldsThatDoNotFitAreRefused) {
  // Each row is one past what a field's bits can hold: 4 bits of month end at 15, 5 bits of day or
  // hour at 31, 6 bits of minute or second at 63. Without the refusal, month 16 would carry into
  // the year.
  const DateTime refused[] = {
      moment(1994, 16, 1), moment(1994, 1, 32), moment(1994, 1, 1, 32),
      moment(1994, 1, 1, 0, 64), moment(1994, 1, 1, 0, 0, 64),
  };
  for (auto pack : {date_pack, date_pack_exact, date_pack_id}) {
    for (const DateTime& m : refused) {
      // An arbitrary value that must survive, since a refused pack leaves its destination
      // untouched.
      DatePacked p = 12345;
      EXPECT_EQ(err_catch([&] { pack(p, m); }), VAL_ERR_NOT_POSSIBLE) << int(m.month) << " " << int(m.day);
      EXPECT_EQ(p, 12345u);
    }
  }
}

// A year outside 1970-2033: a moment packs as the nearer end of the range, so
// that packed moments keep their order; a unique id's date keeps the low 6
// bits of its year; a moment read from text is refused.
TEST(DatePacked, YearsOutsideTheRangeDependOnWhatTheDateIsFor) {
  struct Row {
    DateTime m;
    DateTime as_moment;
    uint16_t id_year;
  };
  // The id year is 1970 plus the low 6 bits of year minus 1970. For 2100 that is 130, whose low
  // bits are 2, giving 1972; for 1969 it is -1, whose low bits are 63, giving 2033.
  const Row rows[] = {
      {moment(2034, 3, 15, 12, 30, 5), DATE_PACKED_LAST, 1970},
      {moment(2034, 1, 1), DATE_PACKED_LAST, 1970},
      {moment(2100, 6, 1, 8), DATE_PACKED_LAST, 1972},
      {moment(65535, 12, 31, 23, 59, 59), DATE_PACKED_LAST, 1983},
      {moment(1969, 12, 31, 23, 59, 59), DATE_PACKED_FIRST, 2033},
      {moment(0, 1, 1), DATE_PACKED_FIRST, 1984},
  };
  for (const Row& r : rows) {
    DatePacked p = 0;
    date_pack(p, r.m);
    DateTime back;
    date_unpack(back, p);
    EXPECT_TRUE(same_moment(back, r.as_moment)) << r.m.year;
    DatePacked exact = 12345;
    EXPECT_EQ(err_catch([&] { date_pack_exact(exact, r.m); }), VAL_ERR_NOT_POSSIBLE) << r.m.year;
    EXPECT_EQ(exact, 12345u);
    date_pack_id(p, r.m);
    date_unpack(back, p);
    DateTime id = r.m;
    id.year = r.id_year;
    id.hundredths = 0;
    EXPECT_TRUE(same_moment(back, id)) << r.m.year << " gave " << back.year;
  }
  // Inside the range the three agree.
  for (const DateTime& m : {DATE_PACKED_FIRST, moment(1996, 2, 29, 10, 5, 9), DATE_PACKED_LAST}) {
    DatePacked a = 0, b = 0, c = 0;
    date_pack(a, m);
    date_pack_exact(b, m);
    date_pack_id(c, m);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
  }
}

// The second after an id's moment carries through every field, the year kept
// to its 6 bits.
TEST(DatePacked, TheNextIdMomentCarries) {
  struct Row {
    DateTime from, next;
  };
  // The day carry needs the month's real length: 28 February moves to the 29th in 1996 but to 1
  // March in 1997. The last row wraps the year from 63 to 0, so the next id can be a smaller
  // number than the one before it.
  const Row rows[] = {
      {moment(1996, 2, 29, 10, 5, 9), moment(1996, 2, 29, 10, 5, 10)},
      {moment(1996, 2, 29, 23, 59, 59), moment(1996, 3, 1)},
      {moment(1997, 2, 28, 23, 59, 59), moment(1997, 3, 1)},
      {moment(1996, 2, 28, 23, 59, 59), moment(1996, 2, 29)},
      {moment(2001, 4, 30, 23, 59, 59), moment(2001, 5, 1)},
      {moment(2001, 1, 31, 12, 59, 59), moment(2001, 1, 31, 13)},
      {moment(2001, 12, 31, 23, 59, 59), moment(2002, 1, 1)},
      {DATE_PACKED_LAST, DATE_PACKED_FIRST},
  };
  for (const Row& r : rows) {
    DatePacked id = 0, next = 0;
    date_pack_id(id, r.from);
    date_pack_id(next, r.next);
    EXPECT_EQ(date_pack_id_next(id), next) << r.from.year << "-" << int(r.from.month) << "-" << int(r.from.day);
  }
}

// However late the clock, a later moment never packs below an earlier one.
TEST(DatePacked, PackedMomentsNeverGoBack) {
  const DateTime clock[] = {moment(2033, 12, 31, 23, 59, 58), DATE_PACKED_LAST, moment(2034, 1, 1),
                            moment(2034, 3, 15, 12), moment(2100, 6, 1), moment(9999, 12, 31)};
  DatePacked previous = 0;
  for (const DateTime& m : clock) {
    DatePacked p = 0;
    date_pack(p, m);
    // Equality is allowed because each moment from 2034 on packs to the same last word. Comparing
    // words compares moments, since the year sits in the highest bits and the second in the
    // lowest.
    EXPECT_GE(p, previous) << m.year;
    previous = p;
  }
}

TEST(DateCalendar, LeapYearsDaysAndWeekdays) {
  EXPECT_EQ(date_is_leap_year(2000), 1);
  EXPECT_EQ(date_is_leap_year(1996), 1);
  EXPECT_EQ(date_is_leap_year(1900), 0);
  EXPECT_EQ(date_is_leap_year(1997), 0);
  EXPECT_EQ(date_day_of_year(moment(1996, 12, 31)), 366);
  EXPECT_EQ(date_day_of_year(moment(1997, 12, 31)), 365);
  // 31 + 29 + 1 = 61 in a leap year, one less in 1997.
  EXPECT_EQ(date_day_of_year(moment(1996, 3, 1)), 61);
  EXPECT_EQ(date_day_of_year(moment(1997, 3, 1)), 60);
  EXPECT_EQ(date_day_of_year(moment(1997, 1, 1)), 1);
  // Weekdays count from 0 for Sunday, so Saturday 1 January 2000 gives 6. The picture code "d"
  // shows the same day as 7, one higher.
  EXPECT_EQ(date_jan1_weekday(2000), 6);
  EXPECT_EQ(date_jan1_weekday(1995), 0);
  EXPECT_EQ(date_jan1_weekday(1994), 6);
  EXPECT_EQ(date_jan1_weekday(1970), 4);
}

struct PictureCase {
  const char* picture;
  DateTime m;
  const char* text;
};

const DateTime k1994 = moment(1994, 3, 5, 14, 7, 2);

// The longest code wins, so "yyyyy" is "yyyy" followed by "y" and gives 1994 then 4. The am or pm
// written in a picture picks only the style; the hour decides the text, so "hh:mi pm" at nine in
// the morning ends in "am". Plain "hh" counts to 12, with midnight and noon both shown as 12.
const PictureCase kPictures[] = {
    {"dd-mm-yyyy hh24:mi:ss", k1994, "05-03-1994 14:07:02"},
    {"yyyy-mm-dd hh24:mi:ss", k1994, "1994-03-05 14:07:02"},
    {"mm/dd/yyyy", k1994, "03/05/1994"},
    {"dd.mm.yyyy", k1994, "05.03.1994"},
    {"hh12:mi am", k1994, "02:07 pm"},
    {"hh12:mi am", moment(1994, 3, 5, 0, 30), "12:30 am"},
    {"hh12:mi am", moment(1994, 3, 5, 12, 30), "12:30 pm"},
    {"hh12:mi:ss am", moment(1994, 3, 5, 11, 59, 59), "11:59:59 am"},
    {"hh:mi pm", moment(1994, 3, 5, 9, 0), "09:00 am"},
    {"hh a.m.", moment(1994, 3, 5, 23, 0), "11 p.m."},
    {"p.m.", moment(1994, 3, 5, 1, 0), "a.m."},
    {"ddd", moment(1996, 12, 31), "366"},
    {"ddd", moment(1996, 1, 9), "009"},
    {"d", moment(2000, 1, 1), "7"},
    {"d", moment(2000, 1, 2), "1"},
    {"q", moment(1994, 11, 1), "4"},
    {"q", moment(1994, 3, 1), "1"},
    {"yy", k1994, "94"},
    {"yyy", k1994, "994"},
    {"y", k1994, "4"},
    {"yyyyy", k1994, "19944"},
    {"\"le \"dd", k1994, "le 05"},
    {"dd\"mm", k1994, "05mm"},                  // ends inside the quotes
    {"x dd", k1994, "x 05"},                    // a letter that starts no code
    {"DD-MM", k1994, "DD-MM"},                  // codes are lower case
    {"", k1994, ""},
};

TEST(DateFormat, Pictures) {
  for (const PictureCase& c : kPictures) {
    char out[64];
    date_format(out, sizeof out, c.m, c.picture);
    EXPECT_STREQ(out, c.text) << c.picture;
  }
}

// What a picture wrote reads back to the moment, and a text that does not
// follow its picture, or names no moment, reads as nothing.
TEST(DateRead, TextsOfAPictureReadBackToTheirMoment) {
  // Two-digit years take their century on reading: 94 becomes 1994 and 24 becomes 2024. Where read
  // is false, m is unused.
  struct Case {
    const char* picture;
    const char* text;
    bool read;
    DateTime m;
  } cases[] = {
      {"yyyy-mm-dd hh24:mi:ss", "1994-03-05 14:07:02", true, k1994},
      {"dd-mm-yyyy hh24:mi:ss", "05-03-1994 14:07:02", true, k1994},
      {"dd.mm.yy hh12:mi:ss am", "05.03.94 02:07:02 pm", true, k1994},
      {"mm/dd/yyyy hh:mi:ss p.m.", "03/05/1994 12:00:00 a.m.", true, moment(1994, 3, 5, 0, 0, 0)},
      {"\"le \"dd/mm/yyyy hh24:mi:ss", "le 05/03/1994 14:07:02", true, k1994},
      {"dd/mm/yy hh24:mi:ss", "29/02/24 23:59:59", true, moment(2024, 2, 29, 23, 59, 59)},
      {"yyyy-mm-dd hh24:mi:ss", "1994-02-29 00:00:00", false, {}},  // no such day
      {"yyyy-mm-dd hh24:mi:ss", "1994-03-05 24:00:00", false, {}},
      {"yyyy-mm-dd hh24:mi:ss", "1994-03-05 14:07", false, {}},     // cut short
      {"yyyy-mm-dd hh24:mi:ss", "1994-03-05 14:07:02x", false, {}}, // more than the picture
      {"yyyy-mm-dd hh24:mi:ss", "1994/03/05 14:07:02", false, {}},
      {"yyyy-mm-dd hh24:mi:ss", "", false, {}},
      {"hh12:mi am", "13:00 pm", false, {}},
  };
  for (const Case& c : cases) {
    DateTime m{};
    EXPECT_EQ(date_read(c.text, c.picture, &m), c.read) << c.text;
    if (!c.read) continue;
    char again[64];
    date_format(again, sizeof again, m, c.picture);
    EXPECT_STREQ(again, c.text);
    DateTime want = c.m;
    want.hundredths = 0;
    // Compares bytes, so the hundredths, which none of these pictures carry, must be zero as well.
    EXPECT_EQ(std::memcmp(&m, &want, sizeof m), 0) << c.text;
  }
}

TEST(DateFormat, TheResultMustFitTheBuffer) {
  // Ten characters and the terminator fit exactly; one byte less is refused instead of cut short.
  char out[11];
  date_format(out, sizeof out, k1994, "yyyy-mm-dd");
  EXPECT_STREQ(out, "1994-03-05");
  EXPECT_EQ(err_catch([&] { date_format(out, 10, k1994, "yyyy-mm-dd"); }), VAL_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(err_catch([&] { date_format(nullptr, 10, k1994, "yyyy"); }), VAL_ERR_NO_BUFFER);
}

TEST(DateStamp, NineteenDigitsBothWays) {
  DateTime m = moment(1995, 7, 3, 8, 9, 10);
  DateStamp s{};
  date_pack(s.date, m);
  s.sequence = 42;
  uint8_t payload[DATE_STAMP_SIZE];
  date_stamp_write(payload, s);
  char out[VAL_TEXT_BUFFER];
  ts_to_str(out, sizeof out, payload);
  // Fourteen digits of date and time, 19950703080910, then the sequence padded to five digits,
  // 00042.
  EXPECT_STREQ(out, "1995070308091000042");

  uint8_t back[DATE_STAMP_SIZE] = {};
  str_to_ts(back, out);
  EXPECT_EQ(std::memcmp(back, payload, DATE_STAMP_SIZE), 0);
  EXPECT_EQ(date_stamp_read(back).sequence, 42);
  EXPECT_EQ(date_stamp_read(back).date, s.date);
}

TEST(DateStamp, TextsOrderAsTheMoments) {
  // The third and fourth texts differ by one second while the sequence falls from 43 to 0, so the
  // date must rank before the sequence. The last ends in 65535, the largest 16-bit sequence.
  // Fixed-width digits let strcmp give the same order as the moments.
  const char* ordered[] = {"1970010100000000000", "1995070308091000042", "1995070308091000043",
                           "1995070308091100000", "2033123123595965535"};
  for (size_t i = 1; i < sizeof ordered / sizeof ordered[0]; ++i) {
    uint8_t a[DATE_STAMP_SIZE], b[DATE_STAMP_SIZE];
    str_to_ts(a, ordered[i - 1]);
    str_to_ts(b, ordered[i]);
    DateStamp sa = date_stamp_read(a), sb = date_stamp_read(b);
    EXPECT_TRUE(sa.date < sb.date || (sa.date == sb.date && sa.sequence < sb.sequence)) << ordered[i];
    EXPECT_LT(std::strcmp(ordered[i - 1], ordered[i]), 0);
  }
}

TEST(DateStamp, ATooSmallBufferIsRefused) {
  uint8_t payload[DATE_STAMP_SIZE];
  str_to_ts(payload, "1995070308091000042");
  // Room for the 19 digits but not for their terminator.
  char out[DATE_STAMP_TEXT_LENGTH];
  EXPECT_EQ(err_catch([&] { ts_to_str(out, sizeof out, payload); }), VAL_ERR_BUFFER_TOO_SMALL);
}

// The value routines of the date types show a moment through the regional pictures.
class DateValues : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/date_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* old = std::getenv("QUILLSTAR_WININI");
    // Kept apart from the value because a variable set to nothing and one not set are restored
    // differently.
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    use_profile("");
  }
  void TearDown() override {
    if (had_old_) {
      setenv("QUILLSTAR_WININI", old_.c_str(), 1);
    } else {
      unsetenv("QUILLSTAR_WININI");
    }
    // The pictures outlive the test, so they are read again once the variable is back; otherwise
    // later tests would format with this profile.
    app_intl_read();
    std::filesystem::remove_all(dir_);
  }
  // Reads the pictures from a profile holding these lines.
  void use_profile(const std::string& lines) {
    std::string path = dir_ + "/win.ini";
    // The unnamed stream closes at the end of the statement, so the lines are on disk before
    // app_intl_read opens the file.
    std::ofstream(path) << lines;
    setenv("QUILLSTAR_WININI", path.c_str(), 1);
    app_intl_read();
  }
  std::string dir_, old_;
  bool had_old_ = false;
};

TEST_F(DateValues, DateTextUsesBothPictures) {
  char out[VAL_TEXT_BUFFER];
  date_to_str(out, sizeof out, &k1994);
  EXPECT_STREQ(out, "1994-03-05 14:07:02");
  use_profile("[intl]\niDate=1\nsDate=.\niTime=0\nsTime=:\n");
  date_to_str(out, sizeof out, &k1994);
  EXPECT_STREQ(out, "05.03.1994 02:07:02 pm");
  // This profile says nothing about time, and the text returns to 24 hours: a new read starts from
  // the defaults and does not keep the earlier iTime=0.
  use_profile("[intl]\niDate=0\nsDate=/\n");
  date_to_str(out, sizeof out, &k1994);
  EXPECT_STREQ(out, "03/05/1994 14:07:02");
}

TEST_F(DateValues, PackedDateTextUnpacksFirst) {
  DatePacked p = 0;
  date_pack(p, moment(1996, 2, 29, 10, 5, 9, 50));
  char out[VAL_TEXT_BUFFER];
  pkdate_to_str(out, sizeof out, &p);
  EXPECT_STREQ(out, "1996-02-29 10:05:09");
}

// The text is ignored: DATE and PKDATE take the moment of the call; past
// 2033 the packed one holds the last moment it can.
TEST_F(DateValues, FromTextTakesTheCurrentMoment) {
  struct Row {
    DateTime clock;
    DateTime packed;
  };
  const Row rows[] = {
      {moment(1996, 2, 29, 10, 5, 9, 50), moment(1996, 2, 29, 10, 5, 9)},
      {moment(2033, 12, 31, 23, 59, 59, 99), DATE_PACKED_LAST},
      {moment(2034, 3, 15, 12, 0, 0), DATE_PACKED_LAST},
      {moment(2100, 6, 1, 8, 30, 0), DATE_PACKED_LAST},
  };
  MovedClock clock(rows[0].clock);
  for (const Row& r : rows) {
    clock.set(r.clock);
    DateTime value;
    str_to_date(&value, "1900-01-01 never read");
    EXPECT_TRUE(same_moment(value, r.clock)) << r.clock.year;
    DatePacked packed = 0;
    // Must not raise even for 2100: the current moment is clamped as date_pack does it, not
    // refused as by date_pack_exact.
    ASSERT_EQ(err_catch([&] { str_to_pkdate(&packed, "1900-01-01"); }), 0) << r.clock.year;
    DateTime back;
    date_unpack(back, packed);
    EXPECT_TRUE(same_moment(back, r.packed)) << r.clock.year;
  }
}

}  // namespace
