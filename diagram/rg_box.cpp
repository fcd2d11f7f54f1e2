/*
 * Gives box-shaped symbols their common behaviour (drawing, selection marks, handles, resizing and
 * dragging with the mouse) and builds the figures on it. A figure's messages reach
 * rg_figure_handler, which answers a few itself and passes the others to rg_box_handler with the
 * figure's category as the box kind. A handle hit leaves the edges it found in the message, and
 * tracking reads them to know which sides follow the mouse, so the hit has to come first. The
 * trackers are callbacks that win_track_mouse runs on a record held by the calling function. Their
 * frames are drawn in a reversible mode, so each one must be drawn again, unchanged, to vanish.
 */
#include "diagram/rg_box.h"

#include <cstdlib>
#include <cstring>

#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "windowing/track.h"

namespace {

const MetaAttributeRecord* attr_of(const char* cls, const char* name) { return rg_attr(cls, name); }

// The figure's category, through le_figure; 0 when it has none.
int16_t figure_category(const BdObjectKey* rg_figure) { return static_cast<int16_t>(rg_partner_category(rg_figure, 6)); }

// A figure created or renumbered gets its rg_figure when it has none yet.
void figure_needs_kind(MdocView* view, const BdObjectKey* figure) {
  // A figure that already has its rg_figure is left alone, which keeps a renumbering from giving
  // it a second one. The null rectangle asks for the default square in the middle of the window.
  BdObjectKey kind{};
  shell_read_link(figure, attr_of("figure", "le_rg_figure"), &kind);
  if (kind.null) rg_figure_create(view, figure, nullptr);
}

void rg_figure_added(BdTriggerEvent* event) { rg_partner_added(event, attr_of("figure", "numero"), figure_needs_kind); }

int16_t phase_group(uint16_t phase) { return rg_track_phase_group(phase); }
int16_t end_of_loop(uint16_t phase) { return rg_track_button_answer(phase); }

}  // namespace

// Feedback.

RgFeedbackPen::RgFeedbackPen(MmHandle port) : kept_(port) {
  // In this mode a second drawing of the same frame restores the pixels below it, so the trackers
  // need no saved background.
  gp_set_draw_mode(port, GP_MODE_NOT_XOR);
  gp_set_fore_colour(port, RG_LIGHT_GREY);
}

// Drops the low four bits, which can carry details of a phase: 0x23 and 0x20 both give 0x20. The
// trackers switch on the result and then test the details in the full phase.
int16_t rg_track_phase_group(uint16_t phase) { return static_cast<int16_t>(phase & ~0x0Fu); }
// Gives 5 when the phase is exactly WIN_TRACK_UP and 4 when low bits are set as well, so it needs
// the full phase and not its group.
int16_t rg_track_button_answer(uint16_t phase) { return static_cast<int16_t>((phase == WIN_TRACK_UP ? 1 : 0) | 4); }

// The shared behaviour.

int16_t rg_box_handler(const BdObjectKey* object, const MetaAttributeRecord* surface_attr, int16_t kind,
                       void* message) {
  if (!object) return 0;
  switch (rg_message_code(message)) {
    case RG_MSG_DRAW: {
      auto* m = static_cast<RgDrawMessage*>(message);
      rg_box_draw(*m->surface, kind, m);
      return 1;
    }
    case RG_MSG_DRAW_MARKS: {
      auto* m = static_cast<RgMarksMessage*>(message);
      rg_box_draw_marks(*m->surface, kind, m);
      return 1;
    }
    // The whole box counts as hit. Figures never get this far with a hit test, since their handler
    // answers it by the outline.
    case RG_MSG_HIT_TEST: return 1;
    case RG_MSG_HANDLE_HIT: {
      auto* m = static_cast<RgHandleMessage*>(message);
      return rg_box_handle_hit(*m->surface, kind, m);
    }
    case RG_MSG_TRACK: {
      auto* m = static_cast<RgHandleMessage*>(message);
      // Tracking works on a copy, and surface_attr is written only when the tracker reports
      // success, so Escape leaves the stored box as it was.
      GeoRect r = *m->surface;
      if (rg_box_track(&r, 0, m)) shell_write_rect(m->rep, surface_attr, r);
      return 1;
    }
    case RG_MSG_MOVE_BY:
    case RG_MSG_CAN_HIDE:
    case RG_MSG_CAN_SELECT:
      return 1;
    default: return 0;
  }
}

void rg_box_draw(const GeoRect& r, int16_t kind, const RgDrawMessage* m) {
  RgPortScope state(m->port);
  gp_set_fore_colour(m->port, *m->foreground);
  if (m->outlined && *m->outlined) gp_set_pen_width(m->port, RG_OUTLINE_PEN);
  // The kind is compared whole, so one that also carries RG_BOX_FRAME_ONLY matches no shape: the
  // texts of an arc draw no frame this way.
  switch (kind) {
    case RG_BOX_RECTANGLE: gp_frame_rect(m->port, r); break;
    case RG_BOX_ELLIPSE: gp_frame_oval(m->port, r); break;
    case RG_BOX_ROUNDED: gp_frame_round_rect(m->port, r, RG_ROUND_CORNER, RG_ROUND_CORNER); break;
    default: break;
  }
}

void rg_box_draw_marks(const GeoRect& r, int16_t kind, const RgMarksMessage* m) {
  if (!m->port) return;
  // Such a box is marked by its frame alone, drawn reversibly, so marking it twice removes the
  // mark. The inverted handles below behave the same way.
  if (kind & RG_BOX_FRAME_ONLY) {
    RgPortScope state(m->port);
    gp_set_draw_mode(m->port, GP_MODE_NOT_XOR);
    gp_set_fore_colour(m->port, RG_LIGHT_GREY);
    gp_frame_rect(m->port, r);
    return;
  }
  int32_t xm = (r.x1 + r.x2) / 2, ym = (r.y1 + r.y2) / 2;
  const GeoPoint handles[] = {{r.x1, r.y1}, {r.x1, r.y2}, {r.x1, ym}, {r.x2, r.y1},
                              {r.x2, r.y2}, {r.x2, ym},   {xm, r.y1}, {xm, r.y2}};
  for (GeoPoint p : handles) {
    GeoRect box{};
    // The handle is sized in device units around its point, so it does not grow or shrink with the
    // drawing's scale.
    gp_device_box_around_point(m->port, m->half_size[0], m->half_size[1], p, &box);
    gp_invert_rect(m->port, box);
  }
}

int16_t rg_box_handle_hit(const GeoRect& r, int16_t kind, RgHandleMessage* m) {
  if (kind & RG_BOX_FRAME_ONLY) return 0;
  int32_t tx = m->tolerance[0], ty = m->tolerance[1];
  int32_t w = 2 * tx + RG_PIXEL, h = 2 * ty + RG_PIXEL;
  // Lower left corners of the squares tested around the handles. With x1 = 100, x2 = 500 and tx =
  // 30, the left square runs from 70 to 130 + RG_PIXEL and the right one from 470 - RG_PIXEL to
  // 530, so both reach 30 beyond the box.
  int32_t left = r.x1 - tx, right = r.x2 - tx - RG_PIXEL, xc = (left + right) / 2;
  int32_t bottom = r.y1 - ty, top = r.y2 - ty - RG_PIXEL, yc = (bottom + top) / 2;
  struct Handle {
    int32_t x, y;
    int16_t edges;
  };
  // The order settles overlaps: on a small box the squares cover each other and the first match
  // wins, so the top and bottom middles go before the corners. The top is y2, the larger y.
  const Handle order[] = {
      {xc, top, RG_EDGE_TOP},
      {xc, bottom, RG_EDGE_BOTTOM},
      {left, bottom, RG_EDGE_LEFT | RG_EDGE_BOTTOM},
      {right, bottom, RG_EDGE_RIGHT | RG_EDGE_BOTTOM},
      {right, yc, RG_EDGE_RIGHT},
      {left, yc, RG_EDGE_LEFT},
      {left, top, RG_EDGE_LEFT | RG_EDGE_TOP},
      {right, top, RG_EDGE_RIGHT | RG_EDGE_TOP},
  };
  for (const Handle& hd : order) {
    if (geo_rect_contains_point(GeoRect{hd.x, hd.y, hd.x + w, hd.y + h}, m->point)) {
      m->handle = hd.edges;
      return 1;
    }
  }
  return 0;
}

// The trackers.

int16_t rg_box_track(GeoRect* r, int16_t, RgHandleMessage* m) {
  RgBoxTracker t{};
  t.port = m->port;
  t.extent = m->extent;
  t.working = t.shown = *r;
  t.last = t.current = m->point;
  t.edges = m->handle;
  win_track_mouse(m->window, &t.current, rg_box_tracker, &t);
  // A box pulled flat gets one tolerance of height or width, so it can still be seen and picked:
  // x1 = x2 = 200 with a tolerance of 30 gives x2 = 230.
  if (t.shown.y1 == t.shown.y2) t.shown.y1 = t.shown.y2 - m->tolerance[1];
  if (t.shown.x1 == t.shown.x2) t.shown.x2 = t.shown.x1 + m->tolerance[0];
  *r = t.shown;
  // The rectangle is handed back even after Escape; only the result tells the caller whether to
  // keep it.
  return t.cancelled ? 0 : 1;
}

int16_t rg_box_tracker(uint16_t phase, void* record) {
  auto* t = static_cast<RgBoxTracker*>(record);
  RgFeedbackPen pen(t->port);
  switch (phase_group(phase)) {
    case WIN_TRACK_START:
      t->cancelled = 0;
      gp_frame_rect(t->port, t->shown);
      return 0;
    case WIN_TRACK_UP: return end_of_loop(phase);
    case WIN_TRACK_DOWN:
      // Erases the frame at its old place, which must happen before shown changes below.
      if (phase & WIN_TRACK_BEFORE_MOVE) gp_frame_rect(t->port, t->shown);
      if (phase & WIN_TRACK_MOVED) {
        int32_t dx = t->current.x - t->last.x, dy = t->current.y - t->last.y;
        // The working box is never normalised or clipped, so each flag keeps moving its own side.
        // Pulling the left side of 100..200 by 150 gives 250..200, shown as 200..250, and pulling
        // it back undoes this exactly.
        if (t->edges & RG_EDGE_LEFT) t->working.x1 += dx;
        if (t->edges & RG_EDGE_BOTTOM) t->working.y1 += dy;
        if (t->edges & RG_EDGE_RIGHT) t->working.x2 += dx;
        if (t->edges & RG_EDGE_TOP) t->working.y2 += dy;
        t->last = t->current;
        GeoRect n = t->working;
        geo_rect_normalise(&n);
        // A box wholly outside the extent is shown as a single point, which rg_box_track widens at
        // the end.
        if (!geo_rect_intersect(&t->shown, n, t->extent)) t->shown = GeoRect{n.x1, n.y1, n.x1, n.y1};
        gp_frame_rect(t->port, t->shown);
      }
      return 0;
    case WIN_TRACK_END:
      gp_frame_rect(t->port, t->shown);
      return 0;
    default:
      if (phase == WIN_TRACK_ESCAPE) {
        t->cancelled = 1;
        return 1;
      }
      return 0;
  }
}

int16_t rg_drag_track(pl::HWND window, MmHandle port, const GeoRect* extent, const GeoRect* bounds,
                      const GeoPoint* start, const int32_t tolerance[2], int32_t offset[2]) {
  RgDragTracker t{};
  t.port = port;
  t.tolerance[0] = tolerance[0];
  t.tolerance[1] = tolerance[1];
  t.extent = *extent;
  t.bounds = t.shown = *bounds;
  t.start = t.current = *start;
  win_track_mouse(window, &t.current, rg_drag_tracker, &t);
  offset[0] = t.offset[0];
  offset[1] = t.offset[1];
  // Zero means the press stayed a click or was cancelled; the offsets are then still zero.
  return t.moved;
}

int16_t rg_drag_tracker(uint16_t phase, void* record) {
  auto* t = static_cast<RgDragTracker*>(record);
  RgFeedbackPen pen(t->port);
  switch (phase_group(phase)) {
    case WIN_TRACK_START:
      t->moved = 0;
      gp_frame_rect(t->port, t->shown);
      return 0;
    case WIN_TRACK_UP: return end_of_loop(phase);
    case WIN_TRACK_DOWN:
      // Once set, moved stays set, so coming back to the start still counts as a drag. With a
      // tolerance of 30, a shift of 29 on both axes is still a click and 30 on either one is a
      // drag.
      if ((phase & WIN_TRACK_BEFORE_MOVE) && !t->moved)
        t->moved = std::abs(t->current.x - t->start.x) >= t->tolerance[0] ||
                   std::abs(t->current.y - t->start.y) >= t->tolerance[1];
      if (phase & WIN_TRACK_MOVED) {
        // Starts again from the original bounds on each move and does not add up steps, so
        // distance lost while pinned at the extent's edge does not pull the frame away from the
        // pointer later.
        t->shown = t->bounds;
        geo_rect_offset(&t->shown, t->current.x - t->start.x, t->current.y - t->start.y);
        geo_rect_pin_inside(&t->shown, t->extent);
      }
      // Serves both halves of a move: before it, shown still has the old place and the frame is
      // erased; after it, the new one is drawn.
      gp_frame_rect(t->port, t->shown);
      return 0;
    case WIN_TRACK_END:
      gp_frame_rect(t->port, t->shown);
      if (t->moved) {
        // Taken from the pinned frame and not from the pointer: if the extent stops the box after
        // 40, the offset is 40 even when the pointer went 60.
        t->offset[0] = t->shown.x1 - t->bounds.x1;
        t->offset[1] = t->shown.y1 - t->bounds.y1;
      }
      return 0;
    default:
      if (phase == WIN_TRACK_ESCAPE) {
        t->moved = 0;
        return 1;
      }
      return 0;
  }
}

// The port's state.

RgPortScope::RgPortScope(MmHandle port) : port_(port) { gp_push_state(port); }

// Errors are swallowed here and in the pen's destructor, since neither may raise while a scope is
// being left.
RgPortScope::~RgPortScope() {
  err_catch([&] { gp_pop_state(port_); });
}

// The pen.

RgPenScope::RgPenScope(MmHandle port)
    : port_(port), mode_(gp_get_draw_mode(port)), width_(gp_get_pen_width(port)), colour_(gp_get_fore_colour(port)) {}

RgPenScope::~RgPenScope() {
  err_catch([&] {
    gp_set_draw_mode(port_, mode_);
    gp_set_pen_width(port_, width_);
    gp_set_fore_colour(port_, colour_);
  });
}

// Figures.

uint16_t rg_figure_handler(const BdObjectKey* object, void* message) {
  switch (rg_message_code(message)) {
    case RG_MSG_CLASS_INIT: rg_subscribe_partner("figure", rg_figure_added); return 1;
    case RG_MSG_HIT_TEST:
      return object ? rg_figure_hit(object, static_cast<RgHitMessage*>(message)) : 1;
    case RG_MSG_CAN_DELETE:
    case RG_MSG_CAN_OUTLINE:
      return 1;
    default:
      // Without an object there is no category to read, so the answer is given before the lookup.
      if (!object) return 1;
      return static_cast<uint16_t>(
          rg_box_handler(object, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), figure_category(object), message));
  }
}

// Only the outline counts, so a click well inside a figure misses it and can reach what it
// surrounds. A rounded figure is tested as a plain rectangle, corners included.
int16_t rg_figure_hit(const BdObjectKey* object, const RgHitMessage* m) {
  GeoTolerance tol{m->tolerance[0], m->tolerance[1]};
  switch (figure_category(object)) {
    case RG_FIGURE_RECTANGLE:
    case RG_FIGURE_ROUNDED: return geo_rect_outline_hit(*m->surface, m->point, tol) ? 1 : 0;
    case RG_FIGURE_ELLIPSE: return geo_oval_outline_hit(*m->surface, m->point, tol) ? 1 : 0;
    default: return 0;
  }
}

void rg_figure_create(MdocView* view, const BdObjectKey* figure, const GeoRect* rect) {
  GeoRect r{};
  if (rect) {
    r = *rect;
  } else {
    GeoRect w = gp_get_window_rect(view->port);
    int32_t cx = w.x1 / 2 + w.x2 / 2, cy = w.y1 / 2 + w.y2 / 2;
    r = GeoRect{cx - RG_DEFAULT_FIGURE / 2, cy - RG_DEFAULT_FIGURE / 2, cx + RG_DEFAULT_FIGURE / 2,
                cy + RG_DEFAULT_FIGURE / 2};
  }
  BdObjectKey rep{};
  rg_new_representation(view, &rep, r);
  BdObjectKey kind{};
  // The representation has to exist by now, because its key goes into the query together with the
  // figure's.
  bd_cursor_open(rg_query(4), &kind, &view->repres_key, &rep, figure);
}

void rg_figure_add(MdocView* view, int16_t category, const GeoRect& rect) {
  // The figure, its representation and its rg_figure are made in one transaction; rg_figure_create
  // opens none of its own.
  bd_trans_begin();
  BdObjectKey figure{};
  BdValueRoom value{};
  uint16_t n = static_cast<uint16_t>(category);
  bd_value_set(&value, attr_of("figure", "categorie")->type()->code(), &n);
  bd_cursor_open(rg_query(5), &figure, &view->repres_key, &value);
  rg_figure_create(view, &figure, &rect);
  bd_trans_end();
}
