/*
 * Drags the outline of the selected objects with the mouse and runs an action where they are let
 * go; a merge of like objects is built on top, and a separate routine opens an object's comment
 * page. diag_drag_selection settles the selection and asks the start test, then track follows the
 * mouse while feedback redraws the outline and find_target asks the drop test. All of them share
 * one DiagDragRecord. A merge carries a MergeData beside it, which the start test must fill before
 * the drop test and the action read it.
 */
#include "diagram/diag_drag.h"

#include <cstring>
#include <vector>

#include "diagram/diag_mouse.h"
#include "diagram/diag_select.h"
#include "diagram/rg.h"
#include "diagram/rg_box.h"
#include "foundation/intl.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "screens/ecran.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/track.h"

namespace {

// The merge's data: the rest of the table, the shared link value, the entry.
struct MergeData {
  const DiagDragKind* kinds;
  uint16_t left;
  // Read by the start test from the first selected object; the other objects and the target are
  // compared with it.
  BdValueRoom shared;
  // A copy of the table entry the start test chose, so a default action can be filled in without
  // writing to the caller's table.
  DiagDragKind matched;
};

BdObjectKey key_of(uint32_t handle) { return rg_key(handle); }

// Nulls are settled before the comparison: two nulls are equal, a null and a value are not.
// Objects that all lack the link can therefore be merged with one another.
bool same_value(const BdValue& a, const BdValue& b) {
  if (a.null || b.null) return a.null == b.null;
  return bd_value_compare(&a, &b) == 0;
}

void read_link(const BdObjectKey& object, const MetaAttributeRecord* link, BdValueRoom* out) {
  *out = BdValueRoom{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&object), link, static_cast<BdValue*>(out));
}

GeoRect surface_of(const BdObjectKey& rep) {
  GeoRect r{};
  shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
  return r;
}

// Inverts the new target and puts the last one back, when they differ.
void highlight_target(DiagDragRecord* r) {
  // Handles are compared only when neither key is null. An unchanged target has to stop here,
  // because inverting it again would wipe out its highlight.
  bool same = r->target.null == r->highlighted.null &&
              (r->target.null || bd_key_handle(&r->target) == bd_key_handle(&r->highlighted));
  if (same) return;
  // Inverting the same rectangle twice restores the picture. Its port and rectangle were kept from
  // the first time because the candidate may by now be another view.
  if (!r->highlighted.null && !r->nothing_highlighted && r->highlighted_port)
    gp_invert_rect(r->highlighted_port, r->highlighted_rect);
  r->highlighted = r->target;
  r->nothing_highlighted = 0;
  if (r->target.null || !r->candidate) return;
  r->highlighted_port = r->candidate->port;
  r->highlighted_rect = surface_of(r->target);
  gp_invert_rect(r->highlighted_port, r->highlighted_rect);
}

void release_candidate(DiagDragRecord* r) {
  // In mode 0 the candidate is the caller's own view and must not be released here; in other modes
  // it came from mdoc_view_of_window.
  if (r->mode && r->candidate) mdoc_view_release(r->candidate);
  r->candidate = nullptr;
}

// The view under the mouse and the point in its world: the view itself in
// mode 0, the document window under the cursor otherwise.
GeoPoint candidate_point(DiagDragRecord* r) {
  if (!r->mode) {
    r->candidate = r->view;
    return r->current;
  }
  // The view found by the previous call is given back before another is looked up, so the drag
  // holds one at most.
  release_candidate(r);
  pl::HWND under = 0;
  win_under_cursor(&under);
  WinKind kind = 0;
  if (under) win_get_kind(under, &kind);
  GeoPoint p = r->current;
  if (kind != WIN_KIND_DOCUMENT) return p;
  r->candidate = mdoc_view_of_window(under);
  if (r->candidate && r->candidate->port) gp_screen_to_world_point(r->candidate->port, &p);
  return p;
}

void find_target(DiagDragRecord* r) {
  r->target = BdObjectKey{};
  r->target.null = 1;
  GeoPoint p = candidate_point(r);
  if (!r->candidate) return;
  BdObjectKey rep{}, kind{};
  if (!diag_hit_test(r->candidate, p, &rep, &kind)) return;
  // The drop test reads the target from the record, so it is stored first and cleared again on
  // refusal. target_kind is not cleared, so it means something only while target is not null.
  r->target = rep;
  r->target_kind = kind;
  if (!r->drop(r, r->data)) {
    r->target = BdObjectKey{};
    r->target.null = 1;
  }
}

int16_t feedback(uint16_t phase, void* data) {
  auto* r = static_cast<DiagDragRecord*>(data);
  int16_t answer = 0;
  {
    // The inner block ends the pen's life before highlight_target inverts anything.
    RgFeedbackPen pen(r->port);
    switch (rg_track_phase_group(phase)) {
      case WIN_TRACK_START:
        r->cancelled = 0;
        r->target = BdObjectKey{};
        r->target.null = 1;
        r->nothing_highlighted = 1;
        gp_frame_rect(r->port, r->outline);
        break;
      case WIN_TRACK_UP: return rg_track_button_answer(phase);
      case WIN_TRACK_DOWN:
        // Framing the old outline a second time erases it, so this must come before the outline
        // changes.
        if (phase & WIN_TRACK_BEFORE_MOVE) gp_frame_rect(r->port, r->outline);
        if (!(phase & WIN_TRACK_MOVED)) return 0;
        // The outline is rebuilt from the start each time, not moved from its last place. A drag
        // from (100, 100) to (150, 80) offsets it by (50, -20), and pinning at an edge leaves no
        // error when the mouse comes back.
        r->outline = r->start_outline;
        geo_rect_offset(&r->outline, r->current.x - r->start.x, r->current.y - r->start.y);
        if (!r->mode) geo_rect_pin_inside(&r->outline, r->view->extent);
        // The target is sought under the mouse point, so a pinned outline does not affect it.
        find_target(r);
        gp_frame_rect(r->port, r->outline);
        break;
      case WIN_TRACK_END:
        gp_frame_rect(r->port, r->outline);
        r->nothing_highlighted = 1;
        break;
      default:
        if (phase != WIN_TRACK_ESCAPE) return 0;
        r->cancelled = 1;
        r->target = BdObjectKey{};
        r->target.null = 1;
        answer = 1;
        break;
    }
  }
  highlight_target(r);
  return answer;
}

void track(DiagDragRecord* r) {
  r->window = r->mode ? r->view->frame : r->view->window;
  win_get_port(r->window, &r->port);
  // Growth happens in world units, before the other modes convert the outline to screen units.
  r->start_outline = diag_drag_visible_outline(r->start_outline);
  if (r->mode) {
    gp_world_to_screen_point(r->view->port, &r->start);
    gp_world_to_screen_rect(r->view->port, &r->start_outline);
  }
  r->outline = r->start_outline;
  r->current = r->start;
  r->highlighted = BdObjectKey{};
  r->highlighted.null = 1;
  // An error is held back so that the candidate is released first, then it is raised again.
  ErrCode code = err_catch([&] { win_track_mouse(r->window, &r->current, feedback, r); });
  if (!code && r->mode && !r->cancelled) {
    pl::HWND under = 0;
    win_under_cursor(&under);
    WinKind kind = 0;
    if (under) win_get_kind(under, &kind);
    // True even when nothing was hit in that window, which lets the action run with a null target.
    r->other_window = kind == WIN_KIND_DOCUMENT && under != r->view->window;
  }
  release_candidate(r);
  if (code) err_raise(code);
}

}  // namespace

// Each axis is tested by itself: a horizontal line at y 500 is framed from 400 to 600, and a
// single point becomes 200 by 200.
GeoRect diag_drag_visible_outline(const GeoRect& r) {
  GeoRect o = r;
  if (o.y1 == o.y2) {
    o.y1 -= DIAG_DRAG_GROW;
    o.y2 += DIAG_DRAG_GROW;
  }
  if (o.x1 == o.x2) {
    o.x1 -= DIAG_DRAG_GROW;
    o.x2 += DIAG_DRAG_GROW;
  }
  return o;
}

void diag_drag_selection(MdocView* view, GeoPoint point, uint16_t etat, void* data, DiagDragTest start,
                         DiagDragTest drop, DiagDragCall action, uint16_t mode) {
  BdObjectKey rep{}, kind{};
  if (!diag_hit_test(view, point, &rep, &kind)) {
    app_beep();
    return;
  }
  const MetaAttributeRecord* sel = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT);
  // Shift toggles the pressed object. A plain press on an object already selected writes nothing,
  // so a selection of several can be dragged whole.
  bool was = shell_read_bool(&rep, sel), now = was;
  bd_trans_begin();
  if (etat & WIN_KEY_SHIFT) {
    now = !was;
    shell_write_bool(&rep, sel, now);
  } else if (!was) {
    diag_select_visible(view, 0);
    shell_write_bool(&rep, sel, 1);
    now = true;
  }
  bd_trans_end();
  // A Shift press that deselected the object ends without a drag.
  if (!now) return;
  DiagDragRecord r{};
  r.etat = etat;
  r.mode = mode;
  r.drop = drop;
  r.view = view;
  r.data = data;
  r.target.null = 1;
  r.start = point;
  // The start test runs after the selection change is complete but before the outline and port are
  // set, so it must not rely on those fields.
  if (start && !start(&r, data)) {
    app_beep();
    return;
  }
  diag_objects_extent(view, &r.start_outline, 1);
  track(&r);
  if (r.cancelled) return;
  // In a nonzero mode the action must check the target itself, as a release in another document
  // window is enough to call it.
  if (!r.target.null || (mode && r.other_window)) action(&r, data);
  else app_beep();
}

void diag_drag_merge(MdocView* view, GeoPoint point, uint16_t etat, const DiagDragKind* kinds, uint16_t count) {
  // The data lives on this stack frame, which outlasts the drag because tracking finishes before
  // the call returns.
  MergeData data{kinds, count, {}, {}};
  diag_drag_selection(view, point, etat, &data, diag_drag_same_link_start, diag_drag_same_link_drop,
                      diag_drag_call_action, 0);
}

int16_t diag_drag_same_link_start(DiagDragRecord* record, void* data) {
  auto* d = static_cast<MergeData*>(data);
  BdObjectKey rep{}, kind{};
  bool first = true, all = true;
  BdCursor c = bd_cursor_open(mdoc_rep_query(5), &record->view->diagram_key, &rep, &kind);
  ErrCode code = err_catch([&] {
    while (all && bd_cursor_fetch(c)) {
      const MetaClassRecord* cls = kind.null ? nullptr : bd_obj_class(&kind);
      BdObjectKey k = key_of(kind.null ? 0 : bd_key_handle(&kind));
      if (first) {
        first = false;
        const DiagDragKind* match = nullptr;
        // The first table entry of the object's class wins, so a second entry for that class would
        // never be reached.
        for (uint16_t i = 0; i < d->left && !match; ++i)
          if (d->kinds[i].cls == cls) match = &d->kinds[i];
        if (!match || !cls) {
          all = false;
          break;
        }
        d->matched = *match;
        if (!d->matched.action) d->matched.action = diag_drag_default_action;
        read_link(k, d->matched.link, &d->shared);
        continue;
      }
      BdValueRoom v{};
      if (cls != d->matched.cls) all = false;
      else {
        read_link(k, d->matched.link, &v);
        all = same_value(v, d->shared);
      }
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  // An empty selection leaves first true and so refuses the drag.
  return !first && all;
}

int16_t diag_drag_same_link_drop(DiagDragRecord* record, void* data) {
  auto* d = static_cast<MergeData*>(data);
  // A selected target is refused because the default action deletes the representation of every
  // selected object, which would include the target's own.
  if (record->target.null || shell_read_bool(&record->target, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT))) return 0;
  if (record->target_kind.null || bd_obj_class(&record->target_kind) != d->matched.cls) return 0;
  BdValueRoom v{};
  read_link(record->target_kind, d->matched.link, &v);
  return same_value(v, d->shared);
}

void diag_drag_call_action(DiagDragRecord* record, void* data) {
  auto* d = static_cast<MergeData*>(data);
  d->matched.action(&record->view->diagram_key, &record->target_kind, d->matched.argument);
}

void diag_drag_default_action(const BdObjectKey* diagram, const BdObjectKey* target_kind, DiagMergeFn fn) {
  ShellCursorScope hourglass;
  std::vector<std::pair<uint32_t, uint32_t>> selected;
  BdObjectKey rep{}, kind{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(5), diagram, &rep, &kind);
  // The handles are gathered before anything is deleted, so the deletions cannot disturb the
  // cursor that lists them.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) selected.emplace_back(bd_key_handle(&rep), kind.null ? 0 : bd_key_handle(&kind));
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  bd_trans_begin();
  for (const auto& [r, k] : selected) {
    BdObjectKey kk = key_of(k);
    // The function runs while the selected object still has its representation. A representation
    // without an object skips it but is deleted all the same.
    if (fn && k) fn(target_kind, &kk);
    diag_delete_representation(key_of(r), k);
  }
  bd_trans_end();
}

// The comment page.

void diag_open_comment_page(MdocView* view, const BdValue* object, EcranBlock* block) {
  if (!object || object->null) return;
  const MetaClassRecord* cls = bd_obj_class(object);
  if (!block && cls) {
    EcranList<EcranBlock> blocks{cls->blocks()};
    for (uint16_t i = 0; i < blocks.size() && !block; ++i)
      if (blocks[i]->is_main()) block = blocks[i];
    if (!block && blocks.size()) block = blocks[static_cast<uint16_t>(blocks.size() - 1)];
  }
  if (!block) return;
  EcranScreen* screen = block->screen();
  EcranList<EcranPage> pages = screen->pages();
  EcranPage* page = nullptr;
  // Counting from size down to 1 keeps the unsigned index from wrapping below zero. With dialogs
  // 100, 6000 and 6003 the page of 6003 is taken; with none in the range, page stays null.
  for (uint16_t i = pages.size(); i > 0 && !page; --i) {
    uint16_t dialog = pages[static_cast<uint16_t>(i - 1)]->dialog();
    if (dialog >= DIAG_COMMENT_PAGE_FIRST && dialog <= DIAG_COMMENT_PAGE_LAST) page = pages[static_cast<uint16_t>(i - 1)];
  }
  BdObjectKey key{};
  bd_key_set(&key, bd_key_handle(object));
  MmHandle instance = 0;
  ecran_open(&instance, view->window, screen, page, EcranRun{block, 1, &key});
}
