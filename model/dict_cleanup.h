// dict_cleanup: the Cleanup dialog of a project or a model, which finds by
// rules the occurrences that nothing uses and deletes them.
//
// A rule is either one of the schema's flagged links (an occurrence without
// a partner through it is useless) or a fixed test of the dictionary. The
// rules offered depend on the owner: eleven for a project, four for a model.
// A run collects every occurrence of the chosen rules first, each once, and
// only then deletes, in one transaction; an occurrence that a cascade has
// already removed is skipped and its row still marked deleted. While the
// dialog shows occurrences it watches the classes its shown rules examine:
// when a commit other than its own creates an occurrence of one of them, it
// searches again, so its list stays true to the base. Start with
// clean_state_init and clean_collect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "foundation/val.h"
#include "graphics/geo.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "windowing/win.h"

// Commands of the model window.
constexpr uint16_t CLEAN_CMD_PROJECT = 1296;
constexpr uint16_t CLEAN_CMD_MODEL = 1549;

// The dialog and its controls.
constexpr uint16_t CLEAN_DIALOG = 4500;
constexpr uint16_t CLEAN_ID_RULES = 1, CLEAN_ID_OCCURRENCES = 3, CLEAN_ID_NON_INTERACTIVE = 4, CLEAN_ID_SHOW = 5,
                   CLEAN_ID_DELETE = 6, CLEAN_ID_DONE = 7, CLEAN_ID_TITLE = 8, CLEAN_ID_TYPE_LABEL = 9,
                   CLEAN_ID_CONCEPT_LABEL = 10, CLEAN_ID_NAME_LABEL = 11, CLEAN_ID_SELECT_ALL = 12;

struct CleanState;
struct CleanRule;
using CleanCollect = void (*)(const CleanRule& rule, CleanState* state);

struct CleanRule {
  const MetaLinkRecord* link;  // null for the fixed rules
  uint16_t text_id;            // STRING of the rule's name
  CleanCollect collect;
  const char* watched;         // the class a fixed rule examines (a link rule: its owning class)
};

// One collected occurrence as the list shows it.
struct CleanRow {
  char text[VAL_TEXT_BUFFER];  // the identifier's parts joined by ", "
  const MetaClassRecord* cls;
  uint16_t deleted;
};

struct CleanState {
  pl::HWND window;
  BdObjectKey owner;  // the projet or repres_quills occurrence
  std::vector<CleanRule> rules;
  std::vector<BdObjectKey> occurrences;
  std::vector<CleanRow> rows;  // parallel to occurrences
  std::unordered_set<uint32_t> collected;  // the occurrences' handles, so that each is collected once
  GeoRect columns[3];          // the rule, class and name columns
  std::vector<MmHandle> triggers;  // the watch of the shown rules
};

// The rules of the owner, in the order the list shows them.
void clean_state_init(CleanState* state, pl::HWND window, const BdValue* owner);
void clean_register_link_rules(CleanState* state);
void clean_register_rules(CleanState* state);        // the project's fixed rules
void clean_register_model_rules(CleanState* state);  // the model's fixed rules

// Collects the occurrences of the rules (indexes into state->rules), each once.
void clean_collect(CleanState* state, const std::vector<uint16_t>& rules);
void clean_discard(CleanState* state);
// Subscribes to the creation of occurrences of the classes the rules
// examine (the subscriptions replace the previous ones), and removes them.
void clean_watch(CleanState* state, const std::vector<uint16_t>& rules);
void clean_unwatch(CleanState* state);
// 1 when a commit since the last watch created an occurrence it watches.
uint16_t clean_change_pending();
// Deletes the rows' occurrences still live in one transaction and marks the rows.
void clean_delete_rows(CleanState* state, const std::vector<uint32_t>& rows);
// Collects, then deletes everything collected; the results are discarded.
void clean_non_interactive(CleanState* state, const std::vector<uint16_t>& rules);

// The identifier's parts of the occurrence by rank, joined by ", ", at most
// 240 characters; empty for a class without identifier.
void clean_identifier_text(const BdValue* occurrence, char* buffer, size_t size);

int16_t clean_dialog_event(pl::HWND dialog, WinEvent* event);
void clean_command(pl::HWND window, const BdValue* owner);
