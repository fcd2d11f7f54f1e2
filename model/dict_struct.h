// dict_struct: the project dictionary's data structures. A structure owns a
// root node; a node holds ordered members (data elements and substructures),
// each with a node of its own, and every node stores its hierarchical name:
// the parent's name, 0x7F, the kind digit, 0x7F, the member's name (a root
// node holds the bare structure name). A substructure may reuse another
// structure's whole composition instead of having members of its own.
//
// The triggers (dict_register_structure_triggers, from obj_structure's class
// start) keep the trees consistent inside the committing transaction: a new
// structure gets its root node, a node that nothing owns goes, a member
// without a sequence comes last, new members get their default bounds, and
// a rename or a move rewrites the hierarchical names of the whole subtree.
// Every walk over the trees keeps the set of nodes it met, so a damaged file
// whose reuse links form a cycle cannot make it loop.
//
// The member changes classify an edit of a member (name, kind, link) into
// one of fifteen codes (dict_member_change_code); dict_apply_member_change
// carries out the code's actions inside the caller's transaction, which the
// caller cancels when the apply answers 0. Start with dict_add_member and
// dict_member_change_code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/mm.h"
#include "objectdb/value.h"

// Resources.
constexpr uint16_t DICT_LIST_STRUCT_MESSAGES = 8285;
constexpr uint16_t DICT_LIST_STRUCT_LABELS = 8286;
constexpr uint16_t DICT_MSG_SAME_ELEMENT = 0, DICT_MSG_SAME_SUBSTRUCTURE = 1, DICT_MSG_RECURSIVE = 2,
                   DICT_MSG_CREATE_STRUCTURE = 5, DICT_MSG_CREATE_ITEM = 6, DICT_MSG_COMPOSITION_LOST = 8;

constexpr uint16_t DICT_MSG_LINK_STRUCTURE = 3, DICT_MSG_LINK_ITEM = 4;
// A message of list 8285 in an alert (the button pressed), and a question
// answered with OK (1) or Cancel (0).
uint16_t dict_struct_message(uint16_t index, uint16_t icon, uint16_t buttons);
uint16_t dict_struct_confirm(uint16_t index);
// Runs a change in a transaction of its own: kept when it answers 1,
// abandoned (nothing of it stays) when it answers 0 or raises.
uint16_t dict_in_transaction(const std::function<uint16_t()>& change);

// Member kinds (sous_struct.categorie).
constexpr uint16_t DICT_KIND_ELEMENT = 1;
constexpr uint16_t DICT_KIND_SUBSTRUCTURE = 2;

// Hierarchical names.
constexpr char DICT_HIER_MARK = '\x7F';
constexpr uint16_t DICT_HIER_TEXT_SIZE = 242;  // the display buffer: 241 characters and the NUL
constexpr uint32_t DICT_SEQUENCE_STEP = 10;

// The stored name of a member's node under a parent node's stored name.
std::string dict_hier_name_stored(const char* parent, uint16_t kind, const char* name);
// The display form of a stored name: the parts joined by the separator,
// the kind digits left out.
std::string dict_hier_name_display(const char* stored, const char* separator);
// The display form into a new block of space 1 sized to the text.
void dict_hier_name_build(MmHandle* out, MmHandle stored, const char* separator);
// The display form with "/", cut to 241 characters.
void dict_hier_name_text(char* buffer, MmHandle stored);

// The value-to-text routine of a hierarchical name (its payload the text
// block): the display form with "/", cut to the buffer.
void dict_hier_name_value_text(char* buffer, size_t size, const void* payload);

// Reading the trees.
// The members of a node in ascending sequence (members without a sequence
// last, equal sequences in link order).
std::vector<BdObjectKey> dict_node_members(const BdValue* node);
// The node whose members a member shows: the root node of the structure it
// reuses, else its own node (null key for none).
BdObjectKey dict_member_shown_node(const BdValue* member);
// 1 when the member lies anywhere below the node, reuse links followed.
uint16_t dict_structure_contains(const BdValue* node, const BdValue* member);
// 1 when no other member of the parent node has exactly the name and the
// kind; else 0 after list 8285 message 0 or 1.
uint16_t dict_member_name_free(const char* name, uint16_t kind, const BdValue* parent, const BdValue* self);

// Ordering.
// Gives the node's members 10, 20, 30 ... in their current order.
void dict_renumber_members(const BdValue* node);
// The sequence of a member inserted between siblings of sequences a and b
// (b 0: none after it, the answer is 0 for "none"); renumbers the node when
// no gap is left, so a is the renumbered sequence of the member before.
uint32_t dict_insert_sequence(const BdValue* node, const BdValue* before, const BdValue* after);

// The triggers: a class behaviour's message; subscribes at the class start,
// removes the subscriptions at the class end, and answers 1 to every message.
uint16_t dict_register_structure_triggers(const BdObjectKey* object, void* message);

// Member operations (inside the caller's transaction).
// Creates a member and its node under the parent; 0 (nothing created) when
// a sibling of the same kind bears the name ignoring case.
uint16_t dict_add_member(const BdValue* project, const BdValue* parent, uint32_t sequence, const char* name,
                         uint16_t kind, BdObjectKey* out);
// The structure's root node, created when it has none.
void dict_ensure_root_node(const BdValue* structure, BdObjectKey* out);
// 1 when it created the structure (with its root node); 0 with the key of
// the project's structure of that name (ignoring case).
uint16_t dict_create_structure_if_missing(const BdValue* project, const char* name, BdObjectKey* out);
uint16_t dict_create_common_item_if_missing(const BdValue* project, const char* name, BdObjectKey* out);
// Makes the substructure reuse the structure; with the check, 0 when that
// would make a structure contain itself.
uint16_t dict_link_structure(const BdValue* member, const BdValue* structure, uint16_t check);
uint16_t dict_link_common_item(const BdValue* member, const BdValue* item);
// In a transaction of its own: a data element based on the common item, or
// a substructure reusing the structure, named after it, with its values.
// 0 for another class or project, and, after its message, for a name taken
// at the level or a recursive structure; nothing of a refusal stays.
uint16_t dict_add_member_for_object(const BdValue* parent, const BdValue* object);

// Member changes.
struct MemberEditState {
  uint16_t current = 0;
  uint32_t row = 0;
  char name[241] = {};
  char link_name[241] = {};
  uint16_t is_substructure = 0;
};
constexpr uint16_t DICT_CHANGE_NONE = 14;
uint16_t dict_member_change_code(const MemberEditState* stored, const MemberEditState* typed);
// Clears what the member's new kind does not use.
void dict_clear_member_fields(const BdValue* member, uint16_t code);
// Value propagation: 20 structure to substructure, 21 common item to data
// element, 22 substructure to new structure, 23 data element to new common
// item; 0 for any other direction.
uint16_t dict_copy_linked_values(const BdValue* object, const BdValue* member, uint16_t direction);
uint16_t dict_copy_composition(const BdValue* source, const BdValue* target);
void dict_move_composition(const BdValue* member, const BdValue* structure);
uint16_t dict_confirm_composition_loss(const BdValue* member);
void dict_delete_composition(const BdValue* member);
uint16_t dict_link_structure_by_name(const char* name, const BdValue* member, const BdValue* project,
                                     uint16_t* created);
uint16_t dict_link_item_by_name(const char* name, const BdValue* member, const BdValue* project,
                                uint16_t* created);
// The actions of the code, then the clearing; 1 on success, 0 when the
// user cancelled or a rule refused (the caller cancels its transaction).
uint16_t dict_apply_member_change(const BdValue* member, uint16_t code, const char* link_name,
                                  const BdValue* project);

// Building structures from imported lines (inside the import's transaction).
// The project's occurrence of the class named so (ignoring case) in its
// list; 1 when it had to create it (with the name and the project).
uint16_t dict_find_or_create(const char* cls, const char* list, const BdValue* project, const char* name,
                             BdObjectKey* out);
// Turns every struct_ext line into members of the project's structures and
// deletes the lines. status[0] is 0 when there was no line; status[1] is 1
// when a line without a kind stopped the build (the caller abandons).
// A line repeating a member of its level (same kind, name ignoring case)
// writes its values onto that member.
void dict_build_structures_from_import(uint16_t status[2], const BdValue* project);
