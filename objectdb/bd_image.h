// bd_image: the saved image of a base, the "DB" section of a document file.
//
// An image holds every object of a base (or of the classes a save hook
// selects) with its stored attribute values, links as object numbers, and
// text and list blocks stored once even when several values share them. It
// carries the signature of the schema that wrote it (types, classes and
// attributes by number), so that a later schema loads it: classes and
// attributes are matched by code, values of changed types go through the
// converter's hook (objectdb/doc_convert.h), and what cannot be placed goes
// into raw records that a model converter reads through the load tables at
// the end of the load. Images are written little-endian and read in either
// byte order, through one 64 KiB buffer. Every count, length, index and
// object number read is checked before it is used: an image that ends early
// raises BD_ERR_IMAGE_SHORT, one whose numbers are out of range
// DOC_ERR_CORRUPT, and the load leaves nothing of what it began (the
// caller closes the base). Saving the same base twice writes the same bytes.
// The layout is described in bd_image.cpp. Start with bd_image_save and
// bd_image_load.
#pragma once

#include <cstdint>

#include "foundation/file.h"
#include "objectdb/doc.h"
#include "objectdb/meta.h"

struct BdValue;

// Error codes.
constexpr ErrCode BD_ERR_IMAGE_SHORT = 3072;  // the image ends before its data
// A save refused because a number does not fit its field: a shared index
// above 65,535 in an image of fewer than 65,535 objects, whose links and
// shared indexes are u16 (the memory manager's code for a size beyond its limit).
constexpr ErrCode BD_ERR_IMAGE_TOO_MANY = MM_ERR_TOO_BIG;

// Constants of the layout.
constexpr uint8_t BD_IMAGE_FORMAT = 2;
constexpr uint8_t BD_IMAGE_FORMAT_OLD = 1;
constexpr uint32_t BD_IMAGE_MARK = 0x12345678;
constexpr uint16_t BD_IMAGE_SHARED = 0xFFFF;        // a block value's marker of a shared block
constexpr uint32_t BD_IMAGE_SHORT_LINKS = 65536;    // below this N, links and shared indexes are u16
constexpr uint32_t BD_IO_BUFFER = 65536;
constexpr uint16_t BD_IO_READ = 1;
constexpr uint16_t BD_IO_WRITE = 2;
// The most objects and blocks an image may announce.
constexpr uint32_t BD_IMAGE_MAX_ENTRIES = 1u << 24;

// Saving and loading.
// Writes the image of the current base at the file's position; hook (kind 3)
// may select the classes to save with bd_save_class_objects. Raises a
// pending write error at the end, BD_ERR_IMAGE_TOO_MANY for a base whose
// numbers the format cannot hold.
void bd_image_save(FileRef file, DocHook hook, uintptr_t arg);
// Reads an image into the current base, which is new and empty, inside one
// transaction that commits at the end.
void bd_image_load(FileRef file, DocHook hook, uintptr_t arg);
// Called by a save hook: every object of the class goes into the image.
void bd_save_class_objects(const MetaClassRecord* cls);

// Buffered I/O of the image (one image at a time).
void bd_io_begin(FileRef file, uint16_t mode);
void bd_io_read(void* buffer, uint32_t n);         // raises BD_ERR_IMAGE_SHORT
void bd_io_write(const void* buffer, uint32_t n);  // an error stays pending until bd_io_end
uint32_t bd_io_tell();
void bd_io_seek(int32_t offset, uint16_t origin);
void bd_io_flush();
void bd_io_end();                                   // raises a pending write error

// The load tables, for a hook's end-of-load work (kind 2) and for code
// remapping at its begin (kind 1).
struct BdFileType {
  const MetaTypeRecord* current;  // the current type of the same number, null none
  uint32_t number;                // 9500 + code
  uint16_t flags;                 // width in bits 0-13, bit 14 by reference, bit 15 composite
};
constexpr uint16_t BD_FT_WIDTH = 0x3FFF;
constexpr uint16_t BD_FT_BYREF = 0x4000;
constexpr uint16_t BD_FT_COMPOSITE = 0x8000;

struct BdFileAttr {
  const MetaAttributeRecord* current;  // of the same code in the current class, null none
  uint32_t code;
  const BdFileType* type;
  uint16_t flags;                      // BD_FA_ bits, raw index from bit 3
  uint16_t raw_offset;                 // in the raw area
};
constexpr uint16_t BD_FA_STORED = 1;
constexpr uint16_t BD_FA_LOADED = 2;
constexpr uint16_t BD_FA_RAW = 4;
constexpr uint16_t BD_FA_RAW_SHIFT = 3;

struct BdFileClass {
  const MetaClassRecord* current;  // of the same code, null none
  uint32_t code;
  uint32_t count;                  // its objects in the image
  uint32_t first;                  // its first object number
  uint16_t attr_count;
  uint16_t stored_count;
  uint16_t flags;                  // BD_FC_ bits, raw attribute count from bit 2
  uint16_t raw_size;
  BdFileAttr* attrs;
};
constexpr uint16_t BD_FC_MISSING = 1;
constexpr uint16_t BD_FC_RAW_BLOCKS = 2;
constexpr uint16_t BD_FC_RAW_SHIFT = 2;

// A raw record: the values of one object that found no place.
struct BdRawRecord {
  const BdFileClass* cls;
  uint32_t number;
  uint8_t* area;    // raw_size bytes: each raw attribute's payload at its offset
  uint8_t* nulls;   // one bit per raw attribute, set = null
};

// Iterating the tables (null at the end).
const BdFileType* bd_load_type_at(uint16_t i);
const BdFileClass* bd_load_class_at(uint16_t i);
constexpr uint16_t BD_ATTRS_LOADED = 2;
constexpr uint16_t BD_ATTRS_RAW = 3;
// The next attribute of the class from *i on that the mode takes (2 loaded, 3 raw, other all).
const BdFileAttr* bd_load_attr_next(const BdFileClass* cls, uint16_t mode, uint16_t* i);
struct BdLoadObjIter {
  const BdFileClass* cls;
  uint32_t next;
};
void bd_load_obj_iter_init(BdLoadObjIter* it, const BdFileClass* cls);
const BdRawRecord* bd_load_obj_iter_next(BdLoadObjIter* it);

// Lookups (null when none).
BdFileClass* bd_load_file_class_find(const MetaClassRecord* current, uint32_t code);
const BdFileAttr* bd_load_file_attr_find(const BdFileClass* cls, const MetaAttributeRecord* current,
                                         uint32_t code);
const BdFileType* bd_load_file_type_find(uint32_t number);
uint16_t bd_load_raw_class_exists(const BdRawRecord* raw);
// A raw attribute's value as a typed value (the file type's current type;
// null when the record holds none); a block value is not referenced.
void bd_load_attr_read(const BdRawRecord* raw, const BdFileAttr* attr, BdValue* out);
// The object a raw record stands for, when it was created.
uint16_t bd_load_obj_ref(BdValue* out, const BdRawRecord* raw);  // out: room for an object key

// Code remapping before the classes are matched.
void bd_load_class_recode(uint32_t old_code, uint32_t new_code);
void bd_load_attr_recode(BdFileClass* cls, uint32_t old_code, uint32_t new_code);
