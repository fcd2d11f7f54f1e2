// Paged arrays against std::vector on the same work: appending 50,000
// elements one at a time to a new container, reading each by index, and
// iterating over all of them, a page's run at a time and one element at a
// time. The array has the shape the program's lists have (growth step 4);
// both sides answer what they read back, and the read passes are timed on
// elements an untimed pass has just read (WarmStep).
#include <vector>

#include "bench/bench_pair.h"
#include "foundation/arr.h"

namespace {

constexpr uint32_t kElements = 50000;

uint32_t value_of(uint32_t i) { return i * 2654435761u; }

MmHandle filled_array() {
  MmHandle a;
  arr_create(&a, 0, sizeof(uint32_t), 4096, 4);
  for (uint32_t i = 0; i < kElements; ++i) {
    uint32_t v = value_of(i);
    arr_insert(a, ARR_END, &v, 1);
  }
  return a;
}

std::vector<uint32_t> filled_vector() {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < kElements; ++i) v.push_back(value_of(i));
  return v;
}

// The count and the last element of a fresh container.
void BM_Append(benchmark::State& state) {
  mm_module_init();
  bench_pair(
      state,
      [] {
        MmHandle a = filled_array();
        uint32_t last;
        arr_get(a, ARR_END, &last, 1);
        uint64_t check = uint64_t(arr_count(a)) << 32 | last;
        arr_destroy(a);
        return check;
      },
      [] {
        std::vector<uint32_t> v = filled_vector();
        return uint64_t(v.size()) << 32 | v.back();
      });
  mm_module_term();
}

// A read-only pass, timed after an untimed pass over the same elements, so
// that each side's timed pass finds its own elements as warm as the cache
// lets them be. Timed straight after the other side's pass, the two sides'
// elements together come near the size of a core's second-level cache, and
// the figure then followed where the array's pages happened to lie in it:
// the same iteration over two arrays made alike measured up to 1.9 times
// apart.
template <class Work>
struct WarmStep {
  Work work;
  uint64_t answer = 0;
  void prepare() { answer = work(); }
  void run() {
    uint64_t again = work();
    answer = again == answer ? again : ~again;
  }
  uint64_t check() const { return answer; }
  void finish() {}
};

// Runs ours(array) against theirs(vector) over the same elements.
template <class Ours, class Theirs>
void pair_filled(benchmark::State& state, Ours ours, Theirs theirs) {
  mm_module_init();
  MmHandle a = filled_array();
  std::vector<uint32_t> v = filled_vector();
  auto on_array = [&] { return ours(a); };
  auto on_vector = [&] { return theirs(v); };
  WarmStep<decltype(on_array)> our_side{on_array};
  WarmStep<decltype(on_vector)> their_side{on_vector};
  bench_pair_staged(state, our_side, their_side);
  arr_destroy(a);
  mm_module_term();
}

void BM_IndexedGet(benchmark::State& state) {
  pair_filled(
      state,
      [](MmHandle a) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kElements; ++i) {
          uint32_t e;
          arr_get(a, i, &e, 1);
          sum += e;
        }
        return sum;
      },
      [](const std::vector<uint32_t>& v) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kElements; ++i) sum += v[i];
        return sum;
      });
}

uint64_t vector_sum(const std::vector<uint32_t>& v) {
  uint64_t sum = 0;
  for (uint32_t e : v) sum += e;
  return sum;
}

void BM_Iterate(benchmark::State& state) {
  pair_filled(
      state,
      [](MmHandle a) {
        uint64_t sum = 0;
        uint32_t e;
        ArrIter it;
        arr_iter_open(&it, a, &e);
        const void* run;
        for (uint32_t n; (n = arr_iter_run(&it, &run));) {
          const auto* p = static_cast<const uint32_t*>(run);
          for (uint32_t k = 0; k < n; ++k) sum += p[k];
        }
        arr_iter_close(&it);
        return sum;
      },
      vector_sum);
}

void BM_IterateByElement(benchmark::State& state) {
  pair_filled(
      state,
      [](MmHandle a) {
        uint64_t sum = 0;
        uint32_t e;
        ArrIter it;
        arr_iter_open(&it, a, &e);
        while (arr_iter_next(&it)) sum += e;
        arr_iter_close(&it);
        return sum;
      },
      vector_sum);
}

BENCHMARK(BM_Append)->Repetitions(kPairRepetitions);
BENCHMARK(BM_IndexedGet)->Repetitions(kPairRepetitions);
BENCHMARK(BM_Iterate)->Repetitions(kPairRepetitions);
BENCHMARK(BM_IterateByElement)->Repetitions(kPairRepetitions);

}  // namespace

int main(int argc, char** argv) {
  return bench_pair_main(argc, argv, {{"BM_Append", 3}, {"BM_IndexedGet", 0}, {"BM_Iterate", 1.5}, {"BM_IterateByElement", 0}});
}
