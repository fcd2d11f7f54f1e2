// The conversions of an entity into a relationship and of a relationship
// into an entity.

#include "expert/exp_convert.h"

#include <cstdint>

#include "diagram/diag_create.h"
#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "expert/exp_relations.h"
#include "expert/exp_reshape.h"
#include "graphics/geo.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"

namespace {

const ExpSchema& S() { return exp_schema; }
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

const MetaAttributeRecord* attr(const char* cls, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(cls), name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

BdObjectKey null_key() {
  BdObjectKey k{};
  bd_key_set(&k, 0);
  return k;
}

// Symbols and their rectangles.

BdObjectKey rep_of(const BdValue* symbol, const char* kind) {
  return exp_live(symbol) ? exp_link(symbol, attr(kind, "le_rep_graphique")) : null_key();
}

bool read_surface(const BdValue* symbol, const char* kind, GeoRect* r) {
  BdObjectKey rep = rep_of(symbol, kind);
  return exp_live(&rep) && shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
}

BdObjectKey first_entity_symbol(const BdValue* entity_part) {
  std::vector<BdObjectKey> symbols = exp_related(entity_part, attr("entite", "les_rg_entite"));
  return symbols.empty() ? null_key() : symbols.front();
}

BdObjectKey relationship_symbol(const BdValue* relationship_part) {
  return exp_link(relationship_part, attr("association", "le_rg_asso"));
}

BdObjectKey arc_symbol(const BdValue* arc) { return exp_link(arc, attr("arc", "le_rg_arc")); }

// The arc's symbol, when it has one, now ends at the relationship's symbol.
void attach_arc_symbol(const BdValue* arc, const BdValue* relationship_symbol) {
  BdObjectKey symbol = arc_symbol(arc);
  if (exp_live(&symbol) && exp_live(relationship_symbol))
    exp_write_link(&symbol, attr("rg_arc", "le_rg_asso"), relationship_symbol);
}

GeoPoint centre(const GeoRect& r) { return GeoPoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2}; }

// The role parts.

BdObjectKey new_role_part(const MetaClassRecord* cls, const MetaAttributeRecord* owner,
                          const MetaAttributeRecord* model_link, const BdValue* ent_ass) {
  BdObjectKey c = exp_key_value(ent_ass);
  BdObjectKey model = exp_link(ent_ass, S().ea.le_repres_quills);
  return exp_insert_object(cls, {{owner, &c}, {model_link, &model}});
}

void clear_identifier_flags(const BdValue* object, const MetaAttributeRecord* ident, const MetaAttributeRecord* alter1,
                            const MetaAttributeRecord* alter2) {
  for (const MetaAttributeRecord* a : {ident, alter1, alter2}) exp_write_bool(object, a, 0);
}

// The entity part an arc ends at.
BdObjectKey arc_entity(const BdValue* arc) { return exp_link(arc, S().arc.le_entite); }

}  // namespace

// An entity becomes a relationship.

void exp_convert_entity_to_relationship(const BdValue* entity_part, const BdValue* ent_ass) {
  BdObjectKey c = exp_key_value(ent_ass);
  BdObjectKey e = exp_key_value(entity_part);
  MdocViewHold view(mdoc_view_of_object(&c));
  bd_trans_begin();
  BdObjectKey none = null_key();
  exp_write_link(&e, S().ent.le_ent_ass, &none);
  BdObjectKey part = new_role_part(S().c_association, S().ass.le_ent_ass, S().ass.le_repres_quills, &c);
  for (const BdObjectKey& a : exp_related(&c, S().ea.les_attribut))
    clear_identifier_flags(&a, S().att.code_ident, S().att.code_alter1, S().att.code_alter2);
  exp_write_number(&c, S().ea.nb_ident, 0);
  // The relationship takes the entity's place on the diagram.
  BdObjectKey symbol = null_key();
  if (view.get()) {
    GeoRect place{};
    BdObjectKey old_symbol = first_entity_symbol(&e);
    if (read_surface(&old_symbol, "rg_entite", &place)) {
      diag_deselect_all(view.get());
      diag_create_relationship_symbol(view.get(), place, &part, 1);
    } else {
      diag_place_relationship(view.get(), nullptr, &part, 1);
    }
    symbol = relationship_symbol(&part);
  }
  // Every other arc of each relationship E took part in moves to the new
  // relationship; two of them that reach one entity make it recursive,
  // where neither may be mandatory or identifying.
  std::vector<BdObjectKey> moved;
  for (const BdObjectKey& own : exp_related(&e, S().ent.les_arc)) {
    BdObjectKey r = exp_link(&own, S().arc.le_association);
    if (!exp_live(&r)) continue;
    for (const BdObjectKey& y : exp_related(&r, S().ass.les_arc)) {
      if (same(&y, &own)) continue;
      for (const BdObjectKey& a : exp_related(&c, S().ea.les_attribut)) exp_write_bool(&a, S().att.nom_signif, 0);
      exp_write_link(&y, S().arc.le_association, &part);
      attach_arc_symbol(&y, &symbol);
      BdObjectKey reached = arc_entity(&y);
      for (const BdObjectKey& earlier : moved) {
        BdObjectKey other = arc_entity(&earlier);
        if (!same(&other, &reached)) continue;
        for (const BdObjectKey* arc : {&earlier, &y}) {
          exp_write_text(arc, S().arc.conn_min, "0");
          clear_identifier_flags(arc, S().arc.code_ident, S().arc.code_alter1, S().arc.code_alter2);
        }
      }
      moved.push_back(y);
    }
  }
  // E's own arcs and its symbols go with its entity part.
  for (const BdObjectKey& own : exp_related(&e, S().ent.les_arc)) {
    if (!exp_live(&own)) continue;
    BdObjectKey drawn = arc_symbol(&own);
    exp_delete_symbol(&drawn);
    bd_op(bd_detruire, &own);
  }
  for (const BdObjectKey& drawn : exp_related(&e, attr("entite", "les_rg_entite"))) exp_delete_symbol(&drawn);
  bd_op(bd_detruire, &e);
  bd_trans_end();
}

// A relationship becomes an entity.

void exp_transform_relationship_to_entity(const BdValue* relationship_part, const BdValue* ent_ass,
                                          const std::vector<ExpArcFlag>& arcs) {
  BdObjectKey c = exp_key_value(ent_ass);
  BdObjectKey a = exp_key_value(relationship_part);
  BdObjectKey model = exp_link(&c, S().ea.le_repres_quills);
  MdocViewHold view(mdoc_view_of_object(&c));
  bd_trans_begin();
  BdObjectKey none = null_key();
  exp_write_link(&a, S().ass.le_ent_ass, &none);
  BdObjectKey entity = new_role_part(S().c_entite, S().ent.le_ent_ass, S().ent.le_repres_quills, &c);
  for (const BdObjectKey& at : exp_related(&c, S().ea.les_attribut)) exp_write_bool(&at, S().att.nom_signif, 1);
  // Of the relationship's identifier only its identifier attributes stay;
  // the new arcs that identify are counted as they are made.
  exp_write_number(&c, S().ea.nb_ident, exp_number(&c, S().ea.nb_attr_ident));
  // The entity takes the relationship's place on the diagram.
  GeoRect place{};
  if (view.get()) {
    BdObjectKey old_symbol = relationship_symbol(&a);
    if (read_surface(&old_symbol, "rg_asso", &place)) {
      diag_deselect_all(view.get());
      diag_create_entity_symbol(view.get(), &place, &entity, 1, nullptr);
    } else {
      diag_place_entity(view.get(), nullptr, &entity, 1);
    }
    BdObjectKey symbol = first_entity_symbol(&entity);
    read_surface(&symbol, "rg_entite", &place);
  }
  for (const BdObjectKey& x : exp_related(&a, S().ass.les_arc)) {
    uint16_t identifier = 0;
    for (const ExpArcFlag& f : arcs)
      if (same(&f.arc, &x)) identifier = f.identifier;
    BdObjectKey p = arc_entity(&x);
    BdObjectKey n = exp_create_relationship(&model, std::nullopt);
    exp_init_ent_ass_fields(&n);
    BdObjectKey n_part = exp_link(&n, S().ea.le_role);
    BdObjectKey n_symbol = null_key();
    if (view.get()) {
      // Halfway between the centres of the former participant's symbol and
      // the new entity's.
      GeoRect there{};
      BdObjectKey x_symbol = arc_symbol(&x);
      BdObjectKey p_symbol = exp_live(&x_symbol) ? exp_link(&x_symbol, attr("rg_arc", "le_rg_entite")) : null_key();
      if (!exp_live(&p_symbol)) p_symbol = first_entity_symbol(&p);
      GeoPoint at = centre(place);
      if (read_surface(&p_symbol, "rg_entite", &there)) {
        GeoPoint from = centre(there);
        at = GeoPoint{(from.x + at.x) / 2, (from.y + at.y) / 2};
      }
      diag_place_relationship(view.get(), &at, &n_part, 1);
      n_symbol = relationship_symbol(&n_part);
    }
    exp_write_link(&x, S().arc.le_association, &n_part);
    attach_arc_symbol(&x, &n_symbol);
    exp_write_number(&n, S().ea.dimension, 2);
    exp_write_bool(&n, S().ea.nom_calcule, 1);
    // The diagram gives the arc its symbol when it is committed between drawn symbols.
    exp_create_arc(&model, &entity, &n_part, "1", "1", identifier, 0);
  }
  BdObjectKey old_symbol = relationship_symbol(&a);
  exp_delete_symbol(&old_symbol);
  // A relationship's identifier was valid from its second arc on; the
  // entity's is checked anew.
  ExpIdentifierCheck check;
  exp_identifier_validity(&c, &check, EXP_CHECK_STORE, EXP_ADJUST_NONE);
  bd_op(bd_detruire, &a);
  bd_trans_end();
}

namespace {

BdObjectKey diagram_of(const BdValue* symbol, const char* kind) {
  BdObjectKey rep = rep_of(symbol, kind);
  return exp_live(&rep) ? exp_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME)) : null_key();
}

void write_surface(const BdValue* symbol, const char* kind, const GeoRect& r) {
  BdObjectKey rep = rep_of(symbol, kind);
  if (exp_live(&rep)) shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r);
}

// The rectangle of the same size with its centre at the point.
GeoRect centred(const GeoRect& r, GeoPoint at) {
  GeoPoint c = centre(r);
  GeoRect out = r;
  geo_rect_offset(&out, at.x - c.x, at.y - c.y);
  return out;
}

}  // namespace

void exp_place_beside(const BdValue* origin, const BdValue* made) {
  BdObjectKey from_part = exp_link(origin, S().ea.le_role), to_part = exp_link(made, S().ea.le_role);
  BdObjectKey from = first_entity_symbol(&from_part), to = first_entity_symbol(&to_part);
  GeoRect there{}, here{};
  if (!read_surface(&from, "rg_entite", &there) || !read_surface(&to, "rg_entite", &here)) return;
  BdObjectKey diagram = diagram_of(&from, "rg_entite"), drawn_on = diagram_of(&to, "rg_entite");
  if (!exp_live(&diagram) || !same(&diagram, &drawn_on)) return;
  // To the right of the origin, two widths of it away so that the
  // relationship and the arcs' texts fit between, centres level.
  int32_t width = there.x2 - there.x1;
  GeoPoint at{there.x2 + 2 * width + (here.x2 - here.x1) / 2, (there.y1 + there.y2) / 2};
  here = centred(here, at);
  bd_trans_begin();
  write_surface(&to, "rg_entite", here);
  GeoPoint half{(centre(there).x + centre(here).x) / 2, (centre(there).y + centre(here).y) / 2};
  for (const BdObjectKey& a : exp_related(&to_part, S().ent.les_arc)) {
    BdObjectKey r = exp_link(&a, S().arc.le_association);
    bool joins = false;
    for (const BdObjectKey& b : exp_related(&r, S().ass.les_arc)) {
      BdObjectKey e = exp_link(&b, S().arc.le_entite);
      joins = joins || same(&e, &from_part);
    }
    BdObjectKey symbol = relationship_symbol(&r);
    GeoRect box{};
    if (joins && read_surface(&symbol, "rg_asso", &box)) write_surface(&symbol, "rg_asso", centred(box, half));
  }
  bd_trans_end();
}

// Binding.

void exp_bind_conversions() {
  exp_entity_to_relationship = exp_convert_entity_to_relationship;
  dict_expert_ops.transform_to_entity = [](const BdValue* ent_ass, const std::vector<DictArcFlag>& arcs) {
    BdObjectKey part = exp_link(ent_ass, S().ea.le_role);
    exp_transform_relationship_to_entity(&part, ent_ass, arcs);
  };
}
