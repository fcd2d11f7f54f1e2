#include "foundation/mm.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/mm_heap.h"
#include "platform/kernel.h"

namespace {

constexpr size_t kPageCost = MM_PAGE_SIZE + 64;  // a page and its platform overhead

// Fills a block's data with bytes derived from a seed.
void fill(MmHandle h, uint32_t seed) {
  auto* p = static_cast<uint8_t*>(mm_deref(h, 1));
  for (uint32_t i = 0; i < mm_size(h); ++i) p[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
}

bool holds(MmHandle h, uint32_t seed, uint32_t size) {
  if (mm_size(h) != size) return false;
  void** cell = mm_lock(h, 0);
  auto* p = static_cast<const uint8_t*>(*cell);
  bool same = true;
  for (uint32_t i = 0; i < size && same; ++i) same = p[i] == static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  mm_unlock(h, 0);
  return same;
}

ErrCode code_of(const std::function<void()>& work) { return err_catch(work); }

class Mm : public ::testing::Test {
 protected:
  void SetUp() override { mm_module_init(); }
  void TearDown() override {
    mm_module_term();
    pl::GlobalSetLimit(0);
  }
  // Bounds platform memory to what is in use now and `pages` more pages.
  static void allow_pages(size_t pages) { pl::GlobalSetLimit(pl::GlobalBytesInUse() + pages * kPageCost); }
};

// Swap files are made in the start-up directory: each test gets its own.
class MmSwap : public Mm {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    home_ = cwd;
    char pattern[] = "/tmp/mm_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Mm::SetUp();
  }
  void TearDown() override {
    Mm::TearDown();
    EXPECT_EQ(swap_files(), 0) << "swap files left after the manager ended";
    EXPECT_EQ(chdir(home_.c_str()), 0);
    rmdir(dir_.c_str());
  }
  int swap_files() const {
    int n = 0;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) n += std::strncmp(e->d_name, "MMFP", 4) == 0;
      closedir(d);
    }
    return n;
  }
  static long long file_length(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  std::string home_, dir_;
};

TEST(MmModule, EveryOperationRaises1024BeforeInit) {
  const std::vector<std::function<void()>> ops = {
      [] { mm_alloc(1, 8); },       [] { mm_release(0x01000001, 0); }, [] { mm_add_ref(0x01000001); },
      [] { mm_lock(0x01000001, 0); }, [] { mm_unlock(0x01000001, 0); }, [] { mm_deref(0x01000001, 0); },
      [] { mm_size(0x01000001); },  [] { mm_resize(0x01000001, 4, 0); }, [] { mm_duplicate(0x01000001); },
      [] { mm_space_create(16); },  [] { mm_space_release(1); },
  };
  for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(code_of(ops[i]), MM_ERR_NOT_INIT) << "operation " << i;
}

TEST(MmModule, EndGivesBackEveryPlatformBlock) {
  size_t before = pl::GlobalBytesInUse();
  mm_module_init();
  std::vector<MmHandle> hs;
  for (int i = 0; i < 50; ++i) hs.push_back(mm_alloc(1, 5000));
  mm_lock(hs[3], 1);
  EXPECT_GT(pl::GlobalBytesInUse(), before);
  mm_module_term();
  EXPECT_EQ(pl::GlobalBytesInUse(), before);
}

TEST(MmModule, InitRefusedByThePlatformRaises1027AndKeepsNothing) {
  // The main block, then the first cell chunk, then the space's page table.
  const size_t main_block = MM_MAX_PAGES * sizeof(MmNode) + MM_SWAP_STEP + 2 * MM_AREA_ALIGN;
  const size_t cell_chunk = (MM_CELLS_PER_CHUNK + 1) * sizeof(void*) + 2 * MM_AREA_ALIGN;
  size_t before = pl::GlobalBytesInUse();
  for (size_t allowed : {size_t(0), main_block, main_block + cell_chunk}) {
    pl::GlobalSetLimit(before + allowed + 1);
    EXPECT_EQ(code_of(mm_module_init), MM_ERR_NO_MEMORY) << allowed;
    EXPECT_EQ(pl::GlobalBytesInUse(), before);
    EXPECT_EQ(code_of([] { mm_alloc(1, 1); }), MM_ERR_NOT_INIT);
  }
  pl::GlobalSetLimit(0);
}

TEST_F(Mm, BadHandlesRaise1034) {
  MmHandle h = mm_alloc(1, 10);
  MmHandle stale = mm_alloc(1, 10);
  mm_release(stale, 0);
  for (MmHandle bad : {MmHandle(0), stale, MmHandle(0x02000001), MmHandle(0x01000000 | 999), h & 0x00FFFFFF}) {
    EXPECT_EQ(code_of([&] { mm_lock(bad, 0); }), MM_ERR_BAD_HANDLE) << std::hex << bad;
    EXPECT_EQ(code_of([&] { mm_release(bad, 1); }), MM_ERR_BAD_HANDLE) << std::hex << bad;
    EXPECT_EQ(code_of([&] { mm_size(bad); }), MM_ERR_BAD_HANDLE) << std::hex << bad;
  }
  EXPECT_EQ(mm_size(h), 10u);
}

TEST_F(Mm, AllocChecksSpaceAndSize) {
  EXPECT_EQ(code_of([] { mm_alloc(0, 8); }), MM_ERR_BAD_SPACE);
  EXPECT_EQ(code_of([] { mm_alloc(2, 8); }), MM_ERR_BAD_SPACE);
  EXPECT_EQ(code_of([] { mm_alloc(1, MM_MAX_BLOCK + 1); }), MM_ERR_TOO_BIG);
  MmHandle h = mm_alloc(1, MM_MAX_BLOCK);
  EXPECT_EQ(h >> 24, 1u);
  EXPECT_EQ(mm_size(h), MM_MAX_BLOCK);
  EXPECT_EQ(mm_ref_count(h), 1);
  EXPECT_EQ(mm_lock_count(h), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mm_deref(h, 0)) % 16, 0u);
  EXPECT_EQ(mm_size(mm_alloc(1, 0)), 0u);
}

TEST_F(Mm, ReleaseFreesAtTheLastReferenceAndTheNumberComesBack) {
  MmHandle h = mm_alloc(1, 40);
  mm_add_ref(h);
  mm_release(h, 0);
  EXPECT_EQ(mm_ref_count(h), 1);
  mm_release(h, 0);
  EXPECT_EQ(code_of([&] { mm_ref_count(h); }), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(mm_alloc(1, 40), h);
}

TEST_F(Mm, CountsStopAt255) {
  MmHandle h = mm_alloc(1, 8);
  for (int i = 1; i < 255; ++i) mm_add_ref(h);
  EXPECT_EQ(code_of([&] { mm_add_ref(h); }), MM_ERR_REF_COUNT);
  EXPECT_EQ(mm_ref_count(h), 255);
  void** cell = nullptr;
  for (int i = 0; i < 255; ++i) cell = mm_lock(h, 0);
  EXPECT_EQ(code_of([&] { mm_lock(h, 0); }), MM_ERR_LOCK_COUNT);
  EXPECT_EQ(mm_lock_count(h), 255);
  EXPECT_EQ(*cell, mm_deref(h, 0));
}

TEST_F(Mm, UnlockWithoutLockRaises1032) {
  MmHandle h = mm_alloc(1, 8);
  EXPECT_EQ(code_of([&] { mm_unlock(h, 0); }), MM_ERR_NOT_LOCKED);
  mm_lock(h, 0);
  mm_unlock(h, 1);
  EXPECT_EQ(code_of([&] { mm_unlock(h, 0); }), MM_ERR_NOT_LOCKED);
}

TEST_F(Mm, ReleaseOfALockedBlockNeedsForce) {
  MmHandle h = mm_alloc(1, 8);
  void** cell = mm_lock(h, 0);
  EXPECT_EQ(code_of([&] { mm_release(h, 0); }), MM_ERR_LOCKED);
  EXPECT_EQ(mm_ref_count(h), 1);
  EXPECT_EQ(mm_lock_count(h), 1);
  mm_add_ref(h);
  mm_release(h, 0);  // not the last reference: no check
  EXPECT_EQ(mm_ref_count(h), 1);
  mm_release(h, 1);
  EXPECT_EQ(code_of([&] { mm_size(h); }), MM_ERR_BAD_HANDLE);
  // The cell went back to the free cells: the next lock takes it again.
  EXPECT_EQ(mm_lock(mm_alloc(1, 8), 0), cell);
}

// Swap areas: which free area a new block takes, by the sizes involved.
struct SwapAreaCase {
  uint32_t freed;      // size of the block released first
  uint32_t wanted;     // size of the next allocation
  bool same_number;    // the freed descriptor is reused
  uint32_t offset;     // where the new block's swap area starts
  uint32_t slack;
};

class MmSwapAreas : public Mm, public ::testing::WithParamInterface<SwapAreaCase> {};

TEST_P(MmSwapAreas, ReuseCarveOrAppend) {
  const SwapAreaCase& c = GetParam();
  MmHandle freed = mm_alloc(1, c.freed);
  MmHandle after = mm_alloc(1, 10);
  mm_release(freed, 0);
  MmHandle h = mm_alloc(1, c.wanted);
  EXPECT_EQ(h == freed, c.same_number);
  EXPECT_EQ(mm_swap_offset(h), c.offset);
  EXPECT_EQ(mm_swap_slack(h), c.slack);
  EXPECT_EQ(mm_swap_offset(after), c.freed);
}

INSTANTIATE_TEST_SUITE_P(Cases, MmSwapAreas,
                         ::testing::Values(SwapAreaCase{110, 100, true, 0, 10},   // within the slack
                                           SwapAreaCase{200, 100, false, 210, 0},  // too long, not twice
                                           SwapAreaCase{201, 100, false, 0, 0},    // carved from its front
                                           SwapAreaCase{1000, 900, true, 0, 100},  // slack m / 8
                                           SwapAreaCase{1000, 880, false, 1010, 0}));

TEST_F(Mm, AdjacentFreeSwapAreasMerge) {
  MmHandle a = mm_alloc(1, 100), b = mm_alloc(1, 100), c = mm_alloc(1, 100);
  mm_alloc(1, 10);
  mm_release(a, 0);
  mm_release(c, 0);
  mm_release(b, 0);
  MmHandle h = mm_alloc(1, 300);
  EXPECT_EQ(mm_swap_offset(h), 0u);
  EXPECT_EQ(mm_swap_slack(h), 0u);
}

TEST_F(Mm, ResizeKeepsHandleCellAndContents) {
  MmHandle h = mm_alloc(1, 300);
  fill(h, 5);
  EXPECT_EQ(code_of([&] {
              mm_lock(h, 0);
              mm_resize(h, 600, 0);
            }),
            MM_ERR_LOCKED);
  void** cell = mm_lock(h, 0);
  EXPECT_EQ(mm_lock_count(h), 2);
  mm_resize(h, 600, 1);
  EXPECT_EQ(mm_size(h), 600u);
  EXPECT_EQ(mm_lock_count(h), 2);
  EXPECT_EQ(*cell, mm_deref(h, 0));
  EXPECT_EQ(mm_lock(h, 0), cell);
  mm_unlock(h, 0);
  mm_unlock(h, 0);
  mm_unlock(h, 0);
  mm_resize(h, 300, 0);
  EXPECT_TRUE(holds(h, 5, 300));
  EXPECT_EQ(code_of([&] { mm_resize(h, MM_MAX_BLOCK + 1, 0); }), MM_ERR_TOO_BIG);
  EXPECT_TRUE(holds(h, 5, 300));
}

TEST_F(Mm, DuplicateCopiesTheData) {
  MmHandle h = mm_alloc(1, 1000);
  fill(h, 9);
  MmHandle copy = mm_duplicate(h);
  EXPECT_NE(copy, h);
  EXPECT_TRUE(holds(copy, 9, 1000));
  fill(h, 10);
  EXPECT_TRUE(holds(copy, 9, 1000));
  EXPECT_EQ(mm_ref_count(copy), 1);
}

struct SpliceCase {
  const char* name;
  std::vector<uint8_t> before;
  uint16_t elem;
  uint32_t first, remove;
  std::vector<uint8_t> source;
  uint32_t insert;
  std::vector<uint8_t> after;
};

TEST_F(Mm, SpliceReplacesRunsOfElements) {
  const std::vector<uint8_t> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<SpliceCase> cases = {
      {"append from first -1", twelve, 4, 0xFFFFFFFF, 0, {21, 22, 23, 24, 25, 26, 27, 28}, 2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 28}},
      {"first past the end appends", twelve, 2, 50, 3, {30, 31}, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 30, 31}},
      {"remove past the end stops at it", twelve, 4, 1, 99, {}, 0, {1, 2, 3, 4}},
      {"replace in the middle", twelve, 2, 1, 2, {40, 41}, 1, {1, 2, 40, 41, 7, 8, 9, 10, 11, 12}},
      {"same length overwrites", twelve, 4, 2, 1, {50, 51, 52, 53}, 1, {1, 2, 3, 4, 5, 6, 7, 8, 50, 51, 52, 53}},
      {"text with its NUL", {65, 66}, 1, 1, 0, {'x', 'y', 0}, 0xFFFFFFFF, {65, 'x', 'y', 0, 66}},
  };
  for (const SpliceCase& c : cases) {
    MmHandle h = mm_alloc(1, static_cast<uint32_t>(c.before.size()));
    std::memcpy(mm_deref(h, 1), c.before.data(), c.before.size());
    mm_splice(h, c.elem, c.first, c.remove, c.source.empty() ? nullptr : c.source.data(), c.insert);
    ASSERT_EQ(mm_size(h), c.after.size()) << c.name;
    auto* p = static_cast<const uint8_t*>(mm_deref(h, 0));
    EXPECT_EQ(std::vector<uint8_t>(p, p + mm_size(h)), c.after) << c.name;
    mm_release(h, 0);
  }
}

TEST_F(Mm, BadSplicesRaiseAndLeaveTheBlock) {
  MmHandle h = mm_alloc(1, 12);
  fill(h, 3);
  uint8_t front[4];
  std::memcpy(front, mm_deref(h, 0), 4);
  const char text[] = "abc";
  EXPECT_EQ(code_of([&] { mm_splice(h, 5, 0, 0, nullptr, 1); }), MM_ERR_SPLICE);
  EXPECT_EQ(code_of([&] { mm_splice(h, 0, 0, 0, nullptr, 1); }), MM_ERR_SPLICE);
  EXPECT_EQ(code_of([&] { mm_splice(h, 2, 0, 0, text, 0xFFFFFFFF); }), MM_ERR_SPLICE);
  EXPECT_EQ(code_of([&] { mm_splice(h, 1, 0, 0, nullptr, 0xFFFFFFFF); }), MM_ERR_SPLICE);
  EXPECT_EQ(code_of([&] { mm_splice(h, 4, 0, 0, nullptr, MM_MAX_BLOCK); }), MM_ERR_TOO_BIG);
  mm_lock(h, 0);
  EXPECT_EQ(code_of([&] { mm_splice(h, 4, 0, 1, nullptr, 0); }), MM_ERR_LOCKED);
  mm_splice(h, 4, 0, 1, "wxyz", 1);  // no change of size: allowed while locked
  mm_unlock(h, 1);
  auto* p = static_cast<const uint8_t*>(mm_deref(h, 0));
  EXPECT_EQ(std::memcmp(p, "wxyz", 4), 0);
  mm_splice(h, 4, 0, 1, front, 1);
  EXPECT_TRUE(holds(h, 3, 12));
}

TEST_F(Mm, OnlyOneSpaceSlotAndADescriptorPageBeyondTheTableIsRefused) {
  EXPECT_EQ(code_of([] { mm_space_create(16); }), MM_ERR_NO_SLOT);
  MmHandle old = mm_alloc(1, 8);
  mm_space_release(1);
  EXPECT_EQ(code_of([&] { mm_size(old); }), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(code_of([] { mm_space_release(1); }), MM_ERR_BAD_SPACE);
  EXPECT_EQ(mm_space_create(3), 1);  // two descriptors a page
  const uint32_t numbers = 2 * MM_MAX_DESC_PAGES;
  std::vector<MmHandle> hs;
  for (uint32_t i = 0; i < numbers; ++i) hs.push_back(mm_alloc(1, 0));
  EXPECT_EQ(hs.back() & 0xFFFFFF, numbers);
  EXPECT_EQ(code_of([] { mm_alloc(1, 4); }), MM_ERR_SPACE_FULL);
  mm_release(hs[100], 0);
  EXPECT_EQ(mm_alloc(1, 4), hs[100]);
}

TEST_F(Mm, SwapAreasStopBelowTheLimitAndTheProgramGoesOn) {
  const uint32_t limit = 1 << 20, m = 60000;
  mm_swap_limit_set(limit);
  std::vector<MmHandle> hs;
  ErrCode code = code_of([&] {
    for (;;) hs.push_back(mm_alloc(1, m));
  });
  EXPECT_EQ(code, MM_ERR_SPACE_FULL);
  EXPECT_EQ(hs.size(), (limit - 1) / m);
  mm_release(hs[4], 0);
  EXPECT_EQ(mm_alloc(1, m), hs[4]);
  EXPECT_EQ(code_of([&] { mm_alloc(1, 40000); }), MM_ERR_SPACE_FULL);
  EXPECT_EQ(mm_size(mm_alloc(1, 100)), 100u);
  static_assert(MM_SWAP_LIMIT >= (1u << 30));
}

// Lays out three pages: page 1 the descriptor page, a 16-byte block and a
// filler; pages 2 and 3 a 19,000-byte block and a filler each. Releasing the
// fillers leaves more than two pages free and starts a compaction.
class MmCompaction : public Mm, public ::testing::WithParamInterface<bool> {};

TEST_P(MmCompaction, EvacuatesTheEmptiestMovablePage) {
  const bool lock_third = GetParam();
  MmHandle small = mm_alloc(1, 16);
  MmHandle filler1 = mm_alloc(1, mm_heap_free_bytes() - MM_BLOCK_HEADER);
  MmHandle a2 = mm_alloc(1, 19000);
  MmHandle filler2 = mm_alloc(1, mm_heap_free_bytes() - MM_BLOCK_HEADER);
  MmHandle a3 = mm_alloc(1, 19000);
  MmHandle filler3 = mm_alloc(1, mm_heap_free_bytes() - MM_BLOCK_HEADER);
  ASSERT_EQ(mm_page_count(), 3);
  ASSERT_EQ(mm_heap_free_bytes(), 0u);
  fill(a2, 2);
  fill(a3, 3);
  void** cell = lock_third ? mm_lock(a3, 0) : nullptr;
  void* at2 = mm_deref(a2, 0);
  void* at3 = mm_deref(a3, 0);
  mm_release(filler2, 0);
  mm_release(filler1, 0);
  EXPECT_EQ(mm_page_count(), 3);
  mm_release(filler3, 0);
  EXPECT_EQ(mm_page_count(), 2);
  // The newest of the two emptiest pages goes, unless a locked block holds it.
  EXPECT_EQ(mm_deref(a3, 0) != at3, !lock_third);
  EXPECT_EQ(mm_deref(a2, 0) != at2, lock_third);
  if (lock_third) {
    EXPECT_EQ(*cell, at3);
    mm_unlock(a3, 0);
  }
  EXPECT_TRUE(holds(a2, 2, 19000));
  EXPECT_TRUE(holds(a3, 3, 19000));
  EXPECT_EQ(mm_size(small), 16u);
  EXPECT_TRUE(mm_heap_consistent());
}

INSTANTIATE_TEST_SUITE_P(LockedOrNot, MmCompaction, ::testing::Bool());

// Evacuating a page fills others, and the next page chosen is the one with
// the most free bytes by then: page Q had more than page R before the block
// of page P filled Q's small hole, and fewer after, so R goes second and Q
// keeps its blocks.
TEST_F(Mm, CompactionChoosesByTheFreeBytesLeftAfterEachPage) {
  auto area = [](uint32_t bytes) { return bytes - MM_BLOCK_HEADER; };  // data filling an area of `bytes`
  auto rest = [] { return mm_heap_free_bytes() - MM_BLOCK_HEADER; };
  mm_alloc(1, 16);  // page 1: the descriptor page, then filled
  mm_alloc(1, rest());
  MmHandle x = mm_alloc(1, area(4016));
  MmHandle filler_p = mm_alloc(1, rest());
  MmHandle hole_q1 = mm_alloc(1, area(46000));
  MmHandle keep_q = mm_alloc(1, area(10016));
  MmHandle hole_q2 = mm_alloc(1, area(4016));
  mm_alloc(1, rest());
  MmHandle hole_r = mm_alloc(1, area(47008));
  MmHandle filler_r = mm_alloc(1, rest());
  MmHandle hole_s = mm_alloc(1, area(30000));
  mm_alloc(1, rest());
  ASSERT_EQ(mm_page_count(), 5);
  ASSERT_EQ(mm_heap_free_bytes(), 0u);
  fill(keep_q, 1);
  fill(filler_r, 2);
  void* at_q = mm_deref(keep_q, 0);
  void* at_r = mm_deref(filler_r, 0);
  {
    MmBulkRelease bulk;
    for (MmHandle h : {filler_p, hole_q1, hole_q2, hole_r, hole_s}) mm_release(h, 0);
  }
  EXPECT_EQ(mm_page_count(), 3);
  EXPECT_EQ(mm_deref(keep_q, 0), at_q);
  EXPECT_NE(mm_deref(filler_r, 0), at_r);
  EXPECT_TRUE(holds(keep_q, 1, area(10016)));
  EXPECT_TRUE(holds(filler_r, 2, mm_size(filler_r)));
  EXPECT_EQ(mm_size(x), area(4016));
  EXPECT_TRUE(mm_heap_consistent());
}

// Freeing every other small block of a page makes 200 free areas; the
// defragmentation then slides the blocks together, stopping at locked ones.
class MmDefrag : public Mm, public ::testing::WithParamInterface<bool> {};

TEST_P(MmDefrag, MergesFreeAreasUpToLockedBlocks) {
  const bool lock_one = GetParam();
  std::vector<MmHandle> hs;
  for (uint32_t i = 0; i < 600; ++i) {
    hs.push_back(mm_alloc(1, 16));
    fill(hs.back(), i);
  }
  ASSERT_EQ(mm_page_count(), 1);
  void* locked_at = nullptr;
  if (lock_one) locked_at = *mm_lock(hs[301], 1);
  void* unlocked_at = mm_deref(hs[301], 0);
  // The 201st free area starts it without a locked block, the 202nd with one.
  for (uint32_t i = 0; i <= 400; i += 2) mm_release(hs[i], 0);
  EXPECT_EQ(mm_heap_free_areas(), 2u);
  EXPECT_TRUE(mm_heap_consistent());
  for (uint32_t i = 0; i < 600; ++i) {
    if (i % 2 || i > 400) {
      EXPECT_TRUE(holds(hs[i], i, 16)) << i;
    }
  }
  if (lock_one) {
    EXPECT_EQ(mm_deref(hs[301], 0), locked_at);
    mm_unlock(hs[301], 0);
  } else {
    EXPECT_NE(mm_deref(hs[301], 0), unlocked_at);
  }
}

INSTANTIATE_TEST_SUITE_P(LockedOrNot, MmDefrag, ::testing::Bool());

// The best fit of the heap as the pages and free areas tell it: over the
// pages newest first, each in address order, an exact fit at once, else the
// smallest area long enough, the first of equal ones.
uint8_t* best_fit_by_walking(uint32_t n) {
  uint8_t* best = nullptr;
  uint32_t best_size = 0;
  for (uint16_t k = 0; k < g_mm.pages && best_size != n; ++k) {
    uint8_t* mem = g_mm.nodes[g_mm.in_use[k]].mem;
    for (uint32_t pos = 0; pos < MM_PAGE_SIZE; pos += mm_area_size(mem + pos)) {
      uint32_t size = mm_area_size(mem + pos);
      if (mm_area_kind(mem + pos) != MM_AREA_FREE || size < n || (best_size && size >= best_size)) continue;
      best = mem + pos, best_size = size;
      if (size == n) break;
    }
  }
  return best;
}

// Many free areas of equal and near sizes over several pages: every
// allocation lands where the walk over all of them would have put it.
TEST_F(Mm, BestFitAmongManyEqualAndNearSizes) {
  std::mt19937 rng(77);
  const uint32_t sizes[] = {60, 76, 92, 108};  // areas of 80, 96, 112 and 128 bytes
  std::vector<MmHandle> hs;
  for (int i = 0; i < 1800; ++i) hs.push_back(mm_alloc(1, sizes[rng() % 4]));
  ASSERT_GE(mm_page_count(), 3);
  // Every fifth block freed: some 360 areas, too few to start a defragmentation
  // once counted against the pages and kept below it by the allocations.
  std::vector<MmHandle> live;
  for (size_t i = 0; i < hs.size(); ++i) {
    if (i % 5 == 2 && i % 2 == 0) {
      mm_release(hs[i], 0);
    } else {
      live.push_back(hs[i]);
    }
  }
  ASSERT_GT(mm_heap_free_areas(), 150u);
  for (int step = 0; step < 400; ++step) {
    uint32_t r = rng();
    uint32_t size = r % 3 ? sizes[r % 4] - (r >> 8) % 20 : 40 + (r >> 8) % 200;
    uint8_t* expected = best_fit_by_walking((size + MM_BLOCK_HEADER + 15) & ~15u);
    MmHandle h = mm_alloc(1, size);
    if (expected) {
      ASSERT_EQ(mm_deref(h, 0), expected + MM_BLOCK_HEADER) << "step " << step << " size " << size;
    }
    if (r % 4 == 0) {
      size_t at = (r >> 12) % live.size();
      mm_release(live[at], 0);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
    live.push_back(h);
  }
  EXPECT_TRUE(mm_heap_consistent());
}

// A block grows in place into the free area behind it (a released
// neighbour, or the free rest of its page), shrinks in place, and moves only
// when no room is behind it, as at the end of a full page; the handle, the
// cell and the contents stay.
TEST_F(Mm, ResizeGrowsInPlaceWhenTheAreaBehindIsFree) {
  MmHandle a = mm_alloc(1, 300);
  MmHandle b = mm_alloc(1, 500);
  MmHandle c = mm_alloc(1, 100);
  fill(a, 1);
  fill(c, 3);
  void** cell = mm_lock(a, 1);
  void* at = *cell;
  mm_release(b, 0);
  mm_resize(a, 780, 1);  // 320 + 512 bytes of areas: room for 780 + 20
  EXPECT_EQ(*cell, at);
  EXPECT_TRUE(mm_heap_consistent());
  // c, the last block of its page, is followed by the page's free rest.
  void* c_at = mm_deref(c, 0);
  mm_resize(c, 20000, 0);
  EXPECT_EQ(mm_deref(c, 0), c_at);
  mm_resize(c, 100, 0);
  EXPECT_EQ(mm_deref(c, 0), c_at);
  EXPECT_TRUE(holds(c, 3, 100));
  mm_resize(a, 840, 1);  // more than a and b had: it moves
  EXPECT_NE(*cell, at);
  EXPECT_EQ(mm_lock(a, 0), cell);
  mm_unlock(a, 0);
  mm_unlock(a, 0);
  mm_resize(a, 300, 0);
  EXPECT_TRUE(holds(a, 1, 300));
  EXPECT_TRUE(mm_heap_consistent());
}

TEST_F(Mm, ResizeAtTheEndOfAFullPageMovesAndAShrinkStays) {
  MmHandle first = mm_alloc(1, 16);
  MmHandle last = mm_alloc(1, mm_heap_free_bytes() - MM_BLOCK_HEADER);  // ends with the page
  ASSERT_EQ(mm_heap_free_bytes(), 0u);
  fill(last, 8);
  void* at = mm_deref(last, 0);
  uint32_t size = mm_size(last);
  mm_resize(last, size - 1000, 0);
  EXPECT_EQ(mm_deref(last, 0), at);
  EXPECT_EQ(mm_heap_free_bytes(), 992u);  // whole 16-byte steps come back
  mm_resize(last, size, 0);
  EXPECT_EQ(mm_deref(last, 0), at);
  void** cell = mm_lock(last, 0);
  mm_resize(last, size + 100, 1);
  EXPECT_NE(*cell, at);
  EXPECT_EQ(*cell, mm_deref(last, 0));
  mm_unlock(last, 0);
  EXPECT_EQ(mm_page_count(), 2);
  auto* p = static_cast<const uint8_t*>(mm_deref(last, 0));
  for (uint32_t i = 0; i < size - 1000; ++i) ASSERT_EQ(p[i], static_cast<uint8_t>(8 * 31 + i * 7 + (i >> 8))) << i;
  EXPECT_EQ(mm_size(first), 16u);
  EXPECT_TRUE(mm_heap_consistent());
}

// Numbers and swap areas after a resize are those a temporary block taking
// the contents would leave: the new area appended, the old one free under
// the temporary number, which the next close fit reuses.
TEST_F(Mm, ResizeLeavesSwapAreasAndNumbersAsATemporaryBlockWould) {
  MmHandle h = mm_alloc(1, 100);
  MmHandle after = mm_alloc(1, 10);
  mm_resize(h, 200, 0);
  EXPECT_EQ(mm_swap_offset(h), 110u);
  EXPECT_EQ(mm_swap_slack(h), 0u);
  MmHandle reuse = mm_alloc(1, 90);
  EXPECT_EQ(reuse, (after & 0xFF000000) | 3);
  EXPECT_EQ(mm_swap_offset(reuse), 0u);
  EXPECT_EQ(mm_swap_slack(reuse), 10u);
  mm_resize(h, 150, 0);  // a shrink takes a new area too: carved or appended
  EXPECT_EQ(mm_swap_offset(h), 310u);
  EXPECT_EQ(mm_size(h), 150u);
}

// Neighbouring swap areas freed in any order merge into one, named by the
// number of the first: a block of their total length takes it whole.
TEST_F(Mm, FreedSwapAreasMergeWhateverTheOrder) {
  const std::vector<std::vector<int>> orders = {{1, 0, 2, 3}, {3, 2, 1, 0}, {0, 2, 1, 3}, {0, 2, 3, 1}, {1, 3, 2, 0}, {2, 0, 3, 1}};
  for (const auto& order : orders) {
    mm_module_term();
    mm_module_init();
    MmHandle hs[4] = {mm_alloc(1, 100), mm_alloc(1, 50), mm_alloc(1, 30), mm_alloc(1, 20)};
    MmHandle after = mm_alloc(1, 8);
    for (int i : order) mm_release(hs[i], 0);
    MmHandle whole = mm_alloc(1, 200);
    EXPECT_EQ(whole, hs[0]) << order[0] << order[1] << order[2] << order[3];
    EXPECT_EQ(mm_swap_offset(whole), 0u);
    EXPECT_EQ(mm_swap_slack(whole), 0u);
    EXPECT_EQ(mm_swap_offset(after), 200u);
  }
}

// The swap areas of one descriptor page as the plain rule gives them: free
// areas by offset, merged when they touch; a new area is the first close
// fit, else carved from the largest (the first of equal ones) when it is
// more than twice as long, else appended at the used end.
class SwapAreaModel {
 public:
  std::pair<uint32_t, uint32_t> take(uint32_t m) {  // offset, slack
    if (m == 0) return {used_end_, 0};
    uint32_t most = std::min(m + std::clamp(m / 8, MM_SLACK_MIN, MM_SLACK_MAX), MM_REUSE_BELOW - 1);
    auto largest = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second >= m && it->second <= most) {
        std::pair<uint32_t, uint32_t> got{it->first, it->second - m};
        free_.erase(it);
        return got;
      }
      if (largest == free_.end() || it->second > largest->second) largest = it;
    }
    if (largest != free_.end() && largest->second > 2 * m) {
      uint32_t offset = largest->first, rest = largest->second - m;
      free_.erase(largest);
      free_[offset + m] = rest;
      return {offset, 0};
    }
    used_end_ += m;
    return {used_end_ - m, 0};
  }
  void give(uint32_t offset, uint32_t length) {
    if (length == 0) return;
    auto next = free_.find(offset + length);
    if (next != free_.end()) {
      length += next->second;
      free_.erase(next);
    }
    auto prev = free_.lower_bound(offset);
    if (prev != free_.begin() && std::prev(prev)->first + std::prev(prev)->second == offset) {
      std::prev(prev)->second += length;
      return;
    }
    free_[offset] = length;
  }

 private:
  std::map<uint32_t, uint32_t> free_;
  uint32_t used_end_ = 0;
};

// Random allocations, releases and resizes, some within bulk releases, give
// every block the swap area the plain rule gives it.
TEST_F(Mm, SwapAreasFollowThePlainRuleThroughRandomWork) {
  SwapAreaModel model;
  std::mt19937 rng(11);
  struct Live {
    MmHandle h;
    uint32_t offset, length;
  };
  std::vector<Live> live;
  auto given = [](MmHandle h) { return std::pair<uint32_t, uint32_t>{mm_swap_offset(h), mm_swap_slack(h)}; };
  std::optional<MmBulkRelease> bulk;
  for (int step = 0; step < 6000; ++step) {
    if (step % 700 == 0) bulk.emplace();
    if (step % 700 == 350) bulk.reset();
    uint32_t op = rng() % 10;
    uint32_t size = rng() % 4 ? rng() % 300 : rng() % 3000;
    if (op < 5 || live.empty()) {
      if (live.size() >= 700) continue;
      MmHandle h = mm_alloc(1, size);
      auto expected = model.take(size);
      ASSERT_EQ(given(h), expected) << "step " << step << " alloc " << size;
      live.push_back({h, expected.first, size + expected.second});
    } else {
      Live& l = live[rng() % live.size()];
      if (op < 8) {
        mm_release(l.h, 0);
        model.give(l.offset, l.length);
        l = live.back();
        live.pop_back();
      } else {
        mm_resize(l.h, size, 0);
        auto expected = model.take(size);
        model.give(l.offset, l.length);
        ASSERT_EQ(given(l.h), expected) << "step " << step << " resize " << size;
        l.offset = expected.first;
        l.length = size + expected.second;
      }
    }
    if (step % 500 == 0) {
      ASSERT_TRUE(mm_heap_consistent()) << step;
    }
  }
  bulk.reset();
  EXPECT_TRUE(mm_heap_consistent());
  EXPECT_LE(g_mm.spaces[0].count, uint32_t(MM_FIRST_SPACE_HINT)) << "one descriptor page, as the rule assumes";
}

// Within a bulk release nothing is tidied: no page is given back and no
// block moves; the end of the outermost scope compacts once.
TEST_F(Mm, BulkReleaseTidiesOnceAtItsEnd) {
  std::vector<MmHandle> hs;
  for (int i = 0; i < 120; ++i) hs.push_back(mm_alloc(1, 3000));
  uint16_t pages = mm_page_count();
  ASSERT_GE(pages, 5);
  fill(hs[119], 4);
  void* survivor = mm_deref(hs[119], 0);
  {
    MmBulkRelease outer;
    {
      MmBulkRelease inner;
      for (int i = 0; i < 60; ++i) mm_release(hs[i], 0);
    }
    for (int i = 60; i < 119; ++i) mm_release(hs[i], 0);
    EXPECT_EQ(mm_page_count(), pages);
    EXPECT_EQ(mm_deref(hs[119], 0), survivor);
    EXPECT_TRUE(mm_heap_consistent());
  }
  EXPECT_LE(mm_page_count(), 3);
  EXPECT_TRUE(holds(hs[119], 4, 3000));
  EXPECT_TRUE(mm_heap_consistent());
}

// Swap areas freed within a bulk release, with allocations between the
// releases, leave numbers and areas as the same work without one: what the
// allocations after it are given, handle, offset and slack, is the same.
TEST_F(Mm, BulkReleaseGivesTheSameNumbersAndSwapAreasAsSingleReleases) {
  auto run = [](bool bulk) {
    std::mt19937 random(7);
    std::vector<MmHandle> hs;
    for (int i = 0; i < 600; ++i) hs.push_back(mm_alloc(1, 16 + random() % 700));
    std::vector<uint32_t> given;
    auto note = [&given](MmHandle h) {
      given.insert(given.end(), {h, mm_swap_offset(h), mm_swap_slack(h)});
    };
    {
      std::optional<MmBulkRelease> scope;
      if (bulk) scope.emplace();
      for (int i = 0; i < 600; i += 3) mm_release(hs[i], 0);   // areas alone
      for (int i = 1; i < 300; i += 3) mm_release(hs[i], 0);   // merging both ways
      for (int i = 0; i < 20; ++i) note(mm_alloc(1, 16 + random() % 700));
      for (int i = 301; i < 600; i += 3) mm_release(hs[i], 0);
      for (int i = 0; i < 20; ++i) note(mm_alloc(1, 16 + random() % 700));
    }
    for (int i = 0; i < 60; ++i) note(mm_alloc(1, 16 + random() % 1500));
    return given;
  };
  std::vector<uint32_t> single = run(false);
  mm_module_term();
  mm_module_init();
  EXPECT_EQ(run(true), single);
  EXPECT_TRUE(mm_heap_consistent());
}

// What a space's descriptors say, block number by block number, without the
// resident areas (bulk releases leave the heap untidied, so those differ):
// each descriptor's words, each page's spare list in order, the free swap
// areas in place order, the free swap bytes and the used end.
std::vector<uint64_t> descriptor_state() {
  const MmSpace& sp = g_mm.spaces[0];
  std::vector<uint64_t> state;
  for (uint32_t i = 0; i < sp.count; ++i) {
    const MmDesc* d = mm_desc_in(sp, i);
    bool live = !(d->size & MM_DESC_NOT_LIVE);
    state.insert(state.end(), {d->offset, live ? d->size & 0x7F00FFFFu : d->size, live ? d->ref >> 24 : d->ref});
  }
  for (uint32_t p = 0; p << sp.shift < sp.count; ++p) {
    state.push_back(UINT64_MAX);
    for (uint32_t s = sp.table[p]->first_spare; s; s = mm_desc_in(sp, (p << sp.shift) + s - 1)->ref & 0xFFFF)
      state.push_back(s);
  }
  state.push_back(UINT64_MAX);
  const MmSwapIndex& ix = sp.free_areas;
  for (uint32_t id = ix.first; id; id = ix.areas[id].after)
    state.insert(state.end(), {ix.areas[id].place, ix.areas[id].length, ix.areas[id].desc});
  state.insert(state.end(), {sp.free_bytes, sp.used_end});
  return state;
}

// Random work over many descriptor pages of eight descriptors: blocks of
// length 0, of equal lengths and touching ones, released at random, in
// address order up and down, and in pairs, with allocations in between.
// Done in bulk releases it leaves after each one every descriptor, spare
// list and free swap area as the same work released block by block, and
// later allocations get the same handles.
TEST_F(Mm, BulkReleaseLeavesEveryDescriptorAsSingleReleases) {
  auto run = [](bool bulk) {
    mm_module_term();
    mm_module_init();
    mm_space_release(1);
    EXPECT_EQ(mm_space_create(8), 1);
    std::mt19937 random(5);
    std::vector<MmHandle> live;
    std::vector<uint64_t> seen;
    for (int round = 0; round < 24; ++round) {
      while (live.size() < 400) {
        uint32_t pick = random() % 8;
        uint32_t size = pick == 0 ? 0 : pick < 3 ? 64 : 16 + random() % (round % 2 ? 200 : 3000);
        live.push_back(mm_alloc(1, size));
      }
      switch (round % 4) {
        case 0: std::shuffle(live.begin(), live.end(), random); break;
        case 1: std::sort(live.begin(), live.end(), [](MmHandle a, MmHandle b) { return mm_swap_offset(a) < mm_swap_offset(b); }); break;
        case 2: std::sort(live.begin(), live.end(), [](MmHandle a, MmHandle b) { return mm_swap_offset(a) > mm_swap_offset(b); }); break;
        default: std::sort(live.begin(), live.end()); break;
      }
      {
        std::optional<MmBulkRelease> scope;
        if (bulk) scope.emplace();
        size_t keep = 60 + random() % 80;
        for (size_t k = 0; live.size() > keep; ++k) {
          size_t at = round % 4 == 3 ? (live.size() - 1) & ~size_t(1) : live.size() - 1;
          mm_release(live[at], 0);
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
          if (!bulk && !mm_swap_index_consistent()) {
            ADD_FAILURE() << "round " << round << " release " << k;
            return seen;
          }
          if (k % 97 == 50) {
            MmHandle h = mm_alloc(1, 16 + random() % 400);
            seen.push_back(h);
            live.insert(live.begin(), h);
          }
        }
      }
      EXPECT_TRUE(mm_heap_consistent()) << "round " << round;
      std::vector<uint64_t> state = descriptor_state();
      seen.insert(seen.end(), state.begin(), state.end());
    }
    EXPECT_GT(g_mm.spaces[0].count, 64u * 8) << "many descriptor pages";
    return seen;
  };
  std::vector<uint64_t> single = run(false);
  EXPECT_EQ(run(true), single);
}

// Areas freed within a bulk release wait to be indexed; an allocation in
// the middle of it, or a write-out, still finds the best fit over every free
// area, and the end of the scope leaves none waiting.
TEST_F(Mm, AllocationsWithinABulkReleaseFindTheBestFit) {
  std::mt19937 rng(5);
  std::vector<MmHandle> hs;
  for (int i = 0; i < 1500; ++i) hs.push_back(mm_alloc(1, 20 + rng() % 300));
  {
    MmBulkRelease bulk;
    for (size_t i = 0; i < hs.size(); i += 2) mm_release(hs[i], 0);      // areas alone
    for (size_t i = 1; i < hs.size(); i += 6) mm_release(hs[i], 0);      // merged with both neighbours
    EXPECT_FALSE(g_mm.unindexed_pages.empty());
    for (int step = 0; step < 200; ++step) {
      uint32_t size = 20 + rng() % 600;
      uint8_t* expected = best_fit_by_walking((size + MM_BLOCK_HEADER + 15) & ~15u);
      MmHandle h = mm_alloc(1, size);
      if (expected) {
        EXPECT_EQ(static_cast<uint8_t*>(mm_deref(h, 0)) - MM_BLOCK_HEADER, expected) << step;
      }
      if (step % 3 == 0) mm_release(h, 0);
    }
  }
  EXPECT_TRUE(g_mm.unindexed_pages.empty());
  EXPECT_TRUE(mm_heap_consistent());
}

TEST_F(Mm, AllMemoryLockedAndNoPageRaises1027) {
  mm_lock(mm_alloc(1, 8), 0);
  allow_pages(2);
  std::vector<MmHandle> locked;
  ErrCode code = code_of([&] {
    for (;;) {
      locked.push_back(mm_alloc(1, 30000));
      mm_lock(locked.back(), 0);
    }
  });
  EXPECT_EQ(code, MM_ERR_NO_MEMORY);
  EXPECT_EQ(mm_page_count(), 3);
  for (MmHandle h : locked) EXPECT_EQ(mm_lock_count(h), 1);
  // The failed allocation left no block behind.
  EXPECT_EQ(code_of([&] { mm_size(locked.back() + 1); }), MM_ERR_BAD_HANDLE);
}

TEST_F(MmSwap, FirstWriteOutMakesTheSwapFileInTheStartupDirectory) {
  MmHandle a = mm_alloc(1, 8100);
  MmHandle b = mm_alloc(1, 100);
  fill(b, 77);
  EXPECT_EQ(mm_swap_offset(b), 8100u);
  mm_lock(a, 0);
  allow_pages(0);
  char elsewhere[] = "/tmp/mm_else_XXXXXX";
  ASSERT_NE(mkdtemp(elsewhere), nullptr);
  ASSERT_EQ(chdir(elsewhere), 0);
  EXPECT_TRUE(mm_swap_file_name(1).empty());
  // Only b can go, and even then a whole page is not to be had.
  EXPECT_EQ(code_of([] { mm_alloc(1, MM_MAX_BLOCK); }), MM_ERR_NO_MEMORY);
  EXPECT_FALSE(mm_is_resident(b));
  const std::string& name = mm_swap_file_name(1);
  EXPECT_EQ(name.rfind(dir_ + "/MMFP", 0), 0u) << name;
  EXPECT_EQ(file_length(name), 16384);
  EXPECT_EQ(chdir(dir_.c_str()), 0);
  rmdir(elsewhere);
  // b comes back as it was written, not flagged modified.
  EXPECT_TRUE(holds(b, 77, 100));
  EXPECT_TRUE(mm_is_resident(b));
  EXPECT_EQ(mm_block_flags(b), 0);
  EXPECT_EQ(swap_files(), 1);
}

TEST_F(MmSwap, AFailedWriteOutRaises1028AndFreesNothing) {
  MmHandle a = mm_alloc(1, 8100);
  MmHandle b = mm_alloc(1, 100);
  fill(b, 12);
  mm_lock(a, 0);
  allow_pages(0);
  ASSERT_EQ(rmdir(dir_.c_str()), 0);  // the start-up directory is gone
  EXPECT_EQ(code_of([] { mm_alloc(1, MM_MAX_BLOCK); }), MM_ERR_SWAP_FILE);
  EXPECT_TRUE(mm_is_resident(b));
  EXPECT_TRUE(holds(b, 12, 100));
  ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
}

TEST_F(MmSwap, PackingMovesSwappedBlocksToTheFront) {
  const uint32_t limit = 1 << 20, m = 60000;
  mm_swap_limit_set(limit);
  mm_alloc(1, 0);
  allow_pages(3);  // one 60,000-byte block a page: the rest live on disk
  std::vector<MmHandle> hs;
  for (uint32_t i = 0; i < (limit - 1) / m; ++i) {
    hs.push_back(mm_alloc(1, m));
    fill(hs.back(), i);
  }
  EXPECT_FALSE(mm_swap_file_name(1).empty());
  std::map<MmHandle, uint32_t> kept;
  for (uint32_t i = 0; i < hs.size(); ++i)
    if (i != 2 && i != 5 && i != 8) kept[hs[i]] = i;
  mm_release(hs[2], 0);
  mm_release(hs[5], 0);
  mm_release(hs[8], 0);
  // Neither reused nor carved, and no room behind the used end: the file is packed.
  MmHandle h = mm_alloc(1, 40000);
  EXPECT_EQ(mm_swap_offset(h), m * kept.size());
  for (auto [k, seed] : kept) EXPECT_TRUE(holds(k, seed, m)) << seed;
  uint32_t end = 0;
  for (auto [k, seed] : kept) end = std::max(end, mm_swap_offset(k) + m);
  EXPECT_EQ(end, m * kept.size());
  EXPECT_TRUE(mm_heap_consistent());
}

TEST_F(MmSwap, SwapOffsetsGoPast16Megabytes) {
  mm_alloc(1, 0);
  allow_pages(4);
  std::vector<MmHandle> hs;
  while (hs.empty() || mm_swap_offset(hs.back()) < (1u << 24) + MM_MAX_BLOCK) {
    hs.push_back(mm_alloc(1, MM_MAX_BLOCK));
    fill(hs.back(), static_cast<uint32_t>(hs.size()));
  }
  for (uint32_t i = 0; i < hs.size(); ++i) ASSERT_TRUE(holds(hs[i], i + 1, MM_MAX_BLOCK)) << i;
  EXPECT_GT(file_length(mm_swap_file_name(1)), 1 << 24);
}

TEST_F(MmSwap, MoreDataThanResidentPagesSurvivesSwappingAndCompaction) {
  mm_alloc(1, 8);
  allow_pages(6);
  std::mt19937 rng(1234);
  struct Live {
    uint32_t seed, size;
  };
  std::map<MmHandle, Live> live;
  uint64_t allocated = 0;
  uint32_t seed = 0;
  // Two blocks stay locked throughout, one of them pinned: they never move.
  MmHandle held[2] = {mm_alloc(1, 3000), mm_alloc(1, 40000)};
  fill(held[0], 1000);
  fill(held[1], 1001);
  void** cells[2] = {mm_lock(held[0], 1), mm_lock(held[1], 0)};
  void* at[2] = {*cells[0], *cells[1]};
  for (int step = 0; step < 3000; ++step) {
    uint32_t r = rng();
    if (live.size() < 40 || r % 10 < 5) {
      uint32_t size = r % 7 == 0 ? MM_MAX_BLOCK : 1 + (r >> 8) % 20000;
      MmHandle h = mm_alloc(1, size);
      fill(h, ++seed);
      live[h] = {seed, size};
      allocated += size;
      continue;
    }
    ASSERT_TRUE(mm_heap_consistent()) << step;
    auto it = live.begin();
    std::advance(it, (r >> 4) % live.size());
    MmHandle h = it->first;
    switch (r % 10) {
      case 5:
      case 6:
        ASSERT_TRUE(holds(h, it->second.seed, it->second.size));
        break;
      case 7: {
        uint32_t size = 1 + (r >> 12) % 30000;
        mm_resize(h, size, 0);
        fill(h, ++seed);
        it->second = {seed, size};
        break;
      }
      default:
        mm_release(h, 0);
        live.erase(it);
    }
  }
  EXPECT_GT(allocated, 10 * 6 * uint64_t(MM_PAGE_SIZE));
  EXPECT_LE(mm_page_count(), 7);
  EXPECT_EQ(swap_files(), 1);
  for (auto& [h, l] : live) ASSERT_TRUE(holds(h, l.seed, l.size));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(*cells[i], at[i]);
    EXPECT_TRUE(holds(held[i], 1000 + i, mm_size(held[i])));
    mm_unlock(held[i], 0);
    mm_release(held[i], 0);
  }
  for (auto& [h, l] : live) mm_release(h, 0);
  EXPECT_LE(mm_page_count(), 2);
  EXPECT_TRUE(mm_heap_consistent());
}

// A model that outgrows the old 256 pages stays resident: no swap file.
TEST_F(MmSwap, ResidentPagesGoPastTheOld256) {
  std::vector<MmHandle> hs;
  while (mm_page_count() <= 256) {
    hs.push_back(mm_alloc(1, MM_MAX_BLOCK));
    fill(hs.back(), static_cast<uint32_t>(hs.size()));
  }
  EXPECT_EQ(swap_files(), 0);
  for (uint32_t i = 0; i < hs.size(); ++i) ASSERT_TRUE(holds(hs[i], i + 1, MM_MAX_BLOCK)) << i;
}

// A test's page bound holds, and the next start of the manager lifts it.
TEST_F(MmSwap, PageLimitBoundsResidentPagesUntilRestart) {
  mm_page_limit_set(3);
  std::vector<MmHandle> hs;
  for (uint32_t i = 0; i < 12; ++i) {
    hs.push_back(mm_alloc(1, MM_MAX_BLOCK));
    fill(hs.back(), i);
    ASSERT_LE(mm_page_count(), 3);
  }
  EXPECT_EQ(swap_files(), 1);
  for (uint32_t i = 0; i < hs.size(); ++i) ASSERT_TRUE(holds(hs[i], i, MM_MAX_BLOCK)) << i;
  mm_module_term();
  mm_module_init();
  for (uint32_t i = 0; i < 12; ++i) mm_alloc(1, MM_MAX_BLOCK);
  EXPECT_GT(mm_page_count(), 12);
}

// Tiny blocks that are never worth writing out gather at the head of the
// swap-out list while larger blocks come and go behind them; each write-out
// search passes them once, not every time, and every byte comes back. Both
// kinds of bound are tried: the platform refusing memory and the page cap.
class MmPressure : public MmSwap, public ::testing::WithParamInterface<bool> {};

TEST_P(MmPressure, ManySmallBlocksBeyondFewPagesFinishInBoundedWork) {
  if (GetParam()) {
    allow_pages(3);
  } else {
    mm_page_limit_set(3);
  }
  struct Live {
    MmHandle h;
    uint32_t seed, size;
  };
  std::vector<Live> live;
  uint64_t allocated = 0;
  const uint32_t count = 12000;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = i % 3 == 0 ? 1 + i % 12 : i % 5 == 0 ? 1000 + i % 3000 : 40 + i % 400;
    MmHandle h = mm_alloc(1, size);
    fill(h, i);
    live.push_back({h, i, size});
    allocated += size;
    if (i % 2000 == 0) {
      ASSERT_TRUE(mm_heap_consistent()) << i;
    }
  }
  EXPECT_GT(allocated, 20 * 3 * uint64_t(MM_PAGE_SIZE));
  EXPECT_LE(mm_page_count(), 4);
  // Without the remembered search places each write-out passes the thousands
  // of tiny blocks at the head, some eight million steps in all.
  EXPECT_LT(mm_write_out_steps(), 100 * uint64_t(count));
  EXPECT_TRUE(mm_heap_consistent());
  for (const Live& l : live) ASSERT_TRUE(holds(l.h, l.seed, l.size)) << l.seed;
  EXPECT_TRUE(mm_heap_consistent());
}

INSTANTIATE_TEST_SUITE_P(Bounds, MmPressure, ::testing::Bool());

}  // namespace
