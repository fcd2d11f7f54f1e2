// Drawing a model with the diagram editor's tools at the size of a large
// model: n entities, 1.4 n relationships and two arcs for each relationship
// (2.8 n arcs), each drawn in a commit of its own as the entity, the
// relationship and the arc tools commit them, on the model window of the
// whole program on the headless display with the model semantics and the
// diagram editor bound as the host binds them. Relationship k joins entity
// k mod n with entity 7k + 3 mod n. Every iteration starts a fresh program
// outside the clock, times the drawing alone and checks that the model then
// holds every symbol, every relationship and every arc with its line. The
// counters give the time of one run and its cost per entity drawn (with its
// share of relationships and arcs); Google Benchmark's complexity fit over
// the sizes gives the growth (a per-entity cost that stays flat from 1,000
// to 10,000 is linear). There is no other implementation to set it
// against, so no ratio is printed.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_desk.h"
#include "diagram/diag.h"
#include "diagram/diag_create.h"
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

namespace {

constexpr int32_t kStepX = 6000, kStepY = 7000;

const MetaAttributeRecord* attr(const char* cls, const char* name) {
  return bd_class_attr_by_name(bd_class_by_name(cls), name);
}

// The Expert's test desktop with the model semantics and the diagram
// editor bound, driven from the benchmark instead of a test.
class Desk : public exp_test::ExpertProgram {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    mod_bind_shell();
    bind_diagram();
    start_model();
  }
  void close() { TearDown(); }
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
  double draw(uint32_t n) {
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

void draw(benchmark::State& state) {
  uint32_t n = static_cast<uint32_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Desk desk;
    desk.open();
    bool sound = false;
    double took = -1;
    desk.in_base([&] {
      if (desk.make_room(n)) took = desk.draw(n);
      sound = took >= 0 && desk.all_drawn(n);
    });
    desk.close();
    state.SetIterationTime(took);
    state.ResumeTiming();
    if (!sound) {
      state.SkipWithError("the drawing did not leave every symbol and arc");
      return;
    }
    seconds += took;
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["draw_ms"] = seconds / iterations * 1e3;
  state.counters["us_per_entity"] = seconds / iterations / n * 1e6;
  state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(draw)
    ->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The desktop names its scratch folder after the running test, so the
// benchmark runs inside one.
TEST(DrawScaleBench, Draw) { benchmark::RunSpecifiedBenchmarks(); }

int main(int argc, char** argv) { return bench_desk_main(argc, argv); }
