// doc_convert: the conversions applied to a document's values while its image loads.
//
// A document written on another platform, by another release or under another
// character table is converted value by value as its saved image is read
// (objectdb/bd_image.h). doc_load always hands doc_convert to the image
// loader as its hook: the converter decides, per value type, whether values
// need converting (kind 4), converts each one (kind 5), and accepts or refuses
// a value whose attribute changed type (kinds 6 and 7); it passes every other
// kind (begin and end of the load, selection) to the hook of the caller's load
// context. The rules read two version records (the accepted one, whose
// platform is this system's, and the file's) and the file's character table
// (doc_char_table). This module also holds the parser of the class and
// attribute code remapping texts that a model converter applies before the
// schema is matched. Start with doc_convert.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/doc.h"

// Kinds of the image hook.
constexpr uint16_t DOC_HOOK_BEGIN = 1;         // before the schema is matched
constexpr uint16_t DOC_HOOK_END = 2;           // after every object is loaded
constexpr uint16_t DOC_HOOK_SELECT = 3;        // saving: nonzero when the hook selected
constexpr uint16_t DOC_HOOK_TYPE = 4;          // nonzero: values of this type are converted
constexpr uint16_t DOC_HOOK_VALUE = 5;         // nonzero: drop the value
constexpr uint16_t DOC_HOOK_TYPE_CHANGE = 6;   // nonzero: the change of type is accepted
constexpr uint16_t DOC_HOOK_CHANGED_VALUE = 7; // nonzero: drop the value

// The converter: the hook doc_load hands the image loader; arg is the
// DocLoadContext.
uint16_t doc_convert(uint16_t kind, uintptr_t context, const DocHookArgs& args);

// 1 when a "CVT" section was read and its table differs from this system's.
uint16_t doc_cvt_table_differs();
// Converts the high characters and line terminators of a NUL-terminated text
// block by the file's character table; the block may grow or shrink.
void doc_convert_text_block(MmHandle text);
// A stored password (scrambled bytes, count given, at most 255): unscrambled,
// converted, scrambled again, in place.
void doc_convert_password(char* stored, size_t length);
// Replaces every occurrence of from by to in a NUL-terminated text block,
// resizing it (raises what mm_resize raises).
void doc_text_replace_all(MmHandle text, const char* from, const char* to);
// A DATE value (not null) becomes a PKDATE: payload := the packed moment (a
// year outside 1970-2033 as the nearer end of what the packed form holds);
// raises 359 for a field that does not fit its bits.
void doc_conv_date_value(BdValue* value);

// Applies a remapping text to the load tables: groups of a class code, its
// new code and a name, then pairs of attribute codes, 0 ending the pairs; a
// class code 0 ends the text. Answers 0; a text that stops early changes
// what it named so far.
uint16_t doc_parse_id_remap(const char* text);
