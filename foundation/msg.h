// msg: the message-template formatter through which every composed text goes.
//
// msg_format copies a template into a buffer while its directives insert the
// arguments that follow it on the call (at most ten, numbered 0-9):
//   "%n"         argument n, a text
//   "%" conv n   argument n converted by a named converter ("%ui0", "%d1" ...)
//   "^n"         argument n, a database value, by its type's to-text routine;
//                nothing when it is null
//   "$n"         the line terminator (STRING 3050, loaded by val_module_init)
//   "%%" "^^" "$$"  the character itself; one that ends the template too
// "<" flags ">" after "%" or "^" transforms the inserted text (U upper, l lower,
// a accents stripped, c non-alphanumerics to "_", T capitalised, I = Uac,
// i = lac). The output always ends with a NUL and holds at most size - 1
// characters; what does not fit is cut silently. A template that the
// arguments cannot serve raises MSG_ERR_TEMPLATE: "$" before anything but "n",
// an unclosed "<", a converter without its digit, a directive naming an absent
// argument or one of another kind than its converter reads (an integer must
// also lie in the converter's range). Arguments are held by value, except
// texts, dates and database values, which are held by address for the call.
// Start with msg_format_va.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "foundation/err.h"
#include "foundation/intl.h"

struct BdValue;  // the database's typed value

constexpr ErrCode MSG_ERR_TEMPLATE = 2560;
constexpr int MSG_ARG_MAX = 10;
constexpr size_t MSG_WORK_BUFFER = 242;  // what one converted argument may fill
constexpr size_t MSG_LINE_END_SIZE = 3;  // the line terminator and its NUL
constexpr uint16_t MSG_LINE_END_STRING = 3050;

// One argument of a template.
enum MsgArgKind : uint8_t { MSG_ARG_ABSENT, MSG_ARG_TEXT, MSG_ARG_CHAR, MSG_ARG_INT, MSG_ARG_REAL, MSG_ARG_DATE, MSG_ARG_BD_VALUE };

class MsgArg {
 public:
  MsgArg() = default;
  MsgArg(const char* text) : kind_(MSG_ARG_TEXT), text_(text) {}
  MsgArg(char c) : kind_(MSG_ARG_CHAR), int_(static_cast<uint8_t>(c)) {}
  MsgArg(unsigned char c) : kind_(MSG_ARG_CHAR), int_(c) {}
  // Exactly a bool: a pointer of another kind must not pass for one.
  template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
  MsgArg(B v) : kind_(MSG_ARG_INT), int_(v ? 1 : 0) {}
  MsgArg(int16_t v) : kind_(MSG_ARG_INT), int_(v) {}
  MsgArg(uint16_t v) : kind_(MSG_ARG_INT), int_(v) {}
  MsgArg(int32_t v) : kind_(MSG_ARG_INT), int_(v) {}
  MsgArg(uint32_t v) : kind_(MSG_ARG_INT), int_(v) {}
  MsgArg(float v) : kind_(MSG_ARG_REAL), real_(v) {}
  MsgArg(double v) : kind_(MSG_ARG_REAL), real_(v) {}
  MsgArg(const DateTime& d) : kind_(MSG_ARG_DATE), date_(&d) {}
  MsgArg(const BdValue* v) : kind_(MSG_ARG_BD_VALUE), value_(v) {}

  MsgArgKind kind() const { return kind_; }
  const char* text() const { return text_; }
  int64_t integer() const { return int_; }
  double real() const { return real_; }
  const DateTime* date() const { return date_; }
  const BdValue* value() const { return value_; }

 private:
  MsgArgKind kind_ = MSG_ARG_ABSENT;
  const char* text_ = nullptr;
  int64_t int_ = 0;
  double real_ = 0;
  const DateTime* date_ = nullptr;
  const BdValue* value_ = nullptr;
};

// The arguments of one call, numbered from 0.
struct MsgArgList {
  MsgArg args[MSG_ARG_MAX];
  int count = 0;
  MsgArgList() = default;
  MsgArgList(std::initializer_list<MsgArg> list);  // raises 2560 above ten
};

// Formatting.
void msg_format_va(char* buffer, size_t size, const char* tmpl, const MsgArgList& args);

template <class... Args>
void msg_format(char* buffer, size_t size, const char* tmpl, const Args&... args) {
  static_assert(sizeof...(Args) <= MSG_ARG_MAX, "a template takes at most ten arguments");
  msg_format_va(buffer, size, tmpl, MsgArgList{MsgArg(args)...});
}

// Database values. The object database sets the hook: it writes the text of a
// value into the buffer by its type's to-text routine and answers 1, or answers
// 0 for a null value. The default raises 361: without the database no value has
// a type to convert it.
extern uint16_t (*msg_bd_value_text_hook)(const BdValue* value, char* buffer, size_t size);

// The module (entry 6 of the module table: base utilities).
void val_module_init();  // loads the line terminator from STRING 3050; raises 1282 without it
void val_module_term();
