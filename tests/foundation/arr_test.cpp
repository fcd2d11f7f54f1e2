/*
 * Drives the paged array through its public calls and compares it with a std::vector, or with
 * values that follow from the index. Page 0 lies in the array's header block and later pages are
 * blocks of their own, whose handles stand in the header or, for large arrays, in table blocks.
 * Small pages of 4 elements make the tests cross page borders early. Iterators, cursors and table
 * locks are counted in the header, so many tests end by checking that the count is back to 0 and
 * that the heap is consistent.
 */
#include "foundation/arr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "foundation/arr_pages.h"
#include "foundation/mm_heap.h"

namespace {

ErrCode code_of(const std::function<void()>& work) { return err_catch(work); }

uint16_t g_compare_size = 4;  // the element size compare_elements reads

class Arr : public ::testing::Test {
 protected:
  void SetUp() override { mm_module_init(); }
  void TearDown() override { mm_module_term(); }

  // An array of 32-bit values 0..n-1 with 4 elements a page.
  static MmHandle numbers(uint32_t n, uint16_t per_page = 4, uint16_t growth = 4) {
    MmHandle a;
    arr_create(&a, 0, 4, per_page, growth);
    // Appending one at a time takes the array through each growth step on the way to n.
    for (uint32_t i = 0; i < n; ++i) arr_insert(a, ARR_END, &i, 1);
    return a;
  }
  static std::vector<uint32_t> values(MmHandle a) {
    std::vector<uint32_t> v(arr_count(a));
    // An empty array has no element 0 to start reading from.
    if (!v.empty()) arr_get(a, 0, v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }
  static std::vector<uint32_t> iota(uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = i;
    return v;
  }
  // Returns a copy, so no pointer into the block outlives the call. Only the fixed part is copied,
  // not the elements or handles behind it.
  static ArrHeader header(MmHandle a) { return *mm_deref_as<ArrHeader>(a, 0); }
};

TEST_F(Arr, CreateTakesPowersOfTwoAndDefaults) {
  MmHandle a;
  arr_create(&a, 0, 36, 0, 0);
  EXPECT_EQ(header(a).page_mask, 255);  // 16,384 / 36 = 455, down to 256
  EXPECT_EQ(header(a).growth_mask, 3);
  EXPECT_EQ(arr_element_size(a), 36);
  MmHandle b;
  // Neither 100 nor 6 is a power of two; they go down to 64 and 4, hence the masks 63 and 3.
  arr_create(&b, 10, 2, 100, 6);
  EXPECT_EQ(header(b).page_mask, 63);
  EXPECT_EQ(header(b).growth_mask, 3);
  EXPECT_EQ(arr_count(b), 10u);
  EXPECT_EQ(code_of([] {
              MmHandle c;
              arr_create(&c, 0, 0, 0, 0);
            }),
            ARR_ERR_ELEMENT_SIZE);
  arr_destroy(a);
  arr_destroy(b);
}

TEST_F(Arr, PagesComeAndGoWithTheCapacity) {
  MmHandle a;
  arr_create(&a, 0, 4, 4, 4);
  const uint32_t page0 = ARR_HEADER_SIZE + 4 * 4;
  EXPECT_EQ(mm_size(a), page0);  // capacity 4, all in the header block
  uint32_t v = 7;
  // Capacity stays above the count: 3 elements fit the 4 slots of page 0, while a 4th would fill
  // them and so already brings the next page.
  for (int i = 0; i < 3; ++i) arr_insert(a, ARR_END, &v, 1);
  EXPECT_EQ(mm_size(a), page0);
  arr_insert(a, ARR_END, &v, 1);  // the 4th: capacity 8, page 1 of 4 slots
  // The 4 bytes more are the handle of page 1, kept behind the slots of page 0.
  EXPECT_EQ(mm_size(a), page0 + 4);
  MmHandle page1 = arr_page_handle(mm_deref_as<ArrHeader>(a, 0), 1);
  EXPECT_EQ(mm_size(page1), 16u);
  arr_delete(a, ARR_END, 1);
  EXPECT_EQ(mm_size(a), page0);
  EXPECT_EQ(code_of([&] { mm_size(page1); }), MM_ERR_BAD_HANDLE);
  arr_insert(a, ARR_END, &v, 1);
  // Fetched anew because the former page 1 was freed with its handle.
  page1 = arr_page_handle(mm_deref_as<ArrHeader>(a, 0), 1);
  arr_insert(a, ARR_END, &v, 1);  // the 5th changes no page
  EXPECT_EQ(arr_page_handle(mm_deref_as<ArrHeader>(a, 0), 1), page1);
  EXPECT_EQ(mm_size(page1), 16u);
  arr_destroy(a);
}

// Past 64 slots the last page doubles instead of growing by the step, up to
// a full page; shrinking gives the slots back the same way.
TEST_F(Arr, ALongLastPageGrowsByDoubling) {
  MmHandle a = numbers(63, 256);
  // Holds only while page 0 is the sole page, because page handles would add to the block's size.
  auto slots = [&] { return (mm_size(a) - ARR_HEADER_SIZE) / 4; };
  EXPECT_EQ(slots(), 64u);
  struct Step {
    uint32_t count, header_slots;
  };
  // As above, a full page 0 grows ahead of need: 64 elements already take 128 slots, and 127 still
  // fit them. At 255 the page has its full 256 slots and cannot double again.
  for (Step st : {Step{64, 128}, Step{127, 128}, Step{128, 256}, Step{255, 256}}) {
    while (arr_count(a) < st.count) arr_insert(a, ARR_END, nullptr, 1);
    EXPECT_EQ(slots(), st.header_slots) << st.count;
  }
  arr_insert(a, ARR_END, nullptr, 1);  // 256: page 1 begins with 4 slots
  MmHandle page1 = arr_page_handle(mm_deref_as<ArrHeader>(a, 0), 1);
  EXPECT_EQ(mm_size(page1), 16u);
  arr_insert(a, ARR_END, nullptr, 65);  // 321: page 1 has 65 elements, 128 slots
  EXPECT_EQ(mm_size(page1), 128u * 4);
  EXPECT_EQ(arr_delete(a, 0, 311), 10u);
  // Back below 64 slots the step of 4 applies again: 10 elements take 12 slots.
  EXPECT_EQ(slots(), 12u);
  arr_destroy(a);
}

// Random inserts, deletes and puts against a vector, for several shapes.
struct Shape {
  // A per_page of 0 asks for the default page size.
  uint16_t elem, per_page, growth;
};

class ArrShapes : public Arr, public ::testing::WithParamInterface<Shape> {};

TEST_P(ArrShapes, AgreeWithAVectorAcrossPageBoundaries) {
  const Shape sh = GetParam();
  MmHandle a;
  arr_create(&a, 0, sh.elem, sh.per_page, sh.growth);
  std::vector<uint8_t> model;
  // Seeded from the shape, so a failure repeats. The shapes {4, 4, 1} and {4, 4, 4} both get seed
  // 4004 and so run the same operations with different growth.
  std::mt19937 rng(sh.elem * 1000 + sh.per_page);
  uint8_t next = 0;
  for (int step = 0; step < 600; ++step) {
    uint32_t count = static_cast<uint32_t>(model.size() / sh.elem);
    uint32_t r = rng();
    // The position may equal count, which makes an insert there an append.
    uint32_t at = count ? r % (count + 1) : 0;
    // Inserts win two times out of three, and whenever fewer than 5 elements are left, so the
    // array grows overall and the branches below always find something to work on.
    if (r % 3 != 0 || count < 5) {
      uint16_t n = static_cast<uint16_t>(1 + (r >> 8) % 9);
      std::vector<uint8_t> src(n * sh.elem);
      for (uint8_t& b : src) b = next++;
      uint32_t where = r % 11 == 0 ? ARR_END : at;
      EXPECT_EQ(arr_insert(a, where, src.data(), n), count + n);
      uint32_t pos = where == ARR_END ? count : at;
      model.insert(model.begin() + pos * sh.elem, src.begin(), src.end());
    } else if (r % 2) {
      // An index equal to count is fine for an insert but not here, so it is pulled back to the
      // last element, and n is cut to what follows it.
      uint32_t first = std::min(at, count - 1);
      uint32_t n = std::min<uint32_t>(1 + (r >> 8) % 12, count - first);
      EXPECT_EQ(arr_delete(a, first, n), count - n);
      model.erase(model.begin() + first * sh.elem, model.begin() + (first + n) * sh.elem);
    } else {
      uint32_t first = std::min(at, count - 1);
      uint32_t n = std::min<uint32_t>(1 + (r >> 8) % 12, count - first);
      std::vector<uint8_t> src(n * sh.elem);
      for (uint8_t& b : src) b = next++;
      arr_put(a, first, src.data(), n);
      std::copy(src.begin(), src.end(), model.begin() + first * sh.elem);
    }
    ASSERT_EQ(arr_count(a) * sh.elem, model.size()) << step;
    std::vector<uint8_t> got(model.size());
    if (!got.empty()) arr_get(a, 0, got.data(), arr_count(a));
    // Comparing the whole content after each step names the very operation that went wrong.
    ASSERT_EQ(got, model) << step;
  }
  EXPECT_TRUE(mm_heap_consistent());
  arr_destroy(a);
}

// Sizes 3, 6 and 36 are no powers of two, so slots cannot be found by a shift. With 2 elements a
// page, an insert of up to 9 spans several pages.
INSTANTIATE_TEST_SUITE_P(Shapes, ArrShapes,
                         ::testing::Values(Shape{4, 4, 1}, Shape{4, 4, 4}, Shape{3, 8, 4}, Shape{6, 0, 16},
                                           Shape{1, 2, 2}, Shape{36, 16, 8}));

TEST_F(Arr, EndIndexesAppendAndDeleteFromTheEnd) {
  MmHandle a = numbers(6);
  uint32_t v = 100;
  arr_insert(a, ARR_END, &v, 1);
  v = 101;
  // An index past the end, here 50 with 7 elements, appends just as ARR_END does.
  arr_insert(a, 50, &v, 1);
  EXPECT_EQ(values(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 100, 101}));
  uint32_t last;
  arr_get(a, ARR_END, &last, 1);
  EXPECT_EQ(last, 101u);
  arr_delete(a, ARR_END, 1);
  EXPECT_EQ(values(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 100}));
  // A count of ARR_END means everything from the given index on.
  arr_delete(a, 2, ARR_END);
  EXPECT_EQ(values(a), (std::vector<uint32_t>{0, 1}));
  arr_destroy(a);
}

TEST_F(Arr, FindComparesWholeValuesOrBytes) {
  MmHandle w;
  arr_create(&w, 0, 2, 4, 4);
  const uint16_t words[] = {0x0102, 0x0201, 0x0303, 0x0201};
  arr_insert(w, 0, words, 4);
  uint32_t i = 99;
  uint16_t key = 0x0201;
  EXPECT_EQ(arr_find(w, &key, &i), 1);
  EXPECT_EQ(i, 1u);
  // The search starts at index 2 and so passes over the equal value at index 1.
  EXPECT_EQ(arr_find_field(w, &key, &i, 2, 0, 2), 1);
  EXPECT_EQ(i, 3u);
  uint8_t high = 0x03;
  // Compares one byte at offset 1 of each element, which is the high byte on a little-endian
  // machine; only 0x0303 has 3 there.
  EXPECT_EQ(arr_find_field(w, &high, &i, 0, 1, 1), 1);
  EXPECT_EQ(i, 2u);
  key = 0x0103;
  EXPECT_EQ(arr_find(w, &key, &i), 0);
  // The value is absent, so the count comes back unchanged at 4. The next call removes only one of
  // the two elements equal to 0x0201.
  EXPECT_EQ(arr_remove_value(w, &key), 4u);
  key = 0x0201;
  EXPECT_EQ(arr_remove_value(w, &key), 3u);
  MmHandle t;
  arr_create(&t, 0, 3, 4, 4);
  const uint8_t triples[] = {1, 2, 3, 4, 5, 6, 1, 2, 4};
  arr_insert(t, 0, triples, 3);
  // The first and third triple differ only in their last byte, so a comparison of two bytes would
  // stop at index 0.
  const uint8_t want[] = {1, 2, 4};
  EXPECT_EQ(arr_find(t, want, &i), 1);
  EXPECT_EQ(i, 2u);
  arr_destroy(w);
  arr_destroy(t);
}

// Arrays far past 16 bits of elements: with 4 elements a page the page
// handles outgrow the header block and move to table blocks, and come back
// when the array shrinks again; with one-byte and two-byte elements the count
// passes 2^20. Appends one at a time and in runs, gets, iteration, search,
// sort and deletes all agree with a vector.
struct Large {
  const char* name;
  uint16_t elem, per_page;
  uint32_t count;
};

const Large kLarge[] = {
    {"4 bytes, 4 a page", 4, 4, 70001},
    {"1 byte, default pages", 1, 0, (1u << 20) + 7},
};

// Scatters the index so that neighbours are out of order, then cuts the result to the element's
// width: index 1 gives 20737779 for 4 bytes and 243 for one. Four bytes skip the mask, because a
// shift by 32 is undefined.
uint32_t large_value(uint32_t i, uint16_t elem) {
  uint32_t v = (i * 2654435761u) >> 7;
  return elem == 4 ? v : v & ((1u << (8 * elem)) - 1);
}

// The array passes a comparator nothing but two addresses, so the element size has to come from
// g_compare_size, which must be set before a sort or search. The zeroed variables supply the
// missing high bytes of short elements on a little-endian machine.
int16_t compare_elements(const void* a, const void* b) {
  uint32_t x = 0, y = 0;
  std::memcpy(&x, a, g_compare_size), std::memcpy(&y, b, g_compare_size);
  return static_cast<int16_t>(x < y ? -1 : x > y);
}

TEST_F(Arr, HoldsCountsFarPastSixteenBits) {
  for (const Large& c : kLarge) {
    SCOPED_TRACE(c.name);
    MmHandle a;
    arr_create(&a, 0, c.elem, c.per_page, 4);
    std::vector<uint8_t> model(size_t(c.count) * c.elem);
    for (uint32_t i = 0; i < c.count; ++i) {
      uint32_t v = large_value(i, c.elem);
      std::memcpy(&model[size_t(i) * c.elem], &v, c.elem);
    }
    // Past 2^16 one at a time, the rest in runs of up to 60,000.
    uint32_t i = 0;
    for (; i < 70000; ++i) ASSERT_EQ(arr_insert(a, ARR_END, &model[size_t(i) * c.elem], 1), i + 1);
    while (i < c.count) {
      // The count of a single insert is a 16-bit number, so longer runs would not fit.
      auto n = static_cast<uint16_t>(std::min<uint32_t>(60000, c.count - i));
      ASSERT_EQ(arr_insert(a, ARR_END, &model[size_t(i) * c.elem], n), i + n);
      i += n;
    }
    // With 4 elements a page, 70001 elements need 17500 handles besides page 0, too many for the
    // header block. One-byte elements in pages of 16384 need only 64.
    EXPECT_EQ(header(a).tables != 0, c.per_page != 0);
    std::vector<uint8_t> got(model.size());
    arr_get(a, 0, got.data(), c.count);
    EXPECT_TRUE(got == model);
    uint32_t last = 0;
    arr_get(a, ARR_END, &last, 1);
    EXPECT_EQ(last, large_value(c.count - 1, c.elem));
    // Forward and backward walks.
    uint32_t e = 0, at = 0;
    bool same = true;
    ArrIter it;
    arr_iter_open(&it, a, &e);
    for (; arr_iter_next(&it); ++at) same = same && e == large_value(at, c.elem);
    arr_iter_close(&it);
    EXPECT_TRUE(same);
    EXPECT_EQ(at, c.count);
    // The index goes on from the count that the forward walk reached and has to arrive at 0.
    arr_riter_open(&it, a, &e);
    for (same = true; arr_riter_prev(&it);) same = same && e == large_value(--at, c.elem);
    arr_riter_close(&it);
    EXPECT_TRUE(same);
    EXPECT_EQ(at, 0u);
    // The first of two equal values, near the end.
    uint32_t probe = c.count - 5, found = 0;
    uint32_t key = large_value(probe, c.elem);
    arr_put(a, c.count - 2, &key, 1);
    ASSERT_EQ(arr_find(a, &key, &found), 1);
    // The value is known to stand at probe and again at count - 2, but one-byte values repeat far
    // earlier too. Hence only an upper bound is checked, along with the value actually found.
    EXPECT_LE(found, probe);
    EXPECT_EQ(std::memcmp(&model[size_t(found) * c.elem], &key, c.elem), 0);
    // Puts the old value back, since the sort below is compared with the original values.
    arr_put(a, c.count - 2, &model[size_t(c.count - 2) * c.elem], 1);
    // Sorted like a stable sort of the model; the binary search finds the first of a value.
    g_compare_size = c.elem;
    arr_sort(a, compare_elements);
    std::vector<uint32_t> sorted(c.count);
    for (uint32_t k = 0; k < c.count; ++k) sorted[k] = large_value(k, c.elem);
    std::stable_sort(sorted.begin(), sorted.end());
    arr_get(a, 0, got.data(), c.count);
    same = true;
    for (uint32_t k = 0; k < c.count; ++k) {
      uint32_t v = 0;
      std::memcpy(&v, &got[size_t(k) * c.elem], c.elem);
      same = same && v == sorted[k];
    }
    EXPECT_TRUE(same);
    uint32_t index = 0;
    EXPECT_EQ(arr_bsearch(a, &key, compare_elements, &index), 1);
    EXPECT_EQ(index, uint32_t(std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin()));
    // Down to a few elements: the handles return to the header block.
    EXPECT_EQ(arr_delete(a, 10, ARR_END), 10u);
    EXPECT_EQ(header(a).tables, 0u);
    for (uint32_t k = 0; k < 10; ++k) {
      uint32_t v = 0;
      arr_get(a, k, &v, 1);
      EXPECT_EQ(v, sorted[k]);
    }
    EXPECT_TRUE(mm_heap_consistent());
    arr_destroy(a);
  }
}

// A clone and an iterator's copy of an array with table blocks have tables of
// their own; changing the original changes neither.
TEST_F(Arr, CopiesOfLargeArraysHaveTheirOwnTables) {
  MmHandle a = numbers(70000);
  ASSERT_NE(header(a).tables, 0u);
  MmHandle c;
  arr_clone(&c, a);
  uint32_t e = 0, seen = 0;
  ArrIter it;
  arr_iter_open(&it, a, &e);
  uint32_t v = 5;
  // Changing the array while the iterator is open makes the iterator go on over a copy; that copy
  // and the clone must both keep all 70000 elements through the delete that follows.
  arr_put(a, 69999, &v, 1);
  arr_delete(a, 0, 60000);
  uint64_t sum = 0;
  while (arr_iter_next(&it)) sum += e, ++seen;
  arr_iter_close(&it);
  EXPECT_EQ(seen, 70000u);
  // The product passes 32 bits before it is halved, hence the cast.
  EXPECT_EQ(sum, uint64_t(69999) * 70000 / 2);
  EXPECT_EQ(values(c), iota(70000));
  EXPECT_EQ(arr_count(a), 10000u);
  arr_destroy(c);
  arr_destroy(a);
  EXPECT_TRUE(mm_heap_consistent());
}

// With only a few resident pages, a large array's pages are written out and
// read back as it is filled, walked and read.
TEST_F(Arr, LargeArraysSwapUnderAMemoryBound) {
  // Set before the array is filled. A page of 4096 values takes 16384 bytes, so the 2^20 elements
  // need 256 pages where only 6 may be resident.
  mm_page_limit_set(6);
  MmHandle a = numbers(1u << 20, 4096);
  EXPECT_LE(mm_page_count(), 6);
  EXPECT_FALSE(mm_swap_file_name(1).empty());
  uint32_t e = 0, at = 0;
  bool same = true;
  ArrIter it;
  arr_iter_open(&it, a, &e);
  for (; arr_iter_next(&it); ++at) same = same && e == at;
  arr_iter_close(&it);
  EXPECT_TRUE(same);
  EXPECT_EQ(at, 1u << 20);
  // These lie in pages 0, 73, 255 and 1, so the reads jump about instead of following the order of
  // the walk.
  for (uint32_t i : {7u, 300000u, 1048575u, 4096u}) {
    arr_get(a, i, &e, 1);
    EXPECT_EQ(e, i);
  }
  uint32_t key = 777777, found = 0;
  EXPECT_EQ(arr_find(a, &key, &found), 1);
  EXPECT_EQ(found, key);
  EXPECT_LE(mm_page_count(), 6);
  EXPECT_TRUE(mm_heap_consistent());
  arr_destroy(a);
}

// The checks come before anything is allocated: a header that could not
// hold its table, however large the count asked for.
TEST_F(Arr, TooLargeAHeaderRaisesBeforeAllocating) {
  MmHandle c;
  EXPECT_EQ(code_of([&] { arr_create(&c, ARR_MAX_COUNT, 1, 1, 1); }), ARR_ERR_TOO_MANY);
  // Nothing has been allocated in this test so far, so any free space in the heap would show that
  // the failed create had taken a block and given it back.
  EXPECT_EQ(mm_heap_free_bytes(), 0u);
  MmHandle a;
  arr_create(&a, 0, 16119, 4, 4);  // page 0 leaves no room for a table behind it
  std::vector<uint8_t> big(16119, 3);
  for (int i = 0; i < 3; ++i) arr_insert(a, ARR_END, big.data(), 1);
  // The 4th element would fill page 0 and call for a handle of page 1. The refusal comes before
  // any change, so the count stays at 3.
  EXPECT_EQ(code_of([&] { arr_insert(a, ARR_END, big.data(), 1); }), ARR_ERR_TOO_MANY);
  EXPECT_EQ(arr_count(a), 3u);
  arr_destroy(a);
}

TEST_F(Arr, CloneIsIndependent) {
  MmHandle a = numbers(11);
  MmHandle c;
  arr_clone(&c, a);
  uint32_t v = 500;
  // Element 9 lies in page 2, a block of its own, so this shows that the clone copied the pages
  // and not just their handles.
  arr_put(a, 9, &v, 1);
  EXPECT_EQ(values(c), iota(11));
  arr_destroy(a);
  EXPECT_EQ(values(c), iota(11));
  arr_destroy(c);
}

TEST_F(Arr, FirstPageAsAPlainTable) {
  MmHandle a = numbers(3);
  uint16_t n = 0;
  auto* p = static_cast<uint32_t*>(arr_lock_first_page(a, &n));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(p[2], 2u);
  EXPECT_EQ(mm_lock_count(a), 1);
  // The call returns with the header block still locked, and the caller has to release it.
  mm_unlock(a, 0);
  arr_destroy(a);
}

// Iterators.

TEST_F(Arr, IteratorReturnsWhatWasThereWhileTheLoopDeletesAndAdds) {
  MmHandle a = numbers(10);
  std::vector<uint32_t> seen;
  uint32_t v;
  ArrIter it;
  arr_iter_open(&it, a, &v);
  while (arr_iter_next(&it)) {
    seen.push_back(v);
    // The original values are distinct and the added ones start at 100, so this removes exactly
    // the element just returned. One removal and one insert a turn keep the count at 10.
    arr_remove_value(a, &v);  // delete the element just returned
    uint32_t added = 100 + v;     // and add at either end: the walk stops at 10
    arr_insert(a, v % 2 ? 0 : ARR_END, &added, 1);
  }
  arr_iter_close(&it);
  EXPECT_EQ(seen, iota(10));
  EXPECT_EQ(arr_count(a), 10u);
  EXPECT_EQ(header(a).locks, 0);
  arr_destroy(a);
}

// Whatever happens to the array midway, a walk in either direction goes on
// with the element it would have returned next, over its own copy.
TEST_F(Arr, AWalkGoesOnOverItsCopyWhateverHappensMidway) {
  struct Case {
    const char* name;
    std::function<void(MmHandle&)> change;  // sets the handle to 0 when it destroys the array
  };
  const std::vector<Case> cases = {
      {"delete all", [](MmHandle& a) { arr_delete(a, 0, ARR_END); }},
      {"insert in front", [](MmHandle& a) { arr_insert(a, 0, nullptr, 9); }},
      {"put", [](MmHandle& a) { arr_put(a, 5, "\1\1\1\1", 1); }},
      {"fill", [](MmHandle& a) { arr_fill_bytes(a, 0xEE); }},
      {"cursor", [](MmHandle& a) { ArrCursor c; *static_cast<uint32_t*>(arr_cursor_open(&c, a, 6)) = 66; }},
      {"destroy", [](MmHandle& a) {
         arr_destroy(a);
         a = 0;
       }},
  };
  for (const Case& c : cases) {
    for (bool reverse : {false, true}) {
      // With 13 elements in pages of 4, six steps stop inside page 1 from either end, after
      // element 5 going up and after element 7 going down.
      MmHandle a = numbers(13);
      std::vector<uint32_t> seen;
      uint32_t v;
      ArrIter it;
      (reverse ? arr_riter_open : arr_iter_open)(&it, a, &v);
      auto step = [&] { return reverse ? arr_riter_prev(&it) : arr_iter_next(&it); };
      for (int i = 0; i < 6 && step(); ++i) seen.push_back(v);
      c.change(a);
      // The iterator follows the fate of the array it was opened on: the handle stays the same
      // through changes and becomes 0 once the array is destroyed.
      EXPECT_EQ(it.opened, a) << c.name;
      while (step()) seen.push_back(v);
      // Noted before the close, which frees the copy.
      MmHandle copy = it.walked;
      arr_iter_close(&it);
      std::vector<uint32_t> want = iota(13);
      if (reverse) std::reverse(want.begin(), want.end());
      EXPECT_EQ(seen, want) << c.name << (reverse ? " reverse" : "");
      EXPECT_EQ(code_of([&] { mm_size(copy); }), MM_ERR_BAD_HANDLE) << c.name;  // gone with the close
      if (a) {
        EXPECT_EQ(header(a).locks, 0) << c.name;
        arr_destroy(a);
      }
    }
  }
}

// Runs give the elements page by page in place, mixed freely with single
// steps, in both directions; a change between runs leaves the later ones as
// the array was at open.
TEST_F(Arr, RunsWalkThePagesInPlace) {
  MmHandle a = numbers(23);  // pages of 4
  uint32_t e = 0;
  ArrIter it;
  arr_iter_open(&it, a, &e);
  std::vector<uint32_t> seen, sizes;
  EXPECT_EQ(arr_iter_next(&it), 1);
  seen.push_back(e);
  const void* run = nullptr;
  // The step before used up element 0, so the first run is the 3 elements left in page 0. The
  // single step after 12 elements shortens a run in the same way, which gives 3, 4, 4, 3, 4, 3.
  for (uint32_t n; (n = arr_iter_run(&it, &run));) {
    sizes.push_back(n);
    const auto* p = static_cast<const uint32_t*>(run);
    // Copied before the delete below, since the run points into the page itself.
    seen.insert(seen.end(), p, p + n);
    if (seen.size() == 8) arr_delete(a, 0, 20);
    if (seen.size() == 12 && arr_iter_next(&it)) seen.push_back(e);
  }
  EXPECT_EQ(arr_iter_next(&it), 0);
  arr_iter_close(&it);
  EXPECT_EQ(seen, iota(23));
  EXPECT_EQ(sizes, (std::vector<uint32_t>{3, 4, 4, 3, 4, 3}));
  arr_destroy(a);
  a = numbers(10);
  arr_riter_open(&it, a, &e);
  seen.clear();
  for (uint32_t n; (n = arr_iter_run(&it, &run));) {
    const auto* p = static_cast<const uint32_t*>(run);
    // A run lies in memory in rising order even on a backward walk, so it is read from its end:
    // first 9 and 8, then the single step gives 7.
    for (uint32_t k = n; k-- > 0;) seen.push_back(p[k]);
    if (arr_riter_prev(&it)) seen.push_back(e);
  }
  arr_riter_close(&it);
  std::vector<uint32_t> down = iota(10);
  std::reverse(down.begin(), down.end());
  EXPECT_EQ(seen, down);
  arr_destroy(a);
}

TEST_F(Arr, SixteenthIteratorOrTableRaisesAndNothingCarries) {
  MmHandle a = numbers(5);
  uint32_t v;
  std::vector<ArrIter> its(16);
  for (int i = 0; i < 15; ++i) arr_iter_open(&its[i], a, &v);
  EXPECT_EQ(code_of([&] { arr_iter_open(&its[15], a, &v); }), ARR_ERR_LOCKS);
  // One byte holds both counts: iterators in the upper four bits, tables in the lower four. Each
  // stops at 15, because a 16th table would carry into the iterators' count.
  EXPECT_EQ(header(a).locks, 0xF0);
  std::vector<ArrTable*> tables;
  for (int i = 0; i < 15; ++i) tables.push_back(arr_table_lock(a));
  EXPECT_EQ(code_of([&] { arr_table_lock(a); }), ARR_ERR_LOCKS);
  EXPECT_EQ(header(a).locks, 0xFF);
  for (ArrTable* t : tables) arr_table_unlock(t);
  for (int i = 0; i < 15; ++i) {
    uint32_t n = 0;
    while (arr_iter_next(&its[i])) EXPECT_EQ(v, n++);
    EXPECT_EQ(n, 5u);
    arr_iter_close(&its[i]);
  }
  EXPECT_EQ(header(a).locks, 0);
  arr_destroy(a);
}

TEST_F(Arr, AnErrorInsideALoopClosesTheIterator) {
  MmHandle a = numbers(20);
  ErrCode code = err_catch([&] {
    uint32_t v;
    ArrIter it;
    arr_iter_open(&it, a, &v);
    while (arr_iter_next(&it))
      if (v == 9) err_raise(4242);
  });
  EXPECT_EQ(code, 4242);
  // The raise leaves the lambda before any close is called, so the iterator has to give back its
  // lock as the stack unwinds.
  EXPECT_EQ(header(a).locks, 0);
  EXPECT_EQ(mm_lock_count(a), 0);
  arr_destroy(a);
}

// Cursors and tables.

TEST_F(Arr, CursorSeeksAcrossPagesAndDetachesIterators) {
  MmHandle a = numbers(11);
  uint32_t v;
  ArrIter it;
  arr_iter_open(&it, a, &v);
  {
    ArrCursor c;
    // With ARR_END the cursor opens on no element and gives null; it needs a seek before use.
    EXPECT_EQ(arr_cursor_open(&c, a, ARR_END), nullptr);
    // The order goes back and forth between pages 2, 0, 1, 2 and 0, so each seek has to change
    // page.
    for (uint32_t i : {9u, 0u, 5u, 10u, 3u}) {
      auto* p = static_cast<uint32_t*>(arr_cursor_seek(&c, i));
      EXPECT_EQ(*p, i);
      *p = 1000 + i;
    }
    MmHandle page2 = arr_page_handle(mm_deref_as<ArrHeader>(a, 0), 2);
    EXPECT_EQ(code_of([&] { arr_destroy(a); }), MM_ERR_LOCKED);
    EXPECT_EQ(mm_size(page2), 16u);  // refused before anything was freed
    arr_cursor_close(&c);
  }
  // The iterator was opened before the writes and must still return the old values, although the
  // array now holds the new ones.
  uint32_t n = 0;
  while (arr_iter_next(&it)) EXPECT_EQ(v, n++);
  arr_iter_close(&it);
  std::vector<uint32_t> want = iota(11);
  for (uint32_t i : {9u, 0u, 5u, 10u, 3u}) want[i] = 1000 + i;
  EXPECT_EQ(values(a), want);
  arr_destroy(a);
}

TEST_F(Arr, TableAddressesStayInTheirPage) {
  MmHandle a = numbers(12);  // three full pages of 4
  ArrTable* t = arr_table_lock(a);
  // Twelve elements fill three pages, and the capacity above the count brings a fourth, which is
  // empty.
  EXPECT_EQ(t->entries, 4u);
  ArrTableEntry* e = arr_table_entries(t);
  EXPECT_EQ(e[0].used, 4);
  EXPECT_EQ(e[3].used, 0);
  auto* last_of_page1 = static_cast<uint32_t*>(arr_table_element(t, 7));
  // Element 7 is slot 3 of page 1, so 3 times 4 bytes from the start of that page.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(last_of_page1), e[1].elements + 12);
  EXPECT_EQ(*last_of_page1, 7u);
  // The last argument is the power of two of the element size: 4 bytes is a shift of 2.
  EXPECT_EQ(arr_table_element_shift(t, 10, 2), arr_table_element(t, 10));
  uint32_t page;
  uint16_t slot;
  arr_table_split_index(t, 10, &page, &slot);
  EXPECT_EQ(page, 2u);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(header(a).locks, 1);
  arr_table_unlock(t);
  EXPECT_EQ(header(a).locks, 0);
  arr_fill_bytes(a, 0xAB);
  EXPECT_EQ(values(a), std::vector<uint32_t>(12, 0xABABABAB));
  arr_destroy(a);
}

// Compares instead of subtracting, because the difference of two 32-bit values does not fit the
// 16-bit result.
int16_t compare_u32(const void* a, const void* b) {
  uint32_t x, y;
  std::memcpy(&x, a, 4), std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

TEST_F(Arr, BinarySearchGivesTheFirstNotLess) {
  struct Case {
    std::vector<uint32_t> elems;
    uint32_t key;
    uint16_t found;
    uint32_t index;
  };
  // Without a match the index is where the key would go in: 6 gives 3, before the 7, and 12 gives
  // 6, the count. Among equal elements the first one wins, so the run of fours gives 1.
  const std::vector<Case> cases = {
      {{}, 5, 0, 0},
      {{1, 3, 5, 7, 9, 11}, 12, 0, 6},
      {{1, 3, 5, 7, 9, 11}, 0, 0, 0},
      {{1, 3, 5, 7, 9, 11}, 6, 0, 3},
      {{1, 3, 5, 7, 9, 11}, 9, 1, 4},
      {{2, 4, 4, 4, 4, 4, 4, 4, 4, 8}, 4, 1, 1},
  };
  for (const Case& c : cases) {
    MmHandle a;
    arr_create(&a, 0, 4, 4, 4);
    if (!c.elems.empty()) arr_insert(a, 0, c.elems.data(), static_cast<uint16_t>(c.elems.size()));
    // Starts at a value no case expects, so an index left unwritten is noticed.
    uint32_t i = 99;
    EXPECT_EQ(arr_bsearch(a, &c.key, compare_u32, &i), c.found) << c.key;
    EXPECT_EQ(i, c.index) << c.key;
    arr_destroy(a);
  }
}

// The comparator looks at key alone, while order remembers the place before the sort; together
// they show whether equal elements kept their sequence.
struct Keyed {
  uint16_t key;
  uint16_t order;
};

int16_t compare_keys(const void* a, const void* b) {
  Keyed x, y;
  std::memcpy(&x, a, sizeof x), std::memcpy(&y, b, sizeof y);
  return static_cast<int16_t>(int(x.key) - int(y.key));
}

TEST_F(Arr, SortIsStableAcrossPages) {
  MmHandle a;
  arr_create(&a, 0, sizeof(Keyed), 8, 4);
  std::mt19937 rng(5);
  std::vector<Keyed> model;
  // Only 17 keys for 1000 elements, so each key is repeated across many of the 125 pages.
  for (uint16_t i = 0; i < 1000; ++i) model.push_back(Keyed{static_cast<uint16_t>(rng() % 17), i});
  arr_insert(a, 0, model.data(), static_cast<uint16_t>(model.size()));
  arr_sort(a, compare_keys);
  std::stable_sort(model.begin(), model.end(), [](Keyed x, Keyed y) { return x.key < y.key; });
  std::vector<Keyed> got(1000);
  arr_get(a, 0, got.data(), 1000);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, model[i].key) << i;
    EXPECT_EQ(got[i].order, model[i].order) << i;
  }
  EXPECT_EQ(header(a).locks, 0);
  arr_destroy(a);
}

// A comparator with no order at all: the sort still ends and loses nothing.
int16_t compare_anyhow(const void*, const void*) {
  // The answer ignores the elements and may contradict an earlier one for the same pair.
  static std::mt19937 rng(77);
  return static_cast<int16_t>(int(rng() % 3) - 1);
}

TEST_F(Arr, SortKeepsEveryElementWhateverTheComparatorSays) {
  MmHandle a = numbers(777, 16);
  arr_sort(a, compare_anyhow);
  std::vector<uint32_t> got = values(a);
  // The order left by such a sort means nothing, so the values are put in order first; then a lost
  // or doubled element shows.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, iota(777));
  MmHandle one = numbers(1);
  arr_sort(one, compare_anyhow);
  EXPECT_EQ(values(one), iota(1));
  arr_destroy(a);
  arr_destroy(one);
}

TEST(ArrLog2, ExactPowersOnly) {
  uint16_t k = 99;
  EXPECT_EQ(arr_log2_exact(1, &k), 1);
  EXPECT_EQ(k, 0);
  // The highest bit gives 31, which a signed 32-bit reading of the number would get wrong.
  EXPECT_EQ(arr_log2_exact(0x80000000u, &k), 1);
  EXPECT_EQ(k, 31);
  EXPECT_EQ(arr_log2_exact(0, &k), 0);
  EXPECT_EQ(arr_log2_exact(12, &k), 0);
}

}  // namespace
