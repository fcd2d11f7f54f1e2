// The resource ids that the screens name, read from the program's resource
// scripts: every STRING id, every string list id, and every DIALOG template
// with the ids of its controls. Only the ids are read; the resource compiler
// checks everything else of the scripts when it compiles them.
#include <fstream>
#include <sstream>

#include "tools/tablec/tablec.h"

namespace tablec {

namespace {

// The words of one script line: quoted texts as one word, "//" comments
// dropped, commas and "|" as separators.
std::vector<std::string> script_words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '|') { ++i; continue; }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    std::string word;
    if (c == '"') {
      word = "\"";
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != ',' && line[i] != '|')
        word += line[i++];
    }
    out.push_back(word);
  }
  return out;
}

bool is_number(const std::string& w) {
  if (w.empty()) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void ResourceIds::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(Loc{}, "cannot read " + path);
  loaded = true;
  enum { kNone, kStrings, kDialogHead, kDialogBody } state = kNone;
  uint16_t dialog = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> w = script_words(line);
    if (w.empty()) continue;
    if (w[0] == "STRINGTABLE") {
      state = kStrings;
    } else if (w[0] == "STRINGLIST" && w.size() > 1 && is_number(w[1])) {
      lists.insert(static_cast<uint16_t>(std::stoul(w[1])));
    } else if (w[0] == "DIALOG" && w.size() > 1 && is_number(w[1])) {
      dialog = static_cast<uint16_t>(std::stoul(w[1]));
      dialogs[dialog];
      state = kDialogHead;
    } else if (w[0] == "BEGIN" && state == kDialogHead) {
      state = kDialogBody;
    } else if (w[0] == "END") {
      state = kNone;
    } else if (state == kStrings && is_number(w[0])) {
      strings.insert(static_cast<uint16_t>(std::stoul(w[0])));
    } else if (state == kDialogBody && w[0] == "CONTROL" && w.size() > 2 && is_number(w[2])) {
      dialogs[dialog].insert(static_cast<uint16_t>(std::stoul(w[2])));
    }
  }
}

}  // namespace tablec
