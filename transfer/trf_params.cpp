// The default transfer parameters and contents, and the parameter files.
#include "transfer/trf_params.h"

#include <algorithm>
#include <cstring>

#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/doc.h"
#include "objectdb/val_db.h"
#include "transfer/trf_token.h"

namespace {

constexpr size_t kItemBuffer = 256;


// The attributes whose values an import gives itself: the current project's
// and model's keys, and the representation's own fields.
bool import_gives_itself(const MetaAttributeRecord* a) {
  static const char* const kProject[] = {"cle", "nom", nullptr};
  static const char* const kRepresent[] = {"cle", "nom", "version", "fonte_not_nom", "fonte_not_sty",
                                           "fonte_not_tai", nullptr};
  static const char* const kModel[] = {"cle", "cle_represent", nullptr};
  if (!std::strcmp(a->name(), "cle_projet") || !std::strcmp(a->name(), "cle_repres_quills")) return true;
  const char* cls = a->owner_class() ? a->owner_class()->name() : "";
  const char* const* names = !std::strcmp(cls, "projet")          ? kProject
                             : !std::strcmp(cls, "represent")     ? kRepresent
                             : !std::strcmp(cls, "repres_quills") ? kModel
                                                                  : nullptr;
  // The null at the end of each list stops the walk; a class without a list leaves names null and
  // skips the loop.
  for (; names && *names; ++names)
    if (!std::strcmp(a->name(), *names)) return true;
  return false;
}

}  // namespace

// Flags.

// The flag words of the compiled records that the transfer reads.
bool trf_class_transferable(const MetaClassRecord* cls) { return cls->number<4>() != 0; }
bool trf_class_per_model(const MetaClassRecord* cls) { return cls->number<8>() != 0; }
bool trf_attr_transferable(const MetaAttributeRecord* attr) { return attr->number<84>() != 0; }
bool trf_attr_import_required(const MetaAttributeRecord* attr) {
  return attr->number<92>() != 0 && !import_gives_itself(attr);
}

// Defaults.

void trf_params_defaults(TrfParameters* r) {
  r->name = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_NAME);
  str_to_bool(&r->fixed_length, trf_list_item(TRF_LIST_DEFAULTS, TRF_D_FIXED).c_str());
  str_to_bool(&r->single_file, trf_list_item(TRF_LIST_DEFAULTS, TRF_D_SINGLE).c_str());
  str_to_uint(&r->position_unit, trf_list_item(TRF_LIST_DEFAULTS, TRF_D_UNIT).c_str());
  str_to_dreal(&r->ratio_x, trf_list_item(TRF_LIST_DEFAULTS, TRF_D_RATIO_X).c_str());
  str_to_dreal(&r->ratio_y, trf_list_item(TRF_LIST_DEFAULTS, TRF_D_RATIO_Y).c_str());
  r->file_header = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_FILE_HEADER);
  r->file_footer = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_FILE_FOOTER);
  r->concept_separator = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_CONCEPT_SEP);
  r->record_separator = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_RECORD_SEP);
  r->field_separator = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_FIELD_SEP);
  r->start_text = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_START_TEXT);
  r->end_text = trf_list_item(TRF_LIST_DEFAULTS, TRF_D_END_TEXT);
  // The contents, model, project and path keep what the record held before; has_file 0 tells
  // readers to disregard an old path.
  r->modified = 0;
  r->has_file = 0;
}

namespace {

// Builds the entries from the attribute's enumerated values: those whose caption item 0 is empty
// are left out, the rest go by ordinal, and caption item 1 becomes the transferred text. Ordinals
// 3, 1, 2 come out as 1, 2, 3, followed by the null entry when there is one.
std::vector<TrfDomainEntry> default_domain(const MetaAttributeRecord* a) {
  std::vector<const MetaEnumValueRecord*> values;
  MetaList<MetaEnumValueRecord> all = a->enum_values();
  for (uint16_t i = 0; i < all.size(); ++i)
    if (!trf_list_item(all[i]->caption_list(), 0).empty()) values.push_back(all[i]);
  // Stable, so that values sharing an ordinal keep the order of the dictionary.
  std::stable_sort(values.begin(), values.end(),
                   [](const MetaEnumValueRecord* x, const MetaEnumValueRecord* y) { return x->ordinal() < y->ordinal(); });
  std::vector<TrfDomainEntry> out;
  for (const MetaEnumValueRecord* v : values) out.push_back({v, trf_list_item(v->caption_list(), 1), 1});
  // The null value pointer is what marks this entry: write_body turns it into "X" and
  // read_domain_entry turns "X" back into null.
  if (a->number<96>() == 0) out.push_back({nullptr, trf_list_item(TRF_LIST_NULL_ENTRY, 1), 1});
  return out;
}

// Prefix, suffix, length and the transferred flag stay at the defaults of the struct; the order
// key comes from item 5 of the display list.
TrfDescriptorEntry default_descriptor(const MetaAttributeRecord* a) {
  TrfDescriptorEntry d;
  d.attribute = a;
  uint16_t key = 0;
  if (a->display() != 0) {
    std::string text = trf_list_item(a->display(), 5);
    // Checked before converting, so a text that is no number leaves the key at 0 and the
    // descriptor sorts to the front, as one without a display list does.
    if (valid_uint(text.c_str())) str_to_uint(&key, text.c_str());
  }
  d.order_key = key;
  if (a->enum_values().size() > 0) d.domain = default_domain(a);
  return d;
}

}  // namespace

// Works on a local list that replaces the record's contents at the very end, so an error raised on
// the way, such as a missing list item, leaves the old contents in place.
void trf_contents_build(TrfParameters* r) {
  std::vector<TrfConceptEntry> contents;
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    if (!trf_class_transferable(c)) continue;
    TrfConceptEntry e;
    e.cls = c;
    e.extension = trf_list_item(c->display(), 4);
    MetaList<MetaAttributeRecord> attrs = c->attributes();
    for (uint16_t k = 0; k < attrs.size(); ++k)
      if (trf_attr_transferable(attrs[k])) e.descriptors.push_back(default_descriptor(attrs[k]));
    // With keys 2, 0, 1, 0 the second and fourth attributes come first, in that order, then the
    // third, then the first: equal keys keep the order of the schema.
    std::stable_sort(e.descriptors.begin(), e.descriptors.end(),
                     [](const TrfDescriptorEntry& x, const TrfDescriptorEntry& y) { return x.order_key < y.order_key; });
    contents.push_back(std::move(e));
  }
  // The resulting order is also the order in a parameter file, since write_body and read_body go
  // through the contents in sequence.
  std::stable_sort(contents.begin(), contents.end(), [](const TrfConceptEntry& x, const TrfConceptEntry& y) {
    return x.cls->number<66>() < y.cls->number<66>();
  });
  r->contents = std::move(contents);
}

// Parameter files.
//
// After the "VERSION" section (objectdb/doc.h), every item is one token: a
// length byte and that many bytes; a typed token holds its value's text.
//
// | item                                   | token                         |
// |----------------------------------------|-------------------------------|
// | fixed length, single file              | BOOL "1" or "0"               |
// | position unit                          | UINT, decimal                 |
// | horizontal ratio, vertical ratio       | DREAL "%g"                    |
// | (release 2.1 only)                     | INT, ignored                  |
// | file header, file footer               | bytes, header table           |
// | concept, record and field separators,  | bytes, separator table        |
// | start of text, end of text             |                               |
// | concept count                          | UDINT                         |
// | per concept: class number              | UDINT                         |
// |   header, footer                       | bytes, header table           |
// |   extension                            | CHAINE                        |
// |   transferred                          | BOOL                          |
// |   descriptor count                     | UDINT                         |
// |   per descriptor: attribute number     | UDINT                         |
// |     prefix, suffix                     | bytes, separator table        |
// |     length                             | INT                           |
// |     transferred                        | BOOL                          |
// |     domain count                       | UDINT                         |
// |     per entry: value                   | CHAR "X" for the null entry,  |
// |                                        | else UDINT id (release 2.1:   |
// |                                        | UINT id, 0 the null entry)    |
// |       transferred text                 | CHAINE                        |
// |       transferred                      | BOOL                          |

namespace {

// The order matters: the position found in this list is compared with kOldRelease, so an entry put
// before the 2.1 one requires that constant to change too. The 0 ends the list.
const uint16_t kAccepted[] = {DOC_LIST_TRANSFER_211, DOC_LIST_TRANSFER_21, 0};
constexpr uint16_t kOldRelease = 1;  // the position of list 20063 among the accepted

void write_typed(FileRef f, uint16_t type, const void* payload) { val_write_typed(f, payload, bd_type(type)); }
void write_udint(FileRef f, uint32_t v) { write_typed(f, VAL_UDINT, &v); }
void write_bool(FileRef f, uint16_t v) { write_typed(f, VAL_BOOL, &v); }
// A CHAINE payload is a handle, so the text is copied into a temporary one, whose address is
// passed and which is released here after the write.
void write_text(FileRef f, const std::string& text) {
  MmHandle h = val_text_new(text.c_str());
  write_typed(f, VAL_CHAINE, &h);
  mm_release(h, 1);
}

// The text is returned as a C string, so a zero byte inside the token would end it there.
std::string read_raw(FileRef f) {
  char text[FILE_PSTRING_BUFFER];
  file_read_pstring(f, text);
  return text;
}
// Checks the text before converting it and raises DOC_ERR_CORRUPT when it is malformed. The
// converter writes through a void pointer, so T must be exactly the type it stores: uint32_t for
// str_to_udint, int16_t for str_to_int, double for str_to_dreal.
template <class T>
T read_number(FileRef f, uint16_t (*valid)(const char*), void (*convert)(void*, const char*)) {
  std::string text = read_raw(f);
  if (!valid(text.c_str())) err_raise(DOC_ERR_CORRUPT);
  T v{};
  convert(&v, text.c_str());
  return v;
}
uint32_t read_udint(FileRef f) { return read_number<uint32_t>(f, valid_udint, str_to_udint); }
// A token other than "1" reads as 0 without an error, unlike the numbers.
uint16_t read_bool(FileRef f) { return read_raw(f) == "1" ? 1 : 0; }

// Tokens carry no tag saying which item they are, so read_body must take them in exactly this
// order; an item added, dropped or moved here needs the same change there. The order keys are not
// written: the position of a descriptor in the file stands for its order.
void write_body(FileRef f, const TrfParameters& r) {
  write_bool(f, r.fixed_length);
  write_bool(f, r.single_file);
  write_typed(f, VAL_UINT, &r.position_unit);
  write_typed(f, VAL_DREAL, &r.ratio_x);
  write_typed(f, VAL_DREAL, &r.ratio_y);
  for (const std::string* t : {&r.file_header, &r.file_footer}) trf_token_write(f, *t, TRF_LIST_HEADER_TABLE);
  for (const std::string* t : {&r.concept_separator, &r.record_separator, &r.field_separator, &r.start_text,
                               &r.end_text})
    trf_token_write(f, *t, TRF_LIST_SEPARATOR_TABLE);
  write_udint(f, static_cast<uint32_t>(r.contents.size()));
  for (const TrfConceptEntry& c : r.contents) {
    write_udint(f, c.cls->code());
    trf_token_write(f, c.header, TRF_LIST_HEADER_TABLE);
    trf_token_write(f, c.footer, TRF_LIST_HEADER_TABLE);
    write_text(f, c.extension);
    write_bool(f, c.transferred);
    write_udint(f, static_cast<uint32_t>(c.descriptors.size()));
    for (const TrfDescriptorEntry& d : c.descriptors) {
      write_udint(f, d.attribute->code());
      trf_token_write(f, d.prefix, TRF_LIST_SEPARATOR_TABLE);
      trf_token_write(f, d.suffix, TRF_LIST_SEPARATOR_TABLE);
      write_typed(f, VAL_INT, &d.length);
      write_bool(f, d.transferred);
      write_udint(f, static_cast<uint32_t>(d.domain.size()));
      for (const TrfDomainEntry& e : d.domain) {
        if (e.value) {
          // The caption list number serves as the id of a value; enum_of searches by the same
          // number when reading.
          write_udint(f, e.value->caption_list());
        } else {
          // A letter cannot be mistaken for a decimal id, so the null entry needs no reserved
          // number.
          char x = 'X';
          write_typed(f, VAL_CHAR, &x);
        }
        write_text(f, e.text);
        write_bool(f, e.transferred);
      }
    }
  }
}

// Does not return null: an id that the attribute has no value for raises VAL_ERR_NO_RECORD, so a
// non-null result can be relied on and null stays free to mean the null entry.
const MetaEnumValueRecord* enum_of(const MetaAttributeRecord* a, uint32_t id) {
  MetaList<MetaEnumValueRecord> all = a->enum_values();
  for (uint16_t i = 0; i < all.size(); ++i)
    if (all[i]->caption_list() == id) return all[i];
  err_raise(VAL_ERR_NO_RECORD);
}

// A count read from the file, checked against what the rest of the file can
// hold (each entry takes at least one byte), so that a damaged count never
// makes the reader reserve or loop for more than is there.
uint32_t read_count(FileRef f, uint32_t end) {
  uint32_t n = read_udint(f);
  // With the end at 500 and the position at 480, a count of 20 passes and 21 raises. The min keeps
  // the unsigned subtraction from wrapping: at a position of 510 it gives 500 - 500 = 0, so a
  // count above 0 is refused.
  if (n > end - std::min(end, doc_tell(f))) err_raise(DOC_ERR_CORRUPT);
  return n;
}

// The two releases differ in how the value is written; the text and flag after it are read alike.
TrfDomainEntry read_domain_entry(FileRef f, const MetaAttributeRecord* a, bool old) {
  TrfDomainEntry e;
  std::string v = read_raw(f);
  if (old) {
    if (!valid_uint(v.c_str())) err_raise(DOC_ERR_CORRUPT);
    uint16_t id = 0;
    str_to_uint(&id, v.c_str());
    // In the old form 0 leaves the value null, which makes it the null entry. In the current form
    // 0 has no such meaning and is looked up like other ids.
    if (id) e.value = enum_of(a, id);
  } else if (v != "X") {
    if (!valid_udint(v.c_str())) err_raise(DOC_ERR_CORRUPT);
    uint32_t id = 0;
    str_to_udint(&id, v.c_str());
    e.value = enum_of(a, id);
  }
  e.text = read_raw(f);
  e.transferred = read_bool(f);
  return e;
}

// Fills the record as it goes and raises at the first bad item, leaving it half filled;
// trf_params_read therefore passes a copy. The end is the size of the file, used to bound the
// counts and to check that the body stops there.
void read_body(FileRef f, TrfParameters* r, bool old, uint32_t end) {
  r->fixed_length = read_bool(f);
  r->single_file = read_bool(f);
  r->position_unit = read_number<uint16_t>(f, valid_uint, str_to_uint);
  // The units run from 0 to 2, so a 3 is refused here rather than reaching code that expects one
  // of the three.
  if (r->position_unit > TRF_UNIT_PIXEL) err_raise(DOC_ERR_CORRUPT);
  r->ratio_x = read_number<double>(f, valid_dreal, str_to_dreal);
  r->ratio_y = read_number<double>(f, valid_dreal, str_to_dreal);
  // The extra token must still be consumed, or the file header and the items after it would be
  // read one token off.
  if (old) read_raw(f);
  r->file_header = trf_token_read(f, TRF_LIST_HEADER_TABLE);
  r->file_footer = trf_token_read(f, TRF_LIST_HEADER_TABLE);
  for (std::string* t : {&r->concept_separator, &r->record_separator, &r->field_separator, &r->start_text,
                         &r->end_text})
    *t = trf_token_read(f, TRF_LIST_SEPARATOR_TABLE);
  // The record comes in as a copy of the caller's, contents included; without this the concepts
  // read would be added to the old ones.
  r->contents.clear();
  for (uint32_t n = read_count(f, end); n > 0; --n) {
    TrfConceptEntry c;
    c.cls = val_find_class_by_number(read_udint(f));
    c.header = trf_token_read(f, TRF_LIST_HEADER_TABLE);
    c.footer = trf_token_read(f, TRF_LIST_HEADER_TABLE);
    c.extension = read_raw(f);
    c.transferred = read_bool(f);
    for (uint32_t k = read_count(f, end); k > 0; --k) {
      TrfDescriptorEntry d;
      d.attribute = val_find_attribute_by_number(read_udint(f));
      // A number can name a real attribute of some other class. The records belong to the one
      // schema, so comparing the pointers is enough to tell.
      if (d.attribute->owner_class() != c.cls) err_raise(VAL_ERR_NO_RECORD);
      d.prefix = trf_token_read(f, TRF_LIST_SEPARATOR_TABLE);
      d.suffix = trf_token_read(f, TRF_LIST_SEPARATOR_TABLE);
      d.length = read_number<int16_t>(f, valid_int, str_to_int);
      // A zero length passes; a negative one is treated as damage.
      if (d.length < 0) err_raise(DOC_ERR_CORRUPT);
      d.transferred = read_bool(f);
      for (uint32_t m = read_count(f, end); m > 0; --m) d.domain.push_back(read_domain_entry(f, d.attribute, old));
      c.descriptors.push_back(std::move(d));
    }
    r->contents.push_back(std::move(c));
  }
  // Bytes left over after the last concept mean that the counts and the data disagree, so they are
  // refused as well as a file cut short.
  if (doc_tell(f) != end) err_raise(DOC_ERR_CORRUPT);
}

// The callers pass icon 1 for a failure and 3 for the notice about an old release.
void show(uint16_t string_id, uint16_t icon) {
  char text[kItemBuffer];
  res_load_string(text, sizeof text, string_id);
  file_alert_hook("", text, icon, 1, 0);
}

// Goes to the end to learn the size, then back, so the caller's reading position is unchanged.
uint32_t file_size(FileRef f) {
  uint32_t here = doc_tell(f);
  uint32_t size = static_cast<uint32_t>(file_seek(f, 0, FILE_SEEK_END));
  file_seek(f, static_cast<int32_t>(here), FILE_SEEK_START);
  return size;
}

// The high byte of an error code is its group: a code of 0x0312 belongs to group 3.
bool is_file_error(ErrCode code) { return (code >> 8) == FILE_ERR_GROUP; }

}  // namespace

void trf_params_write(FileRef file, const TrfParameters& record) {
  DocVersion v{};
  doc_version_build(&v, DOC_LIST_TRANSFER_211);
  doc_section_write(file, DOC_SECTION_VERSION, doc_version_write, reinterpret_cast<uintptr_t>(&v));
  write_body(file, record);
}

// The file must already be open for reading. The name, path and has_file of the record are left
// alone here; trf_params_open sets them.
uint16_t trf_params_read(FileRef file, TrfParameters* record) {
  DocVersion v{}, scratch{};
  uint16_t position = 0;
  uint32_t end = file_size(file);
  // A file without the version section is tried with the legacy header. Either way position tells
  // which accepted release it is, and a refusal returns 0 with the record untouched.
  if (doc_section_read(file, DOC_SECTION_VERSION, doc_version_read, reinterpret_cast<uintptr_t>(&v))) {
    if (!doc_version_accept(v, kAccepted, TRF_STRING_PRODUCT, &position, &scratch)) return 0;
  } else if (!doc_read_legacy_header(file, kAccepted, TRF_STRING_PRODUCT, &position, &scratch, &v)) {
    return 0;
  }
  bool old = position == kOldRelease;
  // Starting from a copy carries over what the body does not hold, such as the model and project
  // keys, and keeps the caller's record intact if read_body raises.
  TrfParameters read = *record;
  read_body(file, &read, old, end);
  // Shown after the body was read, so a damaged old file gives an error without this notice first.
  if (old) show(TRF_STRING_OLD_RELEASE, 3);
  read.modified = old ? 1 : 0;
  *record = std::move(read);
  return 1;
}

// Writes to the scratch file and replaces the target as the last step, so an error while writing
// does not touch the target. Both file references belong to this function and are freed at its
// end, on success and on failure.
uint16_t trf_params_save(TrfParameters* record, const char* path) {
  FileRef target = file_from_path(path);
  FileRef scratch = nullptr;
  ErrCode code = err_catch([&] {
    file_make_scratch(&scratch, target);
    file_open(scratch, FILE_MODE_WRITE);
    trf_params_write(scratch, *record);
    file_replace(&target, scratch);
  });
  if (code) {
    if (scratch) {
      // Closing and deleting are caught separately: the scratch file may not be open, and an error
      // in closing must neither skip the deletion nor hide the first error in code.
      err_catch([&] { file_close(scratch); });
      err_catch([&] { file_delete(scratch); });
    }
    // One alert: the file error's own message when it has one.
    if (!file_report_code(code))
      show(code == TRF_ERR_TOKEN_TOO_LONG ? TRF_STRING_TOKEN_TOO_LONG : TRF_STRING_SAVE_ERROR, 1);
  } else {
    // Reached after the replacement succeeded; a failed save leaves the record marked as it was,
    // with its old path and name.
    record->modified = 0;
    record->has_file = 1;
    record->path = path;
    char name[FILE_NAME_MAX];
    file_get_name(target, name, sizeof name);
    record->name = name;
  }
  if (scratch) file_free(scratch);
  file_free(target);
  return code ? 0 : 1;
}

uint16_t trf_params_open(TrfParameters* record, const char* path) {
  FileRef file = file_from_path(path);
  uint16_t done = 0;
  ErrCode code = err_catch([&] {
    file_open(file, FILE_MODE_READ);
    // A second copy besides the one in trf_params_read: that function updates its record before
    // the name is fetched here, and an error in file_get_name must still leave the caller's record
    // untouched.
    TrfParameters read = *record;
    if (trf_params_read(file, &read)) {
      char name[FILE_NAME_MAX];
      file_get_name(file, name, sizeof name);
      read.name = name;
      read.path = path;
      read.has_file = 1;
      *record = std::move(read);
      done = 1;
    }
  });
  // Runs on each path, even when opening failed, so an error from closing is dropped in favour of
  // the one already in code.
  err_catch([&] { file_close(file); });
  file_free(file);
  // When code is 0 but done is 0 too, the version was refused and its message already shown, so
  // nothing more is reported.
  if (code) {
    if (!file_report_code(code))
      show(code == TRF_ERR_TOKEN_TOO_LONG ? TRF_STRING_TOKEN_TOO_LONG : TRF_STRING_READ_ERROR, 1);
    // The listed errors are expected from a bad file and end here with the answer 0. Others are
    // raised again after the message, once the file has been closed and freed.
    if (!is_file_error(code) && code != DOC_ERR_CORRUPT && code != VAL_ERR_NO_RECORD &&
        code != TRF_ERR_TOKEN_TOO_LONG && code != FILE_ERR_BAD_STRING)
      err_raise(code);
  }
  return done;
}
