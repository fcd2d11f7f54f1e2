// trans: transactions of the current base, their commit, and undo and redo.
//
// Every change happens between bd_trans_begin and bd_trans_end. Transactions
// nest per base; only the outermost end commits: the first-pass triggers run
// in cycles until nothing new has changed, the integrity checks record
// violations, an armed repair action may fix them, and a commit that still
// leaves violations is rolled back and raises 272 (the violations stay listed
// until the next outermost begin); otherwise the subscribers are notified and
// the transaction becomes the base's one undoable step. Undo and redo swap
// that step's values out and in (the swap is its own inverse). Every open
// level of a transaction links a cleanup record on the error chain: an error
// that leaves a nested level restores the depth it had, and one that leaves
// the outermost level rolls the whole transaction back, so no error path
// leaks depth. While the subscribers are being notified a new outermost
// transaction would clear the log they walk; it is refused with 256. Start
// with bd_trans_end.
#pragma once

#include <cstdint>

#include "foundation/err.h"

// Error codes.
constexpr ErrCode BD_ERR_VIOLATIONS = 272;       // the commit left violations
constexpr ErrCode BD_ERR_WRITE_IN_NOTIFY = 256;  // a transaction begun while subscribers are notified

// Log modes.
constexpr uint16_t BD_LOG_NORMAL = 1;
constexpr uint16_t BD_LOG_UNDO = 2;
constexpr uint16_t BD_LOG_REDO = 3;

// Process-wide state.
extern uint16_t bd_in_commit;  // the commit loop runs its trigger cycles
extern uint16_t bd_loading;    // a saved base is being loaded (cleared by the next commit)
extern uint16_t bd_log_mode;   // BD_LOG_*: what the running notification reports
extern void (*bd_trigger_pass_hook)();  // walks the sub-log; the trigger module's dispatcher
extern void (*bd_commit_cycle_hook)();  // after each trigger pass; null none
extern void (*bd_deferred_action)(uint32_t arg);  // a repair armed for the next commit cycle
extern uint32_t bd_deferred_arg;
// Log swaps done in this process (rollbacks, undos, redos, repairs): what a
// module learnt of the store before one may no longer hold.
extern uint32_t bd_log_swaps;

// Transactions.
void bd_trans_begin();  // 256 while subscribers are notified
void bd_trans_end();    // the outermost end commits; raises 272 and what the commit raises
void bd_trans_reset();  // slot 35: abandons the transaction (or the last step) and forgets it
uint16_t bd_trans_depth();

// Undo and redo (callers ask bd_can_undo / bd_can_redo first).
uint16_t bd_can_undo();
uint16_t bd_can_redo();
uint16_t bd_log_is_empty();
void bd_undo_step();  // slot 31
void bd_redo_step();  // slot 32

// Internal: swaps every logged object's values (with index 1 also re-indexes
// them), and empties the sub-log.
void bd_log_swap(uint16_t index);
// Installs the handlers of slots 31, 32, 34 and 35.
void bd_trans_install_services();
