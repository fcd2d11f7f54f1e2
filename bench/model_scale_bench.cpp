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
//
// draw: n entities, 1.4 n relationships and two arcs for each relationship
// (2.8 n arcs), each drawn in a commit of its own as the entity, the
// relationship and the arc tools commit them, on a drawing of enough pages.
// Relationship k joins entity k mod n with entity 7k + 3 mod n. The check:
// the model holds every entity, relationship and arc with its symbol.
//
// first_tool_after_abandon: n generated entities, each with its symbol,
// none selected, then a transaction abandoned, all outside the clock; then
// one new entity by the tool, whose deselecting and naming make the
// diagram's selection index and the model's name index anew from every
// symbol and every name, as the first command after an undo, a redo or an
// abandoned change does. The check: the new symbol alone is selected and
// bears the first free default name.
//
// The document's own commands run on a model of n generated entities with
// 1.4 n relationships of two arcs each, built in one transaction:
// export (every concept to a file; the check: the file's records), save
// (a new file), open (the saved file into a new window), close (of the
// saved model), and undo_redo (three cycles of undo and redo of the
// building transaction, each cycle timed; the check: the model's counts
// after every step, and the last cycle's cost beside the first's).
//
// layout: Graphical Layout of the schema's shape at n tables (below, at
// layout()).
//
// schema: a schema of the size modellers bring, laid out, printed and
// carried across (below, at schema()).
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_desk.h"
#include "bench/bench_scale.h"
#include "bench/bench_schema.h"
#include "diagram/diag.h"
#include "diagram/diag_create.h"
#include "diagram/diag_index.h"
#include "diagram/rg_arc.h"
#include "diagram/rg_pts.h"
#include "diagram/rg_symbol.h"
#include "expert/exp.h"
#include "foundation/mm.h"
#include "model/mod.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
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

constexpr int32_t kStepX = 6000, kStepY = 7000;

// The Expert's test desktop with the whole program bound, driven from the
// benchmark instead of a test.
class Desk : public SchemaDesk {
 public:
  void open() { SchemaDesk::open(true); }

  // n generated entities with their attributes, in one transaction.
  void entities(uint32_t n) { generated_model(n); }
  // n entities joined by one arc each to one relationship, in one transaction.
  void arcs_on_one_relationship(uint32_t n) {
    bd_trans_begin();
    exp_test::Node hub = relationship("Holds");
    for (uint32_t k = 0; k < n; ++k) arc(entity(generated_name("Part", k).c_str()), hub, "0", "N");
    ASSERT_EQ(commit(), 0);
  }
  // Runs f with the model's base current.
  template <class F>
  void in_base(F f) {
    ShellBaseScope scope(view()->base);
    f();
  }

  // A drawing of enough pages for a grid of n entities.
  bool make_room(uint32_t n) {
    MdocView* v = view();
    columns_ = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    int32_t across = static_cast<int32_t>(columns_) * kStepX / std::max(v->page_size[0], 1) + 2;
    int32_t down = static_cast<int32_t>(columns_) * kStepY / std::max(v->page_size[1], 1) + 2;
    return err_catch([&] {
             bd_trans_begin();
             shell_write_point(&v->diagram_key, attr("diagramme", "nb_page"), across, down);
             bd_trans_end();
           }) == 0;
  }
  // The drawing, one commit per symbol as the tools commit them; the
  // seconds it took, -1 when a commit was refused.
  double draw_model(uint32_t n) {
    MdocView* v = view();
    uint32_t relationships = n * 7 / 5;
    std::vector<BdObjectKey> entity_symbols(n);
    std::vector<GeoPoint> centres(n);
    auto t0 = std::chrono::steady_clock::now();
    ErrCode code = err_catch([&] {
      for (uint32_t k = 0; k < n; ++k) {
        GeoPoint at{4000 + static_cast<int32_t>(k % columns_) * kStepX,
                    -4000 - static_cast<int32_t>(k / columns_) * kStepY};
        GeoRect box{at.x - DIAG_ENTITY_HALF_W, at.y - DIAG_ENTITY_HALF_H, at.x + DIAG_ENTITY_HALF_W,
                    at.y + DIAG_ENTITY_HALF_H};
        bd_trans_begin();
        diag_deselect_all(v);
        diag_create_entity_symbol(v, &box, nullptr, 1, &entity_symbols[k]);
        bd_trans_end();
        centres[k] = GeoPoint{(box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2};
      }
      for (uint32_t k = 0; k < relationships; ++k) {
        uint32_t a = k % n, b = (k * 7 + 3) % n;
        if (b == a) b = (b + 1) % n;
        GeoPoint c{(centres[a].x + centres[b].x) / 2 + static_cast<int32_t>(k % 5) * 400,
                   (centres[a].y + centres[b].y) / 2 - kStepY / 2};
        GeoRect box{c.x - DIAG_RELATIONSHIP_HALF_W, c.y - DIAG_RELATIONSHIP_HALF_H, c.x + DIAG_RELATIONSHIP_HALF_W,
                    c.y + DIAG_RELATIONSHIP_HALF_H};
        BdObjectKey relationship{};
        bd_trans_begin();
        diag_deselect_all(v);
        diag_create_relationship_symbol(v, box, nullptr, 1, &relationship);
        bd_trans_end();
        for (uint32_t e : {a, b}) {
          const GeoPoint two[2] = {centres[e], c};
          MmHandle block = rg_pts_new(two, 2);
          BdObjectKey out{};
          ErrCode drawn = err_catch(
              [&] { diag_new_arc_between(v, &entity_symbols[e], &relationship, &out, block, 2, RG_LINE_FREE); });
          mm_release(block, 0);
          if (drawn) err_raise(drawn);
        }
      }
    });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (uint32_t i = 0; code && i < bd_violation_count() && i < 5; ++i) {
      BdViolation x{};
      bd_violation_get(i, &x);
      ADD_FAILURE() << x.code << " " << x.cls->name() << " " << (x.attribute ? x.attribute->name() : "");
    }
    return code ? -1 : seconds;
  }
  // A transaction abandoned; false when it was not.
  static bool abandon() {
    ErrCode abandoned = err_catch([] {
      bd_trans_begin();
      err_raise(BD_ERR_INVALID);
    });
    return abandoned == BD_ERR_INVALID;
  }
  // One new entity by the tool; the seconds it took, -1 when it failed.
  double first_tool() {
    MdocView* v = view();
    auto t0 = std::chrono::steady_clock::now();
    ErrCode code = err_catch([&] { diag_tool_new_entity(v, GeoPoint{4000, -4000 + kStepY / 2}); });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return code ? -1 : seconds;
  }
  // The new symbol alone is selected, and E-(n + 1) is taken.
  bool only_new_selected(uint32_t n) {
    MdocView* v = view();
    std::string name = "E-" + std::to_string(n + 1);
    return diag_selected(&v->diagram_key).size() == 1 &&
           bd_count_related(&model(), attr("repres_quills", "les_rg_entite"), nullptr, nullptr) == n + 1 &&
           diag_name_in_use(&model(), name.c_str()) == 1;
  }
  // n generated entities, then 1.4 n relationships joined by two arcs each
  // (relationship k to entities k mod n and 7k + 3 mod n), in one
  // transaction each.
  void linked_model(uint32_t n) {
    generated_model(n);
    std::vector<BdObjectKey> roles = exp_related(&model(), exp_schema.rq.les_entite);
    bd_trans_begin();
    for (uint32_t k = 0; k < n * 7 / 5; ++k) {
      uint32_t a = k % n, b = (k * 7 + 3) % n;
      exp_test::Node r = relationship(generated_name("Rel", k).c_str());
      arc(exp_test::Node{{}, roles[a]}, r, "0", "N");
      arc(exp_test::Node{{}, roles[b]}, r, "1", "1");
    }
    ASSERT_EQ(commit(), 0);
  }
  // The model's entities, relationships and arcs, as "e r a".
  std::string counts() {
    const BdObjectKey& m = model();
    return std::to_string(exp_related(&m, exp_schema.rq.les_entite).size()) + " " +
           std::to_string(exp_related(&m, exp_schema.rq.les_association).size()) + " " +
           std::to_string(exp_related(&m, exp_schema.rq.les_arc).size());
  }
  static std::string expected_counts(uint32_t n) {
    return std::to_string(n) + " " + std::to_string(n * 7 / 5) + " " + std::to_string(2 * (n * 7 / 5));
  }
  // Seconds of one call.
  template <class F>
  static double timed(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Exports every concept to a file of the scratch folder; its size.
  uintmax_t export_all(const std::string& name) {
    std::string file = scratch + "/" + name;
    TrfParameters out = trf_test::everything(view());
    trf_export_write(&out, file.c_str());
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
  }
  void save_as(const char* name) {
    command(SHELL_CMD_SAVE);
    answer_file_dialog(name);
  }
  void close_all() { command(SHELL_CMD_CLOSE); }
  void open_file(const char* name) {
    command(SHELL_CMD_OPEN);
    answer_file_dialog(name);
  }
  void undo_or_redo() { command(SHELL_CMD_UNDO); }
  void let_go() { release_model(); }
  void take_opened() { adopt_opened(); }
  // Every symbol, relationship, arc and arc line is there.
  bool all_drawn(uint32_t n) {
    const BdObjectKey& m = model();
    uint32_t relationships = n * 7 / 5;
    auto count = [&](const char* list) { return bd_count_related(&m, attr("repres_quills", list), nullptr, nullptr); };
    return count("les_entite") == n && count("les_rg_entite") == n && count("les_association") == relationships &&
           count("les_rg_asso") == relationships && count("les_arc") == 2 * relationships &&
           count("les_rg_arc") == 2 * relationships;
  }

 private:
  uint32_t columns_ = 1;
};

enum Shape { kEntities, kArcs };

void import(benchmark::State& state, Shape shape) {
  bench_at_scale<Desk>(state, "import_ms", [shape](Desk& desk, uint32_t n, std::string* fault) {
    if (shape == kEntities)
      desk.entities(n);
    else
      desk.arcs_on_one_relationship(n);
    double took = desk.export_and_import();
    bool sound = took >= 0 && desk.imported(exp_schema.rq.les_entite) == n &&
                 desk.imported(exp_schema.rq.les_arc) == (shape == kArcs ? n : 0);
    desk.release();
    if (!sound) *fault = "the import did not bring the model in";
    return took;
  });
}

void import_entities(benchmark::State& state) { import(state, kEntities); }
void import_arcs(benchmark::State& state) { import(state, kArcs); }

void draw(benchmark::State& state) {
  bench_at_scale<Desk>(state, "draw_ms", [](Desk& desk, uint32_t n, std::string* fault) {
    double took = -1;
    desk.in_base([&] {
      if (desk.make_room(n)) took = desk.draw_model(n);
      if (took < 0 || !desk.all_drawn(n)) *fault = "the drawing did not leave every symbol and arc";
    });
    return took;
  });
}

void first_tool_after_abandon(benchmark::State& state) {
  bench_at_scale<Desk>(state, "tool_ms", [](Desk& desk, uint32_t n, std::string* fault) {
    desk.entities(n);
    double took = -1;
    desk.in_base([&] {
      if (desk.make_room(n) && desk.abandon()) took = desk.first_tool();
      if (took < 0 || !desk.only_new_selected(n))
        *fault = "the new symbol was not the only one selected under its default name";
    });
    return took;
  });
}

enum DocCommand { kExport, kSave, kOpen, kClose, kUndoRedo };

// One document command on a linked model of n entities.
void document(benchmark::State& state, DocCommand command) {
  double first_cycle = 0, last_cycle = 0;
  bool ran = bench_at_scale<Desk>(state, "ms", [&](Desk& desk, uint32_t n, std::string* out) {
    desk.in_base([&] { desk.linked_model(n); });
    std::string expected = Desk::expected_counts(n), fault;
    double took = 0;
    switch (command) {
      case kExport: {
        uintmax_t size = 0;
        desk.in_base([&] { took = Desk::timed([&] { size = desk.export_all("model.txt"); }); });
        if (size < n * 20u) fault = "the export wrote too little";
        break;
      }
      case kSave:
      case kOpen:
      case kClose: {
        desk.let_go();
        double save = Desk::timed([&] { desk.save_as("big.dqm"); });
        double close = Desk::timed([&] { desk.close_all(); });
        if (mdoc_view_count() != 0) fault = "the model did not close";
        double open = Desk::timed([&] { desk.open_file("big.dqm"); });
        if (mdoc_view_count() != 1) {
          fault = "the saved model did not open";
        } else {
          desk.take_opened();
          desk.in_base([&] {
            if (desk.counts() != expected) fault = "the model read back holds " + desk.counts();
          });
        }
        took = command == kSave ? save : command == kOpen ? open : close;
        break;
      }
      case kUndoRedo: {
        for (int cycle = 0; cycle < 3 && fault.empty(); ++cycle) {
          double t = Desk::timed([&] {
            desk.undo_or_redo();
            desk.undo_or_redo();
          });
          desk.in_base([&] {
            if (desk.counts() != expected) fault = "after a cycle the model holds " + desk.counts();
          });
          if (cycle == 0) first_cycle += t;
          if (cycle == 2) last_cycle += t;
          took += t;
        }
        break;
      }
    }
    *out = fault;
    return took;
  });
  if (ran && command == kUndoRedo) state.counters["last_over_first"] = first_cycle > 0 ? last_cycle / first_cycle : 0;
}

void export_model(benchmark::State& state) { document(state, kExport); }
void save(benchmark::State& state) { document(state, kSave); }
void open(benchmark::State& state) { document(state, kOpen); }
void close(benchmark::State& state) { document(state, kClose); }
void undo_redo(benchmark::State& state) { document(state, kUndoRedo); }

// The shape of a large database schema (bench_schema.h: 375 tables with
// 2,500 columns, 760 foreign keys, link tables), built outside the clock:
// Graphical Layout, with the pairs of symbols it leaves overlapping beside
// its time (and the symbols outside the largest drawing, both checked to
// be 0), the print of the laid-out diagram to PDF, then the model exported
// with every concept and imported into a new one, checked to bring every
// table, key, arc and column.
void schema(benchmark::State& state) {
  double layout_ms = 0, print_ms = 0, import_ms = 0, pages = 0;
  uint64_t overlaps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    desk.build();
    double layout = desk.layout();
    double print = desk.print();
    double took = desk.export_and_import();
    const uint32_t keys = SchemaDesk::kKeys;
    bool sound = took >= 0 && desk.imported(exp_schema.rq.les_entite) == SchemaDesk::kTables &&
                 desk.imported(exp_schema.rq.les_association) == keys &&
                 desk.imported(exp_schema.rq.les_arc) == 2 * keys &&
                 desk.imported_attributes() == SchemaDesk::kColumns;
    overlaps = desk.overlaps();
    pages = static_cast<double>(desk.across()) * desk.down();
    state.counters["outside"] = static_cast<double>(desk.outside());
    desk.release();
    bool failed = testing::Test::HasFailure();
    desk.close();
    state.SetIterationTime((layout + print) / 1000 + took);
    state.ResumeTiming();
    state.counters["overlaps"] = static_cast<double>(overlaps);
    if (failed || layout < 0 || print < 0 || !sound) {
      state.SkipWithError(layout < 0   ? "the layout left symbols over each other or outside the drawing"
                          : print < 0  ? "the diagram could not be printed"
                          : !sound     ? "the import did not bring the schema in"
                                       : "the schema could not be built");
      return;
    }
    layout_ms += layout;
    print_ms += print;
    import_ms += took * 1e3;
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["layout_ms"] = layout_ms / iterations;
  state.counters["print_ms"] = print_ms / iterations;
  state.counters["print_ms_per_page"] = pages > 0 ? print_ms / iterations / pages : 0;
  state.counters["pages"] = pages;
  state.counters["import_ms"] = import_ms / iterations;
}

// Graphical Layout of the schema's shape at the size of a large model: n
// tables with their keys, link tables and lone tables in the schema's
// proportions (about two relationships of two arcs per table), drawn on
// a grid outside the clock. The check: every symbol inside the largest
// drawing, and none over another while the symbols cover less than a
// third of it (10,000 tables and their keys cover two thirds, more than
// the drawing can hold apart: their overlaps are counted beside).
void layout(benchmark::State& state) {
  uint64_t overlaps = 0;
  double filled = 0;
  bool ran = bench_at_scale<Desk>(state, "layout_ms", [&](Desk& desk, uint32_t n, std::string* fault) {
    desk.build(n);
    bool built = !testing::Test::HasFailure();
    if (built) desk.layout();
    overlaps = desk.overlaps();
    filled = desk.filled();
    if (!built || desk.layout_ms() < 0)
      *fault = "the model could not be built and laid out";
    else if (desk.outside() != 0 || (filled < 1.0 / 3 && overlaps != 0))
      *fault = "the layout left " + std::to_string(overlaps) + " pairs of symbols over each other and " +
               std::to_string(desk.outside()) + " outside the largest drawing";
    desk.release();
    return desk.layout_ms() / 1000;
  });
  if (ran) {
    state.counters["overlaps"] = static_cast<double>(overlaps);
    state.counters["filled"] = filled;
  }
}

// The full report of the schema (of `range(0)` tables, the rest in
// proportion), built outside the clock, printed to PDF through the
// report's own print path; checked to print a page for each occurrence it
// holds and the last table's name among them. The cost per page is the
// figure to hold flat from the small schema to the whole one.
void schema_report(benchmark::State& state) {
  const auto tables = static_cast<uint32_t>(state.range(0));
  double print_ms = 0;
  uint32_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    desk.build(tables);
    std::string text;
    double took = desk.report(&pages, &text);
    bool named = text.find(desk.last_table()) != std::string::npos;
    bool failed = testing::Test::HasFailure();
    desk.close();
    state.SetIterationTime(took / 1000);
    state.ResumeTiming();
    if (failed || took < 0 || pages < tables || !named) {
      state.SkipWithError(failed       ? "the schema could not be built"
                          : took < 0   ? "the report could not be printed"
                          : !named     ? "the last table is not in the printed report"
                                       : "the report printed fewer pages than tables");
      return;
    }
    print_ms += took;
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["print_ms"] = print_ms / iterations;
  state.counters["pages"] = pages;
  state.counters["ms_per_page"] = pages > 0 ? print_ms / iterations / pages : 0;
}

}  // namespace

BENCHMARK(import_entities)->Apply(scale_sizes);
BENCHMARK(import_arcs)->Apply(scale_sizes);
BENCHMARK(draw)->Apply(scale_sizes);
BENCHMARK(first_tool_after_abandon)->Apply(scale_sizes);
BENCHMARK(layout)->Apply(scale_sizes);
BENCHMARK(schema)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(schema_report)->Arg(100)->Arg(375)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(export_model)->Apply(scale_sizes);
BENCHMARK(save)->Apply(scale_sizes);
BENCHMARK(open)->Apply(scale_sizes);
BENCHMARK(close)->Apply(scale_sizes);
BENCHMARK(undo_redo)->Apply(scale_sizes);

// The desktop names its scratch folder after the running test, so the
// benchmarks run inside one.
TEST(ModelScaleBench, Commands) { benchmark::RunSpecifiedBenchmarks(); }

int main(int argc, char** argv) { return bench_desk_main(argc, argv); }
