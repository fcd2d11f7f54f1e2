#include "objectdb/bd_image.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "objectdb/base.h"
#include "objectdb/doc_convert.h"
#include "objectdb/object.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/value.h"

// The saved image (u8, u16, u32: unsigned, little-endian as written here; a
// reader that finds the mark reversed swaps every u16 and u32 it reads, and
// the payload pieces as listed):
//
// | part            | content                                                       |
// |-----------------|---------------------------------------------------------------|
// | format          | u8: 2 (1: an older format, read only)                         |
// | byte-order mark | u32 0x12345678 (bytes 78 56 34 12)                            |
// | N               | u32: number of objects written plus 1                         |
// | S               | u32: number of shared blocks                                  |
// | P               | u32: number of private blocks                                 |
// | (format 1)      | u32, ignored                                                  |
// | signature end   | u16: low 16 bits of the file offset where the signature ends  |
// | signature       | T u16, C u16, A u16, (format 1: u16), then the types and classes |
// | class counts    | per class of the signature: u32 objects of that class         |
// | objects         | per class in the same order, its objects                      |
//
// Signature types, T times: u32 type number (9500 + code); u16 width << 2,
// + 2 by reference, + 1 composite. Classes, C times: u32 class code; u16 n;
// n times u32: attribute code << 8 + the type's position << 1 + 1 when
// stored; (format 1) bytes up to and including a byte 3.
//
// Object: a null bitmap of (stored + 7) / 8 bytes (bit 7 of the first byte
// for the first stored attribute, set = null), then each stored value that is
// not null, in attribute order:
// - a link: the target's object number (u16 when N < 65536, else u32), 0 when
//   the target was not written;
// - a block (text, list, memory): shared (more than one holder): u16 0xFFFF,
//   its shared index (u16 or u32 as links) and, at its first occurrence only,
//   u16 size and the bytes; private: u16 size and the bytes;
// - any other value by width: 2 one u16, 4 one u32, 6 one u32 and one u16,
//   8 one 8-byte unit (REAL: its four bytes and four zero bytes), other widths
//   raw bytes.
// Object numbers run from 1 to N - 1 in image order, shared indexes from 0 in
// order of first occurrence. Composite attributes are never stored. Format 1
// also carries link lists that a reader skips (bd_image_load).

namespace {

constexpr uint16_t kWidth8 = 8;
constexpr uint32_t kHeaderCountsOffset = 5;  // N, S and P follow the format and the mark

// Writing helpers.
void put8(uint8_t v) { bd_io_write(&v, 1); }
void put16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  bd_io_write(b, 2);
}
void put32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  bd_io_write(b, 4);
}
template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool is_composite(const MetaAttributeRecord* a) { return a->type() && a->type()->composite(); }
// Stored in the image: held in the object's area, and not a composite (its components are).
bool image_stored(const MetaAttributeRecord* a) { return bd_attr_stored(a) && !is_composite(a); }

uint16_t type_flags(const MetaTypeRecord* t) {
  return static_cast<uint16_t>(t->width() << 2 | (t->by_reference() ? 2 : 0) | (t->composite() ? 1 : 0));
}

// The number of each object written, by its handle: open addressing over a
// table kept at most half full, a zero handle marking a free place. One
// table for the whole save, where a node per object cost an allocation and
// a free each.
class NumberTable {
 public:
  void reserve(size_t objects) {
    size_t capacity = kFirstCapacity;
    while (capacity < 2 * objects) capacity *= 2;
    if (capacity > slots_.size()) grow(capacity);
  }
  void put(MmHandle object, uint32_t number) {
    if (2 * (count_ + 1) > slots_.size()) grow(std::max(kFirstCapacity, 2 * slots_.size()));
    Slot& s = slots_[place_of(object)];
    if (!s.object) ++count_;
    s = Slot{object, number};
  }
  // 0 when the object was not written.
  uint32_t find(MmHandle object) const {
    return slots_.empty() ? 0 : slots_[place_of(object)].number;
  }

 private:
  static constexpr size_t kFirstCapacity = 64;
  struct Slot {
    MmHandle object = 0;
    uint32_t number = 0;
  };
  size_t place_of(MmHandle object) const {
    size_t mask = slots_.size() - 1;
    size_t at = (object * 0x9E3779B1u) & mask;
    while (slots_[at].object && slots_[at].object != object) at = (at + 1) & mask;
    return at;
  }
  void grow(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    for (const Slot& s : old)
      if (s.object) slots_[place_of(s.object)] = s;
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// A stored attribute of a class as the save reads it.
struct SavedAttr {
  const MetaAttributeRecord* attr;
  const MetaTypeRecord* type;
  uint16_t state_index;
  uint16_t offset;
  uint16_t width;
};

// What a save keeps while it writes.
struct SaveState {
  std::vector<uint8_t> selected;                    // per class of the table
  NumberTable numbers;                              // object -> its number
  std::unordered_map<MmHandle, uint32_t> shared;    // block -> its shared index
  uint32_t private_count = 0;
  bool wide = false;
  // The class being written: its stored attributes, and one object's values
  // and null bitmap, kept from one object to the next.
  std::vector<SavedAttr> attrs;
  std::vector<BdValueRoom> values;
  std::vector<uint8_t> bitmap;
};
SaveState* g_save = nullptr;

uint16_t class_index(const MetaClassRecord* cls) {
  uint16_t n = meta_count(META_T_CLASS);
  for (uint16_t i = 0; i < n; ++i)
    if (meta_record<MetaClassRecord>(i) == cls) return i;
  err_raise(BD_ERR_INVALID);
}

uint16_t type_position(const MetaTypeRecord* t) {
  uint16_t n = meta_count(META_T_TYPE);
  for (uint16_t i = 0; i < n; ++i)
    if (meta_record<MetaTypeRecord>(i) == t) return i;
  err_raise(BD_ERR_INVALID);
}

// Calls f for each object of the class's extent, in extent order.
template <class F>
void for_each_object(const MetaClassRecord* cls, F&& f) {
  BdIter it;
  BdObjectKey key;
  bd_iter_open(&it, BD_IT_SCAN, nullptr, cls, &key);
  while (bd_iter_next(&it)) f(key);
  bd_iter_close(&it);
}

void write_signature() {
  uint16_t types = meta_count(META_T_TYPE), classes = meta_count(META_T_CLASS);
  put16(types);
  put16(classes);
  put16(meta_count(META_T_ATTRIBUTE));
  for (uint16_t i = 0; i < types; ++i) {
    const MetaTypeRecord* t = meta_record<MetaTypeRecord>(i);
    put32(BD_TYPE_FILE_BASE + t->code());
    put16(type_flags(t));
  }
  for (uint16_t i = 0; i < classes; ++i) {
    const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    MetaList<MetaAttributeRecord> attrs = c->attributes();
    put32(c->code());
    put16(attrs.size());
    for (uint16_t k = 0; k < attrs.size(); ++k) {
      const MetaAttributeRecord* a = attrs[k];
      put32(a->code() << 8 | static_cast<uint32_t>(type_position(a->type())) << 1 | (image_stored(a) ? 1 : 0));
    }
  }
}

void put_number(uint32_t n) {
  if (g_save->wide) {
    put32(n);
  } else {
    put16(static_cast<uint16_t>(n));
  }
}

void put_block(MmHandle block) {
  uint32_t size = block ? mm_size(block) : 0;
  put16(static_cast<uint16_t>(size));
  if (size) bd_io_write(mm_deref(block, 0), size);
}

void write_value(const MetaTypeRecord* t, const BdValue& v) {
  const uint8_t* p = v.payload();
  if (t->is_link()) {
    put_number(g_save->numbers.find(bd_key_handle(&v)));
    return;
  }
  if (t->by_reference()) {
    MmHandle block = load<MmHandle>(p);
    if (block && mm_ref_count(block) > 1) {
      auto [it, first] = g_save->shared.try_emplace(block, static_cast<uint32_t>(g_save->shared.size()));
      if (!g_save->wide && it->second > UINT16_MAX) err_raise(BD_ERR_IMAGE_TOO_MANY);
      put16(BD_IMAGE_SHARED);
      put_number(it->second);
      if (first) put_block(block);
    } else {
      ++g_save->private_count;
      put_block(block);
    }
    return;
  }
  switch (t->width()) {
    case 2: put16(load<uint16_t>(p)); break;
    case 4: put32(load<uint32_t>(p)); break;
    case 6:
      put32(load<uint32_t>(p));
      put16(load<uint16_t>(p + 4));
      break;
    case kWidth8:
      if (t->code() == VAL_REAL) {
        // Only the single-precision number is kept; the rest of the payload is spare.
        put32(load<uint32_t>(p));
        put32(0);
      } else {
        bd_io_write(p, kWidth8);
      }
      break;
    default: bd_io_write(p, t->width()); break;
  }
}

// The stored attributes of the class, in attribute order.
void begin_class(const MetaClassRecord* cls) {
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  g_save->attrs.clear();
  for (uint16_t k = 0; k < attrs.size(); ++k) {
    const MetaAttributeRecord* a = attrs[k];
    if (!image_stored(a)) continue;
    g_save->attrs.push_back(SavedAttr{a, a->type(), bd_attr_state_index(a), a->offset(), a->type()->width()});
  }
  g_save->values.assign(g_save->attrs.size(), BdValueRoom{});
  g_save->bitmap.assign((g_save->attrs.size() + 7) / 8, 0);
}

// The object's stored values, as the read service answers them. The basic
// read of a stored attribute is its state's null bit and its payload in the
// record, so while no module stands above it, the record is read once for
// all of them instead of once a value.
void read_values(const BdObjectKey& key) {
  std::vector<BdValueRoom>& values = g_save->values;
  if (bd_service<BD_SVC_READ> != bd_attr_read_raw) {
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = BdValueRoom{};
      bd_service<BD_SVC_READ>(&key, g_save->attrs[i].attr, &values[i]);
    }
    return;
  }
  LockedObject o(bd_obj_checked(&key));
  for (size_t i = 0; i < values.size(); ++i) {
    const SavedAttr& a = g_save->attrs[i];
    BdValueRoom& v = values[i];
    v.type = a.type->code();
    v.null = o.states()[a.state_index] & BD_STATE_NULL;
    if (!v.null) std::memcpy(v.payload(), o.area() + a.offset, a.width);
  }
}

void write_object(const BdObjectKey& key) {
  read_values(key);
  const std::vector<BdValueRoom>& values = g_save->values;
  std::vector<uint8_t>& bitmap = g_save->bitmap;
  std::fill(bitmap.begin(), bitmap.end(), 0);
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].null) bitmap[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  if (!bitmap.empty()) bd_io_write(bitmap.data(), static_cast<uint32_t>(bitmap.size()));
  for (size_t i = 0; i < values.size(); ++i)
    if (!values[i].null) write_value(g_save->attrs[i].type, values[i]);
}

void save_image(DocHook hook, uintptr_t arg) {
  uint32_t start = bd_io_tell();
  put8(BD_IMAGE_FORMAT);
  put32(BD_IMAGE_MARK);
  put32(0);
  put32(0);
  put32(0);
  uint32_t end_field = bd_io_tell();
  put16(0);
  write_signature();
  uint32_t signature_end = bd_io_tell();
  bd_io_seek(static_cast<int32_t>(end_field), FILE_SEEK_START);
  put16(static_cast<uint16_t>(signature_end));
  bd_io_seek(0, FILE_SEEK_END);

  uint16_t classes = meta_count(META_T_CLASS);
  g_save->selected.assign(classes, 0);
  if (!hook || hook(DOC_HOOK_SELECT, arg, DocHookArgs{}) == 0)
    for (uint16_t i = 0; i < classes; ++i) g_save->selected[i] = 1;

  size_t extents = 0;
  for (uint16_t i = 0; i < classes; ++i)
    if (g_save->selected[i]) extents += bd_count_related(nullptr, nullptr, meta_record<MetaClassRecord>(i), nullptr);
  g_save->numbers.reserve(extents);
  uint32_t next = 1;
  for (uint16_t i = 0; i < classes; ++i) {
    uint32_t count = 0;
    if (g_save->selected[i])
      for_each_object(meta_record<MetaClassRecord>(i), [&](const BdObjectKey& key) {
        g_save->numbers.put(bd_key_handle(&key), next++);
        ++count;
      });
    put32(count);
  }
  g_save->wide = next >= BD_IMAGE_SHORT_LINKS;
  for (uint16_t i = 0; i < classes; ++i) {
    if (!g_save->selected[i]) continue;
    begin_class(meta_record<MetaClassRecord>(i));
    for_each_object(meta_record<MetaClassRecord>(i), [&](const BdObjectKey& key) { write_object(key); });
  }
  bd_io_seek(static_cast<int32_t>(start + kHeaderCountsOffset), FILE_SEEK_START);
  put32(next);
  put32(static_cast<uint32_t>(g_save->shared.size()));
  put32(g_save->private_count);
  bd_io_seek(0, FILE_SEEK_END);
}

}  // namespace

void bd_save_class_objects(const MetaClassRecord* cls) {
  if (g_save) g_save->selected[class_index(cls)] = 1;
}

void bd_image_save(FileRef file, DocHook hook, uintptr_t arg) {
  SaveState state;
  g_save = &state;
  bd_io_begin(file, BD_IO_WRITE);
  ErrCode code = err_catch([&] { save_image(hook, arg); });
  g_save = nullptr;
  ErrCode pending = err_catch([] { bd_io_end(); });
  if (code) err_raise(code);
  if (pending) err_raise(pending);
}
