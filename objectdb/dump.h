// dump: the texts of database values for people, and the dump of occurrences to a text file.
//
// A text builder (BdTextBuilder) appends pieces either to a caller's buffer
// (fixed: what does not fit is dropped) or to a memory block of its own that
// grows by steps of 255 bytes (growable); its text is always NUL-terminated.
// bd_append_value_text makes the text of one value: a link shows the
// designation of the occurrence it names (its scope owner's designation,
// then its identifier's values, then the occurrences its identifier's links
// lead to), any other value the text of its type. bd_dump_database writes
// one occurrence, one class or a whole base with every attribute's text to a
// text file ("bd_dump.txt" proposed); an error in one attribute's text is
// written into the dump, and one that ends a top-level dump is not passed
// on: the tracker scope of the dump releases what it held. Start with
// bd_dump_database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "foundation/strm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Error codes.
constexpr ErrCode BD_ERR_DUMP_STREAM = 368;  // the dump's file did not open

// Limits.
constexpr uint16_t BD_TEXT_STEP = 255;          // the growth step of a growable builder
constexpr uint16_t BD_TEXT_SKIP_MAX = 4;        // classes a builder's skip list holds

// Modes of a builder.
constexpr uint16_t BD_TEXT_FIXED = 0;
constexpr uint16_t BD_TEXT_GROWABLE = 1;

// Flags of bd_dump_database.
constexpr uint16_t BD_DUMP_OCCURRENCE = 0;
constexpr uint16_t BD_DUMP_CLASS = 1;
constexpr uint16_t BD_DUMP_BASE = 2;
constexpr uint16_t BD_DUMP_WHAT = 3;
constexpr uint16_t BD_DUMP_TO_FILE = 4;
constexpr uint16_t BD_DUMP_PROGRESS = 8;
constexpr uint16_t BD_DUMP_STREAM_MODE = 0x3001;  // ask for the file, quiet, written
constexpr const char* BD_DUMP_FILE_NAME = "bd_dump.txt";

// The builder. Its fields hold no addresses of movable memory, so that it
// may live in a block of its own.
struct BdTextBuilder {
  MmHandle own;             // the block holding the builder (bd_textbuf_new), 0 on the stack
  uint16_t mode;            // BD_TEXT_FIXED or BD_TEXT_GROWABLE
  MmHandle text;            // growable: the text block, 0 until the first append
  char* buffer;             // fixed: the caller's buffer
  uint16_t step;            // growable: the growth step; fixed: the buffer's size
  uint16_t length;
  uint16_t capacity;        // growable: the text block's size
  uint16_t previous;        // 1: values from before the current transaction
  uint16_t tracked;         // 1: the blocks are registered in the current tracker scope
  const char* first_separator;
  const char* separator;
  const char* hierarchy_separator;
  const char* null_text;
  const char* not_stored_text;  // null: none
  uint16_t progress;
  uint16_t to_file;
  uint16_t stream_open;
  StrmStream stream;
  uint16_t skip_count;
  const MetaClassRecord* skip[BD_TEXT_SKIP_MAX];
  const MetaAttributeRecord* no_composante;  // of caracter_cplt, null when the schema has none
  const MetaAttributeRecord* nom_hierar;     // of noeud_struct
  const MetaAttributeRecord* valeur;         // of val_car_cplt
  const MetaAttributeRecord* cle_choix;      // of val_car_cplt
};

// Making builders.
// A fixed builder on the caller's buffer, with the skip list given (at most
// BD_TEXT_SKIP_MAX classes; null entries are left out).
void bd_textbuf_init(BdTextBuilder* b, char* buffer, uint16_t size, uint16_t n, const MetaClassRecord* const* skip);
// A builder in a new locked block (registered in the current tracker scope
// when tracked), fixed on no buffer or growable; raises mm's codes.
BdTextBuilder* bd_textbuf_new(uint16_t tracked, uint16_t growable, uint16_t n, const MetaClassRecord* const* skip);
void bd_textbuf_free(BdTextBuilder* b);  // and a text not yet handed over
// The builder's text so far ("" when none; a growable builder's text is
// handed over by bd_append_value_text).
const char* bd_textbuf_text(const BdTextBuilder* b);
// Appends a piece (nothing for null or ""); raises mm's codes.
void bd_textbuf_append(BdTextBuilder* b, const char* piece);

// Value texts.
// The text of a value (of the attribute, when given). Growable: a new text
// block that the caller releases (through the tracker when the builder is
// tracked), 0 when the text is empty; fixed: 0, the text in the caller's
// buffer. Raises 361 for a type with no text, and what
// reading the database raises.
MmHandle bd_append_value_text(BdTextBuilder* b, const BdValue* value, const MetaAttributeRecord* attr);
// The display text of a value in buffer; flag 1 shows owners of the class
// represent, 0 leaves out those of projet and represent.
void bd_value_text(char* buffer, uint16_t size, const BdValue* value, const MetaAttributeRecord* attr,
                   uint16_t flag);
// Reads an attribute for display (previous: the value before the current
// transaction); 1 when the value is not null.
uint16_t bd_attr_read_display(const BdValue* occurrence, const MetaAttributeRecord* attr, BdValue* out,
                              uint16_t previous);

// The dump. builder: null at the top level; base: null for the current one;
// flags: BD_DUMP_*; target: the occurrence's key (BD_DUMP_OCCURRENCE) or the
// MetaClassRecord (BD_DUMP_CLASS). A top-level dump never raises.
void bd_dump_database(BdTextBuilder* builder, MmHandle base, uint16_t flags, const void* target);

// What the later subsystems provide. The progress dialog of the dump (kind
// 1 open with its caption, total and step, 2 one step, 3 close); the default
// shows nothing. The caption of a component kind (`no_composante`); the
// default writes its number.
extern void (*bd_dump_progress_hook)(uint16_t kind, const char* caption, uint32_t total, uint16_t step);
extern void (*bd_component_kind_text_hook)(char* buffer, size_t size, uint32_t kind);
