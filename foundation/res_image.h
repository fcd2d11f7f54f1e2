// res_image: compiled-table images: the loader of the type-1000 resources.
//
// The meta-dictionary and the screens ship as forty tables of fixed-size
// records, a string area and a vector area, described by header resource 1000
// (the stored form is documented in res_image.cpp). A load copies every
// resource into locked platform memory and keeps those bytes exactly as
// stored; since a 4-byte address field cannot hold an address here, it then
// builds beside them a typed model of every table: each record becomes an
// array of 8-byte cells, one per field, holding the plain value, the string,
// the record, the list (ResList) or the routine that the field names. The
// table descriptors of the model (ResTableDesc) are what the Parts call the
// descriptor array; for the meta-dictionary image it is the MetaSchema.
// Record addresses are cell addresses: record i of table k is
// desc.first + i x desc.stride. Every count, offset and index read from the
// resources is checked before use; a damaged or missing resource raises 768
// and leaves every image already loaded as it was.
//
// One image is current (res_image_current). The five operations load,
// relocate, unload, spare and select are replaceable through res_image_hook;
// a module that replaces one keeps the routine it displaced and calls it, so
// the last installed runs first. Start with res_image_load.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "foundation/res_image_layout.h"
#include "platform/types.h"

// Error codes.
constexpr ErrCode RES_ERR_TABLES = 768;  // a type-1000 resource is missing, damaged or has no memory

// Resource ids.
constexpr uint16_t RES_TABLES_TYPE = 1000;    // the resource type of the compiled tables
constexpr uint16_t RES_HEADER_ID = 1000;      // the header; table k is RES_HEADER_ID + 1 + k
constexpr uint16_t RES_COPY_PIECE = 16384;    // bytes copied from a resource at a time

// A routine bound by the resolver; callers cast it to the routine's own type.
using ResRoutine = void (*)();
using ResResolver = ResRoutine (*)(uint16_t number);

struct ResList;

// One field of a record in memory. Which member holds the value follows from
// the field's kind: number for the plain kinds (signed kinds sign-extended)
// and for kind 12 when no resolver was given; text for kind 8; record for
// kinds 9 and 14 (null for none); list for kind 10; routine for kind 12;
// slot for the run-time kinds 11 and 15, which the program fills.
struct ResCell {
  union {
    uint64_t number;
    const char* text;
    ResCell* record;
    const ResList* list;
    ResRoutine routine;
    void* slot;
  };
};

// A list of records: a vector of the vector area. Never null in a cell: an
// empty list has count 0.
struct ResList {
  uint16_t count;
  ResCell* const* items;

  ResCell* operator[](uint16_t i) const { return items[i]; }
  ResCell* const* begin() const { return items; }
  ResCell* const* end() const { return items + count; }
};

// One table of an image, or one of the two areas (descriptors N and N + 1).
struct ResTableDesc {
  uint16_t field_count;
  const ResFieldKind* fields;  // the field descriptors of the header
  uint16_t record_count;       // for the areas: strings or vectors
  uint16_t record_size;        // bytes of a stored record (0 for the areas)
  pl::HGLOBAL handle;          // platform memory of the stored bytes, 0 when none
  const uint8_t* stored;       // the stored bytes, as the resource holds them
  uint32_t stored_size;
  ResCell* first;              // the first record in memory (null when none)
  ResCell* end;                // just behind the last record
  uint16_t stride;             // cells per record in memory
};

// The record of one image, kept in its memory block; the current image's is
// copied into a global record.
struct ResModel;
struct ResImage {
  MmHandle self;
  pl::HGLOBAL header;    // platform memory of the header resource
  uint16_t table_count;  // N
  ResTableDesc* tables;  // descriptors 0 to N + 1
  ResModel* model;       // what the image owns in native memory
};

// A caller's request to receive the record addresses of a table: the array
// gets one address per record. A list of these ends with table 0.
struct ResContextEntry {
  uint16_t table;
  ResCell** records;
};

// The five replaceable operations.
using ResLoadOp = MmHandle (*)(uint16_t header_id, ResResolver resolver,
                               const ResContextEntry* context);
using ResRelocateOp = void (*)(MmHandle image, ResResolver resolver,
                               const ResContextEntry* context);
using ResUnloadOp = void (*)(MmHandle image);
using ResSpareOp = void (*)();
using ResSelectOp = MmHandle (*)(MmHandle image);

enum ResImageSlot : uint16_t {
  RES_OP_LOAD = 0,
  RES_OP_RELOCATE = 1,
  RES_OP_UNLOAD = 2,
  RES_OP_SPARE = 3,
  RES_OP_SELECT = 4,
};
constexpr uint16_t RES_OP_COUNT = 5;

// A routine of one slot: the member named after the slot is the one used.
union ResImageOp {
  ResLoadOp load;
  ResRelocateOp relocate;
  ResUnloadOp unload;
  ResSpareOp spare;
  ResSelectOp select;
};

// The module (entry 4 of the module table).
void res_image_module_init();  // the empty list of loaded images
void res_image_module_term();  // unloads what is left, destroys the list

// Loading and switching images.
// Loads the image of a header resource through the load slot and makes it
// current through the select slot, so that every select routine sees the
// switch; answers it. Raises 768 (and what the memory manager raises).
MmHandle res_image_load(uint16_t header_id, ResResolver resolver, const ResContextEntry* context);
// Stores the routine of a slot in *previous (when not null) and installs
// *routine (when not null). Slots beyond 4 are ignored.
void res_image_hook(uint16_t slot, const ResImageOp* routine, ResImageOp* previous);
// The record of the current image (all zero before the first load).
const ResImage& res_image_current();
// Counts the loads, relocations and unloads of images: what is kept from an
// image's records (an index of its names) is good while this stays, since an
// image loaded after another was unloaded may take the same addresses.
uint32_t res_image_generation();

// The default routines of the slots.
MmHandle res_image_load_default(uint16_t header_id, ResResolver resolver,
                                const ResContextEntry* context);  // raises 768
void res_image_relocate(MmHandle image, ResResolver resolver,
                        const ResContextEntry* context);          // raises 768
void res_image_unload(MmHandle image);
MmHandle res_image_select(MmHandle image);  // answers the image current before

// Reading the tables.
// Descriptor k of an image (tables 0 to N - 1, then the two areas); null beyond.
ResTableDesc* res_table_desc(MmHandle image, uint16_t table);
// Writes the address of every record of a table of an image, in order.
void res_table_records(MmHandle image, uint16_t table, ResCell** records);
// 1 when the address lies in the records of a table of the current image, else 0.
int16_t res_table_contains(const void* address, uint16_t table);

// Copies a type-1000 resource into new locked platform memory; raises 768
// when it is missing or no memory can be had.
void res_load_global(uint16_t id, pl::HGLOBAL* handle, const uint8_t** address, uint32_t* size);
