// script: the resource compiler's reader of resource scripts and its packer.
//
// A Compiler reads any number of scripts (the syntax is in resources/README.md)
// and binary files, and answers every resource as (type, id, bytes) in the
// stored forms of the platform's template headers and of the program's own
// types. Strings and lists may come from several scripts; they are packed into
// their blocks (16 strings, 16 lists) only at the end. Any fault stops the
// compile with an Error that names the file and line where it stands.
// Start with Compiler::add_script.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace rc {

struct Origin {
  std::string file;
  int line = 0;
  std::string text() const { return file + ":" + std::to_string(line); }
};

// A compile fault, with the place it was found.
class Error : public std::runtime_error {
 public:
  Error(const Origin& at, const std::string& message) : std::runtime_error(at.text() + ": " + message) {}
};

struct Resource {
  uint16_t type = 0;
  uint16_t id = 0;
  std::vector<uint8_t> bytes;
  Origin origin;
};

class Compiler {
 public:
  // Reads one script; files it names are found beside it.
  void add_script(const std::string& path);
  // Adds a binary resource from a file.
  void add_raw(uint16_t type, uint16_t id, const std::string& path);
  // Every resource, sorted by type, then id; raises an Error for two of one (type, id).
  std::vector<Resource> finish() const;
  // Every file read so far (scripts and the files they name), for the build's dependencies.
  const std::set<std::string>& inputs() const { return inputs_; }

  // Used by the script reader.
  void add(Resource r);
  void add_string(uint16_t id, const std::string& text, const Origin& at);
  void add_list(uint16_t id, const std::vector<std::string>& items, const Origin& at);
  std::string read_file(const std::string& path, const Origin& at);
  // The UTF-8 text of the file at path in code page 1252; an Error names the
  // line of a character that has no place there.
  std::string to_code_page(const std::string& path, const std::string& utf8) const;

 private:
  std::vector<Resource> resources_;
  std::map<uint16_t, std::pair<std::string, Origin>> strings_;
  std::map<uint16_t, std::pair<std::vector<std::string>, Origin>> lists_;
  std::set<std::string> inputs_;
};

}  // namespace rc
