/*
 * Compiles resource scripts into a sorted list of binary resources. Each script is converted to
 * code page 1252, split completely into tokens, then read by a recursive-descent parser that hands
 * finished resources to the Compiler. Strings and string lists are different: they gather in the
 * Compiler across all scripts and are packed into shared resources by finish, which therefore has
 * to run after the last add. A fault at any stage is thrown as an Error with the file and line to
 * blame, and nothing tries to recover.
 */
#include "tools/rc/script.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/dlgtemplate.h"
#include "platform/icontemplate.h"
#include "platform/menutemplate.h"
#include "platform/resource.h"
#include "platform/cp1252.h"
#include "tools/rc/symbols.h"

namespace rc {

namespace {

constexpr uint16_t kListsPerResource = 16;
constexpr size_t kMaxListResource = 0xFFFF;  // offsets inside a list resource are 16 bits

std::string hex(uint32_t v) {
  std::ostringstream s;
  s << std::hex << std::uppercase << v;
  return s.str();
}

// "a/b.rc" gives "a" and "b.rc" gives ".". For "/b.rc" the result is empty, which still works in
// beside, because the slash added there makes the path start at the root again.
std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Names inside a script are relative to the script's own folder, not to the folder the compiler
// runs in.
std::string beside(const std::string& script, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return dir_of(script) + "/" + name;
}

// ---- Tokens ----------------------------------------------------------------

enum class Tok { Word, Number, String, Comma, Bar, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;   // a word, or a string's bytes (code page 1252)
  int64_t value = 0;  // a number
  int line = 0;
};

// Splits a script, already in code page 1252, into tokens. Comments run from
// "//" to the end of the line.
std::vector<Token> tokenize(const std::string& file, const std::string& text) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  // Returns the Error for the caller to throw. It holds line by reference, so it reports the line
  // reached at the time of the call.
  auto fail = [&](const std::string& m) -> Error { return Error({file, line}, m); };
  auto is_word = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == ',') {
      out.push_back({Tok::Comma, ",", 0, line});
      ++i;
    } else if (c == '|') {
      out.push_back({Tok::Bar, "|", 0, line});
      ++i;
    } else if (c == '"') {
      Token t{Tok::String, "", 0, line};
      ++i;
      for (;;) {
        if (i >= text.size() || text[i] == '\n') throw fail("a string is not closed on its line");
        char d = text[i++];
        if (d == '"') break;
        if (d != '\\') {
          t.text += d;
          // Bytes are taken as they are, so "//", a comma or a bar inside quotes is plain text and
          // starts no comment or token.
          continue;
        }
        if (i >= text.size()) throw fail("a string is not closed on its line");
        char e = text[i++];
        switch (e) {
          case 'n': t.text += '\n'; break;
          case 'r': t.text += '\r'; break;
          case 't': t.text += '\t'; break;
          case '0': t.text += '\0'; break;
          case '\\': t.text += '\\'; break;
          case '"': t.text += '"'; break;
          case 'x': {
            auto hexval = [](char h) {
              if (h >= '0' && h <= '9') return h - '0';
              if (h >= 'a' && h <= 'f') return h - 'a' + 10;
              if (h >= 'A' && h <= 'F') return h - 'A' + 10;
              return -1;
            };
            int hi = i < text.size() ? hexval(text[i]) : -1;
            int lo = i + 1 < text.size() ? hexval(text[i + 1]) : -1;
            if (hi < 0 || lo < 0) throw fail("\\x needs two hexadecimal digits");
            // Exactly two digits are used, so \x414 is "A" followed by "4". The byte goes in after
            // the code page conversion and is not checked against it: \x80 is stored as 0x80.
            t.text += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
          }
          default: throw fail(std::string("unknown escape \\") + e);
        }
      }
      out.push_back(std::move(t));
    } else if (is_digit(c) || (c == '-' && i + 1 < text.size() && is_digit(text[i + 1]))) {
      size_t start = i;
      bool negative = c == '-';
      if (negative) ++i;
      int base = 10;
      // Only 0x changes the base; a leading zero does not, so 010 is ten. The sign was passed
      // before this point, which makes -0x10 valid and equal to -16.
      if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
      }
      int64_t v = 0;
      size_t digits = 0;
      // Runs over all word characters, not just digits, so that "12ab" is refused at the "a" (10
      // is not below base 10) instead of splitting into a number and a word.
      while (i < text.size() && is_word(text[i])) {
        char d = text[i];
        int dv = is_digit(d) ? d - '0' : (d >= 'a' && d <= 'f') ? d - 'a' + 10 : (d >= 'A' && d <= 'F') ? d - 'A' + 10 : 99;
        if (dv >= base) throw fail("malformed number " + text.substr(start, i - start + 1));
        v = v * base + dv;
        // Tested after every digit, which keeps v far from overflowing 64 bits however long the
        // number is. The limit applies before the sign, so it bounds negative numbers as well.
        if (v > 0xFFFFFFFFLL) throw fail("number too large");
        ++digits;
        ++i;
      }
      // Catches a bare "0x", where the prefix is skipped and no digit follows.
      if (digits == 0) throw fail("malformed number " + text.substr(start, i - start));
      out.push_back({Tok::Number, text.substr(start, i - start), negative ? -v : v, line});
    } else if (is_word(c)) {
      size_t start = i;
      while (i < text.size() && is_word(text[i])) ++i;
      out.push_back({Tok::Word, text.substr(start, i - start), 0, line});
    } else {
      throw fail(std::string("unexpected character '") + c + "'");
    }
  }
  // The closing End token means the list is not empty and has a last element to stop on; the
  // parser's peek and next depend on both.
  out.push_back({Tok::End, "end of file", 0, line});
  return out;
}

// ---- Parser ------------------------------------------------------------------

class Parser {
 public:
  Parser(Compiler& c, std::string file, std::vector<Token> tokens)
      : c_(c), file_(std::move(file)), t_(std::move(tokens)) {}

  void run() {
    while (peek().kind != Tok::End) statement();
  }

 private:
  const Token& peek() const { return t_[at_]; }
  // Stays on the End token once it is reached, so a statement cut short by the end of the file
  // gets End again and fails with a message instead of reading beyond the vector. The references
  // handed out stay good because the tokens are not changed after construction.
  const Token& next() { return t_[at_ < t_.size() - 1 ? at_++ : at_]; }
  Origin here() const { return {file_, peek().line}; }
  Error fail(const std::string& m) const { return Error(here(), m); }
  Error fail_at(const Token& t, const std::string& m) const { return Error({file_, t.line}, m); }

  bool is_word(const char* w) const { return peek().kind == Tok::Word && peek().text == w; }
  bool take_word(const char* w) {
    if (!is_word(w)) return false;
    next();
    return true;
  }
  void expect_word(const char* w) {
    if (!take_word(w)) throw fail(std::string("expected ") + w + ", found " + describe(peek()));
  }
  bool take_comma() {
    if (peek().kind != Tok::Comma) return false;
    next();
    return true;
  }
  void expect_comma() {
    if (!take_comma()) throw fail("expected a comma, found " + describe(peek()));
  }
  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::String: return "a string";
      case Tok::Number: return "the number " + t.text;
      case Tok::Comma: return "a comma";
      case Tok::Bar: return "'|'";
      case Tok::Word: return "'" + t.text + "'";
      case Tok::End: return "the end of the file";
    }
    return "?";
  }

  // A number: numbers and symbols joined by "|".
  int64_t expr() {
    int64_t v = term();
    while (peek().kind == Tok::Bar) {
      next();
      v |= term();
    }
    return v;
  }
  // A word counts as a number when the symbol table knows it, so a style can mix names and digits
  // around "|".
  int64_t term() {
    const Token& t = next();
    if (t.kind == Tok::Number) return t.value;
    uint32_t v = 0;
    if (t.kind == Tok::Word && symbol_value(t.text, v)) return v;
    throw fail_at(t, "expected a number, found " + describe(t));
  }
  int64_t ranged(int64_t lo, int64_t hi, const char* what) {
    // Looked at before expr consumes it, so a range fault is reported at the line where the
    // expression starts, even if it continues over several lines.
    const Token& t = peek();
    int64_t v = expr();
    if (v < lo || v > hi)
      throw fail_at(t, std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                           " to " + std::to_string(hi));
    return v;
  }
  uint16_t id16(const char* what) { return static_cast<uint16_t>(ranged(0, 0xFFFF, what)); }
  uint16_t resource_id() { return static_cast<uint16_t>(ranged(1, 0xFFFF, "resource id")); }
  int16_t coord() { return static_cast<int16_t>(ranged(-32768, 32767, "coordinate")); }
  // Needs the 64-bit value from expr: a style with the top bit set, such as 0x80000000, is a valid
  // positive number here, while a negative one is refused.
  uint32_t style() { return static_cast<uint32_t>(ranged(0, 0xFFFFFFFFLL, "style") & 0xFFFFFFFF); }

  std::string string(bool nul_allowed = false) {
    const Token& t = next();
    if (t.kind != Tok::String) throw fail_at(t, "expected a string, found " + describe(t));
    // Elsewhere a NUL would cut the text short, for instance in a string list, where a NUL marks
    // the end of each string.
    if (!nul_allowed && t.text.find('\0') != std::string::npos) throw fail_at(t, "\\0 is only allowed in a TEXT");
    return t.text;
  }

  void resource(uint16_t type, uint16_t id, std::vector<uint8_t> bytes, const Origin& at) {
    c_.add({type, id, std::move(bytes), at});
  }

  void statement() {
    // Taken before the keyword is consumed, so the resource's origin, later shown in messages
    // about duplicates, is the line of its keyword.
    Origin at = here();
    const Token& t = next();
    if (t.kind != Tok::Word) throw fail_at(t, "expected a resource statement, found " + describe(t));
    const std::string& w = t.text;
    if (w == "STRINGTABLE") return stringtable();
    if (w == "STRINGLIST") return stringlist(at);
    if (w == "TEXT") return text(at);
    if (w == "DIALOG") return dialog(at);
    if (w == "MENU") return menu(at);
    if (w == "ACCELERATORS") return accelerators(at);
    if (w == "ICON") return icon(at, pl::RT_ICON);
    if (w == "CURSOR") return icon(at, pl::RT_CURSOR);
    if (w == "BITMAP") return bitmap(at);
    if (w == "RESOURCE") return raw(at);
    throw fail_at(t, "unknown resource statement '" + w + "'");
  }

  void stringtable() {
    expect_word("BEGIN");
    // A missing END does not loop for ever: at the end of the file id16 finds no number and
    // throws. The other BEGIN blocks end the same way, through whatever their items require.
    while (!take_word("END")) {
      Origin at = here();
      uint16_t id = id16("STRING id");
      take_comma();
      std::string s = string();
      // The size counts bytes after conversion, so an accented letter counts once. finish stores
      // the length in a single byte and does not test it again, so this limit has to stay at 255
      // or less.
      if (s.size() > pl::STRING_MAX_LENGTH)
        throw Error(at, "STRING " + std::to_string(id) + " is longer than " + std::to_string(pl::STRING_MAX_LENGTH) +
                            " characters");
      c_.add_string(id, s, at);
    }
  }

  void stringlist(const Origin& at) {
    // List ids may be 0, unlike resource ids, because they number lists across the shared
    // resources: list 0 is the first slot of resource 1.
    uint16_t id = id16("list id");
    expect_word("BEGIN");
    std::vector<std::string> items;
    while (!take_word("END")) {
      // Each string is an item of its own, with or without a comma after it. In a TEXT, adjacent
      // strings are joined instead.
      items.push_back(string());
      take_comma();
    }
    c_.add_list(id, items, at);
  }

  void text(const Origin& at) {
    uint16_t id = resource_id();
    std::string body;
    if (take_word("FILE")) {
      Origin name_at = here();
      std::string path = beside(file_, string());
      // The named file is UTF-8 and still has to be converted; strings between BEGIN and END were
      // converted together with the script. Neither form adds a NUL at the end.
      body = c_.to_code_page(path, c_.read_file(path, name_at));
    } else {
      expect_word("BEGIN");
      while (!take_word("END")) body += string(true);
    }
    resource(pl::RT_TEXT, id, std::vector<uint8_t>(body.begin(), body.end()), at);
  }

  void dialog(const Origin& at) {
    pl::DialogTemplate d;
    uint16_t id = resource_id();
    expect_comma();
    d.x = coord();
    expect_comma();
    d.y = coord();
    expect_comma();
    d.cx = coord();
    expect_comma();
    d.cy = coord();
    // Remembered here and applied after the loop, because the options come in any order and STYLE
    // assigns the whole style: a STYLE written after FONT would wipe out a bit set at once.
    bool font = false;
    for (;;) {
      if (take_word("STYLE")) {
        d.style = style();
      } else if (take_word("CAPTION")) {
        d.caption = string();
      } else if (take_word("FONT")) {
        d.point_size = id16("point size");
        expect_comma();
        d.face = string();
        font = true;
      } else if (take_word("MENU")) {
        d.menu = name_or_ordinal();
      } else if (take_word("CLASS")) {
        d.class_name = string();
      } else {
        break;
      }
    }
    // The font is stored exactly when the style says so: FONT sets the bit.
    if (font) d.style |= pl::DLGT_SETFONT;
    else if (d.style & pl::DLGT_SETFONT) throw Error(at, "DS_SETFONT without FONT");
    expect_word("BEGIN");
    while (!take_word("END")) d.items.push_back(control());
    if (d.items.size() > pl::DLGT_MAX_ITEMS)
      throw Error(at, "a dialog holds at most " + std::to_string(pl::DLGT_MAX_ITEMS) + " controls");
    std::vector<uint8_t> bytes;
    if (!pl::dialog_template_write(d, bytes)) throw Error(at, "this dialog cannot be stored (a name begins with \\xFF)");
    resource(pl::RT_DIALOG, id, std::move(bytes), at);
  }

  pl::DlgName name_or_ordinal() {
    pl::DlgName n;
    // The quotes decide: 5 is an ordinal, "5" is a name made of one character.
    if (peek().kind == Tok::String) {
      n.text = string();
    } else {
      n.is_ordinal = true;
      n.ordinal = id16("ordinal");
    }
    return n;
  }

  // CONTROL text, id, class, style, x, y, cx, cy
  pl::DlgItem control() {
    expect_word("CONTROL");
    pl::DlgItem item;
    item.text = name_or_ordinal();
    expect_comma();
    item.id = id16("control id");
    expect_comma();
    Origin class_at = here();
    std::string cls = string();
    static const std::pair<const char*, uint8_t> kClasses[] = {
        {"BUTTON", pl::DLGT_CLASS_BUTTON},   {"EDIT", pl::DLGT_CLASS_EDIT},
        {"STATIC", pl::DLGT_CLASS_STATIC},   {"LISTBOX", pl::DLGT_CLASS_LISTBOX},
        {"SCROLLBAR", pl::DLGT_CLASS_SCROLLBAR}, {"COMBOBOX", pl::DLGT_CLASS_COMBOBOX},
    };
    // The comparison is exact, upper case included. "BUTTON" becomes its ordinal, whereas "Button"
    // is stored as a class name.
    for (const auto& [name, ordinal] : kClasses)
      if (cls == name) item.class_ordinal = ordinal;
    // Zero stands for "no predefined class matched", so none of the ordinals in the table may be
    // zero.
    if (!item.class_ordinal) {
      if (cls.empty()) throw Error(class_at, "a control needs a class");
      item.class_name = cls;
    }
    expect_comma();
    item.style = style();
    expect_comma();
    item.x = coord();
    expect_comma();
    item.y = coord();
    expect_comma();
    item.cx = coord();
    expect_comma();
    item.cy = coord();
    return item;
  }

  void menu(const Origin& at) {
    uint16_t id = resource_id();
    std::vector<pl::MenuTemplateItem> items = menu_level(at);
    std::vector<uint8_t> bytes;
    if (!pl::menu_template_write(items, bytes)) throw Error(at, "this menu cannot be stored");
    resource(pl::RT_MENU, id, std::move(bytes), at);
  }

  // Reads one level and calls itself for each POPUP. The caller passes the line that opened the
  // level, so an empty popup is reported at its own line and not at the top of the menu.
  std::vector<pl::MenuTemplateItem> menu_level(const Origin& at) {
    expect_word("BEGIN");
    std::vector<pl::MenuTemplateItem> items;
    while (!take_word("END")) {
      pl::MenuTemplateItem item;
      Origin item_at = here();
      if (take_word("MENUITEM")) {
        // A separator takes no text, id or options; its item stays as constructed.
        if (!take_word("SEPARATOR")) {
          item.text = string();
          expect_comma();
          item.id = id16("command id");
          item.flags = menu_flags();
        }
      } else if (take_word("POPUP")) {
        item.popup = true;
        item.text = string();
        item.flags = menu_flags();
        item.items = menu_level(item_at);
      } else {
        throw fail("expected MENUITEM, POPUP or END, found " + describe(peek()));
      }
      items.push_back(std::move(item));
    }
    if (items.empty()) throw Error(at, "a menu or popup needs at least one item");
    return items;
  }

  uint16_t menu_flags() {
    static const std::pair<const char*, uint16_t> kFlags[] = {
        {"GRAYED", pl::MT_GRAYED}, {"INACTIVE", pl::MT_DISABLED}, {"CHECKED", pl::MT_CHECKED},
        {"MENUBREAK", pl::MT_MENUBREAK}, {"MENUBARBREAK", pl::MT_MENUBARBREAK}, {"HELP", pl::MT_HELP},
    };
    uint16_t flags = 0;
    // Every comma promises one more option, so ", GRAYED, CHECKED" sets both bits, and a trailing
    // comma fails on the token that follows it.
    while (take_comma()) {
      const Token& t = next();
      bool known = false;
      for (const auto& [name, bit] : kFlags)
        if (t.kind == Tok::Word && t.text == name) {
          flags |= bit;
          known = true;
        }
      if (!known) throw fail_at(t, "unknown menu option " + describe(t));
    }
    return flags;
  }

  // key, command [, VIRTKEY | ASCII | SHIFT | CONTROL | ALT | NOINVERT ...]
  void accelerators(const Origin& at) {
    uint16_t id = resource_id();
    expect_word("BEGIN");
    std::vector<pl::AccelEntry> table;
    while (!take_word("END")) {
      Origin entry_at = here();
      pl::AccelEntry e;
      std::string key_text;
      // A quoted key is kept as text until the options are read, because VIRTKEY, which comes
      // later on the line, changes its meaning: "a" is 97 alone but 65 with VIRTKEY. A numeric key
      // is stored at once and means the same either way.
      bool key_is_text = peek().kind == Tok::String;
      if (key_is_text) key_text = string();
      else e.key = id16("key");
      expect_comma();
      e.cmd = id16("command id");
      // ASCII is what an entry without VIRTKEY already is, so the word sets no flag and is noted
      // just to refuse the two together.
      bool ascii = false;
      while (take_comma()) {
        const Token& t = next();
        if (t.kind != Tok::Word) throw fail_at(t, "unknown accelerator option " + describe(t));
        if (t.text == "VIRTKEY") e.flags |= pl::ACC_VIRTKEY;
        else if (t.text == "ASCII") ascii = true;
        else if (t.text == "SHIFT") e.flags |= pl::ACC_SHIFT;
        else if (t.text == "CONTROL") e.flags |= pl::ACC_CONTROL;
        else if (t.text == "ALT") e.flags |= pl::ACC_ALT;
        else if (t.text == "NOINVERT") e.flags |= pl::ACC_NOINVERT;
        else throw fail_at(t, "unknown accelerator option " + describe(t));
      }
      bool virt = e.flags & pl::ACC_VIRTKEY;
      if (virt && ascii) throw Error(entry_at, "an accelerator is either VIRTKEY or ASCII");
      if (!virt && (e.flags & (pl::ACC_SHIFT | pl::ACC_CONTROL | pl::ACC_ALT)))
        throw Error(entry_at, "SHIFT, CONTROL and ALT need VIRTKEY");
      if (key_is_text) e.key = key_of(key_text, virt, entry_at);
      table.push_back(e);
    }
    std::vector<uint8_t> bytes;
    if (!pl::accel_template_write(table, bytes)) throw Error(at, "an accelerator table needs at least one entry");
    resource(pl::RT_ACCELERATOR, id, std::move(bytes), at);
  }

  // "a" is that character; "^A" the control character; with VIRTKEY a letter
  // stands for its virtual key, the upper-case letter.
  static uint16_t key_of(const std::string& s, bool virt, const Origin& at) {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    // "^C" gives 3, as C is the third letter, and "^c" gives the same. A lone "^" has length 1 and
    // passes on below as the caret itself.
    if (s.size() == 2 && s[0] == '^') {
      char c = upper(s[1]);
      if (c < 'A' || c > 'Z' || virt) throw Error(at, "\"^x\" needs a letter and no VIRTKEY");
      return static_cast<uint16_t>(c - 'A' + 1);
    }
    if (s.size() != 1) throw Error(at, "an accelerator key is one character, \"^\" and a letter, or a number");
    // Goes through uint8_t so that characters from 0x80 up are not sign-extended: byte 0xE9 gives
    // key 233, not 0xFFE9.
    uint8_t c = static_cast<uint8_t>(virt ? upper(s[0]) : s[0]);
    return c;
  }

  // Text art: rows of equal length between BEGIN and END, and the line of each.
  std::vector<std::string> art(const Origin& at) {
    expect_word("BEGIN");
    std::vector<std::string> rows;
    // The list describes the latest picture alone. icon and bitmap use it right after calling art,
    // to report a bad pixel at the line of its row.
    row_lines_.clear();
    while (!take_word("END")) {
      Origin row_at = here();
      row_lines_.push_back(row_at.line);
      rows.push_back(string());
      // The first row is compared with itself and passes, which makes it the one that sets the
      // width.
      if (rows.back().size() != rows.front().size()) throw Error(row_at, "every row of a picture has the same length");
    }
    if (rows.empty() || rows.front().empty()) throw Error(at, "a picture needs at least one row and one column");
    if (rows.size() > pl::IMG_MAX_SIDE || rows.front().size() > pl::IMG_MAX_SIDE)
      throw Error(at, "a picture is at most " + std::to_string(pl::IMG_MAX_SIDE) + " pixels a side");
    return rows;
  }

  static int colour_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // ICON id [HOTSPOT x, y] art; CURSOR id HOTSPOT x, y art.
  void icon(const Origin& at, uint16_t type) {
    pl::IconImage img;
    uint16_t id = resource_id();
    bool hot = take_word("HOTSPOT");
    if (type == pl::RT_CURSOR && !hot) throw fail("a cursor needs HOTSPOT x, y");
    if (hot) {
      img.hot_x = id16("hot spot x");
      expect_comma();
      img.hot_y = id16("hot spot y");
    }
    std::vector<std::string> rows = art(at);
    img.width = static_cast<uint16_t>(rows.front().size());
    img.height = static_cast<uint16_t>(rows.size());
    // The hot spot is read before the rows, so it can be tested only now that the size is known.
    // Positions count from 0: a picture 32 wide allows x from 0 to 31.
    if (img.hot_x >= img.width || img.hot_y >= img.height) throw Error(at, "the hot spot lies outside the picture");
    for (size_t y = 0; y < rows.size(); ++y) {
      for (char ch : rows[y]) {
        int c = colour_digit(ch);
        // Each character adds one entry to both mask and colour, row by row from the top, which
        // keeps the two the same length. The row "1.~" adds mask 0, 1, 1 and colour 1, 0, 15.
        if (c >= 0) {
          img.mask.push_back(0);
          img.colour.push_back(static_cast<uint8_t>(c));
        } else if (ch == '.' || ch == '~') {
          img.mask.push_back(1);
          img.colour.push_back(ch == '.' ? 0 : 15);
        } else {
          throw Error({file_, row_lines_[y]}, std::string("'") + ch + "' is no pixel (0-9, A-F, '.' or '~')");
        }
      }
    }
    std::vector<uint8_t> bytes;
    pl::icon_template_write(img, bytes);
    resource(type, id, std::move(bytes), at);
  }

  // BITMAP id art, or BITMAP id FILE "name.png" (not read yet).
  void bitmap(const Origin& at) {
    uint16_t id = resource_id();
    if (take_word("FILE")) throw Error(at, "bitmaps from PNG files are not supported yet; give text art");
    std::vector<std::string> rows = art(at);
    pl::BitmapImage img;
    img.width = static_cast<uint16_t>(rows.front().size());
    img.height = static_cast<uint16_t>(rows.size());
    for (size_t y = 0; y < rows.size(); ++y) {
      for (char ch : rows[y]) {
        int c = colour_digit(ch);
        // A bitmap has no mask, so the '.' and '~' that an icon accepts are faults here.
        if (c < 0) throw Error({file_, row_lines_[y]}, std::string("'") + ch + "' is no pixel (0-9, A-F)");
        img.colour.push_back(static_cast<uint8_t>(c));
      }
    }
    std::vector<uint8_t> bytes;
    pl::bitmap_template_write(img, bytes);
    resource(pl::RT_BITMAP, id, std::move(bytes), at);
  }

  // RESOURCE type id FILE "name"
  void raw(const Origin& at) {
    uint16_t type = static_cast<uint16_t>(ranged(1, 0xFFFF, "resource type"));
    uint16_t id = resource_id();
    expect_word("FILE");
    Origin name_at = here();
    // The bytes are stored unconverted, unlike those of TEXT with FILE, so binary data passes
    // through unchanged.
    std::string body = c_.read_file(beside(file_, string()), name_at);
    resource(type, id, std::vector<uint8_t>(body.begin(), body.end()), at);
  }

  Compiler& c_;
  std::string file_;
  std::vector<Token> t_;
  // Index of the token to read next; it stops at the End token.
  size_t at_ = 0;
  std::vector<int> row_lines_;  // the lines of the rows of the last picture read
};

// ---- Packing -----------------------------------------------------------------

void put16(std::vector<uint8_t>& b, size_t at, size_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// One string list resource; its layout is the one the list readers document
// (foundation/res.cpp): 16 slot offsets, then each list as count, offsets from
// the list's start, and the NUL-ended strings.
Resource pack_lists(uint16_t resource_id, const std::vector<std::pair<uint16_t, const std::pair<std::vector<std::string>, Origin>*>>& lists) {
  Resource r;
  r.type = pl::RT_STRINGLIST;
  r.id = resource_id;
  r.origin = lists.front().second->second;
  // The slot table fills the first 32 bytes, so a real list starts at 32 or later and an offset of
  // 0 can mark a missing list.
  r.bytes.assign(2 * kListsPerResource, 0);
  for (const auto& [id, entry] : lists) {
    const std::vector<std::string>& items = entry->first;
    size_t start = r.bytes.size();
    // List 18 belongs to resource 2 and uses slot 2, so its offset is written at byte 4.
    put16(r.bytes, 2 * (id % kListsPerResource), start);
    // Makes room for the count and all the offsets first, so that strings can be appended behind
    // them while the offsets are filled in. For "ab" and "c" the head takes 6 bytes, the strings
    // start at 6 and 9, and the list is 11 bytes long.
    r.bytes.resize(start + 2 + 2 * items.size(), 0);
    put16(r.bytes, start, items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      put16(r.bytes, start + 2 + 2 * i, r.bytes.size() - start);
      r.bytes.insert(r.bytes.end(), items[i].begin(), items[i].end());
      r.bytes.push_back(0);
    }
    // Tested after each list, so a count or offset too large for put16 ends in this error and is
    // not returned cut off. It also keeps the next list's start within 16 bits.
    if (r.bytes.size() > kMaxListResource)
      throw Error(entry->second, "the lists " + std::to_string((resource_id - 1) * kListsPerResource) + " to " +
                                     std::to_string((resource_id - 1) * kListsPerResource + 15) +
                                     " hold more than " + std::to_string(kMaxListResource) + " bytes together");
  }
  return r;
}

}  // namespace

// The fault is reported at the place that named the file, passed in as at. Binary mode keeps the
// bytes as they are; tokenize later skips the carriage returns in scripts.
std::string Compiler::read_file(const std::string& path, const Origin& at) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(at, "cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  // Recorded once the file has opened, for the dependency list that the caller writes.
  inputs_.insert(path);
  return s.str();
}

std::string Compiler::to_code_page(const std::string& path, const std::string& utf8) const {
  std::string text;
  size_t bad_at = 0;
  uint32_t bad_code = 0;
  if (!pl::utf8_to_cp1252(utf8, text, pl::Cp1252Empty::refuse, &bad_at, &bad_code)) {
    int line = 1 + static_cast<int>(std::count(utf8.begin(), utf8.begin() + static_cast<long>(bad_at), '\n'));
    if (bad_code == pl::CP1252_NOT_UTF8) throw Error({path, line}, "bytes that are not UTF-8");
    throw Error({path, line}, "character U+" + hex(bad_code) + " has no place in code page 1252");
  }
  return text;
}

void Compiler::add_script(const std::string& path) {
  std::string text = to_code_page(path, read_file(path, {path, 0}));
  Parser(*this, path, tokenize(path, text)).run();
}

void Compiler::add_raw(uint16_t type, uint16_t id, const std::string& path) {
  Origin at{path, 0};
  std::string body = read_file(path, at);
  add({type, id, std::vector<uint8_t>(body.begin(), body.end()), at});
}

// Accepts duplicates; finish finds them once everything is sorted.
void Compiler::add(Resource r) { resources_.push_back(std::move(r)); }

void Compiler::add_string(uint16_t id, const std::string& text, const Origin& at) {
  // emplace leaves an existing entry untouched, so on a duplicate it still points to the first
  // definition and the message can give its place.
  auto [it, fresh] = strings_.emplace(id, std::make_pair(text, at));
  if (!fresh) throw Error(at, "STRING " + std::to_string(id) + " is defined twice (first at " + it->second.second.text() + ")");
}

void Compiler::add_list(uint16_t id, const std::vector<std::string>& items, const Origin& at) {
  auto [it, fresh] = lists_.emplace(id, std::make_pair(items, at));
  if (!fresh) throw Error(at, "list " + std::to_string(id) + " is defined twice (first at " + it->second.second.text() + ")");
}

std::vector<Resource> Compiler::finish() const {
  // Works on a copy, so the Compiler keeps what it has gathered.
  std::vector<Resource> out = resources_;
  // STRING blocks, laid out as resource.h describes.
  for (auto it = strings_.begin(); it != strings_.end();) {
    uint16_t block = static_cast<uint16_t>(it->first / pl::STRING_BLOCK_SIZE + 1);
    // The block takes its origin from the lowest string id in it, which is the place a duplicate
    // block is reported at.
    Resource r{pl::RT_STRING, block, {}, it->second.second};
    for (uint16_t slot = 0; slot < pl::STRING_BLOCK_SIZE; ++slot) {
      // Slots and map entries both go upwards, so one pass fills the block, and the entry that
      // chose the block is always used up, which lets the outer loop advance. This needs strings_
      // to be ordered by id.
      if (it != strings_.end() && it->first / pl::STRING_BLOCK_SIZE + 1 == block && it->first % pl::STRING_BLOCK_SIZE == slot) {
        const std::string& s = it->second.first;
        r.bytes.push_back(static_cast<uint8_t>(s.size()));
        r.bytes.insert(r.bytes.end(), s.begin(), s.end());
        ++it;
      } else {
        // An unused slot is a length of zero, the same byte that an empty string leaves.
        r.bytes.push_back(0);
      }
    }
    out.push_back(std::move(r));
  }
  // String lists, 16 to a resource.
  for (auto it = lists_.begin(); it != lists_.end();) {
    uint16_t rid = static_cast<uint16_t>(it->first / kListsPerResource + 1);
    std::vector<std::pair<uint16_t, const std::pair<std::vector<std::string>, Origin>*>> group;
    // Collects the neighbours that share a resource: ids 0 to 15 go to resource 1, 16 to 31 to
    // resource 2. The pointers stay valid because lists_ does not change here. The group has at
    // least one entry, which pack_lists needs for its origin.
    for (; it != lists_.end() && it->first / kListsPerResource + 1 == rid; ++it) group.emplace_back(it->first, &it->second);
    out.push_back(pack_lists(rid, group));
  }
  // Stable, so that of two equal resources the one added earlier stays in front and is named as
  // the first in the message below.
  std::stable_sort(out.begin(), out.end(), [](const Resource& a, const Resource& b) {
    return std::make_pair(a.type, a.id) < std::make_pair(b.type, b.id);
  });
  // After sorting, duplicates are neighbours, so comparing each entry with the one before it is
  // enough. This also catches a RESOURCE statement whose type and id clash with a packed string
  // block or list.
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i].type == out[i - 1].type && out[i].id == out[i - 1].id)
      throw Error(out[i].origin, "resource type " + std::to_string(out[i].type) + " id " + std::to_string(out[i].id) +
                                     " is defined twice (first at " + out[i - 1].origin.text() + ")");
  return out;
}

}  // namespace rc
