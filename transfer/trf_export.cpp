// The export writer: occurrences of each concept, values as texts, fields,
// records, concept blocks and files.
#include "transfer/trf_export.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/coll.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/val.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/val_db.h"
#include "transfer/trf_token.h"

// Writes the transferred concepts of a project and model as delimited text, and converts
// coordinates to and from the export's unit. trf_export_write gathers the occurrences of each
// concept before it opens a file, because their numbers fix the width of the counts in the
// headers. TrfWriter then turns each key into a record, reading one attribute at a time and
// passing it through trf_format_value. Headers go out with count 0 and are overwritten in place
// afterwards. trf_abort is shared with the progress hook, which can set it to end the run between
// two records.
uint16_t trf_abort = 0;
uint16_t trf_user_cancel = 0;

namespace {
void no_progress(const char*, uint32_t) {}
}  // namespace
void (*trf_progress_hook)(const char*, uint32_t) = no_progress;

// Positions.

namespace {
constexpr double kCm = 0.001, kInch = 1.0 / 2540, kPixel = 0.001;

// Hands back the ratio itself, not a copy, and repairs a 0 in the caller's record. Without that,
// trf_unit_to_coord would divide by zero.
double& ratio_of(TrfParameters* r, bool vertical) {
  double& ratio = vertical ? r->ratio_y : r->ratio_x;
  if (ratio == 0) ratio = 1;
  return ratio;
}
}  // namespace

float trf_coord_to_unit(TrfParameters* r, int32_t value, bool vertical) {
  switch (r->position_unit) {
    case TRF_UNIT_CM: return static_cast<float>(value * kCm);
    case TRF_UNIT_INCH: return static_cast<float>(value * kInch);
    // Pixels are rounded to whole numbers, so they carry less than the coordinate: with ratio 1,
    // 2600 becomes 3, and reading 3 back gives 3000.
    default: return static_cast<float>(std::floor(value * ratio_of(r, vertical) * kPixel + 0.5));
  }
}

int32_t trf_unit_to_coord(TrfParameters* r, double value, bool vertical) {
  double v = r->position_unit == TRF_UNIT_CM     ? value * 1000
             : r->position_unit == TRF_UNIT_INCH ? value * 2540
                                                 : value / ratio_of(r, vertical) * 1000;
  // Beyond what 32 bits hold the coordinate is pinned, never wrapped.
  if (!(v > INT32_MIN)) return INT32_MIN;
  // The negated comparisons matter for NaN: it fails the test above and comes back as INT32_MIN,
  // so lround below gets a number that fits.
  if (!(v < INT32_MAX)) return INT32_MAX;
  // The nearest whole coordinate: the text of a 32-bit real falls a little
  // short of the coordinate as often as beyond it, and cutting it off would
  // move every other point an export carried.
  return static_cast<int32_t>(std::lround(v));
}

// Occurrences.

namespace {

const MetaClassRecord* class_named(const char* name) { return bd_class_by_name(name); }
bool is(const MetaClassRecord* c, const char* name) { return !std::strcmp(c->name(), name); }

const MetaAttributeRecord* attr_of(const char* cls, const char* name) {
  return bd_class_attr_by_name(class_named(cls), name);
}

void read_value(const BdObjectKey& o, const MetaAttributeRecord* a, BdValueRoom* v) {
  *v = BdValueRoom{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&o), a, static_cast<BdValue*>(v));
}

// An unset link gives 0, so two unset links compare equal in wanted().
MmHandle link_of(const BdObjectKey& o, const MetaAttributeRecord* a) {
  BdValueRoom v{};
  read_value(o, a, &v);
  return v.null ? 0 : bd_key_handle(&v);
}

// The key of a representation in the model's collection of representations.
uint32_t class_number_of_represent() { return class_named("represent")->code(); }

// Narrows what the owner's list yields to the exported model. A represent must have that model as
// its le_role; a val_car_cplt attached to a represent must belong to the model's own one, while
// those attached to other classes pass.
bool wanted(const TrfParameters& r, const MetaClassRecord* c, const BdObjectKey& o) {
  if (is(c, "represent")) return link_of(o, attr_of("represent", "le_role")) == bd_key_handle(&r.model);
  if (is(c, "val_car_cplt")) {
    BdValueRoom t{};
    read_value(o, attr_of("val_car_cplt", "type_choix"), &t);
    if (t.null || val_enum_number(bd_type(t.type), t.payload()) != class_number_of_represent()) return true;
    MmHandle mine = link_of(r.model, attr_of("repres_quills", "le_represent"));
    return link_of(o, attr_of("val_car_cplt", "le_choix")) == mine;
  }
  return true;
}

// The domain filter: a value that an untransferred entry stands for is left out.
bool passes_domain(const TrfConceptEntry& c, const BdObjectKey& o) {
  // Descriptors are checked whether or not they are transferred themselves, so a field that is not
  // written can still filter the records.
  for (const TrfDescriptorEntry& d : c.descriptors) {
    size_t untransferred = 0;
    for (const TrfDomainEntry& e : d.domain) untransferred += e.transferred ? 0 : 1;
    if (untransferred == 0) continue;
    BdValueRoom v{};
    read_value(o, d.attribute, &v);
    for (const TrfDomainEntry& e : d.domain) {
      if (e.transferred) continue;
      // An entry without a value stands for null; the others are compared by their enumeration
      // number. trf_format_value matches entries in the same way.
      if (!e.value ? v.null != 0 : !v.null && val_enum_number(d.attribute->type(), v.payload()) == e.value->value())
        return false;
    }
    if (untransferred < d.domain.size() && v.null) return false;
  }
  return true;
}

}  // namespace

const MetaAttributeRecord* trf_owner_link(const MetaClassRecord* cls) {
  if (is(cls, "projet") || is(cls, "repres_quills")) return nullptr;
  // Named outright, because trf_concept_occurrences reads these values from the project whatever
  // trf_class_per_model says of the class. The two places must agree on the owner.
  if (is(cls, "val_car_cplt")) return attr_of("projet", "les_val_car_cplt");
  const MetaClassRecord* owner = class_named(trf_class_per_model(cls) ? "repres_quills" : "projet");
  MetaList<MetaLinkRecord> links = owner->links_out();
  for (uint16_t i = 0; i < links.size(); ++i)
    if (links[i]->target() == cls && links[i]->max() == META_CARD_MANY) return links[i]->attribute();
  return nullptr;
}

std::vector<BdObjectKey> trf_concept_occurrences(const TrfParameters& r, const TrfConceptEntry& c) {
  std::vector<BdObjectKey> out;
  if (is(c.cls, "projet") || is(c.cls, "repres_quills")) {
    out.push_back(is(c.cls, "projet") ? r.project : r.model);
  } else if (const MetaAttributeRecord* link = trf_owner_link(c.cls)) {
    // The owner has to be of the class whose link trf_owner_link returned, hence the same
    // exception for val_car_cplt. A class without such a link skips this branch and yields an
    // empty list, not an error.
    const BdObjectKey& owner = trf_class_per_model(c.cls) && !is(c.cls, "val_car_cplt") ? r.model : r.project;
    BdObjectKey o{};
    BdCursor cursor = bd_cursor_open(bd_generic_join, static_cast<const BdValue*>(&owner), link,
                                     static_cast<BdValue*>(&o));
    // An error while fetching is held back until the cursor is closed, then raised again.
    ErrCode code = err_catch([&] {
      while (bd_cursor_fetch(cursor))
        if (wanted(r, c.cls, o)) out.push_back(o);
    });
    bd_cursor_close(cursor);
    if (code) err_raise(code);
  }
  // The domain filter reads attributes of each key, and runs after the cursor is closed. It keeps
  // the order of the list.
  std::vector<BdObjectKey> kept;
  for (const BdObjectKey& o : out)
    if (passes_domain(c, o)) kept.push_back(o);
  return kept;
}

// Values.

namespace {

std::string number_text(float v) {
  char text[VAL_TEXT_BUFFER];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// Decides which fields get start and end of text. The import reader makes the same test to know
// where to look for them, so both must change together.
bool is_long_text(const MetaAttributeRecord* a) {
  uint16_t t = a->type()->code();
  return t == VAL_TEXTE || t == VAL_HM;
}

}  // namespace

bool trf_format_value(TrfParameters* r, const TrfDescriptorEntry& d, const BdValue& v, std::string* out) {
  out->clear();
  bool domain = false;
  // Domain texts are used as soon as one entry is transferred; otherwise the value is formatted by
  // its type.
  for (const TrfDomainEntry& e : d.domain) domain = domain || e.transferred;
  if (domain) {
    for (const TrfDomainEntry& e : d.domain) {
      if (!e.transferred) continue;
      bool match = !e.value ? v.null != 0
                            : !v.null && val_enum_number(d.attribute->type(), v.payload()) == e.value->value();
      if (match) {
        *out = e.text;
        return true;
      }
    }
    // With false, field() leaves out the prefix, the suffix and the padding as well.
    return false;
  }
  // A null without domain texts is an empty text but still a field, so its prefix, suffix and
  // padding are written.
  if (v.null) return true;
  uint16_t type = d.attribute->type()->code();
  if (type == VAL_TEXTE) {
    MmHandle h = 0;
    std::memcpy(&h, v.payload(), sizeof h);
    if (h) *out = static_cast<const char*>(mm_deref(h, 0));
  } else if (type == VAL_COORD_X || type == VAL_COORD_Y) {
    int32_t c = 0;
    std::memcpy(&c, v.payload(), sizeof c);
    *out = number_text(trf_coord_to_unit(r, c, type == VAL_COORD_Y));
  } else if (type == VAL_HM) {
    MmHandle h = 0;
    std::memcpy(&h, v.payload(), sizeof h);
    if (!h) return true;
    uint32_t n = mm_size(h) / sizeof(int32_t);
    // The list alternates horizontal and vertical values, so odd indexes are vertical. Each number
    // is followed by a blank, the last one too: 1000 and 2000 in centimetres give "1 2 ". The
    // import cuts numbers at their blank and refuses an odd number of blanks.
    for (uint32_t i = 0; i < n; ++i) {
      int32_t c = 0;
      std::memcpy(&c, static_cast<const uint8_t*>(mm_deref(h, 0)) + i * sizeof c, sizeof c);
      *out += number_text(trf_coord_to_unit(r, c, i % 2 == 1)) + " ";
    }
  } else if (ValToText to_text = bd_type_to_text_routine(d.attribute->type())) {
    char text[VAL_TEXT_BUFFER];
    to_text(text, sizeof text, v.payload());
    *out = text;
  }
  return true;
}

// Writing.

std::string trf_concept_file_name(const char* chosen, const std::string& extension) {
  std::string name = chosen;
  // The first dot counts, not the last: "plan.v2.txt" with extension "ent" gives "plan.ent".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + "." + extension;
}

namespace {

// One output file: its reference and what the separators expand to.
struct TrfWriter {
  TrfParameters* r;
  std::string date;  // one date text for every header and footer of the export
  std::string concept_sep, record_sep, field_sep, start_text, end_text;

  void put(FileRef f, const std::string& bytes) {
    if (!bytes.empty()) file_write(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::string head(const std::string& text, uint32_t count, uint16_t width) {
    return trf_expand_tokens(text, count, width, date.c_str());
  }
  // Rewrites a header at its place with the count, keeping its length.
  void rewrite(FileRef f, int32_t at, const std::string& text, uint32_t count, uint16_t width, size_t length) {
    std::string bytes = head(text, count, width);
    // Checked before the file position moves, so a header that changed length raises the error
    // without overwriting its neighbours.
    if (bytes.size() != length) err_raise(TRF_ERR_TOKEN_TOO_LONG);
    int32_t end = file_seek(f, 0, FILE_SEEK_CURRENT);
    file_seek(f, at, FILE_SEEK_START);
    put(f, bytes);
    // Back to where writing stood, since the footer is put next.
    file_seek(f, end, FILE_SEEK_START);
  }

  void field(FileRef f, const TrfDescriptorEntry& d, const BdObjectKey& o) {
    BdValueRoom v{};
    read_value(o, d.attribute, &v);
    std::string text;
    bool body = trf_format_value(r, d, v, &text);
    bool wrap = is_long_text(d.attribute);
    if (wrap) put(f, start_text);
    if (body) {
      std::string prefix = trf_expand_tokens(d.prefix, -1), suffix = trf_expand_tokens(d.suffix, -1);
      if (r->fixed_length) {
        // Prefix, text and suffix share the length in that order, and the suffix is the first to
        // be lost. With length 8, "<", "abc" and ">" give "<abc>" and three blanks, while
        // "abcdefghij" gives "<abcdefg". Start and end of text are not counted in it.
        size_t room = d.length > 0 ? static_cast<size_t>(d.length) : 0;
        std::string out = prefix.substr(0, room);
        out += text.substr(0, room - out.size());
        out += suffix.substr(0, room - out.size());
        out.append(room - out.size(), ' ');
        put(f, out);
      } else {
        put(f, prefix + text + suffix);
      }
    }
    if (wrap && !trf_abort) put(f, end_text);
  }

  uint32_t records(FileRef f, const TrfConceptEntry& c, const std::vector<BdObjectKey>& rows, const char* shown) {
    uint32_t count = 0;
    for (const BdObjectKey& o : rows) {
      if (trf_abort) break;
      if (count) put(f, record_sep);
      bool first = true;
      for (const TrfDescriptorEntry& d : c.descriptors) {
        if (!d.transferred) continue;
        if (!first) put(f, field_sep);
        // Cleared by the first transferred descriptor, not the first in the list, so skipped ones
        // leave no stray separator.
        first = false;
        field(f, d, o);
      }
      ++count;
      if (count % TRF_RECORDS_PER_PUMP == 0) trf_progress_hook(shown, count);
    }
    // Reports the final count, which the periodic call may have missed: 50 records report 21, 42
    // and 50. A cancel can still arrive here, after the last record.
    trf_progress_hook(shown, count);
    return count;
  }
};

// A file being written: its reference, and where its header is and how wide.
struct TrfFile {
  FileRef ref = nullptr;
  int32_t header_at = 0;
  size_t header_length = 0;
  uint16_t width = TRF_COUNT_WIDTH;
  // Covers the ways out that never reach close(), such as a cancel or an error. A failure to close
  // is dropped here, and the reference is freed. The object owns its reference, so it must not be
  // copied.
  ~TrfFile() {
    if (ref) {
      err_catch([&] { file_close(ref); });
      file_free(ref);
    }
  }
  void close() {
    FileRef f = ref;
    // Cleared before closing, so that the destructor does not close and free the reference again
    // if closing fails.
    ref = nullptr;
    ErrCode code = err_catch([&] { file_close(f); });
    file_free(f);
    if (code) err_raise(code);
  }
};

void open_with_header(TrfWriter& w, TrfFile* file, FileRef ref, uint32_t most) {
  // Ownership passes before the file is opened, so a failed open still frees the reference. most
  // must be no less than the final count, since it sets the width the rewritten header has to fit.
  file->ref = ref;
  file_open(ref, FILE_MODE_WRITE);
  file->width = trf_count_width(most);
  file->header_at = file_seek(ref, 0, FILE_SEEK_CURRENT);
  std::string header = w.head(w.r->file_header, 0, file->width);
  file->header_length = header.size();
  w.put(ref, header);
}

void close_with_footer(TrfWriter& w, TrfFile* file, uint32_t count) {
  w.rewrite(file->ref, file->header_at, w.r->file_header, count, file->width, file->header_length);
  w.put(file->ref, w.head(w.r->file_footer, count, file->width));
  file->close();
}

}  // namespace

uint32_t trf_export_write(TrfParameters* r, const char* chosen) {
  trf_abort = 0;
  TrfWriter w{r, trf_date_text(), trf_expand_tokens(r->concept_separator, -1),
              trf_expand_tokens(r->record_separator, -1), trf_expand_tokens(r->field_separator, -1),
              trf_expand_tokens(r->start_text, -1), trf_expand_tokens(r->end_text, -1)};
  // The occurrences first: their numbers size the headers' counts.
  std::vector<std::vector<BdObjectKey>> rows(r->contents.size());
  uint32_t most = 0;
  for (size_t i = 0; i < r->contents.size(); ++i) {
    if (!r->contents[i].transferred) continue;
    // Rows keep the index of their concept; those not transferred stay empty and are skipped again
    // below.
    rows[i] = trf_concept_occurrences(*r, r->contents[i]);
    most += static_cast<uint32_t>(rows[i].size());
  }
  FileRef chosen_ref = file_from_path(chosen);
  TrfFile single;
  uint32_t total = 0, written = 0;
  ErrCode code = err_catch([&] {
    if (r->single_file) open_with_header(w, &single, chosen_ref, most);
    for (size_t i = 0; i < r->contents.size() && !trf_abort; ++i) {
      const TrfConceptEntry& c = r->contents[i];
      if (!c.transferred) continue;
      char shown[VAL_TEXT_BUFFER];
      val_class_display_name(c.cls, shown, sizeof shown);
      trf_progress_hook(shown, 0);
      TrfFile own;
      if (!r->single_file) {
        FileRef ref = nullptr;
        char name[FILE_NAME_MAX];
        file_get_name(chosen_ref, name, sizeof name);
        file_make_sibling(&ref, chosen_ref, trf_concept_file_name(name, c.extension).c_str());
        open_with_header(w, &own, ref, static_cast<uint32_t>(rows[i].size()));
      }
      FileRef f = r->single_file ? single.ref : own.ref;
      // written counts finished concepts, including those without records, so the separator stands
      // between blocks and never before the first.
      if (r->single_file && written) w.put(f, w.concept_sep);
      uint16_t width = trf_count_width(rows[i].size());
      int32_t at = file_seek(f, 0, FILE_SEEK_CURRENT);
      std::string header = w.head(c.header, 0, width);
      w.put(f, header);
      uint32_t count = w.records(f, c, rows[i], shown);
      // A cancelled concept keeps its header with count 0, gets no footer and is not added to the
      // total. In the mode with one file per concept, the destructor of own closes its file.
      if (trf_abort) break;
      w.rewrite(f, at, c.header, count, width, header.size());
      w.put(f, w.head(c.footer, count, width));
      if (!r->single_file) close_with_footer(w, &own, count);
      total += count;
      ++written;
    }
    // Also reached after a cancel: the single file then still gets its footer and the total of the
    // finished concepts.
    if (r->single_file) close_with_footer(w, &single, total);
  });
  // In single-file mode the reference belongs to single, which frees it; freeing it here too would
  // do so twice.
  if (!r->single_file) file_free(chosen_ref);
  if (code) {
    trf_abort = 1;
    err_raise(code);
  }
  return total;
}
