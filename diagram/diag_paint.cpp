/*
 * Paints a diagram window in layers: the ground inside and outside the drawing, the grid and page
 * lines, the objects, the marks of the selected ones, and an overlay. Objects and marks come from
 * rows kept in memory when diag_paint_rows has them, and otherwise from a cursor over the same
 * query numbers, so the two routes must filter and default alike. Each layer covers the one before
 * it, which fixes the order of the calls in diag_paint.
 */
#include "diagram/diag_paint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "diagram/diag_grid.h"
#include "diagram/diag_paint_cache.h"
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
    // A failure to restore is swallowed, because a destructor must not let an error out.
    err_catch([&] { gp_set_fore_colour(port_, saved_); });
  }
  ForegroundScope(const ForegroundScope&) = delete;
  ForegroundScope& operator=(const ForegroundScope&) = delete;
  const GpColour& saved() const { return saved_; }

 private:
  MmHandle port_;
  GpColour saved_;
};

// A stored colour into room; null when none is stored.
const GpColour* stored_colour(const BdValueRoom& v, GpColour* room) {
  // The result points into room, so it is good only while the caller keeps room.
  if (v.null) return nullptr;
  std::memcpy(room, v.payload(), sizeof *room);
  return room;
}

int16_t flag_of(const BdValueRoom& v) { return rg_flag_value(v); }
GeoRect rect_of(const BdValueRoom& v) { return rg_rect_value(v); }

void paint_background(MdocView* view) {
  MmHandle port = view->port;
  GeoRect w = gp_get_window_rect(port);
  const GeoRect& e = view->extent;
  // Grey goes to the right of the drawing and below it. The right strip reaches DIAG_PAINT_MARGIN
  // into the drawing, which is why the drawing itself must be painted last.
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

// Whether a row is one query 1 takes for the rectangle: its surface meets
// it, it is visible and its kind does not exclude it from the view.
bool row_meets(MdocView* view, const DiagPaintRow& row, const GeoRect& update) {
  // Touching edges count as meeting: a surface from x 0 to 100 is kept for an update starting at
  // 100 and dropped for one starting at 101. The kind is asked only after these cheaper tests have
  // passed.
  const GeoRect& s = row.surface;
  if (!row.has_surface || s.x2 < update.x1 || s.x1 > update.x2 || s.y2 < update.y1 || s.y1 > update.y2) return false;
  if (!row.visible) return false;
  RgViewMessage exclude{RG_MSG_EXCLUDE, view};
  return rg_send_to_class(row.kind_class, &row.kind, &exclude) == 0;
}

// The rows of query 1 (every row) or 2 (those selected), f(row) for each
// that meets the rectangle, in drawing order.
template <class F>
void each_row(MdocView* view, const DiagPaintRows& rows, const GeoRect& update, uint16_t query, F f) {
  // Any query number other than 1 takes the selected rows. Those come as indexes into rows, so
  // they hold only for this very set of rows.
  if (query == 1) {
    for (const DiagPaintRow& row : rows)
      if (row_meets(view, row, update)) f(row);
    return;
  }
  for (uint32_t i : diag_paint_selected_rows(&view->diagram_key, rows))
    if (row_meets(view, rows[i], update)) f(rows[i]);
}

// The diagram's rows while they can be trusted, else null.
std::shared_ptr<const DiagPaintRows> rows_of(MdocView* view) { return diag_paint_rows(&view->diagram_key); }

void draw_marks(MdocView* view, const GeoRect& update) {
  DiagPaintKeeping keeping;
  if (std::shared_ptr<const DiagPaintRows> rows = rows_of(view)) {
    each_row(view, *rows, update, 2, [&](const DiagPaintRow& row) {
      GeoRect r = row.surface;
      int16_t flag = row.outlined;
      RgMarksMessage m{RG_MSG_DRAW_MARKS, view->port, &r, &flag, {view->hit_tol[0], view->hit_tol[1]}, view};
      rg_send_to_class(row.kind_class, &row.kind, &m);
    });
    return;
  }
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
  // The view's base must be in force before this test; a diagram that has been deleted paints
  // nothing.
  if (!bd_obj_is_live(&view->diagram_key)) return;
  ShellCursorScope cursor;
  GeoRect update = event->dessine.rect;
  {
    // The scope ends before the objects are drawn, so they start from the port's own foreground
    // colour and not from the grey or black of the lines.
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
  // Marks wait until all objects are drawn; sent along with each object, they could be covered by
  // a later one.
  draw_marks(view, update);
  if (view->desc && view->desc->paint_overlay)
    view->desc->paint_overlay(view, &update);
  else
    diag_paint_default_overlay(view);
}

// The visitor gets 0 for an object without a kind and null for a colour that is not stored. The
// colours and the surface belong to the current row, so a visitor must copy what it wants to keep
// after it returns.
void diag_each_object(MdocView* view, const GeoRect& update, uint16_t query, DiagObjectVisit visit, void* context) {
  DiagPaintKeeping keeping;
  if (std::shared_ptr<const DiagPaintRows> rows = rows_of(view)) {
    each_row(view, *rows, update, query, [&](const DiagPaintRow& row) {
      visit(context, row.kind.null ? 0 : bd_key_handle(&row.kind), row.surface, row.outlined,
            row.has_fore ? &row.fore : nullptr, row.has_back ? &row.back : nullptr, row.has_text ? &row.text : nullptr);
    });
    return;
  }
  each_object(view, update, query,
              [&](GeoRect r, int16_t flag, const BdValueRoom& fore, const BdValueRoom& back, const BdValueRoom& text,
                  const BdObjectKey& kind) {
                GpColour f{}, b{}, t{};
                visit(context, kind.null ? 0 : bd_key_handle(&kind), r, flag, stored_colour(fore, &f), stored_colour(back, &b),
                      stored_colour(text, &t));
              });
}

void diag_draw_kind(uint32_t kind, MmHandle port, const GeoRect& surface, int16_t outlined, const GpColour& fore,
                    const GpColour& back, const GpColour& text, MdocView* view) {
  BdObjectKey key{};
  if (kind) bd_key_set(&key, kind);
  else key.null = 1;
  GeoRect r = surface;
  RgDrawMessage m{RG_MSG_DRAW, port, &r, &fore, &back, &text, &outlined, view};
  rg_send(&key, &m);
}

// Answers how many objects were drawn. last_kind may be null; otherwise it receives the last drawn
// object's kind, or 0 when nothing was drawn or that object has none. Missing colours become black
// on white with black text on both routes.
uint32_t diag_draw_objects(MdocView* view, const GeoRect& update, uint16_t query, uint32_t* last_kind) {
  uint32_t count = 0, last = 0;
  DiagPaintKeeping keeping;
  if (std::shared_ptr<const DiagPaintRows> rows = rows_of(view)) {
    // The kind's class is the row's: the draw goes to it without asking the store.
    each_row(view, *rows, update, query, [&](const DiagPaintRow& row) {
      GeoRect r = row.surface;
      int16_t outlined = row.outlined;
      const GpColour& f = row.has_fore ? row.fore : RG_BLACK;
      const GpColour& b = row.has_back ? row.back : RG_WHITE;
      const GpColour& t = row.has_text ? row.text : RG_BLACK;
      RgDrawMessage m{RG_MSG_DRAW, view->port, &r, &f, &b, &t, &outlined, view};
      rg_send_to_class(row.kind_class, &row.kind, &m);
      ++count;
      last = row.kind.null ? 0 : bd_key_handle(&row.kind);
    });
  } else {
    struct Drawn {
      MdocView* view;
      uint32_t count;
      uint32_t last;
    } drawn{view, 0, 0};
    // The count and the last kind travel through the context pointer, since the visitor captures
    // nothing. This call asks for the kept rows once more, and the visitor works the same
    // whichever route it then takes.
    diag_each_object(
        view, update, query,
        [](void* context, uint32_t kind, const GeoRect& r, int16_t flag, const GpColour* f, const GpColour* b,
           const GpColour* t) {
          auto* d = static_cast<Drawn*>(context);
          diag_draw_kind(kind, d->view->port, r, flag, f ? *f : RG_BLACK, b ? *b : RG_WHITE, t ? *t : RG_BLACK, d->view);
          ++d->count;
          d->last = kind;
        },
        &drawn);
    count = drawn.count;
    last = drawn.last;
  }
  if (last_kind) *last_kind = last;
  return count;
}

// Lines start one step in from x 0 and y 0 and stop short of the far edges. With x2 at 1000, y1 at
// -1000 and both steps 400, they fall at x 400 and 800 and at y -400 and -800.
void diag_draw_lattice(MdocView* view, int32_t step_x, int32_t step_y) {
  MmHandle port = view->port;
  const GeoRect& e = view->extent;
  // A step below 1 draws nothing, as a step of 0 would never end the loop. The 64-bit counter lets
  // the last addition pass the 32-bit range without overflowing.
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
  // ForegroundScope restores only the colour, so the draw mode is put back by hand, and the error
  // is held until that is done.
  ErrCode code = err_catch([&] { gp_polyline(port, points.data(), static_cast<int>(n)); });
  gp_set_draw_mode(port, mode);
  if (code) err_raise(code);
}
