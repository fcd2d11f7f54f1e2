#include <cstring>
#include <memory>
#include <vector>

#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/bd_image.h"
#include "objectdb/doc_convert.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/value.h"

// The loader of saved images (the layout is in bd_image.cpp). It reads in
// either byte order and checks every count, width, index and object number
// against what the image announced, and against what is left of the file,
// before using it: a short image raises BD_ERR_IMAGE_SHORT, numbers out of
// range DOC_ERR_CORRUPT. It builds the load tables, creates the objects of
// the classes this schema has, then reads their values, all inside one
// transaction whose commit ends the load; an error leaves the transaction to
// its own cleanup record, which takes back every object made so far.

namespace {

constexpr uint32_t kMarkSwapped = 0x78563412;
constexpr uint8_t kOldListEnd = 3;
constexpr uint8_t kOldListLink = 1;
constexpr uint8_t kOldListLinks = 2;
constexpr uint16_t kWidth8 = 8;
constexpr uint16_t kTypeWidthShift = 2;
constexpr uint32_t kTypePositionMask = 0x7F;
constexpr uint32_t kMinBlockBytes = 2;  // a block value is at least its u16 size

struct LoadState {
  bool swap = false;
  uint8_t format = 0;
  uint32_t n = 0, s = 0, p = 0;
  bool wide = false;
  uint32_t file_size = 0;
  std::vector<BdFileType> types;
  std::vector<BdFileClass> classes;
  std::vector<std::vector<BdFileAttr>> attrs;
  std::vector<std::vector<uint8_t>> old_lists;  // format 1: each class's byte list
  std::vector<MmHandle> table;                  // N + S + P slots
  uint32_t private_next = 0;                    // the next private slot, counted down
  std::vector<BdRawRecord> raws;
  std::vector<std::unique_ptr<uint8_t[]>> raw_bytes;  // area then null bits of each raw record
  std::vector<uint8_t> convert;                 // per type code: values are converted
};
LoadState* g_load = nullptr;

[[noreturn]] void damaged() { err_raise(DOC_ERR_CORRUPT); }

// Refuses, before anything is allocated for them, counts that the rest of
// the file cannot hold.
void need(uint64_t bytes) {
  uint32_t at = bd_io_tell();
  if (at > g_load->file_size || bytes > g_load->file_size - at) err_raise(BD_ERR_IMAGE_SHORT);
}

uint8_t get8() {
  uint8_t v;
  bd_io_read(&v, 1);
  return v;
}
uint16_t get16() {
  uint8_t b[2];
  bd_io_read(b, 2);
  return g_load->swap ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[0] | b[1] << 8);
}
uint32_t get32() {
  uint8_t b[4];
  bd_io_read(b, 4);
  if (g_load->swap) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
uint32_t get_number() { return g_load->wide ? get32() : get16(); }

void read_header() {
  LoadState& L = *g_load;
  L.format = get8();
  if (L.format != BD_IMAGE_FORMAT && L.format != BD_IMAGE_FORMAT_OLD) damaged();
  uint8_t m[4];
  bd_io_read(m, 4);
  uint32_t mark = static_cast<uint32_t>(m[0]) | static_cast<uint32_t>(m[1]) << 8 |
                  static_cast<uint32_t>(m[2]) << 16 | static_cast<uint32_t>(m[3]) << 24;
  if (mark == kMarkSwapped) {
    L.swap = true;
  } else if (mark != BD_IMAGE_MARK) {
    damaged();
  }
  L.n = get32();
  L.s = get32();
  L.p = get32();
  if (L.format == BD_IMAGE_FORMAT_OLD) get32();
  get16();  // where the signature ends: the signature says it itself
  if (L.n == 0 || L.n > BD_IMAGE_MAX_ENTRIES || L.s > BD_IMAGE_MAX_ENTRIES || L.p > BD_IMAGE_MAX_ENTRIES)
    damaged();
  need((static_cast<uint64_t>(L.s) + L.p) * kMinBlockBytes);
  L.wide = L.n >= BD_IMAGE_SHORT_LINKS;
}

// A file type keeps the current type of its number only when its values
// have the same width and form: anything else could not be read into it.
const MetaTypeRecord* matching_type(const BdFileType& ft) {
  if (ft.number < BD_TYPE_FILE_BASE) return nullptr;
  const MetaTypeRecord* t = bd_type(ft.number - BD_TYPE_FILE_BASE);
  if (!t || t->width() != (ft.flags & BD_FT_WIDTH) || (t->by_reference() != 0) != ((ft.flags & BD_FT_BYREF) != 0))
    return nullptr;
  return t;
}

void read_signature() {
  LoadState& L = *g_load;
  uint16_t t = get16(), c = get16();
  get16();  // the writing schema's attribute count: nothing depends on it
  if (L.format == BD_IMAGE_FORMAT_OLD) get16();
  need(static_cast<uint64_t>(t) * 6 + static_cast<uint64_t>(c) * 6);
  L.types.resize(t);
  for (BdFileType& ft : L.types) {
    ft.number = get32();
    uint16_t w = get16();
    ft.flags = static_cast<uint16_t>((w >> kTypeWidthShift) | ((w & 2) ? BD_FT_BYREF : 0) |
                                     ((w & 1) ? BD_FT_COMPOSITE : 0));
    uint16_t width = ft.flags & BD_FT_WIDTH;
    if (width > BD_WIDEST || ((ft.flags & BD_FT_BYREF) && width != sizeof(MmHandle))) damaged();
    ft.current = matching_type(ft);
  }
  L.classes.resize(c);
  L.attrs.resize(c);
  L.old_lists.resize(c);
  for (uint16_t i = 0; i < c; ++i) {
    BdFileClass& fc = L.classes[i];
    fc = BdFileClass{};
    fc.code = get32();
    fc.attr_count = get16();
    need(static_cast<uint64_t>(fc.attr_count) * 4);
    L.attrs[i].resize(fc.attr_count);
    for (BdFileAttr& fa : L.attrs[i]) {
      uint32_t word = get32();
      uint32_t position = (word >> 1) & kTypePositionMask;
      if (position >= L.types.size()) damaged();
      fa = BdFileAttr{nullptr, word >> 8, &L.types[position], static_cast<uint16_t>(word & 1 ? BD_FA_STORED : 0), 0};
      if (word & 1) ++fc.stored_count;
    }
    if (L.format == BD_IMAGE_FORMAT_OLD) {
      uint8_t b;
      do {
        b = get8();
        L.old_lists[i].push_back(b);
      } while (b != kOldListEnd);
    }
  }
}

// The class counts: each class's first object number follows the counts
// before it, and together they make N - 1.
void read_counts() {
  LoadState& L = *g_load;
  need(static_cast<uint64_t>(L.classes.size()) * 4);
  uint64_t next = 1;
  for (BdFileClass& fc : L.classes) {
    fc.count = get32();
    fc.first = static_cast<uint32_t>(next);
    next += fc.count;
    if (next > L.n) damaged();
    // Each object carries its null bitmap at least.
    need(static_cast<uint64_t>(fc.count) * ((fc.stored_count + 7u) / 8u));
  }
  if (next != L.n) damaged();
  L.table.assign(static_cast<size_t>(L.n) + L.s + L.p, 0);
  L.private_next = static_cast<uint32_t>(L.table.size() - 1);
}

bool is_key_type(const BdFileType* t) { return t->number == BD_TYPE_FILE_BASE + VAL_CLE; }

// A file attribute that keeps its values apart from the objects.
void make_raw(BdFileClass& fc, BdFileAttr& fa, uint16_t index) {
  uint16_t width = fa.type->flags & BD_FT_WIDTH;
  if (static_cast<uint32_t>(fc.raw_size) + width > UINT16_MAX) damaged();
  fa.flags = static_cast<uint16_t>(fa.flags | BD_FA_RAW | index << BD_FA_RAW_SHIFT);
  fa.raw_offset = fc.raw_size;
  fc.raw_size = static_cast<uint16_t>(fc.raw_size + width);
  if (fa.type->flags & BD_FT_BYREF) fc.flags |= BD_FC_RAW_BLOCKS;
}

// Step 5: the current class and attribute of each file entry, and which
// values load into objects and which into raw records.
void map_schema(DocHook hook, uintptr_t arg) {
  LoadState& L = *g_load;
  L.convert.assign(VAL_TYPE_COUNT + 1, 0);
  for (uint16_t code = 1; code <= VAL_TYPE_COUNT; ++code) {
    DocHookArgs a;
    a.type = bd_type(code);
    if (a.type && hook) L.convert[code] = hook(DOC_HOOK_TYPE, arg, a) ? 1 : 0;
  }
  for (size_t i = 0; i < L.classes.size(); ++i) {
    BdFileClass& fc = L.classes[i];
    fc.current = bd_class_by_code(fc.code);
    fc.flags = fc.current ? 0 : BD_FC_MISSING;
    fc.raw_size = 0;
    fc.attrs = L.attrs[i].data();
    uint16_t raw = 0;
    for (BdFileAttr& fa : L.attrs[i]) {
      fa.flags &= BD_FA_STORED;
      fa.current = fc.current ? bd_class_attr_by_code(fc.current, fa.code) : nullptr;
      if (fa.current && (!bd_attr_stored(fa.current) || fa.current->type()->composite())) fa.current = nullptr;
      bool loaded = (fa.flags & BD_FA_STORED) && !(fa.type->flags & BD_FT_COMPOSITE) && !is_key_type(fa.type);
      if (!loaded) continue;
      fa.flags |= BD_FA_LOADED;
      bool is_raw = !fa.current || fa.current->discriminates();
      // The values of a file type that matched no current type (unknown
      // number, or another width or form) can only go raw.
      if (!is_raw && fa.type->current != fa.current->type()) {
        DocHookArgs a;
        a.type = fa.type->current;
        a.current = fa.current->type();
        is_raw = !a.type || !hook || hook(DOC_HOOK_TYPE_CHANGE, arg, a) == 0;
      }
      if (is_raw) make_raw(fc, fa, raw++);
    }
    fc.flags = static_cast<uint16_t>(fc.flags | raw << BD_FC_RAW_SHIFT);
  }
}

// Step 6: one object for every object of every present class, in image order.
void create_objects() {
  LoadState& L = *g_load;
  for (const BdFileClass& fc : L.classes) {
    if (!fc.current) continue;
    for (uint32_t k = 0; k < fc.count; ++k) {
      BdObjectKey key{};
      bd_service<BD_SVC_CREATE>(&key, fc.current);
      L.table[fc.first + k] = bd_key_handle(&key);
    }
  }
}

// A block value: a new block, or one more reference on a shared one. The
// answer holds one reference for the value; the table keeps one of its own.
MmHandle read_block(bool* first_time) {
  LoadState& L = *g_load;
  uint16_t size = get16();
  uint32_t slot;
  *first_time = true;
  if (size == BD_IMAGE_SHARED) {
    uint32_t index = get_number();
    if (index >= L.s) damaged();
    slot = L.n + index;
    if (L.table[slot]) {
      mm_add_ref(L.table[slot]);
      *first_time = false;
      return L.table[slot];
    }
    size = get16();
  } else {
    if (L.private_next < L.n + L.s) damaged();  // more private blocks than announced
    slot = L.private_next--;
  }
  if (size > MM_MAX_BLOCK) damaged();
  need(size);
  MmHandle h = mm_alloc(VAL_SPACE, size);
  L.table[slot] = h;
  mm_add_ref(h);
  if (size) bd_io_read(mm_deref(h, 1), size);
  return h;
}

bool is_text_code(uint32_t number) {
  uint32_t code = number - BD_TYPE_FILE_BASE;
  return code == VAL_CHAINE || code == VAL_IDENT || code == VAL_TEXTE || code == VAL_NOCASE ||
         code == VAL_HM_HIERAR || code == VAL_CODE;
}

// The file types whose values are object numbers: the link types of the
// current schema, and, for a type it lacks, the link codes.
bool is_link_type(const BdFileType* ft) {
  if (ft->current) return ft->current->is_link();
  uint32_t code = ft->number - BD_TYPE_FILE_BASE;
  return code == VAL_CONN_1 || code == VAL_CONN_N || code == VAL_ROLE || code == VAL_CHOIX;
}

void drop(BdValue* v, const BdFileType* ft) {
  if (!(ft->flags & BD_FT_BYREF)) return;
  MmHandle h = bd_load_handle(v->payload());
  if (h) mm_release(h, 0);
}

// Reads one value of a file type into v (payload, type, not null); answers
// false when it is to be dropped (then it holds no reference).
bool read_value(const BdFileType* ft, BdValueRoom* v, DocHook hook, uintptr_t arg) {
  LoadState& L = *g_load;
  const MetaTypeRecord* t = ft->current;
  uint16_t width = ft->flags & BD_FT_WIDTH;
  *v = BdValueRoom{};
  v->type = t ? t->code() : 0;
  uint8_t* p = v->payload();
  bool first = true;
  if (is_link_type(ft)) {
    uint32_t number = get_number();
    if (number >= L.n) damaged();
    MmHandle target = L.table[number];
    if (!target || !t || (t->code() != VAL_CONN_1 && t->code() != VAL_CHOIX)) return false;
    bd_store_handle(p, target);
    return true;
  }
  if (ft->flags & BD_FT_BYREF) {
    MmHandle h = read_block(&first);
    bd_store_handle(p, h);
    const auto* bytes = mm_deref_as<const uint8_t>(h, 0);
    uint32_t size = mm_size(h);
    // A text must end within its block: its routines read up to the NUL.
    if (is_text_code(ft->number) && (size == 0 || bytes[size - 1] != '\0')) {
      mm_release(h, 0);
      damaged();
    }
  } else if (width == 2) {
    uint16_t x = get16();
    std::memcpy(p, &x, 2);
  } else if (width == 4) {
    uint32_t x = get32();
    std::memcpy(p, &x, 4);
  } else if (width == 6) {
    uint32_t x = get32();
    uint16_t y = get16();
    std::memcpy(p, &x, 4);
    std::memcpy(p + 4, &y, 2);
  } else if (width == kWidth8 && t && t->code() == VAL_REAL) {
    uint32_t x = get32();
    get32();
    std::memcpy(p, &x, 4);
  } else {
    bd_io_read(p, width);
    if (width == kWidth8 && L.swap)
      for (int i = 0; i < 4; ++i) std::swap(p[i], p[7 - i]);
  }
  if (t && L.convert[t->code()] && first) {
    DocHookArgs a;
    a.type = t;
    a.payload = p;
    if (hook(DOC_HOOK_VALUE, arg, a)) {
      drop(v, ft);
      return false;
    }
  }
  return true;
}

// Format 1 keeps link lists that no longer mean anything: skipped.
void skip_links(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) get_number();
}
void skip_old_list(const std::vector<uint8_t>& list) {
  for (uint8_t b : list) {
    if (b == kOldListLink) skip_links(1);
    if (b == kOldListLinks) skip_links(get16());
  }
}

BdRawRecord* make_raw_record(const BdFileClass& fc, uint32_t number) {
  LoadState& L = *g_load;
  uint16_t raw_count = fc.flags >> BD_FC_RAW_SHIFT;
  size_t null_bytes = (raw_count + 7u) / 8u;
  auto bytes = std::make_unique<uint8_t[]>(fc.raw_size + null_bytes);
  std::memset(bytes.get(), 0, fc.raw_size);
  std::memset(bytes.get() + fc.raw_size, 0xFF, null_bytes);
  L.raws.push_back(BdRawRecord{&fc, number, bytes.get(), bytes.get() + fc.raw_size});
  L.raw_bytes.push_back(std::move(bytes));
  return &L.raws.back();
}

// Puts a value that was read where it belongs.
void place_value(MmHandle object, BdRawRecord* raw, const BdFileAttr& fa, BdValueRoom* v, DocHook hook,
                 uintptr_t arg) {
  if (fa.flags & BD_FA_RAW) {
    std::memcpy(raw->area + fa.raw_offset, v->payload(), fa.type->flags & BD_FT_WIDTH);
    val_bit_set(raw->nulls, fa.flags >> BD_FA_RAW_SHIFT, 0);
    return;
  }
  if (!(fa.flags & BD_FA_LOADED) || !object) {
    drop(v, fa.type);
    return;
  }
  if (fa.type->current != fa.current->type()) {
    DocHookArgs a;
    a.type = fa.type->current;
    a.current = fa.current->type();
    a.value = v;
    if (hook(DOC_HOOK_CHANGED_VALUE, arg, a)) {
      drop(v, fa.type);
      return;
    }
  }
  BdObjectKey key{};
  bd_key_set(&key, object);
  bd_service<BD_SVC_WRITE>(&key, fa.current, v);
}

// Step 7: the objects' values, in image order.
void read_objects(DocHook hook, uintptr_t arg) {
  LoadState& L = *g_load;
  for (size_t c = 0; c < L.classes.size(); ++c) {
    const BdFileClass& fc = L.classes[c];
    size_t bitmap_size = (fc.stored_count + 7u) / 8u;
    std::vector<uint8_t> bitmap(bitmap_size);
    for (uint32_t k = 0; k < fc.count; ++k) {
      uint32_t number = fc.first + k;
      if (bitmap_size) bd_io_read(bitmap.data(), static_cast<uint32_t>(bitmap_size));
      BdRawRecord* raw = (fc.flags >> BD_FC_RAW_SHIFT) ? make_raw_record(fc, number) : nullptr;
      uint16_t stored = 0;
      for (uint16_t i = 0; i < fc.attr_count; ++i) {
        const BdFileAttr& fa = fc.attrs[i];
        if (!(fa.flags & BD_FA_STORED)) {
          if (L.format == BD_IMAGE_FORMAT_OLD) skip_links(get16());
          continue;
        }
        bool null = bitmap[stored / 8] & (0x80 >> (stored % 8));
        ++stored;
        if (null) continue;
        BdValueRoom v;
        if (read_value(fa.type, &v, hook, arg)) place_value(L.table[number], raw, fa, &v, hook, arg);
      }
      if (L.format == BD_IMAGE_FORMAT_OLD) skip_old_list(L.old_lists[c]);
    }
  }
}

// Step 8: the mirrored key of every stored link names its target's unique
// id, which the target may have received after the link was written.
void mirror_link_keys() {
  LoadState& L = *g_load;
  for (const BdFileClass& fc : L.classes) {
    if (!fc.current) continue;
    MetaList<MetaAttributeRecord> attrs = fc.current->attributes();
    for (uint32_t k = 0; k < fc.count; ++k) {
      BdObjectKey key{};
      bd_key_set(&key, L.table[fc.first + k]);
      for (uint16_t i = 0; i < attrs.size(); ++i) {
        const MetaAttributeRecord* a = attrs[i];
        const MetaAttributeRecord* mirrored = a->key_attribute();
        if (!mirrored || !bd_attr_stored(a) || !a->type()->is_link()) continue;
        BdObjectKey target{};
        bd_service<BD_SVC_READ>(&key, a, &target);
        BdValueOf<DATE_STAMP_SIZE> id{};
        bd_value_set(&id, mirrored->type()->code(), nullptr);
        if (!target.null) {
          id.null = 0;
          date_stamp_write(id.payload(), *bd_obj_unique_id(&target));
        }
        bd_service<BD_SVC_WRITE>(&key, mirrored, &id);
      }
    }
  }
}

void load_image(DocHook hook, uintptr_t arg) {
  read_header();
  bd_trans_begin();
  bd_loading = 1;
  read_signature();
  read_counts();
  if (hook) hook(DOC_HOOK_BEGIN, arg, DocHookArgs{});
  map_schema(hook, arg);
  create_objects();
  read_objects(hook, arg);
  mirror_link_keys();
  if (hook) hook(DOC_HOOK_END, arg, DocHookArgs{});
}

// Gives back the table's references and the raw records' blocks.
void free_tables() {
  LoadState& L = *g_load;
  for (size_t i = L.n; i < L.table.size(); ++i)
    if (L.table[i]) mm_release(L.table[i], 0);
  for (const BdRawRecord& r : L.raws) {
    if (!(r.cls->flags & BD_FC_RAW_BLOCKS)) continue;
    for (uint16_t i = 0; i < r.cls->attr_count; ++i) {
      const BdFileAttr& fa = r.cls->attrs[i];
      if (!(fa.flags & BD_FA_RAW) || !(fa.type->flags & BD_FT_BYREF)) continue;
      if (val_bit_get(r.nulls, fa.flags >> BD_FA_RAW_SHIFT)) continue;
      if (MmHandle h = bd_load_handle(r.area + fa.raw_offset)) mm_release(h, 0);
    }
  }
}

uint32_t size_of(FileRef file) {
  int32_t here = file_seek(file, 0, FILE_SEEK_CURRENT);
  int32_t size = file_seek(file, 0, FILE_SEEK_END);
  file_seek(file, here, FILE_SEEK_START);
  return static_cast<uint32_t>(size);
}

}  // namespace

void bd_image_load(FileRef file, DocHook hook, uintptr_t arg) {
  LoadState state;
  state.file_size = size_of(file);
  g_load = &state;
  bd_io_begin(file, BD_IO_READ);
  ErrCode code = err_catch([&] { load_image(hook, arg); });
  ErrCode freed = err_catch([] { free_tables(); });
  g_load = nullptr;
  // The file is left where the image ends, whatever the buffer read ahead.
  ErrCode ended = err_catch([] {
    bd_io_seek(static_cast<int32_t>(bd_io_tell()), FILE_SEEK_START);
    bd_io_end();
  });
  if (code) err_raise(code);
  if (freed) err_raise(freed);
  if (ended) err_raise(ended);
  bd_trans_end();
}

// The load tables, while a load runs.

const BdFileType* bd_load_type_at(uint16_t i) {
  return g_load && i < g_load->types.size() ? &g_load->types[i] : nullptr;
}

const BdFileClass* bd_load_class_at(uint16_t i) {
  return g_load && i < g_load->classes.size() ? &g_load->classes[i] : nullptr;
}

const BdFileAttr* bd_load_attr_next(const BdFileClass* cls, uint16_t mode, uint16_t* i) {
  if (!cls) return nullptr;
  for (; *i < cls->attr_count; ++*i) {
    const BdFileAttr* fa = &cls->attrs[*i];
    bool take = mode == BD_ATTRS_LOADED ? (fa->flags & BD_FA_LOADED) && !(fa->flags & BD_FA_RAW)
                : mode == BD_ATTRS_RAW  ? (fa->flags & BD_FA_RAW) != 0
                                        : true;
    if (take) return &cls->attrs[(*i)++];
  }
  return nullptr;
}

void bd_load_obj_iter_init(BdLoadObjIter* it, const BdFileClass* cls) {
  it->cls = cls;
  it->next = 0;
}

const BdRawRecord* bd_load_obj_iter_next(BdLoadObjIter* it) {
  if (!g_load) return nullptr;
  while (it->next < g_load->raws.size()) {
    const BdRawRecord* r = &g_load->raws[it->next++];
    if (r->cls == it->cls) return r;
  }
  return nullptr;
}

BdFileClass* bd_load_file_class_find(const MetaClassRecord* current, uint32_t code) {
  if (!g_load) return nullptr;
  for (BdFileClass& fc : g_load->classes)
    if (current ? fc.current == current : fc.code == code) return &fc;
  return nullptr;
}

const BdFileAttr* bd_load_file_attr_find(const BdFileClass* cls, const MetaAttributeRecord* current,
                                         uint32_t code) {
  if (!cls) return nullptr;
  for (uint16_t i = 0; i < cls->attr_count; ++i)
    if (current ? cls->attrs[i].current == current : cls->attrs[i].code == code) return &cls->attrs[i];
  return nullptr;
}

const BdFileType* bd_load_file_type_find(uint32_t number) {
  if (!g_load) return nullptr;
  for (const BdFileType& ft : g_load->types)
    if (ft.number == number) return &ft;
  return nullptr;
}

uint16_t bd_load_raw_class_exists(const BdRawRecord* raw) { return raw->cls->current ? 1 : 0; }

void bd_load_attr_read(const BdRawRecord* raw, const BdFileAttr* attr, BdValue* out) {
  uint16_t width = attr->type->flags & BD_FT_WIDTH;
  out->change = 0;
  out->prev_null = 1;
  out->type = attr->type->current ? attr->type->current->code() : 0;
  out->null = !(attr->flags & BD_FA_RAW) || val_bit_get(raw->nulls, attr->flags >> BD_FA_RAW_SHIFT);
  std::memset(out->payload(), 0, width);
  if (!out->null) std::memcpy(out->payload(), raw->area + attr->raw_offset, width);
}

uint16_t bd_load_obj_ref(BdValue* out, const BdRawRecord* raw) {
  MmHandle h = g_load && raw->number < g_load->n ? g_load->table[raw->number] : 0;
  bd_key_set(static_cast<BdObjectKey*>(out), h);
  return h ? 1 : 0;
}

void bd_load_class_recode(uint32_t old_code, uint32_t new_code) {
  if (!g_load) return;
  for (BdFileClass& fc : g_load->classes)
    if (fc.code == old_code) fc.code = new_code;
}

void bd_load_attr_recode(BdFileClass* cls, uint32_t old_code, uint32_t new_code) {
  if (!cls || !g_load) return;
  for (BdFileAttr& fa : g_load->attrs[static_cast<size_t>(cls - g_load->classes.data())])
    if (fa.code == old_code) fa.code = new_code;
}
