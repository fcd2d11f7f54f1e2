// The commands of the program at the size of a large model, each measured
// at 1,000 and 10,000 entities through the whole program on the headless
// display, with the model semantics, the diagram editor, the Expert and
// the transfer bound as the host binds them. Every iteration builds its
// model outside the clock and times the command alone, and checks what the
// command left. The counters give the time of one run and its cost per
// object; Google Benchmark's complexity fit over the sizes gives the growth
// (a per-object cost that stays flat from 1,000 to 10,000 is linear).
// There is no other implementation to set it against, so no ratio is
// printed. --benchmark_filter picks one command.
//
// import_entities: a model of n generated entities (each with two to four
// attributes and its name word) exported with every concept, then read
// into a new, empty model. import_arcs: n entities each joined by one arc
// to a single relationship, the same way.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/bench_desk.h"
#include "expert/exp.h"
#include "model/mod.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "tests/transfer/trf_everything.h"
#include "transfer/trf_export.h"
#include "transfer/trf_import.h"
#include "transfer/trf_params.h"
#include "transfer/trf_window.h"

namespace {

// The Expert's test desktop with the whole program bound, driven from the
// benchmark instead of a test.
class Desk : public exp_test::ExpertProgram {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    mod_bind_shell();
    bind_diagram();
    trf_bind_shell();
    start_model();
  }
  void close() { TearDown(); }

  // n generated entities with their attributes, in one transaction.
  void entities(uint32_t n) { generated_model(n); }
  // n entities joined by one arc each to one relationship, in one transaction.
  void arcs_on_one_relationship(uint32_t n) {
    bd_trans_begin();
    exp_test::Node hub = relationship("Holds");
    for (uint32_t k = 0; k < n; ++k) arc(entity(generated_name("Part", k).c_str()), hub, "0", "N");
    ASSERT_EQ(commit(), 0);
  }
  // Exports the model with every concept, opens a new model and imports the
  // file into it; the seconds the import took, -1 when it failed.
  double export_and_import() {
    MdocView* first = view();
    TrfParameters out = trf_test::everything(first);
    std::string file = scratch + "/model.txt", log = scratch + "/log.txt";
    trf_export_write(&out, file.c_str());
    command(SHELL_CMD_NEW);
    second_ = mdoc_view_lock(mdoc_view_at(1));
    ShellBaseScope scope(second_->base);
    TrfParameters in = trf_test::everything(second_);
    auto t0 = std::chrono::steady_clock::now();
    uint16_t ok = trf_import_run(&in, file.c_str(), log.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok ? seconds : -1;
  }
  // The entities and arcs of the imported model.
  uint64_t imported(const MetaAttributeRecord* list) {
    ShellBaseScope scope(second_->base);
    return exp_related(&second_->repres_key, list).size();
  }
  void release() {
    if (second_) mdoc_view_release(second_);
    second_ = nullptr;
  }

 private:
  MdocView* second_ = nullptr;
};

enum Shape { kEntities, kArcs };

void import(benchmark::State& state, Shape shape) {
  uint32_t n = static_cast<uint32_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    if (shape == kEntities)
      desk.entities(n);
    else
      desk.arcs_on_one_relationship(n);
    double took = desk.export_and_import();
    bool sound = took >= 0 && desk.imported(exp_schema.rq.les_entite) == n &&
                 desk.imported(exp_schema.rq.les_arc) == (shape == kArcs ? n : 0);
    desk.release();
    desk.close();
    state.SetIterationTime(took);
    state.ResumeTiming();
    if (!sound) {
      state.SkipWithError("the import did not bring the model in");
      return;
    }
    seconds += took;
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["import_ms"] = seconds / iterations * 1e3;
  state.counters["us_per_entity"] = seconds / iterations / n * 1e6;
  state.SetComplexityN(n);
}

void import_entities(benchmark::State& state) { import(state, kEntities); }
void import_arcs(benchmark::State& state) { import(state, kArcs); }

}  // namespace

BENCHMARK(import_entities)
    ->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(import_arcs)
    ->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The desktop names its scratch folder after the running test, so the
// benchmarks run inside one.
TEST(ModelScaleBench, Commands) { benchmark::RunSpecifiedBenchmarks(); }

int main(int argc, char** argv) { return bench_desk_main(argc, argv); }
