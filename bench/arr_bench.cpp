// Paged arrays against std::vector on the same work: appending one element
// at a time, indexed reads, and a full iteration. Each benchmark runs both
// sides in every iteration and reports the ratio of our time to the
// vector's as its "ratio" counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "foundation/arr.h"

namespace {

constexpr uint32_t kElements = 50000;
using Clock = std::chrono::steady_clock;

template <class Ours, class Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs) {
  double ours_s = 0, theirs_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    theirs();
    auto t2 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    theirs_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = theirs_s > 0 ? ours_s / theirs_s : 0;
}

MmHandle filled_array() {
  MmHandle a;
  arr_create(&a, 0, sizeof(uint32_t), 4096, 4);
  for (uint32_t i = 0; i < kElements; ++i) arr_insert(a, ARR_END, &i, 1);
  return a;
}

std::vector<uint32_t> filled_vector() {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < kElements; ++i) v.push_back(i);
  return v;
}

void BM_Append(benchmark::State& state) {
  mm_module_init();
  compare(
      state, [] { arr_destroy(filled_array()); },
      [] { benchmark::DoNotOptimize(filled_vector().data()); });
  mm_module_term();
}

// Runs ours(array, sum) against theirs(vector, sum) over the same elements.
template <class Ours, class Theirs>
void compare_filled(benchmark::State& state, Ours ours, Theirs theirs) {
  mm_module_init();
  MmHandle a = filled_array();
  std::vector<uint32_t> v = filled_vector();
  uint64_t sum = 0;
  compare(
      state, [&] { ours(a, sum); },
      [&] {
        theirs(v, sum);
        benchmark::DoNotOptimize(sum);
      });
  benchmark::DoNotOptimize(sum);
  mm_module_term();
}

void BM_IndexedGet(benchmark::State& state) {
  compare_filled(
      state,
      [](MmHandle a, uint64_t& sum) {
        for (uint32_t i = 0; i < kElements; ++i) {
          uint32_t e;
          arr_get(a, i, &e, 1);
          sum += e;
        }
      },
      [](const std::vector<uint32_t>& v, uint64_t& sum) {
        for (uint32_t i = 0; i < kElements; ++i) sum += v[i];
      });
}

void BM_Iterate(benchmark::State& state) {
  compare_filled(
      state,
      [](MmHandle a, uint64_t& sum) {
        uint32_t e;
        ArrIter it;
        arr_iter_open(&it, a, &e);
        while (arr_iter_next(&it)) sum += e;
        arr_iter_close(&it);
      },
      [](const std::vector<uint32_t>& v, uint64_t& sum) {
        for (uint32_t e : v) sum += e;
      });
}

BENCHMARK(BM_Append);
BENCHMARK(BM_IndexedGet);
BENCHMARK(BM_Iterate);

}  // namespace

BENCHMARK_MAIN();
