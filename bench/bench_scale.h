// bench_scale: the loop of a command timed at the size of a model. Each
// iteration makes a desk and its model outside the clock, lets the work
// time the command alone and check what it left, and closes the desk; the
// counters give the time of one run and its cost per entity, and the
// complexity fit over the sizes gives the growth.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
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
