#include "shell/mdoc_query.h"

#include <cstring>

#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "shell/shell_desc.h"
#include "shell/shell_registry.h"

// The programs, by number. Arguments are bd_arg(n): in for what the caller
// gives, out for what each row fills. Visible: est_cache false; selected:
// est_select true. The drawing and hit walks take a diagram's objects in
// drawing order, ascending numero within their diagram, "topmost first"
// backwards; the other walks take them in the order they joined it.
//
// | #  | arguments                                                           | rows                                         |
// |----|---------------------------------------------------------------------|----------------------------------------------|
// | 0  | out 0 diagram                                                       | every diagramme of the current base          |
// | 1  | in 0 view, 1 diagram, 2 rect; out 3 object, 4 surf, 5 est_evidence, 6 couleur, 7 coul_bgd, 8 coul_txt, 9 le_role | visible, meeting the rect, not excluded |
// | 2  | as 1                                                                | the same, selected only                       |
// | 3  | in 0 view, 1 diagram, 2 rect; out 3 object, 4 est_select, 5 est_evidence, 6 surf, 7 le_role | as 1, topmost first |
// | 4  | in 0 diagram, 1 value                                               | writes est_select of every visible object     |
// | 5  | in 0 diagram; out 1 object, 2 le_role                               | selected (updating)                           |
// | 6  | in 0 diagram; out 1 object                                          | hidden                                        |
// | 7  | in 0 view, 1 diagram, 2 rect; out 3 object, 4 est_evidence, 5 surf, 6 le_role | selected visible, topmost first, meeting, not excluded |
// | 8  | in 0 view, 1 diagram, 2 rect; out 3 object, 4 est_select, 5 kind object | visible, wholly inside, not excluded   |
// | 9  | in 0 diagram; out 1 object, 2 surf                                  | selected                                      |
// | 10 | in 0 diagram; out 1 object, 2 surf                                  | every object                                  |
// | 11 | in 0 diagram, 4 predicate, 5 operand; out 1 object, 2 le_role, 3 surf | selected whose type_role passes (updating) |
// | 12 | in 0 object, 1 role; out 2 kind object, 3 rep_graphique, 4 surf     | through the role to the kind objects          |
// | 13 | in 0 diagram; out 1 object, 2 le_role                               | selected (updating on the kind objects)       |
// | 14 | in 0 object; out 1 le_diagramme, 2 surf, 3 est_evidence, 4 le_role  | one row                                       |
// | 15 | in 0 view, 1 diagram, 2 rect, 8 datum; out 3 object, 4 est_select, 5 est_evidence, 6 surf, 7 le_role | every object offered to the collector; rows as 3 |
// | 16 | in 0 diagram, 1 view, 2 value                                       | writes est_select where selectable            |
// | 17 | in 0 object; out 1 couleur, 2 coul_bgd, 3 coul_txt                  | one row                                       |

namespace {

MmHandle g_programs[MDOC_QUERY_COUNT] = {};

const MetaAttributeRecord* a(uint16_t n) { return mdoc_attr(n); }

int16_t collect_nothing(const BdValue*, const BdValue*) { return 0; }
// Through the variable at run time, so a collector set after the compile is used.
int16_t offer(const BdValue* object, const BdValue* datum);

struct Rect {
  int32_t x1, y1, x2, y2;
};
Rect rect_of(const BdValue* v) {
  Rect r{};
  if (v && !v->null) std::memcpy(&r, v->payload(), sizeof r);
  return r;
}

BdTagged constant_bool(uint16_t b) {
  BdValueRoom v{};
  bd_value_set(&v, VAL_BOOL, &b);
  return bd_prog_const(&v);
}

// "the object is visible": reads est_cache of object into tmp and tests it.
void test_visible(BdTagged object, BdTagged tmp) {
  bd_op(bd_consulter, object, a(MDOC_A_REP_GRAPHIQUE_EST_CACHE), tmp);
  bd_op(bd_eq, tmp, constant_bool(0));
}

void test_selected(BdTagged object, BdTagged tmp) {
  bd_op(bd_consulter, object, a(MDOC_A_REP_GRAPHIQUE_EST_SELECT), tmp);
  bd_op(bd_eq, tmp, constant_bool(1));
}

// The walks that draw or hit objects follow the drawing order; the others
// take the diagram's link in the order objects joined it, which holds an
// object created in the running transaction (the key takes it in only when
// the transaction commits).
void objects_of(BdTagged diagram, BdTagged out, bool topmost_first, bool layered = false) {
  if (layered) bd_op(bd_sjoin, diagram, mdoc_drawing_order(), out);
  else bd_op(bd_join, diagram, a(MDOC_A_DIAGRAMME_LES_REP_GRAPHIQUE), out);
  if (topmost_first) bd_op(bd_reverse);
}

// The tests every walk over a diagram's objects makes of bd_arg(3): selected
// (when asked), its surface (read into surf) against the rectangle bd_arg(2)
// by where, then visible; the collector of query 15 before the surface.
// Few objects are selected, so a walk of the selected ones tests that first
// and reads no surface of the others.
void test_object(BdPredicate where, BdTagged surf, bool selected_only, bool collect) {
  if (selected_only) {
    test_selected(bd_arg(3), bd_tmp(1));
    bd_op(bd_continue);
  }
  if (collect) {
    bd_op(bd_cmp, offer, bd_arg(3), bd_arg(8));
    bd_op(bd_eq, constant_bool(0), constant_bool(1));
    bd_op(bd_and);
  }
  bd_op(bd_consulter, bd_arg(3), a(MDOC_A_REP_GRAPHIQUE_SURF), surf);
  bd_op(bd_cmp, where, surf, bd_arg(2));
  // The collector sees every object; its answer, joined to a false one,
  // leaves the rows to the tests.
  if (collect) bd_op(bd_or);
  if (selected_only) bd_op(bd_and);
  bd_op(bd_continue);
  test_visible(bd_arg(3), bd_tmp(0));
  bd_op(bd_and);
  bd_op(bd_continue);
}

// Reads the kind object into out and keeps the object unless its handler
// excludes it for the view bd_arg(0).
void read_kind_not_excluded(BdTagged out) {
  bd_op(bd_consulter, bd_arg(3), a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), out);
  bd_op(bd_cmp, mdoc_rep_filter, out, bd_arg(0));
  bd_op(bd_and);
}

void read_into(uint16_t attr, BdTagged out) { bd_op(bd_consulter, bd_arg(3), a(attr), out); }

// Queries 1 and 2: the drawing walk.
void compile_drawing(bool selected_only) {
  objects_of(bd_arg(1), bd_arg(3), false, true);
  test_object(mdoc_rect_intersects, bd_arg(4), selected_only, false);
  read_into(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE, bd_arg(5));
  read_into(MDOC_A_REP_GRAPHIQUE_COULEUR, bd_arg(6));
  read_into(MDOC_A_REP_GRAPHIQUE_COUL_BGD, bd_arg(7));
  read_into(MDOC_A_REP_GRAPHIQUE_COUL_TXT, bd_arg(8));
  read_kind_not_excluded(bd_arg(9));
}

// Queries 3 and 15: the hit walk, topmost first; 15 offers every object to
// the collector first.
void compile_hits(bool collect) {
  objects_of(bd_arg(1), bd_arg(3), true, true);
  test_object(mdoc_rect_intersects, bd_arg(6), false, collect);
  read_into(MDOC_A_REP_GRAPHIQUE_EST_SELECT, bd_arg(4));
  read_into(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE, bd_arg(5));
  read_kind_not_excluded(bd_arg(7));
}

void compile_selected_hits() {
  objects_of(bd_arg(1), bd_arg(3), true, true);
  test_object(mdoc_rect_intersects, bd_arg(5), true, false);
  read_into(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE, bd_arg(4));
  read_kind_not_excluded(bd_arg(6));
}

void compile_inside() {
  objects_of(bd_arg(1), bd_arg(3), false);
  test_object(mdoc_rect_inside, bd_tmp(2), false, false);
  read_into(MDOC_A_REP_GRAPHIQUE_EST_SELECT, bd_arg(4));
  read_kind_not_excluded(bd_arg(5));
}

// Queries 5, 9, 13: the selected objects with one more attribute.
void compile_selected(const MetaAttributeRecord* also, bool updating) {
  objects_of(bd_arg(0), bd_arg(1), false);
  test_selected(bd_arg(1), bd_tmp(0));
  bd_op(bd_continue);
  bd_op(bd_consulter, bd_arg(1), also, bd_arg(2));
  if (updating) bd_op(bd_sera_maj, bd_arg(1));
}

void compile_write_visible() {
  objects_of(bd_arg(0), bd_tmp(0), false);
  test_visible(bd_tmp(0), bd_tmp(1));
  bd_op(bd_modifier, bd_tmp(0), a(MDOC_A_REP_GRAPHIQUE_EST_SELECT), bd_arg(1));
}

void compile_select_all() {
  objects_of(bd_arg(0), bd_tmp(0), false);
  bd_op(bd_consulter, bd_tmp(0), a(MDOC_A_REP_GRAPHIQUE_EST_CACHE), bd_tmp(1));
  bd_op(bd_join, bd_tmp(0), a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), bd_tmp(2));
  bd_op(bd_eq, bd_tmp(1), constant_bool(0));
  bd_op(bd_cmp, mdoc_rep_filter, bd_tmp(2), bd_arg(1));
  bd_op(bd_and);
  bd_op(bd_cmp, mdoc_rep_may_select, bd_tmp(2), bd_arg(1));
  bd_op(bd_and);
  bd_op(bd_modifier, bd_tmp(0), a(MDOC_A_REP_GRAPHIQUE_EST_SELECT), bd_arg(2));
}

void compile(uint16_t number) {
  switch (number) {
    case 0: bd_op(bd_table, mdoc_class(MDOC_C_DIAGRAMME), bd_arg(0)); break;
    case 1: compile_drawing(false); break;
    case 2: compile_drawing(true); break;
    case 3: compile_hits(false); break;
    case 4: compile_write_visible(); break;
    case 5: compile_selected(a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), true); break;
    case 6:
      objects_of(bd_arg(0), bd_arg(1), false);
      bd_op(bd_consulter, bd_arg(1), a(MDOC_A_REP_GRAPHIQUE_EST_CACHE), bd_tmp(0));
      bd_op(bd_eq, bd_tmp(0), constant_bool(1));
      break;
    case 7: compile_selected_hits(); break;
    case 8: compile_inside(); break;
    case 9: compile_selected(a(MDOC_A_REP_GRAPHIQUE_SURF), false); break;
    case 10:
      objects_of(bd_arg(0), bd_arg(1), false);
      bd_op(bd_consulter, bd_arg(1), a(MDOC_A_REP_GRAPHIQUE_SURF), bd_arg(2));
      break;
    case 11:
      objects_of(bd_arg(0), bd_arg(1), false);
      test_selected(bd_arg(1), bd_tmp(0));
      bd_op(bd_continue);
      bd_op(bd_consulter, bd_arg(1), a(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), bd_tmp(1));
      bd_op(bd_cmp, bd_arg(4), bd_arg(5), bd_tmp(1));
      bd_op(bd_and);
      bd_op(bd_continue);
      bd_op(bd_join, bd_arg(1), a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), bd_arg(2));
      bd_op(bd_sera_maj, bd_arg(2));
      bd_op(bd_consulter, bd_arg(1), a(MDOC_A_REP_GRAPHIQUE_SURF), bd_arg(3));
      break;
    case 12:
      bd_op(bd_join, bd_arg(0), bd_arg(1), bd_arg(2));
      bd_op(bd_join, bd_arg(2), mdoc_role_rep_graphique, bd_arg(3));
      bd_op(bd_consulter, bd_arg(3), a(MDOC_A_REP_GRAPHIQUE_SURF), bd_arg(4));
      break;
    case 13:
      objects_of(bd_arg(0), bd_arg(1), false);
      test_selected(bd_arg(1), bd_tmp(0));
      bd_op(bd_continue);
      bd_op(bd_join, bd_arg(1), a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), bd_arg(2));
      bd_op(bd_sera_maj, bd_arg(2));
      break;
    case 14:
      bd_op(bd_consulter, bd_arg(0), a(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME), bd_arg(1));
      bd_op(bd_consulter, bd_arg(0), a(MDOC_A_REP_GRAPHIQUE_SURF), bd_arg(2));
      bd_op(bd_consulter, bd_arg(0), a(MDOC_A_REP_GRAPHIQUE_EST_EVIDENCE), bd_arg(3));
      bd_op(bd_consulter, bd_arg(0), a(MDOC_A_REP_GRAPHIQUE_LE_ROLE), bd_arg(4));
      break;
    case 15: compile_hits(true); break;
    case 16: compile_select_all(); break;
    default:
      bd_op(bd_consulter, bd_arg(0), a(MDOC_A_REP_GRAPHIQUE_COULEUR), bd_arg(1));
      bd_op(bd_consulter, bd_arg(0), a(MDOC_A_REP_GRAPHIQUE_COUL_BGD), bd_arg(2));
      bd_op(bd_consulter, bd_arg(0), a(MDOC_A_REP_GRAPHIQUE_COUL_TXT), bd_arg(3));
      break;
  }
}

// The class handler of a kind object's class, sent a message with a view or value.
struct RgQueryMessage {
  uint16_t code;
  const void* datum;
};
uint16_t send(const BdValue* kind_object, uint16_t code, const void* datum) {
  const MetaClassRecord* cls = bd_obj_class(kind_object);
  if (!cls) return 0;
  RgQueryMessage m{code, datum};
  BdObjectKey key{};
  bd_key_set(&key, bd_key_handle(kind_object));
  return shell_class_behaviour(cls)(&key, &m);
}

int16_t offer(const BdValue* object, const BdValue* datum) { return diag_collect_selected(object, datum); }

}  // namespace

int16_t (*diag_collect_selected)(const BdValue*, const BdValue*) = collect_nothing;

void mdoc_ref_value(MdocRefValue* out, const void* pointer) {
  *out = MdocRefValue{};
  std::memcpy(out->payload(), &pointer, sizeof pointer);
}

const void* mdoc_ref_pointer(const BdValue* value) {
  const void* p = nullptr;
  if (value) std::memcpy(&p, value->payload(), sizeof p);
  return p;
}

// Ascending numero, whose high byte is the kind's layer, through the key
// that orders a diagram's objects within it.
const MetaKeyRecord* mdoc_drawing_order() {
  const MetaAttributeRecord* objects = a(MDOC_A_DIAGRAMME_LES_REP_GRAPHIQUE);
  const MetaAttributeRecord* numero = bd_class_attr_by_name(mdoc_class(MDOC_C_REP_GRAPHIQUE), "numero");
  const MetaKeyRecord* key = numero ? bd_find_key(objects, numero, 1, nullptr) : nullptr;
  if (!key) err_raise(BD_ERR_INVALID);
  return key;
}

MmHandle mdoc_rep_query(uint16_t number) {
  if (number >= MDOC_QUERY_COUNT) err_raise(BD_ERR_INVALID);
  return bd_prog_cached(&g_programs[number], [number] { compile(number); });
}

void mdoc_rep_cache_clear() {
  for (MmHandle& p : g_programs) p = 0;
}

int16_t mdoc_rect_intersects(const BdValue* surface, const BdValue* rect) {
  if (!surface || surface->null) return 0;
  Rect s = rect_of(surface), r = rect_of(rect);
  return !(s.x2 < r.x1 || s.x1 > r.x2 || s.y2 < r.y1 || s.y1 > r.y2);
}

int16_t mdoc_rect_inside(const BdValue* surface, const BdValue* rect) {
  if (!surface || surface->null) return 0;
  Rect s = rect_of(surface), r = rect_of(rect);
  auto in = [&](int32_t x, int32_t y) { return r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2; };
  return in(s.x1, s.y1) && in(s.x2, s.y2);
}

int16_t mdoc_rep_filter(const BdValue* kind_object, const BdValue* view) {
  return send(kind_object, RG_MSG_EXCLUDE, mdoc_ref_pointer(view)) == 0;
}

int16_t mdoc_rep_may_select(const BdValue* kind_object, const BdValue* value) {
  return send(kind_object, RG_MSG_CAN_SELECT, mdoc_ref_pointer(value)) != 0;
}
