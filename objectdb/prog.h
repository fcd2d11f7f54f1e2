// prog: compiled query programs and the cursors that run them.
//
// A query is a straight list of bd_op instructions compiled once between
// bd_prog_begin and bd_prog_end into a program (one memory block holding a
// BdProgram header, the instructions and everything they use in its arena,
// arena.h), then run any number of times under a cursor with its own
// arguments. Running is a depth-first enumeration with backtracking: every
// iterating instruction (a scan, a join) is a loop nested in instruction
// order, and a row is produced whenever the end of the list is reached with
// the condition (truth slot 0) true; writes act only while it is true. A
// program that a cursor already runs is cloned for the next cursor, so
// nested loops over one program work. A kept program lives in the caller's
// handle variable until bd_prog_stale finds it compiled under another schema;
// a failed compile leaves no program (the variable is 0), so the next use
// rebuilds it. Start with bd_prog_begin and bd_cursor_fetch.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/arena.h"
#include "objectdb/op.h"

// Error codes.
constexpr ErrCode BD_ERR_PROGRAM = 256;  // unbalanced truth stack, or a wrong operand

// Instruction flags.
constexpr uint16_t BD_IN_SCAN = 0x01;     // a scan of a class or a key index
constexpr uint16_t BD_IN_KEYED = 0x04;    // over a key index
constexpr uint16_t BD_IN_REVERSE = 0x08;
constexpr uint16_t BD_IN_OUTER = 0x10;

// One instruction, an element of the program's arena.
struct BdInstr {
  uint64_t operands;  // BdOperand[2n] in the byte zone: the working copy, then the template
  uint64_t iter;      // a BdIter in the byte zone, or null
  uint64_t chain;     // while open: the nearest earlier instruction with an iterator
  uint8_t opcode;
  uint8_t depth;      // truth-stack depth after this instruction
  uint16_t flags;
  uint32_t reserved;
};

// The header of a program, at the start of its block.
struct BdProgram {
  uint16_t open;        // a cursor runs on this header
  MmHandle self;        // the block holding this header
  uint16_t kept;        // in a caller's variable (1), or one-shot or a clone (0)
  uint16_t writes;
  uint16_t sera_maj;
  uint32_t truth_rel;   // the truth stack, relative to the byte zone
  uint16_t truth_slots;
  int16_t* truth;       // while open
  BdArena arena;
  BdArenaWalker walker; // over the instructions, writing `current`
  BdInstr* chain_head;  // the last instruction with an iterator
  BdInstr* current;     // null when the cursor is exhausted
  MmHandle base;        // the base current when the cursor opened
  uint32_t schema;      // the schema the program was compiled under
};

// The cursor: the locked header of the program or of its clone; null for a
// program that writes (it has run to its end when opened).
using BdCursor = BdProgram*;

// The module (stage 3 of the database's start): the list of programs and
// the four generic programs.
void bd_prog_module_init();
void bd_prog_module_term();

// The generic programs: consult (object, attribute, out), join (object,
// link, out), add (out, class) and table (class, out), all by arguments.
extern MmHandle bd_generic_consult;
extern MmHandle bd_generic_join;
extern MmHandle bd_generic_add;
extern MmHandle bd_generic_table;

// Compiling.
void bd_prog_begin(MmHandle* variable);  // null: a one-shot program; 1027
BdTagged bd_prog_const(const BdValue* value);  // a copy kept by the program; 3329 outside one
void bd_prog_mark_writing();
BdCursor bd_prog_end();        // 256 unbalanced; 3329 when no program is under construction
uint16_t bd_prog_end_first();  // a one-shot program: one row fetched, closed; 1 when found
// 1 when the variable holds no program or one compiled under another schema
// (which is then freed): the caller compiles it again.
uint16_t bd_prog_stale(MmHandle program);
uint16_t bd_prog_building();   // 1 between bd_prog_begin and bd_prog_end
// The program a caller keeps in *variable, compiled by compile() (its bd_op
// calls) whenever bd_prog_stale says so; answers it.
template <class Compile>
MmHandle bd_prog_cached(MmHandle* variable, Compile&& compile) {
  if (bd_prog_stale(*variable)) {
    bd_prog_begin(variable);
    compile();
    bd_prog_end();
  }
  return *variable;
}
// Appends one instruction to the program under construction (bd_op's compile mode).
void bd_prog_append(uint16_t opcode, const BdArg* operands, uint16_t count);

// Running.
BdCursor bd_cursor_open_argv(MmHandle program, const BdOperand* argv, uint16_t argc);
template <class... A>
BdCursor bd_cursor_open(MmHandle program, A... args) {
  const BdOperand argv[sizeof...(A) + 1] = {bd_operand(args).word..., 0};
  return bd_cursor_open_argv(program, argv, static_cast<uint16_t>(sizeof...(A)));
}
uint16_t bd_cursor_fetch(BdCursor cursor);  // nonzero with a row, 0 at the end
void bd_cursor_close(BdCursor cursor);
uint16_t bd_prog_first_argv(MmHandle program, const BdOperand* argv, uint16_t argc);
template <class... A>
uint16_t bd_prog_first(MmHandle program, A... args) {
  const BdOperand argv[sizeof...(A) + 1] = {bd_operand(args).word..., 0};
  return bd_prog_first_argv(program, argv, static_cast<uint16_t>(sizeof...(A)));
}
uint32_t bd_prog_count(MmHandle program);  // the rows of a run without arguments
void bd_prog_free(MmHandle program);

// Inspecting.
uint16_t bd_prog_arg_count(MmHandle program);  // the highest bd_arg number + 1, 0 when none
// The operand just before the first template operand equal to `operand`, 0 when none.
BdOperand bd_prog_operand_before_arg(MmHandle program, BdOperand operand);
