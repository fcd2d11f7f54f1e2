// Unique names: the owner-list test and numbering of model objects, and the
// name contexts of the generators.

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/val.h"
#include "foundation/val_util.h"
#include "model/dict.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "shell/shell_services.h"

namespace {

// The text of a text value ("" for null).
std::string text_of(const BdValue* v) {
  if (!v || v->null) return "";
  MmHandle h = bd_key_handle(v);
  return h ? static_cast<const char*>(mm_deref(h, 0)) : "";
}

// A new IDENT value of the text (blanks squeezed); the caller releases it.
void ident_value(const char* text, BdValueRoom* out) {
  // The handle made here goes into the value, so it must not be released apart from it.
  MmHandle h = 0;
  str_to_ident(&h, text);
  *out = BdValueRoom{};
  bd_value_set(out, VAL_IDENT, &h);
}

uint16_t same_ignoring_case(const BdValue* a, const BdValue* b) {
  // The null flags go into the comparison with the payloads, and the type VAL_NOCASE makes
  // "Client" and "CLIENT" equal.
  return bd_type_compare(bd_type(VAL_NOCASE), a->null, b->null, a->payload(), b->payload()) == 0;
}

// The owner's list searched for a name attribute's class; null for none.
const MetaAttributeRecord* owner_list(const MetaAttributeRecord* attr) {
  // The list depends on the class that owns the attribute, not on the attribute itself. A class
  // that isn't named here has no list, and dict_name_is_unique then accepts every name for it.
  const char* cls = attr->owner_class()->name();
  if (std::strcmp(cls, "attribut") == 0) return mod_attr("ent_ass", "les_attribut");
  if (std::strcmp(cls, "ent_ass") == 0) return mod_attr("repres_quills", "les_ent_ass");
  if (std::strcmp(cls, "arc") == 0) return mod_attr("entite", "les_arc");
  return nullptr;
}

// 1 when an occurrence reached from the owner (other than the object, when
// one is given) bears the name.
uint16_t bears_name(const MetaAttributeRecord* attr, const BdValue* owner, const MetaAttributeRecord* role,
                    const BdValue* excluded, const BdValue* name) {
  for (const BdObjectKey& o : mod_related(owner, role)) {
    // Identity is compared by handle. Leaving the object out lets it be stored again under the
    // name it already bears; without this it would clash with itself.
    if (excluded && !excluded->null && bd_key_handle(&o) == bd_key_handle(excluded)) continue;
    BdValueRoom v{};
    mod_read(&o, attr, &v);
    // An occurrence without a name clashes with nothing.
    if (!v.null && same_ignoring_case(&v, name)) return 1;
  }
  return 0;
}

// Numbers the name: writes the first candidate, counters 1 to the last,
// that is_free accepts; raises MOD_ERR_NO_FREE_NAME when none is.
template <class Candidate, class IsFree>
void number_until_free(const BdValue* object, const MetaAttributeRecord* attr, Candidate candidate,
                       IsFree is_free) {
  for (uint32_t counter = 1; counter <= DICT_NAME_COUNTER_MAX; ++counter) {
    BdValueRoom v{};
    ident_value(candidate(counter).c_str(), &v);
    bool free = is_free(&v);
    // The write comes before the release, since the value holds the candidate's handle. The
    // release is done for refused candidates too, so that a long search doesn't pile them up.
    if (free) mod_write(object, attr, &v);
    bd_value_release(&v);
    if (free) return;
  }
  err_raise(MOD_ERR_NO_FREE_NAME);
}

}  // namespace

// The owner-list test and mod_store_unique_name.

uint16_t dict_name_is_unique(const MetaAttributeRecord* attr, const BdValue* object, const BdValue* owner,
                             const BdValue* name) {
  const MetaAttributeRecord* role = owner_list(attr);
  // With no list to search or no name to compare, the answer is "unique"; owner is not looked at
  // in that case.
  if (!role || !name || name->null) return 1;
  return !bears_name(attr, owner, role, object, name);
}

uint16_t mod_store_unique_name(const MetaAttributeRecord* attr, const BdValue* object, const BdValue* owner,
                               const BdValue* name) {
  // A null name is written as it is, never numbered. The result tells the caller whether the
  // stored name differs: 0 for the name as given, 1 for a numbered one.
  if (!name || name->null || dict_name_is_unique(attr, object, owner, name)) {
    mod_write(object, attr, name);
    return 0;
  }
  // The base is cut first to leave room for the point and the counter. If "Client" is taken,
  // "Client.1" is tried, then "Client.2". Each candidate goes through the same owner-list test as
  // the first name.
  std::string base = text_of(name).substr(0, DICT_NAME_BASE);
  number_until_free(
      object, attr, [&](uint32_t n) { return base + "." + std::to_string(n); },
      [&](const BdValue* v) { return dict_name_is_unique(attr, object, owner, v); });
  return 1;
}

// Name contexts of the generators.

uint16_t dict_name_free_in_context(const MetaAttributeRecord* attr, const BdValue*, const BdValue* context,
                                   const MetaAttributeRecord* role, const BdValue* name) {
  if (!name || name->null) return 1;
  // No object is excluded here, unlike in dict_name_is_unique: an object already in the context's
  // list under this name makes it count as taken.
  return !bears_name(attr, context, role, nullptr, name);
}

uint16_t dict_name_context_prepare(const MetaAttributeRecord* attr, const BdValue* context, uint16_t width,
                                   const char* suffix, DictNameContext* out) {
  // Only IDENT attributes can be given generated names; for others the result is 0 and out is left
  // as it was.
  if (!attr || attr->type()->code() != VAL_IDENT) return 0;
  *out = DictNameContext{};
  out->attribute = attr;
  bd_key_set(&out->context, bd_key_handle(context));
  out->width = width;
  std::snprintf(out->suffix, sizeof out->suffix, "%s", suffix ? suffix : "");
  const MetaClassRecord* cls = attr->owner_class();
  const MetaClassRecord* context_class = bd_obj_class(context);
  // For a project class, the list to search is derived from the schema. An identifying attribute
  // of type VAL_TS whose link targets the context's class is sought, and the inverse of that link
  // is the list leading from the context back to the objects. The first one found is kept. If none
  // fits, role stays null and only the length of names is checked.
  if (std::strcmp(cls->owner(), MOD_OWNER_PROJECT) == 0) {
    out->test = dict_name_free_in_context;
    MetaList<MetaAttributeRecord> attrs = cls->attributes();
    for (uint16_t i = 0; i < attrs.size() && !out->role; ++i) {
      const MetaAttributeRecord* key = attrs[i];
      const MetaAttributeRecord* link = key->keyed_link();
      if (key->type()->code() != VAL_TS || !link || !link->link() || !bd_attr_in_identifier(key)) continue;
      if (link->link()->target() == context_class && link->link()->inverse())
        out->role = link->link()->inverse()->attribute();
    }
    return 1;
  }
  // No module of this program answers the object-service request for the
  // other classes: their names are always free.
  out->test = dict_name_free_in_context;
  return 1;
}

uint16_t dict_name_candidate_ok(const DictNameContext* c, const BdValue* object, const BdValue* name,
                                uint16_t* too_long) {
  *too_long = 0;
  if (!name || name->null) return 1;
  // The width counts the terminator: a width of 31 accepts 30 characters. Length is tested before
  // uniqueness, so too_long tells the caller whether shortening could help or only numbering can.
  if (text_of(name).size() > static_cast<size_t>(c->width - 1)) {
    *too_long = 1;
    return 0;
  }
  if (!c->role) return 1;
  return c->test(c->attribute, object, &c->context, c->role, name);
}

uint16_t dict_make_unique_name(const DictNameContext* c, const BdValue* object, const BdValue* name) {
  uint16_t too_long = 0;
  if (dict_name_candidate_ok(c, object, name, &too_long)) {
    mod_write(object, c->attribute, name);
    return 0;
  }
  std::string text = text_of(name);
  uint16_t w = c->width;
  if (too_long) {
    // A name that is merely too long is first tried cut, without a number: with a width of 9,
    // "CUSTOMER_ID" becomes "CUSTOMER" if that is free. The result is then 0, as for a name kept
    // whole, so 0 doesn't promise an unchanged name.
    BdValueRoom cut{};
    ident_value(text.substr(0, w - 1).c_str(), &cut);
    bool ok = dict_name_candidate_ok(c, object, &cut, &too_long);
    if (ok) mod_write(object, c->attribute, &cut);
    bd_value_release(&cut);
    if (ok) return 0;
  }
  // Two places are kept besides the suffix, one for the terminator and one for a digit. With width
  // 11 and suffix "_FK", 11 - 3 - 2 = 6 characters of the name remain. When the suffix leaves no
  // room, the base is the suffix alone.
  size_t keep = w > std::strlen(c->suffix) + 2 ? w - std::strlen(c->suffix) - 2 : 0;
  std::string base = text.substr(0, keep) + c->suffix;
  number_until_free(
      object, c->attribute,
      [&](uint32_t n) {
        std::string candidate(static_cast<size_t>(w) + 1, '\0');
        val_numbered_name(base.c_str(), candidate.data(), n, static_cast<uint16_t>(w - 1));
        // The buffer is filled out with zeros; going through c_str drops them, so that the
        // string's length is that of the name.
        return std::string(candidate.c_str());
      },
      [&](const BdValue* v) { return dict_name_candidate_ok(c, object, v, &too_long); });
  return 1;
}
