// ecran_pages: the routines that belong to particular dictionary screens:
// the page routines of pages that need behaviour of their own, and the
// value-to-text routines of their list columns and title parts.
//
// A page routine takes every event of its page window and hands what it
// does not take to the standard page handling (ecran_page_exec_hook). The
// ones here: the Words page refuses to rename or delete a word the expert
// uses (a change of letter case alone is no rename); Attribute Description
// disables what does not apply to a relationship's attribute or to an
// identifying one, and the identifier check boxes clear and disable "Null
// Value Possible" and "Several Values Possible" (or give them back their
// stored values); Model Description lists six concepts of the model with
// their counts, kept current by a change trigger while the page is open, and
// Project Description nine of the project's, counted when a row is drawn and
// redrawn when an object of its concept comes or goes in the project; the
// attribute and characteristic lists accept a drag that moves a row; the
// component's page shows its data structure only for a category of data
// structures; Word Abbreviations answers every action itself. The model's
// class behaviour opens the model's screen for the diagram's comment tool
// (on its comment page) and for a double click. The value-to-
// text routines write an entry of a string list, a class's display name or
// a hierarchical name (at most 240 characters). Start with ecran_page_routine.
#pragma once

#include <cstdint>

#include "foundation/res_image.h"
#include "platform/types.h"
#include "windowing/win.h"

// The routine of a registry number among those here, null for another.
ResRoutine ecran_page_routine(uint16_t number);
// The module's end: the programs kept for the run go with the database.
void ecran_pages_term();

// String lists the routines read.
constexpr uint16_t ECRAN_LIST_CATEGORY_SHORT = 8021;  // "", "QL"
constexpr uint16_t ECRAN_LIST_CATEGORY_LONG = 8022;   // "", "QUILLSTAR "
constexpr uint16_t ECRAN_LIST_STRUCTURE_KIND = 8023;  // "Data Structures", "Characteristics"
constexpr uint16_t ECRAN_LIST_MEMBER_KIND = 8286;     // "Common Item", "Data Structure", ...
constexpr uint16_t ECRAN_LIST_WORD_USED = 25100;      // the Words page's refusals
constexpr uint16_t ECRAN_LIST_MODEL_CONCEPTS = 20340; // class codes of the model's concepts
constexpr uint16_t ECRAN_LIST_EXPERT_VIOLATIONS = 25950; // "A relationship attribute cannot be identifier." ...

// The count that an open Model or Project Description page shows in a row
// of its concept list (0 past its rows).
uint32_t ecran_concept_count(pl::HWND page, uint16_t row);
