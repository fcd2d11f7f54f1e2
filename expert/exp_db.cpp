// The schema the Expert works on, and its reads and writes of the model.

#include <cstring>

#include "expert/exp.h"
#include "expert/exp_index.h"
#include "expert/exp_triggers.h"
#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "model/mod_util.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "shell/shell_desc.h"

// Resolves the model's classes and attributes by name into one shared table, exp_schema, and
// offers the typed helpers through which objects are read, written, created and examined during a
// change. exp_schema_load has to run before the helpers that consult the table, because its
// pointers start out null. Reads and writes of single values go to the shell layer, while link
// lists are walked here into vectors of keys. A missing object is reported as a key with handle 0,
// which exp_live then rejects.
ExpSchema exp_schema{};

namespace {

constexpr uint16_t kBoolType = 5;

// A name the schema does not know raises BD_ERR_INVALID while the table is being loaded, not later
// through a null class pointer at some distant use.
const MetaClassRecord* cls(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(BD_ERR_INVALID);
  return c;
}

const MetaAttributeRecord* attr(const MetaClassRecord* c, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(c, name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

}  // namespace

// The schema.

const MetaAttributeRecord* exp_attr(const MetaClassRecord* c, const char* name) { return attr(c, name); }

void exp_schema_load() {
  ExpSchema& s = exp_schema;
  s.c_ent_ass = cls("ent_ass");
  s.c_entite = cls("entite");
  s.c_association = cls("association");
  s.c_attribut = cls("attribut");
  s.c_arc = cls("arc");
  s.c_mot = cls("mot");
  s.c_mot_attr = cls("mot_attr");
  s.c_abreviation = cls("abreviation");
  s.c_repres_quills = cls("repres_quills");
  s.c_projet = cls("projet");
  s.c_structure = cls("structure");
  s.c_sous_struct = cls("sous_struct");
  s.c_struct_ext = cls("struct_ext");

  const MetaClassRecord* c = s.c_ent_ass;
  // The groups are filled by position, so the order of the calls must match the order of the
  // fields in ExpSchema. All the values have the same pointer type: two swapped names would still
  // compile and silently read or write the wrong attribute.
  s.ea = {attr(c, "nom"),        attr(c, "le_role"),    attr(c, "type_role"),     attr(c, "les_attribut"),
          attr(c, "le_mot"),     attr(c, "nb_attr"),    attr(c, "dimension"),     attr(c, "nb_arc_uo"),
          attr(c, "nb_ident"),   attr(c, "nb_attr_ident"), attr(c, "id_valide"), attr(c, "id_verifie"),
          attr(c, "nom_calcule"), attr(c, "est_detruit"), attr(c, "nom_montre"), attr(c, "les_mot_attr"),
          attr(c, "le_repres_quills"), attr(c, "les_sous_struct")};
  s.ent = {attr(s.c_entite, "le_ent_ass"), attr(s.c_entite, "les_arc"), attr(s.c_entite, "le_repres_quills")};
  s.ass = {attr(s.c_association, "le_ent_ass"), attr(s.c_association, "les_arc"),
           attr(s.c_association, "le_repres_quills")};
  c = s.c_attribut;
  s.att = {attr(c, "nom"),        attr(c, "le_ent_ass"), attr(c, "code_ident"),  attr(c, "code_alter1"),
           attr(c, "code_alter2"), attr(c, "null_poss"), attr(c, "repetitive"),  attr(c, "stable"),
           attr(c, "analyse"),    attr(c, "nom_signif"), attr(c, "nom_calcule"), attr(c, "role_calcule"),
           attr(c, "nom_role"),   attr(c, "est_detruit")};
  c = s.c_arc;
  s.arc = {attr(c, "nom"),         attr(c, "conn_min"),     attr(c, "conn_max"),     attr(c, "code_ident"),
           attr(c, "code_alter1"), attr(c, "code_alter2"),  attr(c, "verbe"),        attr(c, "nom_calcule"),
           attr(c, "est_detruit"), attr(c, "sta_conn_min"), attr(c, "sta_conn_max"), attr(c, "le_entite"),
           attr(c, "le_association"), attr(c, "le_repres_quills")};
  c = s.c_mot;
  s.mot = {attr(c, "nom"),        attr(c, "categorie"),  attr(c, "utilise"),    attr(c, "genre"),
           attr(c, "lie_ent_ass"), attr(c, "dem_entite"), attr(c, "lie_abrev"), attr(c, "dev_entite"),
           attr(c, "elide"),      attr(c, "le_ent_ass"), attr(c, "les_mot_attr"), attr(c, "les_abreviation"),
           attr(c, "le_repres_quills")};
  s.mot_attr = {attr(s.c_mot_attr, "le_mot"), attr(s.c_mot_attr, "prefixe"), attr(s.c_mot_attr, "suffixe")};
  s.abrev = {attr(s.c_abreviation, "le_mot")};
  c = s.c_repres_quills;
  s.rq = {attr(c, "s_mode"),     attr(c, "est_diagramme"),   attr(c, "les_ent_ass"), attr(c, "les_entite"),
          attr(c, "les_association"), attr(c, "les_arc"), attr(c, "les_mot")};
  s.projet = {attr(s.c_projet, "les_repres_quills")};
  s.structure = {attr(s.c_structure, "le_ent_ass")};
  s.sous_struct = {attr(s.c_sous_struct, "le_ent_ass"), attr(s.c_sous_struct, "le_structure")};
}

// Reading.

uint16_t exp_bool(const BdValue* object, const MetaAttributeRecord* a) { return shell_read_bool(object, a); }

uint32_t exp_number(const BdValue* object, const MetaAttributeRecord* a, uint16_t* present) {
  return shell_read_number(object, a, present);
}

// The whole text, however long (notices pass the length of a name).
std::string exp_text(const BdValue* object, const MetaAttributeRecord* a) { return mod_read_text(object, a); }

// The key comes back unchecked, so callers test it with exp_live before relying on the object.
BdObjectKey exp_link(const BdValue* object, const MetaAttributeRecord* a) {
  BdObjectKey k{};
  shell_read_link(object, a, &k);
  return k;
}

uint16_t exp_is_null(const BdValue* object, const MetaAttributeRecord* a) { return shell_is_null(object, a); }

// The order of the tests matters: the null flag and a zero handle are ruled out first, so the
// database is asked only about a key that names something. Any answer other than 1 counts as not
// live.
uint16_t exp_live(const BdValue* key) { return !key->null && bd_key_handle(key) && bd_obj_is_live(key) == 1; }

uint32_t exp_count(const BdValue* object, const MetaAttributeRecord* link) {
  // A list kept in the object's slot knows its length: a word's thousands
  // of uses are not walked at every change of one.
  if (bd_attr_in_slot(link)) return bd_count_related(object, link, nullptr, nullptr);
  // Any other link is walked in full and its keys collected merely to be counted, so the cost
  // grows with the list.
  return static_cast<uint32_t>(exp_related(object, link).size());
}

// The result is a snapshot taken with the iterator already closed, so a caller may change the
// links while looping over it.
std::vector<BdObjectKey> exp_related(const BdValue* object, const MetaAttributeRecord* link) {
  std::vector<BdObjectKey> out;
  BdIter it{};
  BdObjectKey k{};
  bd_iter_open(&it, 0, object, link, &k);
  while (bd_iter_next(&it)) {
    // The iterator reuses k for each member, so a separate key is built from its handle before the
    // next step overwrites it.
    BdObjectKey copy{};
    bd_key_set(&copy, bd_key_handle(&k));
    out.push_back(copy);
  }
  bd_iter_close(&it);
  return out;
}

std::vector<BdObjectKey> exp_find_all_named(const BdValue* object, const MetaAttributeRecord* link,
                                            const MetaAttributeRecord* name_attr, const std::string& name,
                                            bool first_only) {
  std::vector<BdObjectKey> out;
  // A true return means the index has answered, even when it found nothing; the list is scanned
  // only when it returns false.
  if (exp_index_find(object, link, name_attr, name, first_only, &out)) return out;
  for (const BdObjectKey& o : exp_related(object, link)) {
    // Case and accents are ignored, so "Employé" matches "EMPLOYE". A nonzero result means the
    // names differ.
    if (coll_compare(exp_text(&o, name_attr).c_str(), name.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) != 0) continue;
    out.push_back(o);
    if (first_only) break;
  }
  return out;
}

BdObjectKey exp_find_named(const BdValue* object, const MetaAttributeRecord* link, const MetaAttributeRecord* name_attr,
                           const std::string& name) {
  std::vector<BdObjectKey> found = exp_find_all_named(object, link, name_attr, name, true);
  // With first_only set above there is at most one match from the scan. When nothing matches, the
  // key returned has handle 0 and fails exp_live.
  if (!found.empty()) return found.front();
  BdObjectKey none{};
  bd_key_set(&none, 0);
  return none;
}

BdObjectKey exp_ent_ass_of_role(const BdValue* role) {
  BdObjectKey none{};
  bd_key_set(&none, 0);
  // Liveness is tested before the class is asked for. A dead role, or an object that is neither an
  // entity nor an association, gives the zero key.
  if (!exp_live(role)) return none;
  const MetaClassRecord* c = bd_obj_class(role);
  if (c == exp_schema.c_entite) return exp_link(role, exp_schema.ent.le_ent_ass);
  if (c == exp_schema.c_association) return exp_link(role, exp_schema.ass.le_ent_ass);
  return none;
}

const MetaAttributeRecord* exp_role_arcs(const BdValue* role) {
  const MetaClassRecord* c = bd_obj_class(role);
  // Whatever is not an association is treated as an entity, so the caller must pass one of these
  // two role parts.
  return c == exp_schema.c_association ? exp_schema.ass.les_arc : exp_schema.ent.les_arc;
}

uint16_t exp_is_relationship(const BdValue* ent_ass) {
  // The kind is read from the class code held in the common part, without following the link to
  // the role part. A conversion must therefore keep type_role in step with le_role.
  return exp_number(ent_ass, exp_schema.ea.type_role) == exp_schema.c_association->code();
}

uint16_t exp_text_is_one(const std::string& text) { return text == "1"; }

// Connectivities are stored as text and compared exactly: "1" and "1" pass, while a maximum of "N"
// or a minimum of "0" fails.
uint16_t exp_arc_is_one_one(const BdValue* arc) {
  return exp_text_is_one(exp_text(arc, exp_schema.arc.conn_min)) &&
         exp_text_is_one(exp_text(arc, exp_schema.arc.conn_max));
}

uint16_t exp_text_id(uint16_t id) {
  // English resources keep their number; every other language uses the one shifted by
  // EXP_FRENCH_OFFSET. A new text thus needs an entry at both numbers.
  return exp_language == EXP_LANGUAGE_ENGLISH ? id : static_cast<uint16_t>(id + EXP_FRENCH_OFFSET);
}

std::string exp_list_text(uint16_t list, uint16_t item) {
  char buffer[256];
  res_list_string(buffer, sizeof buffer, exp_text_id(list), item);
  return buffer;
}

std::string exp_text_resource(uint16_t id) {
  MmHandle h = 0;
  res_text_load(&h, exp_text_id(id));
  // The characters belong to the handle, so they are copied into the string before the handle is
  // released.
  std::string out = static_cast<const char*>(mm_deref(h, 0));
  mm_release(h, 0);
  return out;
}

// Writing.

void exp_write_bool(const BdValue* object, const MetaAttributeRecord* a, uint16_t value) {
  shell_write_bool(object, a, value);
}

void exp_write_number(const BdValue* object, const MetaAttributeRecord* a, uint32_t value) {
  shell_write_number(object, a, value);
}

void exp_write_text(const BdValue* object, const MetaAttributeRecord* a, const char* text) {
  shell_write_text(object, a, text);
}

void exp_write_link(const BdValue* object, const MetaAttributeRecord* a, const BdValue* target) {
  shell_write_link(object, a, target);
}

// Creating.

BdValueRoom exp_bool_value(uint16_t b) {
  BdValueRoom v{};
  // Any nonzero argument is stored as exactly 1.
  uint16_t payload = b ? 1 : 0;
  bd_value_set(&v, kBoolType, &payload);
  return v;
}

BdValueRoom exp_number_value(const MetaAttributeRecord* a, uint32_t n) {
  BdValueRoom v{};
  uint8_t payload[4] = {};
  // The payload must have the width of the attribute's type. A two-byte type keeps only the low 16
  // bits, so 70000 would be stored as 4464. Narrowing before the copy takes the right bytes
  // whatever the byte order.
  if (a->type()->width() == 2) {
    uint16_t m = static_cast<uint16_t>(n);
    std::memcpy(payload, &m, sizeof m);
  } else {
    std::memcpy(payload, &n, sizeof n);
  }
  bd_value_set(&v, static_cast<uint16_t>(a->type()->code()), payload);
  return v;
}

BdValueRoom exp_text_value(const MetaAttributeRecord* a, const char* text) {
  BdValueRoom v{};
  MmHandle h = val_text_new(text);
  // The payload is the handle of the new text, not its characters, hence the address of h.
  bd_value_set(&v, static_cast<uint16_t>(a->type()->code()), &h);
  return v;
}

BdObjectKey exp_key_value(const BdValue* key) {
  BdObjectKey k{};
  // Only the handle is carried over; the other state of the source value, such as its change mark,
  // is left behind.
  bd_key_set(&k, bd_key_handle(key));
  return k;
}

BdObjectKey exp_insert_object(const MetaClassRecord* c, std::initializer_list<ExpAttrValue> pairs) {
  BdObjectKey k{};
  // Creation and the initial values share one transaction, so the object is not closed off half
  // filled. The pairs are written in the order the caller lists them.
  bd_trans_begin();
  bd_service<BD_SVC_CREATE>(&k, c);
  for (const ExpAttrValue& p : pairs) bd_op(bd_modifier, &k, p.attribute, p.value);
  bd_trans_end();
  return exp_key_value(&k);
}

// The object the change walk is on.

BdObjectKey exp_event_object(const BdTriggerEvent* event) { return exp_key_value(&event->change->object); }

namespace {

// One half of the visited object's value pair, as a plain value.
BdValueRoom change_half(const MetaAttributeRecord* a, bool previous) {
  // The value read for the visited object holds the old and the new half together; one of them is
  // extracted into out.
  BdValueRoom pair{}, out{};
  bd_change_attr_read(a, &pair);
  if (previous) bd_value_take_old(&out, &pair);
  else bd_value_copy(&out, &pair);
  // Without this the result could still be taken for an old and new pair. It also means
  // exp_changed must be used to learn of a change, since the values returned here no longer tell.
  out.change = 0;
  return out;
}

}  // namespace

BdValueRoom exp_new_value(const MetaAttributeRecord* a) { return change_half(a, false); }
BdValueRoom exp_old_value(const MetaAttributeRecord* a) { return change_half(a, true); }

uint16_t exp_changed(const MetaAttributeRecord* a) {
  BdValueRoom pair{};
  bd_change_attr_read(a, &pair);
  // This relies on the mark carried by the pair and does not compare the two halves.
  return pair.change != 0;
}

uint16_t exp_value_bool(const BdValue& v) {
  uint16_t b = 0;
  // A null value has no payload to read and counts as false. The bytes are copied out, so the
  // payload need not be aligned for a 16-bit read.
  if (!v.null) std::memcpy(&b, v.payload(), sizeof b);
  return !v.null && b;
}

BdObjectKey exp_value_key(const BdValue& v) {
  BdObjectKey k{};
  // A null value becomes handle 0, so callers can test the result with exp_live as they do for a
  // link.
  bd_key_set(&k, v.null ? 0 : bd_key_handle(&v));
  return k;
}

// The Expert's violations.

namespace {

void violation_text(const BdViolation* v, char* text, uint16_t size, uint16_t) {
  // The violation code doubles as the item number in the list of messages, so codes and list
  // entries must stay aligned in each language.
  res_list_string(text, size, exp_text_id(EXP_LIST_VIOLATIONS), v->code);
}

}  // namespace

void exp_violation(uint16_t code, const BdValue* object, const MetaAttributeRecord* a) {
  // The function that produces the message is passed along instead of the text, and the object's
  // class is read here, so the object must still be readable.
  bd_violation_add(code, object, bd_obj_class(object), a, nullptr, nullptr, 0, violation_text);
}
