// The layout of a schema: where each class keeps its attributes, state bytes,
// slots and key indexes, computed into the schema's records once per schema.
#include <algorithm>
#include <vector>

#include "foundation/arr.h"
#include "foundation/res_image.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/key.h"
#include "objectdb/object.h"

namespace {

constexpr uint16_t kSpace = 1;
constexpr uint16_t kLayoutsPerPage = 64;

MmHandle g_layouts = 0;  // BdSchemaLayout entries, one per laid-out schema

template <uint16_t Offset, class R>
void put(R* record, uint64_t value) {
  record->field[meta_field<R::kTable, Offset>()].number = value;
}

template <uint16_t Offset, class R>
void clear_slot(R* record) {
  record->field[meta_field<R::kTable, Offset>()].slot = nullptr;
}

void clear_not_null(MetaAttributeRecord* a) { put<12>(a, a->number<12>() & ~uint64_t{BD_ATTR_NOT_NULL}); }

uint16_t width_of(const MetaAttributeRecord* a) { return a->type() ? a->type()->width() : 0; }

bool is_compound(const MetaAttributeRecord* a) { return a->type() && a->type()->composite(); }

// Minimum and maximum cardinality of a link attribute, "many" as 0xFFFF.
void cardinality(const MetaAttributeRecord* a, uint16_t* min, uint16_t* max) {
  *min = 0;
  *max = META_CARD_MANY;
  uint16_t code = a->type()->code();
  if (code == VAL_ROLE || code == VAL_CHOIX) {
    if (const MetaCollectionRecord* c = a->collection()) {
      *max = static_cast<uint16_t>(c->number<12>());
      *min = static_cast<uint16_t>(c->number<14>());
    }
  } else if (const MetaLinkRecord* l = a->link()) {
    *min = l->min();
    *max = l->max();
  }
}

uint16_t with_state(uint16_t flags, uint16_t index) {
  return static_cast<uint16_t>((flags & ((1u << BD_LAYOUT_STATE_SHIFT) - 1)) |
                               (index << BD_LAYOUT_STATE_SHIFT));
}

// Steps a to d for one class; answers its record size before key slots.
void lay_out_class(MetaClassRecord* cls) {
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) put<94>(attrs[i], 0);
  // Compounds first: a compound's payload is its components side by side;
  // room for its whole type is kept even when its components come to less,
  // so that reading the compound never runs past its area.
  uint16_t area = 0;
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    MetaAttributeRecord* a = attrs[i];
    if (!is_compound(a)) continue;
    put<94>(a, BD_LAYOUT_STORED);
    put<86>(a, area);
    uint16_t start = area;
    MetaList<MetaAttributeRecord> parts = a->components();
    for (uint16_t k = 0; k < parts.size(); ++k) {
      put<94>(parts[k], BD_LAYOUT_STORED);
      put<86>(parts[k], area);
      area = static_cast<uint16_t>(area + width_of(parts[k]));
    }
    area = std::max<uint16_t>(area, static_cast<uint16_t>(start + width_of(a)));
  }
  for (uint16_t i = 0; i < attrs.size(); ++i)
    if (!bd_attr_stored(attrs[i])) put<94>(attrs[i], with_state(0, BD_NO_STATE));
  // Then every attribute in list order: state bytes, links and their slots.
  uint16_t states = 0;
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    MetaAttributeRecord* a = attrs[i];
    uint16_t flags = bd_attr_layout(a);
    bool link = a->type() && a->type()->is_link();
    if (link) flags |= BD_LAYOUT_LINK;
    if (flags & BD_LAYOUT_STORED) {
      put<94>(a, with_state(flags, states++));
      continue;
    }
    bool in_slot = false;
    if (link) {
      // A link is held to its cardinalities, not to the null flag; nor is
      // the key attribute that mirrors it, which is null exactly when the
      // link is.
      clear_not_null(a);
      if (a->key_attribute()) clear_not_null(a->key_attribute());
      in_slot = a->key_attribute() == nullptr;
      if (in_slot) flags |= BD_LAYOUT_SLOT;
      uint16_t min = 0, max = 0;
      cardinality(a, &min, &max);
      if (min != 0) flags |= BD_LAYOUT_MIN_SET;
      if (min == 1) flags |= BD_LAYOUT_MIN_ONE;
      if (max == 1) flags |= BD_LAYOUT_MAX_ONE;
      if (max != META_CARD_MANY) flags |= BD_LAYOUT_BOUNDED;
    }
    if (in_slot) {
      put<94>(a, flags);
      continue;
    }
    put<94>(a, with_state(static_cast<uint16_t>(flags | BD_LAYOUT_STORED), states++));
    put<86>(a, area);
    area = static_cast<uint16_t>(area + width_of(a));
  }
  uint16_t slot = static_cast<uint16_t>(BD_OBJ_HEADER + 2 * area + ((states + 1) & ~1));
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    MetaAttributeRecord* a = attrs[i];
    if ((bd_attr_layout(a) & (BD_LAYOUT_LINK | BD_LAYOUT_SLOT)) != (BD_LAYOUT_LINK | BD_LAYOUT_SLOT))
      continue;
    put<86>(a, slot);
    slot = static_cast<uint16_t>(slot + sizeof(MmHandle));
  }
  put<100>(cls, states);
  put<42>(cls, area);
  put<98>(cls, slot);
}

// Switches off the part of a link-ordered key that names its link (or the
// link's mirrored key attribute): the owner's index implies it.
void switch_off_link_part(MetaKeyRecord* key) {
  const MetaAttributeRecord* link = key->scope()->attribute();
  const MetaAttributeRecord* mirrored = link ? link->key_attribute() : nullptr;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    if (a && (a == link || a == mirrored)) put<14>(parts[i], BD_ORDER_OFF);
  }
}

void lay_out(BdSchemaLayout* out) {
  for (uint16_t i = 0; i < meta_count(META_T_TYPE); ++i) {
    MetaTypeRecord* t = meta_record<MetaTypeRecord>(i);
    put<42>(t, BD_TYPE_FILE_BASE + t->code());
  }
  for (uint16_t i = 0; i < meta_count(META_T_KEY); ++i) {
    MetaKeyRecord* k = meta_record<MetaKeyRecord>(i);
    if (k->kind() == META_KEY_IDENTIFIER && k->rank() == 1) {
      put<4>(k, 1);
      put<0>(k, BD_KEY_UNIQUE);
    }
  }
  uint16_t classes = meta_count(META_T_CLASS);
  std::vector<uint16_t> part_size(classes, BD_CLASS_PART_BASE);
  uint32_t block_size = 0;
  for (uint16_t i = 0; i < classes; ++i) {
    lay_out_class(meta_record<MetaClassRecord>(i));
    block_size += BD_CLASS_PART_BASE;
  }
  uint16_t max_parts = 1;
  for (uint16_t i = 0; i < meta_count(META_T_KEY); ++i) {
    MetaKeyRecord* k = meta_record<MetaKeyRecord>(i);
    if (!k->maintained() || !k->owner_class()) continue;
    if (k->scope() && k->scope()->target()) {
      switch_off_link_part(k);
      MetaClassRecord* owner = k->scope()->target();
      put<2>(k, owner->record_size());
      put<98>(owner, owner->record_size() + sizeof(MmHandle));
    } else {
      uint16_t c = static_cast<uint16_t>((k->owner_class()->field - meta_schema()[META_T_CLASS].first) /
                                         meta_schema()[META_T_CLASS].stride);
      put<2>(k, part_size[c]);
      part_size[c] = static_cast<uint16_t>(part_size[c] + sizeof(MmHandle));
      block_size += sizeof(MmHandle);
    }
    max_parts = std::max(max_parts, bd_key_part_count(k));
  }
  if (block_size > MM_MAX_BLOCK) err_raise(MM_ERR_TOO_BIG);
  out->key_parts = mm_alloc(kSpace, max_parts * sizeof(BdKeyPart));
  out->key_parts_address = *mm_lock(out->key_parts, 1);
  uint32_t offset = 0;
  for (uint16_t i = 0; i < classes; ++i) {
    MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
    put<76>(cls, offset);
    offset += part_size[i];
    clear_slot<72>(cls);
  }
  for (uint16_t i = 0; i < meta_count(META_T_ATTRIBUTE); ++i)
    clear_slot<98>(meta_record<MetaAttributeRecord>(i));
  out->class_block_size = static_cast<uint16_t>(block_size);
}

}  // namespace

void bd_schema_layouts_init() {
  arr_create(&g_layouts, 0, sizeof(BdSchemaLayout), kLayoutsPerPage, 0);
}

void bd_schema_layouts_term() {
  uint32_t n = arr_count(g_layouts);
  for (uint32_t i = 0; i < n; ++i) {
    BdSchemaLayout l;
    arr_get(g_layouts, i, &l, 1);
    mm_unlock(l.key_parts, 0);
    mm_release(l.key_parts, 0);
  }
  arr_destroy(g_layouts);
  g_layouts = 0;
}

void bd_schema_layout(uint32_t schema, BdSchemaLayout* out) {
  uint32_t n = arr_count(g_layouts);
  for (uint32_t i = 0; i < n; ++i) {
    arr_get(g_layouts, i, out, 1);
    if (out->schema == schema) return;
  }
  // The records laid out are those of the schema, current while this runs.
  MmHandle previous = res_image_current().self;
  if (previous != schema) res_image_select(schema);
  BdSchemaLayout layout{};
  layout.schema = schema;
  ErrCode code = err_catch([&] {
    lay_out(&layout);
    arr_insert(g_layouts, ARR_END, &layout, 1);
  });
  if (previous && previous != schema) res_image_select(previous);
  if (code) {
    if (layout.key_parts) {
      mm_unlock(layout.key_parts, 0);
      mm_release(layout.key_parts, 0);
    }
    err_raise(code);
  }
  *out = layout;
}
