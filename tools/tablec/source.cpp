// Reading the sources: lines into statements, UTF-8 into code page 1252, and
// the record builder that every declaration writes through.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/cp1252.h"
#include "tools/tablec/tablec.h"

namespace tablec {

namespace {

// Turns source text into statements and collects the records they declare. read_source takes a
// file line by line through to_cp1252, words_of and statement_of, so each line that holds words
// becomes one Statement with its place. Options are then read through option or number, and
// check_options_used has to come last, since it refuses whatever was not read by then. Tables
// takes the results: add appends a blank record and returns its index, and the set functions and
// push fill its fields by byte offset after checking the field's kind. Faults in a source end in
// fail, which throws SourceError.
std::string where(const Loc& loc) {
  if (loc.file.empty()) return "tablec: ";
  return loc.file + ":" + std::to_string(loc.line) + ": ";
}

// Splits one line into words; a double-quoted word keeps its blanks, "#"
// outside quotes starts a comment.
std::vector<std::string> words_of(const Loc& loc, const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    // Tested only where a word would begin, so a#b stays one word while a #b loses everything from
    // the sign on.
    if (c == '#') break;
    std::string word;
    // Quoted and bare pieces join until the next blank, so name="two words" gives the single word
    // name=two words. An empty pair of quotes still yields an empty word.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) fail(loc, "unterminated quoted text");
        word += line.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        word += line[i++];
      }
    }
    out.push_back(word);
  }
  return out;
}

}  // namespace

SourceError::SourceError(const Loc& loc, const std::string& message)
    : std::runtime_error(where(loc) + message) {}

void fail(const Loc& loc, const std::string& message) { throw SourceError(loc, message); }

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) out.push_back(part);
  // getline reports no part after a final separator, so it is added here: "a,b," gives a, b and an
  // empty part. An empty text gives no parts at all.
  if (text.back() == sep) out.emplace_back();
  return out;
}

std::string to_cp1252(const Loc& loc, const std::string& utf8) {
  std::string out;
  uint32_t bad_code = 0;
  if (!pl::utf8_to_cp1252(utf8, out, pl::Cp1252Empty::refuse, nullptr, &bad_code)) {
    if (bad_code == pl::CP1252_NOT_UTF8) fail(loc, "the text is not UTF-8");
    fail(loc, "a character of the text has no place in code page 1252");
  }
  return out;
}

int64_t parse_number(const Loc& loc, const std::string& text, int64_t lo, int64_t hi) {
  if (text.empty()) fail(loc, "a number is missing");
  // strtoll signals overflow through errno and never clears it, so a value left by an earlier call
  // would refuse a good number.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8.
  long long v = std::strtoll(text.c_str(), &end, 0);
  // end stops at the first character not used, so 12x is refused here.
  if (errno || *end) fail(loc, "\"" + text + "\" is not a number");
  if (v < lo || v > hi)
    fail(loc, text + " lies outside " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

Statement statement_of(const Loc& loc, const std::string& keyword,
                       const std::vector<std::string>& tokens) {
  Statement s;
  s.loc = loc;
  s.keyword = keyword;
  s.tokens = tokens;
  // The two sides of a link have options of their own, so a name may come
  // once on each side of "<->"; the halves are read apart (schema.cpp).
  std::set<std::string> side;
  for (const std::string& t : tokens) {
    if (t == "<->") side.clear();
    size_t eq = t.find('=');
    // The first equals sign divides: a=b=c is option a with value b=c, while =x has no name and
    // stays a positional word.
    if (eq == std::string::npos || eq == 0) {
      s.words.push_back(t);
      continue;
    }
    std::string name = t.substr(0, eq);
    if (!side.insert(name).second) fail(loc, "option " + name + " is given twice");
    // emplace keeps the first value of a name given on both sides: a=1 <-> a=2 leaves 1 in
    // options, while tokens still hold both.
    s.options.emplace(name, t.substr(eq + 1));
  }
  return s;
}

std::vector<Statement> read_source(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(Loc{path, 0}, "cannot read the file");
  std::vector<Statement> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before empty lines are skipped, so messages give the real line, starting from 1.
    Loc loc{path, ++number};
    std::vector<std::string> words = words_of(loc, to_cp1252(loc, line));
    if (words.empty()) continue;
    out.push_back(statement_of(loc, words[0], {words.begin() + 1, words.end()}));
  }
  return out;
}

bool Statement::has(const std::string& word) const {
  for (const std::string& w : words)
    if (w == word) return true;
  return false;
}

// Does not mark the option as read, so one that is merely tested here is still refused by
// check_options_used.
bool Statement::has_option(const std::string& name) const { return options.count(name) != 0; }

std::string Statement::option(const std::string& name, const std::string& fallback) {
  auto it = options.find(name);
  if (it == options.end()) return fallback;
  used.push_back(name);
  return it->second;
}

// The fallback is returned without the range check, so a caller can pass a value outside lo to hi
// to recognise an absent option.
int64_t Statement::number(const std::string& name, int64_t fallback, int64_t lo, int64_t hi) {
  if (!has_option(name)) return fallback;
  return parse_number(loc, option(name), lo, hi);
}

// i counts the positional words from 0, without keyword and options: in "k a=1 7" the 7 is word 0.
int64_t Statement::word_number(size_t i, int64_t lo, int64_t hi) const {
  if (i >= words.size()) fail(loc, keyword + ": a number is missing");
  return parse_number(loc, words[i], lo, hi);
}

void Statement::check_options_used() const {
  for (const auto& [name, value] : options) {
    bool seen = false;
    for (const std::string& u : used) seen = seen || u == name;
    if (!seen) fail(loc, keyword + " has no option " + name);
  }
}

Tables::Tables() = default;

uint16_t Tables::add(uint16_t table, const Loc& loc) {
  std::vector<Record>& recs = records_[table];
  // Index 0xFFFF means "none", so a table holds at most 0xFFFF records.
  if (recs.size() >= RES_NO_INDEX)
    fail(loc, "table " + std::to_string(table) + " would hold more than 65535 records");
  Record r;
  r.loc = loc;
  // One default Cell for each field of the layout, in the layout's order, so one field number
  // serves both. A reference that is never set keeps RES_NO_INDEX.
  r.cells.resize(kResTableLayouts[table].field_count);
  recs.push_back(std::move(r));
  return static_cast<uint16_t>(recs.size() - 1);
}

// A wrong offset or kind is a mistake of the calling code, not of a source, so it throws
// std::logic_error instead of going through fail. The index is not checked and must be one that
// add returned for this table.
Cell& Tables::cell(uint16_t table, uint16_t index, uint16_t offset, uint16_t kind_a,
                   uint16_t kind_b) {
  uint16_t f = res_field_index(table, offset);
  const ResTableLayout& l = kResTableLayouts[table];
  if (f >= l.field_count || (l.fields[f].kind != kind_a && l.fields[f].kind != kind_b))
    throw std::logic_error("table " + std::to_string(table) + " has no field of that kind at " +
                           std::to_string(offset));
  return records_[table][index].cells[f];
}

void Tables::set_number(uint16_t table, uint16_t index, uint16_t offset, int64_t value) {
  uint16_t f = res_field_index(table, offset);
  const ResTableLayout& l = kResTableLayouts[table];
  // Checked here rather than through cell, because a whole range of kinds is accepted and cell
  // compares with just two.
  if (f >= l.field_count || !(l.fields[f].kind <= RES_KIND_W64 || l.fields[f].kind == RES_KIND_FLAG))
    throw std::logic_error("table " + std::to_string(table) + " has no plain field at " +
                           std::to_string(offset));
  records_[table][index].cells[f].number = value;
}

void Tables::set_text(uint16_t table, uint16_t index, uint16_t offset, const std::string& text) {
  cell(table, index, offset, RES_KIND_STRING, RES_KIND_STRING).text = text;
}

void Tables::set_ref(uint16_t table, uint16_t index, uint16_t offset, uint16_t target) {
  cell(table, index, offset, RES_KIND_REF, RES_KIND_REF).index = target;
}

void Tables::set_any_ref(uint16_t table, uint16_t index, uint16_t offset, uint16_t target_table,
                         uint16_t target) {
  Cell& c = cell(table, index, offset, RES_KIND_ANY_REF, RES_KIND_ANY_REF);
  c.table = target_table;
  c.index = target;
}

// Items keep the order of the calls, and a repeated item is stored again.
void Tables::push(uint16_t table, uint16_t index, uint16_t offset, uint16_t item) {
  cell(table, index, offset, RES_KIND_VECTOR, RES_KIND_VECTOR).items.push_back(item);
}

void Tables::set_routine(uint16_t table, uint16_t index, uint16_t offset, uint16_t number) {
  cell(table, index, offset, RES_KIND_ROUTINE, RES_KIND_ROUTINE).number = number;
}

}  // namespace tablec
