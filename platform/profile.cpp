/*
 * Answers questions about the system profile from an INI file with built-in defaults behind it.
 * GetProfileString and GetProfileInt gather the wanted section afresh through
 * section_with_defaults, which takes the file's keys from read_section and appends the defaults
 * those do not hide; they then pick one key with find, or list the names of them all. Nothing is
 * kept between calls, so they can come in whatever order. The copy_ helpers cut the text to the
 * caller's buffer and end it with NUL.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace pl {

namespace {

// What the profile answers when the file says nothing: the regional settings
// of this system (ISO dates, 24-hour times, metric measures), and its
// printers, one for each built-in driver, the PDF one the default.
struct DefaultRow {
  const char* section;
  const char* key;
  const char* value;
};
// The driver fields PDF and PNG equal names in kDrivers of print.cpp; find_printer_driver answers
// null for a name that is not there.
constexpr DefaultRow kDefaults[] = {
    {"intl", "sDate", "-"},
    {"intl", "iDate", "2"},
    {"intl", "sTime", ":"},
    {"intl", "iTime", "1"},
    {"intl", "iMeasure", "0"},
    {"windows", "device", "PDF Printer,PDF,FILE:"},
    {"devices", "PDF Printer", "PDF,FILE:"},
    {"devices", "PNG Printer", "PNG,FILE:"},
};

struct Pair {
  std::string key;
  std::string value;
};

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string trim(const std::string& s) {
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The keys of one section of the file, in file order; the first of two equal
// keys holds, as do keys of a section that appears twice.
std::vector<Pair> read_section(const char* section) {
  std::vector<Pair> pairs;
  std::ifstream in(profile_path(), std::ios::binary);
  if (!in) return pairs;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // The stream is binary, so a line that ended in CR LF still has its CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      // "[ intl ]" names intl too, as the blanks inside are trimmed. A header without its closing
      // bracket still ends the section before it, and the keys below it are skipped.
      inside = close != std::string::npos && same(trim(t.substr(1, close - 1)), section);
      continue;
    }
    size_t eq = t.find('=');
    if (!inside || eq == std::string::npos) continue;
    std::string key = trim(t.substr(0, eq));
    if (key.empty()) continue;
    bool known = std::any_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return same(p.key, key.c_str()); });
    if (!known) pairs.push_back({key, trim(t.substr(eq + 1))});
  }
  return pairs;
}

// The file's keys of the section followed by the defaults that they do not hide.
std::vector<Pair> section_with_defaults(const char* section) {
  std::vector<Pair> pairs = read_section(section);
  for (const DefaultRow& d : kDefaults) {
    if (!same(d.section, section)) continue;
    // A key with an empty value in the file hides the default as well and answers an empty text.
    bool hidden = std::any_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return same(p.key, d.key); });
    if (!hidden) pairs.push_back({d.key, d.value});
  }
  return pairs;
}

const Pair* find(const std::vector<Pair>& pairs, const char* key) {
  for (const Pair& p : pairs)
    if (same(p.key, key)) return &p;
  return nullptr;
}

// size must be at least 1; with size 5, "hello" is cut to "hell" and its NUL.
int copy_cut(const char* text, size_t length, char* buffer, int size) {
  size_t n = std::min(length, static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Key names as a list of NUL-ended names ended by one more NUL.
int copy_key_list(const std::vector<Pair>& pairs, char* buffer, int size) {
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  size_t room = static_cast<size_t>(size - 2);
  size_t at = 0;
  for (const Pair& p : pairs) {
    // Trace with size 7 and keys sDate, iDate: room is 5, the first key and its NUL bring at to 6,
    // one past room, and the second does not fit. min then holds the subtraction at 0, where it
    // would wrap as unsigned, and the NULs go to bytes 5 and 6 for an answer of 5.
    if (at + p.key.size() + 1 > room + 1) {
      size_t n = room - std::min(at, room);
      std::memcpy(buffer + at, p.key.data(), n);
      buffer[room] = '\0';
      buffer[room + 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + at, p.key.c_str(), p.key.size() + 1);
    at += p.key.size() + 1;
  }
  buffer[at] = '\0';
  return static_cast<int>(at);
}

}  // namespace

std::string profile_path() {
  if (const char* p = std::getenv("QUILLSTAR_WININI"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/quillstar/win.ini";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/quillstar/win.ini";
}

int GetProfileString(const char* section, const char* key, const char* def, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  if (!def) def = "";
  if (!section) return copy_cut(def, std::strlen(def), buffer, size);
  std::vector<Pair> pairs = section_with_defaults(section);
  if (!key) return copy_key_list(pairs, buffer, size);
  const Pair* p = find(pairs, key);
  if (!p) return copy_cut(def, std::strlen(def), buffer, size);
  return copy_cut(p->value.data(), p->value.size(), buffer, size);
}

UINT GetProfileInt(const char* section, const char* key, int def) {
  if (!section || !key) return static_cast<UINT>(def);
  std::vector<Pair> pairs = section_with_defaults(section);
  const Pair* p = find(pairs, key);
  if (!p) return static_cast<UINT>(def);
  const std::string& v = p->value;
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  uint32_t n = 0;
  // The mask keeps the sum in 16 bits, so 65537 reads as 1 and long digit strings cannot overflow.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = (n * 10 + static_cast<uint32_t>(v[i] - '0')) & 0xFFFF;
  // A negative value comes back as its 16-bit pattern: -5 gives 65531.
  return static_cast<UINT>(negative ? 0x10000 - n : n);
}

}  // namespace pl
