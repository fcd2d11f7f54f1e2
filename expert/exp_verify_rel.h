// exp_verify_rel: Verify Relationships, the last step of Normalize Model,
// which asks the user about relationships that are likely redundant or
// badly named.
//
// Three phases look for several relationships between the same entities,
// many-to-many relationships with a computed name and recursive
// relationships with a computed name. Each case is one modal question
// (DIALOG 25512) that shows the context, a suggestion and the relationships
// concerned; the user renames one, merges two of them, postpones or stops.
// A merged relationship is only marked while the first phase runs and is
// deleted, with its name word, at its end. Start with
// exp_verify_relationships_step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectdb/value.h"
#include "platform/types.h"

constexpr uint16_t EXP_DIALOG_VERIFY_RELATIONSHIPS = 25512;

// Controls of DIALOG 25512.
constexpr uint16_t EXP_VR_TEXT = 1, EXP_VR_STOP = 2, EXP_VR_NAME = 3, EXP_VR_ACTIONS = 4, EXP_VR_CONTINUE = 5,
                   EXP_VR_MODIFY = 6, EXP_VR_LIST = 7, EXP_VR_BANNER = 9, EXP_VR_HEADER = 10;
// Commands of the actions popup.
constexpr uint16_t EXP_VR_MERGE_FIRST = 101, EXP_VR_MERGE_SECOND = 102, EXP_VR_POSTPONE = 103, EXP_VR_HELP = 104;

// Kinds of question.
constexpr uint16_t EXP_VR_PARALLEL = 1, EXP_VR_MANY_TO_MANY = 2, EXP_VR_RECURSIVE = 3, EXP_VR_SEVERAL_RECURSIVE = 8;

// The data of one question; the dialog works on a copy and gives it back
// when it closes.
struct ExpRelationshipQuestion {
  BdObjectKey model{};
  std::vector<BdObjectKey> participants;   // entity parts, in arc order
  std::vector<BdObjectKey> shown;          // the relationships (ent_ass), one row each
  std::vector<BdObjectKey>* to_delete = nullptr;  // shared by every question of the step
  uint16_t result = EXP_VR_CONTINUE;       // EXP_VR_STOP or EXP_VR_CONTINUE
  uint16_t kind = EXP_VR_PARALLEL;
  pl::HWND window = 0;
};

uint16_t exp_verify_relationships_step(pl::HWND progress, const BdValue* model);
// Asks one question (modal, over the parent).
void exp_verify_relationships_dialog(pl::HWND parent, ExpRelationshipQuestion* q);
// The dialog's text: the context and the suggestion of the question.
std::string exp_verify_relationships_text(const ExpRelationshipQuestion& q);
// The item of list 25695 that suggests what to do with a group.
uint16_t exp_verify_relationships_suggestion(const ExpRelationshipQuestion& q);
