// The memory manager against malloc, free and realloc on the same work:
// allocating a batch of blocks of mixed sizes, writing each and releasing
// them (one by one, and within a bulk release); locking, touching and
// unlocking blocks; resizing one block through a run of sizes. Both sides
// read back what they wrote, and the reads must agree.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_pair.h"
#include "foundation/mm.h"

namespace {

constexpr int kBatch = 1000;
constexpr int kTouches = 1000;

uint32_t size_of(int i) { return 16 + (i * 37) % 2000; }

// Allocates the batch, writes a byte at each end of every block, and answers
// the sum of those bytes read back.
uint64_t mm_fill_batch(std::vector<MmHandle>& hs) {
  for (int i = 0; i < kBatch; ++i) {
    hs[i] = mm_alloc(1, size_of(i));
    auto* p = static_cast<uint8_t*>(mm_deref(hs[i], 1));
    p[0] = static_cast<uint8_t>(i);
    p[size_of(i) - 1] = static_cast<uint8_t>(i >> 3);
  }
  uint64_t sum = 0;
  for (int i = 0; i < kBatch; ++i) {
    auto* p = static_cast<const uint8_t*>(mm_deref(hs[i], 0));
    sum += p[0] + p[size_of(i) - 1];
  }
  return sum;
}

uint64_t malloc_fill_batch(std::vector<uint8_t*>& ps) {
  for (int i = 0; i < kBatch; ++i) {
    ps[i] = static_cast<uint8_t*>(std::malloc(size_of(i)));
    ps[i][0] = static_cast<uint8_t>(i);
    ps[i][size_of(i) - 1] = static_cast<uint8_t>(i >> 3);
  }
  uint64_t sum = 0;
  for (int i = 0; i < kBatch; ++i) sum += ps[i][0] + ps[i][size_of(i) - 1];
  return sum;
}

uint64_t malloc_batch() {
  static std::vector<uint8_t*> ps(kBatch);
  uint64_t sum = malloc_fill_batch(ps);
  for (uint8_t* p : ps) std::free(p);
  return sum;
}

// The batch against malloc: released one by one, or within a bulk release.
void pair_batch(benchmark::State& state, bool bulk) {
  mm_module_init();
  std::vector<MmHandle> hs(kBatch);
  bench_pair(
      state,
      [&] {
        uint64_t sum = mm_fill_batch(hs);
        if (bulk) mm_bulk_begin();
        for (MmHandle h : hs) mm_release(h, 0);
        if (bulk) mm_bulk_end();
        return sum;
      },
      malloc_batch);
  mm_module_term();
}

void BM_AllocRelease(benchmark::State& state) { pair_batch(state, false); }
void BM_AllocBulkRelease(benchmark::State& state) { pair_batch(state, true); }

// Each touch locks a block, adds one to a byte and unlocks it; the answer is
// the sum of the touched bytes.
void BM_LockUnlock(benchmark::State& state) {
  mm_module_init();
  std::vector<MmHandle> hs(kBatch);
  std::vector<uint8_t*> ps(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    hs[i] = mm_alloc(1, 64);
    std::memset(mm_deref(hs[i], 1), 0, 64);
    ps[i] = static_cast<uint8_t*>(std::calloc(64, 1));
  }
  bench_pair(
      state,
      [&] {
        uint64_t sum = 0;
        for (int i = 0; i < kTouches; ++i) {
          void** cell = mm_lock(hs[i], 0);
          uint8_t& b = static_cast<uint8_t*>(*cell)[i % 64];
          sum += ++b;
          mm_unlock(hs[i], 1);
        }
        return sum;
      },
      [&] {
        uint64_t sum = 0;
        for (int i = 0; i < kTouches; ++i) {
          uint8_t** cell = &ps[i];
          benchmark::DoNotOptimize(cell);
          uint8_t& b = (*cell)[i % 64];
          sum += ++b;
        }
        return sum;
      });
  for (uint8_t* p : ps) std::free(p);
  mm_module_term();
}

// One block resized through the run of sizes, its first byte kept and its
// last byte written each time; the answer sums the kept and written bytes.
void BM_Resize(benchmark::State& state) {
  mm_module_init();
  MmHandle h = mm_alloc(1, 16);
  *static_cast<uint8_t*>(mm_deref(h, 1)) = 7;
  uint8_t* p = static_cast<uint8_t*>(std::malloc(16));
  *p = 7;
  bench_pair(
      state,
      [&] {
        uint64_t sum = 0;
        for (int i = 0; i < kBatch; ++i) {
          uint32_t size = size_of(i) * 8;
          mm_resize(h, size, 0);
          auto* data = static_cast<uint8_t*>(mm_deref(h, 1));
          data[size - 1] = static_cast<uint8_t>(i);
          sum += data[0] + data[size - 1];
        }
        return sum;
      },
      [&] {
        uint64_t sum = 0;
        for (int i = 0; i < kBatch; ++i) {
          uint32_t size = size_of(i) * 8;
          p = static_cast<uint8_t*>(std::realloc(p, size));
          p[size - 1] = static_cast<uint8_t>(i);
          sum += p[0] + p[size - 1];
        }
        return sum;
      });
  std::free(p);
  mm_module_term();
}

BENCHMARK(BM_AllocRelease)->Repetitions(kPairRepetitions);
BENCHMARK(BM_AllocBulkRelease)->Repetitions(kPairRepetitions);
BENCHMARK(BM_LockUnlock)->Repetitions(kPairRepetitions);
BENCHMARK(BM_Resize)->Repetitions(kPairRepetitions);

}  // namespace

int main(int argc, char** argv) {
  return bench_pair_main(argc, argv,
                         {{"BM_AllocRelease", 1.5}, {"BM_AllocBulkRelease", 1.5}, {"BM_LockUnlock", 0}, {"BM_Resize", 2}});
}
