/*
 * Keeps the stored graphical objects of a diagram consistent and its window up to date, and
 * carries messages from those objects to the classes that know how to handle them. The class start
 * message reaches rg_rep_handler, which subscribes the triggers. Those run in the committing
 * transaction to number a new object and fit its surface, or after commit to redraw it. Behaviour
 * that depends on the kind goes through rg_send to the handler placed in the class's slot, so the
 * handlers must be installed before the classes start. Drawing numbers come from one counter per
 * diagram, shared by representations and their partners.
 */
#include "diagram/rg.h"
#include "diagram/rg_arc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/res_image.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trigger.h"
#include "diagram/diag_colour.h"
#include "diagram/diag_create.h"
#include "diagram/diag_grid.h"
#include "diagram/rg_box.h"
#include "diagram/rg_image.h"
#include "diagram/rg_line.h"
#include "diagram/rg_text.h"
#include "diagram/rg_title.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_registry.h"

// The model module's layers: arcs at the bottom, free texts on top.
const RgLayerEntry rg_layer_table[] = {
    {"rg_arc", 5},        {"rg_conn", 10},   {"rg_asso", 15},  {"rg_entite", 20},
    {"rg_libelle", 25},   {"rg_cartouche", 30}, {"rg_ligne", 35}, {"rg_figure", 40},
    {"rg_image", 40},     {"rg_text_libre", 45}, {nullptr, 0},
};

uint16_t trf_import_in_progress = 0;

namespace {

// The margin before zoom. rg_redraw_margin scales it by zoom[0] / zoom[1], so a view at 1/2 gets
// 27.
constexpr int32_t kRedrawMargin = 54;

const MetaAttributeRecord* a(uint16_t n) { return mdoc_attr(n); }

// The records found by name (a class, or a class and one of its attributes),
// for the schema image current when they were found; a lookup under another
// image empties them first, and so does the start of the classes, as a
// schema loaded again may take the memory of the one before. A name not
// found is looked up again each time.
struct NameHash {
  using is_transparent = void;
  // One overload serves both the stored std::string and the string_view being looked up. With the
  // transparent equality this lets a lookup run without building a string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct FoundByName {
  MmHandle image = 0;
  const ResTableDesc* tables = nullptr;
  std::unordered_map<std::string, const void*, NameHash, std::equal_to<>> records;
};

FoundByName g_found;

// The callable runs only on a miss. The records are untyped, so the form of the key tells what a
// pointer is: a key without the separator is a class, one with it is an attribute. rg_class and
// rg_attr rely on this when they cast back.
template <class Find>
const void* found_by_name(const char* cls, const char* name, Find find) {
  FoundByName& found = g_found;
  const ResImage& now = res_image_current();
  if (now.self != found.image || now.tables != found.tables) {
    found.records.clear();
    found.image = now.self;
    found.tables = now.tables;
  }
  // The class's name, then the attribute's after a character no name holds.
  char key[128];
  size_t c = std::strlen(cls), n = name ? std::strlen(name) : 0;
  // Names too long for the buffer skip the cache and are searched for on each call. "rg_arc" with
  // "numero" takes 13 characters of the 128.
  if (c + n + 1 >= sizeof key) return find();
  std::memcpy(key, cls, c);
  if (name) {
    key[c] = '\n';
    std::memcpy(key + c + 1, name, n);
  }
  std::string_view k(key, name ? c + 1 + n : c);
  if (auto it = found.records.find(k); it != found.records.end()) return it->second;
  const void* record = find();
  // The view k points into the stack buffer, so the stored key has to be a string of its own.
  if (record) found.records.emplace(std::string(k), record);
  return record;
}
const MetaAttributeRecord* rep_attr(const char* name) { return mdoc_attr_named(MDOC_C_REP_GRAPHIQUE, name); }

// The new value of a stored attribute of the object visited by the change
// walk; null when it has none.
void read_new(const MetaAttributeRecord* attr, BdValueRoom* out) {
  BdValueRoom pair{};
  // The walk gives the old and new values as a pair. The copy below keeps the new one, where
  // read_old takes the previous one out.
  bd_change_attr_read(attr, &pair);
  bd_value_copy(out, &pair);
}

void read_old(const MetaAttributeRecord* attr, BdValueRoom* out) {
  BdValueRoom pair{};
  bd_change_attr_read(attr, &pair);
  bd_value_take_old(out, &pair);
}

GeoRect rect_of(const BdValue& v) { return rg_rect_value(v); }

// The view of the diagram that a key of the change walk names (its new
// value, or the previous one when the new is null); locked, or null.
MdocView* view_of_diagram(const BdValueRoom& diagram) {
  if (diagram.null) return nullptr;
  BdObjectKey key{};
  bd_key_set(&key, bd_key_handle(&diagram));
  // A trigger can run when the diagram itself is already gone, so the key is tested before a view
  // is sought for it.
  if (!bd_obj_is_live(&key)) return nullptr;
  return mdoc_view_of_object(&key);
}


// The class code of the object's kind: its type_role, or while the
// object database has not yet written it, the class of its le_role.
uint32_t kind_code_of(const BdObjectKey* rep) {
  uint32_t code = shell_read_number(rep, a(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), nullptr);
  if (code) return code;
  BdObjectKey kind{};
  shell_read_link(rep, a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
  const MetaClassRecord* cls = kind.null ? nullptr : bd_obj_class(&kind);
  return cls ? cls->code() : 0;
}

// A new rep_graphique (committing transaction): false flags where null, and
// its drawing number in its layer.
void rg_rep_created(BdTriggerEvent* event) {
  BdObjectKey rep = event->change->object;
  // A key with change set stands for the visited change. Cleared, it addresses the object itself
  // for the ordinary reads and writes below.
  rep.change = 0;
  for (uint16_t flag : {MDOC_A_REP_GRAPHIQUE_EST_SELECT, MDOC_A_REP_GRAPHIQUE_EST_CACHE,
                        MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE}) {
    BdValueRoom v{};
    read_new(a(flag), &v);
    // Only a null flag is filled in, so a value given by whoever created the object is kept.
    if (v.null) shell_write_bool(&rep, a(flag), 0);
  }
  BdValueRoom diagram{};
  read_new(a(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &diagram);
  MdocViewHold view(view_of_diagram(diagram));
  // Without a view the object keeps the flags set above but gets no number, and the diagram's
  // counter does not move.
  if (!view.get()) return;
  uint32_t n = rg_next_number(view.get());
  uint32_t kind = kind_code_of(&rep);
  uint32_t layer = rg_layer_of(view.get()->desc ? view.get()->desc->layers : nullptr, kind);
  // The layer fills the top 8 bits, so comparing two numbers compares layers first and creation
  // order second. Number 7 in layer 20 gives 20 x 16777216 + 7 = 335544327. The mask stops a
  // counter above 16777215 from spilling into the layer.
  shell_write_number(&rep, rep_attr("numero"), (n & 0x00FFFFFFu) + (layer << 24));
}

// A new rep_graphique (committing transaction): the Colors pane's current
// colours for those it lacks.
void rg_rep_apply_colours(BdTriggerEvent* event) {
  BdObjectKey rep = event->change->object;
  rep.change = 0;
  pal_apply_colours(&rep, 1);
}

// Creation, deletion, or a change of surf, est_cache, est_evidence or
// couleur (after commit): the rectangles before and after are redrawn.
void rg_rep_changed(BdTriggerEvent* event) {
  // The change mark stays in the key here, unlike in the other triggers, because rg_redraw uses it
  // to read the kind's code of an object that may no longer be live.
  BdObjectKey rep = event->change->object;
  BdValueRoom diagram{};
  read_new(a(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &diagram);
  // A deleted object has no new value, so its diagram is found through the previous one.
  if (diagram.null) read_old(a(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &diagram);
  MdocViewHold view(view_of_diagram(diagram));
  if (!view.get() || view.get()->hit_tol[0] == 0) return;
  BdValueRoom now{}, before{};
  read_new(a(MDOC_A_REP_GRAPHIQUE_SURF), &now);
  read_old(a(MDOC_A_REP_GRAPHIQUE_SURF), &before);
  if (!now.null) {
    GeoRect r = rect_of(now);
    rg_redraw(&rep, view.get(), &r);
  }
  // The old rectangle matters only when the surface itself appeared, went or moved. For a change
  // of est_cache, est_evidence or couleur the current rectangle already covers the object.
  bool surface_event = event->kind != BD_CHANGE_MODIFIED || event->attribute == a(MDOC_A_REP_GRAPHIQUE_SURF);
  if (surface_event && !before.null) {
    GeoRect r = rect_of(before);
    rg_redraw(&rep, view.get(), &r);
  }
}

// surf written, also at creation (committing transaction): the surface is
// kept inside the drawing, or grows it during an import.
void rg_rep_surf_changed(BdTriggerEvent* event) {
  BdObjectKey rep = event->change->object;
  rep.change = 0;
  BdValueRoom diagram{}, surface{};
  read_new(a(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &diagram);
  read_new(a(MDOC_A_REP_GRAPHIQUE_SURF), &surface);
  if (surface.null) return;
  MdocViewHold view(view_of_diagram(diagram));
  MdocView* v = view.get();
  if (!v) return;
  // The surface as written is kept beside the adjusted one, so that the end of the trigger can
  // tell whether anything changed. Snapping comes before fitting, so the last word belongs to the
  // drawing's limits, not to the grid.
  GeoRect written = rect_of(surface), r = written;
  if (v->grid_active) {
    BdObjectKey kind{};
    shell_read_link(&rep, a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind);
    RgCodeMessage snap{RG_MSG_SNAP};
    // The kind decides whether it follows the grid. A handler that does not know the code answers
    // 0, and its surface is then left unsnapped.
    if (rg_send(&kind, &snap)) diag_snap_rect(v->grid_step[0], v->grid_step[1], &r);
  }
  int32_t pages[2] = {v->pages[0], v->pages[1]};
  if (rg_fit_surface(v, &r, trf_import_in_progress, pages)) {
    v->pages[0] = pages[0];
    v->pages[1] = pages[1];
    // The origin is the top left corner and y decreases downward, so 3 by 2 pages of 800 x 600
    // give (0, -1200, 2400, 0). The view is updated along with nb_page, so the next surface fitted
    // starts from the grown drawing.
    v->extent = GeoRect{0, -(pages[1] * std::max(v->page_size[1], 1)), pages[0] * std::max(v->page_size[0], 1), 0};
    BdObjectKey d{};
    bd_key_set(&d, bd_key_handle(&diagram));
    shell_write_point(&d, mdoc_attr_named(MDOC_C_DIAGRAMME, "nb_page"), pages[0], pages[1]);
  }
  // A surface already aligned and inside is not written back, so it causes no further change of
  // surf.
  if (!geo_rect_equal(r, written)) shell_write_rect(&rep, a(MDOC_A_REP_GRAPHIQUE_SURF), r);
}

// coul_bgd or coul_txt changed (after commit): the object's current surface
// is redrawn.
void rg_rep_colours_changed(BdTriggerEvent* event) {
  BdObjectKey rep = event->change->object;
  rep.change = 0;
  // This runs after commit, when the object may have been deleted since its colour changed.
  if (!bd_obj_is_live(&rep)) return;
  GeoRect r{};
  if (shell_read_rect(&rep, a(MDOC_A_REP_GRAPHIQUE_SURF), &r)) rg_redraw(&rep, nullptr, &r);
}

// est_select changed (after commit): the marks are toggled in the window at
// once; a second drawing erases the first.
void rg_rep_selection_changed(BdTriggerEvent* event) {
  BdObjectKey rep = event->change->object;
  rep.change = 0;
  if (!bd_obj_is_live(&rep)) return;
  BdObjectKey diagram{};
  shell_read_link(&rep, a(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), &diagram);
  if (diagram.null) return;
  MdocViewHold view(mdoc_view_of_object(&diagram));
  MdocView* v = view.get();
  // Because drawing toggles the marks, nothing may be drawn unless the window, its port and the
  // geometry are all ready.
  if (!v || !v->window || !v->port || v->geometry_pending) return;
  BdObjectKey kind{};
  BdValueRoom surface{}, outlined{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(14), &rep, &diagram, &surface, &outlined, &kind);
  // Errors are caught so that the cursor is closed on every path, then raised again below.
  ErrCode code = err_catch([&] {
    if (!bd_cursor_fetch(c) || surface.null || kind.null) return;
    MdocRefValue ref{};
    mdoc_ref_value(&ref, v);
    // A kind that the view filters out gets no marks.
    if (!mdoc_rep_filter(&kind, &ref)) return;
    GeoRect r = rect_of(surface);
    int16_t flag = 0;
    if (!outlined.null) std::memcpy(&flag, outlined.payload(), sizeof flag);
    RgMarksMessage m{RG_MSG_DRAW_MARKS, v->port, &r, &flag, {v->hit_tol[0], v->hit_tol[1]}, v};
    rg_send(&kind, &m);
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
}

// The lists are static because the subscriptions go on using them after this returns. They are
// filled again at each class start, since the records belong to the schema then loaded.
void subscribe() {
  static const MetaClassRecord* rep[1];
  static const MetaAttributeRecord* changed[4];
  static const MetaAttributeRecord* selected[1];
  static const MetaAttributeRecord* colours[2];
  rep[0] = mdoc_class(MDOC_C_REP_GRAPHIQUE);
  changed[0] = a(MDOC_A_REP_GRAPHIQUE_SURF);
  changed[1] = a(MDOC_A_REP_GRAPHIQUE_EST_CACHE);
  changed[2] = a(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE);
  changed[3] = a(MDOC_A_REP_GRAPHIQUE_COULEUR);
  selected[0] = a(MDOC_A_REP_GRAPHIQUE_EST_SELECT);
  colours[0] = a(MDOC_A_REP_GRAPHIQUE_COUL_BGD);
  colours[1] = a(MDOC_A_REP_GRAPHIQUE_COUL_TXT);
  bd_trigger_add(0xA081, rg_rep_created, rg_watch(rep, 1, nullptr, 0));
  bd_trigger_add(0xA081, rg_rep_apply_colours, rg_watch(rep, 1, nullptr, 0));
  // A count of 1 takes only the first entry of changed, so surf must stay at index 0. The next
  // subscription uses all four.
  bd_trigger_add(0x5288, rg_rep_surf_changed, rg_watch(nullptr, 0, changed, 1));
  bd_trigger_add(0xF00B, rg_rep_changed, rg_watch(rep, 1, changed, 4));
  bd_trigger_add(0x5008, rg_rep_selection_changed, rg_watch(nullptr, 0, selected, 1));
  bd_trigger_add(0x5008, rg_rep_colours_changed, rg_watch(nullptr, 0, colours, 2));
}

void set_behaviour(const char* cls_name, ShellBehaviour handler) {
  const MetaClassRecord* cls = bd_class_by_name(cls_name);
  // A class that the schema lacks, or that has no behaviour record, is passed over without an
  // error.
  MetaRoutineRecord* slot = cls ? cls->behaviour() : nullptr;
  if (slot) slot->field[meta_field<META_T_ROUTINE, 44>()].routine = reinterpret_cast<ResRoutine>(handler);
}

}  // namespace

// Reading and sending.

BdObjectKey rg_key(uint32_t handle) {
  BdObjectKey k{};
  bd_key_set(&k, handle);
  return k;
}

GeoRect rg_rect_value(const BdValue& v) {
  // The payload is read as four 32-bit numbers without a check of its type, so the caller must
  // pass a stored rectangle or null.
  int32_t p[4] = {};
  if (!v.null) std::memcpy(p, v.payload(), sizeof p);
  return GeoRect{p[0], p[1], p[2], p[3]};
}

int16_t rg_flag_value(const BdValue& v) {
  int16_t f = 0;
  if (!v.null) std::memcpy(&f, v.payload(), sizeof f);
  return f;
}

uint16_t rg_message_code(const void* message) {
  // This relies on each record having its 16-bit code as first field. A null message gives 0,
  // which is no message's code.
  return message ? static_cast<const RgMessageHeader*>(message)->code : 0;
}

int16_t rg_send_to_class(const MetaClassRecord* cls, const BdValue* kind, void* message) {
  if (!cls) return 0;
  BdObjectKey key{};
  if (kind) bd_key_set(&key, bd_key_handle(kind));
  // Without a kind object the message goes to the class as a whole. rg_redraw uses this to ask for
  // a margin when the object may be gone.
  return static_cast<int16_t>(shell_class_behaviour(cls)(kind ? &key : nullptr, message));
}

int16_t rg_send(const BdValue* kind, void* message) {
  if (!kind || kind->null) return 0;
  return rg_send_to_class(bd_obj_class(kind), kind, message);
}

uint8_t rg_layer_of(const RgLayerEntry* table, uint32_t class_code) {
  for (const RgLayerEntry* e = table; e && e->kind_class; ++e) {
    // An entry whose class is absent from the schema is skipped, and the search goes on to the
    // next.
    const MetaClassRecord* cls = bd_class_by_name(e->kind_class);
    if (cls && cls->code() == class_code) return e->layer;
  }
  return 0;
}

// The rep_graphique class.

uint16_t rg_rep_handler(const BdObjectKey*, void* message) {
  switch (rg_message_code(message)) {
    case RG_MSG_CLASS_INIT: subscribe(); return 1;
    case RG_MSG_CLASS_TERM: return 1;
    default: return 0;
  }
}

uint32_t rg_next_number(MdocView* view) {
  const MetaAttributeRecord* no_rg = a(MDOC_A_DIAGRAMME_NO_RG);
  // The first number handed out from a counter at 0 is 1. Numbers are not given back when an
  // object is deleted.
  uint32_t n = shell_read_number(&view->diagram_key, no_rg, nullptr) + 1;
  shell_write_number(&view->diagram_key, no_rg, n);
  return n;
}

// The remembered image is reset with the records, so the next lookup starts again from the current
// one.
void rg_names_forget() { g_found = FoundByName{}; }

const MetaClassRecord* rg_class(const char* name) {
  return static_cast<const MetaClassRecord*>(
      found_by_name(name, nullptr, [&] { return static_cast<const void*>(bd_class_by_name(name)); }));
}

const MetaAttributeRecord* rg_attr(const char* cls, const char* name) {
  const void* attr = found_by_name(cls, name, [&] {
    return static_cast<const void*>(bd_class_attr_by_name(bd_class_by_name(cls), name));
  });
  // A failed search is not stored, so a later call searches again and raises again if the name is
  // still missing.
  if (!attr) err_raise(BD_ERR_INVALID);
  return static_cast<const MetaAttributeRecord*>(attr);
}

void rg_partner_added(BdTriggerEvent* event, const MetaAttributeRecord* numero, RgPartnerStep then) {
  BdObjectKey partner = event->change->object;
  // Two keys are needed: the one with the change mark lets rg_assign_number see numero as the walk
  // does, and the cleared one serves the view lookup and the next step.
  BdObjectKey key = partner;
  key.change = 0;
  MdocViewHold view(mdoc_view_of_object(&key));
  if (!view.get()) return;
  rg_assign_number(view.get(), &partner, numero);
  then(view.get(), &key);
}

void rg_subscribe_partner(const char* partner_class, BdTriggerFn added) {
  struct Watched {
    const MetaClassRecord* cls[1];
    const MetaAttributeRecord* numero[1];
  };
  // The lists outlive their subscriptions; a class subscribed again reuses its own.
  static std::map<std::string, Watched> watched;
  // A std::map never moves its elements, so the addresses given to earlier subscriptions stay
  // valid when another class is added.
  Watched& w = watched[partner_class];
  w.cls[0] = bd_class_by_name(partner_class);
  w.numero[0] = rg_attr(partner_class, "numero");
  bd_trigger_add(0xF089, added, rg_watch(w.cls, 1, w.numero, 1));
}

void rg_assign_number(MdocView* view, const BdObjectKey* partner, const MetaAttributeRecord* numero) {
  BdValueRoom n{};
  if (partner->change)
    read_new(numero, &n);
  else
    bd_op(bd_consulter, static_cast<const BdValue*>(partner), numero, static_cast<BdValue*>(&n));
  // An existing number is kept. This also makes the trigger harmless when it is called for the
  // change of numero that it wrote itself.
  if (!n.null) return;
  BdObjectKey key = *partner;
  key.change = 0;
  // A partner's number is the bare counter, with no layer in its top bits.
  shell_write_number(&key, numero, rg_next_number(view));
}

namespace {

// The pages that hold a length from the origin, at least the current count
// and at most the largest drawing; a page size below 1 counts as 1.
int32_t pages_for(int64_t length, int32_t page, int32_t current, int32_t largest) {
  int64_t size = page < 1 ? 1 : page;
  int64_t most = std::max<int64_t>(1, largest / size);
  // Rounds up to whole pages: a length of 2500 on pages of 800 needs (2500 + 799) / 800 = 4.
  int64_t need = (length + size - 1) / size;
  // The current count is applied last, so the drawing never shrinks, even when it is already
  // beyond the largest size.
  return static_cast<int32_t>(std::max<int64_t>(current, std::min(need, most)));
}

}  // namespace

bool rg_fit_surface(const MdocView* view, GeoRect* r, uint16_t importing, int32_t pages[2]) {
  if (geo_rect_is_empty(view->extent)) return false;
  GeoRect extent = view->extent;
  bool grown = false;
  if (importing) {
    int32_t across = pages[0], down = pages[1];
    if (r->x2 > extent.x2) across = pages_for(r->x2, view->page_size[0], pages[0], RG_MAX_DRAWING_X);
    // The drawing extends below zero, so the length downward is -y1. Widening before the negation
    // keeps the lowest 32-bit value from overflowing.
    if (r->y1 < extent.y1) down = pages_for(-static_cast<int64_t>(r->y1), view->page_size[1], pages[1], RG_MAX_DRAWING_Y);
    grown = across != pages[0] || down != pages[1];
    pages[0] = across;
    pages[1] = down;
    extent = GeoRect{0, -(down * std::max(view->page_size[1], 1)), across * std::max(view->page_size[0], 1), 0};
  }
  // Pinning is still needed after growth, because the drawing does not grow to the left or above
  // the origin, and its page count is capped.
  geo_rect_pin_inside(r, extent);
  return grown;
}

int32_t rg_redraw_margin(const MdocView* view) {
  // A zero or negative divisor counts as 1, which avoids a division by zero.
  int32_t d = view->zoom[1] > 0 ? view->zoom[1] : 1;
  return kRedrawMargin * view->zoom[0] / d;
}

void rg_redraw(const BdObjectKey* rep, MdocView* view, const GeoRect* rect) {
  BdObjectKey key = *rep;
  uint32_t code = 0;
  if (key.change) {
    BdValueRoom kind_code{};
    read_new(a(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), &kind_code);
    // For a deleted object only the previous value can name the kind.
    if (kind_code.null) read_old(a(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), &kind_code);
    if (!kind_code.null) std::memcpy(&code, kind_code.payload(), sizeof code);
  }
  key.change = 0;
  if (!code && bd_obj_is_live(&key)) code = kind_code_of(&key);
  // A view passed in is already held by the caller. Only one looked up here is taken into the
  // hold.
  MdocViewHold held(view ? nullptr : mdoc_view_of_object(&key));
  MdocView* v = view ? view : held.get();
  if (!v || !v->window) return;
  GeoRect r = *rect;
  int32_t m = rg_redraw_margin(v);
  // Negative insets enlarge the rectangle: a margin of 27 and a tolerance of 3 add 30 on each
  // side.
  geo_rect_inset(&r, -(m + v->hit_tol[0]), -(m + v->hit_tol[1]));
  RgMarginMessage margin{RG_MSG_MARGIN, &r, v};
  // The message points at r, so the kind's class can change the rectangle before it is
  // invalidated. With no known class the margin above is used alone.
  if (code) rg_send_to_class(bd_class_by_code(code), nullptr, &margin);
  win_invalidate(v->window, &r);
}

void rg_new_representation(MdocView* view, BdObjectKey* out, const GeoRect& surface) {
  // Deselecting first leaves the new object, which is created selected, as the only one selected.
  diag_deselect_all(view);
  BdValueRoom surf{};
  bd_value_set(&surf, a(MDOC_A_REP_GRAPHIQUE_SURF)->type()->code(), &surface);
  *out = BdObjectKey{};
  bd_cursor_open(rg_query(0), out, &view->repres_key, &view->diagram_key, &surf);
}

BdTriggerLists rg_watch(const MetaClassRecord* const* classes, uint16_t class_count,
                        const MetaAttributeRecord* const* attrs, uint16_t attr_count) {
  BdTriggerLists l;
  l.classes = classes;
  l.class_count = class_count;
  l.attributes = attrs;
  l.attr_count = attr_count;
  return l;
}

// The class handlers.

void rg_install_class_handlers() {
  // This slot must be filled before the class start message is sent, since that message is what
  // makes rg_rep_handler subscribe the triggers.
  set_behaviour("rep_graphique", rg_rep_handler);
  set_behaviour("rg_figure", rg_figure_handler);
  set_behaviour("rg_ligne", rg_line_handler);
  set_behaviour("rg_image", rg_image_handler);
  set_behaviour("rg_text_libre", rg_text_handler);
  set_behaviour("rg_cartouche", rg_title_block_handler);
  set_behaviour("rg_arc", obj_rg_arc);
  set_behaviour("rg_conn", obj_rg_conn);
  set_behaviour("rg_libelle", obj_rg_libelle);
  set_behaviour("arc", obj_arc);
}
