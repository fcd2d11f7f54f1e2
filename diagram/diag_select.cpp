/*
 * Collects the handles of a diagram's selected objects first, then walks the list and either sends
 * each kind object a message through rg_send or writes flags on its representation. The batch,
 * outline, hide and show commands open the transaction themselves; mdoc_hide_object,
 * diag_delete_representation and the move routines open none and rely on their caller's. Deleting
 * cascades from a symbol to its arc lines, their texts and the partner object. Default sizes come
 * from a table of routines filled by rg_set_default_size, which is the only state kept between
 * calls.
 */
#include "diagram/diag_select.h"

#include <cstring>
#include <vector>

#include "diagram/diag_mouse.h"
#include "diagram/rg.h"
#include "foundation/intl.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

namespace {

const MetaAttributeRecord* a(uint16_t n) { return mdoc_attr(n); }

// Handles rather than keys, because the keys bound to the cursor are overwritten by the next
// fetch. A kind of 0 means the representation has no kind object.
struct Selected {
  uint32_t rep;
  uint32_t kind;
};

BdObjectKey key_of(uint32_t handle) { return rg_key(handle); }

// The selected objects of the diagram (query 5, or 13 to mark the kind
// objects as updated), collected before any is acted on.
std::vector<Selected> selected_of(const BdObjectKey* diagram, uint16_t query) {
  std::vector<Selected> out;
  BdObjectKey rep{}, kind{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(query), diagram, &rep, &kind);
  // A failing fetch is caught so that the cursor is closed before the error is raised again.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) out.push_back(Selected{bd_key_handle(&rep), kind.null ? 0 : bd_key_handle(&kind)});
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return out;
}

// A representation without a kind answers 0, which callers read as a refusal: Clear and Outline
// therefore leave it alone.
uint16_t ask(uint32_t kind, void* message) {
  if (!kind) return 0;
  BdObjectKey k = key_of(kind);
  return static_cast<uint16_t>(rg_send(&k, message) != 0);
}

// The attributes a copy takes from its original.
constexpr uint16_t kCopied[] = {MDOC_A_REP_GRAPHIQUE_COULEUR, MDOC_A_REP_GRAPHIQUE_COUL_BGD,
                                MDOC_A_REP_GRAPHIQUE_COUL_TXT, MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE};

void duplicate(MdocView* view, const Selected& s) {
  // The copy starts out equal to the original, so a handler that makes nothing can be told by the
  // unchanged handle below.
  BdObjectKey original = key_of(s.rep), copy = original;
  BdValueRoom kept[4] = {};
  // The values are read before the message goes out, so the copy gets what the original held
  // before its handler ran.
  for (int i = 0; i < 4; ++i)
    bd_op(bd_consulter, static_cast<const BdValue*>(&original), a(kCopied[i]), static_cast<BdValue*>(&kept[i]));
  RgRepMessage m{RG_MSG_DUPLICATE, &copy, view};
  ask(s.kind, &m);
  // The original leaves the selection whatever the handler answered, even when no copy was made.
  shell_write_bool(&original, a(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 0);
  // Nothing is written unless the handler put a new, live object in the key; otherwise the kept
  // values would go to the original or to a dead object.
  if (copy.null || bd_key_handle(&copy) == s.rep || bd_obj_is_live(&copy) != 1) return;
  for (int i = 0; i < 4; ++i)
    bd_op(bd_modifier, static_cast<const BdValue*>(&copy), a(kCopied[i]), static_cast<const BdValue*>(&kept[i]));
}

struct DefaultSizeEntry {
  const MetaClassRecord* cls;
  RgDefaultSize routine;
};
// The table is built at the first call, so a registration does not depend on the order in which
// static objects are initialised.
std::vector<DefaultSizeEntry>& default_sizes() {
  static std::vector<DefaultSizeEntry> table;
  return table;
}

uint16_t tool_message(MdocView* view, GeoPoint point, uint16_t code) {
  BdObjectKey rep{}, kind{};
  bool hit = diag_hit_test(view, point, &rep, &kind);
  // The comment tool on empty space comments the model the diagram shows,
  // as it does on the model's title block: a beep alone told the user
  // nothing.
  if (!hit && code != RG_MSG_COMMENT) return static_cast<uint16_t>(app_beep());
  // The message carries the point both ways, so the world point is kept and only a copy is
  // converted.
  GeoPoint screen = point;
  gp_world_to_screen_point(view->port, &screen);
  RgPointMessage m{code, view->window, point, screen, view};
  // The beep sounds only when the model itself answers 0.
  if (!hit) return static_cast<uint16_t>(rg_send(&view->repres_key, &m) != 0 || app_beep());
  return static_cast<uint16_t>(rg_send(&kind, &m) != 0);
}

// Gives a null key when the object's class is unknown, has no such role, or the link is empty, so
// callers need one test for the three. The key may still name a dead object, which is why callers
// also check bd_obj_is_live.
BdObjectKey link_of(const BdObjectKey& object, const char* role) {
  BdObjectKey out{};
  out.null = 1;
  const MetaClassRecord* cls = bd_obj_class(&object);
  if (const MetaAttributeRecord* link = cls ? bd_class_attr_by_name(cls, role) : nullptr)
    shell_read_link(&object, link, &out);
  return out;
}

// The partner object of each kind: it carries the kind's content, exists
// only for it (a partner made alone is given a kind at once), and goes with it.
constexpr struct {
  const char* kind;
  const char* link;
} kPartners[] = {{"rg_ligne", "le_ligne"},
                 {"rg_figure", "le_figure"},
                 {"rg_image", "le_image"},
                 {"rg_text_libre", "le_texte_libre"},
                 {"rg_cartouche", "le_cartouche"}};

// The class must match exactly; a kind outside the table gives a null key, and nothing more is
// deleted for it.
BdObjectKey partner_of(const BdObjectKey& kind) {
  const MetaClassRecord* cls = bd_obj_class(&kind);
  for (const auto& p : kPartners)
    if (cls && cls == bd_class_by_name(p.kind)) return link_of(kind, p.link);
  BdObjectKey none{};
  none.null = 1;
  return none;
}

// An arc's line goes with the connectivity and the label drawn beside it,
// which would otherwise stay on the diagram without it; the arc itself stays
// in the model, as an entity does when its symbol is cleared.
void delete_arc_texts(const BdObjectKey& rg_arc) {
  BdObjectKey arc = link_of(rg_arc, "le_arc");
  if (arc.null || bd_obj_is_live(&arc) != 1) return;
  for (const char* role : {"le_rg_conn", "le_rg_libelle"}) {
    BdObjectKey text = link_of(arc, role);
    if (text.null || bd_obj_is_live(&text) != 1) continue;
    // The link to the representation is read while the text object still exists, as it could not
    // be followed after the text is destroyed.
    BdObjectKey rep = link_of(text, "le_rep_graphique");
    if (!rep.null && bd_obj_is_live(&rep) == 1) bd_op(bd_detruire, &rep);
    bd_op(bd_detruire, &text);
  }
}

// The lines of the arcs drawn at an entity's or a relationship's symbol go
// with it, with their texts: they would start or end at nothing.
void delete_arc_lines(const BdObjectKey& symbol) {
  const MetaClassRecord* cls = bd_obj_class(&symbol);
  const MetaAttributeRecord* lines = cls ? bd_class_attr_by_name(cls, "les_rg_arc") : nullptr;
  // A class without this link has no arc lines to take along, so the routine can be called for a
  // kind of whatever class.
  if (!lines) return;
  for (const BdObjectKey& line : mdoc_reached(&symbol, lines)) {
    BdObjectKey rep = link_of(line, "le_rep_graphique");
    // This calls back into the routine that deletes symbols, so a line of class rg_arc loses its
    // texts and its own partner, if it has one, by the same path.
    if (!rep.null && bd_obj_is_live(&rep) == 1) diag_delete_representation(rep, bd_key_handle(&line));
  }
}

}  // namespace

// The order matters: the representation goes first, then what is found through the kind's links,
// then the kind, and its partner last. It opens no transaction, so the caller must hold one for
// the steps to undo together.
void diag_delete_representation(const BdObjectKey& rep, uint32_t kind) {
  bd_op(bd_detruire, &rep);
  BdObjectKey k = key_of(kind);
  // The kind is checked after the representation is gone, and a kind that went with it ends the
  // work here.
  if (!kind || bd_obj_is_live(&k) != 1) return;
  if (bd_obj_class(&k) == bd_class_by_name("rg_arc")) delete_arc_texts(k);
  delete_arc_lines(k);
  // The partner is looked up before the kind is destroyed, since the link to it is read from the
  // kind. It is tested again for life below, in case destroying the kind has already removed it.
  BdObjectKey partner = partner_of(k);
  bd_op(bd_detruire, &k);
  if (!partner.null && bd_obj_is_live(&partner) == 1) bd_op(bd_detruire, &partner);
}

// Restore to Default Size.

void rg_set_default_size(const char* kind_class, RgDefaultSize routine) {
  const MetaClassRecord* cls = bd_class_by_name(kind_class);
  // An unknown class name is ignored without an error, so registration has to come after the
  // classes can be found by name.
  if (!cls) return;
  // A second registration for the same class replaces the routine, which keeps one entry per
  // class.
  for (DefaultSizeEntry& e : default_sizes())
    if (e.cls == cls) {
      e.routine = routine;
      return;
    }
  default_sizes().push_back(DefaultSizeEntry{cls, routine});
}

uint16_t rg_default_size(const BdValue* kind, BdObjectKey* rep, MdocView* view) {
  if (!kind || kind->null) return 0;
  const MetaClassRecord* cls = bd_obj_class(kind);
  BdObjectKey k = key_of(bd_key_handle(kind));
  // A class registered with a null routine counts as having none and gives 0.
  for (const DefaultSizeEntry& e : default_sizes())
    if (e.cls == cls && e.routine) return e.routine(&k, rep, view);
  return 0;
}

// The batch commands.

void mdoc_batch_command(MdocView* view, uint16_t code) {
  ShellCursorScope hourglass;
  ShellBaseScope base(view->base);
  bd_trans_begin();
  for (const Selected& s : selected_of(&view->diagram_key, 5)) {
    BdObjectKey rep = key_of(s.rep);
    // An earlier step of this walk may have deleted this object: clearing an entity's symbol also
    // takes its arc lines, which may be selected too.
    if (bd_obj_is_live(&rep) != 1) continue;
    if (code == RG_MSG_DUPLICATE) {
      duplicate(view, s);
    } else if (code == RG_MSG_DEFAULT_SIZE) {
      BdObjectKey kind = key_of(s.kind);
      if (s.kind) rg_default_size(&kind, &rep, view);
    } else {
      RgRepMessage m{code, &rep, view};
      // For the delete code the answer is a consent, and the deletion is done here. For the other
      // codes the handler does the work itself and its answer is ignored.
      if (ask(s.kind, &m) && code == RG_MSG_CAN_DELETE) diag_delete_representation(rep, s.kind);
    }
  }
  bd_trans_end();
}

void mdoc_outline(MdocView* view, uint16_t on) {
  ShellBaseScope base(view->base);
  bd_trans_begin();
  for (const Selected& s : selected_of(&view->diagram_key, 13)) {
    RgCodeMessage m{RG_MSG_CAN_OUTLINE};
    // Consent is asked only to set the outline; removing it goes through for every selected
    // object, even one without a kind.
    if (on && !ask(s.kind, &m)) continue;
    BdObjectKey rep = key_of(s.rep);
    shell_write_bool(&rep, a(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), on ? 1 : 0);
  }
  bd_trans_end();
}

void mdoc_hide_objects(const BdObjectKey* diagram) {
  bd_trans_begin();
  for (const Selected& s : selected_of(diagram, 13)) {
    BdObjectKey rep = key_of(s.rep), kind = key_of(s.kind);
    mdoc_hide_object(&rep, s.kind ? &kind : nullptr);
  }
  bd_trans_end();
}

void mdoc_hide_object(const BdObjectKey* rep, const BdObjectKey* kind) {
  RgCodeMessage m{RG_MSG_CAN_HIDE};
  // An object without a kind is not hidden, as there is nobody to ask for consent.
  if (!kind || !rg_send(kind, &m)) return;
  // The object is deselected as it is hidden, so that later commands on the selection do not act
  // on something the user cannot see.
  shell_write_bool(rep, a(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 0);
  shell_write_bool(rep, a(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 1);
}

void mdoc_show_all(const BdObjectKey* diagram) {
  bd_trans_begin();
  BdValueRoom no{};
  uint16_t f = 0;
  bd_value_set(&no, VAL_BOOL, &f);
  bd_cursor_open(mdoc_rep_query(4), diagram, &no);
  std::vector<uint32_t> hidden;
  BdObjectKey rep{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(6), diagram, &rep);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) hidden.push_back(bd_key_handle(&rep));
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  for (uint32_t h : hidden) {
    BdObjectKey k = key_of(h);
    shell_write_bool(&k, a(MDOC_A_REP_GRAPHIQUE_EST_CACHE), 0);
    // The objects brought back are left selected, so the user can tell which ones had been hidden.
    shell_write_bool(&k, a(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 1);
  }
  bd_trans_end();
}

void mdoc_select_all(MdocView* view) {
  ShellCursorScope hourglass;
  ShellBaseScope base(view->base);
  MdocRefValue ref{};
  mdoc_ref_value(&ref, view);
  BdValueRoom yes{};
  uint16_t t = 1;
  bd_value_set(&yes, VAL_BOOL, &t);
  bd_trans_begin();
  // No row is fetched and no flag is written here: the query receives the view's reference value
  // and the flag value 1.
  bd_cursor_open(mdoc_rep_query(16), &view->diagram_key, &ref, &yes);
  bd_trans_end();
}

// Moves.

uint16_t mdoc_send_move_message(const BdObjectKey* kind, RgMoveMessage* move) {
  if (!rg_send(kind, move)) return 0;
  // The offset is applied to a copy, so the message's own rectangle stays as it was. With x1 = 10,
  // x2 = 50 and dx = 5, the surface is written as 15 to 55.
  GeoRect r = *move->rect;
  geo_rect_offset(&r, move->dx, move->dy);
  shell_write_rect(move->rep, a(MDOC_A_REP_GRAPHIQUE_SURF), r);
  return 1;
}

// Only dx and dy are taken from the caller's message; the rectangle, keys and surface value are
// built afresh for each object, so one object's data never reaches another's handler.
void mdoc_move_selection(MdocView* view, RgMoveMessage* move, MdocRowPredicate predicate, const void* data) {
  for (const Selected& s : selected_of(&view->diagram_key, 5)) {
    BdObjectKey rep = key_of(s.rep), kind = key_of(s.kind);
    if (!s.kind) continue;
    uint32_t type = shell_read_number(&rep, a(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), nullptr);
    if (predicate && !predicate(data, type)) continue;
    GeoRect r{};
    shell_read_rect(&rep, a(MDOC_A_REP_GRAPHIQUE_SURF), &r);
    BdValueRoom surf{};
    bd_value_set(&surf, a(MDOC_A_REP_GRAPHIQUE_SURF)->type()->code(), &r);
    RgMoveMessage m{RG_MSG_MOVE_BY, &r, move->dx, move->dy, &rep, &kind, &surf, view};
    mdoc_send_move_message(&kind, &m);
  }
}

int16_t mdoc_class_not_in_list(const void* list, uint32_t class_code) {
  // The end mark is 0, so a null list or one that starts with 0 excludes nothing. With the list 7,
  // 0 the code 7 answers 0 and the code 8 answers 1.
  for (const uint32_t* c = static_cast<const uint32_t*>(list); c && *c; ++c)
    if (*c == class_code) return 0;
  return 1;
}

uint16_t mdoc_move_hook(MdocView* view, void* message, uint32_t count, uint16_t extend) {
  auto* move = rg_message_as<RgMoveMessage>(message, RG_MSG_MOVE_BY);
  if (!move) return 0;
  const MetaClassRecord* arc = bd_class_by_name("rg_arc");
  // A lone arc does not qualify: it falls through to the selection move, whose predicate leaves
  // arcs out, so it stays where it is.
  if (count == 1 && !extend && (!arc || bd_obj_class(move->kind) != arc)) return 1;
  // When the class rg_arc is not found the list is 0, 0 and no object is left out.
  uint32_t arcs[2] = {arc ? arc->code() : 0, 0};
  mdoc_move_selection(view, move, mdoc_class_not_in_list, arcs);
  return 0;
}

// The two tools.

uint16_t mdoc_tool_magnify(MdocView* view, GeoPoint point) { return tool_message(view, point, RG_MSG_MAGNIFY); }
uint16_t mdoc_tool_comment(MdocView* view, GeoPoint point) { return tool_message(view, point, RG_MSG_COMMENT); }
