// base: open databases, their contexts, the unique-id generator and the schema layout.
//
// Every open document owns one base: its own objects (class extents and
// class-wide key indexes in a class block), its own undo and sub-logs and
// counters, all in a BdBaseContext held in a memory block whose handle is the
// base's identity. Exactly one base is current; the store, the transactions
// and the change walk work on the working record (the current context) and on
// bd_work (the working variables), which switching bases copies out to the old
// context and in from the new one. Bases opened on the same schema share its
// records; the layout of objects (attribute positions, layout flags, state
// bytes, slots, record sizes, key slots) is computed into those records once
// per schema, the first time it is loaded or a base is opened on it. A class
// reaches its part of the current base's class block through the part's
// offset, kept in the class record (bd_class_part). Closing a base frees
// every object, list and block it holds. Start with bd_base_open.
#pragma once

#include <cstdint>

#include "foundation/date.h"
#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Layout flags of an attribute (the word that replaces its rank).
constexpr uint16_t BD_LAYOUT_STORED = 0x0001;    // in the attribute area, with a state byte
constexpr uint16_t BD_LAYOUT_LINK = 0x0002;      // its type is a link type
constexpr uint16_t BD_LAYOUT_SLOT = 0x0004;      // a link held in an index slot
constexpr uint16_t BD_LAYOUT_MIN_SET = 0x0008;   // minimum cardinality not 0
constexpr uint16_t BD_LAYOUT_MIN_ONE = 0x0010;   // minimum cardinality 1
constexpr uint16_t BD_LAYOUT_MAX_ONE = 0x0020;   // maximum cardinality 1
constexpr uint16_t BD_LAYOUT_BOUNDED = 0x0040;   // maximum cardinality not many
constexpr uint16_t BD_LAYOUT_STATE_SHIFT = 7;
constexpr uint16_t BD_NO_STATE = 511;            // the state index of an attribute without one

constexpr uint16_t BD_TYPE_FILE_BASE = 9500;     // a type's number in saved images: this + code
constexpr uint16_t BD_CLASS_PART_BASE = 4;       // a class part: the extent slot, then key slots

// Reading the layout results.
inline uint16_t bd_attr_layout(const MetaAttributeRecord* a) { return a->rank(); }
inline uint16_t bd_attr_state_index(const MetaAttributeRecord* a) {
  return static_cast<uint16_t>(bd_attr_layout(a) >> BD_LAYOUT_STATE_SHIFT);
}
inline bool bd_attr_stored(const MetaAttributeRecord* a) { return bd_attr_layout(a) & BD_LAYOUT_STORED; }
inline bool bd_attr_in_slot(const MetaAttributeRecord* a) { return bd_attr_layout(a) & BD_LAYOUT_SLOT; }
// The byte offset of the class's part in a base's class block.
uint16_t bd_class_part_offset(const MetaClassRecord* cls);

// The context of a base, in its own memory block.
struct BdBaseContext {
  MmHandle self;             // 0 in the working record when no base is current
  MmHandle name;             // text naming the base, 0 none
  uint32_t schema;           // the image (its handle) the base was opened on
  MmHandle undo_head;
  MmHandle sub_head;
  uint16_t depth;
  uint32_t redo_count;
  uint32_t undo_limit;
  uint32_t step_count;
  MmHandle violations;       // paged array of violations, 0 none
  BdValueOf<DATE_STAMP_SIZE> scratch;  // a TS pair through which a new object gets its id
  MmHandle class_block;
  uint8_t* class_block_address;
  MmHandle key_parts;
  void* key_parts_address;
  uint16_t walk_mode;
};

// The working variables of the current base, filled by the context load and
// copied back by the context save.
struct BdWork {
  MmHandle undo_head;   // first object of the undo log, 0 empty
  MmHandle sub_head;    // first object of the sub-log, 0 empty
  uint16_t depth;       // transaction nesting
  uint32_t redo_count;
  uint32_t undo_limit;
  uint32_t step_count;
  MmHandle violations;
  BdValueOf<DATE_STAMP_SIZE> scratch;
};
extern BdWork bd_work;
// The working record of the current base (the fields used in place).
BdBaseContext& bd_context();

// One laid-out schema.
struct BdSchemaLayout {
  uint32_t schema;
  uint16_t class_block_size;
  MmHandle key_parts;          // a locked block of BdKeyPart entries
  void* key_parts_address;
};

// The store's module start and end (the last stage of the database's start).
void bd_store_init();
void bd_store_term();

// Opening, selecting and closing bases.
MmHandle bd_base_open(uint32_t schema);  // slot 36; 0 = the selected schema; raises mm's codes
void bd_base_close(MmHandle base);       // slot 37; another base or none becomes current; 256 not open
MmHandle bd_base_current();
// Makes the base current (0: only re-selects the current base's schema);
// answers the base current before. Raises 256 for a handle of no open base.
MmHandle bd_base_select(MmHandle base);
MmHandle bd_base_name_get(MmHandle base);
void bd_base_name_set(MmHandle base, MmHandle text);  // the base owns the text from now on
void bd_base_context_load(MmHandle base);
void bd_base_context_save();
// The open bases in opening order: the count, and base i.
uint32_t bd_base_count();
MmHandle bd_base_at(uint32_t i);

// Unique ids.
// A static stamp: the current moment, its year cut to the low 6 bits that the
// packed form holds (ids need only be unique), and a counter that advances at
// each call.
const DateStamp* bd_new_unique_id();
void bd_unique_id_reseed();  // the counter restarts at a random value

// Layout.
void bd_schema_layouts_init();  // the empty list of laid-out schemas
void bd_schema_layouts_term();  // frees the key-part buffers and the list
void bd_schema_layout(uint32_t schema, BdSchemaLayout* out);
// The operations stacked over the compiled-table layer's load and select.
MmHandle bd_schema_load_hook(uint16_t header_id, ResResolver resolver, const ResContextEntry* context);
MmHandle bd_schema_select_hook(MmHandle image);

// The class block of the current base.
// The address of the class's part (its extent slot, then its key slots).
uint8_t* bd_class_part(const MetaClassRecord* cls);
// The shared false value: a BOOL, not null, payload 0.
const BdValue* bd_false();
