// dict_struct_composer: the Data Structure Composition page (DIALOG 8285)
// of the data structure screen. It shows the whole tree of one structure
// as an indented list, the members of a reused structure's composition
// included (read-only, they move and select with the member that reuses
// it), and lets the user add, change, delete and reorder members; each of
// those is one transaction, so one undo step. The rows are read again
// after every change the page makes. The walk over the tree keeps the
// nodes it met, so reuse links that form a cycle in a damaged file show
// each node once. Every event the page does not take goes to the screen
// engine's page handling. Start with dict_structure_composition_screen.
#pragma once

#include <cstdint>
#include <vector>

#include "model/dict_struct.h"
#include "objectdb/value.h"
#include "platform/types.h"
#include "windowing/win.h"

constexpr uint16_t DICT_DIALOG_COMPOSITION = 8285;

// Controls of DIALOG 8285.
enum : uint16_t {
  DICT_C_ELEMENT = 5, DICT_C_SUBSTRUCTURE = 6, DICT_C_NAME = 7, DICT_C_LINK = 10, DICT_C_LINK_SHOWN = 29,
  DICT_C_LINK_MARK = 8, DICT_C_LINK_LABEL = 9, DICT_C_LINK_PICK = 11, DICT_C_ITEMS = 12, DICT_C_STRUCTURES = 13,
  DICT_C_ADD = 14, DICT_C_MODIFY = 16, DICT_C_DELETE = 17, DICT_C_AFTER = 18, DICT_C_WITHIN = 19,
  DICT_C_AUTOMATIC = 20, DICT_C_ROWS = 21, DICT_C_DETAILS = 30,
  DICT_C_GUIDE_LEVEL = 25, DICT_C_GUIDE_PREFIX = 26, DICT_C_GUIDE_NAME = 27, DICT_C_GUIDE_CONN = 28,
  DICT_C_GUIDE_LINK = 3,
};

// Row states, derived when the rows are read.
enum : uint16_t { DICT_ROW_REUSES = 0, DICT_ROW_ITEM = 1, DICT_ROW_OWN = 2, DICT_ROW_FREE = 3 };

struct DictComposerRow {
  BdObjectKey member;
  uint16_t depth;      // 1 for the members of the root node
  uint16_t inherited;  // 1 inside a reused structure's composition
  BdObjectKey linked;  // the reused structure or the common item; null for other rows
  uint16_t state;
};

struct DictComposerState {
  BdObjectKey structure, project;
  std::vector<DictComposerRow> rows;
  uint16_t loaded = 0, input_valid = 0;
  MemberEditState edit;
  std::vector<BdObjectKey> selection;  // members of the selected rows that are not inherited
  uint32_t drag_start = 0, drag_count = 0;
  uint16_t name_typed = 0, link_typed = 0, kind_chosen = 0;
};

int16_t dict_structure_composition_screen(pl::HWND window, WinEvent* event);
// Reads the rows again from the structure's root node.
void dict_composer_build_rows(DictComposerState* state, uint32_t* count);
// The state of an open Composition page (null for another window).
DictComposerState* dict_composer_state(pl::HWND window);
uint16_t dict_composer_windows_open();
// The run-wide settings of check boxes 30 and 20.
extern uint16_t dict_composer_details, dict_composer_automatic;
