// The interpreter core: the play, the statement loop and the keyword table,
// script files, scopes, variables, macros, operand readers and the report.

#include "devtools/rap_interp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devtools/rap_internal.h"
#include "devtools/rap_record.h"
#include "devtools/rap_statements.h"
#include "foundation/coll.h"
#include "foundation/intl.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "platform/msg.h"
#include "windowing/filedlg.h"
#include "windowing/rap.h"
#include "windowing/win.h"

namespace {

// The play's state.

struct RapScriptFile {
  std::string name;        // the name part of its path
  FileRef ref = nullptr;
  FILE* stream = nullptr;  // null while closed
  // The number of scopes that hold the file. At zero the stream is closed, but the entry stays in
  // the list, because scopes and macros refer to files by number.
  uint16_t open_count = 0;
};

struct RapScope {
  uint16_t kind = RAP_SCOPE_FILE;
  // When set, the scope works on its parent's variables and macros and hands their counts back
  // when popped; otherwise it has ranges of its own that are deleted with it.
  uint16_t share = 0;
  uint16_t file = 0;       // from 1; 0 for the base
  // Where reading goes on once the scope is current again; scope_switch brings it up to date when
  // it leaves the scope.
  long position = 0;
  // Ranges in g_play.macros and g_play.variables. A scope with ranges of its own starts where its
  // parent's end, so the innermost names stand last in both lists.
  size_t mac_first = 0, mac_count = 0;
  size_t var_first = 0, var_count = 0;
};

struct RapVariable {
  std::string name, value;
};

struct RapMacro {
  std::string name;
  uint16_t file;
  long position;           // just after the name on its DEF line
  uint16_t params;
};

struct RapPlay {
  FileRef main = nullptr;
  std::vector<RapScriptFile> files;
  std::vector<RapScope> scopes;
  // Index of the scope being read. The value 0 is the base, which has no file: nothing can be read
  // there and the statement loop stops.
  size_t current = 0;
  std::vector<RapVariable> variables;
  std::vector<RapMacro> macros;
  // Set by rap_stmt_def. The next rap_run_statement skips the body before it reads a word, so
  // defining a macro does not run it.
  bool def_pending = false;
  // A script error ended the play. The program's own error frames (a dialog's,
  // a window handler's) may catch the abort on its way out; from then on no
  // further statement runs and the hooks answer as a user who cancels, so
  // the abort still reaches the play.
  bool aborted = false;
  FileRef report_ref = nullptr;
  FILE* report = nullptr;
  uint32_t steps = 0;                    // statements since the limits were set
  int64_t limit_start = 0;               // elapsed seconds when they were set
  uint32_t step_limit = 0, time_limit = 0;
  size_t memory = 0;                     // bytes of the variables' names and values
  uint32_t memory_limit = 0;
  std::vector<pl::HWND> bound_windows;   // index: the number of a checked window id
};

RapPlay g_play;
// File offset of the last token read, from which an error report finds its line. Code that reads a
// token without rap_next_token has to set it itself if errors should point there.
long g_last_token_start = 0;
// These three are the defaults for coming plays; rap_play_script copies them into g_play, where a
// running play can change its own.
uint32_t g_step_limit = RAP_DEFAULT_STEP_LIMIT;
uint32_t g_time_limit = RAP_DEFAULT_TIME_LIMIT;
uint32_t g_memory_limit = RAP_DEFAULT_MEMORY_LIMIT;
std::string g_report_path;   // empty: beside the main script
// Kept outside g_play, so the path can still be asked for after tidy_play has reset the play.
std::string g_last_report;

constexpr char kWindowIdMark = 'W';
constexpr int kStarLine = 20;

// Keywords, variables and macros are all compared this way, so case makes no difference in any of
// them.
bool same_word(const char* a, const char* b) { return coll_compare(a, b, COLL_TO_UPPER, 0) == 0; }

// The reference points into a vector and is dead after the next push of a scope; take it again
// afterwards.
RapScope& current_scope() { return g_play.scopes[g_play.current]; }

// Messages.

std::string message_text(RapMessage m) {
  char text[RAP_MESSAGE_MAX + 1];
  res_list_string(text, sizeof text, RAP_LIST_MESSAGES, m);
  return text;
}

std::string formatted(RapMessage m, const char* a0, const char* a1 = "") {
  char out[RAP_MESSAGE_MAX + 1];
  msg_format(out, sizeof out, message_text(m).c_str(), a0, a1);
  return out;
}

void report(const std::string& text) {
  if (g_play.report) std::fputs(text.c_str(), g_play.report);
}

// The keyword table, sorted by name in the collation order, case ignored.

struct RapKeyword {
  const char* name;
  RapHandler handler;
  uint16_t subcode;
};

// find_keyword bisects this table, so a new word must go in at its sorted place or it may not be
// found. The subcode lets one handler serve several words: ADD, SUB, MUL and DIV are
// rap_stmt_arith with 0, 1, 2 and 3.
const RapKeyword kKeywords[] = {
    {"ADD", rap_stmt_arith, 0},
    {"BD_AJOUTER", rap_stmt_bd_op, 0},
    {"BD_AND", rap_stmt_bd_op, 19},
    {"BD_ASC", rap_stmt_bd_op, 22},
    {"BD_CAST", rap_stmt_bd_op, 25},
    {"BD_CMP", rap_stmt_bd_op, 11},
    {"BD_CONSULTER", rap_stmt_bd_op, 2},
    {"BD_CONTINUE", rap_stmt_bd_op, 27},
    {"BD_DESC", rap_stmt_bd_op, 23},
    {"BD_DETRUIRE", rap_stmt_bd_op, 1},
    {"BD_DUPL", rap_stmt_bd_op, 26},
    {"BD_EQ", rap_stmt_bd_op, 12},
    {"BD_FIND", rap_stmt_bd_find, 0},
    {"BD_GE", rap_stmt_bd_op, 14},
    {"BD_GT", rap_stmt_bd_op, 15},
    {"BD_JOIN", rap_stmt_bd_op, 4},
    {"BD_LE", rap_stmt_bd_op, 16},
    {"BD_LIKE", rap_stmt_bd_op, 18},
    {"BD_LOOP", rap_stmt_bd_loop, RAP_BD_LOOP},
    {"BD_LOOP_BEGIN", rap_stmt_bd_loop, RAP_BD_LOOP_BEGIN},
    {"BD_LOOP_BREAK", rap_stmt_bd_loop, RAP_BD_LOOP_BREAK},
    {"BD_LOOP_CONTINUE", rap_stmt_bd_loop, RAP_BD_LOOP_CONTINUE},
    {"BD_LOOP_END", rap_stmt_bd_loop, RAP_BD_LOOP_END},
    {"BD_LT", rap_stmt_bd_op, 17},
    {"BD_MODIFIER", rap_stmt_bd_op, 3},
    {"BD_NE", rap_stmt_bd_op, 13},
    {"BD_NOT", rap_stmt_bd_op, 21},
    {"BD_OJOIN", rap_stmt_bd_op, 5},
    {"BD_OR", rap_stmt_bd_op, 20},
    {"BD_OUTER", rap_stmt_bd_op, 6},
    {"BD_REVERSE", rap_stmt_bd_op, 7},
    {"BD_SERA_MAJ", rap_stmt_bd_op, 24},
    {"BD_SJOIN", rap_stmt_bd_op, 8},
    {"BD_STABLE", rap_stmt_bd_op, 9},
    {"BD_SWITCH", rap_stmt_bd_switch, 0},
    {"BD_TABLE", rap_stmt_bd_op, 10},
    {"BREAK", rap_stmt_loop, 2},
    {"CONTINUE", rap_stmt_loop, 3},
    {"DD", rap_stmt_dd, 0},
    {"DEF", rap_stmt_def, 0},
    {"DEF_END", rap_stmt_return, 0},
    {"DF", rap_stmt_df, 0},
    {"DIV", rap_stmt_arith, 3},
    {"DUMP", rap_stmt_dump, 0},
    {"ECRAN_TEST", rap_stmt_ecran_test, 0},
    {"ELSE", rap_stmt_if, 2},
    {"EQ", rap_stmt_compare, 1},
    {"FF", rap_stmt_ff, 0},
    {"FIND_ITEM", rap_stmt_find_item, 0},
    {"FIND_MENU", rap_stmt_find_menu, 0},
    {"FIND_POPUP", rap_stmt_find_menu, 1},
    {"FM", rap_stmt_fm, 0},
    {"GE", rap_stmt_compare, 2},
    {"GH", rap_stmt_gh, 0},
    {"GT", rap_stmt_compare, 3},
    {"IF", rap_stmt_if, 0},
    {"IF_DEF", rap_stmt_if, 1},
    {"IF_END", rap_stmt_if, 3},
    {"LE", rap_stmt_compare, 4},
    {"LIMIT", rap_stmt_limit, 0},
    {"LOCAL", rap_stmt_set, 0},
    {"LOOP", rap_stmt_loop, 0},
    {"LOOP_END", rap_stmt_loop, 1},
    {"LT", rap_stmt_compare, 5},
    {"MENU_WALK", rap_stmt_menu_walk, 0},
    {"MUL", rap_stmt_arith, 2},
    {"NE", rap_stmt_compare, 6},
    {"PRINT", rap_stmt_print, 0},
    {"RETURN", rap_stmt_return, 0},
    {"SET", rap_stmt_set, 0},
    {"STR_CAT", rap_stmt_str_cat, 0},
    {"SUB", rap_stmt_arith, 1},
    {"USE", rap_stmt_use, 0},
};

const RapKeyword* find_keyword(const char* word) {
  size_t low = 0, high = sizeof kKeywords / sizeof kKeywords[0];
  // The word, if present, lies in the half-open range from low to high. The comparison has to be
  // the one the table is sorted by; a plain byte comparison could turn the search the wrong way.
  while (low < high) {
    size_t mid = (low + high) / 2;
    int16_t c = coll_compare(word, kKeywords[mid].name, COLL_TO_UPPER, 0);
    if (c == 0) return &kKeywords[mid];
    if (c < 0) high = mid;
    else low = mid + 1;
  }
  return nullptr;
}

// Script files.

uint16_t file_open(FileRef ref) {
  char name[FILE_NAME_MAX];
  file_get_name(ref, name, sizeof name);
  if (std::strlen(name) > RAP_FILE_NAME_MAX) {
    // The reference is freed before the error is reported because rap_error raises for an abort
    // and does not come back; no list owns the reference yet.
    file_free(ref);
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NAME_TOO_LONG, name);
  }
  FILE* stream = nullptr;
  // The leading colons call the library's file_open; without them the name would be looked up in
  // this namespace first.
  if (err_catch([&] { stream = ::file_open(ref, FILE_MODE_READ); })) {
    file_free(ref);
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_CANNOT_OPEN, name);
  }
  // The count starts at 1 for the scope that the caller pushes next. The number returned is the
  // index plus one, which leaves 0 free to mean no file.
  g_play.files.push_back({name, ref, stream, 1});
  return static_cast<uint16_t>(g_play.files.size());
}

uint16_t file_reopen(uint16_t number) {
  RapScriptFile& f = g_play.files[number - 1];
  // A file can be closed while its macros live on: one run from inside another script shares its
  // parent's macros, so they outlast its own scope. Calling such a macro opens the file again
  // here.
  if (!f.stream && err_catch([&] { f.stream = ::file_open(f.ref, FILE_MODE_READ); })) {
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_CANNOT_REOPEN, f.name.c_str());
    return 0;
  }
  ++f.open_count;
  return 1;
}

void file_release(uint16_t number) {
  RapScriptFile& f = g_play.files[number - 1];
  // Loops and macros of one file read through the same stream, so it may be closed only when the
  // last of their scopes has gone.
  if (--f.open_count == 0 && f.stream) {
    file_close(f.ref);
    f.stream = nullptr;
  }
}

// Scopes.

void scope_switch(size_t to) {
  // Several scopes can share one stream and its single position, so the place is saved in the
  // scope being left and set again for the one being entered. The base has no file and is passed
  // over.
  if (g_play.current && g_rap.journal) current_scope().position = std::ftell(g_rap.journal);
  g_play.current = to;
  if (to == 0) {
    // With no journal, rap_next_token and rap_expect_word find nothing to read.
    g_rap.journal = nullptr;
    return;
  }
  RapScope& s = current_scope();
  g_rap.journal = g_play.files[s.file - 1].stream;
  std::fseek(g_rap.journal, s.position, SEEK_SET);
}

// Pushes the record of a scope on an open file.
void scope_record_push(uint16_t file, long position, uint16_t share) {
  if (g_play.scopes.size() >= RAP_MAX_SCOPES) {
    // The caller has already counted this scope as a user of the file. That count is given back
    // before the error is raised, since no scope will exist to release it.
    file_release(file);
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_TOO_MANY_SCOPES, "");
  }
  // The parent is read before the push below, which may move the vector and leave this reference
  // dangling.
  const RapScope& parent = current_scope();
  RapScope s;
  s.share = share;
  s.file = file;
  s.position = position;
  if (share) {
    s.mac_first = parent.mac_first, s.mac_count = parent.mac_count;
    s.var_first = parent.var_first, s.var_count = parent.var_count;
  } else {
    // A parent whose variables start at 2 and number 3 gives the new scope a range that starts at
    // 5 with a count of 0.
    s.mac_first = parent.mac_first + parent.mac_count;
    s.var_first = parent.var_first + parent.var_count;
  }
  g_play.scopes.push_back(s);
  scope_switch(g_play.scopes.size() - 1);
}

// Variables.

long find_variable(size_t first, size_t count, const char* name) {
  // The search runs from the end, so a name in an inner scope hides the same name further out. A
  // range over the whole list searches every scope in that order.
  for (size_t i = first + count; i > first; --i)
    if (same_word(g_play.variables[i - 1].name.c_str(), name)) return static_cast<long>(i - 1);
  return -1;
}

size_t size_of(const RapVariable& v) { return v.name.size() + v.value.size(); }

// The variables' memory once a variable of old_size bytes (its name and
// value) holds value; a value or a total past its limit is a script error,
// the variable left as it was.
void charge_memory(const char* name, size_t old_size, const std::string& value) {
  if (value.size() > RAP_VALUE_MAX) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_VALUE_TOO_LONG, name);
  // With 100 bytes in use, giving the variable AB a ten-character value in place of xyz makes 100
  // - 5 + 2 + 10 = 107. The old size is taken off first; it is part of the total, so the unsigned
  // result cannot wrap.
  size_t total = g_play.memory - old_size + std::strlen(name) + value.size();
  if (g_play.memory_limit && total > g_play.memory_limit)
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_MEMORY_LIMIT, std::to_string(g_play.memory_limit).c_str());
  // Reached only when both limits hold, because an abort raises out of rap_error; a refused value
  // leaves the total unchanged.
  g_play.memory = total;
}

void store_variable(size_t scope, bool search_all, const char* name, const std::string& value, bool may_create) {
  RapScope& s = g_play.scopes[scope];
  // Either all scopes are searched from the innermost outwards, or only the range of the given
  // scope.
  long at = search_all ? find_variable(0, g_play.variables.size(), name) : find_variable(s.var_first, s.var_count, name);
  if (at >= 0) {
    RapVariable& v = g_play.variables[static_cast<size_t>(at)];
    // Charged before the assignment, so that an error leaves value and total in agreement.
    charge_memory(v.name.c_str(), size_of(v), value);
    v.value = value;
    return;
  }
  if (!may_create) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_CANNOT_CREATE, name);
  charge_memory(name, 0, value);
  // The new variable goes to the end of its scope's range, and the count must grow with it, or
  // lookups within the scope and the cleanup on leaving it would miss the variable.
  g_play.variables.insert(g_play.variables.begin() + static_cast<long>(s.var_first + s.var_count), {name, value});
  ++s.var_count;
}

void substitute(const char* name, RapToken* token) {
  std::string value;
  // The token reader calls this through rap_substitute_hook. The whole text of the token is
  // replaced by the value, and an unknown name ends the play.
  if (!rap_var_find(name, &value)) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_VARIABLE, name);
  token->text = value;
}

// The reader has passed over the whole token: the error names its line.
void token_too_long(const RapToken& token) {
  g_last_token_start = token.start;
  rap_error(RAP_SEVERITY_ABORT, RAP_MSG_TOKEN_TOO_LONG, std::to_string(MM_MAX_BLOCK - 1).c_str());
}

// Macros.

long find_macro(size_t first, size_t count, const char* name) {
  for (size_t i = first + count; i > first; --i)
    if (same_word(g_play.macros[i - 1].name.c_str(), name)) return static_cast<long>(i - 1);
  return -1;
}

uint16_t call_macro(const RapToken& word) {
  long at = find_macro(0, g_play.macros.size(), word.c_str());
  if (at < 0) {
    // An unknown word is only a note: the rest of its line is skipped and the play goes on with
    // the next one.
    rap_error(RAP_SEVERITY_NOTE, RAP_MSG_UNEXPECTED, word.c_str());
    if (g_rap.journal) rap_skip_line(g_rap.journal, word);
    return 1;
  }
  // A copy, so that it does not depend on g_play.macros staying unchanged during the call.
  RapMacro m = g_play.macros[static_cast<size_t>(at)];
  size_t caller = g_play.current;
  // The new scope starts just after the macro's name on its DEF line, so the first tokens read in
  // it are the names of the parameters.
  if (!rap_scope_push_file(m.file, m.position, 0)) return 1;
  size_t macro = g_play.current;
  current_scope().kind = RAP_SCOPE_MACRO;
  for (uint16_t i = 0; i < m.params; ++i) {
    RapToken param;
    // Read without substitution: this token is the parameter's name, not a value.
    rap_read_token(g_rap.journal, &param, 0);
    std::string value;
    // A call with nothing after the macro's name gives its parameters empty values.
    if (!word.last_on_line) {
      // Names and arguments come from two places, so the reader goes back and forth. For a macro
      // with parameters A and B called with 1 and 2 it reads A, 1, B, 2, and scope_switch keeps
      // both places. The argument is read in the caller's scope and may itself be a variable.
      scope_switch(caller);
      RapToken argument;
      if (rap_next_token(&argument)) value = argument.text;
      scope_switch(macro);
    }
    store_variable(macro, false, param.c_str(), value, true);
  }
  return 1;
}

// Limits.

void check_limits() {
  ++g_play.steps;
  // The count is raised first, so a limit of 3 lets three statements run and aborts at the fourth.
  // A limit of 0 means none, for the time as well.
  if (g_play.step_limit && g_play.steps > g_play.step_limit)
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_STEP_LIMIT, std::to_string(g_play.step_limit).c_str());
  if (g_play.time_limit && rap_elapsed() - g_play.limit_start >= static_cast<int64_t>(g_play.time_limit))
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_TIME_LIMIT, std::to_string(g_play.time_limit).c_str());
}

// The report's dump: the lines around the last token read.

std::vector<std::string> lines_around(FILE* stream, long at, uint32_t* line_number) {
  // The scan moves the stream that the script is being read from, so the place is kept and
  // restored before returning; a note would otherwise make the play continue somewhere else.
  long keep = std::ftell(stream);
  std::fseek(stream, 0, SEEK_SET);
  std::vector<std::string> lines(1);
  uint32_t found = 0;
  long pos = 0;
  int c;
  for (; (c = std::getc(stream)) != EOF; ++pos) {
    // Every byte counts in pos, carriage returns included, so that it matches the token's file
    // offset. The line number is the count of lines begun so far.
    if (pos == at) found = static_cast<uint32_t>(lines.size());
    if (c == '\n') {
      // One line past the one sought is complete, which is all the report shows, so the rest of
      // the file is not read.
      if (found && lines.size() > found) break;
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back().push_back(static_cast<char>(c));
    }
  }
  if (c == EOF && lines.size() > 1 && lines.back().empty()) lines.pop_back();  // after the last line end
  // An offset at or past the end of the file is taken as the last line.
  if (!found) found = static_cast<uint32_t>(lines.size());
  std::fseek(stream, keep, SEEK_SET);
  *line_number = found;
  std::vector<std::string> out;
  for (uint32_t i = found > 1 ? found - 1 : 1; i <= found + 1 && i <= lines.size(); ++i) out.push_back(lines[i - 1]);
  return out;
}

// Parsing numbers strictly: the whole token, within the type's range.
bool parse_number(const std::string& text, int base, long long low, long long high, long long* out) {
  // strtoll would turn an empty text into 0 without an error.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, base);
  // errno catches a number too large for long long, and *end catches trailing characters, so "12a"
  // is refused instead of being read as 12.
  if (errno || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

long long read_number(int base, long long low, long long high) {
  RapToken t;
  long long v = 0;
  // The end of the script counts as a bad number too. The error is an abort, so a caller gets back
  // only values within its range.
  if (!rap_next_token(&t) || !parse_number(t.text, base, low, high, &v))
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_NUMBER, t.c_str());
  return v;
}

void tidy_play() {
  rap_bd_reset();
  // The references have to be freed before g_play is reset, because the reset drops the only list
  // of them.
  for (RapScriptFile& f : g_play.files) file_free(f.ref);
  if (g_play.report_ref) file_free(g_play.report_ref);
  if (g_play.main) file_free(g_play.main);
  // This also clears the aborted flag, without which every later statement would raise again.
  g_play = RapPlay{};
  g_rap.journal = nullptr;
  rap_substitute_hook = nullptr;
  rap_too_long_hook = nullptr;
  rap_playing = 0;
}

void open_report() {
  if (g_report_path.empty()) file_make_sibling(&g_play.report_ref, g_play.main, RAP_REPORT_NAME);
  else g_play.report_ref = file_from_path(g_report_path.c_str());
  char path[FILE_PATH_MAX];
  file_get_path(g_play.report_ref, path, sizeof path, 1);
  // Noted before the file is created, so the path is known even when creating it fails.
  g_last_report = path;
  g_play.report = file_open_anew(g_play.report_ref);
  report("\n");
}

}  // namespace

// Playing.

void rap_set_limits(uint32_t steps, uint32_t seconds) {
  // Taken up by the next play; one that is running keeps its limits. rap_limit_play is the call
  // that changes those.
  g_step_limit = steps;
  g_time_limit = seconds;
}

void rap_set_memory_limit(uint32_t bytes) { g_memory_limit = bytes; }

void rap_set_report_path(const std::string& path) { g_report_path = path; }

const std::string& rap_last_report() { return g_last_report; }

void rap_limit_play(uint32_t steps, uint32_t seconds) {
  g_play.step_limit = steps;
  g_play.time_limit = seconds;
  // Counting starts afresh from here, so statements and time already spent do not count against
  // the new limits. A 0 lifts that limit.
  g_play.steps = 0;
  g_play.limit_start = rap_elapsed();
}

void rap_play(uint16_t timing) {
  if (rap_recording || rap_playing) return;
  FileType text = file_type_from_list(FILE_TYPE_LIST_TEXT);
  FileRef chosen = nullptr;
  uint16_t answer = dlg_open_file(&chosen, nullptr, 1, &text);
  file_type_free(text);
  // The chosen reference passes to rap_play_script, which sees to its release.
  if (answer) rap_play_script(chosen, timing);
}

ErrCode rap_play_script(FileRef script, uint16_t timing) {
  if (rap_recording || rap_playing) {
    // The script belongs to this function even when it refuses to play, so it is freed here;
    // otherwise tidy_play frees it as g_play.main.
    file_free(script);
    return 0;
  }
  rap_playing = 1;
  g_play = RapPlay{};
  g_play.main = script;
  // The base scope, which has to be at index 0 before anything is pushed: new scopes take their
  // ranges from their parent, and an index of 0 means that nothing is being read.
  g_play.scopes.emplace_back();
  g_play.step_limit = g_step_limit;
  g_play.time_limit = g_time_limit;
  g_play.memory_limit = g_memory_limit;
  g_rap.origin = rap_clock();
  g_rap.playback_timing = timing;
  g_rap.journal_timing = 0;
  g_rap.modal_level = 1;
  rap_substitute_hook = substitute;
  rap_too_long_hook = token_too_long;
  // Opening the report is inside the catch as well, so a failure there still reaches tidy_play.
  ErrCode code = err_catch([] {
    open_report();
    rap_run_file(nullptr);
  });
  tidy_play();
  // A script's own abort is an ordinary result and is returned. Any other error is raised again,
  // but only after the play's state has been taken down.
  if (code && code != RAP_E_ABORT) err_raise(code);
  return code;
}

namespace {

std::string g_start_script;
int g_start_result = RAP_START_PASSED;

void play_start_script(pl::HWND, pl::UINT, pl::UINT timer, pl::DWORD) {
  // A timer repeats until it is killed. It goes before the play, because the script may dispatch
  // messages and the timer would fire again in the middle of it.
  pl::KillTimer(0, timer);
  // A nonzero return is a script that aborted. An error raised out of the play, or while the path
  // is turned into a file, is caught and gives RAP_START_FAILED instead.
  ErrCode code = err_catch([] { g_start_result = rap_play_script(file_from_path(g_start_script.c_str()), 0) ? RAP_START_ABORTED : RAP_START_PASSED; });
  if (code) g_start_result = RAP_START_FAILED;
  // Reached after a pass, an abort and a failure alike, so a program started with a script ends by
  // itself.
  win_quit();
}

}  // namespace

void rap_play_at_start(const char* path) {
  g_start_script = path;
  g_start_result = RAP_START_PASSED;
  // A timer is taken only when nothing else waits, so the script starts
  // after the start-up's own events and paints.
  pl::SetTimer(0, 0, 0, play_start_script);
}

int rap_start_result() { return g_start_result; }

// The statement loop.

uint16_t rap_run_file(const char* name) {
  FileRef ref = nullptr;
  const char* shown = name ? name : "";
  char path[FILE_PATH_MAX];
  file_get_path(g_play.main, path, sizeof path, 1);
  if (err_catch([&] {
        // A name is taken in the main script's folder. Without one the main script is opened
        // through a second reference made from its path, because tidy_play frees g_play.main and
        // the references in the file list separately.
        if (name) file_make_sibling(&ref, g_play.main, name);
        else ref = file_from_path(path);
      }))
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_CANNOT_OPEN, shown);
  // A file run from inside a script shares the variables and macros of the scope that runs it, so
  // what it defines remains afterwards. The first file, run from the base, gets ranges of its own.
  uint16_t share = g_play.current != 0 ? 1 : 0;
  uint16_t number = file_open(ref);
  scope_record_push(number, 0, share);
  g_rap.platform_letter = RAP_PLATFORM_LETTER;
  while (rap_run_statement()) {
  }
  return 1;
}

uint16_t rap_run_statement() {
  if (g_play.aborted) err_raise(RAP_E_ABORT);
  if (g_play.def_pending) {
    g_play.def_pending = false;
    // The reader stands inside the macro just defined, so the DEF_END that closes it is found at
    // depth zero; definitions nested in its body are passed over with it.
    rap_skip_block("DEF", "DEF_END", nullptr);
  }
  // A RETURN in a nested file pops that file without ending its loop, which then carries on with
  // the scope below. When the outer loop gets its turn all scopes may be gone, and it stops here.
  if (g_play.current == 0) return 0;
  RapToken word;
  if (!rap_next_token(&word)) {
    // The end of a file closes its scope just as RETURN does, but the 0 also ends the loop in
    // rap_run_file.
    rap_scope_pop();
    return 0;
  }
  // Counted once a statement is there: the end of a file is none.
  check_limits();
  // Keywords come first, so a macro that bears a keyword's name cannot be called.
  const RapKeyword* k = find_keyword(word.c_str());
  if (k) return k->handler(word, k->subcode);
  return call_macro(word);
}

// Reading operands.

bool rap_next_token(RapToken* token) {
  // Raises instead of reporting an end, so an abort that was caught on its way out continues at
  // the next read.
  if (g_play.aborted) err_raise(RAP_E_ABORT);
  if (!g_play.current || !g_rap.journal) return false;
  if (!rap_read_token(g_rap.journal, token, RAP_READ_SUBSTITUTE)) return false;
  g_last_token_start = token->start;
  return true;
}

uint16_t rap_expect_word(const char* word) {
  // Answers 0 after an abort, where rap_next_token raises: a hook that starts with this test then
  // returns its cancelled answer.
  if (!g_rap.journal || g_play.aborted) return 0;
  long before = std::ftell(g_rap.journal);
  RapToken t;
  if (rap_read_token(g_rap.journal, &t, 0) && same_word(t.c_str(), word)) {
    g_last_token_start = t.start;
    return 1;
  }
  // A word that does not match is put back, so the statement loop or the next hook still finds it.
  // This is how a missing dialog line leaves the following lines intact.
  std::fseek(g_rap.journal, before, SEEK_SET);
  return 0;
}

// The result is the reverse of rap_expect_word's: 0 when the word was there, 1 when the caller
// should answer as cancelled.
uint16_t rap_require_word(const char* word) {
  if (rap_expect_word(word)) return 0;
  // The abort has already been reported; a further note for each dialog that closes after it would
  // only bury it.
  if (g_play.aborted) return 1;
  rap_error(RAP_SEVERITY_NOTE, RAP_MSG_EXPECTED, word);
  return 1;
}

int16_t rap_read_hd() { return static_cast<int16_t>(read_number(10, INT16_MIN, INT16_MAX)); }
// Negative numbers are accepted because the recorder prints unsigned values as signed shorts: -1
// is read as 65535.
uint16_t rap_read_hu() { return static_cast<uint16_t>(read_number(10, -UINT16_MAX, UINT16_MAX)); }
int32_t rap_read_ld() { return static_cast<int32_t>(read_number(10, INT32_MIN, INT32_MAX)); }
// The same holds for 32 bits: -1 becomes 4294967295.
uint32_t rap_read_lu() { return static_cast<uint32_t>(read_number(10, -static_cast<long long>(UINT32_MAX), UINT32_MAX)); }

int32_t rap_number_of(const RapToken& token) {
  long long v = 0;
  if (!parse_number(token.text, 10, INT32_MIN, INT32_MAX, &v)) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_NUMBER, token.c_str());
  return static_cast<int32_t>(v);
}

pl::HWND rap_read_window() {
  RapToken t;
  rap_next_token(&t);
  pl::HWND w = rap_window_of_id(t.c_str());
  if (!w) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_BAD_WINDOW, t.c_str());
  return w;
}

std::string rap_window_id(pl::HWND window) {
  // A window seen before keeps its number, so equal ids mean the same window. The first one is W0,
  // and a new one takes the next free index at the end.
  size_t i = 0;
  while (i < g_play.bound_windows.size() && g_play.bound_windows[i] != window) ++i;
  if (i == g_play.bound_windows.size()) g_play.bound_windows.push_back(window);
  return kWindowIdMark + std::to_string(i);
}

pl::HWND rap_window_of_id(const char* id) {
  long long n = 0;
  // With no window bound yet the upper bound is -1, so no number passes.
  if (id[0] != kWindowIdMark || !parse_number(id + 1, 10, 0, static_cast<long long>(g_play.bound_windows.size()) - 1, &n))
    return 0;
  // parse_number accepts what strtoll does, a sign or leading spaces among it; this refuses ids
  // such as W+1 that rap_window_id does not produce.
  if (id[1] < '0' || id[1] > '9') return 0;
  pl::HWND w = g_play.bound_windows[static_cast<size_t>(n)];
  // An entry may have been cleared, or its window may have gone without being forgotten here; both
  // give 0.
  return w && win_exists(w) ? w : 0;
}

void rap_forget_bound_window(pl::HWND window) {
  // The entry is cleared and not removed, since removing it would shift the numbers after it and
  // make their ids name other windows.
  for (pl::HWND& w : g_play.bound_windows)
    if (w == window) w = 0;
}

// Scopes, variables and macros.

uint16_t rap_scope_push_file(uint16_t file, long position, uint16_t share) {
  if (!file_reopen(file)) return 0;
  scope_record_push(file, position, share);
  return 1;
}

void rap_loop_push(uint16_t kind) {
  uint16_t file = current_scope().file;
  // The loop's scope starts at the current place, and scope_switch saves that same place in the
  // scope below. Popping the loop therefore brings reading back to its start. The shared ranges
  // let the body use and create the variables around it.
  if (!file || !rap_scope_push_file(file, std::ftell(g_rap.journal), 1)) return;
  // Set after the push, because a new scope starts as RAP_SCOPE_FILE; rap_loop_pop later checks
  // it.
  current_scope().kind = kind;
}

void rap_loop_pop(uint16_t kind, const RapToken& word) {
  // A loop's end that meets another kind of scope, such as a macro begun inside the loop, aborts
  // instead of closing the wrong scope.
  if (current_scope().kind != kind) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_UNEXPECTED, word.c_str());
  rap_scope_pop();
}

void rap_scope_pop() {
  if (g_play.current == 0) return;
  size_t top = g_play.scopes.size() - 1;
  RapScope popped = g_play.scopes[top];
  RapScope& parent = g_play.scopes[top - 1];
  // The parent becomes current before the file is released, so g_rap.journal does not point to a
  // stream that is about to be closed.
  scope_switch(top - 1);
  file_release(popped.file);
  if (popped.share) {
    // The scope may have added variables or macros to the shared ranges, and only its own counts
    // know of them. Without the copy the parent would put its next variable in the wrong place.
    parent.mac_first = popped.mac_first, parent.mac_count = popped.mac_count;
    parent.var_first = popped.var_first, parent.var_count = popped.var_count;
  } else {
    // The sizes are taken off while the variables still exist; the erase below would leave them
    // charged against the memory limit for the rest of the play.
    for (size_t i = popped.var_first; i < popped.var_first + popped.var_count; ++i)
      g_play.memory -= size_of(g_play.variables[i]);
    auto vars = g_play.variables.begin() + static_cast<long>(popped.var_first);
    g_play.variables.erase(vars, vars + static_cast<long>(popped.var_count));
    auto macs = g_play.macros.begin() + static_cast<long>(popped.mac_first);
    g_play.macros.erase(macs, macs + static_cast<long>(popped.mac_count));
  }
  g_play.scopes.pop_back();
}

bool rap_var_find(const char* name, std::string* value) {
  // Searches the variables of all scopes, innermost first, so a macro can read its caller's
  // variables.
  long at = find_variable(0, g_play.variables.size(), name);
  if (at < 0) return false;
  *value = g_play.variables[static_cast<size_t>(at)].value;
  return true;
}

void rap_var_assign(const char* name, const std::string& value) {
  size_t scope = g_play.current;
  std::string target = name;
  for (;;) {
    if (target.compare(0, 2, "^^") == 0) {
      // Two carets assign to an existing variable in whichever scope holds it, the innermost
      // first. It is not created when missing; that is an error.
      store_variable(scope, true, target.c_str() + 2, value, false);
      return;
    }
    if (target.compare(0, 1, "^") == 0) {
      const RapScope& s = g_play.scopes[scope];
      // A variable whose own name begins with a caret holds the name of another one. When ^R holds
      // TOTAL, assigning 5 to ^R stores 5 in TOTAL of the scope below. If that value starts with a
      // caret too, the loop follows it one scope further down.
      long at = find_variable(s.var_first, s.var_count, target.c_str());
      if (at < 0 || scope == 0) return;
      target = g_play.variables[static_cast<size_t>(at)].value;
      --scope;
      continue;
    }
    // Only the current scope may gain a variable. A name reached through a caret must already
    // exist in its scope.
    store_variable(scope, false, target.c_str(), value, scope == g_play.current);
    return;
  }
}

void rap_skip_block(const char* opening, const char* closing, const char* alternative) {
  if (!g_rap.journal) return;
  int depth = 0;
  RapToken t;
  // Tokens are read without substitution, so a skipped part may mention variables that do not
  // exist.
  while (rap_read_token(g_rap.journal, &t, 0)) {
    if (same_word(t.c_str(), opening)) {
      ++depth;
    } else if (same_word(t.c_str(), closing)) {
      // The caller has already read the opening word. With another block nested inside, depth goes
      // to 1, its closing word takes it back to 0, and the next closing word ends the skip.
      if (depth-- == 0) return;
    } else if (alternative && depth == 0 && same_word(t.c_str(), alternative)) {
      return;
    }
  }
}

uint16_t rap_stmt_def(const RapToken&, uint16_t) {
  RapToken name;
  if (!rap_read_token(g_rap.journal, &name, 0)) return 1;
  // The offset just after the name is kept so that call_macro can read the parameter names from
  // the DEF line itself; only their number is stored.
  RapMacro m{name.text, current_scope().file, std::ftell(g_rap.journal), 0};
  // Starting from the name makes a DEF line without parameters stop at once with a count of 0.
  RapToken t = name;
  while (!t.last_on_line && rap_read_token(g_rap.journal, &t, 0)) ++m.params;
  RapScope& s = current_scope();
  // Only a second macro of the same name within this scope's range is an error. One further out
  // may have the name and is hidden by this one.
  if (find_macro(s.mac_first, s.mac_count, m.name.c_str()) >= 0)
    rap_error(RAP_SEVERITY_ABORT, RAP_MSG_MACRO_EXISTS, m.name.c_str());
  g_play.macros.insert(g_play.macros.begin() + static_cast<long>(s.mac_first + s.mac_count), m);
  ++s.mac_count;
  g_play.def_pending = true;
  return 1;
}

uint16_t rap_stmt_return(const RapToken&, uint16_t) {
  // Serves DEF_END as well: a macro that runs to its end returns to its caller in the same way as
  // one left by RETURN.
  rap_scope_pop();
  return 1;
}

// The error report.

void rap_error(uint16_t severity, RapMessage message, const char* argument) {
  report(std::string(kStarLine, '*') + formatted(message, argument) + "\n");
  // The dump has to come before the raise, while the scopes, the variables and the place in the
  // script are still those of the error.
  rap_write_dump();
  if (g_play.report) std::fflush(g_play.report);
  app_beep();
  // A note returns to the caller, which must then be able to go on. An abort does not return, and
  // many callers rely on that by having no exit of their own after the call.
  if (severity != RAP_SEVERITY_ABORT) return;
  // Set before the raise, so that code which catches the error on its way still finds the play
  // ended.
  g_play.aborted = true;
  err_raise(RAP_E_ABORT);
}

void rap_report_print(const char* text) {
  report(text);
  // Flushed at once, so the text is in the file even if the program ends abruptly later in the
  // script.
  if (g_play.report) std::fflush(g_play.report);
}

void rap_write_dump() {
  report("-----------\n");
  uint32_t line = 0;
  std::string name;
  if (g_play.current && g_rap.journal) {
    for (const std::string& l : lines_around(g_rap.journal, g_last_token_start, &line)) report(l + "\n");
    name = g_play.files[current_scope().file - 1].name;
  }
  report("-----------\n");
  report(formatted(RAP_MSG_WHERE, name.c_str(), std::to_string(line).c_str()) + "\n");
  report(message_text(RAP_MSG_DUMP_BEGIN) + "\n");
  // From the innermost scope outwards, the base left out. The test against 1 also ends the loop
  // before the unsigned index could wrap below zero. A scope that shares its parent's range lists
  // the same variables again.
  for (size_t s = g_play.current; s >= 1; --s) {
    report(message_text(RAP_MSG_VARS_BEGIN) + "\n");
    const RapScope& scope = g_play.scopes[s];
    for (size_t i = scope.var_first; i < scope.var_first + scope.var_count; ++i) {
      char row[RAP_MESSAGE_MAX + 1];
      // The name is padded or cut to 30 characters to keep the values in a column, and a long
      // value is cut to fit the row.
      std::snprintf(row, sizeof row, "%-30.30s %s\n", g_play.variables[i].name.c_str(), g_play.variables[i].value.c_str());
      report(row);
    }
    report(message_text(RAP_MSG_VARS_END) + "\n");
  }
  report(message_text(RAP_MSG_DUMP_END) + "\n\n");
}

FileRef rap_main_script() { return g_play.main; }

// At the base this is null; otherwise it is the stream of the current scope, placed just after the
// last token, from which the hooks read their blocks.
FILE* rap_current_stream() { return g_play.current ? g_rap.journal : nullptr; }
