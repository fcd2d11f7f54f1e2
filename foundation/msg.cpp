/*
 * Copies a template into the caller's buffer one character at a time and replaces its directives
 * with text made from the arguments. msg_format_va puts an Output over the buffer and lets a
 * Formatter walk the template; the Formatter branches on "%", "^" and "$", and whatever they
 * produce goes through the Output, which cuts at the buffer's end. A named converter first renders
 * into a work buffer, and the flags are applied when that text is inserted. The line terminator is
 * shared by all calls, so val_module_init has to run before "$n" is used.
 */
#include "foundation/msg.h"

#include <cstring>
#include <limits>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"

namespace {

char g_line_end[MSG_LINE_END_SIZE] = "";

// Never returns; the result type only matches the hook's signature.
uint16_t bd_value_text_default(const BdValue*, char*, size_t) { err_raise(VAL_ERR_NO_TO_TEXT); }

[[noreturn]] void bad_template() { err_raise(MSG_ERR_TEMPLATE); }

// The integer of an argument that a converter of range [lo, hi] reads.
int64_t integer_in(const MsgArg& a, int64_t lo, int64_t hi) {
  // The kind is tested first because integer() answers 0 for a text or a real, which would pass
  // the range test.
  if (a.kind() != MSG_ARG_INT || a.integer() < lo || a.integer() > hi) bad_template();
  return a.integer();
}

// to_text reads its value through an address, so v must have exactly the type T. The range test
// makes the cast lossless: for uint16_t, 65535 passes while 65536 and -1 raise.
template <class T>
void convert_integer(char* out, size_t size, const MsgArg& a, ValToText to_text) {
  T v = static_cast<T>(integer_in(a, INT64_C(0) + std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  to_text(out, size, &v);
}

void convert_char(char* out, size_t size, const MsgArg& a) {
  if (a.kind() != MSG_ARG_CHAR && a.kind() != MSG_ARG_INT) bad_template();
  // Integers from -128 to 255 cover signed and unsigned characters; -1 and 255 give the same one.
  uint8_t c = static_cast<uint8_t>(a.kind() == MSG_ARG_CHAR ? a.integer() : integer_in(a, INT8_MIN, UINT8_MAX));
  char_to_str(out, size, &c);
}

void convert_text_block(char* out, size_t size, const MsgArg& a) {
  MmHandle h = static_cast<MmHandle>(integer_in(a, 0, UINT32_MAX));
  chaine_to_str(out, size, &h);
}

void convert_real(char* out, size_t size, const MsgArg& a) {
  if (a.kind() != MSG_ARG_REAL) bad_template();
  float v = static_cast<float>(a.real());
  real_to_str(out, size, &v);
}

void convert_dreal(char* out, size_t size, const MsgArg& a) {
  if (a.kind() != MSG_ARG_REAL) bad_template();
  double v = a.real();
  dreal_to_str(out, size, &v);
}

void convert_bool(char* out, size_t size, const MsgArg& a) {
  // The full range leaves only the kind to test; a value such as -5 becomes 1.
  uint16_t v = integer_in(a, INT64_MIN, INT64_MAX) != 0 ? 1 : 0;
  bool_to_str(out, size, &v);
}

void convert_text(char* out, size_t size, const MsgArg& a) {
  if (a.kind() != MSG_ARG_TEXT) bad_template();
  // A null pointer counts as an empty text. "%s0" passes through the work buffer and so keeps at
  // most 241 characters, a limit "%0" does not have.
  val_text_copy(out, a.text() ? a.text() : "", size);
}

void convert_date(char* out, size_t size, const MsgArg& a) {
  if (a.kind() != MSG_ARG_DATE) bad_template();
  date_to_str(out, size, a.date());
}

// The converters, tried in this order; the first whose name is a prefix of the
// template there wins, so "ch" goes before "c", "id" before "i", "di" and "dr"
// before "d".
struct Converter {
  const char* name;
  void (*convert)(char* out, size_t size, const MsgArg& a);
};

const Converter kConverters[] = {
    {"ch", convert_text_block},
    {"c", convert_char},
    {"uc", convert_char},
    {"id", convert_text_block},
    {"i", [](char* o, size_t s, const MsgArg& a) { convert_integer<int16_t>(o, s, a, int_to_str); }},
    {"ui", [](char* o, size_t s, const MsgArg& a) { convert_integer<uint16_t>(o, s, a, uint_to_str); }},
    {"di", [](char* o, size_t s, const MsgArg& a) { convert_integer<int32_t>(o, s, a, dint_to_str); }},
    {"udi", [](char* o, size_t s, const MsgArg& a) { convert_integer<uint32_t>(o, s, a, udint_to_str); }},
    {"r", convert_real},
    {"dr", convert_dreal},
    {"b", convert_bool},
    {"s", convert_text},
    {"d", convert_date},
};

// Looks at the name alone and leaves the digit to percent(): "%dint0" matches "di", then raises
// there at the "n".
const Converter* converter_at(const char* t) {
  for (const Converter& c : kConverters)
    if (std::strncmp(t, c.name, std::strlen(c.name)) == 0) return &c;
  return nullptr;
}

// The transform flags of the letters between "<" and ">".
uint16_t flag_of(char letter) {
  switch (letter) {
    case 'U': return COLL_TO_UPPER;
    case 'l': return COLL_TO_LOWER;
    case 'a': return COLL_UNACCENT;
    case 'c': return COLL_UNDERSCORE;
    case 'T': return COLL_CAPITALISE;
    case 'I': return COLL_TO_UPPER | COLL_UNACCENT | COLL_UNDERSCORE;
    case 'i': return COLL_TO_LOWER | COLL_UNACCENT | COLL_UNDERSCORE;
    default: return 0;  // other letters are ignored
  }
}

bool is_digit(char c) { return coll_is(static_cast<uint8_t>(c), COLL_CT_DIGIT); }

// The output of one call: the buffer and the room left in it.
class Output {
 public:
  // The text stays NUL-terminated at every step, also when a raise ends the call.
  Output(char* buffer, size_t size) : buffer_(buffer), room_(size - 1) { buffer_[0] = 0; }
  // run() stops on this, so directives beyond the cut are not read and cannot raise.
  bool full() const { return room_ == 0; }
  void put(char c) {
    buffer_[used_++] = c;
    buffer_[used_] = 0;
    --room_;
  }
  void insert(const char* text, uint16_t flags) {
    // Both copies get the free room plus the NUL, and used_ + room_ stays size - 1. With size 10
    // and 3 characters written, room_ is 6 and the copy gets 7.
    size_t n = flags ? coll_convert_copy(buffer_ + used_, room_ + 1, flags, text)
                     : val_text_copy(buffer_ + used_, text, room_ + 1);
    used_ += n;
    room_ -= n;
  }
 private:
  char* buffer_;
  size_t room_;
  size_t used_ = 0;
};

class Formatter {
 public:
  Formatter(Output& out, const char* tmpl, const MsgArgList& args) : out_(out), t_(tmpl), args_(args) {}

  void run() {
    while (*t_ && !out_.full()) {
      char c = *t_++;
      // Handling the last character here means the directive methods start with at least one
      // character to read.
      if ((c == '%' || c == '^' || c == '$') && (*t_ == c || *t_ == 0)) {
        out_.put(c);
        if (*t_) ++t_;
      } else if (c == '$') {
        line_end();
      } else if (c == '%') {
        percent();
      } else if (c == '^') {
        caret();
      } else {
        out_.put(c);
      }
    }
  }

 private:
  void line_end() {
    if (*t_ != 'n') bad_template();
    ++t_;
    out_.insert(g_line_end, 0);
  }

  void percent() {
    uint16_t flags = read_flags();
    if (is_digit(*t_)) {
      const MsgArg& a = arg(*t_++);
      if (a.kind() != MSG_ARG_TEXT) bad_template();
      out_.insert(a.text() ? a.text() : "", flags);
      return;
    }
    const Converter* conv = converter_at(t_);
    // An unknown name inserts nothing and loses one character: "%x!" puts out "!".
    if (!conv) {
      if (*t_) ++t_;  // the place of the digit
      return;
    }
    t_ += std::strlen(conv->name);
    if (!is_digit(*t_)) bad_template();
    char work[MSG_WORK_BUFFER];
    conv->convert(work, sizeof work, arg(*t_++));
    out_.insert(work, flags);
  }

  void caret() {
    uint16_t flags = read_flags();
    if (!is_digit(*t_)) {
      if (*t_) ++t_;  // the place of the digit
      return;
    }
    const MsgArg& a = arg(*t_++);
    // A null pointer raises, whereas a null value, for which the hook answers 0, inserts nothing.
    if (a.kind() != MSG_ARG_BD_VALUE || !a.value()) bad_template();
    char work[MSG_WORK_BUFFER];
    if (msg_bd_value_text_hook(a.value(), work, sizeof work)) out_.insert(work, flags);
  }

  uint16_t read_flags() {
    if (*t_ != '<') return 0;
    uint16_t flags = 0;
    for (++t_; *t_ != '>'; ++t_) {
      // Tested before each step, so the cursor cannot run past the template's end.
      if (!*t_) bad_template();
      flags |= flag_of(*t_);
    }
    ++t_;
    return flags;
  }

  // Callers test is_digit first, so only the upper bound is checked; with two arguments "%2"
  // raises.
  const MsgArg& arg(char digit) {
    int n = digit - '0';
    if (n >= args_.count || args_.args[n].kind() == MSG_ARG_ABSENT) bad_template();
    return args_.args[n];
  }

  Output& out_;
  const char* t_;
  const MsgArgList& args_;
};

}  // namespace

uint16_t (*msg_bd_value_text_hook)(const BdValue*, char*, size_t) = bd_value_text_default;

MsgArgList::MsgArgList(std::initializer_list<MsgArg> list) {
  if (list.size() > MSG_ARG_MAX) bad_template();
  for (const MsgArg& a : list) args[count++] = a;
}

void msg_format_va(char* buffer, size_t size, const char* tmpl, const MsgArgList& args) {
  // Must precede the Output, whose size - 1 would wrap around to a huge room.
  if (size == 0) return;
  val_check_buffer(buffer);
  Output out(buffer, size);
  Formatter(out, tmpl, args).run();
}

void val_module_init() { res_load_string(g_line_end, sizeof g_line_end, MSG_LINE_END_STRING); }

void val_module_term() {}
