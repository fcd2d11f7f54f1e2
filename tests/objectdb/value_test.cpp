/*
 * Runs the value layer's calls on small values of each type code: ordering, like, copying, taking
 * the old half, reference counts and debug text. The fixture supplies type records, routine
 * records and text blocks; the tests put payload bytes or block handles into BdValueRoom objects
 * with bd_value_set and hand these to the calls. Text blocks are counted, and the fixture gives
 * back one reference for each at the end, so a test that adds references must give back its own.
 */
#include "objectdb/value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "bd_fixture.h"

namespace {

using bd_test::BdTest;

// Type records for the codes the fixture schema lacks, built like the
// compiled ones: code, width, by-reference and link flags, compare routine.
class ValueTest : public BdTest {
 protected:
  MetaTypeRecord* type(uint16_t code, uint16_t width, bool byref, ValCompare compare, ValLike like) {
    // A code the schema already has keeps its own record, and the other arguments are then
    // ignored. The caller's width check is what ties its table to such a record.
    if (MetaTypeRecord* t = bd_type(code)) return t;
    MetaTypeRecord& t = types_.emplace_back();
    set<27, 2>(t, code);
    set<27, 36>(t, width);
    set<27, 4>(t, byref);
    set<27, 0>(t, code == VAL_CONN_1 || code == VAL_CONN_N || code == VAL_ROLE || code == VAL_CHOIX);
    // Both routines go into fields of one generic pointer type. The cast is allowed, but the
    // pointer must be cast back to its own type before it is called.
    t.field[meta_field<27, 8>()].record = routine(reinterpret_cast<ResRoutine>(compare));
    t.field[meta_field<27, 16>()].record = routine(reinterpret_cast<ResRoutine>(like));
    bd_type_set(code, &t);
    return &t;
  }
  ResCell* routine(ResRoutine fn) {
    // No routine gives a null cell, which is how a type without its own compare or like is
    // recorded.
    if (!fn) return nullptr;
    MetaRoutineRecord& r = routines_.emplace_back();
    r.field[meta_field<24, 44>()].routine = fn;
    return r.field;
  }
  template <uint16_t Table, uint16_t Offset, class R>
  void set(R& r, uint64_t v) { r.field[meta_field<Table, Offset>()].number = v; }

  MmHandle text_block(const char* s) {
    MmHandle h = val_text_new(s);
    blocks_.push_back(h);
    return h;
  }
  void TearDown() override {
    for (MmHandle h : blocks_) mm_release(h, 0);
    BdTest::TearDown();
  }

  // A deque leaves earlier elements in place when emplace_back adds one. The type registry and the
  // routine fields hold pointers into these records, which a growing vector would move.
  std::deque<MetaTypeRecord> types_;
  std::deque<MetaRoutineRecord> routines_;
  std::vector<MmHandle> blocks_;
};

// Gives the bytes in host order. The table below counts on little-endian: 256 as a uint32_t is 0,
// 1, 0, 0 and 1 is 1, 0, 0, 0.
template <class T>
std::vector<uint8_t> bytes(T v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

TEST_F(ValueTest, AnObjectKeyIsEighteenBytes) {
  EXPECT_EQ(sizeof(BdObjectKey), 18u);
  BdObjectKey k{};
  bd_key_set(&k, 0x01000007);
  EXPECT_EQ(uint32_t{k.type}, VAL_CONN_1);
  EXPECT_EQ(k.null, 0);
  EXPECT_EQ(bd_key_handle(&k), 0x01000007u);
  // Handle 0 makes a null key: it raises the null flag and still reads back as 0.
  bd_key_set(&k, 0);
  EXPECT_EQ(k.null, 1);
  EXPECT_EQ(bd_key_handle(&k), 0u);
}

// Every type: the order of two values, and nulls before any value.
TEST_F(ValueTest, EveryTypeComparesByItsOwnOrderWithNullsFirst) {
  struct Case {
    uint16_t code, width;
    bool byref;
    ValCompare compare;
    ValLike like;
    std::vector<uint8_t> a, b;
    int16_t expected;
  };
  MmHandle abc = text_block("abc"), abd = text_block("abd"), upper = text_block("ABC");
  const std::vector<uint8_t> lo8 = {1, 0, 0, 0, 0, 0, 0, 0}, hi8 = {0, 1, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> lo16(16, 0), hi16(16, 0);
  hi16[15] = 1;
  // The values are picked to tell the orders apart. VAL_DOMAINE compares numbers, so 256 against 1
  // gives 1, while VAL_CLE gives -1 because the first byte, 0 against 1, decides. One byte, 0xC8,
  // is 200 as VAL_UCHAR and sorts after 1, but -56 as VAL_CHAR and sorts before it. cmp_conn_1
  // answers 1 for 7 against 9, the reverse of the numeric order.
  const Case cases[] = {
      {VAL_UINT, 2, false, nullptr, nullptr, bytes<uint16_t>(65535), bytes<uint16_t>(1), 1},
      {VAL_INT, 2, false, nullptr, nullptr, bytes<int16_t>(-1), bytes<int16_t>(1), -1},
      {VAL_UDINT, 4, false, nullptr, nullptr, bytes<uint32_t>(0xFFFFFFFF), bytes<uint32_t>(1), 1},
      {VAL_DINT, 4, false, nullptr, nullptr, bytes<int32_t>(-1), bytes<int32_t>(1), -1},
      {VAL_BOOL, 2, false, nullptr, nullptr, bytes<uint16_t>(0), bytes<uint16_t>(1), -1},
      {VAL_DREAL, 8, false, nullptr, nullptr, bytes<double>(-2.5), bytes<double>(1.0), -1},
      {VAL_REAL, 8, false, nullptr, nullptr, bytes<double>(0), bytes<double>(0), 0},
      {VAL_UCHAR, 1, false, nullptr, nullptr, bytes<uint8_t>(200), bytes<uint8_t>(1), 1},
      {VAL_CHAR, 1, false, nullptr, nullptr, bytes<int8_t>(-56), bytes<int8_t>(1), -1},
      {VAL_CONN_1, 4, false, cmp_conn_1, nullptr, bytes<uint32_t>(7), bytes<uint32_t>(9), 1},
      {VAL_CHAINE, 4, true, cmp_chaine, like_chaine, bytes(abc), bytes(abd), -1},
      {VAL_IDENT, 4, true, cmp_chaine, like_chaine, bytes(abd), bytes(abc), 1},
      {VAL_TEXTE, 4, true, cmp_chaine, like_chaine, bytes(abc), bytes(abc), 0},
      {VAL_DATE, 8, false, nullptr, nullptr, lo8, hi8, 1},
      {VAL_CONN_N, 4, false, nullptr, nullptr, bytes<uint32_t>(256), bytes<uint32_t>(1), -1},
      {VAL_CLE, 4, false, nullptr, nullptr, bytes<uint32_t>(256), bytes<uint32_t>(1), -1},
      {VAL_DOMAINE, 4, false, nullptr, nullptr, bytes<uint32_t>(256), bytes<uint32_t>(1), 1},
      {VAL_HM, 4, true, nullptr, nullptr, bytes<uint32_t>(2), bytes<uint32_t>(1), 1},
      {VAL_COORD_X, 4, false, nullptr, nullptr, bytes<int32_t>(-5), bytes<int32_t>(3), -1},
      {VAL_COORD_Y, 4, false, nullptr, nullptr, bytes<int32_t>(5), bytes<int32_t>(-3), 1},
      {VAL_RECT, 16, false, nullptr, nullptr, lo16, hi16, -1},
      {VAL_POINT, 8, false, nullptr, nullptr, hi8, lo8, -1},
      {VAL_FONTE, 8, false, nullptr, nullptr, lo8, lo8, 0},
      {VAL_COULEUR, 6, false, nullptr, nullptr, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 2}, -1},
      {VAL_ROLE, 4, false, nullptr, nullptr, bytes<uint32_t>(256), bytes<uint32_t>(1), -1},
      {VAL_NOCASE, 4, true, cmp_nocase, like_chaine, bytes(abc), bytes(upper), 0},
      {VAL_PRINT, 4, true, nullptr, nullptr, bytes<uint32_t>(1), bytes<uint32_t>(1), 0},
      {VAL_CHOIX, 4, false, nullptr, nullptr, bytes<uint32_t>(1), bytes<uint32_t>(2), -1},
      {VAL_UINT2, 4, false, nullptr, nullptr, bytes<uint32_t>(0x10000), bytes<uint32_t>(1), -1},
      {VAL_HM_HIERAR, 4, true, nullptr, nullptr, bytes<uint32_t>(3), bytes<uint32_t>(3), 0},
      {VAL_TS, 6, false, nullptr, nullptr, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 1, 0}, -1},
      {VAL_PKDATE, 4, false, nullptr, nullptr, bytes<uint32_t>(256), bytes<uint32_t>(1), -1},
      {VAL_CODE, 4, true, nullptr, nullptr, bytes<uint32_t>(1), bytes<uint32_t>(2), -1},
  };
  // A type code added without a row stops the test here. The count does not notice a code that is
  // listed twice.
  ASSERT_EQ(std::size(cases), VAL_TYPE_COUNT);
  for (const Case& c : cases) {
    MetaTypeRecord* t = type(c.code, c.width, c.byref, c.compare, c.like);
    ASSERT_EQ(t->width(), c.width) << c.code;
    EXPECT_EQ(bd_type_compare(t, 0, 0, c.a.data(), c.b.data()), c.expected) << c.code;
    // The two numbers are the null flags of the left and right value, and once one is set the
    // payloads no longer count: 65535 against 1 gives 1 as VAL_UINT, then -1, 1 and 0 under the
    // flags.
    EXPECT_EQ(bd_type_compare(t, 1, 0, c.a.data(), c.b.data()), -1) << c.code;
    EXPECT_EQ(bd_type_compare(t, 0, 1, c.a.data(), c.b.data()), 1) << c.code;
    EXPECT_EQ(bd_type_compare(t, 1, 1, c.a.data(), c.b.data()), 0) << c.code;
    // The same through whole values, and a copy that keeps both halves.
    BdValueRoom a{}, b{}, copy{};
    bd_value_set(&a, c.code, c.a.data());
    bd_value_set(&b, c.code, c.b.data());
    // Puts b's bytes into the previous half of a and marks that half as not null, so the old value
    // taken from a further down must compare equal to b.
    std::memcpy(bd_value_previous(&a), c.b.data(), c.width);
    a.prev_null = 0;
    EXPECT_EQ(bd_value_compare(&a, &b), c.expected) << c.code;
    // A type with a like routine answers what the routine answers; the others match only on
    // equality. VAL_COORD_X with -5 and 3 gives 0, VAL_FONTE with equal bytes gives 1.
    EXPECT_EQ(bd_value_like(&a, &b), c.like ? c.like(a.payload(), b.payload()) : c.expected == 0)
        << c.code;
    bd_value_copy(&copy, &a);
    // The length is the header plus two widths, so the previous half is compared too: 32 payload
    // bytes for VAL_RECT.
    EXPECT_EQ(std::memcmp(&copy, &a, sizeof(BdValue) + 2 * c.width), 0) << c.code;
    BdValueRoom old{};
    bd_value_take_old(&old, &a);
    EXPECT_EQ(old.null, 0);
    EXPECT_EQ(bd_value_compare(&old, &b), 0) << c.code;
  }
}

TEST_F(ValueTest, NullsMatchOnlyNullsAndTheOldHalfKeepsItsNullFlag) {
  MetaTypeRecord* chaine = bd_type(VAL_CHAINE);
  // No record is built in this test, so VAL_CHAINE has to come from the fixture schema.
  ASSERT_NE(chaine, nullptr);
  MmHandle h = text_block("caf\xE9"), pattern = text_block("CAF*");
  BdValueRoom v{}, p{}, none{};
  bd_value_set(&v, VAL_CHAINE, &h);
  bd_value_set(&p, VAL_CHAINE, &pattern);
  bd_value_set(&none, VAL_CHAINE, nullptr);
  EXPECT_EQ(bd_value_like(&none, &none), 1);
  EXPECT_EQ(bd_value_like(&v, &none), 0);
  EXPECT_EQ(bd_value_like(&none, &p), 0);
  // The expected value is the routine's own answer, so this checks that the call reaches
  // like_chaine with both payloads, not what the pattern matches.
  EXPECT_EQ(bd_value_like(&v, &p), like_chaine(v.payload(), p.payload()));
  EXPECT_EQ(bd_value_compare(&none, &v), -1);
  // A pair whose previous half is null gives a null old value.
  v.prev_null = 1;
  BdValueRoom old{};
  bd_value_take_old(&old, &v);
  EXPECT_EQ(old.null, 1);
  EXPECT_EQ(old.change, 0);
  EXPECT_EQ(uint32_t{old.type}, VAL_CHAINE);
  // A value without a known type cannot be ordered.
  BdValueRoom untyped{};
  EXPECT_EQ(err_catch([&] { bd_value_compare(&untyped, &untyped); }), BD_ERR_INVALID);
}

TEST_F(ValueTest, CopyingTakesNoReferenceAndOwningSharesBelowTheThreshold) {
  MmHandle h = text_block("partag\xE9");
  BdValueRoom v{}, copy{};
  bd_value_set(&v, VAL_CHAINE, &h);
  bd_value_copy(&copy, &v);
  // Both values now hold the same handle on a single reference, so only one of them may release it
  // until bd_value_addref has run.
  EXPECT_EQ(mm_ref_count(h), 1);
  bd_value_addref(&copy);
  EXPECT_EQ(mm_ref_count(h), 2);
  bd_value_release(&copy);
  EXPECT_EQ(mm_ref_count(h), 1);
  // 100 references with threshold 100: one more holder shares the block.
  for (int i = 1; i < 100; ++i) mm_add_ref(h);
  bd_value_own_handle(&copy, 100);
  // The loop brought the count from 1 to 100, which is not above the threshold, so owning adds one
  // and the handle stays the same.
  EXPECT_EQ(mm_ref_count(h), 101);
  EXPECT_EQ(bd_key_handle(&copy), h);
  // 101 references: the new holder gets a copy of its own, written apart.
  BdValueRoom other{};
  bd_value_copy(&other, &v);
  bd_value_own_handle(&other, 100);
  MmHandle dup;
  std::memcpy(&dup, other.payload(), sizeof dup);
  // Must hold before the write below: with a shared block, changing the first letter would change
  // both texts.
  ASSERT_NE(dup, h);
  EXPECT_EQ(mm_ref_count(dup), 1);
  EXPECT_EQ(mm_ref_count(h), 101);
  static_cast<char*>(mm_deref(dup, 1))[0] = 'P';
  EXPECT_STREQ(static_cast<const char*>(mm_deref(h, 0)), "partag\xE9");
  EXPECT_STREQ(static_cast<const char*>(mm_deref(dup, 0)), "Partag\xE9");
  // Bit 15: the value's own reference moves from the old block to the copy.
  BdValueRoom owner{};
  bd_value_copy(&owner, &v);
  bd_value_own_handle(&owner, 100 | BD_OWN_HOLDS_REF);
  MmHandle moved;
  std::memcpy(&moved, owner.payload(), sizeof moved);
  // The old block drops from 101 to 100 as the value's reference leaves it. The copy counts 2,
  // that reference and the new holder's, hence the two releases that follow.
  EXPECT_EQ(mm_ref_count(h), 100);
  EXPECT_EQ(mm_ref_count(moved), 2);
  mm_release(moved, 0);
  mm_release(moved, 0);
  mm_release(dup, 0);
  // Takes the count from 100 down to 1, the reference TearDown releases.
  for (int i = 0; i < 99; ++i) mm_release(h, 0);
  // Null values and types not held by reference own nothing.
  BdValueRoom number{};
  // The number has the bits of a live handle. VAL_DOMAINE is not held by reference, so the block's
  // count must not move.
  uint32_t n = h;
  bd_value_set(&number, VAL_DOMAINE, &n);
  bd_value_own_handle(&number, 100);
  EXPECT_EQ(mm_ref_count(h), 1);
}

TEST_F(ValueTest, DebugTextOfEachHalf) {
  char text[64];
  BdValueRoom v{};
  uint32_t n = 4242;
  bd_value_set(&v, VAL_DOMAINE, &n);
  bd_value_format(text, sizeof text, &v, 0);
  EXPECT_STREQ(text, "4242");
  // The last argument picks the half, 0 for the current and 1 for the previous one, which is null
  // here because only the current half was set.
  bd_value_format(text, sizeof text, &v, 1);
  EXPECT_STREQ(text, "NULL");
  int32_t r[4] = {1, -2, 3, -4};
  bd_value_set(&v, VAL_RECT, r);
  bd_value_format(text, sizeof text, &v, 0);
  EXPECT_STREQ(text, "1 -2 3 -4");
  MmHandle h = text_block("long");
  bd_value_set(&v, VAL_TEXTE, &h);
  bd_value_format(text, sizeof text, &v, 0);
  EXPECT_STREQ(text, "???");
  bd_value_set(&v, VAL_CHAINE, &h);
  bd_value_format(text, sizeof text, &v, 0);
  EXPECT_STREQ(text, "long");
}

}  // namespace
