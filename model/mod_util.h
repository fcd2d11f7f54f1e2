// mod_util: the small helpers that the files of the model semantics share:
// finding a class's attribute by name, reading the new half of a change,
// the packed current moment, and visiting the occurrences a role reaches.
//
// The visit collects the occurrences first and calls back after the cursor
// is closed, so that the callback may write to them. Raises 256 (through
// mod_attr) when the compiled meta-dictionary lacks an attribute the model
// semantics rely on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "objectdb/meta.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"

// The class's attribute of that name; raises 256 when it has none.
const MetaAttributeRecord* mod_attr(const MetaClassRecord* cls, const char* name);
const MetaAttributeRecord* mod_attr(const char* cls, const char* name);
// The class of that name; raises 256 when there is none.
const MetaClassRecord* mod_class(const char* name);

// The new half of an attribute of the object the change walk visits.
void mod_change_new(const MetaAttributeRecord* attr, BdValueRoom* out);
// The key of the changed object (a plain key, not a pair).
BdObjectKey mod_event_object(const BdTriggerEvent* event);

// A PKDATE value of the current moment (not null).
void mod_now(BdValueRoom* out);

// A new occurrence of the class, in the caller's transaction.
BdObjectKey mod_create(const MetaClassRecord* cls);

// Reads and writes of one attribute (direct mode, each write its own
// transaction nested in the caller's).
void mod_read(const BdValue* object, const MetaAttributeRecord* attr, BdValueRoom* out);
void mod_write(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* value);
// The object a link-to-one reaches; a key of handle 0 for none.
BdObjectKey mod_read_link(const BdValue* object, const MetaAttributeRecord* attr);
// The whole text of a text attribute, however long (empty for null).
std::string mod_read_text(const BdValue* object, const MetaAttributeRecord* attr);
// 1 when the value is not null and its first payload word is non-zero.
uint16_t mod_is_set(const BdValue* value);
// Texts: the read answers 0 for null, else 1 with the text copied; the write
// stores a null value for a null text.
uint16_t mod_read_text(const BdValue* object, const MetaAttributeRecord* attr, char* buffer, size_t size);
void mod_write_text(const BdValue* object, const MetaAttributeRecord* attr, const char* text);
// A number of up to four bytes (0 for null), and a write of one.
uint32_t mod_read_number(const BdValue* object, const MetaAttributeRecord* attr);
void mod_write_number(const BdValue* object, const MetaAttributeRecord* attr, uint32_t value);
// Names compare as the dictionary compares them: ignoring case and accents.
bool mod_same_name(const char* a, const char* b);

// A subscription over one class (BD_TRG_CLASS_LIST) and the attributes
// (BD_TRG_ATTR_LIST) that the mask announces; bd_trigger_add copies them.
MmHandle mod_subscribe(uint16_t mask, BdTriggerFn callback, const MetaClassRecord* const* cls,
                       const std::vector<const MetaAttributeRecord*>& attrs);

// The occurrences that a role reaches from the object.
std::vector<BdObjectKey> mod_related(const BdValue* object, const MetaAttributeRecord* role);
// Every occurrence of the class in the current base.
std::vector<BdObjectKey> mod_all(const MetaClassRecord* cls);
