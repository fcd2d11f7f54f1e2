// The screens: actions, screens with their pages and blocks, the fields of
// each block, and the controls, buttons and action bindings of each page,
// written into the screen tables with the back-references that the
// meta-dictionary keeps (blocks of a class, fields of an attribute, the
// pages, actions and fields that name a routine).
//
// A field names its parameter record in the table whose number is the field
// type; the controls that show the field share that record. Record order is
// declaration order throughout.
#include <algorithm>

#include "tools/tablec/tablec.h"

namespace tablec {

namespace {

constexpr uint16_t T_BUTTON = 0, T_ATTR = 1, T_LINK_STEP = 7, T_PATH_STEP = 8, T_CLASS = 10,
                   T_SCREEN = 13, T_FIELD = 14, T_CONTROL = 16, T_ACTION = 19, T_PAGE = 20,
                   T_ROUTINE = 24, T_BLOCK = 25, T_BINDING = 34;
constexpr uint16_t FT_BUTTON = 0, FT_EDIT = 5, FT_RADIO = 6, FT_CHECK = 23, FT_PARENT_LINK = 29,
                   FT_NESTED = 30, FT_LONG_TEXT = 32;
constexpr int64_t U16 = 0xFFFF;
constexpr uint32_t NO_CLASS_CODE = 0xFFFFFFFF;

// The field types that this compiler can describe, and whether their
// parameter record is {field; controls; ...}, shown by page controls.
bool shown_by_controls(uint16_t type) {
  return type == FT_EDIT || type == FT_RADIO || type == FT_CHECK || type == FT_LONG_TEXT;
}
bool supported(uint16_t type) {
  return shown_by_controls(type) || type == FT_PARENT_LINK || type == FT_NESTED;
}

struct Field {
  std::string label;
  int block = -1;
  uint16_t index = 0, type = 0, param = 0;
};

// The screen, page and block that a statement stands in (-1: none).
struct Scope {
  int screen, page, block;
};

struct Block {
  std::string name;
  int screen = -1, cls = -1;
  uint16_t index = 0;
};

class Builder {
 public:
  Builder(const Schema* s, Tables& t, Totals& totals) : s_(s), t_(t), totals_(totals) {}

  void build(std::vector<Statement>& statements) {
    for (Statement& st : statements)
      if (st.keyword == "action") read_action(st);
    // Screens, pages and blocks first, noting the scope of every statement, so
    // that fields, controls and bindings may name blocks declared after them.
    std::vector<Scope> scopes;
    for (Statement& st : statements) {
      if (st.keyword == "screen") {
        read_screen(st);
        page_ = block_ = -1;
      } else if (st.keyword == "page") {
        read_page(st);
        block_ = -1;
      } else if (st.keyword == "block") {
        read_block(st);
        page_ = -1;
      }
      scopes.push_back({screen_, page_, block_});
    }
    for (size_t i = 0; i < statements.size(); ++i) {
      enter(scopes[i]);
      if (statements[i].keyword == "field") read_field(statements[i]);
    }
    for (size_t i = 0; i < statements.size(); ++i) {
      enter(scopes[i]);
      Statement& st = statements[i];
      if (st.keyword == "page") button_ = -1;
      else if (st.keyword == "control") read_control(st);
      else if (st.keyword == "button") read_button(st);
      else if (st.keyword == "bind") read_bind(st);
    }
    for (Statement& st : statements) st.check_options_used();
    totals_.screens = t_.count(T_SCREEN);
  }

 private:
  int routine(Statement& st, const std::string& option) {
    std::string name = st.option(option);
    if (name.empty()) return -1;
    int r = schema_routine_index(s_, name);
    if (r < 0) fail(st.loc, "unknown routine " + name);
    return r;
  }

  int class_of(Statement& st, const std::string& name) {
    int c = schema_class_index(s_, name);
    if (c < 0) fail(st.loc, "unknown class " + name);
    return c;
  }

  int attr_of(const Loc& loc, int cls, const std::string& name) {
    int a = schema_attr_index(s_, cls, name);
    if (a < 0) fail(loc, "the class of this block has no attribute " + name);
    return a;
  }

  int action_of(const Loc& loc, const std::string& name) {
    for (size_t i = 0; i < actions_.size(); ++i)
      if (actions_[i] == name) return static_cast<int>(i);
    fail(loc, "unknown action " + name);
  }

  void enter(const Scope& s) {
    screen_ = s.screen;
    page_ = s.page;
    block_ = s.block;
  }

  int find_block(const Loc& loc, const std::string& name) {
    for (size_t i = 0; i < blocks_.size(); ++i)
      if (blocks_[i].name == name && blocks_[i].screen == screen_) return static_cast<int>(i);
    fail(loc, "this screen has no block " + name);
  }

  // "block.field" within the current screen.
  const Field& find_field(const Loc& loc, const std::string& text) {
    size_t dot = text.find('.');
    if (dot == std::string::npos) fail(loc, "expected block.field, got " + text);
    int b = find_block(loc, text.substr(0, dot));
    for (const Field& f : fields_)
      if (f.block == b && f.label == text.substr(dot + 1)) return f;
    fail(loc, "block " + blocks_[b].name + " has no field " + text.substr(dot + 1));
  }

  void read_action(Statement& st) {
    if (st.words.size() != 1) fail(st.loc, "action takes a name");
    if (std::find(actions_.begin(), actions_.end(), st.words[0]) != actions_.end())
      fail(st.loc, "action " + st.words[0] + " is declared twice");
    uint16_t i = t_.add(T_ACTION, st.loc);
    int64_t max = st.option("max") == "any" ? U16 : st.number("max", 0, 0, U16);
    t_.set_number(T_ACTION, i, 0, max);
    t_.set_number(T_ACTION, i, 2, st.number("min", 0, 0, U16));
    int r = routine(st, "routine");
    if (r >= 0) {
      t_.set_ref(T_ACTION, i, 4, static_cast<uint16_t>(r));
      t_.push(T_ROUTINE, static_cast<uint16_t>(r), 12, i);
    }
    t_.set_text(T_ACTION, i, 16, st.words[0]);
    t_.set_number(T_ACTION, i, 20, st.number("code", 0, 0, U16));
    actions_.push_back(st.words[0]);
  }

  void read_screen(Statement& st) {
    if (st.words.size() != 1 && !(st.words.size() == 2 && st.has("modal")))
      fail(st.loc, "screen takes a name");
    screen_ = t_.add(T_SCREEN, st.loc);

    t_.set_number(T_SCREEN, screen_, 10, st.has("modal") ? 1 : 0);
    t_.set_text(T_SCREEN, screen_, 12, st.words[0]);
    uint32_t code = NO_CLASS_CODE;
    if (st.has_option("class")) code = schema_class_code(s_, class_of(st, st.option("class")));
    t_.set_number(T_SCREEN, screen_, 16, code);
  }

  void read_page(Statement& st) {
    if (screen_ < 0) fail(st.loc, "page stands outside a screen");
    if (st.words.size() != 1) fail(st.loc, "page takes a name");
    uint16_t i = t_.add(T_PAGE, st.loc);
    page_ = i;
    int r = routine(st, "routine");
    if (r >= 0) {
      t_.set_ref(T_PAGE, i, 0, static_cast<uint16_t>(r));
      t_.push(T_ROUTINE, static_cast<uint16_t>(r), 16, i);
    }
    t_.set_ref(T_PAGE, i, 16, static_cast<uint16_t>(screen_));
    t_.set_text(T_PAGE, i, 20, st.words[0]);
    if (!st.has_option("dialog")) fail(st.loc, "page needs dialog=");
    t_.set_number(T_PAGE, i, 24, st.number("dialog", 0, 0, U16));
    t_.set_number(T_PAGE, i, 26, st.number("title", 0, 0, U16));
    t_.push(T_SCREEN, static_cast<uint16_t>(screen_), 0, i);
  }

  void read_block(Statement& st) {
    if (screen_ < 0) fail(st.loc, "block stands outside a screen");
    if (st.words.size() != 1 && !(st.words.size() == 2 && st.has("main")))
      fail(st.loc, "block takes a name");
    for (const Block& b : blocks_)
      if (b.screen == screen_ && b.name == st.words[0])
        fail(st.loc, "this screen declares block " + st.words[0] + " twice");
    if (!st.has_option("class")) fail(st.loc, "block needs class=");
    Block b{st.words[0], screen_, class_of(st, st.option("class")), 0};
    b.index = t_.add(T_BLOCK, st.loc);
    bool main = st.has("main");
    t_.set_number(T_BLOCK, b.index, 2, st.number("min", main ? 1 : 0, 0, U16));
    t_.set_ref(T_BLOCK, b.index, 4, static_cast<uint16_t>(b.cls));
    t_.set_ref(T_BLOCK, b.index, 8, static_cast<uint16_t>(screen_));
    if (st.has_option("closing")) {
      int a = action_of(st.loc, st.option("closing"));
      t_.set_ref(T_BLOCK, b.index, 36, static_cast<uint16_t>(a));
      t_.push(T_ACTION, static_cast<uint16_t>(a), 12, b.index);
    }
    t_.set_text(T_BLOCK, b.index, 40, b.name);
    t_.set_number(T_BLOCK, b.index, 46, main ? 1 : 0);
    t_.push(T_SCREEN, static_cast<uint16_t>(screen_), 4, b.index);
    t_.push(T_CLASS, static_cast<uint16_t>(b.cls), 38, b.index);
    block_ = static_cast<int>(blocks_.size());
    blocks_.push_back(b);
  }

  // Walks "a/b/c" from a class: every step but the last must be a link
  // attribute; calls step(attribute, position) for each and answers the last.
  template <class F>
  int walk(const Loc& loc, int cls, const std::string& path, F&& step) {
    std::vector<std::string> names = split(path, '/');
    if (names.empty()) fail(loc, "an empty path");
    int a = -1;
    for (size_t i = 0; i < names.size(); ++i) {
      if (cls < 0) fail(loc, names[i - 1] + " is not a link attribute");
      a = attr_of(loc, cls, names[i]);
      step(a, static_cast<uint16_t>(i + 1));
      cls = schema_link_target(s_, a);
    }
    return a;
  }

  void read_field(Statement& st) {
    if (block_ < 0) fail(st.loc, "field stands outside a block");
    if (st.words.size() < 2) fail(st.loc, "field takes a label and a field type");
    Field f;
    f.label = st.words[0];
    f.block = block_;
    f.type = static_cast<uint16_t>(st.word_number(1, 0, 41));
    if (!supported(f.type))
      fail(st.loc, "field type " + st.words[1] + " cannot be described in the screen sources");
    for (const Field& o : fields_)
      if (o.block == block_ && o.label == f.label)
        fail(st.loc, "this block declares field " + f.label + " twice");
    const Block& b = blocks_[block_];
    f.index = t_.add(T_FIELD, st.loc);
    uint16_t i = f.index;
    t_.set_number(T_FIELD, i, 0, st.has("add"));
    t_.set_number(T_FIELD, i, 2, st.has("search"));
    t_.set_number(T_FIELD, i, 4, f.type);
    t_.set_ref(T_FIELD, i, 10, b.index);
    int attr = -1;
    if (st.has_option("path") && st.has_option("attr"))
      fail(st.loc, "a field has a path or an attribute, not both");
    if (st.has_option("path")) {
      attr = walk(st.loc, b.cls, st.option("path"), [&](int a, uint16_t pos) {
        uint16_t p = t_.add(T_PATH_STEP, st.loc);
        t_.set_ref(T_PATH_STEP, p, 0, static_cast<uint16_t>(a));
        t_.set_ref(T_PATH_STEP, p, 4, i);
        t_.set_number(T_PATH_STEP, p, 8, pos);
        t_.push(T_FIELD, i, 14, p);
        t_.push(T_ATTR, static_cast<uint16_t>(a), 118, p);
      });
    } else if (st.has_option("attr")) {
      attr = attr_of(st.loc, b.cls, st.option("attr"));
    }
    if (attr >= 0) {
      t_.set_ref(T_FIELD, i, 18, static_cast<uint16_t>(attr));
      t_.push(T_ATTR, static_cast<uint16_t>(attr), 38, i);
    }
    t_.set_number(T_FIELD, i, 22, st.has("modify"));
    t_.set_number(T_FIELD, i, 24, st.has("modify-n"));
    t_.set_number(T_FIELD, i, 30, st.number("init", 0, 0, U16));
    set_field_routine(st, i, "text", 36, 48);
    t_.set_number(T_FIELD, i, 40, i);
    set_field_routine(st, i, "check", 52, 72);
    f.param = param_record(st, f, b);
    t_.set_any_ref(T_FIELD, i, 6, f.type, f.param);
    for (const std::string& w : std::vector<std::string>(st.words.begin() + 2, st.words.end()))
      if (w != "add" && w != "search" && w != "modify" && w != "modify-n")
        fail(st.loc, "field has no flag " + w);
    t_.push(T_BLOCK, b.index, 16, i);
    fields_.push_back(f);
  }

  void set_field_routine(Statement& st, uint16_t field, const char* option, uint16_t offset,
                         uint16_t list) {
    int r = routine(st, option);
    if (r < 0) return;
    t_.set_ref(T_FIELD, field, offset, static_cast<uint16_t>(r));
    t_.push(T_ROUTINE, static_cast<uint16_t>(r), list, field);
  }

  // The parameter record of a new field, in the table of its type.
  uint16_t param_record(Statement& st, const Field& f, const Block& b) {
    uint16_t p = t_.add(f.type, st.loc);
    t_.set_ref(f.type, p, 0, f.index);
    if (f.type == FT_RADIO) {
      t_.set_number(FT_RADIO, p, 8, st.number("buttons", 0, 0, U16));
      t_.set_number(FT_RADIO, p, 10, st.number("list", 0, 0, U16));
    } else if (f.type == FT_NESTED) {
      if (!st.has_option("nested")) fail(st.loc, "a nested-block field needs nested=");
      int nb = find_block(st.loc, st.option("nested"));
      t_.set_ref(FT_NESTED, p, 4, blocks_[nb].index);
      t_.set_number(FT_NESTED, p, 8, st.number("flag", 0, 0, U16));
      t_.push(T_BLOCK, b.index, 28, p);
    } else if (f.type == FT_PARENT_LINK) {
      if (!st.has_option("source") || !st.has_option("via"))
        fail(st.loc, "a linked-occurrence field needs source= and via=");
      const Block& src = blocks_[find_block(st.loc, st.option("source"))];
      t_.set_ref(FT_PARENT_LINK, p, 4, src.index);
      walk(st.loc, src.cls, st.option("via"), [&](int a, uint16_t pos) {
        if (schema_link_target(s_, a) < 0) fail(st.loc, "via= walks link attributes only");
        uint16_t l = t_.add(T_LINK_STEP, st.loc);
        t_.set_ref(T_LINK_STEP, l, 0, static_cast<uint16_t>(a));
        t_.set_ref(T_LINK_STEP, l, 4, p);
        t_.set_number(T_LINK_STEP, l, 8, pos);
        t_.push(FT_PARENT_LINK, p, 8, l);
        t_.push(T_ATTR, static_cast<uint16_t>(a), 114, l);
      });
      t_.push(T_BLOCK, b.index, 32, p);
    }
    return p;
  }

  uint16_t add_control(Statement& st, uint16_t type, uint16_t param) {
    if (page_ < 0) fail(st.loc, st.keyword + " stands outside a page");
    uint16_t c = t_.add(T_CONTROL, st.loc);
    t_.set_ref(T_CONTROL, c, 0, static_cast<uint16_t>(page_));
    t_.set_number(T_CONTROL, c, 4, type);
    t_.set_any_ref(T_CONTROL, c, 6, type, param);
    t_.set_number(T_CONTROL, c, 10, st.word_number(0, 0, U16));
    t_.push(T_PAGE, static_cast<uint16_t>(page_), 4, c);
    t_.push(type, param, type == FT_BUTTON ? 0 : 4, c);  // the record's controls
    return c;
  }

  void read_control(Statement& st) {
    if (st.words.size() != 2) fail(st.loc, "control takes a dialog control id and block.field");
    const Field& f = find_field(st.loc, st.words[1]);
    if (!shown_by_controls(f.type))
      fail(st.loc, "a field of type " + std::to_string(f.type) + " is not shown by a control");
    add_control(st, f.type, f.param);
  }

  void read_button(Statement& st) {
    if (st.words.size() != 1) fail(st.loc, "button takes a dialog control id");
    std::string name = st.option("name");
    if (st.has_option("share")) {
      auto it = buttons_.find(st.option("share"));
      if (it == buttons_.end()) fail(st.loc, "no button is named " + st.option("share"));
      button_ = it->second;
      add_control(st, FT_BUTTON, button_);
      return;
    }
    button_ = t_.add(T_BUTTON, st.loc);
    t_.set_number(T_BUTTON, button_, 8, st.number("word", 0, 0, 0xFFFFFFFF));
    if (!name.empty() && !buttons_.emplace(name, button_).second)
      fail(st.loc, "button " + name + " is declared twice");
    add_control(st, FT_BUTTON, button_);
  }

  void read_bind(Statement& st) {
    if (button_ < 0) fail(st.loc, "bind stands outside a button");
    if (st.words.size() != 1) fail(st.loc, "bind takes an action");
    int a = action_of(st.loc, st.words[0]);
    uint16_t i = t_.add(T_BINDING, st.loc);
    if (st.has_option("block")) {
      uint16_t b = blocks_[find_block(st.loc, st.option("block"))].index;
      t_.set_ref(T_BINDING, i, 0, b);
      t_.push(T_BLOCK, b, 12, i);
    }
    t_.set_ref(T_BINDING, i, 4, static_cast<uint16_t>(a));
    t_.set_ref(T_BINDING, i, 8, static_cast<uint16_t>(button_));
    t_.set_number(T_BINDING, i, 12, st.number("value", 0, -32768, 32767));
    if (st.has_option("field")) {
      uint16_t f = find_field(st.loc, st.option("field")).index;
      t_.set_ref(T_BINDING, i, 14, f);
      t_.push(T_FIELD, f, 32, i);
    }
    t_.push(T_ACTION, static_cast<uint16_t>(a), 8, i);
    t_.push(T_BUTTON, static_cast<uint16_t>(button_), 4, i);
  }

  const Schema* s_;
  Tables& t_;
  Totals& totals_;
  std::vector<std::string> actions_;
  std::vector<Block> blocks_;
  std::vector<Field> fields_;
  std::map<std::string, uint16_t> buttons_;
  int screen_ = -1, page_ = -1, block_ = -1, button_ = -1;
};

}  // namespace

void screens_build(std::vector<Statement>& statements, const Schema* schema, Tables& tables,
                   Totals& totals) {
  Builder b(schema, tables, totals);
  b.build(statements);
}

}  // namespace tablec
