#include "objectdb/doc_convert.h"

#include <cstring>

#include "foundation/coll.h"
#include "foundation/date.h"
#include "foundation/val.h"
#include "objectdb/bd_image.h"
#include "objectdb/value.h"

// The rules, by value type (kind 4 decides, kind 5 converts; every
// conversion answers 0 except PRINT's, which drops the value):
//
// | types                          | converted when                                  | conversion                           |
// |--------------------------------|-------------------------------------------------|--------------------------------------|
// | CHAINE, IDENT, TEXTE, HM_HIERAR | a "CVT" table differs from this system's      | high characters, line terminators    |
// | CODE                           | as for texts                                    | the same, on the unscrambled password |
// | DATE                           | one platform 'M', the other 'O' or 'W'          | payload bytes 6 7 5 4 3 2 1 0        |
// | HM                             | as for DATE                                     | each 4-byte unit reversed            |
// | FONTE                          | both platforms 'W', file release "2.0..."       | size := size x 2 / 3                 |
// | PRINT                          | the platform texts differ                       | dropped                              |
//
// Type changes (kind 6) accepted: between CHAINE, IDENT, TEXTE and CODE
// (loaded unchanged), DATE to PKDATE (packed by kind 7). Any other change is refused
// and the value goes into the raw record.

namespace {

constexpr uint8_t kDateOrder[8] = {6, 7, 5, 4, 3, 2, 1, 0};
constexpr const char* kOldRelease = "2.0";

// The texts whose characters are converted.
bool is_text(uint16_t code) {
  return code == VAL_CHAINE || code == VAL_IDENT || code == VAL_TEXTE || code == VAL_HM_HIERAR;
}
// The types between which a change of type loads the block unchanged.
bool is_plain_text(uint16_t code) {
  return code == VAL_CHAINE || code == VAL_IDENT || code == VAL_TEXTE || code == VAL_CODE;
}

char platform_letter(const DocVersion& v) { return v.platform[0]; }

bool byte_order_changes(const DocLoadContext& c) {
  char a = platform_letter(c.accepted), b = platform_letter(c.file);
  auto other = [](char p) { return p == 'O' || p == 'W'; };
  return (a == 'M' && other(b)) || (b == 'M' && other(a));
}

bool converts(uint16_t code, const DocLoadContext& c) {
  if (is_text(code) || code == VAL_CODE) return doc_cvt_table_differs() != 0;
  switch (code) {
    case VAL_DATE:
    case VAL_HM:
      return byte_order_changes(c);
    case VAL_FONTE:
      return platform_letter(c.accepted) == 'W' && platform_letter(c.file) == 'W' &&
             std::strncmp(c.file.release, kOldRelease, std::strlen(kOldRelease)) == 0;
    case VAL_PRINT:
      return std::strcmp(c.accepted.platform, c.file.platform) != 0;
    default:
      return false;
  }
}

MmHandle block_of(const uint8_t* payload) {
  MmHandle h;
  std::memcpy(&h, payload, sizeof h);
  return h;
}

void convert_code_block(MmHandle block) {
  uint32_t size = mm_size(block);
  if (size > DOC_PASSWORD_MAX) return;  // no password is that long: left as it is
  char work[DOC_PASSWORD_MAX + 1];
  std::memcpy(work, mm_deref(block, 0), size);
  doc_convert_password(work, size);
  std::memcpy(mm_deref(block, 1), work, size);
  std::memset(work, 0, sizeof work);
}

void reverse_units(MmHandle block) {
  uint32_t size = mm_size(block);
  auto* p = mm_deref_as<uint8_t>(block, 1);
  for (uint32_t i = 0; i + 4 <= size; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
}

uint16_t convert_value(const MetaTypeRecord* type, uint8_t* payload) {
  switch (type->code()) {
    case VAL_CODE:
      convert_code_block(block_of(payload));
      return 0;
    case VAL_DATE: {
      uint8_t in[8];
      std::memcpy(in, payload, 8);
      for (int i = 0; i < 8; ++i) payload[i] = in[kDateOrder[i]];
      return 0;
    }
    case VAL_HM:
      reverse_units(block_of(payload));
      return 0;
    case VAL_FONTE: {
      FontValue f;
      std::memcpy(&f, payload, sizeof f);
      f.size = static_cast<uint16_t>(f.size * 2 / 3);
      std::memcpy(payload, &f, sizeof f);
      return 0;
    }
    case VAL_PRINT:
      return 1;
    default:
      if (is_text(type->code())) doc_convert_text_block(block_of(payload));
      return 0;
  }
}

uint16_t accepts_change(const MetaTypeRecord* from, const MetaTypeRecord* to) {
  if (!from || !to) return 0;
  if (is_plain_text(from->code()) && is_plain_text(to->code())) return 1;
  return from->code() == VAL_DATE && to->code() == VAL_PKDATE ? 1 : 0;
}

// A decimal number (with an optional sign) after blanks; false at the end.
bool scan_number(const char*& p, int32_t* out) {
  while (coll_is(static_cast<uint8_t>(*p), COLL_CT_SPACE)) ++p;
  const char* start = p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!coll_is(static_cast<uint8_t>(*p), COLL_CT_DIGIT)) {
    p = start;
    return false;
  }
  int64_t v = 0;
  while (coll_is(static_cast<uint8_t>(*p), COLL_CT_DIGIT)) {
    if (v < INT32_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  if (v > INT32_MAX) v = INT32_MAX;
  *out = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// One word after blanks, skipped without being copied.
bool skip_word(const char*& p) {
  while (coll_is(static_cast<uint8_t>(*p), COLL_CT_SPACE)) ++p;
  if (*p == '\0') return false;
  while (*p != '\0' && !coll_is(static_cast<uint8_t>(*p), COLL_CT_SPACE)) ++p;
  return true;
}

}  // namespace

void doc_conv_date_value(BdValue* value) {
  DateTime moment;
  std::memcpy(&moment, value->payload(), sizeof moment);
  DatePacked packed = 0;
  date_pack(packed, moment);
  std::memset(value->payload(), 0, sizeof moment);
  std::memcpy(value->payload(), &packed, sizeof packed);
  value->type = VAL_PKDATE;
}

uint16_t doc_convert(uint16_t kind, uintptr_t context, const DocHookArgs& args) {
  auto* c = reinterpret_cast<DocLoadContext*>(context);
  switch (kind) {
    case DOC_HOOK_TYPE:
      return converts(args.type->code(), *c) ? 1 : 0;
    case DOC_HOOK_VALUE:
      return convert_value(args.type, args.payload);
    case DOC_HOOK_TYPE_CHANGE:
      return accepts_change(args.type, args.current);
    case DOC_HOOK_CHANGED_VALUE:
      if (args.type->code() == VAL_DATE && args.current->code() == VAL_PKDATE) doc_conv_date_value(args.value);
      return 0;
    default:
      return c && c->hook ? c->hook(kind, context, args) : 0;
  }
}

uint16_t doc_parse_id_remap(const char* text) {
  const char* p = text;
  int32_t old_class = 0;
  while (scan_number(p, &old_class) && old_class != 0) {
    int32_t new_class = 0;
    if (!scan_number(p, &new_class) || !skip_word(p)) break;
    bd_load_class_recode(static_cast<uint32_t>(old_class), static_cast<uint32_t>(new_class));
    BdFileClass* entry = bd_load_file_class_find(nullptr, static_cast<uint32_t>(new_class));
    int32_t old_attr = 0;
    while (scan_number(p, &old_attr) && old_attr != 0) {
      int32_t new_attr = 0;
      if (!scan_number(p, &new_attr)) return 0;
      if (entry) bd_load_attr_recode(entry, static_cast<uint32_t>(old_attr), static_cast<uint32_t>(new_attr));
    }
  }
  return 0;
}
