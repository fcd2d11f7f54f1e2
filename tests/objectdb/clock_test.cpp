// The database with its clock past what the packed form holds (1970 to
// 2033): objects are still created, with unique ids that stay unique; the
// reviewed document still loads and saves to its bytes; the dates the program
// makes hold the last moment the packed form can, so that a later one never
// reads older; and a stamp typed past the range is still refused, with its
// message.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "../foundation/clock_fixture.h"
#include "foundation/res.h"
#include "image_fixture.h"
#include "objectdb/doc_convert.h"

namespace {

struct Clock {
  const char* name;
  DateTime at;
};

const Clock kLateClocks[] = {
    {"March2034", {2034, 3, 15, 12, 30, 5, 42}},
    {"June2100", {2100, 6, 1, 8, 0, 59, 0}},
};

// The last second the packed form holds, just before the clocks above.
constexpr DateTime kJustBefore = {DATE_PACKED_LAST_YEAR, 12, 31, 23, 59, 58, 0};

DateTime unpacked(DatePacked p) {
  DateTime m;
  date_unpack(m, p);
  return m;
}

std::string shown(const DateTime& m) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{m.year}, unsigned{m.month},
                unsigned{m.day}, unsigned{m.hour}, unsigned{m.minute}, unsigned{m.second});
  return text;
}

class LateClock : public ImageFixture, public testing::WithParamInterface<Clock> {
 protected:
  // Set before the fixture opens its base, and in place until it has closed it.
  MovedClock clock_{GetParam().at};

  // A PKDATE value made the way the program makes one: the current moment.
  DatePacked made_now() {
    DatePacked p = 0;
    str_to_pkdate(&p, "");
    return p;
  }
  DatePacked read_pkdate(const BdObjectKey& o) {
    BdValueRoom v{};
    bd_attr_read_raw(&o, attr("valeurs", "v_pkdate"), &v);
    EXPECT_FALSE(v.null);
    DatePacked p = 0;
    std::memcpy(&p, v.payload(), sizeof p);
    return p;
  }
};

TEST_P(LateClock, TheReviewedSampleIsBuiltLoadedAndSavedToItsBytes) {
  build_sample();
  std::string built = dump();
  write_text("sample.dqm", image_test::slurp(image_test::golden_path("sample.dqm")));
  MmHandle loaded = load("sample.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_TRUE(alerts.empty()) << alerts[0];
  EXPECT_EQ(dump_of(loaded), without_cle(built));
  bd_base_select(base_);
  ASSERT_EQ(save("again.dqm"), 1);
  image_test::expect_golden("sample.dqm", read_text("again.dqm"));
}

// The identifier index of "mot" refuses a duplicate id at the commit, so the
// commit going through shows the ids unique; each id holds the clock's moment
// with the year cut to the 6 bits the packed form keeps, and its text reads
// back as the same stamp.
TEST_P(LateClock, NewObjectsGetUniqueIdsWithTheirYearCutToSixBits) {
  constexpr int kObjects = 300;
  std::set<std::pair<DatePacked, uint16_t>> ids;
  bd_trans_begin();
  for (int i = 0; i < kObjects; ++i) {
    BdObjectKey k{};
    bd_service<BD_SVC_CREATE>(&k, cls("mot"));
    put_text(k, "mot", "nom", ("mot " + std::to_string(i)).c_str());
    DateStamp s = *bd_obj_unique_id(&k);
    ids.insert({s.date, s.sequence});
  }
  EXPECT_EQ(err_catch([] { bd_trans_end(); }), 0);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kObjects));

  DateTime expected = GetParam().at;
  expected.year = static_cast<uint16_t>(DATE_PACKED_FIRST_YEAR + ((expected.year - DATE_PACKED_FIRST_YEAR) & 63));
  expected.hundredths = 0;
  for (const auto& [date, sequence] : ids) {
    EXPECT_TRUE(same_moment(unpacked(date), expected)) << shown(unpacked(date));
    uint8_t stamp[DATE_STAMP_SIZE], back[DATE_STAMP_SIZE];
    date_stamp_write(stamp, DateStamp{date, sequence});
    char text[VAL_TEXT_BUFFER];
    ts_to_str(text, sizeof text, stamp);
    str_to_ts(back, text);
    EXPECT_EQ(std::memcmp(stamp, back, DATE_STAMP_SIZE), 0) << text;
  }
}

// A date made now, stored and read back, is the last moment the packed form
// holds, never older than one made a second before the end of the range; a
// DATE of a converted document at that clock packs to it too.
TEST_P(LateClock, DatesTheProgramMakesHoldTheLastMoment) {
  build_sample();
  BdObjectKey holders[2]{};
  BdObjectKey o{};
  BdIter it;
  bd_iter_open(&it, BD_IT_SCAN, nullptr, cls("valeurs"), &o);
  for (BdObjectKey& h : holders) {
    ASSERT_TRUE(bd_iter_next(&it));
    h = o;
  }
  bd_iter_close(&it);

  clock_.set(kJustBefore);
  bd_trans_begin();
  put(holders[0], "valeurs", "v_pkdate", made_now());
  bd_trans_end();
  clock_.set(GetParam().at);
  bd_trans_begin();
  put(holders[1], "valeurs", "v_pkdate", made_now());
  bd_trans_end();

  DatePacked earlier = read_pkdate(holders[0]), later = read_pkdate(holders[1]);
  EXPECT_TRUE(same_moment(unpacked(earlier), kJustBefore)) << shown(unpacked(earlier));
  EXPECT_TRUE(same_moment(unpacked(later), DATE_PACKED_LAST)) << shown(unpacked(later));
  EXPECT_GT(later, earlier);

  BdValueOf<8> date{};
  bd_value_set(&date, VAL_DATE, &GetParam().at);
  doc_conv_date_value(&date);
  EXPECT_EQ(uint32_t{date.type}, uint32_t{VAL_PKDATE});
  DatePacked converted = 0;
  std::memcpy(&converted, date.payload(), sizeof converted);
  EXPECT_TRUE(same_moment(unpacked(converted), DATE_PACKED_LAST)) << shown(unpacked(converted));
}

// A stamp text names its moment outright: one the packed form cannot hold is
// refused, and the error has the program's text.
TEST_P(LateClock, AStampTypedPastTheRangeIsRefusedWithItsMessage) {
  const DateTime& m = GetParam().at;
  char text[VAL_TEXT_BUFFER];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u%05u", unsigned{m.year}, unsigned{m.month},
                unsigned{m.day}, unsigned{m.hour}, unsigned{m.minute}, unsigned{m.second}, 7u);
  uint8_t stamp[DATE_STAMP_SIZE] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(err_catch([&] { str_to_ts(stamp, text); }), VAL_ERR_NOT_POSSIBLE) << text;
  const uint8_t untouched[DATE_STAMP_SIZE] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(stamp, untouched, DATE_STAMP_SIZE), 0);
  char message[VAL_TEXT_BUFFER];
  res_load_string(message, sizeof message, static_cast<uint16_t>(VAL_ERR_NOT_POSSIBLE));
  EXPECT_STREQ(message, "domaine de valeur indiqu\x82 mais pas possible");
}

INSTANTIATE_TEST_SUITE_P(Clocks, LateClock, testing::ValuesIn(kLateClocks),
                         [](const testing::TestParamInfo<Clock>& info) { return std::string(info.param.name); });

}  // namespace
