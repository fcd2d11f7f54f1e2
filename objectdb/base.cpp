// Bases: opening, switching and closing, the unique-id generator and the
// store's module start and end.
#include "objectdb/base.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

#include "foundation/arr.h"
#include "foundation/intl.h"
#include "foundation/res_image.h"
#include "objectdb/integrity.h"
#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"

BdWork bd_work{};

namespace {

constexpr uint16_t kSpace = 1;
constexpr uint16_t kBasesPerPage = 1024;

BdBaseContext g_ctx{};      // the working record of the current base
MmHandle g_bases = 0;       // the open bases, in opening order
DateStamp g_stamp{};        // the last unique id handed out
uint16_t g_sequence = 0;    // the counter of the next one
// Ids are a moment and a 16-bit counter, so one moment holds 65,536 of them.
// When a second has used them all, ids go on at the next second, ahead of the
// clock, until the clock reaches the moment they were taken from.
constexpr uint32_t kIdsPerMoment = 0x10000;
uint32_t g_ids_at_moment = 0;  // ids handed out at g_stamp.date
DatePacked g_clock_moment = 0; // the clock's moment when ids went ahead, else 0
std::minstd_rand g_random{std::random_device{}()};

// The shared BOOL values: the false one, not null, payload 0.
BdValueOf<2> g_false{};

ResImageOp g_prev_load{};
ResImageOp g_prev_select{};
MmHandle g_typed_schema = 0;  // the image whose types bd_type holds

// The context of an open base; a handle that names no open base raises 256.
BdBaseContext* context_of(MmHandle base) {
  uint32_t index = 0;
  if (!base || !g_bases || !arr_find(g_bases, &base, &index)) err_raise(BD_ERR_INVALID);
  return mm_deref_as<BdBaseContext>(base, 1);
}

void give_statics_types() {
  g_false = BdValueOf<2>{};
  g_false.type = VAL_BOOL;
}

// Brings the type table up to the current image when it changed.
void refresh_types() {
  MmHandle current = res_image_current().self;
  if (current == g_typed_schema) return;
  g_typed_schema = current;
  bd_types_refresh();
  give_statics_types();
}

// Selects a schema through the compiled-table layer's select operation.
void select_schema(uint32_t schema) {
  if (schema && res_image_current().self != schema) {
    ResImageOp select{};
    res_image_hook(RES_OP_SELECT, nullptr, &select);
    select.select(schema);
  }
  refresh_types();
}

void copy_work_in(const BdBaseContext& c) {
  bd_work.undo_head = c.undo_head;
  bd_work.sub_head = c.sub_head;
  bd_work.depth = c.depth;
  bd_work.redo_count = c.redo_count;
  bd_work.undo_limit = c.undo_limit;
  bd_work.step_count = c.step_count;
  bd_work.violations = c.violations;
  bd_work.scratch = c.scratch;
}

void copy_work_out(BdBaseContext& c) {
  c.undo_head = bd_work.undo_head;
  c.sub_head = bd_work.sub_head;
  c.depth = bd_work.depth;
  c.redo_count = bd_work.redo_count;
  c.undo_limit = bd_work.undo_limit;
  c.step_count = bd_work.step_count;
  c.violations = bd_work.violations;
  c.scratch = bd_work.scratch;
}

void forget_current() {
  g_ctx = BdBaseContext{};
  bd_work = BdWork{};
}

// Frees every list of the class block: extents and class-wide key indexes.
void free_class_lists(const BdBaseContext& c) {
  const uint32_t size = mm_size(c.class_block);
  for (uint32_t at = 0; at + sizeof(MmHandle) <= size; at += sizeof(MmHandle)) {
    MmHandle list;
    std::memcpy(&list, c.class_block_address + at, sizeof list);
    if (list) arr_destroy(list);
  }
}

// Frees every object of every class extent.
void free_objects() {
  uint16_t n = meta_count(META_T_CLASS);
  for (uint16_t i = 0; i < n; ++i) {
    const MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
    bool is_list = false;
    MmHandle extent = bd_slot_content(0, cls, 0, &is_list);
    if (!extent) continue;
    // Read a run at a time: freeing an object leaves the extent as it is.
    uint32_t count = arr_count(extent);
    BdRecordPlan plan;
    MmHandle run[256];
    for (uint32_t k = 0; k < count; k += std::size(run)) {
      uint32_t n = std::min<uint32_t>(count - k, std::size(run));
      arr_get(extent, k, run, n);
      for (uint32_t j = 0; j < n; ++j) bd_obj_free_planned(run[j], plan);
    }
  }
}

}  // namespace

BdBaseContext& bd_context() { return g_ctx; }

const BdValue* bd_false() { return &g_false; }

uint16_t bd_class_part_offset(const MetaClassRecord* cls) {
  return static_cast<uint16_t>(cls->number<76>());
}

uint8_t* bd_class_part(const MetaClassRecord* cls) {
  if (!g_ctx.class_block_address) err_raise(BD_ERR_INVALID);
  return g_ctx.class_block_address + bd_class_part_offset(cls);
}

void bd_store_init() {
  forget_current();
  arr_create(&g_bases, 0, sizeof(MmHandle), kBasesPerPage, 0);
  bd_schema_layouts_init();
  bd_hook_install<BD_SVC_BASE_OPEN>(bd_base_open, nullptr);
  bd_hook_install<BD_SVC_BASE_CLOSE>(bd_base_close, nullptr);
  ResImageOp load{.load = bd_schema_load_hook};
  ResImageOp select{.select = bd_schema_select_hook};
  res_image_hook(RES_OP_LOAD, &load, &g_prev_load);
  res_image_hook(RES_OP_SELECT, &select, &g_prev_select);
  g_typed_schema = 0;
  refresh_types();
  bd_walk_touch_hook = nullptr;
  bd_store_install_services();
}

void bd_store_term() {
  while (bd_base_count()) bd_base_close(bd_base_at(0));
  arr_destroy(g_bases);
  g_bases = 0;
  bd_schema_layouts_term();
  res_image_hook(RES_OP_LOAD, &g_prev_load, nullptr);
  res_image_hook(RES_OP_SELECT, &g_prev_select, nullptr);
  bd_hooks_reset();
  forget_current();
}

MmHandle bd_schema_load_hook(uint16_t header_id, ResResolver resolver, const ResContextEntry* context) {
  MmHandle image = g_prev_load.load(header_id, resolver, context);
  BdSchemaLayout layout{};
  bd_schema_layout(image, &layout);
  return image;
}

MmHandle bd_schema_select_hook(MmHandle image) {
  MmHandle previous = g_prev_select.select(image);
  refresh_types();
  return previous;
}

uint32_t bd_base_count() { return g_bases ? arr_count(g_bases) : 0; }

MmHandle bd_base_at(uint32_t i) {
  MmHandle h = 0;
  arr_get(g_bases, i, &h, 1);
  return h;
}

MmHandle bd_base_current() { return g_ctx.self; }

void bd_base_context_save() {
  if (!g_ctx.self) return;
  copy_work_out(g_ctx);
  *context_of(g_ctx.self) = g_ctx;
}

void bd_base_context_load(MmHandle base) {
  g_ctx = *context_of(base);
  select_schema(g_ctx.schema);
  copy_work_in(g_ctx);
}

MmHandle bd_base_open(uint32_t schema) {
  if (!schema) schema = res_image_current().self;
  if (!schema) err_raise(BD_ERR_INVALID);
  bd_base_context_save();
  select_schema(schema);
  MmHandle self = mm_alloc(kSpace, sizeof(BdBaseContext));
  BdBaseContext c{};
  c.self = self;
  c.schema = schema;
  c.undo_limit = 1;
  c.scratch.type = VAL_TS;
  bd_unique_id_reseed();
  BdSchemaLayout layout{};
  bd_schema_layout(schema, &layout);
  c.key_parts = layout.key_parts;
  c.key_parts_address = layout.key_parts_address;
  ErrCode code = err_catch([&] {
    c.class_block = mm_alloc(kSpace, layout.class_block_size ? layout.class_block_size : 1);
    c.class_block_address = static_cast<uint8_t*>(*mm_lock(c.class_block, 1));
    std::memset(c.class_block_address, 0, mm_size(c.class_block));
    arr_insert(g_bases, ARR_END, &self, 1);
  });
  if (code) {
    if (c.class_block) {
      mm_unlock(c.class_block, 0);
      mm_release(c.class_block, 1);
    }
    mm_release(self, 0);
    if (g_ctx.self) bd_base_context_load(g_ctx.self);
    err_raise(code);
  }
  *context_of(self) = c;
  bd_base_context_load(self);
  return self;
}

MmHandle bd_base_select(MmHandle base) {
  MmHandle before = g_ctx.self;
  if (before && res_image_current().self != g_ctx.schema) select_schema(g_ctx.schema);
  if (base && base != before) {
    context_of(base);
    bd_base_context_save();
    bd_base_context_load(base);
  }
  return before;
}

void bd_base_close(MmHandle base) {
  MmBulkRelease bulk;  // the base's blocks go together: tidy the heap once, after
  context_of(base);
  MmHandle before = bd_base_select(base);
  bd_key_pending_forget(0);  // its lists go with it
  bd_service<BD_SVC_LOG_CLEAR>();
  bd_violations_free();  // a failed commit or load leaves its list for the caller, until now
  if (g_ctx.name) mm_release(g_ctx.name, 0);
  g_ctx.name = 0;
  free_objects();
  free_class_lists(g_ctx);
  mm_unlock(g_ctx.class_block, 0);
  mm_release(g_ctx.class_block, 0);
  arr_remove_value(g_bases, &base);
  mm_release(base, 0);
  forget_current();
  if (before == base || !before) {
    if (bd_base_count()) bd_base_context_load(bd_base_at(0));
  } else {
    bd_base_context_load(before);
  }
}

MmHandle bd_base_name_get(MmHandle base) {
  return base == g_ctx.self ? g_ctx.name : context_of(base)->name;
}

void bd_base_name_set(MmHandle base, MmHandle text) {
  BdBaseContext* c = context_of(base);
  if (c->name && c->name != text) mm_release(c->name, 0);
  c->name = text;
  if (base == g_ctx.self) g_ctx.name = text;
}

const DateStamp* bd_new_unique_id() {
  DateTime now{};
  date_now(&now);
  DatePacked moment = 0;
  date_pack_id(moment, now);
  bool ahead_of_clock = g_clock_moment && moment >= g_clock_moment && moment <= g_stamp.date;
  if (moment != g_stamp.date && !ahead_of_clock) {
    g_stamp.date = moment;
    g_ids_at_moment = 0;
    g_clock_moment = 0;
  } else if (g_ids_at_moment == kIdsPerMoment) {
    if (!g_clock_moment) g_clock_moment = moment;
    g_stamp.date = date_pack_id_next(g_stamp.date);
    g_ids_at_moment = 0;
  }
  ++g_ids_at_moment;
  g_stamp.sequence = g_sequence++;
  return &g_stamp;
}

void bd_unique_id_reseed() { g_sequence = static_cast<uint16_t>(g_random()); }
