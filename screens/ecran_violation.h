// ecran_violation: the words for the integrity violations a refused commit
// leaves in the current base's list.
//
// A commit that finds violations rolls back, raises 272 and leaves its
// BdViolation records listed (objectdb/integrity.h) until the next outermost
// transaction begins. Two routines turn that list into words: the alerts of
// a data-entry screen, one stop box per violation in list order, and the
// report, every violation grouped under one header per concept, written to
// a text stream. Names come from the meta-dictionary's display lists (entry
// 0 the name; entry 5 an attribute's display rank; entry 6 of an
// attribute's list and 7 of a class's the variant, 0 to 2, of the message
// used with it), the templates from STRING 5008-5024 (alerts) and 5100-5116
// (report); every text is composed by msg_format in a buffer of
// VIOL_TEXT_BUFFER bytes and holds at most VIOL_TEXT_MAX characters. A
// missing STRING or list entry raises 1282. The report sorts the list in
// place, so alerts shown after it follow the report's order. The document
// loader reaches the report through doc_violation_report_hook, which
// viol_module_init sets. Start with viol_write_report_list.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/strm.h"
#include "objectdb/integrity.h"
#include "objectdb/meta.h"

// Alert templates: the first of three variants, chosen by the variant number.
constexpr uint16_t VIOL_STR_NULL = 5008;          // "A value for %0 must be given."
constexpr uint16_t VIOL_STR_DUPLICATE = 5011;     // "There is another %0 with %1."
constexpr uint16_t VIOL_STR_AND = 5014;           // "%0 and %1"
constexpr uint16_t VIOL_STR_DATABASE = 5015;      // "A database error occurred!"
constexpr uint16_t VIOL_STR_MIN = 5016;           // "The minimum connectivity for %0 ..."
constexpr uint16_t VIOL_STR_MAX = 5019;           // "The maximum connectivity for %0 ..."
constexpr uint16_t VIOL_STR_SAME = 5022;          // "the same %0"

// Report templates.
constexpr uint16_t VIOL_STR_CONCEPT = 5100;       // the header of a concept
constexpr uint16_t VIOL_STR_NO_VALUE = 5101;
constexpr uint16_t VIOL_STR_DUPLICATES = 5102;
constexpr uint16_t VIOL_STR_ADDING_ID = 5103;
constexpr uint16_t VIOL_STR_MODIFYING_NULL = 5104;
constexpr uint16_t VIOL_STR_MODIFYING_ID = 5105;
constexpr uint16_t VIOL_STR_ADDING_KEY = 5106;
constexpr uint16_t VIOL_STR_MODIFYING_KEY = 5107;
constexpr uint16_t VIOL_STR_UNKNOWN = 5108;
constexpr uint16_t VIOL_STR_UNKNOWN_WHEN = 5109;
constexpr uint16_t VIOL_STR_ADDING = 5110;
constexpr uint16_t VIOL_STR_MODIFYING = 5111;
constexpr uint16_t VIOL_STR_DELETING = 5112;
constexpr uint16_t VIOL_STR_MISSING = 5113;
constexpr uint16_t VIOL_STR_TOO_MANY = 5114;
constexpr uint16_t VIOL_STR_MISSING_ONE_OF = 5115;
constexpr uint16_t VIOL_STR_TOO_MANY_OF = 5116;

// Entries of the display lists.
constexpr uint16_t VIOL_ENTRY_NAME = 0;
constexpr uint16_t VIOL_ENTRY_ATTR_RANK = 5;
constexpr uint16_t VIOL_ENTRY_ATTR_VARIANT = 6;
constexpr uint16_t VIOL_ENTRY_CLASS_VARIANT = 7;

// Texts.
constexpr uint16_t VIOL_TEXT_BUFFER = 242;
constexpr uint16_t VIOL_TEXT_LIMIT = 241;   // the size msg_format is given
constexpr uint16_t VIOL_TEXT_MAX = 240;     // characters of one text

// Alerts.
// The alert text of one violation into text (VIOL_TEXT_BUFFER bytes); 0 when
// the violation shows no alert (a duplicate on another key than the
// identifier of an occurrence being added whose identifier holds two or more
// links), else 1.
uint16_t viol_alert_text(const BdViolation& v, char* text);
// The identifier values of a violation's object (its object_values), as the
// report words them; empty for none. For the texts of other subsystems.
std::string viol_values_text(MmHandle values);
// One stop alert with OK per violation of the current base, in list order,
// under the caption (empty: no title); answers the number shown.
uint16_t viol_show_alerts(const char* caption);

// The report.
// Sorts the current base's violations (class display order, code, then the
// attribute's display rank or the key's kind) and writes them to the open
// stream, leaving the attributes of the null-terminated list out of every
// value text. Nothing is written for an empty list. Answers STRM_OK, or the
// first result of a write that failed (the stream tells the user; the report
// goes on).
uint16_t viol_write_report_list(StrmStream& out, const MetaAttributeRecord* const* omitted);
// viol_write_report(stream, attribute, ..., nullptr): the same, with the
// attributes as arguments and the terminating null last (the list is ended
// here too, so a forgotten null cannot run past it).
template <class... A>
uint16_t viol_write_report(StrmStream& out, A... omitted) {
  static_assert((std::is_convertible_v<A, const MetaAttributeRecord*> && ...), "attributes only");
  const MetaAttributeRecord* list[] = {static_cast<const MetaAttributeRecord*>(omitted)..., nullptr};
  return viol_write_report_list(out, list);
}

// The module's part of the screen engine's start and end: the load's report
// hook of the document loader (the report of a load leaves out the
// identifier values of the classes the loader names).
void viol_module_init();
void viol_module_term();
