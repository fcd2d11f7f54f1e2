// integrity: the checks that every commit runs, and the list of violations.
//
// At each commit the check (pushed on service slot 30) walks the objects of
// the transaction and records in the current base's violation list a value
// that may not be null and is (273), a link with fewer related objects than
// its minimum cardinality (274) or more than its maximum (275); the key
// indexes add duplicate identifiers (277) as they re-index, and other
// subsystems may add codes of their own. The commit rolls back and raises 272
// while the list is not empty (trans.h); the list stays for the caller to
// show until the next outermost transaction begins. The checks never raise.
// Start with bd_integrity_check.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Violation codes.
constexpr uint16_t BD_VIOL_NULL = 273;
constexpr uint16_t BD_VIOL_MIN = 274;
constexpr uint16_t BD_VIOL_MAX = 275;
constexpr uint16_t BD_VIOL_DUPLICATE = 277;

// The flag word of an attribute that says its value may not be null (the
// flag at stored offset 12), and its bit.
constexpr uint16_t BD_ATTR_NOT_NULL = 0x0001;
inline bool bd_attr_not_null(const MetaAttributeRecord* a) {
  return a->number<12>() & BD_ATTR_NOT_NULL;
}

// A routine that words an entry of another subsystem: into text (size bytes
// with the NUL), for an alert (flag BD_VIOL_TEXT_ALERT) or for the report
// (BD_VIOL_TEXT_REPORT).
struct BdViolation;
constexpr uint16_t BD_VIOL_TEXT_REPORT = 0;
constexpr uint16_t BD_VIOL_TEXT_ALERT = 1;
using BdViolationText = void (*)(const BdViolation* v, char* text, uint16_t size, uint16_t flag);

// One entry of the violation list.
struct BdViolation {
  uint32_t sequence;  // 1 for the first entry, then the last one's + 1
  uint16_t code;
  BdObjectKey object;
  uint16_t status;    // the object's status when the entry was made
  const MetaClassRecord* cls;
  const MetaKeyRecord* key;               // of a 277
  const MetaAttributeRecord* attribute;   // of a 273, 274 or 275
  BdObjectKey other;                      // the duplicate of a 277; null when none
  MmHandle object_values;                 // identifier values of the object
  MmHandle other_values;                  // of the other object under its class's identifier
  MmHandle key_values;                    // the object's values for the key
  uint32_t value;
  BdViolationText text;                   // null for 273-277
};
constexpr uint16_t BD_VIOLATIONS_PER_PAGE = 128;

// The list (of the current base). Sequences grow along the list, so that an
// entry is found by them in logarithmic time; an entry removed from the
// middle leaves a hole that the count and the indexes below skip, and the
// holes are squeezed out once they outnumber the entries.
uint32_t bd_violation_count();
void bd_violation_get(uint32_t i, BdViolation* out);
// Appends an entry; answers its index in the list.
uint32_t bd_violation_add(uint16_t code, const BdValue* object, const MetaClassRecord* cls,
                          const MetaAttributeRecord* attribute, const MetaKeyRecord* key,
                          const BdValue* other, uint32_t value, BdViolationText text);
void bd_violation_remove(uint32_t sequence);  // frees its blocks, and the list once empty
void bd_violations_free();

// The check on slot 30, and the module (stage 2 of the database's start).
void bd_integrity_check();
void bd_checks_init();
void bd_checks_term();
