// val_db: the small shared helpers that need the schema or the database.
//
// Lookups of meta-dictionary records by number (raising 4097 when nothing
// matches), typed tokens of parameter files (a value as its to-text text in
// one length-prefixed string), display names of classes and attributes, and
// the designation of an occurrence: the texts of its identifier's parts,
// following links to the occurrences they name, which lists and reports
// show for it. Every routine that fills a caller's buffer is given its size
// and stays within size - 1 characters; a missing link target or a null
// value appends nothing, never an error. The database-free helpers are in
// foundation/val_util.h. Start with val_designation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/err.h"
#include "foundation/file.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Error codes.
constexpr ErrCode VAL_ERR_NO_RECORD = 4097;  // no record bears the number

// Limits.
constexpr size_t VAL_TOKEN_BUFFER = 256;       // a typed token and its NUL
constexpr int16_t VAL_KEY_POSITION_LIMIT = 10;  // key parts at this position and above are not shown
constexpr char VAL_HIERARCHY_MARK = 127;       // separates the parts of a hierarchical name

// Flags of val_designation and val_attribute_text.
constexpr uint16_t VAL_DESIG_REPRESENTATION = 1;  // also show occurrences of repres_quills
constexpr uint16_t VAL_DESIG_CODED = 2;           // enumerated values by their coded caption

// Lookups in the current schema.
MetaClassRecord* val_find_class_by_number(uint32_t number);       // raises 4097
MetaAttributeRecord* val_find_attribute_by_number(uint32_t number);  // raises 4097
MetaEnumValueRecord* val_find_enum_value_by_id(uint16_t caption_list);  // raises 4097
// The enumerated value of the attribute whose value number is value; null none.
const MetaEnumValueRecord* val_enum_value_of(const MetaAttributeRecord* attr, uint32_t value);
// The payload of a value of an enumerated attribute as a number, by its type's width.
uint32_t val_enum_number(const MetaTypeRecord* type, const uint8_t* payload);

// Display names: entry 0 of the record's display list, or its name when it
// has no list.
void val_class_display_name(const MetaClassRecord* cls, char* buffer, size_t size);
void val_attr_display_name(const MetaAttributeRecord* attr, char* buffer, size_t size);

// Typed tokens (report and transfer parameter files).
// The payload's to-text text as one pstring; raises 360 without a type, 361
// for a type without that routine, and what the file layer raises.
void val_write_typed(FileRef file, const void* payload, const MetaTypeRecord* type);
// One pstring stored into the payload by the type's from-text routine;
// raises 360 without a type or that routine, and what the file layer raises.
void val_read_typed(FileRef file, void* payload, const MetaTypeRecord* type);

// Links and hierarchical names, shared with the value texts of the dump.
// The occurrence the link attribute of the object leads to (a stored link's
// value, or the first of those kept in its slot); 0 when none.
MmHandle val_link_target(const BdValue* object, const MetaAttributeRecord* link);
// A hierarchical name in its display form: its parts joined by separator,
// the members' kind digits left out, cut to size - 1.
void val_hierarchy_text(char* buffer, size_t size, const char* name, const char* separator);

// Designations.
// Appends to buffer (which may already hold text) the designation of the
// occurrence; links back to from are not followed.
void val_designation(char* buffer, const BdValue* occurrence, const BdValue* from, uint16_t flags, size_t size);
// Appends the display text of one attribute of the occurrence.
void val_attribute_text(char* buffer, const BdValue* occurrence, const MetaAttributeRecord* attr, uint16_t flags,
                        size_t size);
