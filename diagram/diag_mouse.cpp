/*
 * Turns presses, double clicks and Ctrl+arrow keys in a diagram view into selection changes,
 * resizes, moves and open messages. The pointer tool walks the objects at the point, closes its
 * cursor, and only then writes the selection and tracks a drag; when nothing selectable is hit,
 * the press becomes a rubber band. How an object reacts to a press, a handle or a move is left to
 * its kind, reached by messages. The global diag_click_scan links the events: the press fills it,
 * the double click and the nudge read it.
 */
#include "diagram/diag_mouse.h"

#include <cstring>

#include "diagram/diag_create.h"
#include "diagram/diag_select.h"
#include "diagram/diag_tool.h"
#include "diagram/rg.h"
#include "diagram/rg_box.h"
#include "foundation/intl.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/track.h"

DiagClickScan diag_click_scan{};

namespace {

const MetaAttributeRecord* a(uint16_t n) { return mdoc_attr(n); }

GeoRect rect_of(const BdValue& v) { return rg_rect_value(v); }
int16_t flag_of(const BdValue& v) { return rg_flag_value(v); }

BdValueRoom rect_value(const GeoRect& r) {
  BdValueRoom v{};
  bd_value_set(&v, a(MDOC_A_REP_GRAPHIQUE_SURF)->type()->code(), &r);
  return v;
}

BdValueRoom bool_value(uint16_t b) {
  BdValueRoom v{};
  bd_value_set(&v, VAL_BOOL, &b);
  return v;
}

void key_of(BdObjectKey* out, uint32_t handle) { *out = rg_key(handle); }

uint16_t can_select(MdocView* view, const BdValue* kind) {
  RgViewMessage m{RG_MSG_CAN_SELECT, view};
  return rg_send(kind, &m) != 0;
}

// A row of the hit walk, with the messages built from it.
struct HitRow {
  BdObjectKey rep{}, kind{};
  BdValueRoom selected{}, outlined{}, surf{};
};

// The fields the hit and handle messages share.
template <class M>
M view_message(uint16_t code, MdocView* view, GeoPoint point, const BdObjectKey* rep, const GeoRect* surface,
               const int16_t* outlined) {
  // Fields not set below stay zero. The pointers are stored as given, so the key, rectangle and
  // flag must outlive the message.
  M m{};
  m.code = code;
  m.point = point;
  m.rep = rep;
  m.surface = surface;
  m.window = view->window;
  m.port = view->port;
  m.extent = view->extent;
  m.tolerance[0] = view->hit_tol[0];
  m.tolerance[1] = view->hit_tol[1];
  m.outlined = outlined;
  m.view = view;
  return m;
}

RgHitMessage hit_message(MdocView* view, GeoPoint point, const BdObjectKey* rep, const GeoRect* surface,
                         const int16_t* selected, const int16_t* outlined) {
  auto m = view_message<RgHitMessage>(RG_MSG_HIT_TEST, view, point, rep, surface, outlined);
  m.selected = selected;
  return m;
}

void write_selected(const BdObjectKey* rep, uint16_t value) {
  shell_write_bool(rep, a(MDOC_A_REP_GRAPHIQUE_EST_SELECT), value);
}

// In one transaction: every visible object deselected, then this one selected.
void select_only(MdocView* view, const BdObjectKey* rep) {
  // The deselection has to come first: the other way round it would clear the flag just set on
  // this object.
  bd_trans_begin();
  diag_select_visible(view, 0);
  write_selected(rep, 1);
  bd_trans_end();
}

void reset_scan() {
  diag_click_scan.bounds = GeoRect{};
  diag_click_scan.count = 0;
}

// One transaction around the body; an error leaving it rolls it back.
template <class F>
void in_transaction(F&& body) {
  bd_trans_begin();
  body();
  bd_trans_end();
}

// The move of a dragged or nudged object: the module's move slot first.
void move_objects(MdocView* view, const BdObjectKey* rep, const BdObjectKey* kind, const GeoRect& surface,
                  int32_t dx, int32_t dy, uint32_t count) {
  ShellCursorScope hourglass;
  GeoRect r = surface;
  BdValueRoom surf = rect_value(surface);
  BdObjectKey rep_key = *rep, kind_key = *kind;
  RgMoveMessage m{RG_MSG_MOVE_BY, &r, dx, dy, &rep_key, &kind_key, &surf, view};
  in_transaction([&] {
    // A hook that answers 0 has the last word and the object's kind gets no message; a non-zero
    // answer, or no hook, lets the ordinary move follow in the same transaction.
    uint16_t alone = view->desc && view->desc->move_hook ? view->desc->move_hook(view, &m, count, 0) : 1;
    if (alone) mdoc_send_move_message(&kind_key, &m);
  });
}

}  // namespace

// Queries of the view.

RgHandleMessage diag_handle_message(MdocView* view, GeoPoint point, const BdObjectKey* rep, const GeoRect* surface,
                                    const int16_t* outlined) {
  return view_message<RgHandleMessage>(RG_MSG_HANDLE_HIT, view, point, rep, surface, outlined);
}

// Y grows upwards, so the extra pixel on y2 is at the top. With a tolerance of 10 each way, the
// point (100, -200) gives (90, -210, 110 + RG_PIXEL, -190 + RG_PIXEL).
GeoRect diag_hit_rect(const MdocView* view, GeoPoint p) {
  return GeoRect{p.x - view->hit_tol[0], p.y - view->hit_tol[1], p.x + view->hit_tol[0] + RG_PIXEL,
                 p.y + view->hit_tol[1] + RG_PIXEL};
}

// The first row whose kind answers the hit test non-zero ends the walk. rep and kind are written
// only then, so a 0 leaves the caller's keys as they were.
int16_t diag_hit_test(MdocView* view, GeoPoint point, BdObjectKey* rep, BdObjectKey* kind) {
  if (!view->window) return 0;
  MdocRefValue ref{};
  mdoc_ref_value(&ref, view);
  BdValueRoom rect = rect_value(diag_hit_rect(view, point));
  HitRow row;
  uint16_t found = 0;
  BdCursor c = bd_cursor_open(mdoc_rep_query(3), &ref, &view->diagram_key, &rect, &row.rep, &row.selected,
                              &row.outlined, &row.surf, &row.kind);
  // An error is held until the cursor is closed and raised again after that; letting it pass
  // straight through would leave the cursor open.
  ErrCode code = err_catch([&] {
    while (!found && bd_cursor_fetch(c)) {
      GeoRect s = rect_of(row.surf);
      int16_t sel = flag_of(row.selected), out = flag_of(row.outlined);
      RgHitMessage m = hit_message(view, point, &row.rep, &s, &sel, &out);
      if (!rg_send(&row.kind, &m)) continue;
      key_of(rep, bd_key_handle(&row.rep));
      key_of(kind, bd_key_handle(&row.kind));
      found = 1;
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return found;
}

uint32_t diag_objects_extent(MdocView* view, GeoRect* out, uint16_t mode) {
  *out = GeoRect{};
  uint32_t n = 0;
  BdObjectKey o{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(mode == 1 ? 9 : 10), &view->diagram_key, &o, &surf);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      if (surf.null) continue;
      GeoRect r = rect_of(surf);
      // The first surface is copied, not united with the zero rectangle, which could pull the
      // origin in. (100, -300, 200, -200) and (400, -250, 500, -100) give (100, -300, 500, -100)
      // and a count of 2.
      if (n++ == 0) *out = r;
      else geo_rect_union(out, *out, r);
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return n;
}

int16_t diag_collect_selected_row(const BdValue* object, const BdValue*) {
  BdObjectKey rep{};
  bd_key_set(&rep, bd_key_handle(object));
  // The flag is read from the object here, so the pointer tool must write it before it passes a
  // newly selected object. An unselected one is skipped, still with answer 1.
  if (!shell_read_bool(&rep, a(MDOC_A_REP_GRAPHIQUE_EST_SELECT))) return 1;
  GeoRect r{};
  shell_read_rect(&rep, a(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  DiagClickScan& s = diag_click_scan;
  if (s.count == 0) s.bounds = r;
  else geo_rect_union(&s.bounds, s.bounds, r);
  // count goes on past the array: a 23rd selected object leaves 20 keys and a count of 23, which
  // tells the pointer tool that the keys are not the whole selection.
  if (s.count < DIAG_SCAN_KEYS) s.keys[s.count] = bd_key_handle(&rep);
  ++s.count;
  return 1;
}

void diag_select_visible(MdocView* view, uint16_t value) {
  // Deselecting touches only what is selected.
  if (!value) {
    diag_deselect_all(view);
    return;
  }
  BdValueRoom v = bool_value(value);
  bd_cursor_open(mdoc_rep_query(4), &view->diagram_key, &v);
}

// Events.

void diag_mouse_down(MdocView* view, WinEvent* event) {
  // Cleared before any tool runs, so after a press outside the drawing, on empty ground or on a
  // handle the double click does its own hit test.
  diag_click_scan.just_selected = 0;
  GeoPoint p = event->click.point;
  uint16_t etat = event->click.etat;
  if (!geo_rect_contains_point(view->extent, p)) {
    app_beep();
    return;
  }
  diag_tool_click(view, p, etat);
}

void diag_pointer_tool(MdocView* view, GeoPoint point, uint16_t etat) {
  // Exactly Shift toggles. Shift with another key counts as a plain press here, whereas
  // diag_rubber_band looks at the Shift bit alone.
  bool shift_only = etat == WIN_KEY_SHIFT;
  reset_scan();
  MdocRefValue ref{}, datum{};
  mdoc_ref_value(&ref, view);
  mdoc_ref_value(&datum, &diag_click_scan);
  BdValueRoom rect = rect_value(diag_hit_rect(view, point));
  HitRow row, found;
  RgHitMessage press{};  // the found object's hit test, sent again as its press
  bool have = false, resized = false;
  GeoRect found_surface{};
  int16_t found_selected = 0, found_outlined = 0;
  BdCursor c = bd_cursor_open(mdoc_rep_query(15), &ref, &view->diagram_key, &rect, &row.rep, &row.selected,
                              &row.outlined, &row.surf, &row.kind, &datum);
  ErrCode code = err_catch([&] {
    // The walk does not stop at the first object hit: on a plain press a selected object further
    // on may still have a handle under the point, and that handle wins. Only a handle ends the
    // walk early.
    while (!resized && bd_cursor_fetch(c)) {
      GeoRect s = rect_of(row.surf);
      int16_t sel = flag_of(row.selected), out = flag_of(row.outlined);
      if (sel && !shift_only) {
        RgHandleMessage h = diag_handle_message(view, point, &row.rep, &s, &out);
        if (rg_send(&row.kind, &h)) {
          BdObjectKey rep{}, kind{};
          key_of(&rep, bd_key_handle(&row.rep));
          key_of(&kind, bd_key_handle(&row.kind));
          // The cursor is closed before the selection is written and the mouse tracked. Nulling c
          // keeps the close after the walk from running a second time.
          bd_cursor_close(c);
          c = nullptr;
          select_only(view, &rep);
          h.rep = &rep;
          h.code = RG_MSG_TRACK;
          rg_send(&kind, &h);
          resized = true;
          return;
        }
      }
      if (have) continue;
      RgHitMessage m = hit_message(view, point, &row.rep, &s, &sel, &out);
      if (!rg_send(&row.kind, &m) || !can_select(view, &row.kind)) continue;
      key_of(&found.rep, bd_key_handle(&row.rep));
      key_of(&found.kind, bd_key_handle(&row.kind));
      found_surface = s;
      found_selected = sel;
      found_outlined = out;
      press = m;
      have = true;
    }
  });
  if (c) bd_cursor_close(c);
  if (code) err_raise(code);
  if (resized) return;
  if (!have) {
    diag_rubber_band(view, point, etat);
    return;
  }
  diag_click_scan.just_selected = 1;
  int16_t now = found_selected, taken = 0;
  // The press keeps what the hit test found (a line's segment), with the
  // object's keys and state as they are now; what its class changes is part
  // of the click's one step.
  press.code = RG_MSG_PRESS;
  // press was copied from a message that pointed at the loop's row and locals, so these four
  // pointers must be renewed before it is sent. Through now, the kind sees the state chosen inside
  // the transaction.
  press.rep = &found.rep;
  press.surface = &found_surface;
  press.selected = &now;
  press.outlined = &found_outlined;
  in_transaction([&] {
    // Shift flips this object and leaves the others. A plain press on an unselected object
    // deselects the others first. A plain press on a selected one changes no flag, so the whole
    // selection can be dragged.
    if (shift_only) {
      now = !found_selected;
    } else if (!found_selected) {
      // Up to 20 counted objects are all named in keys and are cleared one by one; from 21 on some
      // are missing there, so the view-wide deselection is used.
      if (diag_click_scan.count <= DIAG_SCAN_KEYS) {
        for (int32_t i = 0; i < diag_click_scan.count; ++i) {
          BdObjectKey k{};
          key_of(&k, diag_click_scan.keys[i]);
          write_selected(&k, 0);
        }
      } else {
        diag_select_visible(view, 0);
      }
      reset_scan();
      now = 1;
    }
    if (now != found_selected) {
      write_selected(&found.rep, static_cast<uint16_t>(now));
      if (now) diag_collect_selected_row(&found.rep, nullptr);
    }
    if (now) taken = rg_send(&found.kind, &press);
  });
  // No drag follows when Shift has just deselected the object or when its kind took the press.
  if (!now || taken) return;
  int32_t offset[2] = {0, 0};
  GeoRect bounds = diag_click_scan.bounds;
  if (!rg_drag_track(view->window, view->port, &view->extent, &bounds, &point, view->hit_tol, offset)) return;
  move_objects(view, &found.rep, &found.kind, found_surface, offset[0], offset[1],
               static_cast<uint32_t>(diag_click_scan.count));
}

void diag_rubber_band(MdocView* view, GeoPoint point, uint16_t etat) {
  GeoRect r{point.x, point.y, point.x, point.y};
  BdObjectKey none{};
  RgHandleMessage m = diag_handle_message(view, point, &none, &r, nullptr);
  m.handle = RG_EDGE_BOTTOM | RG_EDGE_RIGHT;
  {
    pl::HCURSOR rubber = 0, previous = 0;
    win_load_cursor(&rubber, DIAG_RUBBER_CURSOR);
    previous = win_get_cursor();
    if (rubber) win_set_cursor(rubber);
    int16_t kept = 0;
    // The error is held so that the previous cursor comes back even when tracking fails.
    ErrCode code = err_catch([&] { kept = rg_box_track(&r, 0, &m); });
    win_set_cursor(previous);
    if (code) err_raise(code);
    if (!kept) return;
  }
  bool shift = etat & WIN_KEY_SHIFT;
  MdocRefValue ref{};
  mdoc_ref_value(&ref, view);
  BdValueRoom rect = rect_value(r);
  in_transaction([&] {
    // Without Shift, a band around nothing therefore clears the selection. With Shift, a band over
    // one selected and one unselected object swaps their states and leaves objects outside it
    // alone.
    if (!shift) diag_select_visible(view, 0);
    BdObjectKey rep{}, kind{};
    BdValueRoom selected{};
    BdCursor c = bd_cursor_open(mdoc_rep_query(8), &ref, &view->diagram_key, &rect, &rep, &selected, &kind);
    ErrCode code = err_catch([&] {
      while (bd_cursor_fetch(c)) {
        if (!can_select(view, &kind)) continue;
        bool was = shell_read_bool(&rep, a(MDOC_A_REP_GRAPHIQUE_EST_SELECT));
        if (shift) write_selected(&rep, !was);
        else if (!was) write_selected(&rep, 1);
      }
    });
    bd_cursor_close(c);
    if (code) err_raise(code);
  });
}

void diag_double_click(MdocView* view, WinEvent* event) {
  if (event->click.etat) {
    app_beep();
    return;
  }
  BdObjectKey rep{}, kind{};
  bool target = false;
  // The object pressed last is reused only when it is the sole selected one; with more, keys[0]
  // need not be the one under the mouse.
  if (diag_click_scan.just_selected && diag_click_scan.count == 1) {
    key_of(&rep, diag_click_scan.keys[0]);
    if (bd_obj_is_live(&rep) == 1) {
      shell_read_link(&rep, a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
      target = !kind.null;
    }
  }
  if (!target) target = diag_hit_test(view, event->click.point, &rep, &kind);
  if (!target) {
    app_beep();
    return;
  }
  GeoPoint screen = event->click.point;
  gp_world_to_screen_point(view->port, &screen);
  RgPointMessage m{RG_MSG_OPEN, view->window, event->click.point, screen, view};
  rg_send(&kind, &m);
}

uint16_t diag_nudge_step(uint16_t key, uint16_t etat, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  if (!(etat & WIN_KEY_CTRL)) return 0;
  // Y grows upwards, so Up is positive: Ctrl+Up gives (0, 27), Ctrl+Alt+Left gives (-135, 0).
  int32_t step = (etat & WIN_KEY_ALT) ? DIAG_NUDGE_ALT : DIAG_NUDGE;
  switch (key) {
    case DIAG_VK_LEFT: *dx = -step; return 1;
    case DIAG_VK_UP: *dy = step; return 1;
    case DIAG_VK_RIGHT: *dx = step; return 1;
    case DIAG_VK_DOWN: *dy = -step; return 1;
    default: return 0;
  }
}

uint16_t diag_nudge_selection(MdocView* view, WinEvent* event) {
  int32_t dx = 0, dy = 0;
  if (!diag_nudge_step(event->car.car, event->car.etat, &dx, &dy)) return 0;
  BdObjectKey rep{}, kind{};
  bool found = false;
  BdCursor c = bd_cursor_open(mdoc_rep_query(5), &view->diagram_key, &rep, &kind);
  // One row of query 5 is enough: a single object's key and surface go into the move message, and
  // the count goes along for the module's hook.
  ErrCode code = err_catch([&] { found = bd_cursor_fetch(c) != 0; });
  bd_cursor_close(c);
  if (code) err_raise(code);
  if (!found) return 0;
  GeoRect surface{};
  shell_read_rect(&rep, a(MDOC_A_REP_GRAPHIQUE_SURF), &surface);
  move_objects(view, &rep, &kind, surface, dx, dy, static_cast<uint32_t>(diag_click_scan.count));
  return 1;
}
