#include "objectdb/doc.h"

#include <cstring>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val_util.h"
#include "objectdb/doc_convert.h"

// The container, little-endian throughout. A pstring is one length byte n
// and n characters, no terminator.
//
// Section:
// | offset | size | content                                                  |
// |--------|------|----------------------------------------------------------|
// | 0      | 1    | n, length of the section name                            |
// | 1      | n    | the name                                                 |
// | 1+n    | 4    | u32: absolute file offset of the first byte after it     |
// | 5+n    | ...  | payload                                                  |
//
// "VERSION": five pstrings of at most 30 characters: product, release, kind
// (its name, "MODEL"), compatible release, platform ("WIN").
//
// "CVT":
// | offset | size | content                                                  |
// |--------|------|----------------------------------------------------------|
// | 0      | 1    | 128                                                      |
// | 1      | 128  | the writer's character table of the codes 0x80-0xFF      |
// | 129    | 1+m  | pstring: the writer's line terminator (CR LF), m <= 3    |
//
// "APPL" of a model: 0xFF, a length byte n, n bytes of the scrambled password
// (n = 0: none). An older form holds the password alone, up to the section's end.
//
// A file older than sections: five version pstrings, three ignored pstrings,
// the password pstring, then the saved image.

namespace {

constexpr uint16_t kAlertIconStop = 1;
constexpr uint16_t kAlertButtonsOk = 1;
constexpr size_t kMessageMax = 256;
constexpr uint16_t kKindColumns = 3;
constexpr const char* kLineEnd = "\r\n";

DocCharTable g_char_table;

uint16_t password_cancelled(const char*, size_t) { return 0; }

// Exactly count bytes, or DOC_ERR_CORRUPT when the file ends first.
void read_exact(FileRef file, void* buffer, uint32_t count) {
  if (file_read(file, buffer, count) != count) err_raise(DOC_ERR_CORRUPT);
}

uint32_t file_size(FileRef file) {
  int32_t here = file_seek(file, 0, FILE_SEEK_CURRENT);
  int32_t size = file_seek(file, 0, FILE_SEEK_END);
  file_seek(file, here, FILE_SEEK_START);
  return static_cast<uint32_t>(size);
}

// A version field from a pstring: checked against the field's room and cut to it.
void read_field(FileRef file, char* field) {
  char text[FILE_PSTRING_BUFFER];
  file_read_pstring(file, text);
  val_text_copy(field, text, DOC_FIELD_SIZE);
}

void read_fields(FileRef file, DocVersion* v) {
  read_field(file, v->product);
  read_field(file, v->release);
  read_field(file, v->kind);
  read_field(file, v->compatible);
  read_field(file, v->platform);
}

void list_entry(char* buffer, size_t size, uint16_t list, uint16_t entry) {
  res_list_string(buffer, static_cast<uint16_t>(size), list, entry);
}

}  // namespace

uint16_t (*doc_password_check_hook)(const char* stored, size_t length) = password_cancelled;

DocCharTable& doc_char_table() { return g_char_table; }

void doc_write_u8(FileRef file, uint8_t v) { file_write(file, &v, 1); }

void doc_write_u16(FileRef file, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  file_write(file, b, 2);
}

void doc_write_u32(FileRef file, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  file_write(file, b, 4);
}

uint8_t doc_read_u8(FileRef file) {
  uint8_t b = 0;
  read_exact(file, &b, 1);
  return b;
}

uint16_t doc_read_u16(FileRef file) {
  uint8_t b[2];
  read_exact(file, b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t doc_read_u32(FileRef file) {
  uint8_t b[4];
  read_exact(file, b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

uint32_t doc_tell(FileRef file) { return static_cast<uint32_t>(file_seek(file, 0, FILE_SEEK_CURRENT)); }

void doc_section_write(FileRef file, const char* name, DocWriter writer, uintptr_t arg) {
  file_write_pstring(file, name);
  uint32_t field = doc_tell(file);
  doc_write_u32(file, 0);
  if (writer) writer(file, arg);
  uint32_t end = doc_tell(file);
  file_seek(file, static_cast<int32_t>(field), FILE_SEEK_START);
  doc_write_u32(file, end);
  file_seek(file, 0, FILE_SEEK_END);
}

uint16_t doc_section_read(FileRef file, const char* name, DocReader reader, uintptr_t arg) {
  uint32_t start = doc_tell(file);
  char found[FILE_PSTRING_BUFFER] = "";
  // A short read is only "another section": the caller decides what a
  // missing section means.
  if (err_catch([&] { file_read_pstring(file, found); }) != 0) found[0] = '\0';
  if (std::strcmp(found, name) != 0) {
    file_seek(file, static_cast<int32_t>(start), FILE_SEEK_START);
    return 0;
  }
  uint32_t end = doc_read_u32(file);
  if (end < doc_tell(file) || end > file_size(file)) err_raise(DOC_ERR_CORRUPT);
  uint16_t result = reader ? reader(file, arg, end) : 1;
  if (!reader || result == 0) file_seek(file, static_cast<int32_t>(end), FILE_SEEK_START);
  return result;
}

void doc_version_write(FileRef file, uintptr_t arg) {
  const auto* v = reinterpret_cast<const DocVersion*>(arg);
  file_write_pstring(file, v->product);
  file_write_pstring(file, v->release);
  file_write_pstring(file, v->kind);
  file_write_pstring(file, v->compatible);
  file_write_pstring(file, v->platform);
}

uint16_t doc_version_read(FileRef file, uintptr_t arg, uint32_t end) {
  read_fields(file, reinterpret_cast<DocVersion*>(arg));
  if (doc_tell(file) > end) err_raise(DOC_ERR_CORRUPT);
  return 1;
}

int16_t doc_kind_lookup(const char* key, uint16_t column, char* letter, char* name, char* description) {
  uint16_t count = 0;
  res_list_count(&count, DOC_LIST_KINDS);
  for (uint16_t i = 0; i + kKindColumns <= count; i = static_cast<uint16_t>(i + kKindColumns)) {
    char entry[DOC_FIELD_SIZE];
    list_entry(entry, sizeof entry, DOC_LIST_KINDS, static_cast<uint16_t>(i + column));
    if (std::strcmp(entry, key) != 0) continue;
    if (letter) list_entry(letter, DOC_FIELD_SIZE, DOC_LIST_KINDS, i);
    if (name) list_entry(name, DOC_FIELD_SIZE, DOC_LIST_KINDS, static_cast<uint16_t>(i + 1));
    if (description) list_entry(description, DOC_FIELD_SIZE, DOC_LIST_KINDS, static_cast<uint16_t>(i + 2));
    return static_cast<int16_t>(i / kKindColumns);
  }
  return -1;
}

void doc_version_build(DocVersion* record, uint16_t list) {
  *record = DocVersion{};
  list_entry(record->product, DOC_FIELD_SIZE, list, 0);
  list_entry(record->kind, DOC_FIELD_SIZE, list, 1);
  list_entry(record->release, DOC_FIELD_SIZE, list, 2);
  list_entry(record->compatible, DOC_FIELD_SIZE, list, 3);
  char name[DOC_FIELD_SIZE];
  if (doc_kind_lookup(record->kind, 0, nullptr, name, nullptr) >= 0) val_text_copy(record->kind, name, DOC_FIELD_SIZE);
  val_text_copy(record->platform, DOC_PLATFORM, DOC_FIELD_SIZE);
}

uint16_t doc_version_compare(const DocVersion& a, const DocVersion& b) {
  uint16_t flags = 0;
  if (std::strcmp(a.product, b.product) != 0) flags |= DOC_DIFF_PRODUCT;
  if (std::strcmp(a.kind, b.kind) != 0) flags |= DOC_DIFF_KIND;
  if (std::strcmp(a.release, b.release) != 0) flags |= DOC_DIFF_RELEASE;
  if (std::strcmp(a.compatible, b.compatible) != 0) flags |= DOC_DIFF_COMPATIBLE;
  return flags;
}

void doc_alert_stop(const char* text) { file_alert_hook(nullptr, text, kAlertIconStop, kAlertButtonsOk, 0); }

void doc_alert_list_entry(uint16_t list, uint16_t entry) {
  char text[kMessageMax];
  list_entry(text, sizeof text, list, entry);
  doc_alert_stop(text);
}

void doc_version_message(const DocVersion& expected, uint16_t reasons, uint16_t product_string) {
  char text[kMessageMax];
  char tail[kMessageMax] = "";
  if (reasons & DOC_DIFF_PRODUCT) {
    list_entry(text, sizeof text, DOC_LIST_VERSION_MSG, DOC_MSG_NOT_BELONG);
    res_load_string(tail, sizeof tail, product_string);
  } else if (reasons & DOC_DIFF_KIND) {
    list_entry(text, sizeof text, DOC_LIST_VERSION_MSG, DOC_MSG_NOT_A);
    // A kind the list does not describe (a repository dictionary's) is
    // named by the product of the document expected, so that the message
    // never stops at "This file is not a ".
    if (doc_kind_lookup(expected.kind, 1, nullptr, nullptr, tail) < 0 || !tail[0])
      res_load_string(tail, sizeof tail, product_string);
  } else if (reasons & (DOC_DIFF_RELEASE | DOC_DIFF_COMPATIBLE)) {
    list_entry(text, sizeof text, DOC_LIST_VERSION_MSG, DOC_MSG_RELEASE);
  } else {
    return;
  }
  val_text_append(text, tail, sizeof text);
  doc_alert_stop(text);
}

// The message names what differs from the first accepted record, the one
// this system writes: product first, then kind, then release.
uint16_t doc_version_accept(const DocVersion& record, const uint16_t* lists, uint16_t product_string,
                            uint16_t* position, DocVersion* scratch) {
  uint16_t reasons = DOC_DIFF_PRODUCT;
  DocVersion first{};
  for (uint16_t i = 0; lists[i] != 0; ++i) {
    DocVersion accepted;
    doc_version_build(&accepted, lists[i]);
    uint16_t diff = doc_version_compare(record, accepted);
    if (diff == 0) {
      if (position) *position = i;
      if (scratch) *scratch = accepted;
      return 1;
    }
    if (i == 0) {
      first = accepted;
      reasons = diff;
    }
  }
  doc_version_message(first, reasons, product_string);
  return 0;
}

uint16_t doc_read_legacy_header(FileRef file, const uint16_t* lists, uint16_t product_string,
                                uint16_t* position, DocVersion* scratch, DocVersion* out) {
  *out = DocVersion{};
  file_check_not_empty(file);
  if (err_catch([&] { read_fields(file, out); }) != 0) {
    DocVersion expected{};
    if (lists[0] != 0) doc_version_build(&expected, lists[0]);
    doc_version_message(expected, DOC_DIFF_PRODUCT, product_string);
    return 0;
  }
  return doc_version_accept(*out, lists, product_string, position, scratch);
}

uint16_t doc_check_header(FileRef file, uint16_t product_string, const uint16_t* lists,
                          uint16_t* position, DocVersion* scratch) {
  uint16_t accepted = 0;
  ErrCode code = err_catch([&] {
    file_open(file, FILE_MODE_READ);
    DocVersion record{};
    if (doc_section_read(file, DOC_SECTION_VERSION, doc_version_read, reinterpret_cast<uintptr_t>(&record))) {
      accepted = doc_version_accept(record, lists, product_string, position, scratch);
    } else {
      accepted = doc_read_legacy_header(file, lists, product_string, position, scratch, &record);
    }
    file_close(file);
  });
  if (code == 0) return accepted;
  err_catch([&] { file_close(file); });
  if ((code >> 8) == FILE_ERR_GROUP) {
    file_report_error();
    return 0;
  }
  if (code == DOC_ERR_CORRUPT) {
    doc_alert_list_entry(DOC_LIST_LOAD_MSG, DOC_MSG_CORRUPT);
    return 0;
  }
  err_raise(code);
}

void doc_cvt_write(FileRef file, uintptr_t) {
  doc_write_u8(file, DOC_CVT_TABLE_COUNT);
  file_write(file, coll_high_chars_table(), COLL_HIGH_CHARS_SIZE);
  file_write_pstring(file, kLineEnd);
}

uint16_t doc_cvt_read(FileRef file, uintptr_t, uint32_t end) {
  DocCharTable& t = g_char_table;
  doc_read_u8(file);  // the count: always 128, and the table's size is fixed
  read_exact(file, t.table, DOC_CVT_TABLE_COUNT);
  t.flags = DOC_CVT_READ;
  if (doc_tell(file) > end) err_raise(DOC_ERR_CORRUPT);
  if (doc_tell(file) < end) {
    uint8_t n = doc_read_u8(file);
    if (n > DOC_LINE_END_MAX || doc_tell(file) + n > end) err_raise(DOC_ERR_CORRUPT);
    read_exact(file, t.line_end, n);
    t.line_end[n] = '\0';
    t.flags |= DOC_CVT_LINE_END;
    if (doc_tell(file) < end) t.flags |= DOC_CVT_MORE;
  }
  file_seek(file, static_cast<int32_t>(end), FILE_SEEK_START);
  return 1;
}

void doc_appl_write_password(FileRef file, uintptr_t arg) {
  auto password = static_cast<MmHandle>(arg);
  uint32_t length = password ? mm_size(password) - 1 : 0;
  if (length > DOC_PASSWORD_MAX) err_raise(DOC_ERR_CORRUPT);
  doc_write_u8(file, DOC_PASSWORD_MARK);
  doc_write_u8(file, static_cast<uint8_t>(length));
  if (length) file_write(file, mm_deref(password, 0), length);
}

uint16_t doc_appl_read_password(FileRef file, uintptr_t, uint32_t end) {
  char stored[DOC_PASSWORD_MAX + 1];
  // 0xFF and a length; any other first byte marks the older section, whose
  // password is the rest of the section.
  uint32_t length = doc_read_u8(file) == DOC_PASSWORD_MARK ? doc_read_u8(file) : end - doc_tell(file);
  if (length > DOC_PASSWORD_MAX || doc_tell(file) + length > end) err_raise(DOC_ERR_CORRUPT);
  read_exact(file, stored, length);
  stored[length] = '\0';
  file_seek(file, static_cast<int32_t>(end), FILE_SEEK_START);
  if (length == 0) return 1;
  if (doc_cvt_table_differs()) doc_convert_password(stored, length);
  uint16_t accepted = doc_password_check_hook(stored, length);
  std::memset(stored, 0, sizeof stored);
  return accepted;
}

void doc_filetypes_build(const uint16_t* lists, MmHandle* out, uint16_t* count) {
  uint16_t n = 0;
  while (lists[n] != 0) ++n;
  MmHandle block = mm_alloc(1, static_cast<uint32_t>(n ? n : 1) * sizeof(FileType));
  std::memset(mm_deref(block, 1), 0, mm_size(block));
  ErrCode code = err_catch([&] {
    for (uint16_t i = 0; i < n; ++i) {
      FileType type = file_type_from_list(lists[i]);
      mm_deref_as<FileType>(block, 1)[i] = type;
    }
  });
  if (code) {
    doc_filetypes_free(block);
    err_raise(code);
  }
  *out = block;
  *count = n;
}

void doc_filetypes_free(MmHandle types) {
  uint32_t n = mm_size(types) / sizeof(FileType);
  for (uint32_t i = 0; i < n; ++i) {
    FileType type = mm_deref_as<FileType>(types, 0)[i];
    if (type) file_type_free(type);
  }
  mm_release(types, 0);
}
