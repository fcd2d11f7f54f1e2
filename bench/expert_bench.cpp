// Normalize Model on generated models of 100, 1,000 and 5,000 entities, run
// through the whole program on the headless display as a user would: the
// names analysed first, then the command confirmed. Every iteration builds
// and analyses a fresh model outside the clock and times the normalisation
// alone; it checks what the run left (one new customer entity and one
// relationship for every even entity). The counters give the time of one
// normalisation, the heap the program holds after it beyond what it held
// before the model was built, and the process's peak resident size. There
// is no other implementation to set it against, so no ratio is printed.
//
// The other commands of the Expert run at 1,000 and 10,000 entities on a
// model with relationships as a drawn one has them (1.4 relationships and
// 2.8 arcs an entity, a quarter of the relationships (1,1) on one side):
// Analyze Names, Verify Integrity's report, the validator, the corrector of
// the derived fields, and Normalize Model with every question answered
// Continue. Google Benchmark's complexity fit over the two sizes gives the
// growth; us_per_entity that stays flat is linear.
// The desktop belongs to the test suite, so the benchmarks run inside one
// test of it.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>

#include "bench/bench_desk.h"
#include "bench/bench_scale.h"
#include "expert/exp.h"
#include "expert/exp_normalize.h"
#include "expert/exp_validate.h"
#include "expert/exp_verify.h"
#include "expert/exp_verify_rel.h"
#include "foundation/file.h"
#include "foundation/strm.h"
#include "platform/dlg.h"
#include "platform/win.h"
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
  // The related model of n entities (1.4 n relationships, 2.8 n arcs),
  // its names analysed when asked.
  void build_related(uint32_t n, bool analysed) {
    related_model(n);
    if (analysed) analyse_names();
  }
  // Normalises the model answering every question of Verify Relationships
  // with Continue; the seconds the run took.
  double normalise_answering() {
    run_on_program([this] { exp_normalize_model(view()); });
    auto t0 = std::chrono::steady_clock::now();
    press(DLG_YES);
    while (win_modal_depth() > 0 && pl::GetDlgItem(pl::GetActiveWindow(), EXP_VR_CONTINUE)) press(EXP_VR_CONTINUE);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // The seconds one call took.
  template <class F>
  static double timed(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Verify Integrity's report, written to a file of the desktop's folder.
  uint16_t verify_integrity() {
    StrmStream s;
    StrmData data;
    data.file = file_from_path((scratch + "/verify.txt").c_str());
    if (strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr) != STRM_OK) return 0;
    uint16_t result = exp_verify_write(s, &model());
    strm_close(s, nullptr);
    return result;
  }
  void analyse() { analyse_names(); }
  uint32_t faults(const std::string& name) { return validator_faults(name); }
  uint64_t count_kind(bool relationships) {
    uint64_t n = 0;
    for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass))
      n += exp_is_relationship(&ea) == relationships;
    return n;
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

// The Expert's commands on the related model of n entities: each
// iteration builds the model outside the clock (its names analysed, but for
// Analyze Names itself), times the command alone and checks what it left.
enum Command { kAnalyzeNames, kVerifyIntegrity, kValidateFields, kCorrectFields, kNormalizeRelated };

void command_at_scale(benchmark::State& state, Command command) {
  bench_at_scale<Desk>(state, "command_ms", [command](Desk& desk, uint32_t n, std::string* fault) {
    desk.build_related(n, command != kAnalyzeNames);
    double took = 0;
    bool sound = true;
    switch (command) {
      case kAnalyzeNames:
        took = Desk::timed([&] { desk.analyse(); });
        sound = win_modal_depth() == 0;
        break;
      case kVerifyIntegrity:
        took = Desk::timed([&] { sound = desk.verify_integrity() != 0; });
        break;
      case kValidateFields:
        took = Desk::timed([&] { sound = desk.faults("validate.txt") == 0; });
        break;
      case kCorrectFields:
        took = Desk::timed([] { exp_correct_fields(); });
        sound = desk.faults("corrected.txt") == 0;
        break;
      case kNormalizeRelated:
        took = desk.normalise_answering();
        sound = win_modal_depth() == 0 && desk.count_kind(false) == n + (n + 1) / 2;
        break;
    }
    if (!sound) *fault = "the command did not leave the model it should";
    return took;
  });
}

void analyze_names(benchmark::State& state) { command_at_scale(state, kAnalyzeNames); }
void verify_integrity(benchmark::State& state) { command_at_scale(state, kVerifyIntegrity); }
void validate_fields(benchmark::State& state) { command_at_scale(state, kValidateFields); }
void correct_fields(benchmark::State& state) { command_at_scale(state, kCorrectFields); }
void normalize_related(benchmark::State& state) { command_at_scale(state, kNormalizeRelated); }

}  // namespace

BENCHMARK(normalize_model)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

BENCHMARK(analyze_names)->Apply(scale_sizes);
BENCHMARK(verify_integrity)->Apply(scale_sizes);
BENCHMARK(validate_fields)->Apply(scale_sizes);
BENCHMARK(correct_fields)->Apply(scale_sizes);
BENCHMARK(normalize_related)->Apply(scale_sizes);

// The desktop names its scratch folder after the running test, so the
// benchmarks run inside one.
TEST(ExpertBench, NormalizeModel) { benchmark::RunSpecifiedBenchmarks(); }

int main(int argc, char** argv) { return bench_desk_main(argc, argv); }
