// The element copies of get, put and append take a quick way when the
// blocks they touch are in memory; they must leave the memory manager just
// as the hold of the header and the lock of the page would: the blocks in
// the same places of the swap-out list, the same modified flags, pins and
// lock counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "foundation/arr_pages.h"
#include "foundation/mm_heap.h"
#include "platform/kernel.h"
#include "tests/foundation/file_fixture.h"

namespace {

class ArrQuick : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    arr_create(&a_, 0, 4, 4, 4);
    for (uint32_t i = 0; i < 10; ++i) arr_insert(a_, ARR_END, &i, 1);  // pages 0, 1, 2
    other_ = mm_alloc(1, 32);
  }
  void TearDown() override {
    mm_release(other_, 1);
    arr_destroy(a_);
    mm_module_term();
  }
  MmHandle page(uint32_t p) const { return arr_page_handle(mm_deref_as<ArrHeader>(a_, 0), p); }
  // Every block of the array and the other block unmodified, the other one
  // last in the swap-out list.
  void settle() {
    for (MmHandle h : {a_, page(1), page(2), other_}) mm_block(h)->flags = 0;
    mm_lock(other_, 0);
    mm_unlock(other_, 0);
  }
  // The order with `moved` taken out and appended in turn, as their unlocks would.
  static std::vector<MmHandle> after_unlocks(std::vector<MmHandle> order, std::vector<MmHandle> moved) {
    for (MmHandle h : moved) {
      order.erase(std::remove(order.begin(), order.end(), h), order.end());
      order.push_back(h);
    }
    return order;
  }

  MmHandle a_ = 0;
  MmHandle other_ = 0;
};

struct Case {
  const char* name;
  uint32_t page;       // the page the elements lie in
  bool changes;        // sets the modified flags
  std::function<void(MmHandle)> op;
};

const Case kCases[] = {
    {"get from page 0", 0, false, [](MmHandle a) { uint32_t v; arr_get(a, 1, &v, 1); EXPECT_EQ(v, 1u); }},
    {"get from page 2", 2, false, [](MmHandle a) { uint32_t v[2]; arr_get(a, 8, v, 2); EXPECT_EQ(v[1], 9u); }},
    {"put into page 1", 1, true, [](MmHandle a) { uint32_t v = 77; arr_put(a, 5, &v, 1); }},
    {"append within the capacity", 2, true, [](MmHandle a) { uint32_t v = 10; EXPECT_EQ(arr_insert(a, ARR_END, &v, 1), 11u); }},
};

TEST_F(ArrQuick, CopiesLeaveTheSwapOutListAndFlagsAsLocksWould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    settle();
    std::vector<MmHandle> before = mm_swapout_order();
    c.op(a_);
    std::vector<MmHandle> moved = {a_};
    if (c.page) moved.insert(moved.begin(), page(c.page));
    EXPECT_EQ(mm_swapout_order(), after_unlocks(before, moved));
    EXPECT_EQ(mm_block_flags(a_), c.changes ? MM_BLOCK_MODIFIED : 0);
    if (c.page) {
      EXPECT_EQ(mm_block_flags(page(c.page)), c.changes ? MM_BLOCK_MODIFIED : 0);
    }
    EXPECT_EQ(mm_block_flags(other_), 0);
    EXPECT_TRUE(mm_heap_consistent());
  }
}

// Appends in a row to one page take a shorter way once the page and the
// header are the last two of the swap-out list; it too sets both flags, and
// it gives way when something else was unlocked since.
TEST_F(ArrQuick, AppendsInARowLeaveTheListAndFlagsAsLocksWould) {
  arr_delete(a_, 8, 2);  // 8 elements: three appends fit the capacity of 12
  settle();
  uint32_t v = 8;
  arr_insert(a_, ARR_END, &v, 1);  // page 2 and the header go last
  std::vector<MmHandle> order = mm_swapout_order();
  EXPECT_EQ(std::vector<MmHandle>(order.end() - 2, order.end()), (std::vector<MmHandle>{page(2), a_}));
  for (MmHandle h : {a_, page(2)}) mm_block(h)->flags = 0;
  v = 9;
  EXPECT_EQ(arr_insert(a_, ARR_END, &v, 1), 10u);
  EXPECT_EQ(mm_swapout_order(), order);
  EXPECT_EQ(mm_block_flags(a_), MM_BLOCK_MODIFIED);
  EXPECT_EQ(mm_block_flags(page(2)), MM_BLOCK_MODIFIED);
  mm_lock(other_, 0);
  mm_unlock(other_, 0);
  std::vector<MmHandle> before = mm_swapout_order();
  v = 10;
  EXPECT_EQ(arr_insert(a_, ARR_END, &v, 1), 11u);
  EXPECT_EQ(mm_swapout_order(), after_unlocks(before, {page(2), a_}));
  uint32_t got[3];
  arr_get(a_, 8, got, 3);
  EXPECT_EQ(got[0] + got[1] + got[2], 27u);
  EXPECT_TRUE(mm_heap_consistent());
}

TEST_F(ArrQuick, BlocksLockedElsewhereStayOutOfTheListAndTheHeaderGetsPinned) {
  for (const Case& c : kCases) {
    if (!c.page) continue;
    SCOPED_TRACE(c.name);
    settle();
    mm_lock(a_, 0);
    mm_lock(page(c.page), 0);
    std::vector<MmHandle> before = mm_swapout_order();
    c.op(a_);
    EXPECT_EQ(mm_swapout_order(), before);
    EXPECT_EQ(mm_lock_count(a_), 1);
    EXPECT_EQ(mm_lock_count(page(c.page)), 1);
    EXPECT_EQ(mm_area_kind(mm_block(a_)), MM_AREA_PINNED);  // the hold pins, and it lasts to the last unlock
    EXPECT_EQ(mm_area_kind(mm_block(page(c.page))), MM_AREA_BLOCK);
    EXPECT_EQ(mm_block_flags(a_), c.changes ? MM_BLOCK_MODIFIED : 0);
    mm_unlock(page(c.page), 0);
    mm_unlock(a_, 0);
    EXPECT_EQ(mm_area_kind(mm_block(a_)), MM_AREA_BLOCK);
    EXPECT_TRUE(mm_heap_consistent());
  }
}

// With 254 locks on the header the hold takes the 255th, and page 0's own
// lock is one too many: the copy raises as the locks do.
TEST_F(ArrQuick, LockCountLimitsStillRaise) {
  for (int i = 0; i < 254; ++i) mm_lock(a_, 0);
  uint32_t v;
  EXPECT_EQ(err_catch([&] { arr_get(a_, 0, &v, 1); }), MM_ERR_LOCK_COUNT);
  EXPECT_EQ(mm_lock_count(a_), 254);
  arr_get(a_, 5, &v, 1);  // page 1: only the hold
  EXPECT_EQ(v, 5u);
  for (int i = 0; i < 254; ++i) mm_unlock(a_, 0);
  EXPECT_EQ(err_catch([&] { arr_get(a_ + 1000, 0, &v, 1); }), MM_ERR_BAD_HANDLE);
}

// Every append, quick or not, into page 0 in the header, into pages that
// grow by steps and by doubling, and into new pages, leaves the element's
// page and then the header last in the swap-out list, both modified, and
// the elements as appended, whatever their size: the short copies of 1 to
// 16 bytes and the longer ones that take the slow way.
TEST(ArrQuickAppends, EachAppendLeavesItsPageAndTheHeaderLastAndModified) {
  for (uint16_t size : {1, 2, 3, 4, 6, 8, 12, 16, 20}) {
    SCOPED_TRACE(size);
    mm_module_init();
    MmHandle a;
    arr_create(&a, 0, size, 128, 4);
    MmHandle other = mm_alloc(1, 32);
    auto element = [size](uint32_t i) {
      std::vector<uint8_t> e(size);
      for (uint16_t k = 0; k < size; ++k) e[k] = uint8_t(i * 7 + k);
      return e;
    };
    for (uint32_t i = 0; i < 300; ++i) {
      if (i % 25 == 0) {  // something else unlocked since, and then the header too
        mm_lock(other, 0);
        mm_unlock(other, 0);
        if (i % 50) {
          mm_lock(a, 0);
          mm_unlock(a, 0);
        }
      }
      auto* h = mm_deref_as<ArrHeader>(a, 0);
      if (i & 1) {
        mm_block(a)->flags &= ~MM_BLOCK_MODIFIED;
        if (uint32_t p = i >> 7) mm_block(arr_page_handle(h, p))->flags &= ~MM_BLOCK_MODIFIED;
      }
      std::vector<uint8_t> e = element(i);
      ASSERT_EQ(arr_insert(a, ARR_END, e.data(), 1), i + 1);
      h = mm_deref_as<ArrHeader>(a, 0);
      std::vector<MmHandle> order = mm_swapout_order();
      ASSERT_EQ(order.back(), a) << i;
      EXPECT_EQ(mm_block_flags(a) & MM_BLOCK_MODIFIED, MM_BLOCK_MODIFIED) << i;
      if (uint32_t p = i >> 7) {
        MmHandle page = arr_page_handle(h, p);
        ASSERT_EQ(order[order.size() - 2], page) << i;
        EXPECT_EQ(mm_block_flags(page) & MM_BLOCK_MODIFIED, MM_BLOCK_MODIFIED) << i;
      }
    }
    for (uint32_t i = 0; i < 300; ++i) {
      std::vector<uint8_t> got(size);
      arr_get(a, i, got.data(), 1);
      ASSERT_EQ(got, element(i)) << i;
    }
    EXPECT_TRUE(mm_heap_consistent());
    mm_release(other, 1);
    arr_destroy(a);
    mm_module_term();
  }
}

// A page locked by itself keeps its lock and stays out of the swap-out
// list through appends into it; only the header goes last.
TEST_F(ArrQuick, AppendsIntoAPageLockedElsewhereLeaveItsLock) {
  arr_delete(a_, 8, 2);
  uint32_t v = 8;
  arr_insert(a_, ARR_END, &v, 1);  // page 2 and the header last: the quick way is open
  mm_lock(page(2), 0);
  std::vector<MmHandle> before = mm_swapout_order();
  v = 9;
  EXPECT_EQ(arr_insert(a_, ARR_END, &v, 1), 10u);
  EXPECT_EQ(mm_lock_count(page(2)), 1);
  EXPECT_EQ(mm_swapout_order(), after_unlocks(before, {a_}));
  mm_unlock(page(2), 0);
  uint32_t got[2];
  arr_get(a_, 8, got, 2);
  EXPECT_EQ(got[0] * 10 + got[1], 89u);
  EXPECT_TRUE(mm_heap_consistent());
}

// The first append gives an open iterator its own copy; the iterator then
// still returns the elements of its opening, however many appends follow,
// quick or not, and the array holds them all.
TEST_F(ArrQuick, AppendsAfterAnIteratorHasItsCopyLeaveItAlone) {
  uint32_t e;
  ArrIter it;
  arr_iter_open(&it, a_, &e);
  EXPECT_EQ(arr_iter_next(&it), 1);
  for (uint32_t i = 10; i < 60; ++i) EXPECT_EQ(arr_insert(a_, ARR_END, &i, 1), i + 1);
  std::vector<uint32_t> seen = {e};
  while (arr_iter_next(&it)) seen.push_back(e);
  arr_iter_close(&it);
  std::vector<uint32_t> want(10);
  for (uint32_t i = 0; i < 10; ++i) want[i] = i;
  EXPECT_EQ(seen, want);
  for (uint32_t i = 0; i < 60; ++i) {
    arr_get(a_, i, &e, 1);
    ASSERT_EQ(e, i);
  }
  EXPECT_TRUE(mm_heap_consistent());
}

// Element gets, puts and appends on several arrays while other blocks come
// and go under a bound on memory, so that the arrays' blocks are moved by
// compaction, written out and read back, and handles are reused: every
// element read must be the one last written.
class ArrQuickChurn : public FoundationFileFixture {
 protected:
  void SetUp() override {
    FoundationFileFixture::SetUp();
    // Started again in the temporary folder, so that the swap file is made there.
    mm_module_term();
    mm_module_init();
  }
  void TearDown() override {
    pl::GlobalSetLimit(0);
    FoundationFileFixture::TearDown();
  }
};

TEST_F(ArrQuickChurn, ElementCopiesFollowBlocksThatMoveOrLeaveMemory) {
  constexpr int kArrays = 3;
  pl::GlobalSetLimit(pl::GlobalBytesInUse() + 5 * (MM_PAGE_SIZE + 64));
  std::mt19937 rng(99);
  MmHandle arrays[kArrays];
  std::vector<uint32_t> models[kArrays];
  auto make = [&](int j) { arr_create(&arrays[j], 0, 4, uint16_t(4 << j), 4); };
  for (int j = 0; j < kArrays; ++j) make(j);
  std::vector<MmHandle> others;
  uint32_t next = 1;
  for (int step = 0; step < 6000; ++step) {
    uint32_t r = rng();
    int j = r % kArrays;
    MmHandle a = arrays[j];
    std::vector<uint32_t>& m = models[j];
    uint32_t at = m.empty() ? 0 : (r >> 8) % m.size();
    switch ((r >> 4) % 8) {
      case 0:
      case 1:
        EXPECT_EQ(arr_insert(a, ARR_END, &next, 1), m.size() + 1);
        m.push_back(next++);
        break;
      case 2:
        if (m.empty()) break;
        arr_put(a, at, &next, 1);
        m[at] = next++;
        break;
      case 3:
      case 4:
        if (m.empty()) break;
        {
          uint32_t v = 0;
          arr_get(a, at, &v, 1);
          ASSERT_EQ(v, m[at]) << "step " << step;
        }
        break;
      case 5:
        if (m.size() < 10) break;
        arr_delete(a, at, 1);
        m.erase(m.begin() + at);
        break;
      case 6:
        if (others.size() < 30) {
          others.push_back(mm_alloc(1, 1 + (r >> 12) % 30000));
        } else {
          mm_release(others[(r >> 12) % others.size()], 0);
          others.erase(others.begin() + (r >> 12) % others.size());
        }
        break;
      default:
        if (r % 64) break;
        arr_destroy(a);
        m.clear();
        make(j);
    }
  }
  EXPECT_FALSE(mm_swap_file_name(1).empty()) << "no block was written out";
  for (int j = 0; j < kArrays; ++j) {
    ASSERT_EQ(arr_count(arrays[j]), models[j].size());
    for (uint32_t i = 0; i < models[j].size(); ++i) {
      uint32_t v = 0;
      arr_get(arrays[j], i, &v, 1);
      ASSERT_EQ(v, models[j][i]) << j << " " << i;
    }
    arr_destroy(arrays[j]);
  }
  for (MmHandle h : others) mm_release(h, 0);
  EXPECT_TRUE(mm_heap_consistent());
}

}  // namespace
