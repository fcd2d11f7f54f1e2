/*
 * Creates lines, changes their category and keeps their derived data in step through triggers. The
 * tool tracks the mouse into a block of points, and its end step turns that block into a ligne
 * with its rg_ligne, or recategorises existing lines when the start check found one under a
 * Shift+click. While the transaction commits, triggers number a new ligne, square its points and
 * refresh its bounds; after the commit another one redraws it. A point block has one owner at a
 * time, so the code that holds it releases it if a step fails before the hand-over.
 */
#include "diagram/rg_line.h"

#include <cstring>
#include <utility>
#include <vector>

#include "diagram/diag_tool.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"

namespace {

const MetaAttributeRecord* attr_of(const char* cls, const char* name) { return rg_attr(cls, name); }
const MetaAttributeRecord* points_attr() { return attr_of("rg_ligne", "les_points"); }

uint16_t category_of(const BdObjectKey* rg_ligne) { return rg_partner_category(rg_ligne, 3); }


BdObjectKey plain(const BdObjectKey& key) {
  BdObjectKey k = key;
  k.change = 0;
  return k;
}

// A ligne created or renumbered (committing transaction): its number, and a
// default representation when it has none.
void rg_line_added(BdTriggerEvent* event) {
  BdObjectKey ligne = event->change->object;
  BdObjectKey key = plain(ligne);
  MdocViewHold view(mdoc_view_of_object(&key));
  if (!view.get()) return;
  rg_assign_number(view.get(), &ligne, attr_of("ligne", "numero"));
  BdObjectKey kind{};
  shell_read_link(&key, attr_of("ligne", "le_rg_ligne"), &kind);
  // A line from the tool already has its rg_ligne, made in the same transaction, so the default is
  // for a ligne that arrived alone.
  if (kind.null) rg_line_create(view.get(), &key, 0, 0);
}

// les_points written (committing transaction): squared when right-angled,
// and the bounds become the rep_graphique's surface.
void rg_line_points_changed(BdTriggerEvent* event) {
  BdObjectKey rg_ligne = plain(event->change->object);
  uint16_t category = category_of(&rg_ligne);
  // Squaring comes before the bounds, which are read back from the stored points; the other way
  // round the surface could miss the corners that squaring adds.
  rg_line_follow_ends(event, points_attr(), category, 0);
  rg_pts_update_surf(&rg_ligne, points_attr(), attr_of("rg_ligne", "le_rep_graphique"), mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF));
}

// categorie or les_points changed (after commit): the line is redrawn.
void rg_line_shape_changed(BdTriggerEvent* event) {
  BdObjectKey object = plain(event->change->object);
  // This runs after the commit, when the changed object may have been deleted by the same
  // transaction.
  if (!bd_obj_is_live(&object)) return;
  BdObjectKey kind = object;
  // A changed categorie arrives with the ligne and changed points with the rg_ligne, so the first
  // needs one link more to reach the representation.
  if (bd_obj_class(&object) == rg_class("ligne")) {
    shell_read_link(&object, attr_of("ligne", "le_rg_ligne"), &kind);
    if (kind.null) return;
  }
  BdObjectKey rep{};
  shell_read_link(&kind, attr_of("rg_ligne", "le_rep_graphique"), &rep);
  GeoRect r{};
  if (!rep.null && shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r)) rg_redraw(&rep, nullptr, &r);
}

void subscribe_lines() {
  // The arrays are static so that the pointers given to rg_watch stay valid after this function
  // returns.
  static const MetaClassRecord* ligne[1];
  static const MetaAttributeRecord* numero[1];
  static const MetaAttributeRecord* points[1];
  static const MetaAttributeRecord* shape[2];
  ligne[0] = bd_class_by_name("ligne");
  numero[0] = attr_of("ligne", "numero");
  points[0] = points_attr();
  shape[0] = attr_of("ligne", "categorie");
  shape[1] = points_attr();
  bd_trigger_add(0xF089, rg_line_added, rg_watch(ligne, 1, numero, 1));
  bd_trigger_add(0x5088, rg_line_points_changed, rg_watch(nullptr, 0, points, 1));
  bd_trigger_add(0x5008, rg_line_shape_changed, rg_watch(nullptr, 0, shape, 2));
}

// The kind object and ligne of every line of the view's diagram.
void each_line(MdocView* view, void (*visit)(MdocView*, const BdObjectKey*, const BdObjectKey*, uint16_t),
               uint16_t category) {
  uint32_t code = bd_class_by_name("rg_ligne")->code();
  BdObjectKey rep{};
  BdValueRoom surf{};
  // The lines are collected first and visited once the cursor is closed, so a visit that writes to
  // the database does not do so in the middle of the fetch loop.
  std::vector<std::pair<BdObjectKey, BdObjectKey>> lines;
  BdCursor c = bd_cursor_open(mdoc_rep_query(10), &view->diagram_key, &rep, &surf);
  ErrCode error = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      BdObjectKey r = plain(rep);
      // Representations of other kinds of object are passed over by comparing the role's class
      // code.
      if (shell_read_number(&r, mdoc_attr(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), nullptr) != code) continue;
      BdObjectKey kind{}, ligne{};
      shell_read_link(&r, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
      if (kind.null) continue;
      shell_read_link(&kind, attr_of("rg_ligne", "le_ligne"), &ligne);
      if (!ligne.null) lines.emplace_back(kind, ligne);
    }
  });
  bd_cursor_close(c);
  if (error) err_raise(error);
  for (auto& [kind, ligne] : lines) visit(view, &kind, &ligne, category);
}

}  // namespace

// The class handler.

uint16_t rg_line_handler(const BdObjectKey* object, void* message) {
  switch (rg_message_code(message)) {
    case RG_MSG_CLASS_INIT: subscribe_lines(); return 1;
    case RG_MSG_CAN_DELETE:
    case RG_MSG_CAN_OUTLINE: return 1;
    default:
      if (!object) return 1;
      return static_cast<uint16_t>(rg_pts_dispatch(object, points_attr(), category_of(object), message));
  }
}

// Creating and changing.

void rg_line_create(MdocView* view, const BdObjectKey* ligne, MmHandle block, uint32_t n) {
  if (!block) {
    GeoRect w = gp_get_window_rect(view->port);
    // Each coordinate is halved before adding, so the sum cannot overflow. A window from (0, 0) to
    // (8000, 6000) has its centre at (4000, 3000), and the default line runs from (3000, 2000) to
    // (5000, 4000).
    int32_t cx = w.x1 / 2 + w.x2 / 2, cy = w.y1 / 2 + w.y2 / 2;
    const GeoPoint two[] = {{cx - RG_LINE_DEFAULT_HALF, cy - RG_LINE_DEFAULT_HALF},
                            {cx + RG_LINE_DEFAULT_HALF, cy + RG_LINE_DEFAULT_HALF}};
    block = rg_pts_new(two, 2);
    n = 2;
  }
  GeoRect surface{};
  geo_rect_bounds_of_points(&surface, static_cast<const GeoPoint*>(mm_deref(block, 0)), static_cast<int>(n));
  BdObjectKey rep{};
  BdValueRoom points{};
  bd_value_set(&points, points_attr()->type()->code(), &block);
  // Until the query below receives the points, this function owns the block, even one passed in by
  // the caller, and must release it if the representation cannot be made.
  ErrCode code = err_catch([&] { rg_new_representation(view, &rep, surface); });
  if (code) {
    mm_release(block, 0);
    err_raise(code);
  }
  BdObjectKey kind{};
  bd_cursor_open(rg_query(1), &kind, &view->repres_key, &points, &rep, ligne);
}

void rg_line_set_category(MdocView* view, const BdObjectKey* rg_ligne, const BdObjectKey* ligne, uint16_t category) {
  BdValueRoom v{};
  bd_value_set(&v, attr_of("ligne", "categorie")->type()->code(), &category);
  bd_op(bd_modifier, static_cast<const BdValue*>(ligne), attr_of("ligne", "categorie"), static_cast<BdValue*>(&v));
  // The change field is read after the write: a value of 0 means there is nothing to square. The
  // tolerance of the view then decides which short steps disappear.
  if (!(category & RG_PTS_RIGHT_ANGLE) || v.change == 0) return;
  rg_pts_store_squared(rg_ligne, points_attr(), view->hit_tol);
}

// The tool.

int16_t rg_line_start_check(uint16_t, GeoPoint* end, uint16_t count, MmHandle, void* data) {
  auto* d = static_cast<RgLineStartData*>(data);
  // The check applies to the first point alone, where no point is fixed yet; a Shift pressed later
  // in the drawing has no effect here.
  if (count != 0 || !(d->state & WIN_KEY_SHIFT) || !diag_tool_hit_test) return RG_PTS_GO_ON;
  if (!diag_tool_hit_test(d->view, *end, &d->rep, &d->kind) || d->kind.null) return RG_PTS_GO_ON;
  if (bd_obj_class(&d->kind) != rg_class("rg_ligne")) return RG_PTS_GO_ON;
  shell_read_link(&d->kind, attr_of("rg_ligne", "le_ligne"), &d->ligne);
  // Both this case and Escape end the drawing without a block, and this flag is how
  // rg_line_tool_end tells them apart.
  d->retarget = 1;
  return RG_PTS_CANCELLED;
}

void rg_line_tool(MdocView* view, GeoPoint point, uint16_t state, uint16_t category) {
  RgLineStartData data{};
  data.view = view;
  data.state = state;
  uint32_t n = 0;
  // The 0 sets no point limit for this tool, so a double click is its usual end, giving
  // RG_PTS_DONE.
  MmHandle block = rg_pts_draw_new(view->window, view->port, category, view->hit_tol, &view->extent, &point,
                                   rg_line_start_check, &data, &view->overlay, 0, RG_PTS_DONE, &n);
  rg_line_tool_end(view, block, n, &data, category);
}

void rg_line_tool_end(MdocView* view, MmHandle block, uint32_t n, const RgLineStartData* data, uint16_t category) {
  if (block) {
    bd_trans_begin();
    BdObjectKey ligne{};
    BdValueRoom value{};
    bd_value_set(&value, attr_of("ligne", "categorie")->type()->code(), &category);
    ErrCode code = err_catch([&] { bd_cursor_open(rg_query(2), &ligne, &view->repres_key, &value); });
    // rg_line_create would take over the block, but it is not reached when the ligne cannot be
    // created.
    if (code) {
      mm_release(block, 0);
      err_raise(code);
    }
    rg_line_create(view, &ligne, block, n);
    bd_trans_end();
    return;
  }
  // No block and no line found means the drawing was abandoned, so no transaction is opened.
  if (!data->retarget) return;
  bd_trans_begin();
  // Selection is tested on the clicked line's representation; each_line makes no such test on the
  // lines it visits.
  if (shell_read_bool(&data->rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT)))
    each_line(view, [](MdocView* v, const BdObjectKey* kind, const BdObjectKey* ligne, uint16_t c) {
      rg_line_set_category(v, kind, ligne, c);
    }, category);
  else
    rg_line_set_category(view, &data->kind, &data->ligne, category);
  bd_trans_end();
}

// The points trigger.

int16_t rg_line_follow_ends(BdTriggerEvent* event, const MetaAttributeRecord* attr, uint16_t flags, uint16_t follow) {
  BdValueRoom pair{};
  bd_change_attr_read(attr, &pair);
  if (pair.null) return 0;
  MmHandle now = 0, before = 0;
  std::memcpy(&now, pair.payload(), sizeof now);
  if (!pair.prev_null) std::memcpy(&before, bd_value_previous(&pair), sizeof before);
  uint32_t n = rg_pts_count(now);
  BdObjectKey key = plain(event->change->object);
  MdocViewHold view(mdoc_view_of_object(&key));
  if (!view.get() || n < 2) return 0;
  // The inner points follow when both ends moved by the same offset and the second point has not
  // moved. Ends moved by (3, 0) in (0, 0), (10, 5), (20, 0) give (13, 5) in the middle. If the
  // whole list was already moved, the second point differs and nothing is shifted twice. A list of
  // two points has no inner ones.
  if (follow && before && n == rg_pts_count(before) && n > 2) {
    auto* p = static_cast<GeoPoint*>(mm_deref(now, 1));
    const auto* q = static_cast<const GeoPoint*>(mm_deref(before, 0));
    GeoPoint d0{p[0].x - q[0].x, p[0].y - q[0].y}, dl{p[n - 1].x - q[n - 1].x, p[n - 1].y - q[n - 1].y};
    if (geo_point_equal(d0, dl) && geo_point_equal(p[1], q[1])) {
      for (uint32_t i = 1; i + 1 < n; ++i) {
        geo_point_offset(&p[i], d0.x, d0.y);
        // An empty extent sets no limit; pinning to it would pull the points together.
        if (!geo_rect_is_empty(view.get()->extent)) geo_point_pin_in_rect(&p[i], view.get()->extent);
      }
      return 1;
    }
  }
  // The new count can be ignored because the block is resized with its points and rg_pts_count
  // works from its size.
  if (flags & RG_PTS_RIGHT_ANGLE) rg_pts_square(now, n, view.get()->hit_tol);
  return 0;
}
