// Graphical Layout and printing at the size of a database schema that
// modellers bring: 375 tables (the Expert's generated entities with their
// attributes), 760 foreign keys, each a relationship of two arcs, a sixth
// of the tables link tables between two others, a few tables joined to
// nothing, every symbol drawn on a grid down the first pages. Each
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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_desk.h"
#include "bench/bench_rng.h"
#include "bench/bench_symbol.h"
#include "diagram/diag.h"
#include "diagram/diag_grid.h"
#include "diagram/diag_layout_cmd.h"
#include "diagram/rg_arc.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "platform/print.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "windowing/rap.h"

struct PrnJob;
extern int16_t (*rap_play_printer_dialog)(PrnJob* job);

namespace {

constexpr uint32_t kTables = 375, kKeys = 760, kLinks = 62, kAlone = 12;
constexpr uint16_t kPrint = 525;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const MetaAttributeRecord* attr(const char* cls, const char* name) {
  return bd_class_attr_by_name(bd_class_by_name(cls), name);
}

// The printer dialogs answer OK without showing themselves.
int16_t printer_ok(PrnJob*) { return 0; }

class Desk : public exp_test::ExpertProgram {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    out_ = scratch + "/printed";
    std::filesystem::create_directories(out_);
    ini_ = scratch + "/win.ini";
    std::ofstream(ini_) << "[windows]\ndevice=Document,PDF,OUT:\n[devices]\nDocument=PDF,OUT:\n";
    setenv("QUILLSTAR_WININI", ini_.c_str(), 1);
    pl::print_set_output_dir(out_);
    diag_bind_shell();
    start_model();
  }
  void close() {
    rap_playing = 0;
    TearDown();
    unsetenv("QUILLSTAR_WININI");
  }

  // The schema, in one transaction, then its symbols and arc lines.
  void build() {
    bd_trans_begin();
    for (uint32_t k = 0; k < kTables; ++k) tables_.push_back(generated_entity(k));
    BenchRng pick(0x5C4E3A75ull);
    const uint32_t core = kTables - kLinks - kAlone;
    auto key = [&](uint32_t from, uint32_t to) {
      keys_.push_back(relationship(generated_name("Key", static_cast<uint32_t>(keys_.size())).c_str()));
      ends_.push_back({from, to});
      arcs_.push_back(arc(tables_[from], keys_.back(), "1", "1"));
      arcs_.push_back(arc(tables_[to], keys_.back(), "0", "N"));
    };
    for (uint32_t i = core; i < core + kLinks; ++i) {
      key(i, pick.below(core));
      key(i, pick.below(core));
    }
    for (uint32_t i = 1; i < core; ++i) key(i, pick.below(i));
    while (keys_.size() < kKeys) {
      uint32_t from = pick.below(core), to = pick.below(std::max<uint32_t>(from, 1));
      if (from != to) key(from, to);
    }
    ASSERT_EQ(commit(), 0);
    draw();
  }

  // Graphical Layout through its menu command; negative when it left
  // symbols over each other or outside the largest drawing.
  double layout() {
    auto t0 = Clock::now();
    command(DIAG_CMD_GRAPHICAL_LAYOUT);
    double t = ms_since(t0);
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    int32_t largest[2];
    diag_largest_drawing(v->page_size, largest);
    std::vector<GeoRect> r;
    for (const BdObjectKey& s : symbols_) {
      GeoRect box{};
      shell_read_rect(&s, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &box);
      r.push_back(box);
      outside_ += box.x1 < 0 || box.x2 > largest[0] || box.y1 < -largest[1] || box.y2 > 0;
    }
    std::sort(r.begin(), r.end(), [](const GeoRect& a, const GeoRect& b) { return a.x1 < b.x1; });
    for (size_t i = 0; i < r.size(); ++i)
      for (size_t j = i + 1; j < r.size() && r[j].x1 < r[i].x2; ++j)
        overlaps_ += r[j].y1 < r[i].y2 && r[i].y1 < r[j].y2;
    across_ = static_cast<int32_t>(shell_read_number(&v->diagram_key, attr("diagramme", "nb_page_x"), nullptr));
    down_ = static_cast<int32_t>(shell_read_number(&v->diagram_key, attr("diagramme", "nb_page_y"), nullptr));
    return overlaps_ == 0 && outside_ == 0 ? t : -1;
  }

  // The Print command on the document printer; negative when no document
  // was written.
  double print() {
    rap_play_printer_dialog = printer_ok;
    rap_playing = 1;
    auto t0 = Clock::now();
    command(kPrint);
    double t = ms_since(t0);
    rap_playing = 0;
    bool written = false;
    for (const auto& f : std::filesystem::directory_iterator(out_)) written = written || f.file_size() > 0;
    return written ? t : -1;
  }

  uint64_t overlaps() const { return overlaps_; }
  uint64_t outside() const { return outside_; }
  int32_t across() const { return across_; }
  int32_t down() const { return down_; }

 private:
  // Every table's and key's symbol on a grid of 25 columns, the keys under
  // the tables, in one transaction; then a line for every arc.
  void draw() {
    MdocView* v = view();
    std::vector<BdObjectKey> tables, keys;
    ErrCode code = err_catch([&] {
      bd_trans_begin();
      shell_write_point(&v->diagram_key, attr("diagramme", "nb_page"), 8, 6);
      for (uint32_t k = 0; k < kTables; ++k) {
        int32_t x = 2000 + static_cast<int32_t>(k % 25) * 6000, y = -2000 - static_cast<int32_t>(k / 25) * 5000;
        tables.push_back(symbol_of(tables_[k].role, "entite", "les_rg_entite", "rg_entite",
                                   GeoRect{x, y - 2500, x + 4500, y}));
      }
      for (uint32_t k = 0; k < keys_.size(); ++k) {
        int32_t x = 2000 + static_cast<int32_t>(k % 25) * 6000, y = -80000 - static_cast<int32_t>(k / 25) * 3000;
        keys.push_back(symbol_of(keys_[k].role, "association", "le_rg_asso", "rg_asso",
                                 GeoRect{x, y - 2000, x + 3000, y}));
      }
      bd_trans_end();
    });
    ASSERT_EQ(code, 0);
    for (uint32_t k = 0; k < keys_.size(); ++k)
      for (uint32_t end = 0; end < 2; ++end) {
        const BdObjectKey& a = arcs_[2 * k + end];
        BdObjectKey line{};
        shell_read_link(&a, attr("arc", "le_rg_arc"), &line);
        if (!line.null && bd_key_handle(&line)) continue;
        uint32_t t = end ? ends_[k].second : ends_[k].first;
        ASSERT_EQ(err_catch([&] { diag_arc_symbol_for(v, &a, &tables[t], &keys[k]); }), 0);
      }
  }
  // The representation of an object's first symbol, its surface set to box.
  BdObjectKey symbol_of(const BdObjectKey& object, const char* cls, const char* link, const char* kind,
                        const GeoRect& box) {
    BdObjectKey rep{};
    BdObjectKey symbol = bench_symbol_of(object, cls, link, kind, box, &rep);
    if (!symbol.null && bd_key_handle(&symbol)) symbols_.push_back(rep);
    return symbol;
  }

  std::string out_, ini_;
  std::vector<exp_test::Node> tables_, keys_;
  std::vector<std::pair<uint32_t, uint32_t>> ends_;
  std::vector<BdObjectKey> arcs_, symbols_;
  uint64_t overlaps_ = 0, outside_ = 0;
  int32_t across_ = 0, down_ = 0;
};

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
