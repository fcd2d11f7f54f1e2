// Graphical Layout on a whole program: the bend point's arithmetic as a
// table; a small diagram laid out through the menu command in one undo
// step, its parallel arcs bent to alternate sides, everything inside the
// largest drawing, undo putting every position back; a chain too long for
// the drawing folded inside it with no symbol over another; the pages the
// fewest that hold the drawing; symbols without arcs stacked down the left
// side; hidden symbols left alone unless an arc brings them in; Cancel and a failure half-way leaving the diagram, the
// progress dialog and the cursor as they were.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "diagram/diag_create.h"
#include "diagram/diag_grid.h"
#include "diagram/diag_layout_cmd.h"
#include "diagram/diag_tool.h"
#include "diagram/rg_arc.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/prog.h"

namespace shell_test {
namespace {

TEST(BendPoint, LiesAtTheOffsetAcrossTheMiddle) {
  struct Case {
    LayPoint p, q;
    int32_t offset;
    LayPoint bend;
  };
  const Case cases[] = {
      {{0, 0}, {0, 10000}, -1000, {-1000, 5000}},       // vertical
      {{0, 0}, {60, 10000}, 1000, {1030, 4970}},        // nearly vertical: y = P.y + dy/2 - dx/2
      {{0, 0}, {10000, 0}, 1000, {5000, -1000}},        // horizontal
      {{0, 0}, {10000, 80}, -2000, {5040, 2040}},       // nearly horizontal: x = M.x + dy/2
      {{0, 0}, {10000, 10000}, 1000, {5707, 4293}},     // t = 707 across the diagonal
      {{0, 0}, {10000, 10000}, -1000, {4293, 5707}},
      {{10001, 3}, {0, 10004}, 1000, {4294, 4296}},     // integer halves of odd differences
  };
  for (const Case& c : cases) {
    LayPoint b = lay_bend_point(c.p, c.q, c.offset);
    EXPECT_EQ(b.x, c.bend.x) << c.q.x << " " << c.q.y << " " << c.offset;
    EXPECT_EQ(b.y, c.bend.y) << c.q.x << " " << c.q.y << " " << c.offset;
  }
}

GeoPoint centre(const GeoRect& r) { return GeoPoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2}; }

// A started program with its model window active and its base current.
class GraphicalLayout : public Editor {
 protected:
  struct Symbol {
    BdObjectKey rep, kind;
  };
  void SetUp() override {
    Editor::SetUp();
    start_active();
    v = view();
    scope = std::make_unique<ShellBaseScope>(v->base);
  }
  void TearDown() override {
    scope.reset();
    Editor::TearDown();
  }
  Symbol entity(GeoPoint at) {
    expect_committed([&] { diag_tool_new_entity(v, at); });
    BdObjectKey rep = last_rep();
    return {rep, kind_of(rep)};
  }
  Symbol relationship(GeoPoint at) {
    expect_committed([&] { diag_tool_new_relationship(v, at); });
    BdObjectKey rep = last_rep();
    return {rep, kind_of(rep)};
  }
  // A straight arc between the two symbols' centres: its rg_arc.
  BdObjectKey arc(const Symbol& e, const Symbol& r) {
    Points p{centre(surface(e.rep)), centre(surface(r.rep))};
    MmHandle block = rg_pts_new(p.data(), static_cast<uint32_t>(p.size()));
    BdObjectKey out{};
    expect_committed([&] { diag_new_arc_between(v, &e.kind, &r.kind, &out, block, 2, RG_LINE_FREE); });
    mm_release(block, 0);
    return out;
  }
  static BdObjectKey rep_of(const BdObjectKey& kind, const char* cls) { return linked(kind, cls, "le_rep_graphique"); }
  void set_surface(const BdObjectKey& rep, const GeoRect& r) {
    expect_committed([&] {
      bd_trans_begin();
      shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
      bd_trans_end();
    });
  }
  void set_hidden(const BdObjectKey& rep, bool hidden) {
    expect_committed([&] {
      bd_trans_begin();
      shell_write_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE), hidden);
      bd_trans_end();
    });
  }
  int32_t pages(const char* axis) {
    return static_cast<int32_t>(shell_read_number(&v->diagram_key, attr("diagramme", axis), nullptr));
  }
  // Every object of the diagram with its surface, and an arc's points.
  std::map<uint32_t, std::string> positions() {
    std::map<uint32_t, std::string> out;
    for (const BdObjectKey& rep : reps()) {
      GeoRect r = surface(rep);
      std::string s = std::to_string(r.x1) + " " + std::to_string(r.y1) + " " + std::to_string(r.x2) + " " +
                      std::to_string(r.y2);
      BdObjectKey kind = kind_of(rep);
      if (bd_obj_class(&kind) == bd_class_by_name("rg_arc")) s += " | " + text(points_of_arc(kind));
      out[bd_key_handle(&rep)] = s;
    }
    out[0] = std::to_string(pages("nb_page_x")) + " x " + std::to_string(pages("nb_page_y"));
    return out;
  }
  GeoRect largest() {
    int32_t l[2];
    diag_largest_drawing(v->page_size, l);
    return GeoRect{0, -l[1], l[0], 0};
  }
  void expect_inside_the_largest_drawing() {
    GeoRect bounds = largest();
    EXPECT_LE(bounds.x2, RG_MAX_DRAWING_X);
    EXPECT_GE(bounds.y1, -RG_MAX_DRAWING_Y);
    for (const BdObjectKey& rep : reps()) {
      GeoRect r = surface(rep);
      EXPECT_TRUE(r.x1 >= 0 && r.x2 <= bounds.x2 && r.y1 >= bounds.y1 && r.y2 <= 0)
          << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2;
    }
    EXPECT_LE(int64_t{pages("nb_page_x")} * v->page_size[0], bounds.x2);
    EXPECT_LE(int64_t{pages("nb_page_y")} * v->page_size[1], -int64_t{bounds.y1});
  }

  MdocView* v = nullptr;
  std::unique_ptr<ShellBaseScope> scope;
};

// The distance of an arc's bend from the middle of its ends, and the cosine
// of its angle with the arc (0 when square across it).
struct Bend {
  double distance, cosine;
};
Bend bend_of(const Points& p) {
  double mx = (p[0].x + p[2].x) / 2.0, my = (p[0].y + p[2].y) / 2.0;
  double bx = p[1].x - mx, by = p[1].y - my, ax = p[2].x - p[0].x, ay = p[2].y - p[0].y;
  double d = std::hypot(bx, by);
  return {d, (bx * ax + by * ay) / (d * std::hypot(ax, ay))};
}

TEST_F(GraphicalLayout, LaysTheDiagramOutInOneUndoStep) {
  Symbol e1 = entity({3000, -3000}), e2 = entity({9000, -3000}), e3 = entity({15000, -3000});
  Symbol lonely = entity({15000, -12000});
  Symbol r1 = relationship({3000, -9000}), r2 = relationship({9000, -9000});
  std::vector<BdObjectKey> parallel = {arc(e1, r1), arc(e1, r1), arc(e1, r1)};
  arc(e2, r1);
  arc(e2, r2);
  arc(e3, r2);
  std::map<uint32_t, std::string> before = positions();

  command(DIAG_CMD_GRAPHICAL_LAYOUT);
  EXPECT_EQ(prog_dialog(), 0);
  std::map<uint32_t, std::string> after = positions();
  EXPECT_NE(after[bd_key_handle(&e1.rep)], before[bd_key_handle(&e1.rep)]);
  EXPECT_NE(after[bd_key_handle(&lonely.rep)], before[bd_key_handle(&lonely.rep)]);

  // Of the three parallel arcs one stays straight and two bend 1000 to
  // either side of the middle; the ends sit on the symbols' centres.
  std::vector<Bend> bends;
  for (const BdObjectKey& a : parallel) {
    Points p = points_of_arc(a);
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(text(Points{p.front()}), text(Points{centre(surface(e1.rep))}));
    EXPECT_EQ(text(Points{p.back()}), text(Points{centre(surface(r1.rep))}));
    if (p.size() == 3) bends.push_back(bend_of(p));
    else EXPECT_EQ(p.size(), 2u);
  }
  ASSERT_EQ(bends.size(), 2u);
  for (const Bend& b : bends) {
    EXPECT_NEAR(b.distance, 1000.0, 3.0);
    EXPECT_NEAR(b.cosine, 0.0, 0.01);
  }
  Points p1 = points_of_arc(parallel[1]), p2 = points_of_arc(parallel[2]);
  if (p1.size() == 3 && p2.size() == 3) {
    // On opposite sides: the two bends are 2000 apart.
    EXPECT_NEAR(std::hypot(p1[1].x - p2[1].x, p1[1].y - p2[1].y), 2000.0, 4.0);
  }
  expect_inside_the_largest_drawing();

  command(SHELL_CMD_UNDO);
  EXPECT_EQ(positions(), before);
}

// Whether any two of the symbols overlap.
std::string overlapping(const std::vector<GeoRect>& r) {
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = i + 1; j < r.size(); ++j)
      if (r[i].x1 < r[j].x2 && r[j].x1 < r[i].x2 && r[i].y1 < r[j].y2 && r[j].y1 < r[i].y2)
        return std::to_string(i) + " and " + std::to_string(j);
  return "";
}

TEST_F(GraphicalLayout, AChainTooLongForTheDrawingIsFoldedInsideItApart) {
  // Symbols far larger than usual, alternately entities and relationships:
  // in one line the chain would run past the drawing's edge.
  std::vector<Symbol> chain;
  for (int i = 0; i < 28; ++i) {
    GeoPoint at{3000 + 3000 * (i % 6), -3000 - 4000 * (i / 6)};
    chain.push_back(i % 2 ? relationship(at) : entity(at));
  }
  for (int i = 0; i + 1 < 28; ++i) {
    const Symbol& e = i % 2 ? chain[i + 1] : chain[i];
    const Symbol& r = i % 2 ? chain[i] : chain[i + 1];
    arc(e, r);
  }
  arc(chain[0], chain[1]);   // a second arc, bent
  for (Symbol& s : chain) {
    GeoPoint c = centre(surface(s.rep));
    set_surface(s.rep, GeoRect{c.x - 9000, c.y - 9000, c.x + 9000, c.y + 9000});
  }
  std::map<uint32_t, std::string> before = positions();
  command(DIAG_CMD_GRAPHICAL_LAYOUT);
  expect_inside_the_largest_drawing();
  std::vector<GeoRect> placed;
  GeoRect all = surface(chain[0].rep);
  for (const Symbol& s : chain) {
    placed.push_back(surface(s.rep));
    geo_rect_union(&all, all, placed.back());
  }
  EXPECT_EQ(overlapping(placed), "");
  // The pages are the fewest that hold the chain.
  int32_t fewest[2];
  diag_minimum_pages(v->page_size, all, fewest);
  EXPECT_EQ(pages("nb_page_x"), fewest[0]);
  EXPECT_EQ(pages("nb_page_y"), fewest[1]);
  command(SHELL_CMD_UNDO);
  EXPECT_EQ(positions(), before) << "the pages too";
}

TEST_F(GraphicalLayout, TheDrawingShrinksToTheFewestPagesThatHoldIt) {
  // A drawing of 3 x 3 pages with two small parts in its far corners, and
  // a title-like free symbol left where it is: hidden, without arcs.
  Symbol e = entity({60000, -80000}), r = relationship({3000, -3000}), f = entity({9000, -3000});
  arc(e, r);
  Symbol kept = entity({15000, -20000});
  set_hidden(kept.rep, true);
  expect_committed([&] {
    bd_trans_begin();
    shell_write_point(&v->diagram_key, attr("diagramme", "nb_page"), 3, 3);
    bd_trans_end();
  });
  command(DIAG_CMD_GRAPHICAL_LAYOUT);
  EXPECT_EQ(pages("nb_page_x"), 1);
  EXPECT_EQ(pages("nb_page_y"), 1);
  EXPECT_EQ(overlapping({surface(e.rep), surface(r.rep), surface(f.rep)}), "");
  expect_inside_the_largest_drawing();
}

// Ten tables of a small order-keeping schema as entities, each foreign key
// a relationship joining the two (one table refers to itself), drawn
// anywhere: laid out, no two symbols meet, and the drawing holds on the
// fewest pages. The picture is written for review.
TEST_F(GraphicalLayout, TenTablesLayOutApart) {
  const char* tables[] = {"Customer", "Orders", "Order_Line", "Product", "Category",
                          "Supplier", "Employee", "Shipper",  "Region",  "Territory"};
  const int keys[][2] = {{1, 0}, {1, 6}, {1, 7}, {2, 1}, {2, 3}, {3, 4},
                         {3, 5}, {6, 6}, {9, 8}, {6, 9}, {0, 8}};
  std::vector<Symbol> entities, all;
  for (int i = 0; i < 10; ++i) {
    entities.push_back(entity({3000 + 5000 * (i % 4), -3000 - 4000 * (i / 4)}));
    BdObjectKey table = linked(linked(entities.back().kind, "rg_entite", "le_entite"), "entite", "le_ent_ass");
    expect_committed([&] {
      bd_trans_begin();
      shell_write_text(&table, attr("ent_ass", "nom"), tables[i]);
      bd_trans_end();
    });
    all.push_back(entities.back());
  }
  for (int k = 0; k < 11; ++k) {
    Symbol r = relationship({3000 + 3000 * (k % 6), -16000 - 3000 * (k / 6)});
    arc(entities[keys[k][0]], r);
    arc(entities[keys[k][1]], r);
    all.push_back(r);
  }
  command(DIAG_CMD_GRAPHICAL_LAYOUT);
  expect_inside_the_largest_drawing();
  std::vector<GeoRect> placed;
  GeoRect drawing = surface(all[0].rep);
  for (const Symbol& s : all) {
    placed.push_back(surface(s.rep));
    geo_rect_union(&drawing, drawing, placed.back());
  }
  EXPECT_EQ(overlapping(placed), "");
  int32_t fewest[2];
  diag_minimum_pages(v->page_size, drawing, fewest);
  EXPECT_EQ(pages("nb_page_x"), fewest[0]);
  EXPECT_EQ(pages("nb_page_y"), fewest[1]);
  command(DIAG_CMD_REDUCE_TO_FIT);
  driver->settle();
  std::string picture = testing::TempDir() + "layout_ten_tables.png";
  EXPECT_TRUE(pl::screen_write_png(picture));
  std::printf("laid out: %s, %d x %d pages\n", picture.c_str(), pages("nb_page_x"), pages("nb_page_y"));
}

TEST_F(GraphicalLayout, SymbolsWithoutArcsStackDownTheLeftSide) {
  Symbol a = entity({9000, -3000}), b = relationship({3000, -9000}), c = entity({15000, -15000});
  set_surface(a.rep, GeoRect{6000, -6000, 12000, -2000});   // the widest and the tallest, 6000 x 4000
  command(DIAG_CMD_GRAPHICAL_LAYOUT);
  GeoPoint pa = centre(surface(a.rep)), pb = centre(surface(b.rep)), pc = centre(surface(c.rep));
  EXPECT_EQ(pa.x, 1000 + 3000);
  EXPECT_EQ(pb.x, pa.x);
  EXPECT_EQ(pc.x, pa.x);
  EXPECT_EQ(pa.y, -(1000 + 2000));
  EXPECT_EQ(pa.y - pb.y, 1000 + 4000);
  EXPECT_EQ(pb.y - pc.y, 1000 + 4000);
}

TEST_F(GraphicalLayout, HiddenSymbolsStayUnlessAnArcBringsThemIn) {
  Symbol e = entity({3000, -3000}), r = relationship({9000, -3000});
  Symbol hidden_alone = entity({15000, -3000}), hidden_joined = entity({3000, -12000});
  arc(e, r);
  BdObjectKey bringing = arc(hidden_joined, r);
  set_hidden(hidden_alone.rep, true);
  set_hidden(hidden_joined.rep, true);
  set_hidden(rep_of(bringing, "rg_arc"), false);
  // A hidden end keeps its own colour: its red is no node number.
  expect_committed([&] {
    bd_trans_begin();
    const GpColour black{0, 0, 0};
    write_colour(hidden_joined.rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR), &black);
    bd_trans_end();
  });
  GeoRect alone = surface(hidden_alone.rep), joined = surface(hidden_joined.rep);
  command(DIAG_CMD_GRAPHICAL_LAYOUT);
  EXPECT_TRUE(geo_rect_equal(surface(hidden_alone.rep), alone));
  EXPECT_FALSE(geo_rect_equal(surface(hidden_joined.rep), joined));
  EXPECT_TRUE(hidden(hidden_joined.rep));
  Points p = points_of_arc(bringing);
  EXPECT_EQ(text(Points{p.front()}), text(Points{centre(surface(hidden_joined.rep))}));
  EXPECT_EQ(text(Points{p.back()}), text(Points{centre(surface(r.rep))}));
}

// A write of the run that answers for the test: it presses Cancel in the
// progress dialog, or fails.
enum class Interrupt { cancel, fail };
Interrupt g_interrupt = Interrupt::cancel;
BdServiceFn<BD_SVC_WRITE> g_previous_write = nullptr;
bool g_interrupted = false;
void interrupting_write(const BdValue* object, const MetaAttributeRecord* a, BdValue* value) {
  if (pl::HWND progress = prog_dialog(); progress && !g_interrupted && a == mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF)) {
    g_interrupted = true;
    if (g_interrupt == Interrupt::fail) err_raise(SHELL_ERR_NO_MEMORY);
    pl::PostMessage(progress, pl::WM_COMMAND, static_cast<pl::WPARAM>(PROG_CANCEL_ID),
                    pl::MAKELPARAM(pl::GetDlgItem(progress, PROG_CANCEL_ID), pl::BN_CLICKED));
  }
  g_previous_write(object, a, value);
}

TEST_F(GraphicalLayout, CancelOrAFailureLeavesTheDiagramTheDialogAndTheCursorAsTheyWere) {
  Symbol e = entity({3000, -3000}), r = relationship({9000, -3000}), f = entity({15000, -3000});
  arc(e, r);
  arc(e, r);
  arc(f, r);
  std::map<uint32_t, std::string> before = positions();
  pl::HCURSOR cross = 0;
  win_load_cursor(&cross, WIN_CURSOR_NO_DROP);
  struct Case {
    Interrupt interrupt;
    ErrCode code;
  };
  for (const Case& c : {Case{Interrupt::cancel, 0}, Case{Interrupt::fail, SHELL_ERR_NO_MEMORY}}) {
    g_interrupt = c.interrupt;
    g_interrupted = false;
    win_set_cursor(cross);
    bd_hook_install<BD_SVC_WRITE>(interrupting_write, &g_previous_write);
    ErrCode code = err_catch([&] { lay_graphical_layout(v); });
    bd_hook_remove<BD_SVC_WRITE>(interrupting_write);
    EXPECT_TRUE(g_interrupted);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(prog_dialog(), 0);
    EXPECT_TRUE(pl::IsWindowEnabled(win_frame()));
    EXPECT_EQ(win_get_cursor(), cross);
    EXPECT_EQ(positions(), before);
    EXPECT_EQ(bd_trans_depth(), 0);
  }
  win_set_cursor(app_arrow_cursor);
  win_free_cursor(cross);
}

}  // namespace
}  // namespace shell_test
