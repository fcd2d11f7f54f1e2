// Normalize Model on generated models of 100, 1,000 and 5,000 entities, run
// through the whole program on the headless display as a user would: the
// names analysed first, then the command confirmed. Every iteration builds
// and analyses a fresh model outside the clock and times the normalisation
// alone; it checks what the run left (one new customer entity and one
// relationship for every even entity). The counters give the time of one
// normalisation, the heap the program holds after it beyond what it held
// before the model was built, and the process's peak resident size. There
// is no other implementation to set it against, so no ratio is printed.
// The desktop belongs to the test suite, so the benchmarks run inside one
// test of it.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>

#include "bench/bench_desk.h"
#include "expert/exp.h"
#include "expert/exp_normalize.h"
#include "windowing/alert.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace {

// The Expert's test desktop, driven from the benchmark instead of a test.
class Desk : public exp_test::ExpertProgram {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    start_model();
  }
  void close() { TearDown(); }
  void build(uint32_t n) {
    generated_model(n);
    analyse_names();
  }
  // Normalises the model; the seconds the run took.
  double normalise() {
    run_on_program([this] { exp_normalize_model(view()); });
    auto t0 = std::chrono::steady_clock::now();
    press(DLG_YES);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  uint64_t count_entities() {
    uint64_t n = 0;
    for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass)) n += !exp_is_relationship(&ea);
    return n;
  }
};

size_t heap_in_use() { return mallinfo2().uordblks; }

void normalize_model(benchmark::State& state) {
  uint32_t n = static_cast<uint32_t>(state.range(0));
  double seconds = 0, heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    size_t before = heap_in_use();
    desk.build(n);
    state.ResumeTiming();
    seconds += desk.normalise();
    state.PauseTiming();
    heap += static_cast<double>(heap_in_use() - before);
    bool sound = win_modal_depth() == 0 && desk.count_entities() == n + (n + 1) / 2;
    desk.close();
    state.ResumeTiming();
    if (!sound) {
      state.SkipWithError("the normalisation did not leave the expected entities");
      return;
    }
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["normalise_ms"] = seconds / iterations * 1e3;
  state.counters["heap_kb"] = heap / iterations / 1024;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

}  // namespace

BENCHMARK(normalize_model)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The desktop names its scratch folder after the running test, so the
// benchmarks run inside one.
TEST(ExpertBench, NormalizeModel) { benchmark::RunSpecifiedBenchmarks(); }

int main(int argc, char** argv) { return bench_desk_main(argc, argv); }
