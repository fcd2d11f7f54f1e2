// The memory manager against malloc and free on the same work: allocating
// and releasing a batch of blocks, locking and unlocking, and resizing. Each
// pair runs in the same process; the last lines give our time over theirs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/mm.h"

namespace {

constexpr int kBatch = 1000;

uint32_t size_of(int i) { return 16 + (i * 37) % 2000; }

void BM_MmAllocRelease(benchmark::State& state) {
  mm_module_init();
  std::vector<MmHandle> hs(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) hs[i] = mm_alloc(1, size_of(i));
    for (int i = 0; i < kBatch; ++i) mm_release(hs[i], 0);
  }
  mm_module_term();
}

void BM_MallocAllocRelease(benchmark::State& state) {
  std::vector<void*> ps(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) ps[i] = std::malloc(size_of(i));
    benchmark::DoNotOptimize(ps.data());
    for (int i = 0; i < kBatch; ++i) std::free(ps[i]);
  }
}

void BM_MmLockUnlock(benchmark::State& state) {
  mm_module_init();
  std::vector<MmHandle> hs(kBatch);
  for (int i = 0; i < kBatch; ++i) hs[i] = mm_alloc(1, 64);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      void** cell = mm_lock(hs[i], 0);
      static_cast<uint8_t*>(*cell)[i % 64] += 1;
      mm_unlock(hs[i], 1);
    }
  }
  mm_module_term();
}

// The same touch of each block through a plain pointer.
void BM_MallocLockUnlock(benchmark::State& state) {
  std::vector<uint8_t*> ps(kBatch);
  for (int i = 0; i < kBatch; ++i) ps[i] = static_cast<uint8_t*>(std::calloc(64, 1));
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      uint8_t** cell = &ps[i];
      benchmark::DoNotOptimize(cell);
      (*cell)[i % 64] += 1;
    }
    benchmark::ClobberMemory();
  }
  for (uint8_t* p : ps) std::free(p);
}

void BM_MmResize(benchmark::State& state) {
  mm_module_init();
  MmHandle h = mm_alloc(1, 16);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) mm_resize(h, size_of(i) * 8, 0);
  }
  mm_module_term();
}

void BM_MallocResize(benchmark::State& state) {
  void* p = std::malloc(16);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      p = std::realloc(p, size_of(i) * 8);
      benchmark::DoNotOptimize(p);
    }
  }
  std::free(p);
}

BENCHMARK(BM_MmAllocRelease);
BENCHMARK(BM_MallocAllocRelease);
BENCHMARK(BM_MmLockUnlock);
BENCHMARK(BM_MallocLockUnlock);
BENCHMARK(BM_MmResize);
BENCHMARK(BM_MallocResize);

// Keeps each run's time per iteration, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    for (const char* work : {"AllocRelease", "LockUnlock", "Resize"}) {
      auto ours = times_.find(std::string("BM_Mm") + work);
      auto theirs = times_.find(std::string("BM_Malloc") + work);
      if (ours == times_.end() || theirs == times_.end() || theirs->second <= 0) continue;
      std::printf("ratio mm/malloc %-12s %.2f\n", work, ours->second / theirs->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
