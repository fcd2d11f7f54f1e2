// The database statements of test scripts: one database operation per BD_
// statement, with operands written as tokens; one-shot programs built
// between BD_LOOP_BEGIN and BD_LOOP whose rows run the loop's body with the
// named parameters bound as variables; and BD_FIND, which looks an object up
// by its identifier; and BD_SWITCH, which makes another open model's base
// current, found by its project's name. Objects reach a script only as checked ids ("O" and a
// number) that this file hands out: an id names the object that was live in
// the base, under the unique stamp, that it was handed out for, so a stale
// or made-up id is a script error and never a use of whatever the memory now
// holds.

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "devtools/rap_interp.h"
#include "devtools/rap_statements.h"
#include "foundation/coll.h"
#include "foundation/date.h"
#include "objectdb/base.h"
#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"

namespace {

constexpr uint16_t kMaxParameters = 10;
constexpr size_t kParameterNameMax = 19;
constexpr uint16_t kMaxKeyValues = 5;
constexpr char kObjectIdMark = 'O';
constexpr const char* kObjectTypeName = "II";

struct RapParameter {
  BdValueRoom value{};
  std::string name;
};

// An object handed out to the script.
struct RapObject {
  BdObjectKey key{};
  MmHandle base = 0;
  DateStamp stamp{};
};

struct RapBd {
  RapParameter parameters[kMaxParameters];
  uint16_t parameter_count = 0;
  bool building = false;
  BdCursor cursor = nullptr;
  std::deque<BdValueRoom> constants;  // values the operands point at
  std::vector<RapObject> objects;     // index: the number of an object id
};

RapBd g_bd;

// Object ids.

bool same_stamp(const DateStamp& a, const DateStamp& b) { return std::memcmp(&a, &b, DATE_STAMP_SIZE) == 0; }

std::string object_id(const BdValue* key) {
  MmHandle handle = bd_key_handle(key);
  MmHandle base = bd_base_current();
  DateStamp stamp = *bd_obj_unique_id(key);
  for (size_t i = 0; i < g_bd.objects.size(); ++i) {
    const RapObject& o = g_bd.objects[i];
    if (bd_key_handle(&o.key) == handle && o.base == base && same_stamp(o.stamp, stamp))
      return kObjectIdMark + std::to_string(i);
  }
  RapObject o;
  bd_key_set(&o.key, handle);
  o.base = base;
  o.stamp = stamp;
  g_bd.objects.push_back(o);
  return kObjectIdMark + std::to_string(g_bd.objects.size() - 1);
}

// The object of an id: live, in the current base, with the stamp it had.
const BdObjectKey* object_of_id(const std::string& id) {
  if (id.size() < 2 || id[0] != kObjectIdMark || id.find_first_not_of("0123456789", 1) != std::string::npos ||
      id.size() > 10)
    return nullptr;
  size_t n = std::stoul(id.substr(1));
  if (n >= g_bd.objects.size()) return nullptr;
  const RapObject& o = g_bd.objects[n];
  if (o.base != bd_base_current() || bd_obj_is_live(&o.key) != 1) return nullptr;
  if (!same_stamp(*bd_obj_unique_id(&o.key), o.stamp)) return nullptr;
  return &o.key;
}

// The text of a value for a variable: an object as its id.
std::string value_text(const BdValue* value) {
  if (!value->null && value->type == VAL_CONN_1 && bd_obj_is_live(value) == 1) return object_id(value);
  char text[RAP_MESSAGE_MAX + 1];
  bd_value_format(text, sizeof text, value, 0);
  return text;
}

// Operands.

[[noreturn]] void bad_operand(const RapToken& token) {
  rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_BD_OPERAND, token.c_str());
  err_raise(RAP_E_ABORT);
}

BdValue* parameter(const std::string& name, const RapToken& token) {
  if (name.empty() || name.size() > kParameterNameMax) bad_operand(token);
  for (uint16_t i = 0; i < g_bd.parameter_count; ++i)
    if (g_bd.parameters[i].name == name) return &g_bd.parameters[i].value;
  if (g_bd.parameter_count == kMaxParameters) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_TOO_MANY_PARAMETERS, "");
  RapParameter& p = g_bd.parameters[g_bd.parameter_count++];
  p.name = name;
  p.value = BdValueRoom{};
  p.value.null = 1;
  return &p.value;
}

// A constant: in the program while one is built, else a value kept for the play.
BdArg constant(const BdValueRoom& value) {
  g_bd.constants.push_back(value);
  const BdValue* kept = &g_bd.constants.back();
  if (g_bd.building) return bd_operand(bd_prog_const(kept));
  return bd_operand(kept);
}

// A direct write gives a text constant's block to the object written: the
// play must no longer release it.
void forget_written_constant(const BdArg& arg) {
  for (BdValueRoom& v : g_bd.constants)
    if (reinterpret_cast<uintptr_t>(static_cast<const BdValue*>(&v)) == arg.word) {
      v = BdValueRoom{};
      v.null = 1;
    }
}

BdArg constant_operand(const std::string& rest, const RapToken& token) {
  BdValueRoom v{};
  v.null = 1;
  if (rest.empty()) return constant(v);
  std::string type_name, text = rest;
  size_t dot = rest.find('.');
  if (dot != std::string::npos) type_name = rest.substr(0, dot), text = rest.substr(dot + 1);
  if (!text.empty() && text[0] == '$') {
    std::string value;
    if (!rap_var_find(text.c_str() + 1, &value)) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_VARIABLE, text.c_str() + 1);
    text = value;
  }
  if (type_name.empty()) {
    MmHandle h = val_text_new(text.c_str());
    bd_value_set(&v, VAL_CHAINE, &h);
    return constant(v);
  }
  if (type_name == kObjectTypeName) {
    const BdObjectKey* o = object_of_id(text);
    if (!o) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_OBJECT, text.c_str());
    std::memcpy(&v, o, sizeof *o);
    return constant(v);
  }
  const MetaTypeRecord* type = bd_type_by_name(type_name.c_str());
  const MetaRoutineRecord* from = type ? type->from_text() : nullptr;
  if (!from || !from->routine()) bad_operand(token);
  uint8_t payload[BD_WIDEST] = {};
  reinterpret_cast<ValFromText>(from->routine())(payload, text.c_str());
  bd_value_set(&v, type->code(), payload);
  return constant(v);
}

BdArg operand(const RapToken& token) {
  const std::string& t = token.text;
  if (t.size() < 2 || t[1] != '.') bad_operand(token);
  std::string rest = t.substr(2);
  switch (t[0]) {
    case 'a':
    case 'A':
      if (const MetaAttrNameRecord* a = bd_attr_name_find(rest.c_str())) return bd_operand(a);
      break;
    case 'c':
    case 'C':
      if (const MetaClassRecord* c = bd_class_by_name(rest.c_str())) return bd_operand(c);
      break;
    case 'p':
    case 'P': return bd_operand(static_cast<const BdValue*>(parameter(rest, token)));
    case 't':
    case 'T':
      if (!rest.empty() && rest.size() <= 4 && rest.find_first_not_of("0123456789") == std::string::npos)
        return bd_operand(bd_tmp(static_cast<uint16_t>(std::stoul(rest))));
      break;
    case '@': return constant_operand(rest, token);
    default: break;
  }
  bad_operand(token);
}

// The operands up to the end of the statement's line.
std::vector<BdArg> line_operands(const RapToken& word) {
  std::vector<BdArg> out;
  bool last = word.last_on_line;
  while (!last) {
    RapToken t;
    if (!rap_next_token(&t)) break;
    last = t.last_on_line;
    out.push_back(operand(t));
  }
  return out;
}

struct BdStatement {
  uint16_t opcode;
  uint16_t operands;
};

// By the keyword's subcode.
constexpr BdStatement kStatements[] = {
    {bd_ajouter, 2}, {bd_detruire, 1}, {bd_consulter, 3}, {bd_modifier, 3}, {bd_join, 3},
    {bd_join, 3},  // BD_OJOIN, then bd_outer
    {bd_outer, 0}, {bd_reverse, 0}, {bd_sjoin, 3}, {bd_stable, 2}, {bd_table, 2}, {bd_cmp, 3},
    {bd_eq, 2}, {bd_ne, 2}, {bd_ge, 2}, {bd_gt, 2}, {bd_le, 2}, {bd_lt, 2}, {bd_like, 2},
    {bd_and, 0}, {bd_or, 0}, {bd_not, 0}, {bd_asc, 1}, {bd_desc, 1}, {bd_sera_maj, 1},
    {bd_cast, 3}, {bd_dupl, 2}, {bd_continue, 0},
};
constexpr uint16_t kOjoin = 5;

// The row loop.

void close_cursor() {
  if (g_bd.cursor) bd_cursor_close(g_bd.cursor);
  g_bd.cursor = nullptr;
}

void end_program() {
  g_bd.building = false;
  g_bd.cursor = bd_prog_end();
}

// Step 1 of the loop: the next row runs the body, none skips it.
void next_row() {
  if (g_bd.cursor && bd_cursor_fetch(g_bd.cursor)) {
    rap_loop_push(RAP_SCOPE_BD_LOOP);
    for (uint16_t i = 0; i < g_bd.parameter_count; ++i)
      rap_var_assign(g_bd.parameters[i].name.c_str(), value_text(&g_bd.parameters[i].value));
    return;
  }
  close_cursor();
  rap_skip_block("BD_LOOP", "BD_LOOP_END", nullptr);
}

// The name of the current base's project; empty when it cannot be read.
std::string project_name() {
  std::string name;
  err_catch([&] {
    const MetaClassRecord* cls = bd_class_by_name("projet");
    const MetaAttributeRecord* nom = cls ? bd_class_attr_by_name(cls, "nom") : nullptr;
    BdObjectKey project{};
    if (!nom || !bd_prog_first(bd_generic_table, cls, static_cast<BdValue*>(&project))) return;
    BdValueRoom value{};  // the object's own text, not a copy
    bd_op(bd_consulter, static_cast<const BdValue*>(&project), nom, static_cast<BdValue*>(&value));
    if (!value.null) name = value_text(&value);
  });
  return name;
}

}  // namespace

uint16_t rap_stmt_bd_op(const RapToken& word, uint16_t subcode) {
  const BdStatement& s = kStatements[subcode];
  std::vector<BdArg> args = line_operands(word);
  if (args.size() != s.operands) bad_operand(word);
  bd_op_v(s.opcode, args.data(), s.operands);
  if (!g_bd.building && s.opcode == bd_modifier) forget_written_constant(args[2]);
  if (subcode == kOjoin) bd_op_v(bd_outer, nullptr, 0);
  return 1;
}

uint16_t rap_stmt_bd_loop(const RapToken& word, uint16_t subcode) {
  switch (subcode) {
    case RAP_BD_LOOP_BEGIN:
      close_cursor();
      bd_prog_begin(nullptr);
      g_bd.building = true;
      g_bd.parameter_count = 0;
      break;
    case RAP_BD_LOOP:
      if (g_bd.building) end_program();
      next_row();
      break;
    case RAP_BD_LOOP_END:
      if (g_bd.building) {
        end_program();
        close_cursor();
        break;
      }
      [[fallthrough]];
    case RAP_BD_LOOP_CONTINUE:
      rap_loop_pop(RAP_SCOPE_BD_LOOP, word);
      next_row();
      break;
    default:  // BD_LOOP_BREAK
      rap_loop_pop(RAP_SCOPE_BD_LOOP, word);
      close_cursor();
      rap_skip_block("BD_LOOP", "BD_LOOP_END", nullptr);
      break;
  }
  return 1;
}

uint16_t rap_stmt_bd_find(const RapToken&, uint16_t) {
  RapToken name;
  rap_next_token(&name);
  const MetaClassRecord* cls = bd_class_by_name(name.c_str());
  if (!cls) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_CLASS, name.c_str());
  const MetaKeyRecord* key = bd_class_identifier(cls);
  BdKeyPart parts[BD_IDENT_MAX];
  uint16_t count = key ? bd_key_parts(parts, key) : 0;
  const MetaAttributeRecord* link = key ? bd_key_link(key) : nullptr;
  std::vector<BdValueRoom> values;
  std::vector<const BdValue*> list;
  values.reserve(kMaxKeyValues);
  for (uint16_t i = 0; i < count && values.size() < kMaxKeyValues; ++i) {
    const MetaAttributeRecord* a = parts[i].attribute;
    if (a == link) continue;
    RapToken t;
    rap_next_token(&t);
    BdValueRoom v{};
    v.null = 1;
    if (!t.text.empty()) {
      if (a->type()->code() == VAL_CONN_1) {
        const BdObjectKey* o = object_of_id(t.text);
        if (!o) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_OBJECT, t.c_str());
        std::memcpy(&v, o, sizeof *o);
      } else {
        const MetaRoutineRecord* from = a->type()->from_text();
        if (!from || !from->routine()) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_NUMBER, t.c_str());
        uint8_t payload[BD_WIDEST] = {};
        reinterpret_cast<ValFromText>(from->routine())(payload, t.c_str());
        bd_value_set(&v, a->type()->code(), payload);
      }
    }
    values.push_back(v);
  }
  for (const BdValueRoom& v : values) list.push_back(&v);
  BdObjectKey owner{};
  owner.null = 1;
  if (link) {
    const MetaClassRecord* owner_class = bd_key_owner_class(key);
    if (!owner_class || !bd_prog_first(bd_generic_table, owner_class, static_cast<BdValue*>(&owner)))
      rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_RECORD, "");
  }
  BdObjectKey found{};
  uint16_t hit = key && bd_find_by_key_v(link ? &owner : nullptr, key, &found, list.data(), static_cast<uint16_t>(list.size()));
  for (BdValueRoom& v : values)
    if (v.type != VAL_CONN_1) bd_value_release(&v);
  if (!hit || found.null) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_RECORD, "");
  RapToken var;
  rap_next_token(&var);
  rap_var_assign(var.c_str(), object_id(&found));
  return 1;
}

uint16_t rap_stmt_bd_switch(const RapToken& word, uint16_t) {
  // Reading a project's name is a query of its own, which cannot be part of
  // a program being built.
  if (g_bd.building) bad_operand(word);
  RapToken wanted;
  rap_next_token(&wanted);
  MmHandle previous = bd_base_current();
  for (uint32_t i = 0; i < bd_base_count(); ++i) {
    bd_base_select(bd_base_at(i));
    if (coll_compare(project_name().c_str(), wanted.c_str(), COLL_TO_UPPER, 0) == 0) return 1;
  }
  bd_base_select(previous);
  rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_BASE, wanted.c_str());
  return 1;
}

void rap_bd_reset() {
  if (g_bd.building) err_catch([] { g_bd.cursor = bd_prog_end(); });
  g_bd.building = false;
  close_cursor();
  // The blocks of text constants are the play's; an object constant holds no reference.
  for (BdValueRoom& v : g_bd.constants)
    if (v.type != VAL_CONN_1) bd_value_release(&v);
  g_bd = RapBd{};
}
