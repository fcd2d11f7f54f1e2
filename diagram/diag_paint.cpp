#include "diagram/diag_paint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "diagram/diag_grid.h"
#include "diagram/rg.h"
#include "foundation/arr.h"
#include "objectdb/doc.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

namespace {

// The port's foreground colour for the paint, put back at its end.
class ForegroundScope {
 public:
  explicit ForegroundScope(MmHandle port) : port_(port), saved_(gp_get_fore_colour(port)) {}
  ~ForegroundScope() {
    err_catch([&] { gp_set_fore_colour(port_, saved_); });
  }
  ForegroundScope(const ForegroundScope&) = delete;
  ForegroundScope& operator=(const ForegroundScope&) = delete;
  const GpColour& saved() const { return saved_; }

 private:
  MmHandle port_;
  GpColour saved_;
};

GpColour colour_or(const BdValueRoom& v, const GpColour& fallback) {
  if (v.null) return fallback;
  GpColour c;
  std::memcpy(&c, v.payload(), sizeof c);
  return c;
}

int16_t flag_of(const BdValueRoom& v) { return rg_flag_value(v); }
GeoRect rect_of(const BdValueRoom& v) { return rg_rect_value(v); }

void paint_background(MdocView* view) {
  MmHandle port = view->port;
  GeoRect w = gp_get_window_rect(port);
  const GeoRect& e = view->extent;
  gp_set_fore_colour(port, RG_LIGHT_GREY);
  gp_paint_rect(port, GeoRect{e.x2 - DIAG_PAINT_MARGIN, w.y1 - DIAG_PAINT_MARGIN, w.x2 + DIAG_PAINT_MARGIN, w.y2});
  gp_paint_rect(port, GeoRect{w.x1, w.y1 - DIAG_PAINT_MARGIN, w.x2 + DIAG_PAINT_MARGIN, e.y1});
  gp_set_fore_colour(port, gp_get_back_colour(port));
  gp_paint_rect(port, e);
}

// Each row of query 1 (objects) or 2 (selected objects) over the update
// rectangle: f(surface, outlined, foreground, background, text, kind).
template <class F>
void each_object(MdocView* view, const GeoRect& update, uint16_t query, F f) {
  MdocRefValue ref{};
  mdoc_ref_value(&ref, view);
  BdValueRoom rect{};
  bd_value_set(&rect, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF)->type()->code(), &update);
  BdObjectKey object{}, kind{};
  BdValueRoom surf{}, outlined{}, fore{}, back{}, text{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(query), &ref, &view->diagram_key, &rect, &object, &surf, &outlined,
                              &fore, &back, &text, &kind);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) f(rect_of(surf), flag_of(outlined), fore, back, text, kind);
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
}

void draw_marks(MdocView* view, const GeoRect& update) {
  each_object(view, update, 2,
              [&](GeoRect r, int16_t flag, const BdValueRoom&, const BdValueRoom&, const BdValueRoom&,
                  const BdObjectKey& kind) {
                RgMarksMessage m{RG_MSG_DRAW_MARKS, view->port, &r, &flag, {view->hit_tol[0], view->hit_tol[1]}, view};
                rg_send(&kind, &m);
              });
}

}  // namespace

void diag_paint(MdocView* view, WinEvent* event) {
  if (view->base == doc_load_report_base() || view->geometry_pending || !view->port) return;
  ShellBaseScope base(view->base);
  if (!bd_obj_is_live(&view->diagram_key)) return;
  ShellCursorScope cursor;
  GeoRect update = event->dessine.rect;
  {
    ForegroundScope fore(view->port);
    paint_background(view);
    if (view->grid_shown) {
      gp_set_fore_colour(view->port, RG_LIGHT_GREY);
      diag_draw_lattice(view, diag_grid_step(view->grid_step[0]), diag_grid_step(view->grid_step[1]));
    }
    if (view->pages_shown) {
      gp_set_fore_colour(view->port, RG_BLACK);
      diag_draw_lattice(view, std::max(view->page_size[0], 1), std::max(view->page_size[1], 1));
    }
  }
  diag_draw_objects(view, update, 1, nullptr);
  draw_marks(view, update);
  if (view->desc && view->desc->paint_overlay)
    view->desc->paint_overlay(view, &update);
  else
    diag_paint_default_overlay(view);
}

uint32_t diag_draw_objects(MdocView* view, const GeoRect& update, uint16_t query, uint32_t* last_kind) {
  uint32_t count = 0;
  each_object(view, update, query,
              [&](GeoRect r, int16_t flag, const BdValueRoom& fore, const BdValueRoom& back, const BdValueRoom& text,
                  const BdObjectKey& kind) {
                GpColour f = colour_or(fore, RG_BLACK), b = colour_or(back, RG_WHITE), t = colour_or(text, RG_BLACK);
                RgDrawMessage m{RG_MSG_DRAW, view->port, &r, &f, &b, &t, &flag, view};
                rg_send(&kind, &m);
                ++count;
                if (last_kind) *last_kind = kind.null ? 0 : bd_key_handle(&kind);
              });
  return count;
}

void diag_each_printed_object(MdocView* view, const GeoRect& area, DiagPrintVisit visit, void* context) {
  each_object(view, area, 1,
              [&](GeoRect r, int16_t flag, const BdValueRoom& fore, const BdValueRoom& back, const BdValueRoom& text,
                  const BdObjectKey& kind) {
                if (kind.null) return;
                GpColour f = colour_or(fore, RG_BLACK), b = colour_or(back, RG_WHITE), t = colour_or(text, RG_BLACK);
                visit(context, bd_key_handle(&kind), r, flag, fore.null ? nullptr : &f, back.null ? nullptr : &b,
                      text.null ? nullptr : &t);
              });
}

void diag_draw_printed_object(uint32_t kind, MmHandle port, const GeoRect* surface, const GpColour* line,
                              const GpColour* fill, const GpColour* text, int16_t outlined, MdocView* view) {
  BdObjectKey k{};
  bd_key_set(&k, kind);
  RgDrawMessage m{RG_MSG_DRAW, port, surface, line, fill, text, &outlined, view};
  rg_send(&k, &m);
}

void diag_draw_lattice(MdocView* view, int32_t step_x, int32_t step_y) {
  MmHandle port = view->port;
  const GeoRect& e = view->extent;
  if (step_x >= 1)
    for (int64_t x = step_x; x < e.x2; x += step_x) {
      gp_move_to(port, static_cast<int32_t>(x), e.y2);
      gp_line_to(port, static_cast<int32_t>(x), e.y1);
    }
  if (step_y >= 1)
    for (int64_t y = -static_cast<int64_t>(step_y); y > e.y1; y -= step_y) {
      gp_move_to(port, e.x2, static_cast<int32_t>(y));
      gp_line_to(port, e.x1, static_cast<int32_t>(y));
    }
}

void diag_paint_default_overlay(MdocView* view) {
  if (!view->overlay) return;
  uint32_t n = arr_count(view->overlay);
  if (n == 0) return;
  std::vector<GeoPoint> points(n);
  arr_get(view->overlay, 0, points.data(), n);
  MmHandle port = view->port;
  int16_t mode = gp_get_draw_mode(port);
  ForegroundScope fore(port);
  gp_set_fore_colour(port, RG_LIGHT_GREY);
  gp_set_draw_mode(port, GP_MODE_NOT_XOR);
  ErrCode code = err_catch([&] { gp_polyline(port, points.data(), static_cast<int>(n)); });
  gp_set_draw_mode(port, mode);
  if (code) err_raise(code);
}
