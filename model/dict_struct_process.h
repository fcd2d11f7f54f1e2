// dict_struct_process: carrying a data structure of the project dictionary
// into the entity-relationship model of one diagram model. Every structure
// and substructure gets an entity, every substructure a two-armed
// relationship whose arcs join its parent's entity and its own, and every
// data element an attribute of its parent's entity; the dictionary objects
// keep links to what was found or created (le_ent_ass, le_arc_pfx,
// le_arc_sfx, le_attribut), so that a second run finds every link valid and
// creates nothing. Existing model objects are found by name and reused.
//
// The model-side operations (relationships, arcs, unique names, the
// transformation of a relationship into an entity, the string operations)
// belong to the Expert, which lies above the model semantics: it fills
// dict_expert_ops when it binds itself into the shell. An operation left
// unset raises DICT_ERR_NO_EXPERT. The walk keeps the nodes it met, so
// reuse links that form a cycle in a damaged file cannot make it loop.
// Start with dict_process_data_structure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "objectdb/value.h"
#include "platform/types.h"

struct MdocView;

// Resources.
constexpr uint16_t DICT_LIST_PROCESS_TEXTS = 25940;  // item 0: the progress text of one structure
constexpr uint16_t DICT_PROCESS_NAME_WIDTH = 50;     // characters the structure's name is fitted to
constexpr uint16_t DICT_PROCESS_TEXT_MAX = 240;

constexpr ErrCode DICT_ERR_NO_EXPERT = 8033;  // an operation of the Expert that is not bound

// A name of the form text (qualifier): each part trimmed, an empty part none.
struct DictSplitName {
  std::optional<std::string> text;
  std::optional<std::string> qualifier;
};

// One arc of a relationship being transformed, and the identifier flag of
// the arc that will join the new entity to its former participant.
struct DictArcFlag {
  BdObjectKey arc;
  uint16_t identifier;
};

// The Expert's operations the processing calls.
struct DictExpertOps {
  // The model's entity or relationship of that name (case and accents
  // ignored); a null key for none.
  BdObjectKey (*find_ent_ass)(const BdValue* model, const std::string& name) = nullptr;
  // A name no entity or relationship of the model bears yet.
  std::string (*unique_name)(const BdValue* model, const std::string& name) = nullptr;
  // A new relationship (its ent_ass): named, or the next default name.
  BdObjectKey (*create_relationship)(const BdValue* model, const std::optional<std::string>& name) = nullptr;
  // A new arc between an entity's entite and a relationship's association,
  // with the connectivities given (null for none).
  BdObjectKey (*create_arc)(const BdValue* model, const BdValue* entity, const BdValue* relationship,
                            const char* minimum, const char* maximum, uint16_t identifier) = nullptr;
  // The Expert's fields of a new entity or relationship.
  void (*init_ent_ass_fields)(const BdValue* ent_ass) = nullptr;
  // Merges the source's notice into the target's.
  void (*merge_notice)(const BdValue* source, const BdValue* target) = nullptr;
  // Turns the relationship (its ent_ass) into an entity.
  void (*transform_to_entity)(const BdValue* ent_ass, const std::vector<DictArcFlag>& arcs) = nullptr;
  DictSplitName (*split_name)(const std::string& name) = nullptr;
  std::string (*fit)(const std::string& text, uint32_t width) = nullptr;  // exactly width characters
  std::string (*trimmed)(const std::string& text) = nullptr;
  // A connectivity text as a number (form 0 a minimum, 999999999 a
  // maximum, "N" many); -1 for null or invalid.
  int32_t (*connectivity_value)(const BdValue* value, int32_t form) = nullptr;
  // Sets the Expert's batch flag (its arc triggers pause); the previous state.
  uint16_t (*set_batch)(uint16_t on) = nullptr;
};
extern DictExpertOps dict_expert_ops;

// One entity, relationship or attribute the processing created or changed.
struct DictProcessChange {
  uint32_t class_code;
  BdObjectKey object;
};

// Processes one data structure into the model of the view (its
// repres_quills), inside the caller's transaction; appends what it created
// or changed to the change list and shows its progress text in control 1 of
// the progress window (none when null). With force, the links of the
// dictionary objects are ignored and everything is looked up by name again.
void dict_process_data_structure(const BdValue* structure, MdocView* view, std::vector<DictProcessChange>* changes,
                                 pl::HWND progress, uint16_t force);
// The walk from a root node, with the state the start set.
void dict_process_structure_tree(const BdValue* root, const BdValue* model);
