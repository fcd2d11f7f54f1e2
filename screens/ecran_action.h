// ecran_action: the actions of the screens: a button's action bindings run
// through their phases around one database transaction, the availability of
// each action on a block or a field, the block search, and the standard
// routines that the actions name (add, modify, delete, OK, cancel, detach,
// search).
//
// Every action routine has one form: (instance, event, target, phase). The
// event is the click that started the run, null when the engine runs an
// action by itself; the target is the EcranBlock or the EcranField of the
// binding, null for a binding that names neither. Phases: 0 prepare (a
// routine that has something to store adds one to the instance's change
// counter; 2308 ends the run silently), 1 store (inside the transaction), 2
// after the commit, 3 commit refused by the integrity checks, 4 nothing to
// store (in place of 1 to 3). A Search counts as a pending change like any
// other, so that its phase 1 runs. The protocol is in ecran_action.cpp, the
// routines in ecran_block_routines.cpp.
#pragma once

#include <cstdint>

#include "screens/ecran.h"

// The phases of an action run.
constexpr uint16_t ECRAN_PHASE_PREPARE = 0, ECRAN_PHASE_STORE = 1, ECRAN_PHASE_COMMITTED = 2,
                   ECRAN_PHASE_REFUSED = 3, ECRAN_PHASE_NOTHING = 4;

// Non-zero while a screen stores its occurrences in its transaction.
extern uint16_t ecran_store_in_progress;

// Messages to class behaviours.
constexpr uint16_t ECRAN_MSG_SEARCHED = 14;    // the search action's store
constexpr uint16_t ECRAN_MSG_MAY_DO = 100;     // may an operation be done
constexpr uint16_t ECRAN_MSG_MAY_SELECT = 101; // may a found occurrence be shown
// Operation bits of the may-do message.
constexpr uint16_t ECRAN_OP_ADD = 1, ECRAN_OP_MODIFY = 2, ECRAN_OP_DELETE = 4,
                   ECRAN_OP_ATTACH_N = 8, ECRAN_OP_DETACH_N = 16, ECRAN_OP_CODE_10 = 32,
                   ECRAN_OP_ATTACH_1 = 64;
// STRINGs of the block search, by the class's text variant (0-2).
constexpr uint16_t ECRAN_STR_OFFER_ADD = 5002, ECRAN_STR_MISSING = 5005;

struct EcranMayDoMessage {
  uint16_t code;         // ECRAN_MSG_MAY_DO
  BdValueRoom value;     // add: the first identifying link field's current value
  uint16_t bits;         // ECRAN_OP_*: the behaviour clears what it refuses
};
struct EcranMaySelectMessage {
  uint16_t code;         // ECRAN_MSG_MAY_SELECT
  EcranBlock* block;
};
struct EcranSearchedMessage {
  uint16_t code;         // ECRAN_MSG_SEARCHED
  EcranBlockState* block;
};

// A button's parameter record (table 0) and one of its bindings (table 34).
struct EcranActionBinding;
struct EcranButtonParams : EcranRecord<ECRAN_T_BUTTON> {
  EcranList<EcranControl> controls() const { return {list<0>()}; }
  EcranList<EcranActionBinding> bindings() const { return {list<4>()}; }
};
struct EcranActionBinding : EcranRecord<ECRAN_T_BINDING> {
  EcranBlock* block() const { return ref<EcranBlock, 0>(); }     // none for a field or nothing
  EcranAction* action() const { return ref<EcranAction, 4>(); }
  EcranButtonParams* button() const { return ref<EcranButtonParams, 8>(); }
  EcranField* field() const { return ref<EcranField, 14>(); }    // none for a block or nothing
};

using EcranActionRoutine = uint16_t (*)(EcranInstance* inst, WinEvent* event, void* target, uint16_t phase);

// Runs.
// A click on a button: every binding through the phases; 0 when the run
// ended silently.
uint16_t ecran_button_pressed(EcranInstance* inst, WinEvent* event, EcranButtonParams* button);
void ecran_button_run_phase(EcranInstance* inst, WinEvent* event, EcranButtonParams* button, uint16_t phase);
uint16_t ecran_binding_block_call(EcranInstance* inst, WinEvent* event, EcranBlock* block,
                                  EcranAction* action, uint16_t phase);
uint16_t ecran_binding_field_call(EcranInstance* inst, WinEvent* event, EcranField* field,
                                  EcranAction* action, uint16_t phase);
// One action on one block without an event, in its own transaction.
uint16_t ecran_run_block_action(EcranInstance* inst, EcranBlock* block, EcranAction* action);

// Per-run state: what a routine sets up for one run (temporary triggers and
// the like) is undone by the given call when the run ends, on every path:
// after its last phase, when phase 0 is abandoned, and when an error leaves
// it. The occurrences that attach actions chose are dropped the same way.
void ecran_action_on_end(void (*undo)(void* arg), void* arg);

// The occurrence i (below the block's count) that a block shows.
BdObjectKey ecran_block_shown_at(const EcranBlockState* bs, uint32_t i);

// Availability.
uint16_t ecran_block_action_available(EcranInstance* inst, EcranBlock* block, EcranAction* action);
uint16_t ecran_field_action_available(EcranInstance* inst, EcranField* field, EcranAction* action);
// 1 when one of the button's bindings is available.
uint16_t ecran_button_available(EcranInstance* inst, EcranButtonParams* button);
// Enables every button bound to the block or one of its fields when one of
// its bindings is available.
void ecran_block_update_buttons(EcranInstance* inst, EcranBlock* block);

// The search of a block by its search-key fields: shows the occurrence found
// (none when an add-category field is empty); raises 2308 when it ends
// without one the user accepts. With offer, a missing occurrence may be added.
void ecran_block_search(EcranInstance* inst, EcranBlock* block, uint16_t offer);

// Attach several with the candidates of the class's own rule (mode 0, 1
// with the candidates' hierarchical names, 2 the same for substructures);
// the phases after the choice are those of attach several.
uint16_t ecran_attach_filtered(EcranInstance* inst, WinEvent* event, EcranField* field, uint16_t phase,
                               uint16_t mode);
// The checks of a data structure's member that its modify runs first (set
// by the module that owns data structures; none: no checks). They raise
// 2308 to refuse, after telling the user, and arm what the store needs
// through ecran_action_on_end's per-run state.
extern void (*ecran_member_checks)(EcranInstance* inst, EcranBlock* block);
// What the member's modify stores after the standard store, in the same
// transaction (a link the checks found must be made); none: nothing.
extern void (*ecran_member_store)(EcranInstance* inst, EcranBlock* block);

// The routines of the actions, by their registry number; null for another.
ResRoutine ecran_action_routine(uint16_t number);
