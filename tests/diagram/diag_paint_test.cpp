// Painting a diagram window: page, grid, figures in drawing order and the
// selection marks, on the headless desktop; numbering in layers; the box
// handles and the figures' hit test.

#include <gtest/gtest.h>

#include "diagram/diag.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"

namespace shell_test {
namespace {

class Painting : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    diag_bind_shell();
  }
  // The first view, given the geometry that zooming and pages would compute:
  // normal size, the drawing's top-left corner at the window's.
  MdocView* measured_view(int32_t page_w, int32_t page_h, int32_t across, int32_t down) {
    MdocView* v = mdoc_view_lock(mdoc_view_at(0));
    v->page_size[0] = page_w;
    v->page_size[1] = page_h;
    v->pages[0] = across;
    v->pages[1] = down;
    v->extent = GeoRect{0, -down * page_h, across * page_w, 0};
    v->hit_tol[0] = v->hit_tol[1] = 67;
    v->zoom[0] = v->zoom[1] = 1;
    v->grid_step[0] = v->grid_step[1] = 2000;
    v->grid_shown = v->pages_shown = 1;
    v->geometry_pending = 0;
    GeoRect vp = gp_get_viewport_rect(v->port);
    gp_set_window_rect(v->port, GeoRect{0, -(vp.y2 - vp.y1), vp.x2 - vp.x1, 0});
    return v;
  }
  // Adds a figure in its own transaction; a failed commit names its violations.
  void add_figure(MdocView* v, int16_t category, const GeoRect& r) {
    ErrCode code = err_catch([&] { rg_figure_add(v, category, r); });
    for (uint32_t i = 0; code && i < bd_violation_count(); ++i) {
      BdViolation x{};
      bd_violation_get(i, &x);
      ADD_FAILURE() << x.code << " " << x.cls->name() << " " << (x.attribute ? x.attribute->name() : "");
    }
    ASSERT_EQ(code, 0);
  }
  // The diagram's last object and its numero.
  BdObjectKey last_rep(MdocView* v) {
    BdObjectKey o{}, last{};
    BdValueRoom surf{};
    BdCursor c = bd_cursor_open(mdoc_rep_query(10), &v->diagram_key, &o, &surf);
    while (bd_cursor_fetch(c)) bd_key_set(&last, bd_key_handle(&o));
    bd_cursor_close(c);
    return last;
  }
  uint32_t numero_of(const BdObjectKey& rep) {
    return shell_read_number(&rep, mdoc_attr_named(MDOC_C_REP_GRAPHIQUE, "numero"), nullptr);
  }
};

TEST_F(Painting, AWindowPaintsItsPageGridAndFiguresInLayerOrderWithTheMarksOnTop) {
  start();
  ASSERT_EQ(model_windows().size(), 1u);
  MdocView* v = measured_view(6000, 5000, 2, 2);
  {
    ShellBaseScope scope(v->base);
    add_figure(v, RG_FIGURE_RECTANGLE, GeoRect{2500, -4500, 5500, -1500});
    BdObjectKey rectangle = last_rep(v);
    EXPECT_EQ(numero_of(rectangle) >> 24, 40u);
    add_figure(v, RG_FIGURE_ELLIPSE, GeoRect{3500, -6500, 8500, -3000});
    BdObjectKey ellipse = last_rep(v);
    EXPECT_EQ(numero_of(ellipse) >> 24, 40u);
    EXPECT_GT(numero_of(ellipse), numero_of(rectangle));
    add_figure(v, RG_FIGURE_ROUNDED, GeoRect{7000, -9000, 11000, -5500});
    // The rectangle outlined, the ellipse in red: the ellipse lies over the
    // rectangle, and only the last figure keeps its marks.
    bd_trans_begin();
    shell_write_bool(&rectangle, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), 1);
    BdValueRoom red{};
    GpColour c{65535, 0, 0};
    bd_value_set(&red, mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR)->type()->code(), &c);
    bd_op(bd_modifier, static_cast<const BdValue*>(&ellipse), mdoc_attr(MDOC_A_REP_GRAPHIQUE_COULEUR),
          static_cast<const BdValue*>(&red));
    bd_trans_end();
    EXPECT_EQ(shell_read_bool(&rectangle, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT)), 0);
  }
  win_invalidate(v->window, nullptr);
  driver->settle();
  mdoc_view_release(v);
  expect_golden("paint_figures");
}

TEST_F(Painting, NothingIsPaintedBeforeTheFirstGeometry) {
  start();
  MdocView* v = mdoc_view_lock(mdoc_view_at(0));
  EXPECT_EQ(v->geometry_pending, 1);
  win_invalidate(v->window, nullptr);
  driver->settle();
  mdoc_view_release(v);
  expect_golden("paint_pending");
}

}  // namespace
}  // namespace shell_test
