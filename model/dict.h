// dict: the project dictionary's services to other subsystems: unique
// names, the common-item verification, and the occurrences that resource
// lists describe.
//
// Unique names (dict_names.cpp) compare ignoring case and number a name
// that clashes ("PERSON.1", "PERSON.2" ...); every numbering stops at
// DICT_NAME_COUNTER_MAX with MOD_ERR_NO_FREE_NAME rather than searching on.
// The verification (dict_verify.cpp) asks, kind by kind, whether to go on
// when occurrences lack a common item; its options live for the run. The
// templates (dict_template.cpp) create occurrences from type-2000 lists:
// a template list names a class and attributes, an object list gives the
// values as texts, and a later object list links to an earlier one of the
// same run. Start with mod_store_unique_name and dict_create_template_objects.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/err.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "windowing/win.h"

// Error codes.
constexpr ErrCode MOD_ERR_NO_FREE_NAME = 8031;    // every numbered candidate of a name is taken
constexpr ErrCode MOD_ERR_TEMPLATE_LINK = 8032;   // an object list links to one not created before it

// Unique names.
constexpr uint32_t DICT_NAME_COUNTER_MAX = 9999;  // the last number a numbered name takes
constexpr uint16_t DICT_NAME_BASE = 236;          // characters kept of a name that is numbered

// 1 when no other occurrence of the owner's list bears the name (ignoring
// case); 1 for the classes without an owner list.
uint16_t dict_name_is_unique(const MetaAttributeRecord* attr, const BdValue* object, const BdValue* owner,
                             const BdValue* name);
// Writes the name, numbered when it clashes; 1 when it had to number it.
// Raises MOD_ERR_NO_FREE_NAME when every number up to the maximum is taken.
uint16_t mod_store_unique_name(const MetaAttributeRecord* attr, const BdValue* object, const BdValue* owner,
                               const BdValue* name);

// A name context of a generator: the name must be unique within the
// context occurrence, fit the width, and is numbered with the suffix.
using DictNameTest = uint16_t (*)(const MetaAttributeRecord* attr, const BdValue* object, const BdValue* context,
                                  const MetaAttributeRecord* role, const BdValue* name);
struct DictNameContext {
  const MetaAttributeRecord* attribute;
  BdObjectKey context;
  const MetaAttributeRecord* role;
  DictNameTest test;
  uint16_t width;       // room of the name with its NUL
  char suffix[8];
};
// 0 (the context unfilled) when the attribute is not an IDENT; else 1.
uint16_t dict_name_context_prepare(const MetaAttributeRecord* attr, const BdValue* context, uint16_t width,
                                   const char* suffix, DictNameContext* out);
// 1 when the name fits and is free; a name too long sets *too_long.
uint16_t dict_name_candidate_ok(const DictNameContext* c, const BdValue* object, const BdValue* name,
                                uint16_t* too_long);
// Writes the name, cut and numbered as needed; 1 when it had to number it.
// Raises MOD_ERR_NO_FREE_NAME past the last counter.
uint16_t dict_make_unique_name(const DictNameContext* c, const BdValue* object, const BdValue* name);
// 1 when no occurrence reached from the context through the role bears the name.
uint16_t dict_name_free_in_context(const MetaAttributeRecord* attr, const BdValue* object, const BdValue* context,
                                   const MetaAttributeRecord* role, const BdValue* name);

// Common-item verification.
constexpr uint16_t DICT_DIALOG_COMMON_ITEMS = 23108;
constexpr uint16_t DICT_STRING_NOT_LINKED = 23108;
constexpr uint16_t DICT_STRING_DATA_ELEMENT = 23109;
constexpr uint16_t DICT_ID_DATA_ELEMENTS = 5, DICT_ID_CHARACTERISTICS = 6, DICT_ID_MODEL_KIND = 7;

void dict_common_item_options_get(uint16_t* data_elements, uint16_t* characteristics, uint16_t* model_kind);
void dict_common_item_options_set(uint16_t data_elements, uint16_t characteristics, uint16_t model_kind);
// 0 on Cancel, else 1 (OK stores the check boxes; the close box does not).
uint16_t dict_common_item_check_dialog(pl::HWND owner);
int16_t dict_common_item_dialog_event(pl::HWND dialog, WinEvent* event);
// 1 to go on, 0 when the user chose to stop.
uint16_t dict_verify_common_items(const BdValue* project, const BdValue* representation);
// 1 when the model kind exists: its display name, its link to common items
// and the model's list of it.
uint16_t dict_model_kind_of_common_items(char* name, uint16_t size, const MetaAttributeRecord** link,
                                         const MetaAttributeRecord** list_role);

// Templates.
constexpr uint16_t DICT_LIST_SOURCES = 8601;   // the representation "Sources"
constexpr uint16_t DICT_LIST_SOURCE = 8603;    // the component category "Source"

struct DictTemplate {
  const MetaClassRecord* cls;
  std::vector<const MetaAttributeRecord*> attrs;  // entries 1 to n
  std::vector<int32_t> bound;                     // the caller's value number, -1 for a text
};
struct DictTemplateSet {
  std::map<uint16_t, DictTemplate> templates;     // by template id
  std::map<uint16_t, MmHandle> created;           // object list id -> occurrence
};
void dict_template_set_init(DictTemplateSet* set);
void dict_template_set_free(DictTemplateSet* set);
const DictTemplate& dict_template_find_or_compile(DictTemplateSet* set, uint16_t id);
// Reads a template list; raises 1282 when it is missing, 256 for a code of
// no class or attribute.
DictTemplate dict_template_compile(uint16_t id);
// The value of a text for an attribute (empty: null); raises 360 for a type
// that has no text form here.
void dict_template_value_from_text(const MetaAttributeRecord* attr, const char* text, BdValueRoom* out);
// Creates one occurrence per object list from first to last; *out names the
// first. Raises MOD_ERR_TEMPLATE_LINK for a link to a list not created before.
void dict_create_template_objects(DictTemplateSet* set, BdObjectKey* out, uint16_t first, uint16_t last,
                                  std::initializer_list<const BdValue*> values);
