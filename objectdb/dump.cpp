/*
 * Turns database values into readable text and writes occurrences, classes or a whole base to a
 * stream. Each value goes through bd_append_value_text, which resets the builder, sends links to
 * append_designation and other values to append_by_type, then hands the finished block to the
 * caller. The dump functions nest from base to class to occurrence to attribute and send every
 * piece through out. All of them share one BdTextBuilder, which carries the text being built, the
 * separators, the skip list and the stream. A dump without a caller's builder makes its own inside
 * a tracker scope, which cleans up after an error.
 */
#include "objectdb/dump.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/trk.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/val_db.h"

// Texts of values by type, when the type has no to-text routine:
//
// | type            | text                                              |
// |-----------------|---------------------------------------------------|
// | RECT            | "{g:%ld,b:%ld,d:%ld,h:%ld}" left, bottom, right, top |
// | POINT           | "{x:%ld,y:%ld}"                                   |
// | COULEUR         | "{r:%d,v:%d,b:%d}"                                |
// | UINT2           | "{%d,%d}"                                         |
// | PRINT           | "format d'impression"                             |
// | CODE            | asterisks: a password is never shown             |
// | HM "les_points" | "{" then "{x:%ld,y:%ld}" per 8-byte point, "}"    |
// | HM "image"      | "image"                                           |
// | any other       | error 361                                         |
//
// The dump, one occurrence: "\tocc:\t" designation "\t" line end, then per
// attribute "\t" class "\t" attribute "\t" and "[" text "]" when there is a
// text, and a line end. A whole base: a line end, "Base : " and its name,
// two line ends, then each class's occurrences, each followed by a line end.

namespace {

constexpr size_t kWork = VAL_TEXT_BUFFER;
constexpr const char* kPasswordMask = "********";
constexpr const char* kPrintText = "format d'impression";
constexpr const char* kNotStored = "----";
constexpr const char* kErrorPrefix = "###erreur #### ";
constexpr size_t kPointBytes = 8;
// The longest point, with two ten-digit negative coordinates, is "{x:-2147483648,y:-2147483648}":
// 29 characters, and 30 with its NUL.
constexpr size_t kPointText = 30;
// The captions of the progress dialog, single bytes of the old character
// set (e acute 0x82, the apostrophe 0xD5), as the error texts.
constexpr const char* kCaption = "Impression d\xD5une ";
constexpr const char* kCaptionWhat[] = {"occurrence", "m\x82ta-composante", "base"};
constexpr uint16_t kProgressOpen = 1, kProgressStep = 2, kProgressClose = 3;

void no_progress(uint16_t, const char*, uint32_t, uint16_t) {}
void component_number(char* buffer, size_t size, uint32_t kind) { std::snprintf(buffer, size, "%u", kind); }

// Errors of one attribute's text: those after which the dump goes on, and
// those that end it with their text.
bool error_goes_on(ErrCode c) { return (c >= 358 && c <= 362) || c == 364 || c == 365; }
bool error_ends_with_text(ErrCode c) { return c == 357 || c == 363 || c == 366 || c == 367; }

// Gives null when either the class or the attribute is not in the schema, so code that compares
// against the result must first rule out a null attribute.
const MetaAttributeRecord* named_attr(const char* cls, const char* attr) {
  const MetaClassRecord* c = bd_class_by_name(cls);
  return c ? bd_class_attr_by_name(c, attr) : nullptr;
}

void set_up(BdTextBuilder* b, uint16_t n, const MetaClassRecord* const* skip) {
  b->first_separator = "; ";
  b->separator = ", ";
  b->hierarchy_separator = "/";
  b->null_text = "";
  b->not_stored_text = nullptr;
  b->skip_count = 0;
  // Null entries are passed over without using up a place, so a caller can switch an entry off by
  // passing null. With n at 0 the skip pointer is not read and may be null.
  for (uint16_t i = 0; i < n && b->skip_count < BD_TEXT_SKIP_MAX; ++i)
    if (skip[i]) b->skip[b->skip_count++] = skip[i];
  b->no_composante = named_attr("caracter_cplt", "no_composante");
  b->nom_hierar = named_attr("noeud_struct", "nom_hierar");
  b->valeur = named_attr("val_car_cplt", "valeur");
  b->cle_choix = named_attr("val_car_cplt", "cle_choix");
}

bool skipped(const BdTextBuilder* b, const MetaClassRecord* cls) {
  for (uint16_t i = 0; i < b->skip_count; ++i)
    if (b->skip[i] == cls) return true;
  return false;
}

// Gives back a text block that the builder handed over.
void release_text(const BdTextBuilder* b, MmHandle text) {
  if (!text) return;
  if (b->tracked) {
    trk_release(text);
  } else {
    mm_release(text, 0);
  }
}

// The text of a value, written to the dump's stream.
void out(BdTextBuilder* b, const char* text);
void out_value(BdTextBuilder* b, const BdValue* v, const MetaAttributeRecord* attr, bool bracketed) {
  MmHandle text = bd_append_value_text(b, v, attr);
  // The block belongs to this function once it is handed over, so an error while writing is held
  // back until the block is released, then raised again. An empty text comes back as handle 0 and
  // gets no brackets.
  ErrCode code = err_catch([&] {
    if (!text) return;
    if (bracketed) out(b, "[");
    out(b, mm_deref_as<const char>(text, 0));
    if (bracketed) out(b, "]");
  });
  release_text(b, text);
  if (code) err_raise(code);
}

// A new text: a growable builder forgets the block it handed over.
void reset(BdTextBuilder* b) {
  b->length = 0;
  if (b->mode == BD_TEXT_FIXED) {
    // With a size of 0 the caller's buffer is not touched at all, not even for the NUL.
    if (b->buffer && b->step) b->buffer[0] = '\0';
    return;
  }
  // The handle is dropped without a release because the block now belongs to whoever received it.
  // The next append then allocates a new one.
  b->text = 0;
  b->capacity = 0;
}

// The copy through memcpy lets the value sit at any offset of the payload, aligned or not.
int32_t i32(const uint8_t* p, size_t at) {
  int32_t v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}
uint16_t u16(const uint8_t* p, size_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// The points of an HM block, in a block of 30 bytes a point plus 3.
void append_points(BdTextBuilder* b, MmHandle block) {
  // Whole points only: a block of 20 bytes gives 2 points and the last 4 bytes are left out.
  uint32_t count = mm_size(block) / kPointBytes;
  // The 3 extra bytes hold the two braces and the NUL. Two points get 63 bytes and use at most 1 +
  // 58 + 1 + 1 = 61.
  MmHandle text = mm_alloc(VAL_SPACE, count * kPointText + 3);
  ErrCode code = err_catch([&] {
    auto* out = mm_deref_as<char>(text, 1);
    size_t used = std::snprintf(out, 2, "{");
    for (uint32_t i = 0; i < count; ++i) {
      const auto* p = mm_deref_as<const uint8_t>(block, 0) + i * kPointBytes;
      // snprintf returns the length without the NUL, so each piece starts on the NUL of the one
      // before and overwrites it.
      used += std::snprintf(out + used, kPointText + 1, "{x:%d,y:%d}", i32(p, 0), i32(p, 4));
    }
    std::snprintf(out + used, 2, "}");
    bd_textbuf_append(b, mm_deref_as<const char>(text, 0));
  });
  mm_release(text, 0);
  if (code) err_raise(code);
}

// The text of a value that is neither a link nor null, by its type.
void append_by_type(BdTextBuilder* b, const BdValue* v, const MetaAttributeRecord* attr) {
  const MetaTypeRecord* type = bd_type(v->type);
  // The value's own type decides; the attribute's type serves only when the value's type is not
  // found.
  if (!type && attr) type = attr->type();
  if (!type) err_raise(VAL_ERR_NO_TO_TEXT);
  const uint8_t* p = v->payload();
  char work[kWork];
  // The order of the tests below matters. Enumerations and component kinds are stored as numbers,
  // so they must be caught before the type's to-text routine, which would otherwise format them
  // first.
  if (type->code() == VAL_TEXTE) {
    const char* text = mm_deref_as<const char>(bd_key_handle(v), 0);
    // The test for a null attr is needed: nom_hierar is null when the schema lacks it, and two
    // nulls would compare equal.
    if (attr && attr == b->nom_hierar) {
      val_hierarchy_text(work, sizeof work, text, b->hierarchy_separator);
      bd_textbuf_append(b, work);
    } else {
      // Plain text goes to the builder directly, so it is not limited by the size of work.
      bd_textbuf_append(b, text);
    }
    return;
  }
  if (attr && attr->enum_values().size() != 0) {
    const MetaEnumValueRecord* e = val_enum_value_of(attr, val_enum_number(type, p));
    // A number that matches none of the attribute's enumeration values gives an empty text, not an
    // error.
    if (!e) return;
    res_list_string(work, sizeof work, e->caption_list(), 0);
    bd_textbuf_append(b, work);
    return;
  }
  if (attr && attr == b->no_composante) {
    bd_component_kind_text_hook(work, sizeof work, val_enum_number(type, p));
    bd_textbuf_append(b, work);
    return;
  }
  if (ValToText to_text = bd_type_to_text_routine(type)) {
    to_text(work, sizeof work, p);
    bd_textbuf_append(b, work);
    return;
  }
  switch (type->code()) {
    case VAL_RECT:
      std::snprintf(work, sizeof work, "{g:%d,b:%d,d:%d,h:%d}", i32(p, 0), i32(p, 4), i32(p, 8), i32(p, 12));
      break;
    case VAL_POINT:
      std::snprintf(work, sizeof work, "{x:%d,y:%d}", i32(p, 0), i32(p, 4));
      break;
    case VAL_COULEUR:
      std::snprintf(work, sizeof work, "{r:%d,v:%d,b:%d}", u16(p, 0), u16(p, 2), u16(p, 4));
      break;
    case VAL_UINT2:
      std::snprintf(work, sizeof work, "{%d,%d}", u16(p, 0), u16(p, 2));
      break;
    case VAL_PRINT:
      std::snprintf(work, sizeof work, "%s", kPrintText);
      break;
    case VAL_CODE:
      std::snprintf(work, sizeof work, "%s", kPasswordMask);
      break;
    // The value's type does not tell what the block contains, so the attribute's name picks the
    // text. Without an attribute both tests fail and the error is raised.
    case VAL_HM:
      if (attr && std::strcmp(attr->name(), "les_points") == 0) {
        append_points(b, bd_key_handle(v));
        return;
      }
      if (attr && std::strcmp(attr->name(), "image") == 0) {
        std::snprintf(work, sizeof work, "image");
        break;
      }
      err_raise(VAL_ERR_NO_TO_TEXT);
    default:
      err_raise(VAL_ERR_NO_TO_TEXT);
  }
  bd_textbuf_append(b, work);
}

void append_value(BdTextBuilder* b, const BdValue* v, const MetaAttributeRecord* attr) {
  if (v->null) {
    bd_textbuf_append(b, b->null_text);
    return;
  }
  append_by_type(b, v, attr);
}

// Reads an attribute of an occurrence for a designation: the previous value
// when asked, else the current one (a link kept in a slot: its first target).
void read_for_designation(const BdValue* key, const MetaAttributeRecord* attr, BdValueRoom* out, bool previous) {
  *out = BdValueRoom{};
  // An attribute that is not stored has no pair to read, so it falls through to the current
  // reading even when previous is set.
  if (previous && bd_attr_stored(attr)) {
    BdValueRoom pair{};
    bd_obj_attr_read_pair(key, attr, &pair);
    bd_value_take_old(out, &pair);
    return;
  }
  bd_attr_read_display(key, attr, out, 0);
}

void append_designation(BdTextBuilder* b, const BdValue* key);

void append_link_target(BdTextBuilder* b, const BdValue* key, const MetaAttributeRecord* link, bool previous) {
  BdValueRoom target{};
  read_for_designation(key, link, &target, previous);
  BdObjectKey t{};
  // A null link goes on as a key on handle 0, and the payload of the null value is not read.
  bd_key_set(&t, target.null ? 0 : bd_key_handle(&target));
  append_designation(b, &t);
}

// Recursive: the owner's designation comes first, then the identifier's own values, then the
// occurrences its links lead to, all in the same text. With owner "A" and identifier values "B"
// and "C", the text is "A; B, C": first_separator goes before B because the text is no longer
// empty, and separator goes before C.
void append_designation(BdTextBuilder* b, const BdValue* key) {
  if (!key || key->null) {
    if (b->length) bd_textbuf_append(b, b->first_separator);
    bd_textbuf_append(b, b->null_text);
    return;
  }
  const MetaClassRecord* cls = bd_obj_class(key);
  const MetaKeyRecord* id = cls ? bd_class_identifier(cls) : nullptr;
  if (!id) return;
  // Old values are read only for an occurrence that is not live; a live one is shown with its
  // current values even when the builder asks for previous ones.
  bool previous = b->previous && bd_obj_is_live(key) != 1;
  const MetaLinkRecord* scope = id->scope();
  const MetaAttributeRecord* scope_attr = scope ? scope->attribute() : nullptr;
  if (scope && !skipped(b, scope->target())) append_link_target(b, key, scope_attr, previous);
  MetaList<MetaKeyPartRecord> parts = id->parts();
  bool first = true;
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    // Parts that are links, or that stand for one through keyed_link, wait for the second loop so
    // that plain values come before linked occurrences.
    if (!a || a->keyed_link() || a->type()->is_link()) continue;
    BdValueRoom v{};
    read_for_designation(key, a, &v, previous);
    if (b->length) bd_textbuf_append(b, first ? b->first_separator : b->separator);
    first = false;
    append_value(b, &v, a);
  }
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    if (!a) continue;
    const MetaAttributeRecord* link = a->keyed_link() ? a->keyed_link() : (a->type()->is_link() ? a : nullptr);
    // The scope link was dealt with before the first loop; following it here would write the owner
    // twice, or bring back an owner that the skip list left out.
    if (!link || link == scope_attr) continue;
    // The skip list is not consulted for a link that has a collection; such a link is always
    // followed.
    if (link->collection() || (link->link() && !skipped(b, link->link()->target())))
      append_link_target(b, key, link, previous);
  }
}

// The dump's output: pieces to the stream, a piece that begins with a line
// feed as the line end.
void out(BdTextBuilder* b, const char* text) {
  // Without a file or an open stream the pieces are dropped here, so callers need no test of their
  // own.
  if (!b->to_file || !b->stream_open || !text || !text[0]) return;
  // Only line feeds at the start of a piece become line ends, one per call of the recursion. One
  // further inside a piece is written as it stands.
  if (text[0] == '\n') {
    strm_printf(b->stream, "$n");
    out(b, text + 1);
    return;
  }
  strm_write(b->stream, text);
}

void dump_attribute(BdTextBuilder* b, const BdValue* key, const MetaAttributeRecord* a, const char* class_name) {
  char name[kWork];
  val_attr_display_name(a, name, sizeof name);
  out(b, "\t");
  out(b, class_name);
  out(b, "\t");
  out(b, name);
  out(b, "\t");
  // The error is caught per attribute so that one unreadable value costs only its own text and the
  // line can still be finished.
  ErrCode code = err_catch([&] {
    BdValueRoom v{};
    // With previous set, a stored attribute arrives as a pair of values, and bd_append_value_text
    // then takes the old one out of it.
    bd_attr_read_display(key, a, &v, b->previous);
    out_value(b, &v, a, true);
  });
  // Three outcomes: codes such as 361 write the prefix and the error's text and the dump goes on;
  // 357, 363, 366 and 367 write the same and then raise; any other code writes the prefix alone
  // and raises.
  if (code) {
    out(b, kErrorPrefix);
    if (error_goes_on(code) || error_ends_with_text(code)) {
      char text[kWork] = "";
      // A failure to load the message is swallowed, so the line shows the prefix alone and code
      // still holds the first error.
      err_catch([&] { res_load_string(text, sizeof text, static_cast<uint16_t>(code)); });
      out(b, text);
    }
    if (!error_goes_on(code)) err_raise(code);
  }
  out(b, "\n");
}

void dump_occurrence(BdTextBuilder* b, const BdValue* key) {
  const MetaClassRecord* cls = bd_obj_class(key);
  if (!cls) err_raise(BD_ERR_INVALID);
  out(b, "\tocc:\t");
  // No attribute is given because the occurrence's own key is the value; as a link it comes out as
  // its designation.
  out_value(b, key, nullptr, false);
  out(b, "\t");
  out(b, "\n");
  char class_name[kWork];
  val_class_display_name(cls, class_name, sizeof class_name);
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) dump_attribute(b, key, attrs[i], class_name);
  // One step per occurrence, the same unit that occurrences counts for the total given when the
  // dialog opens.
  if (b->progress) bd_dump_progress_hook(kProgressStep, nullptr, 0, 0);
}

void dump_class(BdTextBuilder* b, const MetaClassRecord* cls) {
  BdObjectKey o{};
  BdCursor cursor = bd_cursor_open(bd_generic_table, cls, &o);
  // An error that dump_attribute passes on would leave the cursor open, so it is held until the
  // cursor is closed and then raised again.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(cursor)) {
      dump_occurrence(b, &o);
      out(b, "\n");
    }
  });
  bd_cursor_close(cursor);
  if (code) err_raise(code);
}

void dump_base(BdTextBuilder* b) {
  out(b, "\n");
  out(b, "Base : ");
  // The name and the classes are those of the current base, so bd_dump_database must select the
  // wanted base before this runs.
  MmHandle name = bd_base_name_get(bd_base_current());
  if (name) out(b, mm_deref_as<const char>(name, 0));
  out(b, "\n");
  out(b, "\n");
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) dump_class(b, meta_record<MetaClassRecord>(i));
}

uint32_t occurrences(uint16_t what, const void* target) {
  if (what == BD_DUMP_OCCURRENCE) return 1;
  if (what == BD_DUMP_CLASS)
    return bd_count_related(nullptr, nullptr, static_cast<const MetaClassRecord*>(target), nullptr);
  uint32_t n = 0;
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i)
    n += bd_count_related(nullptr, nullptr, meta_record<MetaClassRecord>(i), nullptr);
  return n;
}

// The step shrinks as the total grows: 40 occurrences give 15, 120 give 10, 300 give 5 and 600
// give 1.
uint16_t progress_step(uint32_t total) { return total > 500 ? 1 : total > 250 ? 5 : total > 100 ? 10 : 15; }

void dump(BdTextBuilder* b, uint16_t flags, const void* target) {
  bool opened_here = false;
  // A builder that arrives with its stream open keeps it open afterwards. Only a stream opened by
  // this call is closed at the end, which lets a caller gather several dumps in one file.
  if (b->to_file && !b->stream_open) {
    StrmData data;
    data.default_name = BD_DUMP_FILE_NAME;
    if (trk_stream_open(b->stream, STRM_KIND_FILE, BD_DUMP_STREAM_MODE, data, "") != STRM_OK)
      err_raise(BD_ERR_DUMP_STREAM);
    b->stream_open = 1;
    opened_here = true;
  }
  uint16_t what = flags & BD_DUMP_WHAT;
  if (what == BD_DUMP_BASE) {
    dump_base(b);
  } else if (what == BD_DUMP_CLASS) {
    dump_class(b, static_cast<const MetaClassRecord*>(target));
  } else {
    dump_occurrence(b, static_cast<const BdValue*>(target));
  }
  if (opened_here) {
    b->stream_open = 0;
    trk_stream_close(b->stream, nullptr);
  }
}

void top_level_dump(uint16_t flags, const void* target) {
  // The scope must begin before the tracked builder is made, so that the builder, its texts and
  // the stream are registered in it and an abort can give them back.
  trk_begin(0, nullptr);
  BdTextBuilder* b = nullptr;
  bool progress = false;
  ErrCode code = err_catch([&] {
    b = bd_textbuf_new(1, 1, 0, nullptr);
    b->not_stored_text = kNotStored;
    b->to_file = (flags & BD_DUMP_TO_FILE) ? 1 : 0;
    b->progress = (flags & BD_DUMP_PROGRESS) ? 1 : 0;
    uint16_t what = flags & BD_DUMP_WHAT;
    if (b->progress) {
      char caption[kWork];
      std::snprintf(caption, sizeof caption, "%s%s", kCaption, kCaptionWhat[what > 2 ? 2 : what]);
      uint32_t total = occurrences(what, target);
      bd_dump_progress_hook(kProgressOpen, caption, total, progress_step(total));
      // Set only once the dialog has been opened, so that an earlier error, for instance while
      // counting, does not close a dialog that never appeared.
      progress = true;
    }
    dump(b, flags, target);
  });
  if (progress) bd_dump_progress_hook(kProgressClose, nullptr, 0, 0);
  // The error stops here and is not raised again. The builder is not freed by hand on this path:
  // the abort takes care of it.
  if (code) {
    trk_abort();
    return;
  }
  bd_textbuf_free(b);
  trk_end();
}

}  // namespace

// Both hooks start on a working default and are called without a null test, so a replacement must
// be a real function.
void (*bd_dump_progress_hook)(uint16_t, const char*, uint32_t, uint16_t) = no_progress;
void (*bd_component_kind_text_hook)(char*, size_t, uint32_t) = component_number;

void bd_textbuf_init(BdTextBuilder* b, char* buffer, uint16_t size, uint16_t n, const MetaClassRecord* const* skip) {
  *b = BdTextBuilder{};
  b->mode = BD_TEXT_FIXED;
  b->buffer = buffer;
  b->step = size;
  set_up(b, n, skip);
  reset(b);
}

BdTextBuilder* bd_textbuf_new(uint16_t tracked, uint16_t growable, uint16_t n, const MetaClassRecord* const* skip) {
  MmHandle h = 0;
  if (tracked) {
    trk_alloc(&h, sizeof(BdTextBuilder));
  } else {
    h = mm_alloc(VAL_SPACE, sizeof(BdTextBuilder));
  }
  // The block stays locked until bd_textbuf_free, because callers keep the builder's plain address
  // and the block must not move under them.
  auto* b = new (*mm_lock(h, 1)) BdTextBuilder{};
  b->own = h;
  b->tracked = tracked;
  b->mode = growable ? BD_TEXT_GROWABLE : BD_TEXT_FIXED;
  // A fixed builder made here has no buffer and a size of 0, so appends to it do nothing until a
  // caller sets both.
  b->step = growable ? BD_TEXT_STEP : 0;
  set_up(b, n, skip);
  return b;
}

void bd_textbuf_free(BdTextBuilder* b) {
  if (b->mode == BD_TEXT_GROWABLE) release_text(b, b->text);
  // The builder lives inside the block about to be released, so its handle and tracked flag are
  // copied out first. Only builders from bd_textbuf_new may come here.
  MmHandle own = b->own;
  uint16_t tracked = b->tracked;
  mm_unlock(own, 1);
  if (tracked) {
    trk_release(own);
  } else {
    mm_release(own, 0);
  }
}

const char* bd_textbuf_text(const BdTextBuilder* b) {
  if (b->mode == BD_TEXT_FIXED) return b->buffer && b->step ? b->buffer : "";
  // The address points into a movable block, so it should not be kept across a later append, which
  // may resize that block.
  return b->text ? mm_deref_as<const char>(b->text, 0) : "";
}

void bd_textbuf_append(BdTextBuilder* b, const char* piece) {
  if (!piece || !piece[0]) return;
  if (b->mode == BD_TEXT_FIXED) {
    if (!b->buffer || b->step == 0) return;
    // One byte is kept for the NUL: a buffer of 10 bytes holds 9 characters and the rest is
    // dropped.
    for (; *piece && b->length + 1 < b->step; ++piece) b->buffer[b->length++] = *piece;
    b->buffer[b->length] = '\0';
    return;
  }
  for (; *piece; ++piece) {
    if (!b->text) {
      if (b->tracked) {
        trk_alloc(&b->text, b->step);
      } else {
        b->text = mm_alloc(VAL_SPACE, b->step);
      }
      // The new character and its NUL need length + 2 bytes. With 254 characters in 255 bytes the
      // next one would not fit, so the block grows to 510 first.
      b->capacity = b->step;
    } else if (b->length + 1u >= b->capacity) {
      // Length and capacity are 16 bits wide. After 257 steps the capacity is 65535, so the text
      // stops at 65534 characters and the rest is dropped without an error.
      if (static_cast<uint32_t>(b->capacity) + b->step > UINT16_MAX) return;
      mm_resize(b->text, b->capacity + b->step, 0);
      b->capacity = static_cast<uint16_t>(b->capacity + b->step);
    }
    auto* text = mm_deref_as<char>(b->text, 1);
    text[b->length++] = *piece;
    text[b->length] = '\0';
  }
}

MmHandle bd_append_value_text(BdTextBuilder* b, const BdValue* value, const MetaAttributeRecord* attr) {
  reset(b);
  // An attribute that is neither stored nor a link has no value to show. A top-level dump writes
  // "----" for it; other builders write nothing unless not_stored_text was set.
  if (attr && !bd_attr_stored(attr) && !attr->type()->is_link()) {
    bd_textbuf_append(b, b->not_stored_text);
  } else {
    BdValueRoom v{};
    if (b->previous) {
      bd_value_take_old(&v, value);
    } else {
      bd_value_copy(&v, value);
    }
    const MetaTypeRecord* type = bd_type(v.type);
    // Null links come this way too, since append_designation writes the null text itself.
    if (type && (type->code() == VAL_CONN_1 || type->code() == VAL_CHOIX)) {
      append_designation(b, &v);
    } else {
      append_value(b, &v, attr);
    }
  }
  if (b->mode == BD_TEXT_FIXED || !b->text) return 0;
  // Trims the spare room before the block is handed over: 10 characters in a block of 255 bytes
  // shrink it to 11.
  if (b->capacity > b->length + 1u) mm_resize(b->text, b->length + 1u, 0);
  // The block is the caller's from now on.
  MmHandle text = b->text;
  reset(b);
  return text;
}

void bd_value_text(char* buffer, uint16_t size, const BdValue* value, const MetaAttributeRecord* attr,
                   uint16_t flag) {
  // A flag other than 0 makes the second entry null, which set_up leaves out, so owners of the
  // class represent are then shown. Those of projet are left out either way.
  const MetaClassRecord* skip[2] = {bd_class_by_name("projet"), flag ? nullptr : bd_class_by_name("represent")};
  BdTextBuilder b;
  bd_textbuf_init(&b, buffer, size, 2, skip);
  // The builder is fixed, so the handle returned is 0 and there is nothing to release.
  bd_append_value_text(&b, value, attr);
}

uint16_t bd_attr_read_display(const BdValue* occurrence, const MetaAttributeRecord* attr, BdValue* out,
                              uint16_t previous) {
  if (bd_attr_stored(attr)) {
    if (previous) {
      // Here out receives both values of the attribute, and the caller takes the old one with
      // bd_value_take_old.
      bd_obj_attr_read_pair(occurrence, attr, out);
    } else {
      bd_op(bd_consulter, occurrence, attr, out);
    }
    return out->null ? 0 : 1;
  }
  if (!attr->type()->is_link()) {
    // out still gets the attribute's type, with no data behind it, so later code can tell what
    // kind of value is absent.
    bd_value_set(out, attr->type()->code(), nullptr);
    return 0;
  }
  // A link kept in a slot reads as the first object it leads to.
  MmHandle target = val_link_target(occurrence, attr);
  bd_key_set(static_cast<BdObjectKey*>(out), target);
  return target ? 1 : 0;
}

void bd_dump_database(BdTextBuilder* builder, MmHandle base, uint16_t flags, const void* target) {
  MmHandle was = 0;
  bool switched = false;
  ErrCode code = err_catch([&] {
    if (base && base != bd_base_current()) {
      // The base is switched before the builder of a top-level dump is made, so the schema lookups
      // in set_up, the count and the dump itself all run with the chosen base selected.
      was = bd_base_select(base);
      switched = true;
    }
    if (builder) {
      dump(builder, flags, target);
    } else {
      top_level_dump(flags, target);
    }
  });
  // The former base comes back after success and failure alike. Its own catch keeps a failure here
  // from replacing the dump's error, which is raised just after.
  if (switched) err_catch([&] { bd_base_select(was); });
  if (code) err_raise(code);
}
