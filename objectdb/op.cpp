/*
 * Checks an operation's opcode and operands against one table, then takes one of two paths: while
 * a program is being built the operation is appended to it, otherwise it is carried out at once
 * through the object services. Only a few opcodes can run directly; the rest are accepted only
 * during building. Attributes for direct reads and writes are resolved against the object's class
 * first, and changes run inside a transaction level. The list helpers at the end issue one
 * operation per attribute.
 */
#include "objectdb/op.h"

#include "foundation/res_image.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"

// kinds: 3 bits per operand, operand 0 lowest.
#define BD_KINDS(a, b, c) static_cast<uint16_t>((a) | (b) << 3 | (c) << 6)

// Indexed by opcode, so the order of the rows must follow the numbering of the opcodes. The first
// number is the exact operand count bd_op_v demands.
const BdOpcodeInfo bd_opcode_table[BD_OPCODE_COUNT] = {
    {2, "bd_ajouter", BD_KINDS(BD_K_OUT, BD_K_CLASS, 0)},
    {1, "bd_detruire", BD_KINDS(BD_K_VALUE, 0, 0)},
    {3, "bd_consulter", BD_KINDS(BD_K_VALUE, BD_K_ATTRIBUTE, BD_K_OUT)},
    {3, "bd_modifier", BD_KINDS(BD_K_VALUE, BD_K_ATTRIBUTE, BD_K_VALUE)},
    {3, "bd_join", BD_KINDS(BD_K_VALUE, BD_K_ATTRIBUTE, BD_K_OUT)},
    {0, "bd_outer", 0},
    {0, "bd_reverse", 0},
    {3, "bd_sjoin", BD_KINDS(BD_K_VALUE, BD_K_KEY, BD_K_OUT)},
    {2, "bd_stable", BD_KINDS(BD_K_KEY, BD_K_OUT, 0)},
    {2, "bd_table", BD_KINDS(BD_K_CLASS, BD_K_OUT, 0)},
    {3, "bd_cmp", BD_KINDS(BD_K_VALUE, BD_K_VALUE, BD_K_VALUE)},
    {2, "bd_eq", BD_KINDS(BD_K_VALUE, BD_K_VALUE, 0)},
    {2, "bd_ne", BD_KINDS(BD_K_VALUE, BD_K_VALUE, 0)},
    {2, "bd_ge", BD_KINDS(BD_K_VALUE, BD_K_VALUE, 0)},
    {2, "bd_gt", BD_KINDS(BD_K_VALUE, BD_K_VALUE, 0)},
    {2, "bd_le", BD_KINDS(BD_K_VALUE, BD_K_VALUE, 0)},
    {2, "bd_lt", BD_KINDS(BD_K_VALUE, BD_K_VALUE, 0)},
    {2, "bd_like", BD_KINDS(BD_K_VALUE, BD_K_VALUE, 0)},
    {0, "bd_and", 0},
    {0, "bd_or", 0},
    {0, "bd_not", 0},
    {1, "bd_asc", BD_KINDS(BD_K_VALUE, 0, 0)},
    {1, "bd_desc", BD_KINDS(BD_K_VALUE, 0, 0)},
    {1, "bd_sera_maj", BD_KINDS(BD_K_VALUE, 0, 0)},
    {3, "bd_cast", BD_KINDS(BD_K_OUT, BD_K_TYPE, BD_K_VALUE)},
    {2, "bd_dupl", BD_KINDS(BD_K_OUT, BD_K_VALUE, 0)},
    {0, "bd_continue", 0},
};

namespace {

// Whether an argument of this C++ kind may stand for an operand of this kind.
bool fits(uint16_t opcode, uint16_t i, BdArgKind given) {
  // A tagged argument passes for every operand here, but bd_op_v turns it down again when the
  // operation is to run directly.
  if (given == BD_A_TAGGED) return true;
  // The table lists this operand as a plain value, so the predicate test has to come before the
  // switch.
  if (opcode == bd_cmp && i == 0) return given == BD_A_PREDICATE;
  switch (bd_operand_kind(opcode, i)) {
    case BD_K_VALUE:
    case BD_K_OUT:
      return given == BD_A_VALUE;
    case BD_K_CLASS:
      return given == BD_A_CLASS;
    case BD_K_ATTRIBUTE:
      // A BD_A_NAME argument is good only for a program being built: direct_attr raises on it.
      return given == BD_A_ATTRIBUTE || given == BD_A_NAME;
    case BD_K_KEY:
      return given == BD_A_KEY;
    default:
      return given == BD_A_TYPE;
  }
}

const BdValue* value_of(const BdArg& a) { return reinterpret_cast<const BdValue*>(a.word); }
BdValue* out_of(const BdArg& a) { return reinterpret_cast<BdValue*>(a.word); }

// The attribute of a direct read or write, for the object's class; 256 when
// the object's class has none of that name.
const MetaAttributeRecord* direct_attr(const BdArg& attr, const BdValue* object) {
  if (attr.kind != BD_A_ATTRIBUTE) err_raise(BD_ERR_INVALID);
  const void* p = reinterpret_cast<const void*>(attr.word);
  // The table that contains the address tells which record it is. An attribute record is used as
  // it stands; a name record still has to be looked up in the object's class.
  if (res_table_contains(p, META_T_ATTRIBUTE)) return static_cast<const MetaAttributeRecord*>(p);
  const MetaAttributeRecord* a = nullptr;
  if (res_table_contains(p, META_T_ATTR_NAME)) {
    const MetaClassRecord* cls = bd_obj_class(object);
    if (cls) a = bd_name_attr_for_class(cls, static_cast<const MetaAttrNameRecord*>(p));
  }
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

}  // namespace

uint16_t bd_op_v(uint16_t opcode, const BdArg* operands, uint16_t count) {
  // The range test comes first because the count test indexes the table with the opcode.
  if (opcode >= BD_OPCODE_COUNT || count != bd_opcode_table[opcode].operand_count) err_raise(BD_ERR_INVALID);
  for (uint16_t i = 0; i < count; ++i)
    if (!fits(opcode, i, operands[i].kind)) err_raise(BD_ERR_INVALID);
  if (bd_prog_building()) {
    bd_prog_append(opcode, operands, count);
    return 0;
  }
  // This precedes the tagged test, so bd_ajouter outside building raises BD_ERR_ARENA_CLOSED even
  // when an operand is tagged.
  switch (opcode) {
    case bd_detruire:
    case bd_consulter:
    case bd_modifier:
    case bd_eq:
    case bd_ne:
    case bd_like:
    case bd_dupl:
      break;
    default:
      err_raise(BD_ERR_ARENA_CLOSED);
  }
  for (uint16_t i = 0; i < count; ++i)
    if (operands[i].kind == BD_A_TAGGED) err_raise(BD_ERR_INVALID);
  switch (opcode) {
    case bd_detruire:
      bd_trans_begin();
      bd_service<BD_SVC_DELETE>(value_of(operands[0]));
      bd_trans_end();
      return 0;
    case bd_consulter: {
      BdValue* out = out_of(operands[2]);
      // Reading through a null object gives null rather than an error. The attribute is not
      // resolved in this case, and only the null flag of the output is set.
      if (value_of(operands[0])->null) {
        out->null = 1;
        return 0;
      }
      bd_service<BD_SVC_READ>(value_of(operands[0]), direct_attr(operands[1], value_of(operands[0])), out);
      return 0;
    }
    case bd_modifier: {
      // Resolved before any level is opened, so a bad attribute raises with the transaction depth
      // unchanged.
      const MetaAttributeRecord* attr = direct_attr(operands[1], value_of(operands[0]));
      // Inside an open transaction a level of the write's own would only
      // count the depth up and back, and an error leaving the write finds
      // the depth as it was: the enclosing level restores the rest.
      if (bd_trans_depth() != 0) {
        bd_service<BD_SVC_WRITE>(value_of(operands[0]), attr, out_of(operands[2]));
        return 0;
      }
      bd_trans_begin();
      bd_service<BD_SVC_WRITE>(value_of(operands[0]), attr, out_of(operands[2]));
      bd_trans_end();
      return 0;
    }
    case bd_eq:
      return bd_value_compare(value_of(operands[0]), value_of(operands[1])) == 0;
    case bd_ne:
      return bd_value_compare(value_of(operands[0]), value_of(operands[1])) != 0;
    case bd_like:
      return bd_service<BD_SVC_LIKE>(value_of(operands[0]), value_of(operands[1]));
    case bd_dupl:
      bd_service<BD_SVC_COPY>(out_of(operands[0]), value_of(operands[1]));
      return 0;
    default:
      err_raise(BD_ERR_ARENA_CLOSED);
  }
}

void bd_get_attrs(const BdValue* object, std::initializer_list<BdAttrOut> pairs) {
  for (const BdAttrOut& p : pairs) bd_op(bd_consulter, object, p.attribute, p.value);
}

void bd_set_attrs(const BdValue* object, std::initializer_list<BdAttrOut> pairs) {
  // Outside an open transaction each write gets a level of its own: if the third of three raises,
  // the first two have already ended theirs. A caller that needs them to stand or fall together
  // opens a transaction around the call.
  for (const BdAttrOut& p : pairs) bd_op(bd_modifier, object, p.attribute, static_cast<const BdValue*>(p.value));
}
