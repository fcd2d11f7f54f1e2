// The conversion of models written by releases 2.0 and 2.0.5.
//
// Before the load (kind 1) the user is told what the conversion changes and
// may stop it (the file stays as it is: nothing is written until the model
// is saved); then the code-mapping table (type-3000 text 25000) renames the
// old classes and attributes. After the load (kind 2) the old records that
// found no place are checked: values that neither a current attribute nor
// a fix-up below takes would be lost, so such a file is refused, naming
// them, rather than converted wrongly. Then the fix-ups rebuild from the old
// records what release 2.1 keeps differently.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/msg.h"
#include "foundation/res.h"
#include "graphics/geo.h"
#include "model/dict.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/bd_image.h"
#include "objectdb/doc_convert.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"

// Brings a model of an earlier release up to the current shape in two calls of
// mod_convert_21_model, one on each side of the load. The fix-ups read raw old records by numeric
// code through old_value and copy_old, and write current objects by class and attribute name.
// after_load makes sure first that no value would be dropped, because the fix-ups write as they
// go. The representation fix-up also yields the model key that the word, abbreviation and date
// fix-ups take, and these accept a null one. Words and abbreviations share word_named, so equal
// texts end at one word.
void (*mod_correct_fields_hook)() = nullptr;

namespace {

constexpr uint16_t kRemapText = 25000;
constexpr uint16_t kStringConvertAsk = 8040;      // what the conversion changes
constexpr uint16_t kStringConvertRefused = 8041;  // values that cannot be converted
// Both ends belong to the range. lost_value passes over classes and attributes with these codes,
// so a value filed under one of them never makes the file refused; some are still read below, such
// as class 99999 for the words and attribute 99998 for the abbreviations.
constexpr uint32_t kNowhereFirst = 99996, kNowhereLast = 99999;
// The code under which the mapping table keeps the old formalism (1107).
constexpr uint32_t kFormalism = 99996;

// Old classes and attributes that the fix-ups read: a class code with 0
// reads the whole class; else one attribute of it.
constexpr std::pair<uint32_t, uint32_t> kRead[] = {
    {10100, 0},    {10900, 0},    {1100, 1101},  {1100, 1103},  {1100, 1104},  {1100, 1105},
    {1100, 1110},  {1100, 1111},  {1100, 1112},  {1100, 1114},  {1100, 1115},
    {70100, 70113}, {70100, 70114},
};

bool nowhere(uint32_t code) { return code >= kNowhereFirst && code <= kNowhereLast; }

// With attr 0 only a whole-class entry matches: (10900, 0) is true, while (1100, 0) is false
// although 1100 is in the table. Class 1100 therefore still has its attributes checked one by one:
// 1112 passes and 1102 does not. A fix-up that starts to read another old code needs an entry in
// kRead, or files holding that value are refused before it runs.
bool read_by_fix_up(uint32_t cls, uint32_t attr) {
  for (const auto& r : kRead)
    if (r.first == cls && (r.second == 0 || r.second == attr)) return true;
  return false;
}

// Old records.

const BdFileClass* old_class(uint32_t code) { return bd_load_file_class_find(nullptr, code); }

void old_value(const BdRawRecord* raw, uint32_t attr, BdValueRoom* out) {
  *out = BdValueRoom{};
  // Set before the lookup, so an attribute the file does not have reads as null and callers need
  // only the one test.
  out->null = 1;
  const BdFileAttr* a = bd_load_file_attr_find(raw->cls, nullptr, attr);
  if (a) bd_load_attr_read(raw, a, out);
}

// Gives pointers to the loader's records, not copies, in the iterator's order. A class that the
// file lacks gives an empty list, so each fix-up simply does nothing for it.
std::vector<const BdRawRecord*> old_records(uint32_t code) {
  std::vector<const BdRawRecord*> out;
  const BdFileClass* cls = old_class(code);
  if (!cls) return out;
  BdLoadObjIter it{};
  bd_load_obj_iter_init(&it, cls);
  while (const BdRawRecord* r = bd_load_obj_iter_next(&it)) out.push_back(r);
  return out;
}

// Null reads as 0. At most four bytes are copied and the rest of n stays 0, so a two-byte 0xFFFE
// gives 65534, with no sign carried up.
uint32_t number_of(const BdValue* v) {
  uint32_t n = 0;
  if (!v->null) std::memcpy(&n, v->payload(), std::min<size_t>(sizeof n, bd_value_width(v)));
  if (!v->null && bd_value_width(v) == 2) n &= 0xFFFF;
  return n;
}

std::vector<BdObjectKey> all_of(const char* cls) { return mod_all(mod_class(cls)); }

BdObjectKey add(const char* cls) { return mod_create(mod_class(cls)); }

void write_bool(const BdValue* o, const char* cls, const char* attr, uint16_t b) {
  shell_write_bool(o, mod_attr(cls, attr), b);
}

// Refusing what cannot be converted.

// The first value of the file that neither loaded nor is read by a fix-up:
// "class code" or "class code, attribute code"; empty when there is none.
std::string lost_value() {
  for (uint16_t i = 0; const BdFileClass* c = bd_load_class_at(i); ++i) {
    // A class without records has nothing to lose. One that a fix-up reads whole is settled here
    // and its attributes are not looked at.
    if (!c->count || nowhere(c->code) || read_by_fix_up(c->code, 0)) continue;
    char text[64];
    // With no current class to go to, the whole class is lost, so its code alone is reported and
    // no record is read.
    if (!c->current) {
      std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(c->code));
      return text;
    }
    uint16_t k = 0;
    while (const BdFileAttr* a = bd_load_attr_next(c, BD_ATTRS_RAW, &k)) {
      // k is the cursor that the iterator was given by address; stepping it past the attribute
      // just returned keeps the loop from meeting the same one again.
      ++k;
      if (nowhere(a->code) || read_by_fix_up(c->code, a->code)) continue;
      for (const BdRawRecord* r : old_records(c->code)) {
        BdValueRoom v{};
        bd_load_attr_read(r, a, &v);
        // An attribute that is null in each record costs nothing. One value is enough to refuse: a
        // value in attribute 1102 of class 1100 would be reported as "1100, 1102".
        if (v.null) continue;
        std::snprintf(text, sizeof text, "%u, %u", static_cast<unsigned>(c->code), static_cast<unsigned>(a->code));
        return text;
      }
    }
  }
  return "";
}

void refuse(const std::string& what) {
  char tmpl[256], text[512];
  res_load_string(tmpl, sizeof tmpl, kStringConvertRefused);
  msg_format(text, sizeof text, tmpl, what.c_str());
  dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
  // after_load has no return after calling this, so it relies on the raise to leave before the
  // first fix-up writes. The code is the same one that a "No" to the question raises.
  err_raise(DOC_ERR_ABANDONED);
}

// The fix-ups.

void mod_conv_arc_points() {
  // The old file holds one record per point, the new model one block of points per arc. Each arc
  // scans the whole list for the records that name it as owner, so the cost is arcs times points.
  std::vector<const BdRawRecord*> points = old_records(10100);
  if (points.empty()) return;
  for (const BdObjectKey& arc : all_of("rg_arc")) {
    std::vector<std::pair<uint32_t, GeoPoint>> mine;
    for (const BdRawRecord* r : points) {
      BdValueRoom owner{}, x{}, y{}, order{};
      old_value(r, 10108, &owner);
      // Keys are matched by handle. A point without an owner belongs to no arc and is passed over.
      if (owner.null || bd_key_handle(&owner) != bd_key_handle(&arc)) continue;
      old_value(r, 10104, &x);
      old_value(r, 10106, &y);
      old_value(r, 10107, &order);
      mine.push_back({number_of(&order), GeoPoint{static_cast<int32_t>(number_of(&x)),
                                                   static_cast<int32_t>(number_of(&y))}});
    }
    // An arc without old points keeps its les_points as loaded instead of getting an empty block.
    if (mine.empty()) continue;
    // Orders 3, 1, 2 become 1, 2, 3. The sort is stable, so points with equal numbers, and those
    // whose null order reads as 0, stay in file order.
    std::stable_sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    MmHandle block = mm_alloc(VAL_SPACE, static_cast<uint32_t>(mine.size() * sizeof(GeoPoint)));
    auto* p = static_cast<GeoPoint*>(mm_deref(block, 0));
    for (size_t i = 0; i < mine.size(); ++i) p[i] = mine[i].second;
    BdValueRoom v{};
    bd_value_set(&v, VAL_HM, &block);
    bd_op(bd_modifier, static_cast<const BdValue*>(&arc), mod_attr("rg_arc", "les_points"), static_cast<BdValue*>(&v));
  }
}

void copy_old(const BdRawRecord* r, uint32_t code, const BdValue* target, const char* cls, const char* attr) {
  BdValueRoom v{};
  old_value(r, code, &v);
  // A null old value leaves the new attribute as it is. This matters for words, where the target
  // may already exist and hold values.
  if (v.null) return;
  // Dates must be converted in v before the write; the other types are written just as they were
  // read.
  if (v.type == VAL_DATE) doc_conv_date_value(&v);
  mod_write(target, mod_attr(cls, attr), &v);
}

BdObjectKey mod_conv_representations() {
  BdObjectKey model{};
  // A null key is the answer when no old record leads to a loaded object.
  bd_key_set(&model, 0);
  for (const BdRawRecord* r : old_records(1100)) {
    BdValueRoom ref{};
    // The record's loaded object plays the repres_quills; without it there is nothing to hang a
    // representation on.
    if (!bd_load_obj_ref(&ref, r)) continue;
    // Each record overwrites the key, so with several models the caller gets the last one.
    bd_key_set(&model, bd_key_handle(&ref));
    BdObjectKey rep = add("represent");
    // Old attribute codes on the left, attributes of the new represent on the right. The codes of
    // class 1100 are the ones listed in kRead; the formalism is found under its mapped code
    // instead.
    const std::pair<uint32_t, const char*> fields[] = {
        {1110, "nom"},       {1101, "alias"},   {1111, "nom_code"},      {1103, "createur"},
        {1114, "responsable"}, {1115, "version"}, {1104, "date_creation"}, {1105, "date_modif"},
        {kFormalism, "formalisme"}, {1112, "notice"},
    };
    for (const auto& f : fields) copy_old(r, f.first, &rep, "represent", f.second);
    BdObjectKey project{};
    // The project is copied to the representation, and the model's own link to it is left in
    // place.
    shell_read_link(&model, mod_attr("repres_quills", "le_projet"), &project);
    if (!project.null) shell_write_link(&rep, mod_attr("represent", "le_projet"), &project);
    mdoc_write_default_font(&rep, mod_attr("represent", "fonte_not"));
    shell_write_link(&model, mod_attr("repres_quills", "le_represent"), &rep);
  }
  return model;
}

// An old record that joined an item and an attribute becomes a direct link on the attribute. A
// record with only one of its two ends is passed over.
void mod_conv_item_links() {
  for (const BdRawRecord* r : old_records(10900)) {
    BdValueRoom item{}, attribute{};
    old_value(r, 10905, &item);
    old_value(r, 10907, &attribute);
    if (item.null || attribute.null) continue;
    mod_write(&attribute, mod_attr("attribut", "le_item_commun"), &item);
  }
}

void mod_conv_add_sources_representation(const BdObjectKey& project, const BdValue* now, BdObjectKey* out) {
  dict_create_template_objects(nullptr, out, DICT_LIST_SOURCES, DICT_LIST_SOURCES, {&project, now});
  BdObjectKey other = add("autre_repres");
  BdValueRoom cle{};
  // The key is read back from the representation just made, so this must follow the template call.
  // Both objects then carry the same cle.
  mod_read(out, mod_attr("represent", "cle"), &cle);
  mod_write(&other, mod_attr("autre_repres", "cle"), &cle);
  if (!project.null) shell_write_link(&other, mod_attr("autre_repres", "le_projet"), &project);
  shell_write_link(&other, mod_attr("autre_repres", "le_represent"), out);
}

void mod_conv_sources(const BdValue* now) {
  std::vector<BdObjectKey> components = all_of("composante");
  // Without components neither the representation nor the category is created.
  if (components.empty()) return;
  std::vector<BdObjectKey> projects = all_of("projet");
  BdObjectKey project{};
  // The first project stands for all of them; with none, handle 0 gives a null key and the project
  // link is left out.
  bd_key_set(&project, projects.empty() ? 0 : bd_key_handle(&projects[0]));
  BdObjectKey sources{}, source{};
  mod_conv_add_sources_representation(project, now, &sources);
  dict_create_template_objects(nullptr, &source, DICT_LIST_SOURCE, DICT_LIST_SOURCE, {&project, now});
  for (const BdObjectKey& c : components) {
    shell_write_link(&c, mod_attr("composante", "le_represent"), &sources);
    shell_write_link(&c, mod_attr("composante", "le_categ_comp"), &source);
    mod_write(&c, mod_attr("composante", "date_creation"), now);
    mod_write(&c, mod_attr("composante", "date_modif"), now);
  }
}

void mod_conv_characteristics(const BdValue* now) {
  const char* copied[] = {"nom", "nom_code", "alias", "longueur", "nb_decimale", "notice", "le_domaine"};
  for (const BdObjectKey& item : all_of("item_commun")) {
    for (const BdObjectKey& c : mod_related(&item, mod_attr("item_commun", "les_caract"))) {
      BdObjectKey comp{};
      shell_read_link(&c, mod_attr("caract", "le_composante"), &comp);
      if (comp.null) continue;
      for (const char* a : copied) {
        BdValueRoom v{};
        mod_read(&item, mod_attr("item_commun", a), &v);
        // A null item value leaves the characteristic's own value alone, except for le_domaine:
        // there the null is written too, so the characteristic ends with the item's domain or with
        // none.
        if (v.null && std::strcmp(a, "le_domaine") != 0) continue;
        mod_write(&c, mod_attr("caract", a), &v);
      }
      mod_write(&c, mod_attr("caract", "date_creation"), now);
      mod_write(&c, mod_attr("caract", "date_modif"), now);
      // The counter lives in the component's mark because characteristics of one component are
      // reached through different items. From a mark of 0 they get 100, 200, 300 in the order they
      // are met, whichever item leads to them.
      uint32_t count = bd_obj_mark_get(&comp) + 100;
      bd_obj_mark_set(&comp, count);
      shell_write_number(&c, mod_attr("caract", "sequence"), count);
    }
  }
}

// The keys are gathered in a vector before the first one is destroyed, so the loop does not walk a
// list that shrinks under it.
void mod_conv_drop_structures() {
  for (const BdObjectKey& s : all_of("structure")) bd_op(bd_detruire, static_cast<const BdValue*>(&s));
}

// The word of that name in the model, or a new one.
BdObjectKey word_named(const BdValue* name, const BdObjectKey& model, bool* created) {
  *created = false;
  for (const BdObjectKey& w : all_of("mot")) {
    BdValueRoom n{};
    mod_read(&w, mod_attr("mot", "nom"), &n);
    // Case does not count: "Client" finds "CLIENT", and the first match wins. The name given must
    // not be null, since its payload is read here; both callers test that first.
    if (!n.null && bd_type_compare(bd_type(VAL_NOCASE), 0, 0, n.payload(), name->payload()) == 0) return w;
  }
  *created = true;
  BdObjectKey w = add("mot");
  mod_write(&w, mod_attr("mot", "nom"), name);
  // Only a new word is linked to the model; a word found keeps the link it has.
  if (!model.null) shell_write_link(&w, mod_attr("mot", "le_repres_quills"), &model);
  return w;
}

void mod_conv_words(const BdObjectKey& model) {
  for (const BdRawRecord* r : old_records(kNowhereLast)) {
    if (r->cls->current) continue;
    BdValueRoom name{};
    old_value(r, 71702, &name);
    if (name.null) continue;
    bool created = false;
    BdObjectKey w = word_named(&name, model, &created);
    // When the word already existed, old values that are not null replace its own.
    copy_old(r, 71704, &w, "mot", "dev_entite");
    copy_old(r, 71705, &w, "mot", "lie_ent_ass");
    copy_old(r, 71710, &w, "mot", "dem_entite");
    for (const BdObjectKey& e : all_of("ent_ass")) {
      BdValueRoom n{};
      mod_read(&e, mod_attr("ent_ass", "nom"), &n);
      // The entities and relationships of the same name, again regardless of case, are tied to the
      // word here.
      if (!n.null && bd_type_compare(bd_type(VAL_NOCASE), 0, 0, n.payload(), name.payload()) == 0)
        shell_write_link(&e, mod_attr("ent_ass", "le_mot"), &w);
    }
  }
}

void mod_conv_static_connectivities() {
  for (const BdRawRecord* r : old_records(70100)) {
    BdValueRoom arc{}, max{}, min{};
    if (!bd_load_obj_ref(&arc, r)) continue;
    old_value(r, 70113, &max);
    old_value(r, 70114, &min);
    // Only numbers above 2 count as true: 3 gives 1, 2 gives 0, and a null reads as 0 and so gives
    // 0. Both attributes are written each time.
    write_bool(&arc, "arc", "sta_conn_max", number_of(&max) > 2);
    write_bool(&arc, "arc", "sta_conn_min", number_of(&min) > 2);
  }
}

void mod_conv_abbreviations(const BdObjectKey& model) {
  for (const BdRawRecord* r : old_records(70000)) {
    BdValueRoom abbreviation{}, text{};
    if (!bd_load_obj_ref(&abbreviation, r)) continue;
    old_value(r, 99998, &text);
    if (text.null) continue;
    bool created = false;
    // A text equal to a word that mod_conv_words made or found gets that same word, not a second
    // one.
    BdObjectKey w = word_named(&text, model, &created);
    shell_write_link(&abbreviation, mod_attr("abreviation", "le_mot"), &w);
    if (!model.null) shell_write_link(&abbreviation, mod_attr("abreviation", "le_repres_quills"), &model);
  }
}

void mod_conv_dates(const BdObjectKey& model, const BdValue* now) {
  if (model.null) return;
  for (const BdObjectKey& a : mod_related(&model, mod_attr("repres_quills", "les_attribut"))) {
    write_bool(&a, "attribut", "analyse", 0);
    mod_write(&a, mod_attr("attribut", "date_creation"), now);
    mod_write(&a, mod_attr("attribut", "date_modif"), now);
  }
  for (const BdObjectKey& e : mod_related(&model, mod_attr("repres_quills", "les_ent_ass"))) {
    mod_write(&e, mod_attr("ent_ass", "date_creation"), now);
    mod_write(&e, mod_attr("ent_ass", "date_modif"), now);
  }
}

void mod_conv_base_types() {
  // While valeur_unif is false, mod_uniform_from_base_type does not force a base type's length on
  // its domains, so lengths already in the model stay.
  for (const BdObjectKey& t : all_of("type_base")) write_bool(&t, "type_base", "valeur_unif", 0);
}

// Kind 1: the question, then the code mapping.
void before_load(const MdocConvHook* record) {
  char tmpl[512], text[600];
  res_load_string(tmpl, sizeof tmpl, kStringConvertAsk);
  // A file without version information shows an empty release in the question.
  msg_format(text, sizeof text, tmpl, record->file_version ? record->file_version->release : "");
  if (dlg_alert(nullptr, text, DLG_ICON_WARNING, DLG_BUTTONS_YES_NO, DLG_YES) == DLG_NO)
    err_raise(DOC_ERR_ABANDONED);
  MmHandle remap = 0;
  res_text_load(&remap, kRemapText);
  // An error in the table is caught so that the text is released first, and is then raised again.
  ErrCode code = err_catch([&] { doc_parse_id_remap(static_cast<const char*>(mm_deref(remap, 0))); });
  mm_release(remap, 0);
  if (code) err_raise(code);
}

// Kind 2: the check, then the fix-ups in their order.
void after_load() {
  std::string lost = lost_value();
  if (!lost.empty()) refuse(lost);
  // Read once, so the objects stamped below carry the same time.
  BdValueRoom now{};
  mod_now(&now);
  mod_conv_arc_points();
  BdObjectKey model = mod_conv_representations();
  mod_conv_item_links();
  mod_conv_sources(&now);
  mod_conv_characteristics(&now);
  mod_conv_drop_structures();
  mod_conv_words(model);
  mod_conv_static_connectivities();
  mod_conv_abbreviations(model);
  mod_conv_dates(model, &now);
  mod_conv_base_types();
  // Left alone when no hook is set, so an existing commit hook is not cleared.
  if (mod_correct_fields_hook) bd_commit_cycle_hook = mod_correct_fields_hook;
}

}  // namespace

uint16_t mod_convert_21_model(uint16_t kind, MdocConvHook* record) {
  if (kind != 1 && kind != 2) return 0;
  // 0 means nothing was done. Both kinds need a record with an expected version, though only kind
  // 1 reads more from it.
  if (!record || !record->expected_version || std::strcmp(record->expected_version->release, "2.1") == 0) return 0;
  if (kind == 1) before_load(record);
  else after_load();
  return 1;
}
