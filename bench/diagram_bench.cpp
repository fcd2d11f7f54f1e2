// The diagram editor on a large model: 500 entities and 700 relationships
// with their 1,400 arcs, every one drawn in the model's diagram (symbols,
// arc lines, labels and connectivities), run through the whole program on
// the headless display as a user would meet it: the saved model opened, its
// first paint, a repaint after one symbol moved, zoom to fit and the paint
// of the whole drawing, save, reopen, Verify Integrity and Normalize Model.
// The model is built and saved once, outside every clock; each repetition
// starts a fresh program on a copy of the file and times each step alone.
// A paint is the view's paint of the whole window (of the moved symbol's
// update area after the move) run as its paint message runs it; the paint
// the program makes of a window it has just opened falls inside the open.
// Counters give each step's milliseconds and the heap it left held (kB,
// what the program holds after the step beyond what it held before), and
// the process's peak resident size; a paint is set against one frame of
// 16 ms (paint_frames: the slowest paint in frames). Each step is checked:
// the opened model has every symbol, a paint raises nothing, the moved
// symbol is where it was moved, the drawing fits, the file is written, the
// report is written and Normalize Model leaves its new entities. A second
// benchmark repeats the paint of the whole drawing at fit on one program
// (fit_repaint), the figure to profile. A third paints the whole drawing at
// fit at 1,000, 5,000 and 10,000 entities of the same shape
// (fit_paint_at_size), to see how the paint grows. There is no other
// implementation to set it against, so no ratio is printed. The desktop
// belongs to the test suite, so the benchmark runs inside one test.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_desk.h"
#include "bench/bench_symbol.h"
#include "diagram/diag.h"
#include "diagram/diag_paint.h"
#include "diagram/diag_select.h"
#include "diagram/diag_view.h"
#include "diagram/rg.h"
#include "diagram/rg_arc.h"
#include "diagram/rg_pts.h"
#include "expert/exp.h"
#include "expert/exp_normalize.h"
#include "expert/exp_verify.h"
#include "expert/exp_verify_rel.h"
#include "foundation/file.h"
#include "foundation/strm.h"
#include "graphics/gp.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "windowing/alert.h"
#include "windowing/win.h"

namespace {

constexpr uint32_t kEntities = 500, kRelationships = 700;
constexpr double kFrameMs = 16.0;
constexpr const char* kFile = "large.dqm";

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
size_t heap_in_use() { return mallinfo2().uordblks; }

const MetaAttributeRecord* attr(const char* cls, const char* name) {
  return bd_class_attr_by_name(bd_class_by_name(cls), name);
}

// Runs a change; a refused commit names its violations.
template <class F>
bool committed(F change) {
  ErrCode code = err_catch(change);
  for (uint32_t i = 0; code && i < bd_violation_count(); ++i) {
    BdViolation x{};
    bd_violation_get(i, &x);
    ADD_FAILURE() << x.code << " " << x.cls->name() << " " << (x.attribute ? x.attribute->name() : "");
  }
  EXPECT_EQ(code, 0);
  return code == 0;
}

// The Expert's test desktop with the diagram editor bound, driven from the
// benchmark instead of a test.
class Desk : public exp_test::ExpertProgram {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    diag_bind_shell();
    start_model();
  }
  void close() {
    release();
    TearDown();
  }

  // The size of the model the desk builds (the large model's unless set),
  // on a grid of symbols on enough pages.
  void set_size(uint32_t entities) {
    entity_count_ = entities;
    relationship_count_ = entities * 7 / 5;
    // A grid a little wider than tall, rows closer together as they grow,
    // within the largest drawing (RG_MAX_DRAWING_X and _Y).
    columns_ = std::min<uint32_t>(105, static_cast<uint32_t>(std::ceil(std::sqrt(entities * 1.25))));
    int32_t rows = static_cast<int32_t>((entities + columns_ - 1) / columns_);
    step_y_ = std::min<int32_t>(7000, 488000 / std::max(rows, 1));
  }
  // The model, built in the program's model window and drawn: the
  // entities and relationships in one transaction, their symbols in
  // another, then each arc made with its line by the arc tools' call.
  void build() {
    with_arcs_ = false;
    model_in_one_transaction();
    draw();
    MdocView* v = view();
    ASSERT_TRUE(committed([&] {
      bd_trans_begin();
      for (uint32_t k = 0; k < relationship_count_; ++k)
        for (uint32_t e : {ends_[k].first, ends_[k].second}) {
          const GeoPoint two[2] = {centres_[e], relationship_centres_[k]};
          MmHandle block = rg_pts_new(two, 2);
          BdObjectKey out{};
          ErrCode code = err_catch([&] {
            diag_create_arc_symbol(v, &entity_symbols_[e], &relationship_symbols_[k], &out, block, 2, nullptr, 0,
                                   RG_LINE_FREE);
          });
          mm_release(block, 0);
          if (code) err_raise(code);
        }
      bd_trans_end();
    }));
  }
  // The model, built in the program's new model window and saved to path.
  void build_and_save(const std::string& path) {
    model_in_one_transaction();
    draw();
    analyse_names();
    save_close_and_open(kFile);
    std::filesystem::copy_file(scratch + "/" + kFile, path, std::filesystem::copy_options::overwrite_existing);
  }

  // The steps. Each answers its milliseconds, or a negative number when
  // what it left is not what it should.
  double open_file(const std::string& path) {
    std::filesystem::copy_file(path, scratch + "/" + kFile, std::filesystem::copy_options::overwrite_existing);
    auto t0 = Clock::now();
    command(SHELL_CMD_OPEN);
    answer_file_dialog(kFile);
    double t = ms_since(t0);
    for (uint32_t i = 0; i < mdoc_view_count() && !mine_; ++i) {
      MdocView* v = mdoc_view_lock(mdoc_view_at(i));
      if (v != view()) {
        mine_ = v;
      } else {
        mdoc_view_release(v);
      }
    }
    if (!mine_) return -1;
    mine_scope_ = std::make_unique<ShellBaseScope>(mine_->base);
    return symbols() == entity_count_ + relationship_count_ ? t : -1;
  }
  // One paint of the whole window, as its paint message runs it.
  double paint_all() { return paint(gp_get_window_rect(mine_->port)); }
  // An entity symbol in the window moved by 3 cm as a drag moves it, then
  // the paint of what the move left to repaint.
  double move_and_repaint(double* move_ms) {
    BdObjectKey rep{};
    if (!visible_entity_rep(&rep)) return -1;
    GeoRect before{};
    shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &before);
    auto t0 = Clock::now();
    ErrCode code = err_catch([&] {
      bd_trans_begin();
      diag_deselect_all(mine_);
      shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 1);
      GeoRect none{};
      RgMoveMessage move{RG_MSG_MOVE_BY, &none, 3000, 0, nullptr, nullptr, nullptr, mine_};
      mdoc_move_selection(mine_, &move, nullptr, nullptr);
      bd_trans_end();
    });
    *move_ms = ms_since(t0);
    GeoRect after{};
    shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &after);
    if (code || after.x1 != before.x1 + 3000) return -1;
    return paint(update_area());
  }
  double zoom_to_fit() {
    auto t0 = Clock::now();
    ErrCode code = err_catch([&] { diag_zoom(mine_, DIAG_ZOOM_FIT); });
    double t = ms_since(t0);
    return !code && mine_->at_fit ? t : -1;
  }
  double save() {
    std::string path = scratch + "/" + kFile;
    std::filesystem::remove(path);
    auto t0 = Clock::now();
    command(SHELL_CMD_SAVE);
    double t = ms_since(t0);
    return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0 ? t : -1;
  }
  double reopen() {
    std::string path = scratch + "/" + kFile;
    release();
    command(SHELL_CMD_CLOSE);
    std::string copy = scratch + "/saved.dqm";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    return open_file(copy);
  }
  double verify() {
    StrmStream s;
    StrmData data;
    data.file = file_from_path((scratch + "/VERIFY.TXT").c_str());
    if (strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr) != STRM_OK) return -1;
    auto t0 = Clock::now();
    uint16_t result = exp_verify_write(s, &mine_->repres_key);
    double t = ms_since(t0);
    strm_close(s, nullptr);
    return result >= EXP_VERIFY_CORRECT && result <= EXP_VERIFY_ERRORS && !read("VERIFY.TXT").empty() ? t : -1;
  }
  // Normalize Model confirmed, every question of its Verify Relationships
  // step answered with Continue as it comes.
  double normalise() {
    MdocView* v = mine_;
    uint64_t before = count_entities();
    run_on_program([v] { exp_normalize_model(v); });
    auto t0 = Clock::now();
    press(DLG_YES);
    uint32_t questions = 0;
    while (asks_relationships()) {
      press(EXP_VR_CONTINUE);
      ++questions;
    }
    double t = ms_since(t0);
    questions_ = questions;
    // Every even entity gives up the attributes of a customer of its own.
    return win_modal_depth() == 0 && count_entities() == before + (entity_count_ + 1) / 2 ? t : -1;
  }
  uint32_t questions() const { return questions_; }

  // The program's own model window, where build() drew, as the window the
  // steps work on.
  bool adopt_model_window() {
    for (uint32_t i = 0; i < mdoc_view_count() && !mine_; ++i) {
      MdocView* v = mdoc_view_lock(mdoc_view_at(i));
      if (v == view())
        mine_ = v;
      else
        mdoc_view_release(v);
    }
    if (mine_) mine_scope_ = std::make_unique<ShellBaseScope>(mine_->base);
    return mine_ != nullptr;
  }
  // The objects one paint of the whole window draws (each symbol, line,
  // label and connectivity meeting it), drawn again outside the clock.
  uint32_t objects_drawn() {
    pl::HDC dc = pl::GetDC(mine_->window);
    gp_attach_dc(mine_->port, dc);
    uint32_t n = 0;
    ErrCode code = err_catch([&] { n = diag_draw_objects(mine_, gp_get_window_rect(mine_->port), 1, nullptr); });
    pl::ReleaseDC(mine_->window, gp_detach_dc(mine_->port));
    return code ? 0 : n;
  }
  uint32_t entity_count() const { return entity_count_; }

 private:
  void release() {
    mine_scope_.reset();
    if (mine_) mdoc_view_release(mine_);
    mine_ = nullptr;
  }

  // The entities of the Expert's generated models (an even one holds the
  // attributes of a customer of its own); relationship k joins entity k mod
  // 500 with entity 7k + 3 mod 500, one arc each way, so that the last 200
  // join the pairs of the first 200 again, which Normalize Model asks about.
  void model_in_one_transaction() {
    bd_trans_begin();
    for (uint32_t k = 0; k < entity_count_; ++k) entities_.push_back(generated_entity(k));
    for (uint32_t k = 0; k < relationship_count_; ++k) {
      relationships_.push_back(relationship(generated_name("Rel", k).c_str()));
      uint32_t a = k % entity_count_, b = (k * 7 + 3) % entity_count_;
      if (b == a) b = (b + 1) % entity_count_;
      ends_.push_back({a, b});
      if (!with_arcs_) continue;
      arc_keys_.push_back(arc(entities_[a], relationships_.back(), "0", "N"));
      arc_keys_.push_back(arc(entities_[b], relationships_.back(), "1", "1"));
    }
    ASSERT_EQ(commit(), 0);
  }
  // The symbols the program gave every new entity and relationship, placed
  // on a grid of 25 columns (each relationship between its two entities)
  // in one transaction, whose commit brings the arcs' ends along; then a
  // line for every arc that has none, as the arc tool draws it.
  void draw() {
    MdocView* v = view();
    std::vector<BdObjectKey> entity_symbols, relationship_symbols;
    std::vector<GeoPoint> centres;
    ASSERT_TRUE(committed([&] {
      bd_trans_begin();
      int32_t rows = static_cast<int32_t>((entity_count_ + columns_ - 1) / columns_);
      int32_t page_w = std::max(v->page_size[0], 1), page_h = std::max(v->page_size[1], 1);
      int32_t across = std::max<int32_t>(8, (static_cast<int32_t>(columns_) * 6000 + 2000 + page_w - 1) / page_w);
      int32_t down = std::max<int32_t>(6, (rows * step_y_ + 2000 + page_h - 1) / page_h);
      shell_write_point(&v->diagram_key, attr("diagramme", "nb_page"), across, down);
      for (uint32_t k = 0; k < entity_count_; ++k) {
        int32_t x = 2000 + static_cast<int32_t>(k % columns_) * 6000, y = -2000 - static_cast<int32_t>(k / columns_) * step_y_;
        GeoRect box{x, y - 2500, x + 3500, y};
        entity_symbols.push_back(bench_symbol_of(entities_[k].role, "entite", "les_rg_entite", "rg_entite", box));
        centres.push_back(GeoPoint{(box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2});
      }
      for (uint32_t k = 0; k < relationship_count_; ++k) {
        GeoPoint a = centres[ends_[k].first], b = centres[ends_[k].second];
        int32_t x = (a.x + b.x) / 2 + static_cast<int32_t>(k % 5) * 400, y = (a.y + b.y) / 2 - 3500;
        GeoRect box{x - 1500, y - 1000, x + 1500, y + 1000};
        relationship_centres_.push_back(GeoPoint{x, y});
        relationship_symbols.push_back(bench_symbol_of(relationships_[k].role, "association", "le_rg_asso", "rg_asso", box));
      }
      bd_trans_end();
    }));
    for (const BdObjectKey& s : entity_symbols) ASSERT_NE(bd_key_handle(&s), 0u) << "every entity has its symbol";
    entity_symbols_ = entity_symbols;
    relationship_symbols_ = relationship_symbols;
    centres_ = centres;
    for (const BdObjectKey& s : relationship_symbols) ASSERT_NE(bd_key_handle(&s), 0u) << "every relationship has its symbol";
    for (uint32_t k = 0; with_arcs_ && k < relationship_count_; ++k)
      for (uint32_t end = 0; end < 2; ++end) {
        const BdObjectKey& arc = arc_keys_[2 * k + end];
        BdObjectKey line{};
        shell_read_link(&arc, attr("arc", "le_rg_arc"), &line);
        if (!line.null && bd_key_handle(&line)) continue;
        uint32_t e = end ? ends_[k].second : ends_[k].first;
        ASSERT_TRUE(committed([&] { diag_arc_symbol_for(v, &arc, &entity_symbols[e], &relationship_symbols[k]); }));
      }
  }
  uint32_t symbols() {
    return bd_count_related(&mine_->repres_key, attr("repres_quills", "les_rg_entite"), nullptr, nullptr) +
           bd_count_related(&mine_->repres_key, attr("repres_quills", "les_rg_asso"), nullptr, nullptr);
  }
  static bool asks_relationships() {
    pl::HWND top = pl::GetActiveWindow();
    return win_modal_depth() > 0 && pl::GetDlgItem(top, EXP_VR_ACTIONS) && pl::GetDlgItem(top, EXP_VR_HEADER);
  }
  uint64_t count_entities() {
    uint64_t n = 0;
    for (const BdObjectKey& ea : exp_related(&mine_->repres_key, exp_schema.rq.les_ent_ass))
      n += !exp_is_relationship(&ea);
    return n;
  }
  // An entity symbol lying wholly in the window, with room to move right;
  // false when there is none.
  bool visible_entity_rep(BdObjectKey* found) {
    GeoRect window = gp_get_window_rect(mine_->port);
    geo_rect_normalise(&window);
    BdObjectKey symbol{}, rep{};
    bool any = false;
    BdCursor c = bd_cursor_open(bd_generic_join, &mine_->repres_key, attr("repres_quills", "les_rg_entite"), &symbol);
    ErrCode code = err_catch([&] {
      while (!any && bd_cursor_fetch(c)) {
        shell_read_link(&symbol, attr("rg_entite", "le_rep_graphique"), &rep);
        GeoRect r{};
        any = shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r) && r.x1 >= window.x1 &&
              r.x2 + 3000 <= window.x2 && r.y1 >= window.y1 && r.y2 <= window.y2;
      }
    });
    bd_cursor_close(c);
    if (code) err_raise(code);
    *found = rep;
    return any;
  }
  // The part of the window waiting for its paint, in world units.
  GeoRect update_area() {
    pl::RECT d{};
    if (!pl::GetUpdateRect(mine_->window, &d, 0)) return GeoRect{};
    GeoRect r{};
    gp_device_to_world_rect(mine_->port, d, &r);
    geo_rect_normalise(&r);
    return r;
  }
  double paint(const GeoRect& update) {
    if (geo_rect_is_empty(update)) return -1;
    pl::HDC dc = pl::GetDC(mine_->window);
    gp_attach_dc(mine_->port, dc);
    WinEvent e = win_event(FM_DESSINE);
    e.dessine.rect = update;
    auto t0 = Clock::now();
    ErrCode code = err_catch([&] { diag_paint(mine_, &e); });
    double t = ms_since(t0);
    pl::ReleaseDC(mine_->window, gp_detach_dc(mine_->port));
    pl::ValidateRect(mine_->window, nullptr);
    return code ? -1 : t;
  }

  std::vector<exp_test::Node> entities_, relationships_;
  std::vector<std::pair<uint32_t, uint32_t>> ends_;
  std::vector<BdObjectKey> arc_keys_, entity_symbols_;
  std::vector<BdObjectKey> relationship_symbols_;
  std::vector<GeoPoint> centres_, relationship_centres_;
  uint32_t entity_count_ = kEntities, relationship_count_ = kRelationships, columns_ = 25;
  int32_t step_y_ = 7000;
  bool with_arcs_ = true;  // the model's arcs made with it, their lines drawn after the symbols
  MdocView* mine_ = nullptr;
  uint32_t questions_ = 0;
  std::unique_ptr<ShellBaseScope> mine_scope_;
};

// The saved model, built once per run.
const std::string& model_file() {
  static const std::string path = [] {
    std::string p = testing::TempDir() + "quill_diagram_bench_" + std::to_string(getpid()) + ".dqm";
    Desk desk;
    desk.open();
    desk.build_and_save(p);
    desk.close();
    return p;
  }();
  return path;
}

struct Step {
  const char* name;
  double ms = 0, heap = 0;
};

void large_model(benchmark::State& state) {
  const std::string& file = model_file();
  if (testing::Test::HasFailure()) {
    state.SkipWithError("the model could not be built");
    return;
  }
  Step steps[] = {{"open"}, {"first_paint"}, {"move"}, {"move_repaint"}, {"zoom_fit"}, {"fit_paint"},
                  {"save"}, {"reopen"},      {"verify"}, {"normalise"}};
  double slowest_paint = 0;
  uint32_t questions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    std::string failed;
    size_t held = heap_in_use();
    auto record = [&](Step& s, double ms) {
      size_t now = heap_in_use();
      s.ms += ms;
      s.heap += static_cast<double>(now) - static_cast<double>(held);
      held = now;
      if (ms < 0 && failed.empty()) failed = s.name;
    };
    // A step that raises an error counts as one that did not leave what it should.
    auto run = [&](Step& s, auto step) {
      double ms = -1;
      if (ErrCode code = err_catch([&] { ms = step(); }); code && failed.empty())
        failed = std::string(s.name) + " (error " + std::to_string(code) + ")";
      record(s, ms);
      return ms;
    };
    state.ResumeTiming();
    double move_ms = 0;
    run(steps[0], [&] { return desk.open_file(file); });
    double first = run(steps[1], [&] { return desk.paint_all(); });
    double repaint = desk.move_and_repaint(&move_ms);
    record(steps[2], move_ms);
    record(steps[3], repaint);
    run(steps[4], [&] { return desk.zoom_to_fit(); });
    double fit = run(steps[5], [&] { return desk.paint_all(); });
    run(steps[6], [&] { return desk.save(); });
    run(steps[7], [&] { return desk.reopen(); });
    run(steps[8], [&] { return desk.verify(); });
    run(steps[9], [&] { return desk.normalise(); });
    state.PauseTiming();
    slowest_paint = std::max({slowest_paint, first, repaint, fit});
    questions = desk.questions();
    desk.close();
    state.ResumeTiming();
    if (!failed.empty()) {
      state.SkipWithError(("the step " + failed + " did not leave what it should").c_str());
      return;
    }
  }
  double iterations = static_cast<double>(state.iterations());
  for (const Step& s : steps) {
    state.counters[std::string(s.name) + "_ms"] = s.ms / iterations;
    state.counters[std::string(s.name) + "_heap_kb"] = s.heap / iterations / 1024;
  }
  state.counters["paint_frames"] = slowest_paint / kFrameMs;
  state.counters["normalise_questions"] = questions;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

// The paint of the whole window, once an iteration, each timed alone; the
// milliseconds of all.
double repaint(benchmark::State& state, Desk& desk) {
  double total = 0;
  for (auto _ : state) {
    double ms = desk.paint_all();
    if (ms < 0) {
      state.SkipWithError("the paint raised an error");
      break;
    }
    state.SetIterationTime(ms / 1000);
    total += ms;
  }
  return total;
}

// The paint of the whole drawing at fit, again and again on one program
// opened once: the paint a user repeats (scrolling back, uncovering the
// window) once the first has been made, and a steady figure to profile.
void fit_repaint(benchmark::State& state) {
  const std::string& file = model_file();
  if (testing::Test::HasFailure()) {
    state.SkipWithError("the model could not be built");
    return;
  }
  Desk desk;
  desk.open();
  if (desk.open_file(file) < 0 || desk.zoom_to_fit() < 0)
    state.SkipWithError("the model did not open at fit");
  else
    repaint(state, desk);
  desk.close();
}

// The paint of the whole drawing at fit, at 1,000, 5,000 and 10,000
// entities with 1.4 relationships and 2.8 arcs an entity: the model built
// and drawn in the program's model window outside the clock, painted once
// (first_paint_ms, the paint that reads what later ones keep), then painted
// again and again (paint_ms). The check: the paint's walk draws at least every
// entity, relationship and arc of the model. Counters: the paint's
// milliseconds, its microseconds an entity and in frames of 16 ms; the
// complexity fit over the sizes gives the growth.
void fit_paint_at_size(benchmark::State& state) {
  uint32_t n = static_cast<uint32_t>(state.range(0));
  Desk desk;
  desk.open();
  desk.set_size(n);
  desk.build();
  double total = 0, first = -1;
  if (testing::Test::HasFailure() || !desk.adopt_model_window() || desk.zoom_to_fit() < 0 ||
      (first = desk.paint_all()) < 0) {
    state.SkipWithError("the model could not be built and shown at fit");
  } else {
    total = repaint(state, desk);
    // Every entity, relationship and arc of the model draws (with the
    // arcs' labels and connectivities, when they are there, besides).
    uint32_t drawn = desk.objects_drawn(), symbols = n + n * 7 / 5 + 2 * (n * 7 / 5);
    state.counters["objects_drawn"] = drawn;
    if (drawn < symbols)
      state.SkipWithError(("the paint drew " + std::to_string(drawn) + " objects of at least " +
                           std::to_string(symbols)).c_str());
  }
  desk.close();
  double ms = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
  state.counters["paint_ms"] = ms;
  state.counters["first_paint_ms"] = first;
  state.counters["us_per_entity"] = ms * 1000 / n;
  state.counters["frames"] = ms / kFrameMs;
  state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(large_model)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(fit_repaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fit_paint_at_size)
    ->Arg(1000)->Arg(5000)->Arg(10000)->UseManualTime()->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The desktop names its scratch folder after the running test, so the
// benchmark runs inside one.
TEST(DiagramBench, LargeModel) {
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove(model_file());
}

int main(int argc, char** argv) { return bench_desk_main(argc, argv); }
