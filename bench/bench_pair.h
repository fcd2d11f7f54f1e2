// bench_pair: our code against a reference on the same work, fairly.
//
// Each benchmark is one pair: every iteration runs both sides once, the side
// that goes first alternating, each timed on its own clock, and both sides
// answer a check value computed from what they read back, which must agree.
// The per-iteration times and their ratio are counters, so that repetitions
// give their mean, median and spread. PairReporter prints one ratio line a
// pair at the end, from the median of the repetitions when there are any
// (also under --benchmark_report_aggregates_only), with the goal beside it.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

constexpr int kPairRepetitions = 5;

// One side of a staged pair: prepare() sets up what the timed step needs,
// run() is the step, timed alone, check() answers the check value from what
// it left, and finish() tears down; only run() is on the sides' clocks (the
// library's own time of an iteration, which only sets the iteration count,
// covers all four).
template <class Run>
struct PairStep {
  Run work;
  uint64_t answer = 0;
  void prepare() {}
  void run() { answer = work(); }
  uint64_t check() const { return answer; }
  void finish() {}
};

// Times both staged sides, once each per iteration, the side that goes first
// alternating from one iteration to the next and from one repetition to the
// next.
template <class Ours, class Theirs>
void bench_pair_staged(benchmark::State& state, Ours& ours, Theirs& theirs) {
  using Clock = std::chrono::steady_clock;
  static bool ours_first = true;
  double ours_s = 0, theirs_s = 0;
  for (auto _ : state) {
    auto run = [](auto& side, uint64_t& out) {
      side.prepare();
      auto t0 = Clock::now();
      side.run();
      double s = std::chrono::duration<double>(Clock::now() - t0).count();
      out = side.check();
      side.finish();
      return s;
    };
    uint64_t a = 0, b = 0;
    if (ours_first) {
      ours_s += run(ours, a);
      theirs_s += run(theirs, b);
    } else {
      theirs_s += run(theirs, b);
      ours_s += run(ours, a);
    }
    ours_first = !ours_first;
    if (a != b) {
      state.SkipWithError("the two sides read back different results");
      return;
    }
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours_s / n * 1e6;
  state.counters["theirs_us"] = theirs_s / n * 1e6;
  state.counters["ratio"] = theirs_s > 0 ? ours_s / theirs_s : 0;
}

// Times ours() and theirs(), each answering a uint64_t check value.
template <class Ours, class Theirs>
void bench_pair(benchmark::State& state, Ours ours, Theirs theirs) {
  PairStep<Ours> a{ours};
  PairStep<Theirs> b{theirs};
  bench_pair_staged(state, a, b);
}

// Prints "ratio <pair> <value> (goal <goal>)" for every pair named, without
// the goal where it is 0.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  explicit PairReporter(std::vector<std::pair<std::string, double>> goals) : goals_(std::move(goals)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto c = r.counters.find("ratio");
      if (c == r.counters.end() || r.error_occurred) continue;
      std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") median_[name] = c->second.value;
      } else {
        sums_[name] += c->second.value;
        ++counts_[name];
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, goal] : goals_) {
      double ratio;
      if (median_.count(name)) {
        ratio = median_[name];
      } else if (counts_[name]) {
        ratio = sums_[name] / counts_[name];
      } else {
        continue;
      }
      if (goal > 0)
        std::printf("ratio %-24s %6.2f (goal %.2f)%s\n", name.c_str(), ratio, goal, ratio <= goal ? "" : "  MISSED");
      else
        std::printf("ratio %-24s %6.2f\n", name.c_str(), ratio);
    }
    std::fflush(stdout);
  }

 private:
  std::vector<std::pair<std::string, double>> goals_;
  std::map<std::string, double> median_, sums_;
  std::map<std::string, int> counts_;
};

// The main of a pair benchmark: the pairs and their goals. Both sides get
// their memory from the C library, which is told to keep what is freed
// rather than hand it back to the kernel and fault it in again, so that the
// times are those of the two sides' own work.
inline int bench_pair_main(int argc, char** argv, std::vector<std::pair<std::string, double>> goals) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  PairReporter reporter(std::move(goals));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
