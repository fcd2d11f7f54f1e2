// Occurrences described by resource lists: templates and object lists.
//
// A template list (type 2000, id = the template id):
// | entry | text                                                             |
// |-------|------------------------------------------------------------------|
// | 0     | the class code, decimal                                          |
// | 1..n  | an attribute code, optionally a blank and the caller's value k   |
// An object list:
// | 0     | the template id                                                  |
// | 1..m  | the text of attribute i (m <= n; empty or missing: null)         |
// A link text names an object list created earlier in the same run; a
// TEXTE text is the id of a type-3000 text (an empty text gives null).

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/res.h"
#include "foundation/val.h"
#include "model/dict.h"
#include "model/mod_util.h"
#include "objectdb/op.h"

namespace {

// Bound entries: only 1 to 31 can take a caller's value.
constexpr uint16_t kMaxBound = 31;

std::string entry(uint16_t list, uint16_t i) {
  char text[VAL_TEXT_BUFFER + 16];
  res_list_string(text, sizeof text, list, i);
  return text;
}

uint16_t count_of(uint16_t list) {
  uint16_t n = 0;
  res_list_count(&n, list);
  return n;
}

// A decimal number of a list entry; a damaged entry is refused as a bad
// resource rather than read as 0.
uint32_t decimal(const std::string& text) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || (end && *end && *end != ' ')) err_raise(RES_ERR_MISSING);
  return static_cast<uint32_t>(v);
}

}  // namespace

void dict_template_set_init(DictTemplateSet* set) { *set = DictTemplateSet{}; }

void dict_template_set_free(DictTemplateSet* set) {
  set->templates.clear();
  set->created.clear();
}

DictTemplate dict_template_compile(uint16_t id) {
  uint16_t n = count_of(id);
  if (n == 0) err_raise(RES_ERR_MISSING);
  DictTemplate t{};
  t.cls = bd_class_by_code(decimal(entry(id, 0)));
  if (!t.cls) err_raise(BD_ERR_INVALID);
  for (uint16_t i = 1; i < n; ++i) {
    std::string e = entry(id, i);
    size_t blank = e.find(' ');
    const MetaAttributeRecord* a = bd_class_attr_by_code(t.cls, decimal(e.substr(0, blank)));
    if (!a) err_raise(BD_ERR_INVALID);
    int32_t k = -1;
    if (blank != std::string::npos) {
      if (i > kMaxBound) err_raise(RES_ERR_MISSING);
      k = static_cast<int32_t>(decimal(e.substr(blank + 1)));
    }
    t.attrs.push_back(a);
    t.bound.push_back(k);
  }
  return t;
}

const DictTemplate& dict_template_find_or_compile(DictTemplateSet* set, uint16_t id) {
  auto it = set->templates.find(id);
  if (it == set->templates.end()) it = set->templates.emplace(id, dict_template_compile(id)).first;
  return it->second;
}

void dict_template_value_from_text(const MetaAttributeRecord* attr, const char* text, BdValueRoom* out) {
  const MetaTypeRecord* type = attr->type();
  uint16_t code = type->code();
  *out = BdValueRoom{};
  bd_value_set(out, code, nullptr);
  if (!text || !*text) return;
  if (code == VAL_TEXTE) {
    MmHandle h = 0;
    res_text_load(&h, static_cast<uint16_t>(decimal(text)));
    if (!*static_cast<const char*>(mm_deref(h, 0))) {
      mm_release(h, 0);
      return;
    }
    bd_value_set(out, code, &h);
    return;
  }
  const MetaRoutineRecord* from = type->from_text();
  ResRoutine f = from ? from->routine() : nullptr;
  if (!f || code == VAL_RECT || code == VAL_POINT || code == VAL_FONTE || code == VAL_COULEUR)
    err_raise(VAL_ERR_NO_TYPE);
  uint8_t payload[BD_WIDEST] = {};
  reinterpret_cast<ValFromText>(f)(payload, text);
  bd_value_set(out, code, payload);
}

void dict_create_template_objects(DictTemplateSet* set, BdObjectKey* out, uint16_t first, uint16_t last,
                                  std::initializer_list<const BdValue*> values) {
  DictTemplateSet temporary;
  DictTemplateSet* s = set ? set : &temporary;
  std::vector<const BdValue*> given(values);
  for (uint32_t l = first; l <= last; ++l) {
    uint16_t list = static_cast<uint16_t>(l);
    uint16_t m = count_of(list);
    if (m == 0) err_raise(RES_ERR_MISSING);
    const DictTemplate& t = dict_template_find_or_compile(s, static_cast<uint16_t>(decimal(entry(list, 0))));
    BdObjectKey o = mod_create(t.cls);
    for (size_t j = 0; j < t.attrs.size(); ++j) {
      const MetaAttributeRecord* a = t.attrs[j];
      if (t.bound[j] >= 0) {
        if (static_cast<size_t>(t.bound[j]) >= given.size()) err_raise(BD_ERR_INVALID);
        mod_write(&o, a, given[t.bound[j]]);
        continue;
      }
      std::string text = j + 1 < m ? entry(list, static_cast<uint16_t>(j + 1)) : "";
      if (text.empty()) continue;
      BdValueRoom v{};
      if (a->type()->code() == VAL_CONN_1) {
        auto it = s->created.find(static_cast<uint16_t>(decimal(text)));
        if (it == s->created.end()) err_raise(MOD_ERR_TEMPLATE_LINK);
        BdObjectKey k{};
        bd_key_set(&k, it->second);
        mod_write(&o, a, &k);
        continue;
      }
      dict_template_value_from_text(a, text.c_str(), &v);
      if (v.null) continue;
      bd_op(bd_modifier, static_cast<const BdValue*>(&o), a, static_cast<BdValue*>(&v));
    }
    s->created[list] = bd_key_handle(&o);
  }
  *out = BdObjectKey{};
  auto it = s->created.find(first);
  bd_key_set(out, it == s->created.end() ? 0 : it->second);
}
