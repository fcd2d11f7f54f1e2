// bench_schema: the generated shape of a database schema that modellers
// bring, for the benchmarks that lay it out, print it and carry it across:
// 375 tables (the Expert's generated entities with their attributes, and
// more columns to 2,500 in all), 760 foreign keys, each a relationship of
// two arcs, a sixth of the tables link tables between two others, a few
// tables joined to nothing, every symbol drawn on a grid down the first
// pages. SchemaDesk is the tests' desktop with the whole program bound and
// printing to PDF on the printing layer's document printer; start with
// build(), then layout() and print(). It carries a model across too:
// export_and_import().
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_report.h"
#include "bench/bench_rng.h"
#include "bench/bench_symbol.h"
#include "diagram/diag.h"
#include "diagram/diag_grid.h"
#include "diagram/diag_layout_cmd.h"
#include "diagram/diag_print.h"
#include "diagram/rg_arc.h"
#include "expert/exp.h"
#include "model/mod.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "platform/print.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "tests/transfer/trf_everything.h"
#include "transfer/trf_export.h"
#include "transfer/trf_import.h"
#include "transfer/trf_params.h"
#include "transfer/trf_window.h"
#include "windowing/rap.h"

struct PrnJob;
extern int16_t (*rap_play_printer_dialog)(PrnJob* job);

class SchemaDesk : public exp_test::ExpertProgram {
 public:
  static constexpr uint32_t kTables = 375, kColumns = 2500, kKeys = 760, kLinks = 62, kAlone = 12;

  void TestBody() override {}
  // `checked`: the diagram is bound as the Expert's tests bind it, so that
  // closing checks every symbol against its object.
  void open(bool checked = false) {
    SetUp();
    out_ = scratch + "/printed";
    std::filesystem::create_directories(out_);
    ini_ = scratch + "/win.ini";
    std::ofstream(ini_) << "[windows]\ndevice=Document,PDF,OUT:\n[devices]\nDocument=PDF,OUT:\n";
    setenv("QUILLSTAR_WININI", ini_.c_str(), 1);
    pl::print_set_output_dir(out_);
    mod_bind_shell();
    if (checked)
      bind_diagram();
    else
      diag_bind_shell();
    trf_bind_shell();
    start_model();
  }
  void close() {
    rap_playing = 0;
    TearDown();
    unsetenv("QUILLSTAR_WININI");
  }

  // The schema, in one transaction, then its symbols and arc lines; with
  // fewer tables, the keys, link tables, lone tables and columns shrink in
  // proportion.
  void build(uint32_t tables = kTables) {
    tables_n_ = tables;
    auto share = [&](uint32_t whole) { return static_cast<uint32_t>(uint64_t{whole} * tables / kTables); };
    const uint32_t links = share(kLinks), alone = share(kAlone), key_count = share(kKeys);
    bd_trans_begin();
    for (uint32_t k = 0; k < tables; ++k) tables_.push_back(generated_entity(k));
    more_columns(share(kColumns));
    BenchRng pick(0x5C4E3A75ull);
    const uint32_t core = tables - links - alone;
    auto key = [&](uint32_t from, uint32_t to) {
      keys_.push_back(relationship(generated_name("Key", static_cast<uint32_t>(keys_.size())).c_str()));
      ends_.push_back({from, to});
      arcs_.push_back(arc(tables_[from], keys_.back(), "1", "1"));
      arcs_.push_back(arc(tables_[to], keys_.back(), "0", "N"));
    };
    for (uint32_t i = core; i < core + links; ++i) {
      key(i, pick.below(core));
      key(i, pick.below(core));
    }
    for (uint32_t i = 1; i < core; ++i) key(i, pick.below(i));
    while (keys_.size() < key_count) {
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
    layout_ms_ = t;
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    int32_t largest[2];
    diag_largest_drawing(v->page_size, largest);
    std::vector<GeoRect> r;
    double area = 0;
    for (const BdObjectKey& s : symbols_) {
      GeoRect box{};
      shell_read_rect(&s, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &box);
      area += static_cast<double>(box.x2 - box.x1) * (box.y2 - box.y1);
      r.push_back(box);
      outside_ += box.x1 < 0 || box.x2 > largest[0] || box.y1 < -largest[1] || box.y2 > 0;
    }
    std::sort(r.begin(), r.end(), [](const GeoRect& a, const GeoRect& b) { return a.x1 < b.x1; });
    for (size_t i = 0; i < r.size(); ++i)
      for (size_t j = i + 1; j < r.size() && r[j].x1 < r[i].x2; ++j)
        overlaps_ += r[j].y1 < r[i].y2 && r[i].y1 < r[j].y2;
    filled_ = area / (static_cast<double>(largest[0]) * largest[1]);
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
    command(DIAG_CMD_PRINT);
    double t = ms_since(t0);
    rap_playing = 0;
    bool written = false;
    for (const auto& f : std::filesystem::directory_iterator(out_)) written = written || f.file_size() > 0;
    return written ? t : -1;
  }

  // The model's report (every concept it offers printed, the defaults
  // otherwise: each occurrence on a page of its own) printed on the
  // document printer; negative when it failed. The pages printed and the
  // printed text (one form feed after each page) go to *pages and *text.
  double report(uint32_t* pages, std::string* text) {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    auto t0 = Clock::now();
    ErrCode done = bench_print_report(v->repres_key);
    double t = ms_since(t0);
    std::string pdf;
    for (const auto& f : std::filesystem::directory_iterator(out_))
      if (f.path().extension() == ".pdf" || f.path().extension() == ".PDF") pdf = f.path().string();
    if (done != 0 || pdf.empty()) return -1;
    std::string words = scratch + "/report.txt";
    if (std::system(("pdftotext -layout '" + pdf + "' '" + words + "'").c_str()) != 0) return -1;
    std::ifstream in(words, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    *pages = static_cast<uint32_t>(std::count(text->begin(), text->end(), '\f'));
    return t;
  }
  // The name of the schema's last table.
  std::string last_table() const { return generated_name("Ord", tables_n_ - 1); }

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
    auto t0 = Clock::now();
    uint16_t ok = trf_import_run(&in, file.c_str(), log.c_str());
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return ok ? seconds : -1;
  }
  // The objects of a list of the imported model.
  uint64_t imported(const MetaAttributeRecord* list) {
    ShellBaseScope scope(second_->base);
    return exp_related(&second_->repres_key, list).size();
  }
  // The attributes of the imported model's entities and relationships.
  uint64_t imported_attributes() {
    ShellBaseScope scope(second_->base);
    uint64_t n = 0;
    for (const BdObjectKey& ea : exp_related(&second_->repres_key, exp_schema.rq.les_ent_ass))
      n += exp_related(&ea, exp_schema.ea.les_attribut).size();
    return n;
  }
  void release() {
    if (second_) mdoc_view_release(second_);
    second_ = nullptr;
  }

  uint64_t overlaps() const { return overlaps_; }
  // The last layout's time, whatever it left, and the share of the largest
  // drawing its symbols cover.
  double layout_ms() const { return layout_ms_; }
  double filled() const { return filled_; }
  uint64_t outside() const { return outside_; }
  int32_t across() const { return across_; }
  int32_t down() const { return down_; }

 protected:
  using Clock = std::chrono::steady_clock;
  static double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  static const MetaAttributeRecord* attr(const char* cls, const char* name) {
    return bd_class_attr_by_name(bd_class_by_name(cls), name);
  }
 private:
  // The printer dialogs answer OK without showing themselves.
  static int16_t printer_ok(PrnJob*) { return 0; }

  // Columns beyond the generated entities' own, spread over the tables
  // (the first ones get one more) until the schema holds `columns`.
  void more_columns(uint32_t columns) {
    const uint32_t tables = tables_n_;
    uint32_t have = 0;
    for (uint32_t k = 0; k < tables; ++k) have += k % 2 == 0 ? 4 : 2;
    uint32_t extra = columns > have ? columns - have : 0;
    for (uint32_t k = 0, made = 0; k < tables; ++k)
      for (uint32_t i = 0; i < extra / tables + (k < extra % tables ? 1 : 0); ++i, ++made)
        attribute(tables_[k], generated_name("Col", made).c_str());
  }

  // Every table's and key's symbol on a grid of 25 columns, the keys under
  // the tables, in one transaction; then a line for every arc.
  void draw() {
    MdocView* v = view();
    std::vector<BdObjectKey> tables, keys;
    ErrCode code = err_catch([&] {
      bd_trans_begin();
      shell_write_point(&v->diagram_key, attr("diagramme", "nb_page"), 8, 6);
      for (uint32_t k = 0; k < tables_n_; ++k) {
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
  uint32_t tables_n_ = kTables;
  MdocView* second_ = nullptr;
  std::vector<exp_test::Node> tables_, keys_;
  std::vector<std::pair<uint32_t, uint32_t>> ends_;
  std::vector<BdObjectKey> arcs_, symbols_;
  uint64_t overlaps_ = 0, outside_ = 0;
  int32_t across_ = 0, down_ = 0;
  double layout_ms_ = -1, filled_ = 0;
};
