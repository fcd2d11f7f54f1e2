// tablec: the compiler of the meta-dictionary and screen sources into the
// forty type-1000 tables, their string and vector areas, and a header of codes.
//
// The sources (resources/schema/README.md gives their form) are read into
// declarations (source.cpp), the declarations are checked and turned into
// records of the forty tables (schema.cpp, screens.cpp), and the records are
// written in their stored form (emit.cpp). Records are built field by field at
// the byte offsets of the stored layouts (foundation/res_image_layout.h), so
// that the code here reads like the record tables it fills. Any fault in a
// source stops the compiler with "file:line: message"; nothing is written then.
// Start with main.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/res_image_layout.h"

namespace tablec {

// Where a declaration was read; an empty file means the compiler itself.
struct Loc {
  std::string file;
  int line = 0;
};

// A refused source: the message names the place.
class SourceError : public std::runtime_error {
 public:
  SourceError(const Loc& loc, const std::string& message);
};

[[noreturn]] void fail(const Loc& loc, const std::string& message);

// One statement of a source: its keyword, positional words and name=value options.
struct Statement {
  Loc loc;
  std::string keyword;
  std::vector<std::string> tokens;  // every word after the keyword, in order
  std::vector<std::string> words;
  std::map<std::string, std::string> options;
  std::vector<std::string> used;  // options already read

  bool has(const std::string& word) const;     // a positional word is present
  bool has_option(const std::string& name) const;
  std::string option(const std::string& name, const std::string& fallback = "");
  int64_t number(const std::string& name, int64_t fallback, int64_t lo, int64_t hi);
  int64_t word_number(size_t i, int64_t lo, int64_t hi) const;
  void check_options_used() const;  // refuses an option nobody read
};

// A statement made of the tokens of another, for declarations with two halves.
Statement statement_of(const Loc& loc, const std::string& keyword,
                       const std::vector<std::string>& tokens);

// Reads one source file (UTF-8, converted to code page 1252) into statements.
std::vector<Statement> read_source(const std::string& path);
// Converts a UTF-8 text to code page 1252; refuses a character that has no place there.
std::string to_cp1252(const Loc& loc, const std::string& utf8);
int64_t parse_number(const Loc& loc, const std::string& text, int64_t lo, int64_t hi);
std::vector<std::string> split(const std::string& text, char sep);

// A value of one field of a record being built.
struct Cell {
  int64_t number = 0;            // plain kinds, and the routine number of kind 12
  std::string text;              // kind 8
  uint16_t index = RES_NO_INDEX; // kinds 9 and 14: the record named
  uint16_t table = 0;            // kind 14: the table of that record
  std::vector<uint16_t> items;   // kind 10: the records listed
};

struct Record {
  std::vector<Cell> cells;
  Loc loc;  // the declaration the record comes from
};

// The forty tables being built.
class Tables {
 public:
  Tables();

  // Appends a zeroed record to table k and answers its index.
  uint16_t add(uint16_t table, const Loc& loc);
  uint16_t count(uint16_t table) const { return static_cast<uint16_t>(records_[table].size()); }
  const Record& record(uint16_t table, uint16_t index) const { return records_[table][index]; }

  // Writers by stored byte offset; each checks that the field there has a fitting kind.
  void set_number(uint16_t table, uint16_t index, uint16_t offset, int64_t value);
  void set_text(uint16_t table, uint16_t index, uint16_t offset, const std::string& text);
  void set_ref(uint16_t table, uint16_t index, uint16_t offset, uint16_t target);
  void set_any_ref(uint16_t table, uint16_t index, uint16_t offset, uint16_t target_table,
                   uint16_t target);
  void push(uint16_t table, uint16_t index, uint16_t offset, uint16_t item);
  void set_routine(uint16_t table, uint16_t index, uint16_t offset, uint16_t number);

 private:
  Cell& cell(uint16_t table, uint16_t index, uint16_t offset, uint16_t kind_a, uint16_t kind_b);
  std::vector<Record> records_[RES_TABLE_COUNT];
};

// Names and codes that the generated header gives to the code.
struct Codes {
  std::vector<std::pair<std::string, uint32_t>> classes;     // class name, code
  std::vector<std::pair<std::string, uint32_t>> attributes;  // "class_attr", code
  std::vector<std::pair<std::string, uint16_t>> routines;    // routine name, number
};

// Totals that --stats prints besides the record counts.
struct Totals {
  size_t classes = 0, attributes = 0, keys = 0, links = 0, routines = 0, screens = 0;
};

// The ids of the program's resource scripts that the screens may name
// (resources.cpp). When no script was read nothing is checked against them.
struct ResourceIds {
  bool loaded = false;
  std::set<uint16_t> strings;                       // STRING ids
  std::set<uint16_t> lists;                         // type-2000 string list ids
  std::map<uint16_t, std::set<uint16_t>> dialogs;   // DIALOG id -> its control ids
  void read(const std::string& path);
};

// The statements of all sources, in reading order, split by what they declare.
struct Sources {
  std::vector<Statement> schema;   // statements of the meta-dictionary
  std::vector<Statement> screens;  // statements of the screens
};
Sources sort_statements(std::vector<Statement> all);

// The meta-dictionary: fills tables 1, 2, 4, 9, 10, 11, 12, 24, 27, 31 and 33.
class Schema;
Schema* schema_build(std::vector<Statement>& statements, Tables& tables, Codes& codes,
                     Totals& totals);
// Lookups that the screens need of the meta-dictionary (null / -1 when unknown).
int schema_class_index(const Schema* s, const std::string& name);
int schema_attr_index(const Schema* s, int class_index, const std::string& name);
int schema_routine_index(const Schema* s, const std::string& name);
// The class a link attribute leads to, -1 for a plain attribute.
int schema_link_target(const Schema* s, int attr_index);
// The attribute has coded values (enum statements).
bool schema_attr_has_values(const Schema* s, int attr_index);
// The index in table 9 of the class's key of a kind and rank, -1 when none.
int schema_key_index(const Schema* s, int class_index, int64_t kind, int64_t rank);
uint32_t schema_class_code(const Schema* s, int class_index);
void schema_free(Schema* s);

// The screens: fill tables 0, 3, 5 to 8, 13, 14, 16 to 23, 25, 26, 29, 30, 32, 34
// and 39, and the screen back-references of classes, attributes and routines;
// every DIALOG, control, STRING and list id is checked against the resources.
void screens_build(std::vector<Statement>& statements, const Schema* schema,
                   const ResourceIds& resources, Tables& tables, Totals& totals);

// The stored form: resource id -> bytes, for the header (1000), every table
// with records (1001 + k) and the two areas (1041, 1042).
std::map<uint16_t, std::vector<uint8_t>> emit_resources(const Tables& tables);
std::string emit_header(const Codes& codes);

}  // namespace tablec
