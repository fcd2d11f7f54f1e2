// Graphical Layout and printing at the size of a database schema that
// modellers bring (bench_schema.h: 375 tables with 2,500 columns, 760
// foreign keys, link tables, a few tables joined to nothing). Each
// repetition builds the model in a fresh program outside the clock, runs
// Graphical Layout through its menu command and prints the diagram to PDF
// on the printing layer's document printer. Counters: the layout's
// milliseconds with the pairs of symbols it leaves overlapping and the
// symbols outside the largest drawing (both checked to be 0), the pages
// across and down it gives, and the print's milliseconds with its
// milliseconds per page. There is no other implementation to set it
// against, so no ratio is printed. The desktop belongs to the test suite,
// so the benchmark runs inside one test.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/bench_desk.h"
#include "bench/bench_schema.h"

namespace {

using Desk = SchemaDesk;

void schema_layout_and_print(benchmark::State& state) {
  double layout_ms = 0, print_ms = 0, pages = 0;
  uint64_t overlaps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    desk.build();
    state.ResumeTiming();
    double layout = desk.layout();
    double print = desk.print();
    state.PauseTiming();
    overlaps = desk.overlaps();
    pages = static_cast<double>(desk.across()) * desk.down();
    state.counters["pages_across"] = desk.across();
    state.counters["pages_down"] = desk.down();
    state.counters["outside"] = static_cast<double>(desk.outside());
    bool failed = testing::Test::HasFailure();
    desk.close();
    state.ResumeTiming();
    if (failed || layout < 0 || print < 0) {
      state.counters["overlaps"] = static_cast<double>(overlaps);
      state.SkipWithError(layout < 0 ? "the layout left symbols over each other or outside the drawing"
                                     : "the model could not be built or printed");
      return;
    }
    layout_ms += layout;
    print_ms += print;
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["layout_ms"] = layout_ms / iterations;
  state.counters["overlaps"] = static_cast<double>(overlaps);
  state.counters["print_ms"] = print_ms / iterations;
  state.counters["print_ms_per_page"] = pages > 0 ? print_ms / iterations / pages : 0;
}

}  // namespace

BENCHMARK(schema_layout_and_print)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The desktop names its scratch folder after the running test, so the
// benchmark runs inside one.
TEST(SchemaBench, LayoutAndPrint) { benchmark::RunSpecifiedBenchmarks(); }

int main(int argc, char** argv) { return bench_desk_main(argc, argv); }
