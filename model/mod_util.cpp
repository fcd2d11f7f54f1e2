/*
 * Wraps object store calls so that model code can find schema entries by name, take values out of
 * a trigger event, and read, write or list objects without unpacking payloads or driving cursors.
 * Lookups raise instead of returning null, so their results can go straight into the other calls.
 * The typed readers go through mod_read and turn null into zero or empty. The writers build a
 * value and pass it to bd_modifier; for by-reference types they must also supply the reference the
 * store keeps.
 */
#include "model/mod_util.h"

#include "shell/shell_desc.h"

#include <cstring>

#include "foundation/coll.h"
#include "foundation/err.h"
#include "foundation/val.h"
#include "foundation/intl.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"

// Looking up the schema.

const MetaAttributeRecord* mod_attr(const MetaClassRecord* cls, const char* name) {
  // A null class takes the same path as an unknown name, so both raise.
  const MetaAttributeRecord* a = cls ? bd_class_attr_by_name(cls, name) : nullptr;
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

const MetaAttributeRecord* mod_attr(const char* cls, const char* name) { return mod_attr(mod_class(cls), name); }

const MetaClassRecord* mod_class(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(BD_ERR_INVALID);
  return c;
}

// Changes.

void mod_change_new(const MetaAttributeRecord* attr, BdValueRoom* out) {
  BdValueRoom pair{};
  bd_change_attr_read(attr, &pair);
  *out = BdValueRoom{};
  bd_value_copy(out, &pair);
  // With the marker cleared, the copy stands as a plain value rather than half of a change.
  out->change = 0;
}

BdObjectKey mod_event_object(const BdTriggerEvent* event) {
  BdObjectKey k{};
  bd_key_set(&k, bd_key_handle(&event->change->object));
  return k;
}

void mod_now(BdValueRoom* out) {
  DateTime now{};
  date_now(&now);
  DatePacked packed = 0;
  date_pack(packed, now);
  *out = BdValueRoom{};
  bd_value_set(out, VAL_PKDATE, &packed);
}

// Values.

BdObjectKey mod_create(const MetaClassRecord* cls) {
  BdObjectKey o{};
  bd_service<BD_SVC_CREATE>(&o, cls);
  return o;
}

void mod_read(const BdValue* object, const MetaAttributeRecord* attr, BdValueRoom* out) {
  *out = BdValueRoom{};
  bd_op(bd_consulter, object, attr, static_cast<BdValue*>(out));
}

BdObjectKey mod_read_link(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  mod_read(object, attr, &v);
  BdObjectKey k{};
  // The handle is taken only from a non-null value; a null link gives handle 0.
  bd_key_set(&k, v.null ? 0 : bd_key_handle(&v));
  return k;
}

void mod_write(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* value) {
  BdValueRoom v{};
  bd_value_copy(&v, value);
  v.change = 0;
  // The caller keeps its own reference, so the copy needs another one for the store.
  // mod_write_text adds none because it hands over the block it has just made.
  if (!v.null && attr->type()->by_reference()) bd_value_addref(&v);
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
}

std::string mod_read_text(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  mod_read(object, attr, &v);
  MmHandle h = v.null ? 0 : bd_key_handle(&v);
  return h ? std::string(static_cast<const char*>(mm_deref(h, 0))) : std::string();
}

uint16_t mod_is_set(const BdValue* value) {
  if (!value || value->null) return 0;
  // The whole width is scanned, so a value whose first payload element is zero can still count as
  // set.
  uint16_t w = bd_value_width(value);
  for (uint16_t i = 0; i < w; ++i)
    if (value->payload()[i]) return 1;
  return 0;
}

uint16_t mod_read_text(const BdValue* object, const MetaAttributeRecord* attr, char* buffer, size_t size) {
  BdValueRoom v{};
  mod_read(object, attr, &v);
  MmHandle h = v.null ? 0 : bd_key_handle(&v);
  // Emptied before the null test, so a caller that ignores the result still finds a terminated
  // string.
  if (size) buffer[0] = 0;
  if (!h) return 0;
  val_text_copy(buffer, static_cast<const char*>(mm_deref(h, 0)), size);
  return 1;
}

void mod_write_text(const BdValue* object, const MetaAttributeRecord* attr, const char* text) {
  BdValueRoom v{};
  if (!text) {
    bd_value_set(&v, attr->type()->code(), nullptr);
    bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
    return;
  }
  MmHandle h = val_text_new(text);
  bd_value_set(&v, attr->type()->code(), &h);
  ErrCode code = err_catch([&] { bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v)); });
  if (code) {
    // The failed write did not take the new text block, so it is released here before the error
    // goes on.
    bd_value_release(&v);
    err_raise(code);
  }
}

uint32_t mod_read_number(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  mod_read(object, attr, &v);
  uint32_t n = 0;
  // Copies at most four bytes over a zeroed number, without sign extension: a two-byte payload FF
  // FF reads as 65535.
  if (!v.null) std::memcpy(&n, v.payload(), bd_value_width(&v) < sizeof n ? bd_value_width(&v) : sizeof n);
  return n;
}

void mod_write_number(const BdValue* object, const MetaAttributeRecord* attr, uint32_t value) {
  // Eight zeroed bytes leave defined padding after the four of the number if the attribute's type
  // is wider.
  uint8_t payload[8] = {};
  std::memcpy(payload, &value, sizeof value);
  BdValueRoom v{};
  bd_value_set(&v, attr->type()->code(), payload);
  bd_op(bd_modifier, object, attr, static_cast<BdValue*>(&v));
}

bool mod_same_name(const char* a, const char* b) { return coll_compare(a, b, COLL_TO_UPPER | COLL_UNACCENT, 0) == 0; }

MmHandle mod_subscribe(uint16_t mask, BdTriggerFn callback, const MetaClassRecord* const* cls,
                       const std::vector<const MetaAttributeRecord*>& attrs) {
  BdTriggerLists l;
  if (mask & BD_TRG_CLASS_LIST) {
    l.classes = cls;
    l.class_count = 1;
  }
  if (mask & BD_TRG_ATTR_LIST) {
    l.attributes = attrs.data();
    l.attr_count = static_cast<uint16_t>(attrs.size());
  }
  return bd_trigger_add(mask, callback, l);
}

namespace {

// The occurrences a cursor delivers into o, the cursor closed whatever happens.
std::vector<BdObjectKey> collect(BdCursor c, const BdObjectKey& o) { return shell_collect_keys(c, o); }

}  // namespace

std::vector<BdObjectKey> mod_related(const BdValue* object, const MetaAttributeRecord* role) {
  if (!object || object->null) return {};
  BdObjectKey o{};
  // The cursor delivers into o and collect holds a reference to that same variable, so both must
  // name one object.
  return collect(bd_cursor_open(bd_generic_join, object, role, static_cast<BdValue*>(&o)), o);
}

std::vector<BdObjectKey> mod_all(const MetaClassRecord* cls) {
  BdObjectKey o{};
  return collect(bd_cursor_open(bd_generic_table, cls, static_cast<BdValue*>(&o)), o);
}
