// The import: preparation, the reader, the store of occurrences, the
// resolution of keys and references, the completion and the Transfer Log.
#include "transfer/trf_import.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <map>

#include "foundation/coll.h"
#include "foundation/date.h"
#include "foundation/file.h"
#include "foundation/intl.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "foundation/val_util.h"
#include "model/dict_struct.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/val_db.h"
#include "diagram/rg.h"
#include "expert/exp.h"
#include "expert/exp_validate.h"
#include "screens/ecran_violation.h"
#include "shell/shell_hooks.h"
#include "transfer/trf_export.h"
#include "transfer/trf_token.h"

namespace {
void no_phase(uint16_t) {}
}  // namespace
void (*trf_phase_hook)(uint16_t) = no_phase;

namespace {

constexpr size_t kText = 256;

void alert(const std::string& text) { file_alert_hook("", text.c_str(), 1, 1, 0); }

bool is(const MetaClassRecord* c, const char* name) { return !std::strcmp(c->name(), name); }
bool is_long_text(const MetaAttributeRecord* a) {
  return a->type()->code() == VAL_TEXTE || a->type()->code() == VAL_HM;
}
std::string shown_class(const MetaClassRecord* c) {
  char text[VAL_TEXT_BUFFER];
  val_class_display_name(c, text, sizeof text);
  return text;
}
std::string shown_attr(const MetaAttributeRecord* a) {
  char text[VAL_TEXT_BUFFER];
  val_attr_display_name(a, text, sizeof text);
  return text;
}
// The text without leading and trailing blanks, each run of blanks within
// it one blank, into out (whose room is kept from one field to the next).
void squeeze(const std::string& text, std::string* out) {
  out->clear();
  for (char c : text) {
    if (c == ' ' && (out->empty() || out->back() == ' ')) continue;
    *out += c;
  }
  while (!out->empty() && out->back() == ' ') out->pop_back();
}

// The link a key attribute (cle_X) mirrors, or null.
const MetaAttributeRecord* keyed_link(const MetaAttributeRecord* a) {
  return a->type()->code() == VAL_TS ? a->keyed_link() : nullptr;
}
const MetaClassRecord* link_target(const MetaAttributeRecord* key) {
  const MetaAttributeRecord* l = keyed_link(key);
  return l && l->link() ? l->link()->target() : nullptr;
}

}  // namespace

// Keys.

bool trf_key_parse(const std::string& text, TrfKey* out) {
  *out = TrfKey{};
  if (text.size() == DATE_STAMP_TEXT_LENGTH) {
    for (char c : text)
      if (c < '0' || c > '9') return false;
    return err_catch([&] { str_to_ts(out->data(), text.c_str()); }) == 0;
  }
  if (!valid_udint(text.c_str()) || text[0] == '+') return false;
  uint32_t n = 0;
  str_to_udint(&n, text.c_str());
  std::memcpy(out->data() + 2, &n, sizeof n);
  return true;
}

std::string trf_key_text(const TrfKey& key) {
  if (key[0] == 0 && key[1] == 0) {
    uint32_t n = 0;
    std::memcpy(&n, key.data() + 2, sizeof n);
    return std::to_string(n);
  }
  char text[VAL_TEXT_BUFFER];
  ts_to_str(text, sizeof text, key.data());
  return text;
}

// Preparation.

uint16_t trf_import_prepare(const TrfParameters& r) {
  bool any = false;
  for (const TrfConceptEntry& c : r.contents) {
    if (!c.transferred) continue;
    any = true;
    for (const TrfDescriptorEntry& d : c.descriptors) {
      bool empty_text = false;
      for (const TrfDomainEntry& e : d.domain) empty_text = empty_text || (e.transferred && e.text.empty());
      if ((trf_attr_import_required(d.attribute) && !d.transferred) || empty_text) {
        char text[kText * 2];
        msg_format(text, sizeof text, trf_string(TRF_STRING_MISSING_DESCRIPTOR).c_str(), shown_class(c.cls).c_str(),
                   shown_attr(d.attribute).c_str());
        alert(text);
        return 0;
      }
    }
  }
  if (!any) {
    alert(trf_string(TRF_STRING_NOTHING));
    return 0;
  }
  bool ok = true;
  if (!r.fixed_length)
    ok = !r.field_separator.empty() && !r.record_separator.empty() && r.field_separator != r.record_separator &&
         !r.start_text.empty() && !r.end_text.empty();
  if (r.single_file)
    ok = ok && !r.concept_separator.empty() && r.concept_separator != r.field_separator &&
         r.concept_separator != r.record_separator;
  if (!ok) alert(trf_string(TRF_STRING_BAD_SEPARATORS));
  return ok ? 1 : 0;
}

// The Transfer Log.

namespace {

struct TrfLog {
  StrmStream stream;
  bool open = false;

  void raw(const std::string& text) {
    if (open) strm_write(stream, text.c_str());
  }
  void line(const std::string& text) { raw(text + "\r\n"); }
  template <class... A>
  void item(TrfLogLine n, const A&... args) {
    char text[STRM_LINE_MAX + 1];
    msg_format(text, sizeof text, trf_list_item(TRF_LIST_LOG, n).c_str(), args...);
    line(text);
  }
};

// The reader.

struct TrfReader {
  TrfParameters* r = nullptr;
  TrfLog* log = nullptr;
  std::string data;
  size_t pos = 0;
  uint16_t state = TRF_R_READING;
  std::string field_sep, record_sep, concept_sep, start_text, end_text;
  std::vector<TrfImported> table;
  size_t sep_start = std::string::npos;  // where the record separator just consumed began
  // A byte that begins one of the separators: every other byte of a field
  // is passed over without comparing the separators there.
  std::array<bool, 256> opens{};
  // The bytes of each descriptor's prefix and suffix, expanded on its first field.
  std::unordered_map<const TrfDescriptorEntry*, std::pair<std::string, std::string>> affixes;
  // The field texts of the record just read, blanks squeezed, by descriptor.
  std::vector<std::string> plain;
  char moment_picture[APP_INTL_PICTURES_SIZE] = "";
  const MetaClassRecord* project_class = nullptr;
  const MetaClassRecord* model_class = nullptr;
  // The links of the concept being read that go to the current project or
  // model, each with the occurrence it is set to.
  std::vector<std::pair<const MetaAttributeRecord*, MmHandle>> currents;

  // The current project or model when target is their class, else 0.
  MmHandle current_for(const MetaClassRecord* target) const {
    if (target && target == project_class) return bd_key_handle(&r->project);
    if (target && target == model_class) return bd_key_handle(&r->model);
    return 0;
  }
  void prepare() {
    project_class = bd_class_by_name("projet");
    model_class = bd_class_by_name("repres_quills");
    for (const std::string* sep : {&field_sep, &record_sep, &concept_sep})
      if (!sep->empty()) opens[static_cast<uint8_t>((*sep)[0])] = true;
    // The regional pictures do not change while an import runs.
    app_intl_picture(moment_picture, APP_INTL_DATE | APP_INTL_TIME);
  }
  const std::pair<std::string, std::string>& affixes_of(const TrfDescriptorEntry& d) {
    auto at = affixes.find(&d);
    if (at != affixes.end()) return at->second;
    std::pair<std::string, std::string> both{trf_expand_tokens(d.prefix, -1), trf_expand_tokens(d.suffix, -1)};
    return affixes.emplace(&d, std::move(both)).first->second;
  }

  bool at(const std::string& sep, size_t p) const {
    return !sep.empty() && data.compare(p, sep.size(), sep) == 0;
  }
  // The state of a separator starting at p, or TRF_R_READING: field, record, concept in that order.
  uint16_t separator_at(size_t p) const {
    if (at(field_sep, p)) return TRF_R_FIELD_SEP;
    if (at(record_sep, p)) return TRF_R_RECORD_SEP;
    if (at(concept_sep, p)) return TRF_R_CONCEPT_SEP;
    return TRF_R_READING;
  }
  size_t length_of(uint16_t sep) const {
    return sep == TRF_R_FIELD_SEP ? field_sep.size() : sep == TRF_R_RECORD_SEP ? record_sep.size() : concept_sep.size();
  }

  // Loads a file whole; false after a reported file error.
  bool load(FileRef ref) {
    ErrCode code = err_catch([&] {
      char name[FILE_NAME_MAX];
      file_get_name(ref, name, sizeof name);
      file_open(ref, FILE_MODE_READ);
      log->item(TRF_LOG_READING, name);
      int32_t size = file_seek(ref, 0, FILE_SEEK_END);
      if (size < 0 || static_cast<uint32_t>(size) > TRF_FILE_MAX) err_raise(TRF_ERR_FILE_TOO_LARGE);
      file_seek(ref, 0, FILE_SEEK_START);
      data.assign(static_cast<size_t>(size), '\0');
      if (size && file_read(ref, data.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
        err_raise(FILE_ERR_IO);
      file_close(ref);
    });
    pos = 0;
    sep_start = std::string::npos;
    if (!code) return true;
    err_catch([&] { file_close(ref); });
    if (code == TRF_ERR_FILE_TOO_LARGE)
      alert(trf_string(TRF_STRING_FILE_TOO_LARGE));
    else if ((code >> 8) == FILE_ERR_GROUP)
      file_report_error();
    else
      err_raise(code);
    return false;
  }

  // Skips a header or footer at pos; false when the data do not carry it.
  bool skip(const std::string& text) {
    int64_t n = trf_pattern_match(text, data.data() + pos, data.size() - pos);
    if (n < 0) return false;
    pos += static_cast<size_t>(n);
    return true;
  }

  // Does the concept end at p: its footer and the concept separator (1,
  // consumed), or its footer, the file footer and the end of the data (2)?
  int concept_ends_at(const TrfConceptEntry& c, size_t p) {
    size_t here = pos;
    pos = p;
    if (pos == data.size()) return 2;
    if (skip(c.footer)) {
      if (at(concept_sep, pos)) {
        pos += concept_sep.size();
        return 1;
      }
      if (skip(r->file_footer) && pos == data.size()) return 2;
    }
    pos = here;
    return 0;
  }
  // The same at pos, or where the record separator that ended the last
  // record began: a footer may begin with the bytes of that separator.
  int concept_ends(const TrfConceptEntry& c) {
    if (int end = concept_ends_at(c, pos)) return end;
    return sep_start < pos ? concept_ends_at(c, sep_start) : 0;
  }

  // One field's bytes into the descriptor.
  void read_field(const TrfConceptEntry& c, TrfDescriptorEntry& d) {
    const auto& [prefix, suffix] = affixes_of(d);
    size_t limit = r->fixed_length ? static_cast<size_t>(d.length > 0 ? d.length : 0)
                                   : prefix.size() + suffix.size() + TRF_FIELD_MAX + 2 * TRF_TOKEN_BYTES_MAX;
    (void)c;
    size_t begin = pos, end = pos;
    bool text = is_long_text(d.attribute);
    if (text) {
      if (!start_text.empty()) {
        size_t s = data.find(start_text, pos);
        if (s == std::string::npos) {
          state = TRF_R_END_OF_FILE;
          pos = data.size();
          d.has_field = false;
          return;
        }
        pos = s + start_text.size();
      }
      begin = end = pos;
      state = TRF_R_END_OF_FILE;
      while (end < data.size()) {
        if (!end_text.empty() && data[end] == end_text[0] && at(end_text, end)) {
          state = TRF_R_END_TEXT;
          break;
        }
        if (r->fixed_length && end - begin >= limit) {
          state = TRF_R_LIMIT;
          break;
        }
        ++end;
      }
      pos = end;
      if (state == TRF_R_END_TEXT) pos += end_text.size();
    } else {
      state = TRF_R_END_OF_FILE;
      while (end < data.size()) {
        uint16_t sep = opens[static_cast<uint8_t>(data[end])] ? separator_at(end) : uint16_t{TRF_R_READING};
        if (sep != TRF_R_READING) {
          state = sep;
          break;
        }
        if (end - begin >= limit) {
          state = TRF_R_LIMIT;
          break;
        }
        ++end;
      }
      pos = end;
    }
    // The field's bytes are trimmed where they stand in the descriptor.
    d.field.assign(data, begin, end - begin);
    // The separator that follows is consumed.
    uint16_t sep = separator_at(pos);
    sep_start = std::string::npos;
    if (sep != TRF_R_READING) {
      state = sep;
      if (sep == TRF_R_RECORD_SEP) sep_start = pos;
      pos += length_of(sep);
    } else if (pos == data.size()) {
      state = TRF_R_END_OF_FILE;
    }
    trim(c, d, prefix, suffix);
  }

  void trim(const TrfConceptEntry& c, TrfDescriptorEntry& d, const std::string& prefix, const std::string& suffix) {
    std::string* bytes = &d.field;
    bool text = is_long_text(d.attribute);
    if (!text && (state == TRF_R_CONCEPT_SEP || state == TRF_R_END_OF_FILE)) {
      std::string footers = c.footer + (state == TRF_R_END_OF_FILE ? r->file_footer : std::string());
      if (!footers.empty()) {
        int64_t at_footer = trf_pattern_suffix(footers, bytes->data(), bytes->size());
        if (at_footer >= 0) bytes->resize(static_cast<size_t>(at_footer));
      }
    }
    // The blanks that pad a fixed length come after the suffix: they go first.
    bool padded = r->fixed_length && (text || !suffix.empty());
    if (padded)
      while (!bytes->empty() && bytes->back() == ' ') bytes->pop_back();
    if (!prefix.empty() && bytes->compare(0, prefix.size(), prefix) == 0) bytes->erase(0, prefix.size());
    if (!suffix.empty() && bytes->size() >= suffix.size() &&
        bytes->compare(bytes->size() - suffix.size(), suffix.size(), suffix) == 0)
      bytes->resize(bytes->size() - suffix.size());
    if (padded && d.attribute->type()->code() == VAL_HM && suffix.empty() && !bytes->empty()) *bytes += ' ';
    if (!text && bytes->size() > TRF_VALUE_MAX) bytes->resize(TRF_VALUE_MAX);
    d.has_field = bytes->find_first_not_of(' ') != std::string::npos;
    if (!d.has_field) bytes->clear();
    if (d.has_field && d.attribute->type()->code() == VAL_HM) {
      size_t blanks = 0;
      for (char ch : d.field) blanks += ch == ' ' ? 1 : 0;
      if (blanks % 2) state = TRF_R_INVALID;
    }
  }

  // One record; true when a field text was read.
  bool read_record(TrfConceptEntry& c) {
    bool any = false;
    bool ended = false;
    plain.resize(c.descriptors.size());
    for (size_t i = 0; i < c.descriptors.size(); ++i) {
      TrfDescriptorEntry& d = c.descriptors[i];
      d.has_field = false;
      d.field.clear();
      plain[i].clear();
      if (!d.transferred || ended) continue;
      read_field(c, d);
      if (d.has_field) squeeze(d.field, &plain[i]);
      any = any || d.has_field;
      if (state == TRF_R_INVALID) return any;
      ended = state == TRF_R_RECORD_SEP || state == TRF_R_CONCEPT_SEP || state == TRF_R_END_OF_FILE;
    }
    return any;
  }
};

// Checks and conversions of field texts.

bool domain_text(const TrfDescriptorEntry& d, const std::string& text, const TrfDomainEntry** out) {
  for (const TrfDomainEntry& e : d.domain)
    if (e.text == text) {
      *out = &e;
      return true;
    }
  return false;
}

// Each takes the field's text with its blanks squeezed (TrfReader::plain).
bool field_valid(const TrfDescriptorEntry& d, const std::string& text) {
  if (is_long_text(d.attribute)) return true;
  if (text.empty()) return !trf_attr_import_required(d.attribute);
  const TrfDomainEntry* e = nullptr;
  if (!d.domain.empty()) return domain_text(d, text, &e);
  uint16_t type = d.attribute->type()->code();
  if (type == VAL_COORD_X || type == VAL_COORD_Y) return valid_real(text.c_str()) != 0;
  if (type == VAL_TS) {
    TrfKey k;
    return trf_key_parse(text, &k);
  }
  const MetaRoutineRecord* check = d.attribute->type()->value_test();
  if (!check || !check->routine()) return true;
  return reinterpret_cast<ValTextCheck>(check->routine())(text.c_str()) != 0;
}

bool refused_by_domain(const TrfConceptEntry& c, const std::vector<std::string>& plain) {
  for (size_t i = 0; i < c.descriptors.size(); ++i) {
    const TrfDescriptorEntry& d = c.descriptors[i];
    if (!d.transferred || !d.has_field || d.domain.empty()) continue;
    const TrfDomainEntry* e = nullptr;
    if (domain_text(d, plain[i], &e) && !e->transferred) return true;
  }
  return false;
}

void write_value(const BdObjectKey& o, const MetaAttributeRecord* a, const void* payload) {
  BdValueRoom v{};
  bd_value_set(&v, a->type()->code(), payload);
  bd_op(bd_modifier, static_cast<const BdValue*>(&o), a, static_cast<const BdValue*>(&v));
}

// A date or packed date written by the export (the date and time pictures
// of the regional settings) into the payload; false when the text is not one.
bool read_moment(const std::string& text, const char* picture, uint8_t* payload, uint16_t type) {
  DateTime m{};
  if (!date_read(text.c_str(), picture, &m)) return false;
  if (type == VAL_DATE) {
    std::memcpy(payload, &m, sizeof m);
  } else {
    DatePacked p = 0;
    date_pack(p, m);
    std::memcpy(payload, &p, sizeof p);
  }
  return true;
}

void store_value(TrfParameters* r, const BdObjectKey& o, const TrfDescriptorEntry& d, const std::string& plain,
                 const char* picture) {
  const MetaAttributeRecord* a = d.attribute;
  uint16_t type = a->type()->code();
  uint8_t payload[BD_WIDEST] = {};
  if (!d.domain.empty()) {
    const TrfDomainEntry* e = nullptr;
    if (!domain_text(d, plain, &e) || !e->transferred || !e->value) return write_value(o, a, nullptr);
    uint32_t code = e->value->value();
    if (a->type()->width() == 2) {
      uint16_t n = static_cast<uint16_t>(code);
      std::memcpy(payload, &n, sizeof n);
    } else {
      std::memcpy(payload, &code, sizeof code);
    }
  } else if (type == VAL_TEXTE) {
    MmHandle h = val_text_new(d.field.c_str());
    std::memcpy(payload, &h, sizeof h);
  } else if (type == VAL_HM) {
    std::vector<int32_t> points;
    size_t i = 0;
    while (i < d.field.size()) {
      size_t blank = d.field.find(' ', i);
      if (blank == std::string::npos) break;
      std::string number = d.field.substr(i, blank - i);
      double x = 0;
      str_to_dreal(&x, number.c_str());
      points.push_back(trf_unit_to_coord(r, x, points.size() % 2 == 1));
      i = blank + 1;
    }
    if (points.empty()) return write_value(o, a, nullptr);
    MmHandle h = 0;
    val_handle_from_bytes(&h, points.data(), static_cast<uint32_t>(points.size() * sizeof(int32_t)));
    std::memcpy(payload, &h, sizeof h);
  } else if (type == VAL_COORD_X || type == VAL_COORD_Y) {
    double x = 0;
    str_to_dreal(&x, plain.c_str());
    int32_t c = trf_unit_to_coord(r, x, type == VAL_COORD_Y);
    std::memcpy(payload, &c, sizeof c);
  } else if ((type == VAL_DATE || type == VAL_PKDATE) && read_moment(plain, picture, payload, type)) {
    // A date read from its text: the types' own reading stamps the current
    // moment, and the file says when the user made and changed its items.
  } else {
    const MetaRoutineRecord* from = a->type()->from_text();
    if (!from || !from->routine()) return;
    reinterpret_cast<ValFromText>(from->routine())(payload, plain.c_str());
  }
  write_value(o, a, payload);
}

}  // namespace

// The store of occurrences.

namespace {

const MetaAttributeRecord* attr_of(const char* cls, const char* name) {
  return bd_class_attr_by_name(bd_class_by_name(cls), name);
}


void write_link(MmHandle object, const MetaAttributeRecord* link, MmHandle target) {
  BdObjectKey o{}, t{};
  bd_key_set(&o, object);
  bd_key_set(&t, target);
  bd_op(bd_modifier, static_cast<const BdValue*>(&o), link, static_cast<const BdValue*>(&t));
}

TrfKey own_key(MmHandle object, const MetaClassRecord* c) {
  BdObjectKey o{};
  bd_key_set(&o, object);
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&o), c->unique_id(), static_cast<BdValue*>(&v));
  TrfKey k{};
  if (!v.null) std::memcpy(k.data(), v.payload(), k.size());
  return k;
}

void store(TrfReader& rd, const TrfConceptEntry& c) {
  TrfParameters* r = rd.r;
  BdObjectKey o{};
  bd_service<BD_SVC_CREATE>(&o, c.cls);
  TrfImported entry;
  entry.entry = &c;
  entry.object = entry.target = bd_key_handle(&o);
  bool keyed = false;  // the file gave the occurrence's key
  for (const auto& [link, current] : rd.currents) write_link(entry.object, link, current);
  for (size_t i = 0; i < c.descriptors.size(); ++i) {
    const TrfDescriptorEntry& d = c.descriptors[i];
    if (!d.transferred || !d.has_field) continue;
    const MetaAttributeRecord* a = d.attribute;
    const std::string& plain = rd.plain[i];
    if (a == c.cls->unique_id()) {
      trf_key_parse(plain, &entry.key);
      keyed = true;
    } else if (keyed_link(a)) {
      TrfKey k;
      if (!rd.current_for(link_target(a)) && trf_key_parse(plain, &k)) entry.references.push_back({a, k});
    } else if (!(is(c.cls, "diagramme") && !std::strcmp(a->name(), "numero"))) {
      store_value(r, o, d, plain, rd.moment_picture);
    }
  }
  if (!keyed) entry.key = own_key(entry.object, c.cls);
  if (is(c.cls, "projet") || is(c.cls, "repres_quills")) {
    TrfImported& first = rd.table[is(c.cls, "projet") ? 0 : 1];
    entry.target = first.target;
    first = entry;
  } else {
    rd.table.push_back(std::move(entry));
  }
}

// Reading every concept.

void read_concept(TrfReader& rd, TrfConceptEntry& c) {
  std::string shown = shown_class(c.cls);
  rd.currents.clear();
  MetaList<MetaAttributeRecord> attrs = c.cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i)
    if (MmHandle current = rd.current_for(link_target(attrs[i]))) rd.currents.push_back({keyed_link(attrs[i]), current});
  trf_progress_hook(shown.c_str(), 0);
  uint32_t count = 0, number = 0;
  bool single = is(c.cls, "projet") || is(c.cls, "repres_quills") || is(c.cls, "represent");
  rd.sep_start = std::string::npos;
  if (!rd.skip(c.header)) {
    rd.state = TRF_R_INVALID;
    trf_abort = 1;
  }
  while (!trf_abort) {
    int end = rd.concept_ends(c);
    if (end) break;
    size_t before = rd.pos;
    bool any = rd.read_record(c);
    ++number;
    if (rd.state == TRF_R_INVALID || rd.pos == before) {
      rd.state = TRF_R_INVALID;
      trf_abort = 1;
      break;
    }
    bool last = rd.state == TRF_R_CONCEPT_SEP || rd.state == TRF_R_END_OF_FILE;
    if (any) {
      for (size_t i = 0; i < c.descriptors.size(); ++i) {
        const TrfDescriptorEntry& d = c.descriptors[i];
        if (!d.transferred || field_valid(d, rd.plain[i])) continue;
        char head[STRM_LINE_MAX + 1];
        std::snprintf(head, sizeof head, trf_list_item(TRF_LIST_LOG, TRF_LOG_BAD_OCCURRENCE).c_str(), shown.c_str(),
                      static_cast<unsigned>(number));
        rd.log->line(head);
        rd.log->item(TRF_LOG_BAD_FIELD, shown_attr(d.attribute).c_str(), d.field.substr(0, TRF_FIELD_MAX).c_str());
        rd.state = TRF_R_INVALID;
        trf_abort = 1;
        break;
      }
      if (trf_abort) break;
      if (!refused_by_domain(c, rd.plain)) {
        ++count;
        trf_progress_hook(shown.c_str(), count);
        if (!single || count == 1) store(rd, c);
      }
    }
    if (last) break;
  }
  char line[STRM_LINE_MAX + 1];
  std::snprintf(line, sizeof line, trf_list_item(TRF_LIST_LOG, TRF_LOG_CONCEPT_COUNT).c_str(), static_cast<unsigned>(count),
                shown.c_str());
  rd.log->line(line);
  if (single && count >= 2) rd.log->item(TRF_LOG_ONLY_FIRST, shown.c_str());
}

void read_all(TrfReader& rd, const char* chosen) {
  TrfParameters* r = rd.r;
  FileRef chosen_ref = file_from_path(chosen);
  std::unique_ptr<void*, void (*)(FileRef)> own(chosen_ref, file_free);
  if (r->single_file) {
    if (!rd.load(chosen_ref)) {
      trf_abort = 1;
      return;
    }
    if (!rd.skip(r->file_header)) rd.state = TRF_R_INVALID, trf_abort = 1;
  }
  for (TrfConceptEntry& c : r->contents) {
    if (trf_abort) break;
    if (!c.transferred) continue;
    if (!r->single_file) {
      char name[FILE_NAME_MAX];
      file_get_name(chosen_ref, name, sizeof name);
      FileRef ref = nullptr;
      file_make_sibling(&ref, chosen_ref, trf_concept_file_name(name, c.extension).c_str());
      std::unique_ptr<void*, void (*)(FileRef)> own_file(ref, file_free);
      if (!rd.load(ref)) {
        trf_abort = 1;
        break;
      }
      if (!rd.skip(r->file_header)) {
        rd.state = TRF_R_INVALID;
        trf_abort = 1;
        break;
      }
    }
    rd.state = TRF_R_READING;
    read_concept(rd, c);
  }
  if (rd.state == TRF_R_INVALID) {
    rd.log->raw("\r\n" + trf_string(TRF_STRING_ABORTED));
    alert(trf_string(TRF_STRING_INVALID_FILE));
  } else if (!trf_abort) {
    rd.log->item(TRF_LOG_READ_DONE);
    rd.log->line("");
  }
}

}  // namespace

// Resolution.

namespace {

// How the occurrences of a class are matched with existing ones.
struct TrfKeyDef {
  bool always_new = false;
  bool any_owner = false;  // the owner may be of any class: its list is found from the owner's class
  const MetaAttributeRecord* owner_key = nullptr;  // the key attribute naming the owner
  std::vector<const MetaAttributeRecord*> keys;    // further key attributes
};

// A role stands in key definitions for the key attribute that mirrors it.
const MetaAttributeRecord* as_key(const MetaClassRecord* c, const MetaAttributeRecord* a) {
  if (a && a->type()->is_link() && a->key_attribute()) a = a->key_attribute();
  if (a && !std::strcmp(a->name(), "cle_repres_quills_sc")) {
    const MetaAttributeRecord* plain = bd_class_attr_by_name(c, "cle_repres_quills");
    if (plain) a = plain;
  }
  return a;
}

TrfKeyDef key_definition(const MetaClassRecord* c) {
  TrfKeyDef k;
  const char* n = c->name();
  if (is(c, "struct_ext") || is(c, "rep_graphique")) {
    k.always_new = true;
  } else if (is(c, "val_car_cplt")) {
    // A user-defined value is one per field and occurrence: it is found
    // among the values of the occurrence it belongs to, by its field.
    k.any_owner = true;
    k.owner_key = bd_class_attr_by_name(c, "cle_choix");
    k.keys.push_back(bd_class_attr_by_name(c, "cle_caracter_cplt"));
  } else if (is(c, "sous_struct")) {
    k.owner_key = bd_class_attr_by_name(c, "cle_projet");
    for (const char* a : {"cle_noeud_struct", "nom", "categorie"}) k.keys.push_back(bd_class_attr_by_name(c, a));
  } else if (is(c, "diagramme")) {
    k.owner_key = bd_class_attr_by_name(c, "cle_repres_quills");
  } else if (is(c, "entite") || is(c, "association")) {
    k.owner_key = bd_class_attr_by_name(c, "cle_ent_ass");
  } else if (!std::strncmp(n, "rg_", 3)) {
    const char* target = is(c, "rg_conn") || is(c, "rg_libelle") ? "arc"
                         : is(c, "rg_asso")                      ? "association"
                         : is(c, "rg_text_libre")                ? "texte_libre"
                                                                 : n + 3;
    k.owner_key = bd_class_attr_by_name(c, (std::string("cle_") + target).c_str());
    if (is(c, "rg_entite")) k.keys.push_back(bd_class_attr_by_name(c, "no_duplicata"));
  } else if (const MetaKeyRecord* id = bd_class_identifier(c)) {
    MetaList<MetaKeyPartRecord> parts = id->parts();
    for (uint16_t i = 0; i < parts.size(); ++i) {
      const MetaAttributeRecord* a = as_key(c, parts[i]->attribute());
      if (!a) continue;
      if (!k.owner_key && keyed_link(a))
        k.owner_key = a;
      else
        k.keys.push_back(a);
    }
  }
  const MetaAttributeRecord* owner_link = k.owner_key ? keyed_link(k.owner_key) : nullptr;
  if (!k.always_new && (!owner_link || (k.any_owner ? !owner_link->collection() : !owner_link->link())))
    k.always_new = true;
  return k;
}

// The resolution. Nothing is created or deleted while the matching passes
// run, so what they look up is gathered once: the entries of the table by
// their imported key, and under each owner the occurrences that were there
// before the import (the only ones a new occurrence can match).
struct TrfResolver {
  explicit TrfResolver(TrfReader& reader) : rd(reader) {}
  TrfReader& rd;
  std::vector<MmHandle> created;  // every occurrence the import made, sorted
  std::unordered_map<uint64_t, std::vector<size_t>> by_key;  // entries in table order
  std::map<std::pair<MmHandle, const MetaAttributeRecord*>, std::vector<BdObjectKey>> existing;
  std::unordered_map<const MetaClassRecord*, TrfKeyDef> definitions;  // by class, made on first use

  const TrfKeyDef& definition(const MetaClassRecord* c) {
    auto at = definitions.find(c);
    return at != definitions.end() ? at->second : definitions.emplace(c, key_definition(c)).first->second;
  }

  bool is_new(MmHandle h) const { return std::binary_search(created.begin(), created.end(), h); }

  static uint64_t packed(const TrfKey& key) {
    uint64_t v = 0;
    std::memcpy(&v, key.data(), key.size());
    return v;
  }
  // The first entry of the table with that key (and of that class, when one is given).
  const TrfImported* find(const TrfKey& key, const MetaClassRecord* cls) const {
    auto it = by_key.find(packed(key));
    if (it == by_key.end()) return nullptr;
    for (size_t i : it->second) {
      const TrfImported& e = rd.table[i];
      if (!cls || e.entry == nullptr || e.entry->cls == cls) return &e;
    }
    return nullptr;
  }
  // The occurrences the owner's list held before the import, in list order.
  const std::vector<BdObjectKey>& existing_under(MmHandle owner, const MetaAttributeRecord* list) {
    auto at = existing.find({owner, list});
    if (at != existing.end()) return at->second;
    std::vector<BdObjectKey>& out = existing[{owner, list}];
    BdObjectKey ko{}, candidate{};
    bd_key_set(&ko, owner);
    BdCursor cursor = bd_cursor_open(bd_generic_join, static_cast<const BdValue*>(&ko), list,
                                     static_cast<BdValue*>(&candidate));
    ErrCode code = err_catch([&] {
      while (bd_cursor_fetch(cursor))
        if (!is_new(bd_key_handle(&candidate))) out.push_back(candidate);
    });
    bd_cursor_close(cursor);
    if (code) err_raise(code);
    return out;
  }
  const TrfKey* reference(const TrfImported& e, const MetaAttributeRecord* a) const {
    for (const auto& r : e.references)
      if (r.first == a) return &r.second;
    return nullptr;
  }

  // What a key attribute of an entry names: 1 with the occurrence (0 for
  // none or a new one that no existing occurrence can link to), 0 when the
  // occurrence it names is not resolved yet.
  int named(const TrfImported& e, const MetaAttributeRecord* a, MmHandle* out) const {
    *out = rd.current_for(link_target(a));
    if (*out) return 1;
    const TrfKey* key = reference(e, a);
    if (!key) return 1;
    const TrfImported* t = find(*key, link_target(a));
    if (!t) return 0;
    if (t->state == TRF_S_OPEN) return 0;
    *out = t->state == TRF_S_MATCHED || t == &rd.table[0] || t == &rd.table[1] ? t->target : 0;
    return 1;
  }

  bool same_value(MmHandle a, MmHandle b, const MetaAttributeRecord* attr) const {
    BdObjectKey ka{}, kb{};
    bd_key_set(&ka, a);
    bd_key_set(&kb, b);
    BdValueRoom va{}, vb{};
    bd_op(bd_consulter, static_cast<const BdValue*>(&ka), attr, static_cast<BdValue*>(&va));
    bd_op(bd_consulter, static_cast<const BdValue*>(&kb), attr, static_cast<BdValue*>(&vb));
    if (va.null || vb.null) return va.null == vb.null;
    uint16_t t = attr->type()->code();
    if (t == VAL_CHAINE || t == VAL_IDENT || t == VAL_TEXTE || t == VAL_HM_HIERAR || t == VAL_NOCASE) {
      MmHandle ha = 0, hb = 0;
      std::memcpy(&ha, va.payload(), sizeof ha);
      std::memcpy(&hb, vb.payload(), sizeof hb);
      return cmp_nocase(&ha, &hb) == 0;
    }
    return bd_value_compare(&va, &vb) == 0;
  }

  // The state of one open entry.
  uint8_t match(TrfImported& e) {
    const MetaClassRecord* c = e.entry->cls;
    if (c == rd.project_class || c == rd.model_class) return TRF_S_MATCHED;
    if (is(c, "represent")) {
      BdObjectKey mine{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&rd.r->model), attr_of("repres_quills", "le_represent"),
            static_cast<BdValue*>(&mine));
      e.target = mine.null ? e.object : bd_key_handle(&mine);
      return mine.null ? TRF_S_KEPT : TRF_S_MATCHED;
    }
    const TrfKeyDef& k = definition(c);
    if (k.always_new) return TRF_S_KEPT;
    MmHandle owner = 0;
    if (!named(e, k.owner_key, &owner)) return TRF_S_OPEN;
    if (!owner) return TRF_S_KEPT;
    std::vector<MmHandle> targets;
    for (const MetaAttributeRecord* a : k.keys) {
      MmHandle t = 0;
      if (a && keyed_link(a) && !named(e, a, &t)) return TRF_S_OPEN;
      targets.push_back(t);
    }
    BdObjectKey ko{};
    bd_key_set(&ko, owner);
    const MetaAttributeRecord* list = nullptr;
    if (k.any_owner) {
      const MetaLinkRecord* alt = bd_collection_link_for_class(keyed_link(k.owner_key), bd_obj_class(&ko));
      if (!alt) return TRF_S_KEPT;
      list = alt->attribute();
    } else {
      list = keyed_link(k.owner_key)->link()->inverse()->attribute();
    }
    for (const BdObjectKey& candidate : existing_under(owner, list)) {
      MmHandle h = bd_key_handle(&candidate);
      bool equal = true;
      for (size_t i = 0; i < k.keys.size() && equal; ++i) {
        const MetaAttributeRecord* a = k.keys[i];
        if (!a) continue;
        if (keyed_link(a))
          equal = val_link_target(&candidate, keyed_link(a)) == targets[i];
        else
          equal = same_value(e.object, h, a);
      }
      if (equal) {
        e.target = h;
        return TRF_S_MATCHED;
      }
    }
    return TRF_S_KEPT;
  }

  // Sets the links an entry's key attributes name, on the occurrence given;
  // false when a required one names nothing.
  bool set_references(const TrfImported& e, MmHandle on) {
    for (const auto& r : e.references) {
      const MetaAttributeRecord* link = keyed_link(r.first);
      const TrfImported* t = find(r.second, link_target(r.first));
      if (t) {
        write_link(on, link, t->target);
      } else if (link->link() && link->link()->min() > 0) {
        return false;
      }
    }
    return true;
  }

  void copy_values(const TrfImported& e) {
    const TrfConceptEntry& c = *e.entry;
    BdObjectKey from{}, to{};
    bd_key_set(&from, e.object);
    bd_key_set(&to, e.target);
    for (const TrfDescriptorEntry& d : c.descriptors) {
      const MetaAttributeRecord* a = d.attribute;
      if (!d.transferred || a == c.cls->unique_id() || keyed_link(a) || bd_attr_in_identifier(a)) continue;
      if (is(c.cls, "diagramme") && !std::strcmp(a->name(), "numero")) continue;
      BdValueRoom v{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&from), a, static_cast<BdValue*>(&v));
      bd_value_own_handle(&v, 0);
      bd_op(bd_modifier, static_cast<const BdValue*>(&to), a, static_cast<const BdValue*>(&v));
    }
  }

  void report(const TrfImported& e, bool* reported) {
    if (!*reported) {
      rd.log->item(TRF_LOG_UNRESOLVED);
      alert(trf_string(TRF_STRING_UNRESOLVED));
      *reported = true;
    }
    rd.log->item(TRF_LOG_KEY, shown_class(e.entry->cls).c_str(), trf_key_text(e.key).c_str());
  }

  void remove(MmHandle h) {
    BdObjectKey k{};
    bd_key_set(&k, h);
    bd_op(bd_detruire, static_cast<const BdValue*>(&k));
  }

  void run() {
    for (size_t i = 0; i < rd.table.size(); ++i) {
      const TrfImported& e = rd.table[i];
      if (e.entry) created.push_back(e.object);
      by_key[packed(e.key)].push_back(i);
    }
    std::sort(created.begin(), created.end());
    // Matching passes, as long as one changes something.
    for (bool changed = true; changed && !trf_abort;) {
      changed = false;
      for (TrfImported& e : rd.table) {
        if (!e.entry || e.state != TRF_S_OPEN) continue;
        e.state = match(e);
        changed = changed || e.state != TRF_S_OPEN;
      }
    }
    if (trf_abort) return;
    // References, then the values of matched occurrences.
    for (TrfImported& e : rd.table) {
      if (!e.entry) continue;
      if (e.state == TRF_S_KEPT) e.state = set_references(e, e.object) ? TRF_S_DONE : TRF_S_FAILED;
      if (e.state == TRF_S_MATCHED) {
        copy_values(e);
        e.state = set_references(e, e.target) ? TRF_S_REMOVE : TRF_S_FAILED;
      }
    }
    bool reported = false;
    for (TrfImported& e : rd.table) {
      if (!e.entry || e.state == TRF_S_DONE) continue;
      remove(e.object);
      if (e.state != TRF_S_REMOVE && !is(e.entry->cls, "rep_graphique")) report(e, &reported);
      e.state = TRF_S_DONE;
      e.gone = true;
    }
    // What is left must stand: a graphical representation attached to what it
    // represents (removed without a report), an occurrence its required role.
    for (TrfImported& e : rd.table) {
      if (!e.entry || e.gone) continue;
      const MetaAttributeRecord* role = bd_class_attr_by_name(e.entry->cls, "le_role");
      bool required = role && (bd_attr_layout(role) & BD_LAYOUT_MIN_ONE);
      bool graphic = is(e.entry->cls, "rep_graphique");
      if (!role || (!required && !graphic)) continue;
      BdObjectKey k{};
      bd_key_set(&k, e.object);
      if (val_link_target(&k, role)) continue;
      remove(e.object);
      e.gone = true;
      if (!graphic) report(e, &reported);
    }
  }
};

}  // namespace

// The whole import.

uint16_t trf_import_run(TrfParameters* r, const char* chosen, const char* log_path) {
  if (!trf_import_prepare(*r)) return 0;
  TrfLog log;
  FileRef log_file = file_from_path(log_path);
  StrmData data;
  data.file = log_file;
  if (strm_open(log.stream, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr)) {
    file_free(log_file);
    return 0;
  }
  log.open = true;
  TrfReader rd;
  rd.r = r;
  rd.log = &log;
  rd.field_sep = trf_expand_tokens(r->field_separator, -1);
  rd.record_sep = trf_expand_tokens(r->record_separator, -1);
  rd.concept_sep = trf_expand_tokens(r->concept_separator, -1);
  rd.start_text = trf_expand_tokens(r->start_text, -1);
  rd.end_text = trf_expand_tokens(r->end_text, -1);
  rd.prepare();
  trf_import_in_progress = 1;
  trf_abort = trf_user_cancel = 0;
  const uint16_t expert_mode = exp_active_flag;
  uint16_t committed = 0;
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    TrfImported project, model;
    project.object = project.target = bd_key_handle(&r->project);
    project.key = own_key(project.object, bd_class_by_name("projet"));
    project.state = TRF_S_DONE;
    model.object = model.target = bd_key_handle(&r->model);
    model.key = own_key(model.object, bd_class_by_name("repres_quills"));
    model.state = TRF_S_DONE;
    rd.table = {project, model};
    read_all(rd, chosen);
    if (!trf_abort) {
      trf_phase_hook(TRF_PHASE_RESOLVING);
      TrfResolver(rd).run();
    }
    if (trf_abort) err_raise(TRF_ERR_ABANDONED);
    trf_phase_hook(TRF_PHASE_COMPLETING);
    // The Expert's kept fields are made right for what came in, with its
    // warnings off: an import is not the user's editing.
    exp_active_flag = 0;
    // The flat structure lines become the project's trees; a line the
    // build cannot place abandons the whole import.
    uint16_t status[2] = {0, 0};
    dict_build_structures_from_import(status, &r->project);
    if (status[1]) err_raise(TRF_ERR_STRUCTURES);
    if (exp_schema.c_projet) {  // once the Expert has started
      exp_correct_fields();
      // Once more inside the commit, after its first pass of triggers: the
      // counters' triggers count every imported attribute and arc again on
      // top of what the file or the correction gave, and the import must
      // stay one undoable step.
      bd_commit_cycle_hook = exp_correct_fields;
    }
    bd_trans_end();
    committed = 1;
  });
  if (bd_commit_cycle_hook == exp_correct_fields) bd_commit_cycle_hook = nullptr;
  exp_active_flag = expert_mode;
  trf_import_in_progress = 0;
  for (TrfConceptEntry& c : r->contents)
    for (TrfDescriptorEntry& d : c.descriptors) {
      d.field.clear();
      d.has_field = false;
    }
  if (code == BD_ERR_VIOLATIONS) {
    viol_write_report(log.stream, nullptr);
    log.raw(trf_string(TRF_STRING_ABORTED));
    alert(trf_string(TRF_STRING_IMPORT_FAILED));
  } else if (code && code != TRF_ERR_ABANDONED) {
    alert(trf_string(TRF_STRING_IMPORT_FAILED));
    log.raw("\r\n" + trf_string(TRF_STRING_ABORTED));
  }
  if (trf_user_cancel) log.line(trf_string(TRF_STRING_CANCELLED));
  strm_close(log.stream, nullptr);
  return committed;
}
