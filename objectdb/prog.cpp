/*
 * Compiles a run of operations into a relocatable program and executes it as a cursor that
 * searches by backtracking. bd_prog_begin sets up the single global build state, each append adds
 * an instruction, and bd_prog_end either closes the result for reuse or opens a cursor on it at
 * once. Opening a cursor binds the operand templates to arguments, temporaries and constants, then
 * links the instructions that iterate. bd_cursor_fetch steps forward through the instructions and
 * falls back to the nearest earlier iterator when one fails or a row is complete. A program that
 * writes runs to its end inside the open and leaves no cursor.
 */
#include "objectdb/prog.h"

#include <cstring>
#include <new>
#include <optional>

#include "foundation/arr.h"
#include "foundation/res_image.h"
#include "objectdb/base.h"
#include "objectdb/module.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"

// A program's arena has three element types:
//
//   zone  element      fields                        pointer fields
//   0     BdInstr      operands, iter, chain, ...    operands, iter (byte zone)
//   1     BdTemp       buffer, number, room          buffer (byte zone)
//   2     BdConst      value                         value (byte zone)
//
// and its byte zone holds the operand arrays (2n BdOperand words: the working
// copy bound at each open, then the template as compiled), the iterators
// (BdIter), the temporaries' buffers (a BdValue with room for its widest
// use), the constants' copies and the truth stack (int16_t per slot).

namespace {

struct BdTemp {
  // Bound into the working operands at every open, so the buffer may be replaced while the program
  // is still being built.
  uint64_t buffer;
  uint16_t number;  // the caller's number
  uint16_t room;
  uint32_t reserved;
};

struct BdConst {
  uint64_t value;
};

// These numbers index kProgTypes, so both must keep the same order.
enum : uint16_t { kZoneInstr = 0, kZoneTemp = 1, kZoneConst = 2 };

// BdInstr's chain is also an address but is not listed, because position rebuilds it at each open.
// The operand words need no entry either: bind refills the working half from templates that hold
// tags, not arena addresses.
constexpr BdArenaPtrField kInstrFields[] = {
    {0, offsetof(BdInstr, operands), BD_PTR_BYTES},
    {0, offsetof(BdInstr, iter), BD_PTR_BYTES},
};
constexpr BdArenaPtrField kTempFields[] = {{0, offsetof(BdTemp, buffer), BD_PTR_BYTES}};
constexpr BdArenaPtrField kConstFields[] = {{0, offsetof(BdConst, value), BD_PTR_BYTES}};
constexpr BdArenaType kProgTypes[] = {
    {sizeof(BdInstr), kInstrFields, 2},
    {sizeof(BdTemp), kTempFields, 1},
    {sizeof(BdConst), kConstFields, 1},
};
constexpr BdArenaTypeTable kProgTable = {kProgTypes, 3};

// Shares the flags word of BdIter with the BD_IN_ and BD_IT_ bits, so it must not overlap any of
// them.
constexpr uint16_t kIterOuterDone = 0x80;  // an outer row with a null object was given
constexpr uint16_t kProgramsPerPage = 4096;
constexpr uint16_t kKeyRoom = sizeof(BdObjectKey);
constexpr uint16_t kWideRoom = sizeof(BdValueRoom);

// The program under construction.
struct Build {
  // Zero means that no program is under construction; the other fields count only while this is
  // set.
  MmHandle handle = 0;
  BdProgram* header = nullptr;
  MmHandle* variable = nullptr;
  // Truth values on the stack after the last instruction appended; max_depth is the highest level
  // reached and sizes the stack.
  int16_t depth = 0;
  int16_t max_depth = 0;
  uint16_t writes = 0;
  uint16_t sera_maj = 0;
  // Index of the next constant, kept equal to the number of elements in the constant zone.
  uint16_t consts = 0;
  int32_t last = -1;  // index of the last instruction appended
};
Build g_build;
// Holds the cleanup that calls abandon, and is filled only while a program is under construction.
std::optional<ErrCleanup> g_build_frame;
// Handles of finished programs, entered by bd_prog_end and taken out by bd_prog_free. The copies
// made by take_header are not entered.
MmHandle g_programs = 0;

BdOperand* operands_of(const BdInstr* in) { return reinterpret_cast<BdOperand*>(in->operands); }
BdIter* iter_of(const BdInstr* in) { return reinterpret_cast<BdIter*>(in->iter); }
BdValue* value_at(BdOperand w) { return reinterpret_cast<BdValue*>(w); }
BdObjectKey* key_at(BdOperand w) { return reinterpret_cast<BdObjectKey*>(w); }
template <class T>
T* element(const BdArena* a, uint16_t zone, uint32_t i) {
  return reinterpret_cast<T*>(a->zones[zone].address + size_t(i) * kProgTypes[zone].size);
}

bool is_schema_attr(BdOperand w) {
  return w && res_table_contains(reinterpret_cast<void*>(w), META_T_ATTRIBUTE);
}
bool is_name_record(BdOperand w) {
  return w && res_table_contains(reinterpret_cast<void*>(w), META_T_ATTR_NAME);
}

// The attribute an operand names for the object's class, or null.
const MetaAttributeRecord* resolve_attr(BdOperand w, const BdValue* object) {
  // A schema attribute is used as it is, without looking at the object's class. A name record is
  // looked up per object, so one instruction can serve objects of several classes.
  if (is_schema_attr(w)) return reinterpret_cast<const MetaAttributeRecord*>(w);
  if (!is_name_record(w)) return nullptr;
  const MetaClassRecord* cls = bd_obj_class(object);
  return cls ? bd_name_attr_for_class(cls, reinterpret_cast<const MetaAttrNameRecord*>(w)) : nullptr;
}

// Forgets the program under construction and frees what it had built; the
// caller's variable no longer names it. Never raises.
void abandon(void*) {
  if (!g_build.handle) return;
  Build b = g_build;
  // The global state is cleared before anything is freed, so a second call during the cleanup
  // finds no handle and returns.
  g_build = Build{};
  err_catch([&] {
    bd_arena_destroy(&b.header->arena);
    mm_unlock(b.handle, 0);
    mm_release(b.handle, 1);
  });
  // The variable is cleared only if it still holds this handle; a value stored there since is left
  // alone.
  if (b.variable && *b.variable == b.handle) *b.variable = 0;
}

void abandon_and_unlink() {
  abandon(nullptr);
  g_build_frame.reset();
}

// Temporaries: the element of the caller's number n, made or widened to room.
uint16_t temp_position(uint16_t n, uint16_t room) {
  BdArena* a = &g_build.header->arena;
  uint32_t count = a->zones[kZoneTemp].count;
  for (uint32_t i = 0; i < count; ++i) {
    BdTemp* t = element<BdTemp>(a, kZoneTemp, i);
    if (t->number != n) continue;
    if (t->room < room) {
      // Earlier instructions reach the temporary through its element, so a
      // wider buffer serves them too.
      void* buffer = bd_arena_alloc(a, room);
      // The element is looked up again because the allocation comes between the first lookup and
      // the update.
      t = element<BdTemp>(a, kZoneTemp, i);
      t->buffer = reinterpret_cast<uintptr_t>(buffer);
      t->room = room;
    }
    return static_cast<uint16_t>(i);
  }
  // A new element lands at the old count. If the caller first uses numbers 7 and then 3, they get
  // positions 0 and 1.
  void* buffer = bd_arena_alloc(a, room);
  auto* t = static_cast<BdTemp*>(bd_arena_new(a, kZoneTemp));
  t->buffer = reinterpret_cast<uintptr_t>(buffer);
  t->number = n;
  t->room = room;
  return static_cast<uint16_t>(count);
}

// The position of an existing temporary; 256 when it was never an output.
uint16_t temp_read(uint16_t n) {
  BdArena* a = &g_build.header->arena;
  for (uint32_t i = 0; i < a->zones[kZoneTemp].count; ++i)
    if (element<BdTemp>(a, kZoneTemp, i)->number == n) return static_cast<uint16_t>(i);
  err_raise(BD_ERR_PROGRAM);
}

// The room an output operand of an opcode needs.
uint16_t out_room(uint16_t opcode, BdOperand attr) {
  switch (opcode) {
    case bd_ajouter:
    case bd_join:
    case bd_sjoin:
    case bd_stable:
    case bd_table:
      return kKeyRoom;
    case bd_consulter:
      if (is_schema_attr(attr)) {
        // A known attribute fixes the width: for a width of 10 the buffer is the BdValue header
        // plus 20 bytes. Without a type the widest value is assumed.
        const MetaTypeRecord* t = reinterpret_cast<const MetaAttributeRecord*>(attr)->type();
        return static_cast<uint16_t>(sizeof(BdValue) + 2 * (t ? t->width() : BD_WIDEST));
      }
      // With a name record or a tagged operand the attribute is known only at run time, so the
      // widest room is taken.
      return kWideRoom;
    default:
      return kWideRoom;
  }
}

// Index of the operand an opcode fills, or -1 when it has none; -1 matches no operand index in
// append.
int out_index(uint16_t opcode) {
  switch (opcode) {
    case bd_ajouter:
    case bd_cast:
    case bd_dupl:
      return 0;
    case bd_stable:
    case bd_table:
      return 1;
    case bd_consulter:
    case bd_join:
    case bd_sjoin:
      return 2;
    default:
      return -1;
  }
}

// Tracks at compile time the stack height the program will have when run. For two comparisons and
// a bd_and the depth goes 1, 2, 1 and max_depth stays 2. Too few values for an operator raise 256
// here, so fetch needs no check of its own.
void add_depth(int16_t delta, int16_t needed) {
  if (g_build.depth < needed) err_raise(BD_ERR_PROGRAM);
  g_build.depth = static_cast<int16_t>(g_build.depth + delta);
  if (g_build.depth > g_build.max_depth) g_build.max_depth = g_build.depth;
}

void append(uint16_t opcode, const BdArg* args, uint16_t count) {
  BdArena* a = &g_build.header->arena;
  // Zeroed because words[1] is passed to out_room even when the opcode has fewer operands.
  BdOperand words[BD_MAX_OPERANDS] = {};
  for (uint16_t i = 0; i < count; ++i) words[i] = args[i].word;

  // Reading a link compiles as a join over it; an attribute named by a
  // text is replaced by its name record.
  if (opcode == bd_consulter && is_schema_attr(words[1]) &&
      (bd_attr_layout(reinterpret_cast<const MetaAttributeRecord*>(words[1])) & BD_LAYOUT_LINK))
    opcode = bd_join;
  // Tagged words must be excluded first, or a tag would be taken for the address of a name.
  if ((opcode == bd_consulter || opcode == bd_modifier || opcode == bd_join) &&
      !bd_operand_tagged(words[1]) && !is_schema_attr(words[1]) && !is_name_record(words[1]))
    words[1] = bd_word(bd_attr_name_find(reinterpret_cast<const char*>(words[1])));

  uint16_t flags = 0;
  bool needs_iter = false;
  switch (opcode) {
    case bd_ajouter:
    case bd_detruire:
    case bd_modifier:
      g_build.writes = 1;
      break;
    case bd_join:
      // An iterator is needed when the link is unknown until run time or has the slot layout. For
      // other links bd_cursor_fetch reads the single target directly.
      needs_iter = bd_operand_tagged(words[1]) || is_name_record(words[1]) ||
                   (is_schema_attr(words[1]) &&
                    (bd_attr_layout(reinterpret_cast<const MetaAttributeRecord*>(words[1])) & BD_LAYOUT_SLOT));
      break;
    case bd_outer:
    case bd_reverse:
      // Only the previous instruction's flags change and nothing is appended, so bd_outer followed
      // by bd_reverse marks the same instruction. position copies the flags to the iterator at
      // each open. With no previous instruction the call has no effect.
      if (g_build.last >= 0)
        element<BdInstr>(a, kZoneInstr, uint32_t(g_build.last))->flags |=
            opcode == bd_outer ? BD_IN_OUTER : BD_IN_REVERSE;
      return;
    case bd_sjoin:
      needs_iter = true;
      flags = BD_IN_KEYED;
      break;
    case bd_stable:
      needs_iter = true;
      flags = BD_IN_SCAN | BD_IN_KEYED;
      break;
    case bd_table:
      needs_iter = true;
      flags = BD_IN_SCAN;
      break;
    case bd_and:
    case bd_or:
      // Two values must be present and one is left in their place.
      add_depth(-1, 2);
      break;
    case bd_not:
      add_depth(0, 1);
      break;
    case bd_sera_maj:
      g_build.sera_maj = 1;
      break;
    default:
      // Relies on bd_cmp to bd_like being consecutive opcodes, each pushing one truth value.
      if (opcode >= bd_cmp && opcode <= bd_like) add_depth(1, 0);
      break;
  }

  // The output temporary comes into being; every temporary the operands
  // name becomes its position.
  int out = out_index(opcode);
  // The caller's temporary numbers are turned into element positions, which bind can index
  // directly. Reading a temporary that no earlier output created raises 256 in temp_read.
  for (uint16_t i = 0; i < count; ++i) {
    if (bd_operand_tag(words[i]) != BD_TAG_TMP) continue;
    uint16_t n = bd_operand_index(words[i]);
    uint16_t p = i == out ? temp_position(n, out_room(opcode, words[1])) : temp_read(n);
    words[i] = bd_tmp(p).word;
  }

  // Each allocation may move the byte zone: earlier ones are kept relative.
  uint32_t iter = BD_ARENA_NULL;
  if (needs_iter) {
    void* it = bd_arena_alloc(a, sizeof(BdIter));
    new (it) BdIter();
    static_cast<BdIter*>(it)->flags = flags;
    iter = bd_arena_to_relative(a, it);
  }
  uint32_t ops = BD_ARENA_NULL;
  // Room for the operands twice: three operands take 6 words, or 48 bytes. The first half is
  // rewritten at each open and the second keeps the tags.
  if (count) ops = bd_arena_to_relative(a, bd_arena_alloc(a, static_cast<uint16_t>(2 * count * sizeof(BdOperand))));
  auto* in = static_cast<BdInstr*>(bd_arena_new(a, kZoneInstr));
  in->opcode = static_cast<uint8_t>(opcode);
  // Iterating instructions leave the depth unchanged, so for them this is also the height before
  // they run. Fetch restores it when it comes back to one.
  in->depth = static_cast<uint8_t>(g_build.depth);
  in->flags = flags;
  in->iter = reinterpret_cast<uintptr_t>(bd_arena_to_absolute(a, iter));
  in->operands = reinterpret_cast<uintptr_t>(bd_arena_to_absolute(a, ops));
  for (uint16_t i = 0; i < count; ++i) operands_of(in)[i] = operands_of(in)[count + i] = words[i];
  g_build.last = static_cast<int32_t>(a->zones[kZoneInstr].count - 1);
}

// Runs f over the instructions of a program, opening its arena for the time
// of the scan when it is closed.
template <class F>
void scan_instructions(MmHandle program, F&& f) {
  auto* p = mm_locked_as<BdProgram>(mm_lock(program, 0));
  bool opened = !bd_arena_is_open(&p->arena);
  if (opened) bd_arena_open(&p->arena);
  for (uint32_t i = 0; i < p->arena.zones[kZoneInstr].count; ++i)
    if (f(element<BdInstr>(&p->arena, kZoneInstr, i))) break;
  if (opened) bd_arena_close(&p->arena);
  mm_unlock(program, 0);
}

// Binds the working operands from the templates; 256 for a missing argument.
void bind(BdProgram* p, const BdOperand* argv, uint16_t argc) {
  BdArena* a = &p->arena;
  for (uint32_t i = 0; i < a->zones[kZoneInstr].count; ++i) {
    BdInstr* in = element<BdInstr>(a, kZoneInstr, i);
    uint16_t n = bd_opcode_table[in->opcode].operand_count;
    BdOperand* ops = operands_of(in);
    for (uint16_t k = 0; k < n; ++k) {
      BdOperand t = ops[n + k];
      uint16_t index = bd_operand_index(t);
      switch (bd_operand_tag(t)) {
        case BD_TAG_ARG:
          // Only arguments that the program names are checked; extra ones in argv are ignored.
          if (index >= argc) err_raise(BD_ERR_PROGRAM);
          ops[k] = argv[index];
          break;
        case BD_TAG_TMP:
          ops[k] = element<BdTemp>(a, kZoneTemp, index)->buffer;
          break;
        case BD_TAG_CTE:
          ops[k] = element<BdConst>(a, kZoneConst, index)->value;
          break;
        default:
          // Untagged words, such as classes, attributes and keys, are already addresses and pass
          // unchanged.
          ops[k] = t;
      }
    }
  }
}

// The backtracking chain, fresh iterators, and the walker on the first instruction.
void position(BdProgram* p) {
  BdArena* a = &p->arena;
  BdInstr* last = nullptr;
  for (uint32_t i = 0; i < a->zones[kZoneInstr].count; ++i) {
    BdInstr* in = element<BdInstr>(a, kZoneInstr, i);
    // Every instruction, iterating or not, points to the nearest earlier one with an iterator. For
    // table, eq, join with iterator, eq, the last eq points to the join, the join and the first eq
    // to the table, and the table to null. chain_head is then the join.
    in->chain = reinterpret_cast<uintptr_t>(last);
    if (!in->iter) continue;
    // A clone's iterators are copies of running ones: never closed, made anew.
    new (iter_of(in)) BdIter();
    iter_of(in)->flags = in->flags;
    last = in;
  }
  p->chain_head = last;
  p->current = nullptr;
  // The walker is given the address of p->current and moves it, which is how fetch learns the next
  // instruction.
  bd_walker_init(&p->walker, a, kZoneInstr, reinterpret_cast<void**>(&p->current));
  bd_walker_next(&p->walker);
}

void close_iterators(BdProgram* p) {
  BdArena* a = &p->arena;
  for (uint32_t i = 0; i < a->zones[kZoneInstr].count; ++i) {
    BdInstr* in = element<BdInstr>(a, kZoneInstr, i);
    // Iterators that ran out were already closed by fetch, so only those with the open bit are
    // closed here.
    if (in->iter && (iter_of(in)->flags & BD_IT_OPEN)) bd_iter_close(iter_of(in));
  }
}

// Locks the header, cloning it when a cursor already runs on it; answers
// the header the cursor will run on.
BdProgram* take_header(MmHandle program) {
  auto* p = mm_locked_as<BdProgram>(mm_lock(program, 0));
  if (!p->open) {
    p->open = 1;
    // A kept program's arena was closed by bd_prog_end; one that is not kept has stayed open since
    // bd_prog_begin.
    if (p->kept) bd_arena_open(&p->arena);
    return p;
  }
  MmHandle copy = 0;
  BdProgram* c = nullptr;
  ErrCode code = err_catch([&] {
    copy = mm_duplicate(program);
    c = mm_locked_as<BdProgram>(mm_lock(copy, 0));
    // The duplicated header still carries the original's handle, and closing through that would
    // unlock and free the wrong block.
    c->self = copy;
    // Makes bd_cursor_close free the copy, which no caller's variable names.
    c->kept = 0;
    bd_arena_clone(&c->arena, &p->arena);
    bd_arena_open(&c->arena);
  });
  mm_unlock(program, 0);
  if (code) {
    if (copy) mm_release(copy, 1);
    err_raise(code);
  }
  return c;
}

// Gives the header back after a failed open.
void drop_header(BdProgram* p) {
  // The handle and the kept flag are read before the unlock, after which the header must not be
  // touched.
  MmHandle self = p->self;
  bd_walker_reset(&p->walker);
  if (p->kept) bd_arena_close(&p->arena);
  p->open = 0;
  bool kept = p->kept;
  mm_unlock(self, 0);
  if (!kept) bd_prog_free(self);
}

// A null sorts before any value and equals another null. With a null and b not, the result is 0 -
// 1 = -1, so bd_lt holds and bd_ge does not.
int16_t compare(const BdValue* a, const BdValue* b) {
  if (a->null || b->null) return static_cast<int16_t>(b->null - a->null);
  return bd_value_compare(a, b);
}

}  // namespace

// One-instruction programs whose operands are all arguments, so a caller can supply the object,
// attribute or class when it opens a cursor.
MmHandle bd_generic_consult = 0;
MmHandle bd_generic_join = 0;
MmHandle bd_generic_add = 0;
MmHandle bd_generic_table = 0;

void bd_prog_module_init() {
  bd_module_init();
  // The list must exist before the first bd_prog_end, which enters the finished program in it.
  arr_create(&g_programs, 0, sizeof(MmHandle), kProgramsPerPage, 0);
  bd_prog_begin(&bd_generic_consult);
  bd_op(bd_consulter, bd_arg(0), bd_arg(1), bd_arg(2));
  bd_prog_end();
  bd_prog_begin(&bd_generic_join);
  bd_op(bd_join, bd_arg(0), bd_arg(1), bd_arg(2));
  bd_prog_end();
  bd_prog_begin(&bd_generic_add);
  bd_op(bd_ajouter, bd_arg(0), bd_arg(1));
  bd_prog_end();
  bd_prog_begin(&bd_generic_table);
  bd_op(bd_table, bd_arg(0), bd_arg(1));
  bd_prog_end();
}

void bd_prog_module_term() {
  bd_module_term();
  // Compiled programs live in their callers' variables and are not freed
  // at shut-down; the memory manager's end takes their blocks.
  if (g_programs) arr_destroy(g_programs);
  // With the handle at zero, a later bd_prog_free skips the list instead of searching a destroyed
  // one.
  g_programs = 0;
  bd_generic_consult = bd_generic_join = bd_generic_add = bd_generic_table = 0;
}

uint16_t bd_prog_building() { return g_build.handle != 0; }

void bd_prog_begin(MmHandle* variable) {
  // Only one program can be under construction, so an unfinished one is discarded, not nested.
  if (g_build.handle) abandon_and_unlink();
  MmHandle h = mm_alloc(1, sizeof(BdProgram));
  auto* p = mm_locked_as<BdProgram>(mm_lock(h, 0));
  *p = BdProgram{};
  // The cleanup is not registered yet, so a failure here has to release the block by hand.
  ErrCode code = err_catch([&] { bd_arena_create(&kProgTable, &p->arena); });
  if (code) {
    mm_unlock(h, 0);
    mm_release(h, 1);
    err_raise(code);
  }
  bd_arena_open(&p->arena);
  p->self = h;
  // Without a variable the program serves once: bd_prog_end opens its cursor and closing that
  // cursor frees it.
  p->kept = variable != nullptr;
  // The instructions hold addresses of schema records, so bd_prog_stale compares this with the
  // current image before reuse.
  p->schema = res_image_current().self;
  g_build = Build{};
  g_build.handle = h;
  g_build.header = p;
  g_build.variable = variable;
  if (variable) *variable = h;
  g_build_frame.emplace(abandon, nullptr);
  err_link_marked(*g_build_frame);
}

// An error in one operation discards the whole program, since a program lacking an instruction
// would mean something else.
void bd_prog_append(uint16_t opcode, const BdArg* operands, uint16_t count) {
  ErrCode code = err_catch([&] { append(opcode, operands, count); });
  if (code) {
    abandon_and_unlink();
    err_raise(code);
  }
}

// The value is copied into the arena, header plus two bytes per unit of width, so the caller may
// change or drop its own afterwards. The returned index is the position of the new element.
BdTagged bd_prog_const(const BdValue* value) {
  if (!g_build.handle) err_raise(BD_ERR_ARENA_CLOSED);
  BdArena* a = &g_build.header->arena;
  uint16_t size = static_cast<uint16_t>(sizeof(BdValue) + 2 * bd_value_width(value));
  void* copy = bd_arena_alloc(a, size);
  std::memcpy(copy, value, size);
  auto* c = static_cast<BdConst*>(bd_arena_new(a, kZoneConst));
  c->value = reinterpret_cast<uintptr_t>(copy);
  return bd_cte(g_build.consts++);
}

// Makes the program run to its end when opened, as if it contained a writing opcode.
void bd_prog_mark_writing() {
  if (g_build.handle) g_build.writes = 1;
}

BdCursor bd_prog_end() {
  if (!g_build.handle) err_raise(BD_ERR_ARENA_CLOSED);
  // A program with conditions must leave exactly one truth value. Two comparisons without a bd_and
  // or bd_or end at depth 2 and raise 256.
  if (g_build.max_depth != 0 && g_build.depth != 1) {
    abandon_and_unlink();
    err_raise(BD_ERR_PROGRAM);
  }
  BdProgram* p = g_build.header;
  // At least one slot, because fetch sets slot 0 even when the program has no conditions.
  uint16_t slots = static_cast<uint16_t>(g_build.max_depth ? g_build.max_depth : 1);
  ErrCode code = err_catch([&] {
    void* truth = bd_arena_alloc(&p->arena, static_cast<uint16_t>(slots * sizeof(int16_t)));
    // Kept relative because the arena may be closed and reopened elsewhere; each open turns it
    // back into an address.
    p->truth_rel = bd_arena_to_relative(&p->arena, truth);
    arr_insert(g_programs, ARR_END, &g_build.handle, 1);
  });
  if (code) {
    abandon_and_unlink();
    err_raise(code);
  }
  p->truth_slots = slots;
  p->writes = g_build.writes;
  p->sera_maj = g_build.sera_maj;
  if (p->kept) bd_arena_close(&p->arena);
  MmHandle h = g_build.handle;
  mm_unlock(h, 1);
  g_build = Build{};
  g_build_frame.reset();
  // The immediate open passes no arguments, so a one-time program that names a bd_arg raises 256.
  return p->kept ? nullptr : bd_cursor_open_argv(h, nullptr, 0);
}

// Answers 0 without fetching when bd_prog_end gives no cursor, which happens for a kept program
// and for one that writes.
uint16_t bd_prog_end_first() {
  BdCursor c = bd_prog_end();
  if (!c) return 0;
  uint16_t found = bd_cursor_fetch(c) ? 1 : 0;
  bd_cursor_close(c);
  return found;
}

// An answer of 1 tells the caller to compile again. A program built against another schema image
// is freed here, so its handle must not be used afterwards.
uint16_t bd_prog_stale(MmHandle program) {
  if (!program) return 1;
  if (mm_deref_as<BdProgram>(program, 0)->schema == res_image_current().self) return 0;
  bd_prog_free(program);
  return 1;
}

void bd_prog_free(MmHandle program) {
  auto* p = mm_locked_as<BdProgram>(mm_lock(program, 0));
  bd_arena_destroy(&p->arena);
  mm_unlock(program, 0);
  mm_release(program, 1);
  if (g_programs) arr_remove_value(g_programs, &program);
}

BdCursor bd_cursor_open_argv(MmHandle program, const BdOperand* argv, uint16_t argc) {
  BdProgram* p = take_header(program);
  // Nothing has been iterated and no transaction begun at this point, so a failure only has to
  // give the header back.
  ErrCode code = err_catch([&] {
    p->base = bd_base_current();
    p->truth = static_cast<int16_t*>(bd_arena_to_absolute(&p->arena, p->truth_rel));
    bind(p, argv, argc);
    position(p);
  });
  if (code) {
    drop_header(p);
    err_raise(code);
  }
  // This transaction spans the cursor's life and is ended by bd_cursor_close. A program that also
  // writes begins a second one below, which is ended after the run.
  if (p->sera_maj) bd_trans_begin();
  if (!p->writes) return p;
  bd_trans_begin();
  code = err_catch([&] {
    while (bd_cursor_fetch(p)) {
    }
  });
  // A writing program never stays open, whatever its run raised.
  ErrCode closing = err_catch([&] { bd_cursor_close(p); });
  // An error from the run takes precedence over one from closing.
  if (code) err_raise(code);
  if (closing) err_raise(closing);
  bd_trans_end();
  return nullptr;
}

// Answers 1 with a row in the outputs, or 0 when the search is over. The last iterator moves
// fastest: two nested tables of 3 and 2 objects with no condition give 6 rows, the inner table
// being reopened for each outer object.
uint16_t bd_cursor_fetch(BdCursor c) {
  // Once the search has ended, further calls keep answering 0.
  if (!c->current) return 0;
  if (c->base != bd_base_current()) bd_base_select(c->base);
  int16_t* st = c->truth;
  // A program without conditions accepts every row through this value. The first comparison is
  // pushed at sp 0 and overwrites it.
  st[0] = 1;
  uint16_t sp = 0;
  for (;;) {
    BdInstr* in = c->current;
    BdOperand* ops = operands_of(in);
    bool advance = true;
    switch (in->opcode) {
      case bd_ajouter:
        // Writes take effect only while slot 0 is true, so a condition compiled before them guards
        // them.
        if (st[0]) bd_service<BD_SVC_CREATE>(value_at(ops[0]), reinterpret_cast<const MetaClassRecord*>(ops[1]));
        break;
      case bd_detruire:
        if (st[0]) bd_service<BD_SVC_DELETE>(value_at(ops[0]));
        break;
      case bd_consulter: {
        BdValue* out = value_at(ops[2]);
        const MetaAttributeRecord* attr =
            value_at(ops[0])->null ? nullptr : resolve_attr(ops[1], value_at(ops[0]));
        if (attr) {
          bd_service<BD_SVC_READ>(value_at(ops[0]), attr, out);
        } else {
          // A null object, or a class without the attribute, reads as null instead of failing. The
          // type is still set when the attribute is known.
          if (is_schema_attr(ops[1]))
            out->type = reinterpret_cast<const MetaAttributeRecord*>(ops[1])->type()->code();
          out->null = 1;
        }
        break;
      }
      case bd_modifier:
        if (st[0]) {
          const MetaAttributeRecord* attr = resolve_attr(ops[1], value_at(ops[0]));
          if (attr) bd_service<BD_SVC_WRITE>(value_at(ops[0]), attr, value_at(ops[2]));
        }
        break;
      case bd_join:
      case bd_sjoin:
      case bd_stable:
      case bd_table: {
        // Coming back here drops the truth values pushed by later instructions, so the comparisons
        // that follow fill the same slots again.
        sp = in->depth;
        const bool related = in->opcode == bd_join || in->opcode == bd_sjoin;
        const BdValue* object = related ? value_at(ops[0]) : nullptr;
        BdObjectKey* out = key_at(ops[related ? 2 : 1]);
        BdIter* it = in->iter ? iter_of(in) : nullptr;
        // An open iterator means the search has backtracked to this instruction: take the next
        // object, or close and go back further. Once closed, it is opened afresh when an earlier
        // iterator moves on.
        if (it && (it->flags & BD_IT_OPEN)) {
          if (bd_iter_next(it)) break;
          bd_iter_close(it);
          advance = false;
          break;
        }
        // The null row was already given for this object, so the mark is cleared and the search
        // goes back.
        if (it && (it->flags & kIterOuterDone)) {
          it->flags &= ~kIterOuterDone;
          advance = false;
          break;
        }
        if (related && object->null) {
          if (in->flags & BD_IN_OUTER) {
            out->null = 1;
            // Without an iterator no mark is needed, since backtracking never returns to such an
            // instruction.
            if (it) it->flags |= kIterOuterDone;
          } else {
            advance = false;
          }
          break;
        }
        if (!it) {
          // A link held as a stored key value: one target or none.
          const MetaAttributeRecord* attr = resolve_attr(ops[1], object);
          if (attr)
            bd_service<BD_SVC_READ>(object, attr, out);
          else
            out->null = 1;
          // No target ends this branch unless the join is outer, in which case the null output
          // goes forward.
          advance = (in->flags & BD_IN_OUTER) || !out->null;
          break;
        }
        const void* owner = nullptr;
        switch (in->opcode) {
          case bd_join: owner = resolve_attr(ops[1], object); break;
          case bd_sjoin: owner = reinterpret_cast<const void*>(ops[1]); break;
          default: owner = reinterpret_cast<const void*>(ops[0]); break;
        }
        // The object's class has no attribute of that name, so there is nothing to iterate.
        if (!owner) {
          advance = false;
          break;
        }
        bd_iter_open(it, in->flags, object, owner, out);
        if (bd_iter_next(it)) break;
        bd_iter_close(it);
        advance = false;
        break;
      }
      case bd_cmp:
        st[sp++] = reinterpret_cast<BdPredicate>(ops[0])(value_at(ops[1]), value_at(ops[2])) != 0;
        break;
      case bd_eq:
      case bd_ne:
      case bd_ge:
      case bd_gt:
      case bd_le:
      case bd_lt: {
        int16_t r = compare(value_at(ops[0]), value_at(ops[1]));
        bool t = false;
        switch (in->opcode) {
          case bd_eq: t = r == 0; break;
          case bd_ne: t = r != 0; break;
          case bd_ge: t = r >= 0; break;
          case bd_gt: t = r > 0; break;
          case bd_le: t = r <= 0; break;
          default: t = r < 0; break;
        }
        st[sp++] = t;
        break;
      }
      case bd_like:
        st[sp++] = bd_service<BD_SVC_LIKE>(value_at(ops[0]), value_at(ops[1])) != 0;
        break;
      case bd_and:
        // Both sides have already been evaluated; the result replaces the lower one and the upper
        // is dropped.
        st[sp - 2] = st[sp - 2] && st[sp - 1];
        --sp;
        break;
      case bd_or:
        st[sp - 2] = st[sp - 2] || st[sp - 1];
        --sp;
        break;
      case bd_not:
        st[sp - 1] = !st[sp - 1];
        break;
      case bd_cast:
        bd_service<BD_SVC_COPY>(value_at(ops[0]), value_at(ops[2]));
        // Set after the copy, so that the requested type is the one that stays.
        value_at(ops[0])->type = reinterpret_cast<const MetaTypeRecord*>(ops[1])->code();
        break;
      case bd_dupl:
        bd_service<BD_SVC_COPY>(value_at(ops[0]), value_at(ops[1]));
        break;
      case bd_continue:
        // A false condition skips the rest of the row. The value stays on the stack, so a later
        // comparison still has to be combined with it.
        advance = st[0] != 0;
        break;
      // bd_asc, bd_desc and bd_sera_maj are compiled as instructions but do nothing when run.
      default:
        break;
    }
    if (!advance) {
      auto* back = reinterpret_cast<BdInstr*>(in->chain);
      if (!back) {
        // No earlier iterator is left to move, so the search is over.
        c->current = nullptr;
        return 0;
      }
      bd_walker_set(&c->walker, back);
      continue;
    }
    if (bd_walker_next(&c->walker)) continue;
    // A row is complete.
    int16_t result = st[0];
    sp = 0;
    // Without any iterator there is just one possible row, and the next fetch must find the end.
    if (!c->chain_head) {
      c->current = nullptr;
      return result ? 1 : 0;
    }
    // The walker is put back on the last iterator before returning, so the next fetch resumes
    // there. A row whose condition failed continues the loop from the same place.
    bd_walker_set(&c->walker, c->chain_head);
    if (result) return 1;
  }
}

void bd_cursor_close(BdCursor c) {
  // The cursor's own base is selected first, so its iterators are closed under the base they were
  // opened on.
  if (c->base && c->base != bd_base_current()) bd_base_select(c->base);
  bd_walker_reset(&c->walker);
  close_iterators(c);
  bd_arena_close(&c->arena);
  c->open = 0;
  // These are copied out because the header may be freed before the last of them is used.
  MmHandle self = c->self;
  bool kept = c->kept;
  bool sera_maj = c->sera_maj;
  mm_unlock(self, 1);
  if (!kept) bd_prog_free(self);
  if (sera_maj) bd_trans_end();
}

// The cursor is closed even when the fetch raises, and the error is passed on afterwards. A
// program that writes has already run and answers 0.
uint16_t bd_prog_first_argv(MmHandle program, const BdOperand* argv, uint16_t argc) {
  BdCursor c = bd_cursor_open_argv(program, argv, argc);
  if (!c) return 0;
  uint16_t found = 0;
  ErrCode code = err_catch([&] { found = bd_cursor_fetch(c) ? 1 : 0; });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return found;
}

// Opens the program without arguments, so one that names a bd_arg raises 256. A writing program
// gives 0, not the number of rows it handled.
uint32_t bd_prog_count(MmHandle program) {
  BdCursor c = bd_cursor_open_argv(program, nullptr, 0);
  if (!c) return 0;
  uint32_t n = 0;
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) ++n;
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return n;
}

// Gives the highest argument index plus one, not the number of distinct arguments: bd_arg(0) and
// bd_arg(2) give 3. The templates are read because the working copies no longer hold tags after a
// bind.
uint16_t bd_prog_arg_count(MmHandle program) {
  uint16_t n = 0;
  scan_instructions(program, [&](BdInstr* in) {
    uint16_t count = bd_opcode_table[in->opcode].operand_count;
    for (uint16_t k = 0; k < count; ++k) {
      BdOperand t = operands_of(in)[count + k];
      if (bd_operand_tag(t) == BD_TAG_ARG && bd_operand_index(t) + 1 > n)
        n = static_cast<uint16_t>(bd_operand_index(t) + 1);
    }
    return false;
  });
  return n;
}

// Finds the first template word equal to operand and answers the word before it in the same
// instruction. With bd_arg(0) as the value of a bd_modifier, that is its attribute. The answer is
// 0 when nothing matches or the match is a first operand. Temporaries appear by position, not by
// the caller's number.
BdOperand bd_prog_operand_before_arg(MmHandle program, BdOperand operand) {
  BdOperand before = 0;
  scan_instructions(program, [&](BdInstr* in) {
    uint16_t count = bd_opcode_table[in->opcode].operand_count;
    for (uint16_t k = 0; k < count; ++k) {
      if (operands_of(in)[count + k] != operand) continue;
      before = k ? operands_of(in)[count + k - 1] : 0;
      return true;
    }
    return false;
  });
  return before;
}
