// The triggers that several behaviours share: stamps, uniform values, the
// owner codes of links, and the may-attach check.

#include <cstring>

#include "foundation/res.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "screens/ecran_action.h"
#include "screens/ecran_tables.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "windowing/alert.h"

namespace {

// The product's own categories: est_quillstar of the characteristic's
// component's category is TRUE (a missing link answers "not FALSE").
uint16_t category_is_false(const BdValue* caract) {
  // Goes from the characteristic to its component and on to the component's category; a gap on the
  // way ends with 0.
  BdObjectKey comp{}, categ{};
  shell_read_link(caract, mod_attr("caract", "le_composante"), &comp);
  if (comp.null) return 0;
  shell_read_link(&comp, mod_attr("composante", "le_categ_comp"), &categ);
  if (categ.null) return 0;
  BdValueRoom q{};
  mod_read(&categ, mod_attr("categ_comp", "est_quillstar"), &q);
  // Only a stored false counts. An empty est_quillstar answers 0, as a missing link does, so such
  // a characteristic is left out of the uniform values.
  return !q.null && !mod_is_set(&q);
}

void copy_lengths(const BdValue* target, const MetaClassRecord* cls, const BdValue* length,
                  const BdValue* decimals) {
  mod_write(target, mod_attr(cls, "longueur"), length);
  // Decimals are optional, and a null pointer leaves the target's own. The length is written as it
  // comes, even a null one.
  if (decimals) mod_write(target, mod_attr(cls, "nb_decimale"), decimals);
}

// The domain's event: every dependent takes the domain's values.
void domain_forces(const BdObjectKey& domain) {
  const MetaClassRecord* dom = mod_class("domaine");
  BdValueRoom unif{}, length{}, decimals{};
  // The values come from the change being handled, so dependents get the domain's new numbers.
  mod_change_new(mod_attr(dom, "valeur_unif"), &unif);
  // A domain that is not uniform forces nothing; its dependents may then differ from it.
  if (!mod_is_set(&unif)) return;
  mod_change_new(mod_attr(dom, "longueur"), &length);
  mod_change_new(mod_attr(dom, "nb_decimale"), &decimals);
  const MetaClassRecord* caract = mod_class("caract");
  for (const BdObjectKey& c : mod_related(&domain, mod_attr(dom, "les_caract")))
    if (category_is_false(&c)) copy_lengths(&c, caract, &length, &decimals);
  const MetaAttributeRecord* const* roles = nullptr;
  // Characteristics are not among these roles, since they need the category test made above;
  // listing them would write to those the test left out.
  uint16_t n = mod_domain_dependent_roles(&roles);
  for (uint16_t i = 0; i < n; ++i) {
    const MetaClassRecord* target = roles[i]->link()->target();
    for (const BdObjectKey& o : mod_related(&domain, roles[i])) copy_lengths(&o, target, &length, &decimals);
  }
}

// A dependent's event: it takes its domain's values when the domain is
// uniform, or fills what it lacks when it is new or newly linked.
void dependent_follows(const BdTriggerEvent* event, const BdObjectKey& object) {
  const MetaClassRecord* cls = event->cls;
  // The same test as in domain_forces, so both directions agree on which characteristics follow
  // their domain.
  if (std::strcmp(cls->name(), "caract") == 0 && !category_is_false(&object)) return;
  const MetaAttributeRecord* length = mod_attr(cls, "longueur");
  const MetaAttributeRecord* decimals = mod_attr(cls, "nb_decimale");
  const MetaAttributeRecord* link = mod_attr(cls, "le_domaine");
  BdValueRoom d{};
  mod_change_new(link, &d);
  // Without a domain there is nothing to follow, and the object keeps its own values.
  if (d.null) return;
  BdObjectKey domain{};
  bd_key_set(&domain, bd_key_handle(&d));
  const MetaClassRecord* dom = mod_class("domaine");
  BdValueRoom unif{}, l{}, n{};
  mod_read(&domain, mod_attr(dom, "valeur_unif"), &unif);
  if (!mod_is_set(&unif)) {
    // Only the filling of gaps stops while stamping is off; a uniform domain still forces its
    // values.
    if (mod_stamping_off) return;
    mod_read(&object, length, &l);
    mod_read(&object, decimals, &n);
    bool created = event->kind == BD_CHANGE_CREATED;
    // Both values must be missing: an object with length 10 and no decimals keeps them as they
    // are. Even an empty one is filled only at creation or when the link itself changed, so a user
    // can clear the values later without their coming back.
    if (!(l.null && n.null) || !(created || event->attribute == link)) return;
  }
  // l and n may hold the object's own values from the test above and are read anew from the domain
  // here.
  mod_read(&domain, mod_attr(dom, "longueur"), &l);
  mod_read(&domain, mod_attr(dom, "nb_decimale"), &n);
  copy_lengths(&object, cls, &l, &n);
}

}  // namespace

// Stamps.

void mod_stamp_creation_dates(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  const MetaAttributeRecord* created = mod_attr(event->cls, "date_creation");
  BdValueRoom given{};
  mod_change_new(created, &given);
  // A creation date that came with the new object is kept, and then date_modif is not touched
  // either.
  if (!given.null) return;
  BdObjectKey o = mod_event_object(event);
  BdValueRoom now{};
  mod_now(&now);
  mod_write(&o, created, &now);
  // The same reading of the clock serves both dates, so a new object starts with them equal.
  mod_write(&o, mod_attr(event->cls, "date_modif"), &now);
}

void mod_stamp_modification_date(BdTriggerEvent* event) {
  if (mod_stamping_off) return;
  const MetaAttributeRecord* modified = mod_attr(event->cls, "date_modif");
  BdValueRoom pair{};
  bd_change_attr_read(modified, &pair);
  // When this change already sets date_modif, that value stands and is not overwritten.
  if (pair.change) return;
  BdObjectKey o = mod_event_object(event);
  BdValueRoom now{};
  mod_now(&now);
  mod_write(&o, modified, &now);
}

// Uniform values.

void mod_uniform_from_domain(BdTriggerEvent* event) {
  BdObjectKey o = mod_event_object(event);
  // One trigger serves both ends of the link: a domain pushes its values out, any other class
  // pulls them in.
  if (event->cls == mod_class("domaine")) domain_forces(o);
  else dependent_follows(event, o);
}

void mod_uniform_from_base_type(BdTriggerEvent* event) {
  BdObjectKey o = mod_event_object(event);
  const MetaClassRecord* type = mod_class("type_base");
  const MetaClassRecord* dom = mod_class("domaine");
  // A change of the type pushes its length to its domains. Past this branch the event is a
  // domain's, and the domain pulls from its type. Only the length is involved, never the decimals.
  if (event->cls == type) {
    BdValueRoom unif{}, length{};
    mod_change_new(mod_attr(type, "valeur_unif"), &unif);
    // Leaves the domains alone unless the type is uniform.
    if (!mod_is_set(&unif)) return;
    mod_change_new(mod_attr(type, "longueur"), &length);
    for (const BdObjectKey& d : mod_related(&o, mod_attr(type, "les_domaine")))
      mod_write(&d, mod_attr(dom, "longueur"), &length);
    return;
  }
  const MetaAttributeRecord* link = mod_attr(dom, "le_type_base");
  BdValueRoom t{};
  mod_change_new(link, &t);
  if (t.null) return;
  BdObjectKey base{};
  bd_key_set(&base, bd_key_handle(&t));
  BdValueRoom unif{}, l{};
  mod_read(&base, mod_attr(type, "valeur_unif"), &unif);
  if (!mod_is_set(&unif)) {
    if (mod_stamping_off) return;
    mod_read(&o, mod_attr(dom, "longueur"), &l);
    bool created = event->kind == BD_CHANGE_CREATED;
    // A type that is not uniform only fills an empty length, and only when the domain is new or
    // its type has just been linked. A domain with length 20 keeps it.
    if (!l.null || !(created || event->attribute == link)) return;
  }
  // l held the domain's length for the test above; now it takes the type's.
  mod_read(&base, mod_attr(type, "longueur"), &l);
  mod_write(&o, mod_attr(dom, "longueur"), &l);
}

uint16_t mod_domain_dependent_roles(const MetaAttributeRecord* const** out) {
  static std::vector<const MetaAttributeRecord*> roles;
  static const ResTableDesc* built_for = nullptr;
  // The list is built once per schema and kept. A change of schema empties and refills it, so
  // callers should use the pointer at once and not store it.
  if (built_for != meta_schema()) {
    roles.clear();
    const MetaClassRecord* dom = mod_class("domaine");
    MetaList<MetaLinkRecord> links = dom->links_out();
    for (uint16_t i = 0; i < links.size(); ++i) {
      const MetaLinkRecord* l = links[i];
      const MetaClassRecord* target = l->target();
      // Keeps only links to many objects of another class; a link from the domain class to itself
      // would make a domain its own dependent.
      if (l->max() != META_CARD_MANY || !target || target == dom) continue;
      if (std::strcmp(target->name(), "caract") == 0) continue;
      // copy_lengths writes longueur on the target, so a class without it cannot be a dependent.
      if (!bd_class_attr_by_name(target, "longueur") || !l->attribute()) continue;
      roles.push_back(l->attribute());
    }
    // Recorded last, so a build that stops halfway is started again by the next call.
    built_for = meta_schema();
  }
  *out = roles.data();
  return static_cast<uint16_t>(roles.size());
}

// Owner codes.

namespace {

// The rule of one link: "VKP" between two different "VKP" classes, else the
// model's code.
const char* owner_of_link(const MetaLinkRecord* link, const char* model) {
  const MetaClassRecord* a = link->owner_class();
  const MetaClassRecord* b = link->target();
  // A link from a class to itself gets the model's code even when that class is a project one.
  bool project = a && b && a != b && std::strcmp(a->owner(), MOD_OWNER_PROJECT) == 0 &&
                 std::strcmp(b->owner(), MOD_OWNER_PROJECT) == 0;
  return project ? MOD_OWNER_PROJECT : model;
}

void set_owner(MetaAttributeRecord* attr, const char* owner) {
  attr->field[meta_field<META_T_ATTRIBUTE, 106>()].text = owner;
}

}  // namespace

void mod_set_link_owner_codes() {
  uint16_t classes = meta_count(META_T_CLASS);
  // The model's code is the first class owner that differs from the project's. If there is none,
  // the project code stays and each link gets it.
  const char* model = MOD_OWNER_PROJECT;
  for (uint16_t i = 0; i < classes; ++i) {
    const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    if (std::strcmp(c->owner(), MOD_OWNER_PROJECT) != 0) {
      model = c->owner();
      break;
    }
  }
  uint16_t n = meta_count(META_T_ATTRIBUTE);
  for (uint16_t i = 0; i < n; ++i) {
    MetaAttributeRecord* a = meta_record<MetaAttributeRecord>(i);
    if (const MetaAttributeRecord* r = a->keyed_link()) {
      if (r->link()) set_owner(a, owner_of_link(r->link(), model));
      // An attribute that carries the key of a link is settled by that link alone, even when no
      // code could be set.
      continue;
    }
    // An attribute without a type counts as type 0, which is neither of the two link types.
    uint16_t type = a->type() ? a->type()->code() : 0;
    if ((type == VAL_CONN_1 || type == VAL_CONN_N) && a->link()) set_owner(a, owner_of_link(a->link(), model));
  }
}

// The may-attach check.

uint16_t dict_may_attach_check(MmHandle program, void* message, const BdObjectKey* occurrence) {
  const EcranBlock* block = static_cast<EcranMaySelectMessage*>(message)->block;
  // Exceptions come first: one whole screen, and four blocks on whatever screen they stand, may
  // attach any occurrence. Without a block there is no exception to test, and the check goes on.
  if (block) {
    const char* name = block->name();
    const EcranScreen* screen = block->screen();
    if (screen && std::strcmp(screen->name(), "evkp_categ_corresp") == 0) return 0;
    for (const char* allowed : {"tvkpco_comp_ori", "tvkpco_repres_ori", "tvkpco_comp_ori2", "tvkpco_repres_ori2"})
      if (name && std::strcmp(name, allowed) == 0) return 0;
  }
  // An occurrence for which the program yields nothing is accepted; otherwise the user is told why
  // and 1 refuses the attachment.
  if (!occurrence || occurrence->null || !bd_prog_first(program, static_cast<const BdValue*>(occurrence))) return 0;
  dict_alert_string(MOD_STRING_QUILLSTAR_LINK);
  return 1;
}

void dict_alert_string(uint16_t id) {
  char text[256];
  res_load_string(text, sizeof text, id);
  dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 1);
}

void dict_violation_text(const BdViolation* v, char* text, uint16_t size, uint16_t) {
  // The violation's code serves directly as the number of its string, so each code reported this
  // way needs a string of that number.
  res_load_string(text, size, v->code);
}
