// The behaviours of the project dictionary's classes: what each subscribes
// at the class start, the defaults of new occurrences, and the screen
// actions each refuses on the product's own data.

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "foundation/res.h"
#include "model/dict_struct.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "screens/ecran.h"
#include "screens/ecran_action.h"
#include "screens/ecran_cc.h"
#include "screens/ecran_tables.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"
#include "windowing/win.h"

namespace {

// The open message: {13, 0, 0, the owner window, ...}.
struct ModOpenMessage {
  // Must stay the first field: code_of reads the leading 16 bits of a message before its real type
  // is known.
  uint16_t code;
  uint16_t reserved[2];
  pl::HWND window;
};

// The subscriptions and kept programs of one behaviour, from its class
// start to its class end.
struct Kept {
  // Handles returned by mod_subscribe, held so that release can remove exactly what the class
  // start added.
  std::vector<MmHandle> triggers;
  // Addresses of the handle variables, not the handles themselves, so that release can zero each
  // variable after freeing its program.
  std::vector<MmHandle*> programs;

  // Turns names into dictionary records. The attributes are looked up in cls, and a null cls
  // subscribes with no class list.
  void subscribe(uint16_t mask, BdTriggerFn callback, const char* cls,
                 std::initializer_list<const char*> attrs = {}) {
    // bd_trigger_add copies the lists: they need not outlive the call.
    const MetaClassRecord* c[1] = {cls ? mod_class(cls) : nullptr};
    std::vector<const MetaAttributeRecord*> a;
    for (const char* n : attrs) a.push_back(mod_attr(c[0], n));
    subscribe_lists(mask, callback, cls ? c : nullptr, a);
  }
  // For callers that already hold attribute records. The callers in the behaviours pass a null
  // class list, so the attributes alone say what is watched.
  void subscribe_lists(uint16_t mask, BdTriggerFn callback, const MetaClassRecord* const* c,
                       const std::vector<const MetaAttributeRecord*>& a) {
    triggers.push_back(mod_subscribe(mask, callback, c, a));
  }
  // The variable must outlive this Kept's next release, which writes to it; the behaviours pass
  // globals.
  void keep(MmHandle* program) { programs.push_back(program); }
  // Undoes the class start. Both lists end empty and each kept handle is 0, so a second release
  // does nothing and a later class start can fill the same Kept again.
  void release() {
    for (MmHandle t : triggers) bd_trigger_remove(t);
    triggers.clear();
    for (MmHandle* p : programs) {
      if (*p) bd_prog_free(*p);
      *p = 0;
    }
    programs.clear();
  }
};

// A null message reads as code 0.
uint16_t code_of(void* message) { return message ? *static_cast<uint16_t*>(message) : 0; }

// Called while a program is being built, between bd_prog_begin and bd_prog_end, as the right-hand
// side of a comparison with a flag.
BdTagged constant_true() {
  uint16_t one = 1;
  BdValueRoom v{};
  bd_value_set(&v, VAL_BOOL, &one);
  return bd_prog_const(&v);
}

// The type_role attributes hold the numeric code of the class at the other end of le_role, so a
// test on kind compares with this code and not with a name.
BdTagged constant_class_code(const char* cls) {
  uint32_t code = mod_class(cls)->code();
  BdValueRoom v{};
  bd_value_set(&v, VAL_DOMAINE, &code);
  return bd_prog_const(&v);
}

// A kept program that finds a row when the flag reached from arg 0 through
// the links (none: arg 0's own) is TRUE, and, with a use role, when the
// occurrence reached has at least one partner in it.
void compile_flag(MmHandle* program, std::initializer_list<const MetaAttributeRecord*> links,
                  const MetaAttributeRecord* flag, const MetaAttributeRecord* use = nullptr) {
  // Temporaries are numbered along the path. For caract, with two links, tmp 0 is the component,
  // tmp 1 its category, tmp 2 the flag, and a use role would take tmp 3. With no links the flag is
  // tmp 0 and the use role tmp 1.
  bd_prog_begin(program);
  BdTagged at = bd_arg(0);
  uint16_t t = 0;
  for (const MetaAttributeRecord* l : links) {
    bd_op(bd_join, at, l, bd_tmp(t));
    at = bd_tmp(t++);
  }
  bd_op(bd_consulter, at, flag, bd_tmp(t));
  bd_op(bd_eq, bd_tmp(t), constant_true());
  bd_op(bd_continue);
  // Joined from the occurrence reached, not from the flag, hence at and the next free temporary.
  if (use) bd_op(bd_join, at, use, bd_tmp(static_cast<uint16_t>(t + 1)));
  bd_prog_end();
}

// Runs a kept program with the object as arg 0. A null object, or a program not yet compiled or
// already released, counts as not found, so the rules built on it then restrict nothing.
uint16_t finds(MmHandle program, const BdObjectKey* object) {
  if (!object || object->null || !program) return 0;
  return bd_prog_first(program, static_cast<const BdValue*>(object));
}

// The occurrence under which the action would take place. A null value is passed on as handle 0,
// and callers test the key's null before using it.
BdObjectKey owner_of(void* message) {
  const BdValue& v = static_cast<EcranMayDoMessage*>(message)->value;
  BdObjectKey k{};
  bd_key_set(&k, v.null ? 0 : bd_key_handle(&v));
  return k;
}

// Returns a reference into the message: clearing a bit here is how a behaviour withdraws an
// action. Valid only for the allowed-actions message, whose layout the cast assumes.
uint16_t& bits_of(void* message) { return static_cast<EcranMayDoMessage*>(message)->bits; }

// Valid only for the may-attach message, whose layout the cast assumes.
const EcranBlock* block_of(void* message) { return static_cast<EcranMaySelectMessage*>(message)->block; }

// The screen's main block, for tables whose block of the class bears another name.
EcranBlock* main_block(const EcranScreen* screen) {
  EcranList<EcranBlock> blocks = screen->blocks();
  for (uint16_t i = 0; i < blocks.size(); ++i)
    if (blocks[i]->is_main()) return blocks[i];
  return nullptr;
}

// Opens the class's data-entry screen on the occurrence.
uint16_t open_screen(const BdObjectKey* object, void* message, const char* screen_name, const char* block_name) {
  // Returns 1 in every case, even when the screen, a usable block or the object is absent and
  // nothing is opened: the open message counts as handled.
  EcranScreen* screen = ecran_screen_by_name(screen_name);
  EcranBlock* block = screen ? ecran_block_by_name(screen, block_name) : nullptr;
  // The named block comes first; the main block is only the fallback for a screen that lacks that
  // name.
  if (screen && !block) block = main_block(screen);
  if (!block || !object || object->null) return 1;
  MmHandle instance = 0;
  ecran_open(&instance, static_cast<ModOpenMessage*>(message)->window, screen, nullptr,
             EcranRun{block, 1, object});
  return 1;
}

// Creation defaults.

bool given(const MetaClassRecord* cls, const char* attr) {
  // Reads the change being handled, so it has meaning only inside a trigger callback. An explicit
  // FALSE counts as given; only a null does not.
  BdValueRoom v{};
  mod_change_new(mod_attr(cls, attr), &v);
  return !v.null;
}

// Replaces a missing value only: a TRUE or FALSE supplied with the creation is kept.
void write_false_unless_given(const BdObjectKey& o, const MetaClassRecord* cls, const char* attr) {
  if (!given(cls, attr)) shell_write_bool(&o, mod_attr(cls, attr), 0);
}

// Stamps the dates, then names a project that came without a name: the word from the list followed
// by the base count, so a count of 7 gives the word with 7 attached. With mod_stamping_off set,
// neither is done.
void dict_projet_created(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  mod_stamp_creation_dates(event);
  if (given(event->cls, "nom")) return;
  char word[VAL_TEXT_BUFFER];
  res_list_string(word, sizeof word, MOD_LIST_PROJECT_NAME, 0);
  // An unsigned 32-bit count has at most 10 digits, so the 12 extra characters hold it after the
  // longest word.
  char name[VAL_TEXT_BUFFER + 12];
  std::snprintf(name, sizeof name, "%s%u", word, static_cast<unsigned>(bd_base_count()));
  BdObjectKey o = mod_event_object(event);
  shell_write_text(&o, mod_attr(event->cls, "nom"), name);
}

void dict_type_base_created(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  mod_stamp_creation_dates(event);
  write_false_unless_given(mod_event_object(event), event->cls, "valeur_unif");
}

// Both flags get a definite FALSE when missing, each tested on its own, so giving one does not
// prevent the default of the other.
void dict_domaine_created(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  mod_stamp_creation_dates(event);
  BdObjectKey o = mod_event_object(event);
  write_false_unless_given(o, event->cls, "valeur_unif");
  write_false_unless_given(o, event->cls, "est_discret");
}

// A category: a screen cannot create one of the product's own.
void category_created(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  mod_stamp_creation_dates(event);
  BdObjectKey o = mod_event_object(event);
  const MetaAttributeRecord* flag = mod_attr(event->cls, "est_quillstar");
  BdValueRoom v{};
  mod_change_new(flag, &v);
  // A missing flag becomes FALSE whatever the source. A TRUE is turned to FALSE only while a
  // screen is storing; a TRUE written by any other route stays, which is how product categories
  // can come into being.
  if (v.null || (mod_is_set(&v) && ecran_store_in_progress)) shell_write_bool(&o, flag, 0);
}

// A correspondence or component linked through a screen to a product category.
void member_of_category_created(BdTriggerEvent* event, const char* link, const char* category) {
  if (mod_stamping_off) return;
  mod_stamp_creation_dates(event);
  // The dates are stamped whatever the source, but the category is checked only for a screen's
  // store; other writers may link members to a product category.
  if (!ecran_store_in_progress) return;
  BdObjectKey o = mod_event_object(event);
  BdObjectKey c{};
  shell_read_link(&o, mod_attr(event->cls, link), &c);
  if (c.null || !shell_read_bool(&c, mod_attr(category, "est_quillstar"))) return;
  // The link is not undone here: a violation is recorded on the new occurrence, with
  // dict_violation_text supplied for its wording.
  bd_violation_add(MOD_VIOLATION_QUILLSTAR, &o, event->cls, nullptr, nullptr, nullptr, 0, dict_violation_text);
}

void dict_correspond_created(BdTriggerEvent* event) {
  member_of_category_created(event, "le_categ_corresp", "categ_corresp");
}
void dict_composante_created(BdTriggerEvent* event) {
  member_of_category_created(event, "le_categ_comp", "categ_comp");
}

// Completes a new representation: its dates, a model when it has none, and a default notation font
// when none was given.
void dict_represent_created(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  mod_stamp_creation_dates(event);
  BdObjectKey o = mod_event_object(event);
  const MetaClassRecord* rep = event->cls;
  BdObjectKey role{};
  shell_read_link(&o, mod_attr(rep, "le_role"), &role);
  // A representation created without a model gets a fresh autre_repres. The project is copied to
  // it first, when there is one, and the link between the two is written from the autre_repres
  // side.
  if (role.null) {
    BdObjectKey project{};
    shell_read_link(&o, mod_attr(rep, "le_projet"), &project);
    const MetaClassRecord* autre = mod_class("autre_repres");
    BdObjectKey other = mod_create(autre);
    if (!project.null) shell_write_link(&other, mod_attr(autre, "le_projet"), &project);
    shell_write_link(&other, mod_attr(autre, "le_represent"), &o);
  }
  if (!given(rep, "fonte_not")) mdoc_write_default_font(&o, mod_attr(rep, "fonte_not"));
}

// Occurrences kept in order under their owner: one made or cleared without
// a sequence goes after the owner's last, so that values added one after
// another are all kept (the sequence is unique under the owner).

void default_sequence_under_owner(BdTriggerEvent* event, const char* cls, const char* owner_link,
                                  const char* owner_class, const char* owner_role) {
  // The class comes from the parameter and not from the event, since this also runs from
  // subscriptions made on the sequence attribute without a class list.
  const MetaClassRecord* c = mod_class(cls);
  if (given(c, "sequence")) return;
  BdObjectKey o = mod_event_object(event);
  BdValueRoom owner{};
  mod_change_new(mod_attr(c, owner_link), &owner);
  // Without an owner there is no series to continue, so the sequence stays empty.
  if (owner.null) return;
  BdObjectKey k{};
  bd_key_set(&k, bd_key_handle(&owner));
  uint32_t next = 0;
  // The next number is worked out from the occurrences already reached through the owner's role,
  // such as les_caract for a component.
  shell_next_sequence(&k, mod_attr(owner_class, owner_role), &next);
  shell_write_number(&o, mod_attr(c, "sequence"), next);
}

// Reached by two routes: from created_in_order at creation, and directly from the subscription on
// sequence. Only the first tests mod_stamping_off.
void dict_caract_default_sequence(BdTriggerEvent* event) {
  default_sequence_under_owner(event, "caract", "le_composante", "composante", "les_caract");
}

// Same two routes as for caract, with the domain as owner and les_valeur_dom as the ordered role.
void dict_valeur_dom_default_sequence(BdTriggerEvent* event) {
  default_sequence_under_owner(event, "valeur_dom", "le_domaine", "domaine", "les_valeur_dom");
}

// The creation of an occurrence kept in order: its dates, then its sequence.
template <BdTriggerFn DefaultSequence>
void created_in_order(BdTriggerEvent* event) {
  // The sequence function is a template argument, so each instance is an ordinary function that
  // fits BdTriggerFn and needs no captured state.
  if (mod_stamping_off) return;
  mod_stamp_creation_dates(event);
  DefaultSequence(event);
}

// Carries a characteristic's date to its component. The value read for the link holds both sides
// of the change: a present new side names the component to date, and otherwise the old side names
// the one just left.
void dict_caract_date_to_component(BdTriggerEvent*) {
  if (mod_stamping_off) return;
  const MetaClassRecord* cls = mod_class("caract");
  const MetaAttributeRecord* link = mod_attr(cls, "le_composante");
  const MetaAttributeRecord* comp_date = mod_attr("composante", "date_modif");
  BdValueRoom pair{};
  bd_change_attr_read(link, &pair);
  if (!pair.null) {
    BdObjectKey c{};
    bd_key_set(&c, bd_key_handle(&pair));
    BdValueRoom date{};
    mod_change_new(mod_attr(cls, "date_modif"), &date);
    // The component takes the characteristic's own new date, not a second reading of the clock, so
    // the two agree.
    mod_write(&c, comp_date, &date);
    return;
  }
  BdValueRoom old{};
  bd_value_take_old(&old, &pair);
  // Neither a new nor an old component: there is nothing to date.
  if (old.null) return;
  BdObjectKey previous{};
  bd_key_set(&previous, bd_key_handle(&old));
  // The link may have been cleared because the component itself is being deleted, so only a live
  // one is written to.
  if (bd_obj_is_live(&previous) != 1) return;
  BdValueRoom now{};
  mod_now(&now);
  mod_write(&previous, comp_date, &now);
}

// Structures.

void dict_propagate_date_to_structure(const BdObjectKey& sub) {
  // Climbs from a substructure to the structure at the root and gives it the substructure's date.
  // If B lies in structure S and C in B, starting from C the first round finds B, the second finds
  // S, and S receives C's date. B is passed through without being dated.
  if (mod_stamping_off) return;
  const MetaClassRecord* ss = mod_class("sous_struct");
  const MetaClassRecord* node = mod_class("noeud_struct");
  uint32_t structure_code = mod_class("structure")->code();
  BdObjectKey current = sub;
  // A damaged tree may loop: the climb stops at a substructure met before.
  std::set<MmHandle> met;
  while (met.insert(bd_key_handle(&current)).second) {
    BdObjectKey parent{};
    shell_read_link(&current, mod_attr(ss, "le_noeud_struct_pere"), &parent);
    // A substructure with no parent node belongs to no structure yet, so the climb ends without
    // writing. The null checks on kind and owner end it in the same way.
    if (parent.null) return;
    BdValueRoom kind{}, owner{};
    mod_read(&parent, mod_attr(node, "type_role"), &kind);
    if (kind.null) return;
    mod_read(&parent, mod_attr(node, "le_role"), &owner);
    if (owner.null) return;
    BdObjectKey o{};
    bd_key_set(&o, bd_key_handle(&owner));
    uint32_t k = 0;
    // type_role carries a 32-bit class code in its payload; copying the bytes avoids any
    // assumption about their alignment.
    std::memcpy(&k, kind.payload(), sizeof k);
    if (k == structure_code) {
      BdValueRoom date{};
      // Read from sub, where the climb began, and not from current, which may by now be an
      // ancestor.
      mod_read(&sub, mod_attr(ss, "date_modif"), &date);
      mod_write(&o, mod_attr("structure", "date_modif"), &date);
      return;
    }
    // Any kind other than structure is taken to be a substructure, and the next round reads its
    // parent link as such.
    current = o;
  }
}

// A substructure that arrives with a creation date keeps its dates, and its structure is left
// alone. Otherwise the stamp must come before the propagation, which reads date_modif back from
// the occurrence.
void dict_sous_struct_created(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  if (given(event->cls, "date_creation")) return;
  mod_stamp_creation_dates(event);
  dict_propagate_date_to_structure(mod_event_object(event));
}

// Shared by the watched attributes of both classes. A structure only dates itself; a substructure
// dates itself and then the structure above it.
void dict_structure_attr_changed(BdTriggerEvent* event) {
  if (event->cls == mod_class("structure")) {
    mod_stamp_modification_date(event);
    return;
  }
  BdValueRoom pair{};
  bd_change_attr_read(mod_attr(event->cls, "date_modif"), &pair);
  // When the change already carries date_modif, the date is being set by that change itself, so it
  // is neither stamped over nor propagated from here.
  if (pair.change) return;
  mod_stamp_modification_date(event);
  dict_propagate_date_to_structure(mod_event_object(event));
}

// The own attributes of a class that the structure date watches: "VKP",
// neither TS nor CONN_N, at most 41.
std::vector<const MetaAttributeRecord*> dict_watch_own_attributes(const MetaClassRecord* cls) {
  std::vector<const MetaAttributeRecord*> out;
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  // The limit counts the attributes kept, not those examined: skipped ones do not use up any of
  // the 41 places.
  for (uint16_t i = 0; i < attrs.size() && out.size() < 41; ++i) {
    const MetaAttributeRecord* a = attrs[i];
    // An attribute without a type gets code 0 and is kept, provided its owner matches.
    uint16_t type = a->type() ? a->type()->code() : 0;
    if (std::strcmp(a->owner(), MOD_OWNER_PROJECT) != 0 || type == VAL_TS || type == VAL_CONN_N) continue;
    out.push_back(a);
  }
  return out;
}

// The standard subscriptions of a stamped class.
void stamps(Kept& k, const char* cls, BdTriggerFn created = mod_stamp_creation_dates, uint16_t mask = 0xA881) {
  // The function passed as created takes the place of the plain creation stamp, so it has to stamp
  // the dates itself, as the dict_..._created functions do.
  k.subscribe(mask, created, cls);
  k.subscribe(0xA084, mod_stamp_modification_date, cls);
}

// For classes that draw their format from a domain: a change of the length, the decimals or the
// domain link calls mod_uniform_from_domain.
void uniform(Kept& k, const char* cls) {
  k.subscribe(0xF089, mod_uniform_from_domain, cls, {"longueur", "nb_decimale", "le_domaine"});
}

// A behaviour whose only work is its subscriptions.
uint16_t subscriptions_only(void* message, Kept& kept, void (*subscribe)(Kept&)) {
  // Returns 1 for the two messages it handles and 0 for the rest. The callback is a plain function
  // pointer, so the lambdas passed cannot capture and receive kept as their argument.
  switch (code_of(message)) {
    case MOD_MSG_CLASS_INIT: subscribe(kept); return 1;
    case MOD_MSG_CLASS_TERM: kept.release(); return 1;
    default: return 0;
  }
}

}  // namespace

// The behaviours.

uint16_t obj_projet(const BdObjectKey*, void* message) {
  // Static because the class start and the class end arrive as separate calls; each behaviour has
  // its own.
  static Kept kept;
  // The link owner codes are set at the start of the project class, ahead of its subscriptions.
  if (code_of(message) == MOD_MSG_CLASS_INIT) mod_set_link_owner_codes();
  return subscriptions_only(message, kept, [](Kept& k) { stamps(k, "projet", dict_projet_created); });
}

uint16_t obj_type_base(const BdObjectKey*, void* message) {
  static Kept kept;
  return subscriptions_only(message, kept, [](Kept& k) {
    stamps(k, "type_base", dict_type_base_created);
    k.subscribe(0xF089, mod_uniform_from_base_type, "type_base", {"valeur_unif", "longueur"});
  });
}

uint16_t obj_domaine(const BdObjectKey*, void* message) {
  static Kept kept;
  return subscriptions_only(message, kept, [](Kept& k) {
    stamps(k, "domaine", dict_domaine_created);
    k.subscribe(0xF089, mod_uniform_from_domain, "domaine", {"valeur_unif", "longueur", "nb_decimale"});
    // The length appears in both lists, so changing it on a domain concerns both functions; the
    // base type link concerns only this one.
    k.subscribe(0xF089, mod_uniform_from_base_type, "domaine", {"longueur", "le_type_base"});
  });
}

uint16_t obj_valeur_dom(const BdObjectKey*, void* message) {
  static Kept kept;
  return subscriptions_only(message, kept, [](Kept& k) {
    stamps(k, "valeur_dom", created_in_order<dict_valeur_dom_default_sequence>);
    std::vector<const MetaAttributeRecord*> sequence = {mod_attr("valeur_dom", "sequence")};
    // Beside the creation route, a change to the sequence itself calls the same default, so a
    // value whose sequence is cleared is given a new one.
    k.subscribe_lists(0x5088, dict_valeur_dom_default_sequence, nullptr, sequence);
  });
}

uint16_t obj_val_car_cplt(const BdObjectKey*, void* message) {
  static Kept kept;
  return subscriptions_only(message, kept, [](Kept& k) { stamps(k, "val_car_cplt"); });
}

uint16_t obj_caracter_cplt(const BdObjectKey* object, void* message) {
  static Kept kept;
  // Values are told apart by their occurrence before any is stored.
  if (code_of(message) == MOD_MSG_CLASS_INIT) ecran_cc_rewire_value_attribute();
  // The result is dropped on purpose: every message, class start and end included, also goes to
  // ecran_cc_watch_sequence, whose answer is the one returned.
  subscriptions_only(message, kept, [](Kept& k) {
    stamps(k, "caracter_cplt");
    uniform(k, "caracter_cplt");
  });
  return ecran_cc_watch_sequence(object, message);
}

uint16_t obj_item_commun(const BdObjectKey* object, void* message) {
  static Kept kept;
  if (code_of(message) == MOD_MSG_OPEN) return open_screen(object, message, "evkp_item_commun", "tvkpit_item_commun");
  return subscriptions_only(message, kept, [](Kept& k) {
    stamps(k, "item_commun");
    uniform(k, "item_commun");
  });
}

uint16_t obj_structure(const BdObjectKey* object, void* message) {
  static Kept kept;
  if (code_of(message) == MOD_MSG_OPEN) return open_screen(object, message, "evkp_structure", "tvkpst_structure");
  // Sees each message other than the open one, class start and end included, before the
  // subscriptions below are made or released.
  dict_register_structure_triggers(object, message);
  return subscriptions_only(message, kept, [](Kept& k) {
    // This behaviour also holds the subscriptions of sous_struct. Neither class uses the usual
    // modification stamp: dict_structure_attr_changed does that work, so that a change in a
    // substructure reaches its structure.
    k.subscribe(0xA881, mod_stamp_creation_dates, "structure");
    k.subscribe(0xA881, dict_sous_struct_created, "sous_struct");
    k.subscribe_lists(0x5088, dict_structure_attr_changed, nullptr, dict_watch_own_attributes(mod_class("structure")));
    k.subscribe_lists(0x5088, dict_structure_attr_changed, nullptr,
                      dict_watch_own_attributes(mod_class("sous_struct")));
    uniform(k, "sous_struct");
  });
}

// The classes that guard the product's own data.

namespace {

// The guard programs: compiled at the class start of their behaviour and set back to 0 by its
// release. While a handle is 0, finds answers 0 and the matching rule does not apply.
MmHandle g_correspond_product = 0;
MmHandle g_corresp_product = 0, g_corresp_in_use = 0;
MmHandle g_represent_product = 0;
MmHandle g_composante_product = 0;
MmHandle g_comp_product = 0, g_comp_in_use = 0, g_comp_no_structure = 0;
MmHandle g_caract_product = 0;

// The flag here is the kind: a representation belongs to the product when its type_role is the
// code of repres_quills.
void compile_represent_product(MmHandle* program) {
  bd_prog_begin(program);
  bd_op(bd_consulter, bd_arg(0), mod_attr("represent", "type_role"), bd_tmp(0));
  bd_op(bd_eq, bd_tmp(0), constant_class_code("repres_quills"));
  bd_prog_end();
}

// A category takes data structures when its components are described by
// them (struct_itc 0) and it is not one of the product's own.
void compile_no_structure(MmHandle* program) {
  // Finds the categories to refuse, the reverse of the rule above: a row comes back when the flag
  // is TRUE or struct_itc is not 0. A project category with struct_itc 1 is found and one with 0
  // is not; a product category is found either way.
  uint16_t structures = 0;
  BdValueRoom v{};
  bd_prog_begin(program);
  bd_value_set(&v, VAL_UINT, &structures);
  bd_op(bd_consulter, bd_arg(0), mod_attr("categ_comp", "est_quillstar"), bd_tmp(0));
  bd_op(bd_eq, bd_tmp(0), constant_true());
  bd_op(bd_consulter, bd_arg(0), mod_attr("categ_comp", "struct_itc"), bd_tmp(1));
  bd_op(bd_ne, bd_tmp(1), bd_prog_const(&v));
  // Joins the two comparisons before it, so either one is enough.
  bd_op(bd_or);
  bd_prog_end();
}

// Adding is not among these: it depends on the owner and not on the object, and is handled apart
// where it matters.
constexpr uint16_t kChanges = ECRAN_OP_MODIFY | ECRAN_OP_DELETE | ECRAN_OP_DETACH_N;

// The rule of a product category: never modified nor detached, not deleted while used.
void category_rule(const BdObjectKey* object, void* message, MmHandle product, MmHandle in_use) {
  // A product category without members loses modify and detach but can still be deleted; once it
  // has a member it loses all three. The in-use program also requires the product flag, so a
  // project category is untouched here even when used.
  uint16_t& bits = bits_of(message);
  if ((bits & (ECRAN_OP_MODIFY | ECRAN_OP_DETACH_N)) && finds(product, object))
    bits &= static_cast<uint16_t>(~(ECRAN_OP_MODIFY | ECRAN_OP_DETACH_N));
  if ((bits & ECRAN_OP_DELETE) && finds(in_use, object)) bits &= static_cast<uint16_t>(~ECRAN_OP_DELETE);
}

void clear_changes_when(const BdObjectKey* object, void* message, MmHandle product) {
  // The requested bits are tested first, so the program runs only when there is something to
  // withdraw. Bits are cleared and never set.
  uint16_t& bits = bits_of(message);
  if ((bits & kChanges) && finds(product, object)) bits &= static_cast<uint16_t>(~kChanges);
}

uint16_t number_of(const BdValue* object, const MetaAttributeRecord* attr, uint16_t* present) {
  return static_cast<uint16_t>(shell_read_number(object, attr, present));
}

// 1 when the component's category has struct_itc 1.
uint16_t component_takes_characteristics(const BdObjectKey& comp) {
  // A component without a category takes no characteristics.
  BdObjectKey categ{};
  shell_read_link(&comp, mod_attr("composante", "le_categ_comp"), &categ);
  if (categ.null) return 0;
  uint16_t present = 0;
  // The number counts only when it is reported present.
  return number_of(&categ, mod_attr("categ_comp", "struct_itc"), &present) == 1 && present;
}

}  // namespace

uint16_t obj_correspond(const BdObjectKey* object, void* message) {
  static Kept kept;
  switch (code_of(message)) {
    case MOD_MSG_CLASS_INIT:
      kept.subscribe(0xA081, dict_correspond_created, "correspond");
      // One link to follow: from the correspondence to its category, whose flag decides.
      compile_flag(&g_correspond_product, {mod_attr("correspond", "le_categ_corresp")},
                   mod_attr("categ_corresp", "est_quillstar"));
      kept.keep(&g_correspond_product);
      return 1;
    case MOD_MSG_CLASS_TERM: kept.release(); return 1;
    case MOD_MSG_ALLOWED_ACTIONS: clear_changes_when(object, message, g_correspond_product); return 1;
    default: return 0;
  }
}

uint16_t obj_categ_corresp(const BdObjectKey* object, void* message) {
  static Kept kept;
  const char* c = "categ_corresp";
  switch (code_of(message)) {
    case MOD_MSG_CLASS_INIT:
      kept.subscribe(0xA081, category_created, c);
      kept.subscribe(0xA084, mod_stamp_modification_date, c);
      compile_flag(&g_corresp_product, {}, mod_attr(c, "est_quillstar"));
      // With no links the category's own flag is tested; les_correspond adds the condition that at
      // least one correspondence uses it.
      compile_flag(&g_corresp_in_use, {}, mod_attr(c, "est_quillstar"), mod_attr(c, "les_correspond"));
      kept.keep(&g_corresp_product);
      kept.keep(&g_corresp_in_use);
      return 1;
    case MOD_MSG_CLASS_TERM: kept.release(); return 1;
    case MOD_MSG_ALLOWED_ACTIONS: category_rule(object, message, g_corresp_product, g_corresp_in_use); return 1;
    case MOD_MSG_MAY_ATTACH: return dict_may_attach_check(g_corresp_product, message, object);
    default: return 0;
  }
}

uint16_t obj_categ_comp(const BdObjectKey* object, void* message) {
  static Kept kept;
  const char* c = "categ_comp";
  switch (code_of(message)) {
    case MOD_MSG_CLASS_INIT:
      kept.subscribe(0xA081, category_created, c);
      kept.subscribe(0xA084, mod_stamp_modification_date, c);
      compile_flag(&g_comp_product, {}, mod_attr(c, "est_quillstar"));
      compile_flag(&g_comp_in_use, {}, mod_attr(c, "est_quillstar"), mod_attr(c, "les_composante"));
      compile_no_structure(&g_comp_no_structure);
      kept.keep(&g_comp_product);
      kept.keep(&g_comp_in_use);
      kept.keep(&g_comp_no_structure);
      return 1;
    case MOD_MSG_CLASS_TERM: kept.release(); return 1;
    case MOD_MSG_ALLOWED_ACTIONS: category_rule(object, message, g_comp_product, g_comp_in_use); return 1;
    case MOD_MSG_MAY_ATTACH: {
      // For this message 1 refuses the attachment and 0 lets it go on. The product check comes
      // first; the structure rule then applies only to the block tvkpst_categ_comp, and alerts the
      // user before refusing.
      if (dict_may_attach_check(g_comp_product, message, object)) return 1;
      const EcranBlock* b = block_of(message);
      if (!b || !b->name() || std::strcmp(b->name(), "tvkpst_categ_comp") != 0) return 0;
      if (!finds(g_comp_no_structure, object)) return 0;
      dict_alert_string(MOD_STRING_STRUCTURE_CATEGORY);
      return 1;
    }
    default: return 0;
  }
}

uint16_t obj_represent(const BdObjectKey* object, void* message) {
  static Kept kept;
  switch (code_of(message)) {
    case MOD_MSG_CLASS_INIT:
      stamps(kept, "represent", dict_represent_created);
      compile_represent_product(&g_represent_product);
      kept.keep(&g_represent_product);
      return 1;
    case MOD_MSG_CLASS_TERM: kept.release(); return 1;
    case MOD_MSG_ALLOWED_ACTIONS: {
      uint16_t& bits = bits_of(message);
      if (!(bits & kChanges) || !finds(g_represent_product, object)) return 1;
      BdObjectKey model{};
      shell_read_link(object, mod_attr("represent", "le_role"), &model);
      if (model.null) return 1;
      BdValueRoom d{};
      mod_read(&model, mod_attr("repres_quills", "est_diagramme"), &d);
      if (d.null) return 1;
      // For a product representation the model decides. A diagram loses only delete, while any
      // other model loses modify and detach but keeps delete. A missing model or an empty flag
      // leaves the bits as they came.
      if (mod_is_set(&d)) bits &= static_cast<uint16_t>(~ECRAN_OP_DELETE);
      else bits &= static_cast<uint16_t>(~(ECRAN_OP_MODIFY | ECRAN_OP_DETACH_N));
      return 1;
    }
    case MOD_MSG_MAY_ATTACH: return dict_may_attach_check(g_represent_product, message, object);
    case MOD_MSG_PAGE_CHECK: {
      const EcranPage* page = static_cast<EcranNavigateMessage*>(message)->page;
      uint16_t id = page ? page->dialog() : 0;
      // Only dialogs 8262 to 8268 without 8264 are concerned: on 8263 a representation whose kind
      // is autre_repres gives 1, while on 8264 the answer is 0 whatever the kind.
      if (id < 8262 || id > 8268 || id == 8264 || !object || object->null) return 0;
      BdValueRoom kind{};
      mod_read(object, mod_attr("represent", "type_role"), &kind);
      uint32_t k = 0;
      if (!kind.null) std::memcpy(&k, kind.payload(), sizeof k);
      return !kind.null && k == mod_class("autre_repres")->code();
    }
    default: return 0;
  }
}

uint16_t obj_composante(const BdObjectKey* object, void* message) {
  static Kept kept;
  switch (code_of(message)) {
    case MOD_MSG_CLASS_INIT:
      kept.subscribe(0xA081, dict_composante_created, "composante");
      kept.subscribe(0xA084, mod_stamp_modification_date, "composante");
      compile_flag(&g_composante_product, {mod_attr("composante", "le_categ_comp")},
                   mod_attr("categ_comp", "est_quillstar"));
      kept.keep(&g_composante_product);
      return 1;
    case MOD_MSG_CLASS_TERM: kept.release(); return 1;
    case MOD_MSG_OPEN: return open_screen(object, message, "evkp_composante", "tvkpco_composante");
    case MOD_MSG_ALLOWED_ACTIONS: {
      uint16_t& bits = bits_of(message);
      if (bits & ECRAN_OP_ADD) {
        BdObjectKey owner = owner_of(message);
        // Only a representation of another kind takes components; an add
        // under no representation (the project's list) is no such add.
        BdValueRoom kind{};
        // Set by hand because the read below happens only when the owner is a representation; for
        // another owner, or none, kind has to count as unknown so that adding stays allowed.
        kind.null = 1;
        if (!owner.null && bd_obj_class(&owner) == mod_class("represent"))
          mod_read(&owner, mod_attr("represent", "type_role"), &kind);
        uint32_t k = 0;
        if (!kind.null) std::memcpy(&k, kind.payload(), sizeof k);
        if (!kind.null && k != mod_class("autre_repres")->code()) bits &= static_cast<uint16_t>(~ECRAN_OP_ADD);
      }
      // Independent of the add test above: that one looks at the owner, this one at the component
      // itself.
      clear_changes_when(object, message, g_composante_product);
      return 1;
    }
    case MOD_MSG_MAY_ATTACH: return dict_may_attach_check(g_composante_product, message, object);
    case MOD_MSG_PAGE_CHECK: {
      const EcranPage* page = static_cast<EcranNavigateMessage*>(message)->page;
      if (!page || page->dialog() != 8335 || !object || object->null) return 0;
      // On dialog 8335 the answer is 1 unless the component's category has struct_itc 1.
      return !component_takes_characteristics(*object);
    }
    default: return 0;
  }
}

uint16_t obj_caract(const BdObjectKey* object, void* message) {
  static Kept kept;
  const char* c = "caract";
  switch (code_of(message)) {
    case MOD_MSG_CLASS_INIT:
      kept.subscribe(0xA081, created_in_order<dict_caract_default_sequence>, c);
      {
        std::vector<const MetaAttributeRecord*> date = {mod_attr(c, "date_modif")};
        // Watches date_modif alone, so whatever writes a characteristic's date, the modification
        // stamp included, also brings its component up to date.
        kept.subscribe_lists(0x5688, dict_caract_date_to_component, nullptr, date);
        std::vector<const MetaAttributeRecord*> sequence = {mod_attr(c, "sequence")};
        kept.subscribe_lists(0x5088, dict_caract_default_sequence, nullptr, sequence);
      }
      kept.subscribe(0xA084, mod_stamp_modification_date, c);
      uniform(kept, c);
      // Two links: the characteristic is guarded through its component's category, since it has no
      // product flag of its own in this test.
      compile_flag(&g_caract_product, {mod_attr(c, "le_composante"), mod_attr("composante", "le_categ_comp")},
                   mod_attr("categ_comp", "est_quillstar"));
      kept.keep(&g_caract_product);
      return 1;
    case MOD_MSG_CLASS_TERM: kept.release(); return 1;
    case MOD_MSG_ALLOWED_ACTIONS: {
      uint16_t& bits = bits_of(message);
      if (bits & ECRAN_OP_ADD) {
        BdObjectKey owner = owner_of(message);
        // Under an owner of another class, or under none, adding is left as it was.
        if (!owner.null && bd_obj_class(&owner) == mod_class("composante")) {
          BdObjectKey categ{};
          shell_read_link(&owner, mod_attr("composante", "le_categ_comp"), &categ);
          bool product = !categ.null && shell_read_bool(&categ, mod_attr("categ_comp", "est_quillstar"));
          // Adding needs a component whose category is not the product's and has struct_itc 1. A
          // component without a category fails the second test, so it loses the action too.
          if (product || !component_takes_characteristics(owner)) bits &= static_cast<uint16_t>(~ECRAN_OP_ADD);
        }
      }
      clear_changes_when(object, message, g_caract_product);
      return 1;
    }
    case MOD_MSG_MAY_ATTACH: return dict_may_attach_check(g_caract_product, message, object);
    default: return 0;
  }
}
