// bench_scale: the loop of a command timed at the size of a model. Each
// iteration makes a desk and its model outside the clock, lets the work
// time the command alone and check what it left, and closes the desk; the
// counters give the time of one run and its cost per entity, and the
// complexity fit over the sizes gives the growth.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// work(desk, n, &fault) answers the seconds the command took and leaves a
// fault's words in fault when the command did not leave what it should.
// Answers false when an iteration failed (the benchmark is then skipped).
template <class Desk, class Work>
bool bench_at_scale(benchmark::State& state, const char* counter, Work work) {
  uint32_t n = static_cast<uint32_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    std::string fault;
    double took = work(desk, n, &fault);
    desk.close();
    state.SetIterationTime(took);
    state.ResumeTiming();
    if (!fault.empty()) {
      // Said here too: when this size is the only one selected, the
      // library crashes fitting the growth over no run, before it reports
      // the error.
      std::fprintf(stderr, "at %u entities: %s\n", n, fault.c_str());
      state.SkipWithError(fault.c_str());
      return false;
    }
    seconds += took;
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters[counter] = seconds / iterations * 1e3;
  state.counters["us_per_entity"] = seconds / iterations / n * 1e6;
  state.SetComplexityN(n);
  return true;
}

// The sizes a scale line runs at: 1,000 and 10,000 entities, and for a
// manual run at the largest size the one given in QUILL_BENCH_LARGEST
// (QUILL_BENCH_LARGEST=100000, say), which takes minutes per command.
inline void scale_sizes(benchmark::internal::Benchmark* line) {
  line->Arg(1000)->Arg(10000);
  if (const char* largest = std::getenv("QUILL_BENCH_LARGEST")) {
    long n = std::strtol(largest, nullptr, 10);
    if (n > 10000) line->Arg(n);
  }
  line->Iterations(1)->UseManualTime()->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}
