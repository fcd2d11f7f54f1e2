/*
 * Saves report parameters as a stream of typed tokens and reads them back into a live record. The
 * stream has no field names or offsets, so the writer and the reader must handle the same values
 * in the same order, and the reader consumes even what it can't use. Saved entries are matched
 * with the concepts and descriptors the record already has; none are created. Loading works on a
 * copy and saving on a scratch file, and errors are caught just long enough to clean up before
 * they are raised again or reported.
 */
#include "reports/rpt_file.h"

#include <cstring>

#include "foundation/coll.h"
#include "foundation/val.h"
#include "objectdb/doc.h"
#include "objectdb/val_db.h"
#include "reports/rpt_scope.h"
#include "windowing/font.h"

const uint16_t kRptVersionLists[2] = {DOC_LIST_REPORT_21, 0};

namespace {

// Descriptor 3 starts with order 9003 and moves to the front only if the file names it, since
// listed ones get their file position, counted from 0.
constexpr uint16_t kScratchOrder = 9000;  // orders of descriptors the file does not list

// Tokens: a value of a type, as its to-text text in one pstring.
template <class T>
void put(FileRef f, uint16_t type, T v) {
  val_write_typed(f, &v, bd_type(type));
}
void put_bool(FileRef f, bool v) { put<uint16_t>(f, VAL_BOOL, v ? 1 : 0); }
void put_text(FileRef f, const std::string& text) {
  MmHandle h = val_text_new(text.c_str());
  // The text handle must be released even when the write fails, so the error is held back and
  // raised again afterwards.
  ErrCode code = err_catch([&] { put(f, VAL_CHAINE, h); });
  mm_release(h, 1);
  if (code) err_raise(code);
}

template <class T>
T get(FileRef f, uint16_t type) {
  T v{};
  val_read_typed(f, &v, bd_type(type));
  return v;
}
bool get_bool(FileRef f) { return get<uint16_t>(f, VAL_BOOL) != 0; }
std::string get_text(FileRef f) {
  MmHandle h = get<MmHandle>(f, VAL_CHAINE);
  // A null handle reads as an empty text; otherwise the characters are copied before the handle is
  // released.
  std::string out = h ? static_cast<const char*>(mm_deref(h, 0)) : "";
  if (h) mm_release(h, 1);
  return out;
}

// 0 stands for no attribute, as with a descriptor that has no parent link.
uint32_t attr_number(const MetaAttributeRecord* a) { return a ? a->code() : 0; }

void write_contents(FileRef f, const RptParameters& r) {
  put<uint32_t>(f, VAL_UDINT, static_cast<uint32_t>(r.concepts.size()));
  for (const RptConceptEntry& c : r.concepts) {
    put<uint32_t>(f, VAL_UDINT, c.cls->code());
    put_bool(f, c.flags & RPT_C_PRINTED);
    put_bool(f, c.flags & RPT_C_NEW_PAGE);
    put_bool(f, c.flags & RPT_C_COLUMNS);
    put<uint32_t>(f, VAL_UDINT, static_cast<uint32_t>(c.descriptors.size()));
    for (const RptDescriptor& d : c.descriptors) {
      put<int16_t>(f, VAL_INT, static_cast<int16_t>(d.kind));
      // A characteristic is saved by its name, anything else by its attribute number. The kind is
      // written first because the reader needs it to know which of the two follows.
      if (d.kind == RPT_K_CHARACTERISTIC) put_text(f, d.text);
      else put<uint32_t>(f, VAL_UDINT, attr_number(d.attribute));
      put<uint32_t>(f, VAL_UDINT, attr_number(d.parent));
      font_value_to_text(f, d.label_font);
      font_value_to_text(f, d.value_font);
      put_bool(f, d.flags & RPT_D_NEW_PAGE);
      put_bool(f, d.flags & RPT_D_PRINTED);
    }
  }
}

// The descriptor of the concept that a file's descriptor names, null when none.
RptDescriptor* match(RptConceptEntry* c, int16_t kind, const std::string& name, uint32_t number, uint32_t parent) {
  // A characteristic must agree in parent link and in name, as coll_compare judges it. Other kinds
  // are found by attribute number alone, so a kind that changed between them still matches.
  for (RptDescriptor& d : c->descriptors) {
    if (kind == RPT_K_CHARACTERISTIC) {
      if (d.kind != RPT_K_CHARACTERISTIC || attr_number(d.parent) != parent) continue;
      if (coll_compare(d.text.c_str(), name.c_str(), 0, 0) == 0) return &d;
    } else if (d.kind != RPT_K_CHARACTERISTIC && attr_number(d.attribute) == number) {
      return &d;
    }
  }
  return nullptr;
}

// c may be null for a concept that was not found; all its tokens are still read, or the next
// concept would start in the middle of this one.
void read_descriptors(FileRef f, RptConceptEntry* c) {
  for (size_t i = 0; c && i < c->descriptors.size(); ++i)
    c->descriptors[i].order = static_cast<uint16_t>(kScratchOrder + i);
  uint32_t n = get<uint32_t>(f, VAL_UDINT);
  for (uint32_t i = 0; i < n; ++i) {
    int16_t kind = get<int16_t>(f, VAL_INT);
    std::string name;
    uint32_t number = 0;
    if (kind == RPT_K_CHARACTERISTIC) name = get_text(f);
    else number = get<uint32_t>(f, VAL_UDINT);
    uint32_t parent = get<uint32_t>(f, VAL_UDINT);
    // Holds the fonts until the match is known, so that an unmatched descriptor's tokens are
    // consumed without changing anything.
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
  // If the concept has A, B, C and the file lists B, A, the orders are B 0, A 1 and C 9002, which
  // sorts to B, A, C.
  if (c) rpt_sort_descriptors(c);
}

}  // namespace

void rpt_file_write_body(FileRef f, const RptParameters& r) {
  DocVersion version{};
  doc_version_build(&version, DOC_LIST_REPORT_21);
  doc_version_write(f, reinterpret_cast<uintptr_t>(&version));
  put<uint16_t>(f, VAL_UINT, r.first_page);
  put_text(f, r.name);
  put_text(f, r.header_code);
  put_text(f, r.footer_code);
  font_value_to_text(f, r.header_font);
  font_value_to_text(f, r.footer_font);
  font_value_to_text(f, r.header_page_font);
  put<float>(f, VAL_REAL, r.top);
  put<float>(f, VAL_REAL, r.bottom);
  put<float>(f, VAL_REAL, r.left);
  put<float>(f, VAL_REAL, r.right);
  put_bool(f, r.header_page);
  put_bool(f, r.carriage_return);
  put<uint16_t>(f, VAL_UINT, r.line_width);
  put<uint16_t>(f, VAL_UINT, r.scope);
  write_contents(f, r);
}

void rpt_file_read_body(FileRef f, RptParameters* record) {
  // The copy shares no block with the record: the file and the printer
  // records stay the record's and are not touched here.
  RptParameters r = *record;
  // Both references are put back just before the copy replaces the record.
  r.file = nullptr;
  r.printer = 0;
  // Printing is switched off everywhere first; only entries named in the file can switch it on
  // again.
  for (RptConceptEntry& c : r.concepts) {
    c.flags = static_cast<uint16_t>(c.flags & ~RPT_C_PRINTED);
    for (RptDescriptor& d : c.descriptors) d.flags = static_cast<uint16_t>(d.flags & ~RPT_D_PRINTED);
  }
  r.first_page = get<uint16_t>(f, VAL_UINT);
  // The saved name is read only to get past it; the record takes the default name from the list
  // instead.
  get_text(f);
  r.name = rpt_list_item(RPT_LIST_DEFAULTS, 0);
  r.header_code = get_text(f);
  r.footer_code = get_text(f);
  font_value_from_text(f, &r.header_font);
  font_value_from_text(f, &r.footer_font);
  font_value_from_text(f, &r.header_page_font);
  r.top = get<float>(f, VAL_REAL);
  r.bottom = get<float>(f, VAL_REAL);
  r.left = get<float>(f, VAL_REAL);
  r.right = get<float>(f, VAL_REAL);
  r.header_page = get_bool(f);
  r.carriage_return = get_bool(f);
  r.line_width = get<uint16_t>(f, VAL_UINT);
  uint16_t scope = get<uint16_t>(f, VAL_UINT);
  // A scope index outside the known range falls back to 0 rather than failing the load.
  r.scope = scope < RPT_SCOPE_COUNT ? scope : 0;
  r.contents_dialog = 0;
  uint32_t n = get<uint32_t>(f, VAL_UDINT);
  for (uint32_t i = 0; i < n; ++i) {
    const MetaClassRecord* cls = bd_class_by_code(get<uint32_t>(f, VAL_UDINT));
    // The three flags are read before the class is looked up in the record, so an unknown class
    // still leaves the stream at its descriptor count.
    bool printed = get_bool(f), new_page = get_bool(f), columns = get_bool(f);
    int32_t at = cls ? rpt_concept_find(&r, cls) : -1;
    RptConceptEntry* c = at >= 0 ? &r.concepts[static_cast<size_t>(at)] : nullptr;
    if (c) {
      // Whether a concept is in scope is kept from the record, as the file does not store it.
      c->flags = static_cast<uint16_t>((c->flags & RPT_C_IN_SCOPE) | (printed ? RPT_C_PRINTED : 0) |
                                       (new_page ? RPT_C_NEW_PAGE : 0) | (columns ? RPT_C_COLUMNS : 0));
      c->order = static_cast<uint16_t>(i);
    }
    read_descriptors(f, c);
  }
  // Runs once all the orders from the file are set, and still on the copy, so an error raised here
  // also leaves the record untouched.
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
    // A failing close is swallowed here so that the first error is the one raised.
    err_catch([&] { file_close(file); });
    err_raise(code);
  }
  char name[FILE_NAME_MAX];
  file_get_name(file, name, sizeof name);
  // The old reference is freed only when it differs from the new one; reading the record's own
  // file again must not free the reference it keeps.
  if (record->file && record->file != file) file_free(record->file);
  record->file = file;
  record->document_name = name;
  record->flags = static_cast<uint16_t>(record->flags & ~(RPT_MODIFIED | RPT_UNTITLED));
}

uint16_t rpt_file_load(FileRef file, RptParameters* record) {
  // Turns the raised error into a code, so callers get 0 or 1 and need no handler of their own.
  ErrCode code = err_catch([&] { rpt_file_read(file, record); });
  if (code == 0) return 1;
  // The version's refusal was told as it was found; a file error with a
  // message of its own shows it; anything else (a string cut short
  // included) is damage to the file.
  if (code != RPT_ERR_REFUSED && !file_report_code(code))
    doc_alert_list_entry(DOC_LIST_LOAD_MSG, DOC_MSG_CORRUPT);
  return 0;
}

void rpt_file_write(RptParameters* record) {
  FileRef scratch = nullptr;
  // Stands outside the guarded part: if no scratch file can be made, the error goes straight to
  // the caller with nothing to clean up.
  file_make_scratch(&scratch, record->file);
  ErrCode code = err_catch([&] {
    file_open(scratch, FILE_MODE_WRITE);
    rpt_file_write_body(scratch, *record);
    file_replace(&record->file, scratch);
  });
  if (code) {
    // A second error during the clean-up is dropped in favour of the one that stopped the write.
    err_catch([&] {
      file_close(scratch);
      file_delete(scratch);
    });
  }
  file_free(scratch);
  // Raised before the flags are cleared, so a record whose save failed still counts as modified.
  if (code) err_raise(code);
  record->flags = static_cast<uint16_t>(record->flags & ~(RPT_MODIFIED | RPT_UNTITLED));
}
