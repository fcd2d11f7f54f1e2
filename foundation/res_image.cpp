// res_image: loading, modelling, switching and unloading compiled-table images.
//
// Stored form (type 1000, little-endian; the address fields are 0 in the
// resources and are never written: the model below stands in for them).
//
// Resource 1000, the header:
//
// | offset           | size         | field                                               |
// |------------------|--------------|-----------------------------------------------------|
// | 0                | 2            | N, the number of tables                             |
// | 2                | 22 x (N + 2) | descriptors 0 to N - 1, N (strings), N + 1 (vectors) |
// | 2 + 22 x (N + 2) | 4 per field  | field descriptors of table 0, then 1, and so on     |
//
// Descriptor: 0 field count (2; 0 for the areas); 2 address of the field
// descriptors (4); 6 record count (2; strings or vectors for the areas); 8
// record size (2; 0 for the areas); 10 handle (4); 14 first record (4); 18 end
// (4). Field descriptor: kind (2), parameter (2).
//
// Resource 1001 + k: the records of table k, count x size bytes, each its
// fields in order without gaps. Field kinds and what the model holds for them:
//
// | kind      | size | stored                                   | in the model                    |
// |-----------|------|------------------------------------------|---------------------------------|
// | 0, 1      | 1    | plain value (1 signed)                   | the value                       |
// | 2, 3, 13  | 2    | plain value (2 signed)                   | the value                       |
// | 4, 5, 6   | 4    | plain value (4 signed)                   | the value                       |
// | 7         | 8    | plain value                              | the value                       |
// | 8         | 4    | offset v in the string area              | the text at area + v + 1        |
// | 9         | 4    | low: table, high: index (0xFFFF none)    | record index of table parameter |
// | 10        | 4    | offset v in the vector area              | the list at v                   |
// | 11, 15    | 4    | 0                                        | 0, a slot for the program       |
// | 12        | 4    | high: routine number                     | resolver(number), or as stored  |
// | 14        | 4    | low: table, high: index                  | that record                     |
//
// Resource 1001 + N: strings, each a length byte, the characters and a NUL;
// the first is the empty string. Resource 1002 + N: vectors from offset 0,
// each a u16 count and count {u16 table, u16 index}; the first is empty; all
// elements of a vector name the table of its first element. A table or area
// with no records has no resource that is read.
#include "foundation/res_image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/app.h"
#include "foundation/arr.h"
#include "platform/kernel.h"
#include "platform/resource.h"

// What an image owns in native memory: the decoded descriptors and field
// lists, the cells of every table and the lists of the vector area.
struct ResModel {
  std::vector<ResTableDesc> tables;
  std::vector<ResFieldKind> fields;
  std::vector<std::vector<ResCell>> cells;  // per table
  std::vector<ResList> lists;               // in vector-area order
  std::vector<uint32_t> list_offsets;       // the offset of each list, ascending
  std::vector<ResCell*> items;              // the elements of every list
};

namespace {

constexpr uint16_t DESCRIPTOR_SIZE = 22;
constexpr uint16_t FIELD_DESCRIPTOR_SIZE = 4;
constexpr uint16_t IMAGE_SPACE = 1;

ResImage g_current{};
// The images loaded, in load order: a paged array of handles.
MmHandle g_loaded = 0;
constexpr uint16_t LOADED_PER_PAGE = 4096;
constexpr uint16_t LOADED_GROWTH = 4;

uint32_t g_generation = 0;  // see res_image_generation

ResImageOp g_ops[RES_OP_COUNT] = {
    {.load = res_image_load_default},
    {.relocate = res_image_relocate},
    {.unload = res_image_unload},
    {.spare = [] {}},
    {.select = res_image_select},
};

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

[[noreturn]] void damaged() { err_raise(RES_ERR_TABLES); }

ResImage* image_record(MmHandle image) { return mm_deref_as<ResImage>(image, 0); }

void free_global(pl::HGLOBAL h) {
  if (!h) return;
  pl::GlobalUnlock(h);
  pl::GlobalFree(h);
}

// Frees the platform memory of every descriptor and of the header.
void free_stored(ResModel& m, pl::HGLOBAL header) {
  for (ResTableDesc& d : m.tables) {
    free_global(d.handle);
    d.handle = 0;
  }
  free_global(header);
}

// Reads the header into descriptors; checks every count it will rely on.
void read_header(ResModel& m, const uint8_t* p, uint32_t size) {
  if (size < 2) damaged();
  uint16_t n = get16(p);
  uint32_t fields_at = 2 + DESCRIPTOR_SIZE * (static_cast<uint32_t>(n) + 2);
  if (size < fields_at) damaged();
  m.tables.resize(n + 2u);
  uint32_t field_total = 0;
  for (uint32_t i = 0; i < n + 2u; ++i) {
    const uint8_t* d = p + 2 + DESCRIPTOR_SIZE * i;
    ResTableDesc& t = m.tables[i];
    t = ResTableDesc{};
    t.field_count = get16(d);
    t.record_count = get16(d + 6);
    t.record_size = get16(d + 8);
    if (i >= n && (t.field_count || t.record_size)) damaged();  // the areas have no fields
    field_total += t.field_count;
  }
  if (size - fields_at < field_total * FIELD_DESCRIPTOR_SIZE) damaged();
  m.fields.resize(field_total);
  for (uint32_t f = 0; f < field_total; ++f) {
    const uint8_t* d = p + fields_at + FIELD_DESCRIPTOR_SIZE * f;
    ResFieldKind fk{get16(d), get16(d + 2)};
    if (fk.kind >= RES_KIND_COUNT) damaged();
    if ((fk.kind == RES_KIND_REF || fk.kind == RES_KIND_VECTOR) && fk.param >= n) damaged();
    m.fields[f] = fk;
  }
  uint32_t at = 0;
  for (uint16_t k = 0; k < n; ++k) {
    ResTableDesc& t = m.tables[k];
    t.fields = m.fields.data() + at;
    uint32_t bytes = 0;
    for (uint16_t f = 0; f < t.field_count; ++f) bytes += res_kind_size(t.fields[f].kind);
    if (bytes > t.record_size) damaged();
    t.stride = std::max<uint16_t>(t.field_count, 1);
    at += t.field_count;
  }
}

// Copies the resource of every descriptor with records.
void load_tables(ResModel& m, uint16_t header_id) {
  for (size_t i = 0; i < m.tables.size(); ++i) {
    ResTableDesc& t = m.tables[i];
    if (t.record_count == 0) continue;
    res_load_global(static_cast<uint16_t>(header_id + 1 + i), &t.handle, &t.stored, &t.stored_size);
    if (t.stored_size < static_cast<uint32_t>(t.record_count) * t.record_size) damaged();
  }
}

// The vector area as lists, before the record cells exist: elements are
// kept as (table, index) and turned into addresses by link_lists.
void read_vectors(ResModel& m, std::vector<std::pair<uint16_t, uint16_t>>& raw) {
  uint16_t n = static_cast<uint16_t>(m.tables.size() - 2);
  const ResTableDesc& area = m.tables[n + 1u];
  uint32_t at = 0;
  m.lists.resize(area.record_count);
  m.list_offsets.resize(area.record_count);
  std::vector<uint32_t> starts(area.record_count);
  for (uint16_t v = 0; v < area.record_count; ++v) {
    if (area.stored_size - at < 2) damaged();
    uint16_t count = get16(area.stored + at);
    m.list_offsets[v] = at;
    m.lists[v].count = count;
    starts[v] = static_cast<uint32_t>(raw.size());
    at += 2;
    if ((area.stored_size - at) / 4 < count) damaged();
    uint16_t table = count ? get16(area.stored + at) : 0;
    for (uint16_t e = 0; e < count; ++e, at += 4) {
      uint16_t index = get16(area.stored + at + 2);
      if (table >= n || index >= m.tables[table].record_count) damaged();
      raw.emplace_back(table, index);
    }
  }
  m.items.resize(raw.size());
  for (uint16_t v = 0; v < area.record_count; ++v) m.lists[v].items = m.items.data() + starts[v];
}

ResCell* record_at(ResModel& m, uint16_t table, uint16_t index) {
  ResTableDesc& t = m.tables[table];
  if (index >= t.record_count) damaged();
  return t.first + static_cast<size_t>(index) * t.stride;
}

const char* string_at(const ResModel& m, uint32_t v) {
  const ResTableDesc& area = m.tables[m.tables.size() - 2];
  if (v >= area.stored_size) damaged();
  uint32_t length = area.stored[v];
  if (area.stored_size - v - 1 <= length || area.stored[v + 1 + length] != 0) damaged();
  return reinterpret_cast<const char*>(area.stored + v + 1);
}

const ResList* list_at(const ResModel& m, uint32_t v) {
  auto it = std::lower_bound(m.list_offsets.begin(), m.list_offsets.end(), v);
  if (it == m.list_offsets.end() || *it != v) damaged();
  return &m.lists[static_cast<size_t>(it - m.list_offsets.begin())];
}

int64_t sign_extend(uint64_t v, unsigned bits) {
  uint64_t sign = uint64_t{1} << (bits - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

// The model of one field of one stored record.
ResCell decode(ResModel& m, ResFieldKind fk, const uint8_t* p, ResResolver resolver) {
  ResCell c{};
  c.number = 0;
  switch (fk.kind) {
    case RES_KIND_U8: c.number = p[0]; break;
    case RES_KIND_I8: c.number = static_cast<uint64_t>(sign_extend(p[0], 8)); break;
    case RES_KIND_I16: c.number = static_cast<uint64_t>(sign_extend(get16(p), 16)); break;
    case RES_KIND_U16: case RES_KIND_FLAG: c.number = get16(p); break;
    case RES_KIND_I32: c.number = static_cast<uint64_t>(sign_extend(get32(p), 32)); break;
    case RES_KIND_U32: case RES_KIND_W32: c.number = get32(p); break;
    case RES_KIND_W64: c.number = get64(p); break;
    case RES_KIND_STRING: c.text = string_at(m, get32(p)); break;
    case RES_KIND_REF: {
      uint16_t index = get16(p + 2);
      c.record = index == RES_NO_INDEX ? nullptr : record_at(m, fk.param, index);
      break;
    }
    case RES_KIND_VECTOR: c.list = list_at(m, get32(p)); break;
    case RES_KIND_ROUTINE:
      if (resolver) c.routine = resolver(get16(p + 2));
      else c.number = get32(p);
      break;
    case RES_KIND_ANY_REF: {
      uint16_t table = get16(p);
      if (table >= m.tables.size() - 2) damaged();
      c.record = record_at(m, table, get16(p + 2));
      break;
    }
    default: c.slot = nullptr; break;  // run-time slots start empty
  }
  return c;
}

// Builds the cells of every table and the lists of the vector area from the
// stored bytes, which stay untouched.
void build_model(ResModel& m, ResResolver resolver) {
  uint16_t n = static_cast<uint16_t>(m.tables.size() - 2);
  m.cells.assign(n, {});
  for (uint16_t k = 0; k < n; ++k) {
    ResTableDesc& t = m.tables[k];
    m.cells[k].resize(static_cast<size_t>(t.record_count) * t.stride);
    t.first = t.record_count ? m.cells[k].data() : nullptr;
    t.end = t.record_count ? t.first + m.cells[k].size() : nullptr;
  }
  std::vector<std::pair<uint16_t, uint16_t>> raw;
  read_vectors(m, raw);
  for (size_t e = 0; e < raw.size(); ++e) m.items[e] = record_at(m, raw[e].first, raw[e].second);
  for (uint16_t k = 0; k < n; ++k) {
    ResTableDesc& t = m.tables[k];
    for (uint16_t r = 0; r < t.record_count; ++r) {
      const uint8_t* rec = t.stored + static_cast<size_t>(r) * t.record_size;
      ResCell* out = t.first + static_cast<size_t>(r) * t.stride;
      uint16_t offset = 0;
      for (uint16_t f = 0; f < t.field_count; ++f) {
        out[f] = decode(m, t.fields[f], rec + offset, resolver);
        offset = static_cast<uint16_t>(offset + res_kind_size(t.fields[f].kind));
      }
    }
  }
}

void unlist(MmHandle image) {
  if (g_loaded) arr_remove_value(g_loaded, &image);
}

}  // namespace

void res_load_global(uint16_t id, pl::HGLOBAL* handle, const uint8_t** address, uint32_t* size) {
  pl::HINSTANCE inst = app_instance();
  pl::HRSRC found = pl::FindResource(inst, pl::MAKEINTRESOURCE(id),
                                     pl::MAKEINTRESOURCE(RES_TABLES_TYPE));
  if (!found) damaged();
  pl::HGLOBAL loaded = pl::LoadResource(inst, found);
  const auto* bytes = loaded ? static_cast<const uint8_t*>(pl::LockResource(loaded)) : nullptr;
  if (!bytes) {
    if (loaded) pl::FreeResource(loaded);
    damaged();
  }
  uint32_t n = pl::SizeofResource(inst, found);
  pl::HGLOBAL copy = pl::GlobalAlloc(pl::GMEM_MOVEABLE, std::max<uint32_t>(n, 1));
  auto* to = copy ? static_cast<uint8_t*>(pl::GlobalLock(copy)) : nullptr;
  if (!to) {
    if (copy) pl::GlobalFree(copy);
    pl::UnlockResource(loaded);
    pl::FreeResource(loaded);
    damaged();
  }
  for (uint32_t at = 0; at < n; at += RES_COPY_PIECE)
    std::memcpy(to + at, bytes + at, std::min<uint32_t>(RES_COPY_PIECE, n - at));
  pl::UnlockResource(loaded);
  pl::FreeResource(loaded);
  *handle = copy;
  *address = to;
  *size = n;
}

void res_image_module_init() {
  arr_create(&g_loaded, 0, sizeof(MmHandle), LOADED_PER_PAGE, LOADED_GROWTH);
}

void res_image_module_term() {
  // The program never unloads an image while it runs; what is left goes now,
  // so that no platform memory outlives the list that names it.
  if (!g_loaded) return;
  while (arr_count(g_loaded) > 0) {
    MmHandle last;
    arr_get(g_loaded, ARR_END, &last, 1);
    res_image_unload(last);
  }
  arr_destroy(g_loaded);
  g_loaded = 0;
  g_current = ResImage{};
}

const ResImage& res_image_current() { return g_current; }

uint32_t res_image_generation() { return g_generation; }

void res_image_hook(uint16_t slot, const ResImageOp* routine, ResImageOp* previous) {
  if (slot >= RES_OP_COUNT) return;
  if (previous) *previous = g_ops[slot];
  if (routine) g_ops[slot] = *routine;
}

MmHandle res_image_load(uint16_t header_id, ResResolver resolver, const ResContextEntry* context) {
  ResImage saved = g_current;
  MmHandle image = g_ops[RES_OP_LOAD].load(header_id, resolver, context);
  ++g_generation;
  g_current = saved;
  g_ops[RES_OP_SELECT].select(image);
  return image;
}

MmHandle res_image_load_default(uint16_t header_id, ResResolver resolver,
                                const ResContextEntry* context) {
  auto model = std::make_unique<ResModel>();
  pl::HGLOBAL header = 0;
  const uint8_t* header_bytes = nullptr;
  uint32_t header_size = 0;
  res_load_global(header_id, &header, &header_bytes, &header_size);
  MmHandle image = 0;
  ErrCode code = err_catch([&] {
    read_header(*model, header_bytes, header_size);
    load_tables(*model, header_id);
    image = mm_alloc(IMAGE_SPACE, sizeof(ResImage));
  });
  if (code) {
    free_stored(*model, header);
    err_raise(code);
  }
  ResImage* rec = image_record(image);
  *rec = ResImage{image, header, static_cast<uint16_t>(model->tables.size() - 2),
                  model->tables.data(), model.get()};
  ResImage saved = g_current;
  code = err_catch([&] {
    arr_insert(g_loaded, ARR_END, &image, 1);
    g_current = *image_record(image);
    model.release();
    g_ops[RES_OP_RELOCATE].relocate(image, resolver, context);
  });
  if (code) {
    // A damaged table leaves no half-loaded image behind.
    g_current = saved;
    if (!model) res_image_unload(image);
    else {
      free_stored(*model, header);
      mm_release(image, 0);
    }
    err_raise(code);
  }
  return image;
}

void res_image_relocate(MmHandle image, ResResolver resolver, const ResContextEntry* context) {
  ++g_generation;
  ResModel& m = *image_record(image)->model;
  build_model(m, resolver);
  for (const ResContextEntry* e = context; e && e->table != 0; ++e)
    res_table_records(image, e->table, e->records);
}

void res_image_unload(MmHandle image) {
  ++g_generation;
  ResImage rec = *image_record(image);
  free_stored(*rec.model, rec.header);
  delete rec.model;
  if (g_current.self == image) g_current = ResImage{};
  unlist(image);
  mm_release(image, 0);
}

MmHandle res_image_select(MmHandle image) {
  MmHandle previous = g_current.self;
  if (image != g_current.self) g_current = *image_record(image);
  return previous;
}

ResTableDesc* res_table_desc(MmHandle image, uint16_t table) {
  ResImage* rec = image_record(image);
  if (table >= rec->table_count + 2u) return nullptr;
  return rec->tables + table;
}

void res_table_records(MmHandle image, uint16_t table, ResCell** records) {
  ResImage* rec = image_record(image);
  if (table >= rec->table_count) return;
  const ResTableDesc& t = rec->tables[table];
  for (uint16_t r = 0; r < t.record_count; ++r) records[r] = t.first + static_cast<size_t>(r) * t.stride;
}

int16_t res_table_contains(const void* address, uint16_t table) {
  if (!g_current.tables || table >= g_current.table_count) return 0;
  const ResTableDesc& t = g_current.tables[table];
  auto a = reinterpret_cast<uintptr_t>(address);
  return t.first && a >= reinterpret_cast<uintptr_t>(t.first) &&
                 a < reinterpret_cast<uintptr_t>(t.end)
             ? 1
             : 0;
}
