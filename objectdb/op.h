// op: bd_op, the one operation through which all code reads and changes data.
//
// bd_op(opcode, operand...) has two modes. With no program under
// construction (direct mode) delete, read, write, equal, not equal, pattern
// match and copy act at once, each write in its own transaction; every other
// opcode raises 3329. Between bd_prog_begin and bd_prog_end (prog.h) every
// call appends one instruction to the program under construction instead.
// Operands are typed: each C++ argument becomes one operand word (BdOperand)
// and its kind is checked against the opcode table, so a class given where
// an attribute belongs, or a missing operand, raises 256 rather than being
// misread. An operand word is an address (a value, a class, an attribute,
// an attribute name record or text, a key, a type, a predicate) or one of the
// tagged forms bd_arg(n), bd_tmp(n) and bd_cte(n), whose high 16 bits are
// 0xFFFF, 0xFFFE and 0xFFFD, which no address has. Start with bd_op.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "objectdb/meta.h"
#include "objectdb/value.h"

// Opcodes.
enum BdOpcode : uint16_t {
  bd_ajouter = 0,    // out, class: add an object
  bd_detruire = 1,   // object: delete it
  bd_consulter = 2,  // object, attribute, out: read an attribute
  bd_modifier = 3,   // object, attribute, value: write an attribute
  bd_join = 4,       // object, link, out: the related objects
  bd_outer = 5,      // the previous instruction is an outer join
  bd_reverse = 6,    // the previous instruction iterates backwards
  bd_sjoin = 7,      // object, key, out: the related objects in key order
  bd_stable = 8,     // key, out: every object of a class key's index
  bd_table = 9,      // class, out: every object of the class
  bd_cmp = 10,       // predicate, value, value
  bd_eq = 11,
  bd_ne = 12,
  bd_ge = 13,
  bd_gt = 14,
  bd_le = 15,
  bd_lt = 16,
  bd_like = 17,      // value, pattern
  bd_and = 18,
  bd_or = 19,
  bd_not = 20,
  bd_asc = 21,       // value: ascending order (compiled, no effect)
  bd_desc = 22,
  bd_sera_maj = 23,  // value: the program updates objects while its cursor is open
  bd_cast = 24,      // out, type, value
  bd_dupl = 25,      // out, value
  bd_continue = 26,  // go on only while the condition holds
};
constexpr uint16_t BD_OPCODE_COUNT = 27;
constexpr uint16_t BD_MAX_OPERANDS = 3;

// Operand kinds of the opcode table (3 bits per operand, operand 0 lowest).
enum BdOperandKind : uint16_t {
  BD_K_VALUE = 0,
  BD_K_CLASS = 1,
  BD_K_ATTRIBUTE = 2,
  BD_K_KEY = 3,
  BD_K_TYPE = 4,
  BD_K_OUT = 5,
};

// One entry of the opcode table.
struct BdOpcodeInfo {
  uint16_t operand_count;
  const char* name;
  uint16_t kinds;
};
extern const BdOpcodeInfo bd_opcode_table[BD_OPCODE_COUNT];
inline uint16_t bd_operand_kind(uint16_t opcode, uint16_t i) {
  return (bd_opcode_table[opcode].kinds >> (3 * i)) & 7;
}

// Operand words.
using BdOperand = uint64_t;
constexpr uint16_t BD_TAG_SHIFT = 48;
constexpr uint16_t BD_TAG_ARG = 0xFFFF;
constexpr uint16_t BD_TAG_TMP = 0xFFFE;
constexpr uint16_t BD_TAG_CTE = 0xFFFD;
constexpr uint16_t BD_TAG_FIRST = 0xFFF0;  // from here on a word is never an address

// A tagged operand: an argument, a temporary or a constant of a program.
struct BdTagged {
  BdOperand word;
};
constexpr BdTagged bd_tagged(uint16_t tag, uint16_t n) {
  return {BdOperand(tag) << BD_TAG_SHIFT | n};
}
constexpr BdTagged bd_arg(uint16_t n) { return bd_tagged(BD_TAG_ARG, n); }
constexpr BdTagged bd_tmp(uint16_t n) { return bd_tagged(BD_TAG_TMP, n); }
constexpr BdTagged bd_cte(uint16_t n) { return bd_tagged(BD_TAG_CTE, n); }
constexpr uint16_t bd_operand_tag(BdOperand w) { return static_cast<uint16_t>(w >> BD_TAG_SHIFT); }
constexpr bool bd_operand_tagged(BdOperand w) { return bd_operand_tag(w) >= BD_TAG_FIRST; }
constexpr uint16_t bd_operand_index(BdOperand w) { return static_cast<uint16_t>(w); }

// The caller's predicate of bd_cmp.
using BdPredicate = int16_t (*)(const BdValue* a, const BdValue* b);

// What a C++ argument of bd_op stands for.
enum BdArgKind : uint8_t {
  BD_A_VALUE,       // a value or an output
  BD_A_CLASS,
  BD_A_ATTRIBUTE,   // an attribute or its name record
  BD_A_NAME,        // an attribute's name (programs only)
  BD_A_KEY,
  BD_A_TYPE,
  BD_A_PREDICATE,
  BD_A_TAGGED,      // stands for any kind
};
struct BdArg {
  BdOperand word;
  BdArgKind kind;
};
inline BdOperand bd_word(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline BdArg bd_operand(const BdValue* v) { return {bd_word(v), BD_A_VALUE}; }
inline BdArg bd_operand(const MetaClassRecord* c) { return {bd_word(c), BD_A_CLASS}; }
inline BdArg bd_operand(const MetaAttributeRecord* a) { return {bd_word(a), BD_A_ATTRIBUTE}; }
inline BdArg bd_operand(const MetaAttrNameRecord* a) { return {bd_word(a), BD_A_ATTRIBUTE}; }
inline BdArg bd_operand(const char* name) { return {bd_word(name), BD_A_NAME}; }
inline BdArg bd_operand(const MetaKeyRecord* k) { return {bd_word(k), BD_A_KEY}; }
inline BdArg bd_operand(const MetaTypeRecord* t) { return {bd_word(t), BD_A_TYPE}; }
inline BdArg bd_operand(BdPredicate f) { return {reinterpret_cast<uintptr_t>(f), BD_A_PREDICATE}; }
inline BdArg bd_operand(BdTagged t) { return {t.word, BD_A_TAGGED}; }

// The operation.
// Runs or appends one operation; answers 0, or the truth of a direct
// bd_eq, bd_ne or bd_like. Raises 256 for a wrong operand count or kind,
// 3329 for an opcode that direct mode does not run, and what the services
// and the transaction raise.
uint16_t bd_op_v(uint16_t opcode, const BdArg* operands, uint16_t count);
template <class... A>
uint16_t bd_op(uint16_t opcode, A... operands) {
  const BdArg args[sizeof...(A) + 1] = {bd_operand(operands)..., {0, BD_A_TAGGED}};
  return bd_op_v(opcode, args, static_cast<uint16_t>(sizeof...(A)));
}

// Several attributes of one object, read or written one by one (direct mode).
struct BdAttrOut {
  const MetaAttributeRecord* attribute;
  BdValue* value;
};
void bd_get_attrs(const BdValue* object, std::initializer_list<BdAttrOut> pairs);
void bd_set_attrs(const BdValue* object, std::initializer_list<BdAttrOut> pairs);
