/*
 * Finds, creates and destroys views, each a memory block listed by handle in one registry array,
 * and opens and closes their windows. An object is followed through its roles to a diagramme, a
 * repres_quills or a projet, the registry is searched for that key, and a live diagramme without a
 * view gets a new one. A lookup that answers a view pointer answers it locked, and the caller must
 * give it to mdoc_view_release. The registry must be created before the first view is made. A
 * window keeps its view's handle in its data, never the pointer.
 */
#include "shell/mdoc_view.h"

#include <cstddef>
#include <cstring>

#include "foundation/arr.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_query.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/dlg.h"
#include "windowing/track.h"

namespace {

constexpr uint16_t kSpace = 1;
constexpr uint16_t kRegistryPerPage = 4096;
constexpr uint16_t kGrowth = 4;

MmHandle g_registry = 0;

// Which view field a lookup matches.
enum class Match { kDiagram, kRepres, kProject };

// The reference points into the view's block, so it is good only while the view is locked.
const BdObjectKey& field_of(const MdocView* v, Match m) {
  return m == Match::kDiagram ? v->diagram_key : m == Match::kRepres ? v->repres_key : v->project_key;
}

bool name_starts_rg(const MetaClassRecord* cls) { return std::strncmp(cls->name(), "rg_", 3) == 0; }

// Follows a role of the object into out; with a key from a change record the
// value before the change is read. False when the role leads to no live object.
bool follow(BdObjectKey* out, const MetaAttributeRecord* role, bool from_change) {
  BdValueRoom v{};
  if (from_change) {
    BdValueRoom pair{};
    // With no old value in the change, the value in the change record itself is followed, so a
    // role that was null before can still lead to a view.
    bd_change_attr_read(role, &pair);
    bd_value_take_old(&v, &pair);
    if (v.null) bd_value_copy(&v, &pair);
  } else {
    bd_op(bd_consulter, static_cast<const BdValue*>(out), role, static_cast<BdValue*>(&v));
  }
  bd_key_set(out, v.null ? 0 : bd_key_handle(&v));
  return !out->null && bd_obj_is_live(out);
}

// Answers the first match in registry order, still locked; the views passed over are unlocked on
// the way. Several views may share a project or a repres_quills, and then the oldest registered
// one is answered.
MdocView* walk(const BdObjectKey& key, Match m) {
  for (uint32_t i = 0; i < arr_count(g_registry); ++i) {
    MdocView* v = mdoc_view_lock(mdoc_view_at(i));
    const BdObjectKey& field = field_of(v, m);
    if (!field.null && bd_key_handle(&field) == bd_key_handle(&key)) return v;
    mm_unlock(v->handle, 0);
  }
  return nullptr;
}

// Without a repres_quills the two keys read through it keep the zeroes of the fresh block.
void read_keys(MdocView* v) {
  shell_read_link(&v->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_LE_REPRES_QUILLS), &v->repres_key);
  if (v->repres_key.null) return;
  shell_read_link(&v->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_LE_REPRESENT), &v->represent_key);
  shell_read_link(&v->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_LE_PROJET), &v->project_key);
}

void read_grid(MdocView* v) {
  // Both steps get the default first, so a diagram with a null grid keeps it.
  v->grid_step[0] = v->grid_step[1] = MDOC_DEFAULT_GRID;
  BdValueRoom g{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&v->diagram_key), mdoc_attr(MDOC_A_DIAGRAMME_GRILLE),
        static_cast<BdValue*>(&g));
  if (!g.null) std::memcpy(v->grid_step, g.payload(), sizeof v->grid_step);
}

// Rectangle and state go in one transaction, so the stored place never pairs a new rectangle with
// an old state.
void write_position(const BdObjectKey& diagram, const GeoRect& r, uint16_t state) {
  bd_trans_begin();
  shell_write_rect(&diagram, mdoc_attr(MDOC_A_DIAGRAMME_POS), r);
  shell_write_number(&diagram, mdoc_attr(MDOC_A_DIAGRAMME_POS_ETAT), state);
  bd_trans_end();
}

void hide_first_from_end(MmHandle base) {
  // The document windows from the least recently activated one.
  pl::HWND frame = win_frame();
  MmHandle children = frame ? win_get_children(frame) : 0;
  if (!children) return;
  // Counts i down to 1 and reads index i - 1, because an unsigned index could not go below 0 to
  // end the loop.
  for (uint32_t i = arr_count(children); i > 0; --i) {
    pl::HWND w = 0;
    arr_get(children, i - 1, &w, 1);
    WinKind kind = 0;
    win_get_kind(w, &kind);
    if (kind != WIN_KIND_DOCUMENT) continue;
    MdocView* other = mdoc_view_of_window(w);
    bool hide = other && other->base == base;
    // The key is copied while the view is locked, since the release may free the block. Only the
    // diagram's flag is written afterwards; no window is closed here.
    BdObjectKey diagram = other ? other->diagram_key : BdObjectKey{};
    mdoc_view_release(other);
    if (hide) {
      shell_write_bool(&diagram, mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE), 0);
      return;
    }
  }
}

// The parts of the block.

// The module part starts on a boundary that any of its fields can sit on.
uint32_t part_offset(const ShellModuleDesc* desc) {
  uint32_t end = sizeof(MdocView) + desc->font_slot_count * sizeof(GpFontSpec);
  // Rounds up to the alignment: with an alignment of 16, an end of 200 gives (200 + 15) / 16 * 16
  // = 208, and an end of 208 stays 208.
  return (end + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}

// Closes the window of a locked view (forget: without storing its place in a
// base that may be gone), takes it out of the registry and releases it; a
// view still held elsewhere is freed by that holder's release.
void destroy_locked(MdocView* v, uint16_t forget) {
  MmHandle h = v->handle;
  if (v->window) mdoc_view_close_window(v, forget);
  v->release_on_close = 1;
  arr_remove_value(g_registry, &h);
  // Read before the unlock: a count of 1 means that the caller's lock is the last one, so the
  // block can be freed here.
  bool last = mm_lock_count(h) == 1;
  mm_unlock(h, 1);
  if (last) mm_release(h, 0);
}

}  // namespace

// The block is the MdocView, then the slot fonts directly behind it, then the aligned module part;
// the three functions here must agree on that layout.
uint32_t mdoc_view_size(const ShellModuleDesc* desc) { return part_offset(desc) + desc->view_part_size; }
GpFontSpec* mdoc_view_slot_fonts(MdocView* view) {
  return reinterpret_cast<GpFontSpec*>(reinterpret_cast<uint8_t*>(view) + sizeof(MdocView));
}
void* mdoc_view_module_part(MdocView* view) { return reinterpret_cast<uint8_t*>(view) + part_offset(view->desc); }

// The registry.

void mdoc_view_registry_create() { arr_create(&g_registry, 0, sizeof(MmHandle), kRegistryPerPage, kGrowth); }
uint32_t mdoc_view_count() { return g_registry ? arr_count(g_registry) : 0; }
MmHandle mdoc_view_at(uint32_t index) {
  MmHandle h = 0;
  arr_get(g_registry, index, &h, 1);
  return h;
}

MdocView* mdoc_view_lock(MmHandle handle) {
  // mm_lock answers the address of the block's pointer, hence the second dereference. Handle 0
  // gives null, which mdoc_view_release accepts.
  return handle ? *reinterpret_cast<MdocView**>(mm_lock(handle, 1)) : nullptr;
}

ShellModuleDesc* mdoc_view_release(MdocView* view) {
  if (!view) return nullptr;
  ShellModuleDesc* desc = view->desc;
  MmHandle h = view->handle;
  // Frees only a destroyed view, and only with its last lock. If a handler holds a view while it
  // is destroyed, the count is 2 there and the block stays; the handler's own release then finds 1
  // and frees it. The descriptor is read beforehand because the block may be gone at the return.
  bool free = view->release_on_close && mm_lock_count(h) == 1;
  mm_unlock(h, 1);
  if (free) mm_release(h, 0);
  return desc;
}

MdocView* mdoc_view_of_object(BdObjectKey* key) {
  // The change mark is taken off the caller's key as well, so a second call with the same key
  // reads current values.
  bool from_change = key->change != 0;
  key->change = 0;
  BdObjectKey k = *key;
  const MetaClassRecord* cls = bd_obj_class(&k);
  if (!cls) return nullptr;
  Match m = Match::kDiagram;
  if (cls == mdoc_class(MDOC_C_DIAGRAMME)) {
  } else if (cls == mdoc_class(MDOC_C_REP_GRAPHIQUE)) {
    if (!follow(&k, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), from_change)) return nullptr;
  } else if (name_starts_rg(cls)) {
    const MetaAttributeRecord* rg = bd_name_attr_for_class(cls, mdoc_role_rep_graphique);
    if (!rg || !follow(&k, rg, from_change)) return nullptr;
    // The change belongs to the first object only, so the second step reads the current value.
    if (!follow(&k, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), false)) return nullptr;
  } else if (cls == mdoc_class(MDOC_C_PROJET)) {
    m = Match::kProject;
  } else if (cls == mdoc_class(MDOC_C_REPRES_QUILLS)) {
    m = Match::kRepres;
  } else {
    // Other classes are tried for a role to a diagramme, then a repres_quills, then a projet; the
    // first role found decides which view field is compared.
    const MetaAttributeRecord* role = bd_name_attr_for_class(cls, mdoc_role_diagramme);
    if (!role) {
      role = bd_name_attr_for_class(cls, mdoc_role_repres_quills);
      m = Match::kRepres;
    }
    if (!role) {
      role = bd_name_attr_for_class(cls, mdoc_role_projet);
      m = Match::kProject;
    }
    if (!role) err_raise(MDOC_ERR_NO_ROLE);
    if (!follow(&k, role, from_change)) return nullptr;
  }
  if (MdocView* v = walk(k, m)) return v;
  // Only a live diagram gets a new view. A key from a change record creates none, nor does a
  // search by project or repres_quills.
  if (m == Match::kDiagram && !from_change && bd_obj_is_live(&k) == 1) return mdoc_view_create(&k);
  return nullptr;
}

MmHandle mdoc_view_handle_of_object(BdObjectKey* key) {
  MdocView* v = mdoc_view_of_object(key);
  MmHandle h = v ? v->handle : 0;
  mdoc_view_release(v);
  return h;
}

MdocView* mdoc_view_of_window(pl::HWND window) {
  // The handle stays 0 when the window gives none, and the answer is then null.
  uint32_t h = 0;
  win_get_data(window, 0, sizeof h, &h);
  return mdoc_view_lock(h);
}

MdocView* mdoc_view_of_base(MmHandle base) {
  for (uint32_t i = 0; i < mdoc_view_count(); ++i) {
    MdocView* v = mdoc_view_lock(mdoc_view_at(i));
    if (v->base == base) return v;
    mm_unlock(v->handle, 0);
  }
  return nullptr;
}

// Goes through mdoc_view_of_object, so asking for the base of a live diagram without a view
// creates that view.
MmHandle mdoc_base_of_object(BdObjectKey* key) {
  MdocView* v = mdoc_view_of_object(key);
  MmHandle base = v ? v->base : 0;
  mdoc_view_release(v);
  return base;
}

// Creating and destroying.

MdocView* mdoc_view_create(const BdObjectKey* diagram) {
  ShellModuleDesc* desc = shell_current_desc;
  MmHandle base = bd_base_current();
  uint16_t flags = 0;
  // A new view takes over the flags of the first view on the same base, or 0 when it is the base's
  // first.
  if (MdocView* first = mdoc_view_of_base(base)) {
    flags = first->flags;
    mdoc_view_release(first);
  }
  uint32_t size = mdoc_view_size(desc);
  MmHandle h = mm_alloc(kSpace, size);
  // Appended at the end, which mdoc_view_list_rollback relies on to find the newest views.
  arr_insert(g_registry, ARR_END, &h, 1);
  MdocView* v = mdoc_view_lock(h);
  std::memset(static_cast<void*>(v), 0, size);
  v->desc = desc;
  v->handle = h;
  v->frame = desc->frame;
  v->current_pane = &desc->panes[desc->current_pane];
  v->primary_tool = v->secondary_tool = v->last_tool = MdocTool{desc->current_pane, desc->current_tool};
  // While this is set, mdoc_shown_view_of_object answers the view even if its diagram is marked as
  // not shown.
  v->geometry_pending = 1;
  v->base = base;
  v->flags = flags;
  v->diagram_key = *diagram;
  v->diagram_key.change = 0;
  read_keys(v);
  read_grid(v);
  v->zoom[0] = v->zoom[1] = 1;
  v->fit_ratio[0] = v->fit_ratio[1] = 1;
  ErrCode code = err_catch([&] { mdoc_view_sync_window(v); });
  if (code) {
    // The caller gets no pointer to release when an error is raised, so the lock is given back
    // here; the view stays registered.
    mdoc_view_release(v);
    err_raise(code);
  }
  return v;
}

void mdoc_view_sync_window(MdocView* view) {
  if (view->window) return;
  ShellModuleDesc* desc = view->desc;
  const MetaAttributeRecord* shown = mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE);
  // A diagram whose flag was never written counts as shown.
  bool is_shown = shell_is_null(&view->diagram_key, shown) || shell_read_bool(&view->diagram_key, shown);
  if (!desc->windows_allowed || !is_shown) return;
  if (!win_slots_left()) {
    shell_alert_too_many_windows();
    // Marked as not shown, so the next call does not try again and repeat the alert.
    shell_write_bool(&view->diagram_key, shown, 0);
    return;
  }
  uint32_t h = view->handle;
  pl::HWND window = 0;
  win_open_document(&window, desc->frame, desc->window_handler, sizeof h, &h);
  view->window = window;
  // A max_shown of 0 sets no limit. With a limit of 10 and 11 diagrams shown, one is hidden.
  if (desc->max_shown && mdoc_count_shown_diagrams() > desc->max_shown) hide_first_from_end(view->base);
}

pl::HWND mdoc_view_window(MdocView* view) { return view ? view->window : 0; }

uint16_t mdoc_view_close_window(MdocView* view, uint16_t forget) {
  if (!view->window) return 0;
  ShellBaseScope scope(bd_base_current());
  MmHandle base = view->base;
  // With its base at 0 the view no longer matches searches by base while its window goes down; the
  // local copy keeps the old value.
  if (forget) view->base = 0;
  GeoRect r{};
  uint16_t state = 0;
  // The place must be read before the window is destroyed, though it is stored only afterwards.
  win_get_rect(view->window, WIN_RECT_FRAME_RELATIVE, &r, &state);
  pl::HWND window = view->window;
  // Must come before the port is zeroed: it closes the printer port and frees its printer record,
  // both reached through view->port.
  mdoc_restore_view_port(view);
  // Cleared before the destruction, so a nested call to close this view returns at once.
  view->window = 0;
  view->port = 0;
  win_destroy(window);
  if (forget || !shell_base_is_open(base)) return 0;
  // The window that the destruction activated may have made its own model
  // current: the position belongs to this view's.
  ShellBaseScope own(base);
  // A diagram that was deleted has no place to store.
  if (bd_obj_is_live(&view->diagram_key) == 1) write_position(view->diagram_key, r, state);
  return 0;
}

void mdoc_save_window_position(MdocView* view) {
  if (!view->window || bd_obj_is_live(&view->diagram_key) != 1) return;
  GeoRect r{};
  uint16_t state = 0;
  win_get_rect(view->window, WIN_RECT_FRAME_RELATIVE, &r, &state);
  ShellBaseScope scope(view->base);
  write_position(view->diagram_key, r, state);
}

// Searches the registry directly, because mdoc_view_of_object would create a view for a live
// diagram that has none.
void mdoc_view_destroy(const BdObjectKey* diagram) {
  BdObjectKey k = *diagram;
  MdocView* v = nullptr;
  for (uint32_t i = 0; i < mdoc_view_count() && !v; ++i) {
    MdocView* c = mdoc_view_lock(mdoc_view_at(i));
    if (bd_key_handle(&c->diagram_key) == bd_key_handle(&k)) v = c;
    else mm_unlock(c->handle, 0);
  }
  if (v) destroy_locked(v, 0);
}

uint32_t mdoc_view_list_mark() { return mdoc_view_count(); }

// Drops the newest views until the count of the mark is reached: with a mark of 3 and 5 views,
// indexes 4 and 3 go. Their places are not stored. The mark holds only if no older view was
// removed since it was taken.
void mdoc_view_list_rollback(uint32_t count) {
  while (mdoc_view_count() > count) destroy_locked(mdoc_view_lock(mdoc_view_at(mdoc_view_count() - 1)), 1);
}

void mdoc_end_text_edits(MmHandle base) {
  for (uint32_t i = 0; i < mdoc_view_count(); ++i) {
    MdocView* v = mdoc_view_lock(mdoc_view_at(i));
    pl::HWND w = v->base == base ? v->window : 0;
    // The view is unlocked before the message is sent; only the window handle is needed from here
    // on.
    mm_unlock(v->handle, 0);
    if (w && dlg_inplace_is_open(w)) {
      WinEvent e = win_event(FM_FLUSH_TEXTE);
      win_send(w, &e);
    }
  }
}

// Answers 0 with a locked view in out, which the caller must release, or 1 with out null and
// nothing to release.
uint16_t mdoc_shown_view_of_object(BdObjectKey* object, MdocView** out) {
  *out = nullptr;
  MdocView* v = mdoc_view_of_object(object);
  if (!v) return 1;
  const MetaAttributeRecord* shown = mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE);
  if (v->geometry_pending || shell_is_null(&v->diagram_key, shown) || shell_read_bool(&v->diagram_key, shown)) {
    *out = v;
    return 0;
  }
  mdoc_view_release(v);
  return 1;
}

uint32_t mdoc_count_shown_diagrams() {
  uint32_t n = 0;
  BdObjectKey d{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(0), &d);
  // Errors are caught so that the cursor is closed before they are raised again. Each fetch fills
  // d, the program's only argument.
  ErrCode code = err_catch([&] {
    const MetaAttributeRecord* shown = mdoc_attr(MDOC_A_DIAGRAMME_EST_MONTRE);
    while (bd_cursor_fetch(c))
      if (shell_is_null(&d, shown) || shell_read_bool(&d, shown)) ++n;
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return n;
}
