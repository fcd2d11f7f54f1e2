#include "reports/rpt_file.h"

#include <cstring>

#include "foundation/val.h"
#include "objectdb/doc.h"
#include "objectdb/val_db.h"
#include "reports/rpt_scope.h"
#include "windowing/font.h"

const uint16_t kRptVersionLists[2] = {DOC_LIST_REPORT_21, 0};

namespace {

constexpr uint16_t kScratchOrder = 9000;  // orders of descriptors the file does not list

// Tokens.
void put(FileRef f, uint16_t type, const void* payload) { val_write_typed(f, payload, bd_type(type)); }
void put_uint(FileRef f, uint16_t v) { put(f, VAL_UINT, &v); }
void put_int(FileRef f, int16_t v) { put(f, VAL_INT, &v); }
void put_udint(FileRef f, uint32_t v) { put(f, VAL_UDINT, &v); }
void put_bool(FileRef f, bool v) {
  uint16_t b = v ? 1 : 0;
  put(f, VAL_BOOL, &b);
}
void put_real(FileRef f, float v) { put(f, VAL_REAL, &v); }
void put_text(FileRef f, const std::string& text) {
  MmHandle h = val_text_new(text.c_str());
  ErrCode code = err_catch([&] { put(f, VAL_CHAINE, &h); });
  mm_release(h, 1);
  if (code) err_raise(code);
}

void get(FileRef f, uint16_t type, void* payload) { val_read_typed(f, payload, bd_type(type)); }
uint16_t get_uint(FileRef f) {
  uint16_t v = 0;
  get(f, VAL_UINT, &v);
  return v;
}
int16_t get_int(FileRef f) {
  int16_t v = 0;
  get(f, VAL_INT, &v);
  return v;
}
uint32_t get_udint(FileRef f) {
  uint32_t v = 0;
  get(f, VAL_UDINT, &v);
  return v;
}
bool get_bool(FileRef f) {
  uint16_t v = 0;
  get(f, VAL_BOOL, &v);
  return v != 0;
}
float get_real(FileRef f) {
  float v = 0;
  get(f, VAL_REAL, &v);
  return v;
}
std::string get_text(FileRef f) {
  MmHandle h = 0;
  get(f, VAL_CHAINE, &h);
  std::string out = h ? static_cast<const char*>(mm_deref(h, 0)) : "";
  if (h) mm_release(h, 1);
  return out;
}

uint32_t attr_number(const MetaAttributeRecord* a) { return a ? a->code() : 0; }

void write_contents(FileRef f, const RptParameters& r) {
  put_udint(f, static_cast<uint32_t>(r.concepts.size()));
  for (const RptConceptEntry& c : r.concepts) {
    put_udint(f, c.cls->code());
    put_bool(f, c.flags & RPT_C_PRINTED);
    put_bool(f, c.flags & RPT_C_NEW_PAGE);
    put_bool(f, c.flags & RPT_C_COLUMNS);
    put_udint(f, static_cast<uint32_t>(c.descriptors.size()));
    for (const RptDescriptor& d : c.descriptors) {
      put_int(f, static_cast<int16_t>(d.kind));
      if (d.kind == RPT_K_CHARACTERISTIC) put_text(f, d.text);
      else put_udint(f, attr_number(d.attribute));
      put_udint(f, attr_number(d.parent));
      font_value_to_text(f, d.label_font);
      font_value_to_text(f, d.value_font);
      put_bool(f, d.flags & RPT_D_NEW_PAGE);
      put_bool(f, d.flags & RPT_D_PRINTED);
    }
  }
}

// The descriptor of the concept that a file's descriptor names, null when none.
RptDescriptor* match(RptConceptEntry* c, int16_t kind, const std::string& name, uint32_t number, uint32_t parent) {
  for (RptDescriptor& d : c->descriptors) {
    if (kind == RPT_K_CHARACTERISTIC) {
      if (d.kind != RPT_K_CHARACTERISTIC || attr_number(d.parent) != parent) continue;
      if (cmp_chaine(d.text.c_str(), name.c_str()) == 0) return &d;
    } else if (d.kind != RPT_K_CHARACTERISTIC && attr_number(d.attribute) == number) {
      return &d;
    }
  }
  return nullptr;
}

void read_descriptors(FileRef f, RptConceptEntry* c) {
  for (size_t i = 0; c && i < c->descriptors.size(); ++i)
    c->descriptors[i].order = static_cast<uint16_t>(kScratchOrder + i);
  uint32_t n = get_udint(f);
  for (uint32_t i = 0; i < n; ++i) {
    int16_t kind = get_int(f);
    std::string name;
    uint32_t number = 0;
    if (kind == RPT_K_CHARACTERISTIC) name = get_text(f);
    else number = get_udint(f);
    uint32_t parent = get_udint(f);
    RptDescriptor read;
    font_value_from_text(f, &read.label_font);
    font_value_from_text(f, &read.value_font);
    bool new_page = get_bool(f);
    bool printed = get_bool(f);
    RptDescriptor* d = c ? match(c, kind, name, number, parent) : nullptr;
    if (!d) continue;
    d->label_font = read.label_font;
    d->value_font = read.value_font;
    d->flags = static_cast<uint16_t>((new_page ? RPT_D_NEW_PAGE : 0) | (printed ? RPT_D_PRINTED : 0));
    d->order = static_cast<uint16_t>(i);
  }
  if (c) rpt_sort_descriptors(c);
}

}  // namespace

void rpt_file_write_body(FileRef f, const RptParameters& r) {
  DocVersion version{};
  doc_version_build(&version, DOC_LIST_REPORT_21);
  doc_version_write(f, reinterpret_cast<uintptr_t>(&version));
  put_uint(f, r.first_page);
  put_text(f, r.name);
  put_text(f, r.header_code);
  put_text(f, r.footer_code);
  font_value_to_text(f, r.header_font);
  font_value_to_text(f, r.footer_font);
  font_value_to_text(f, r.header_page_font);
  put_real(f, r.top);
  put_real(f, r.bottom);
  put_real(f, r.left);
  put_real(f, r.right);
  put_bool(f, r.header_page);
  put_bool(f, r.carriage_return);
  put_uint(f, r.line_width);
  put_uint(f, r.scope);
  write_contents(f, r);
}

void rpt_file_read_body(FileRef f, RptParameters* record) {
  // The copy shares no block with the record: the file and the printer
  // records stay the record's and are not touched here.
  RptParameters r = *record;
  r.file = nullptr;
  r.printer = 0;
  for (RptConceptEntry& c : r.concepts) {
    c.flags = static_cast<uint16_t>(c.flags & ~RPT_C_PRINTED);
    for (RptDescriptor& d : c.descriptors) d.flags = static_cast<uint16_t>(d.flags & ~RPT_D_PRINTED);
  }
  r.first_page = get_uint(f);
  get_text(f);
  r.name = rpt_list_item(RPT_LIST_DEFAULTS, 0);
  r.header_code = get_text(f);
  r.footer_code = get_text(f);
  font_value_from_text(f, &r.header_font);
  font_value_from_text(f, &r.footer_font);
  font_value_from_text(f, &r.header_page_font);
  r.top = get_real(f);
  r.bottom = get_real(f);
  r.left = get_real(f);
  r.right = get_real(f);
  r.header_page = get_bool(f);
  r.carriage_return = get_bool(f);
  r.line_width = get_uint(f);
  uint16_t scope = get_uint(f);
  r.scope = scope < RPT_SCOPE_COUNT ? scope : 0;
  r.contents_dialog = 0;
  uint32_t n = get_udint(f);
  for (uint32_t i = 0; i < n; ++i) {
    const MetaClassRecord* cls = bd_class_by_code(get_udint(f));
    bool printed = get_bool(f), new_page = get_bool(f), columns = get_bool(f);
    int32_t at = cls ? rpt_concept_find(&r, cls) : -1;
    RptConceptEntry* c = at >= 0 ? &r.concepts[static_cast<size_t>(at)] : nullptr;
    if (c) {
      c->flags = static_cast<uint16_t>((c->flags & RPT_C_IN_SCOPE) | (printed ? RPT_C_PRINTED : 0) |
                                       (new_page ? RPT_C_NEW_PAGE : 0) | (columns ? RPT_C_COLUMNS : 0));
      c->order = static_cast<uint16_t>(i);
    }
    read_descriptors(f, c);
  }
  rpt_scope_send(&r, r.scope, RPT_SCOPE_SET_ORDER);
  r.file = record->file;
  r.printer = record->printer;
  *record = std::move(r);
}

void rpt_file_read(FileRef file, RptParameters* record) {
  ErrCode code = err_catch([&] {
    file_open(file, FILE_MODE_READ);
    DocVersion version{};
    if (!doc_read_legacy_header(file, kRptVersionLists, RPT_STRING_PRODUCT, nullptr, nullptr, &version))
      err_raise(RPT_ERR_REFUSED);
    rpt_file_read_body(file, record);
    file_close(file);
  });
  if (code) {
    err_catch([&] { file_close(file); });
    err_raise(code);
  }
  char name[FILE_NAME_MAX];
  file_get_name(file, name, sizeof name);
  if (record->file && record->file != file) file_free(record->file);
  record->file = file;
  record->document_name = name;
  record->flags = static_cast<uint16_t>(record->flags & ~(RPT_MODIFIED | RPT_UNTITLED));
}

void rpt_file_write(RptParameters* record) {
  FileRef scratch = nullptr;
  file_make_scratch(&scratch, record->file);
  ErrCode code = err_catch([&] {
    file_open(scratch, FILE_MODE_WRITE);
    rpt_file_write_body(scratch, *record);
    file_replace(&record->file, scratch);
  });
  if (code) {
    err_catch([&] {
      file_close(scratch);
      file_delete(scratch);
    });
  }
  file_free(scratch);
  if (code) err_raise(code);
  record->flags = static_cast<uint16_t>(record->flags & ~(RPT_MODIFIED | RPT_UNTITLED));
}
