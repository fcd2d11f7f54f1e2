// The screens: actions, screens with their pages and blocks, the fields of
// each block, and the controls, buttons, action bindings, navigation popups
// with their page links and template texts of each page, written into the
// screen tables with the back-references that the meta-dictionary keeps
// (blocks of a class, fields and path steps of an attribute, the pages,
// actions, fields and columns that name a routine).
//
// A field names its parameter record in the table whose number is the field
// type; the controls that show the field share that record. Occurrence lists
// (18) carry their columns (3) and clauses (39); navigation popups (21) and
// template texts (17) are page controls with records of their own, filled by
// the page links (22) and title parts (26) that name them. Every DIALOG,
// control, STRING and list id is checked against the resource scripts when
// they were given. Record order is declaration order throughout; a page link
// with a field comes behind the other fields of its block.
#include <algorithm>

#include "tools/tablec/tablec.h"

namespace tablec {

namespace {

constexpr uint16_t T_BUTTON = 0, T_ATTR = 1, T_LINK_STEP = 7, T_PATH_STEP = 8, T_CLASS = 10,
                   T_SCREEN = 13, T_FIELD = 14, T_CONTROL = 16, T_ACTION = 19, T_PAGE = 20,
                   T_ROUTINE = 24, T_BLOCK = 25, T_BINDING = 34;
constexpr uint16_t FT_BUTTON = 0, FT_COLUMN = 3, FT_EDIT = 5, FT_RADIO = 6, FT_TEMPLATE = 17,
                   FT_LIST = 18, FT_POPUP = 21, FT_PAGE_LINK = 22, FT_CHECK = 23,
                   FT_TITLE_PART = 26, FT_PARENT_LINK = 29, FT_NESTED = 30, FT_LONG_TEXT = 32,
                   FT_CLAUSE = 39, FT_CHOICE = 41;
constexpr int64_t U16 = 0xFFFF;
constexpr uint16_t NONE = 0xFFFF;
constexpr uint32_t NO_CLASS_CODE = 0xFFFFFFFF;
constexpr int64_t NO_ROLE_TEST = 0xFFFFFFFF;  // the word of a page link that tests no role type
constexpr int64_t MAX_CLAUSE_KIND = 10;
constexpr int64_t MAX_DIGIT = 9;

// The table of a field type's parameter records, and where a record holds
// its field and its controls (NONE: it has none); the types absent here
// cannot be described. A popup choice keeps an edit text's record.
struct ParamShape {
  uint16_t type, table, field, controls;
};
constexpr ParamShape kShapes[] = {
    {FT_BUTTON, FT_BUTTON, NONE, 0},           {FT_COLUMN, FT_COLUMN, 8, 12},
    {FT_EDIT, FT_EDIT, 0, 4},                  {FT_RADIO, FT_RADIO, 0, 4},
    {FT_TEMPLATE, FT_TEMPLATE, NONE, 0},       {FT_LIST, FT_LIST, 0, 12},
    {FT_POPUP, FT_POPUP, NONE, 4},             {FT_PAGE_LINK, FT_PAGE_LINK, 12, NONE},
    {FT_CHECK, FT_CHECK, 0, 4},                {FT_TITLE_PART, FT_TITLE_PART, 4, NONE},
    {FT_PARENT_LINK, FT_PARENT_LINK, 0, NONE}, {FT_NESTED, FT_NESTED, 0, NONE},
    {FT_LONG_TEXT, FT_LONG_TEXT, 0, 4},        {FT_CLAUSE, FT_CLAUSE, 8, NONE},
    {FT_CHOICE, FT_EDIT, 0, 4},
};
const ParamShape* shape_of(uint16_t type) {
  for (const ParamShape& s : kShapes)
    if (s.type == type) return &s;
  return nullptr;
}
// A field of the type is shown by the page controls that name it.
bool shown_by_controls(uint16_t type) {
  const ParamShape* s = shape_of(type);
  return s && s->field != NONE && s->controls != NONE;
}
// A field statement declares it (page links come from link statements).
bool declared_by_field(uint16_t type) {
  const ParamShape* s = shape_of(type);
  return s && s->field != NONE && type != FT_PAGE_LINK;
}

struct Field {
  std::string label;
  int block = -1;
  uint16_t index = 0, type = 0, param = 0, buttons = 0;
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

struct Page {
  std::string name;
  int screen = -1;
  uint16_t dialog = 0;
};

// A template text or navigation popup of a page and its parameter record.
struct Named {
  std::string kind, name;
  int page = -1;
  uint16_t record = 0;
};

class Builder {
 public:
  Builder(const Schema* s, const ResourceIds& r, Tables& t, Totals& totals)
      : s_(s), r_(r), t_(t), totals_(totals) {}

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
    // The records of templates and popups, which the title parts name.
    std::vector<int> named(statements.size(), -1);
    for (size_t i = 0; i < statements.size(); ++i) {
      enter(scopes[i]);
      Statement& st = statements[i];
      if (st.keyword == "template" || st.keyword == "popup") named[i] = read_named(st);
    }
    for (size_t i = 0; i < statements.size(); ++i) {
      enter(scopes[i]);
      if (statements[i].keyword == "field") read_field(statements[i]);
    }
    for (size_t i = 0; i < statements.size(); ++i) {
      enter(scopes[i]);
      Statement& st = statements[i];
      if (st.keyword == "page") button_ = popup_ = -1;
      else if (st.keyword == "control") read_control(st);
      else if (st.keyword == "button") read_button(st);
      else if (st.keyword == "bind") read_bind(st);
      else if (named[i] >= 0) place_named(st, named_[named[i]]);
      else if (st.keyword == "item") read_item(st);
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

  // Resource ids, checked when the scripts were given.
  int64_t string_id(Statement& st, const std::string& option) {
    int64_t id = st.number(option, 0, 0, U16);
    if (r_.loaded && id && !r_.strings.count(static_cast<uint16_t>(id)))
      fail(st.loc, "no STRING " + std::to_string(id) + " in the resources");
    return id;
  }
  void check_control(const Loc& loc, uint16_t id) {
    if (!r_.loaded) return;
    uint16_t dialog = pages_[page_].dialog;
    if (!r_.dialogs.at(dialog).count(id))
      fail(loc, "DIALOG " + std::to_string(dialog) + " has no control " + std::to_string(id));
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

  // A page of the current screen, or "screen.page" of any screen.
  uint16_t find_page(const Loc& loc, const std::string& text) {
    size_t dot = text.find('.');
    int screen = screen_;
    std::string name = text;
    if (dot != std::string::npos) {
      auto it = std::find(screens_.begin(), screens_.end(), text.substr(0, dot));
      if (it == screens_.end()) fail(loc, "no screen " + text.substr(0, dot));
      screen = static_cast<int>(it - screens_.begin());
      name = text.substr(dot + 1);
    }
    for (size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i].screen == screen && pages_[i].name == name) return static_cast<uint16_t>(i);
    fail(loc, "no page " + text);
  }

  // A block of the screen that a page belongs to.
  uint16_t block_of_screen(const Loc& loc, uint16_t page, const std::string& name) {
    for (const Block& b : blocks_)
      if (b.screen == pages_[page].screen && b.name == name) return b.index;
    fail(loc, "the screen of page " + pages_[page].name + " has no block " + name);
  }

  // A field of the current block by its label.
  const Field& field_here(const Loc& loc, const std::string& label, uint16_t type) {
    for (const Field& f : fields_)
      if (f.block == block_ && f.label == label && f.type == type) return f;
    fail(loc, "this block has no field " + label + " of type " + std::to_string(type));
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

  const Named& find_named(const Loc& loc, const std::string& kind, const std::string& name) {
    for (const Named& n : named_)
      if (n.kind == kind && n.name == name && pages_[n.page].screen == screen_) return n;
    fail(loc, "this screen has no " + kind + " " + name);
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
    if (std::find(screens_.begin(), screens_.end(), st.words[0]) != screens_.end())
      fail(st.loc, "screen " + st.words[0] + " is declared twice");
    screen_ = t_.add(T_SCREEN, st.loc);
    screens_.push_back(st.words[0]);
    t_.set_number(T_SCREEN, screen_, 10, st.has("modal") ? 1 : 0);
    t_.set_text(T_SCREEN, screen_, 12, st.words[0]);
    uint32_t code = NO_CLASS_CODE;
    if (st.has_option("class")) code = schema_class_code(s_, class_of(st, st.option("class")));
    t_.set_number(T_SCREEN, screen_, 16, code);
  }

  void read_page(Statement& st) {
    if (screen_ < 0) fail(st.loc, "page stands outside a screen");
    if (st.words.size() != 1) fail(st.loc, "page takes a name");
    for (const Page& p : pages_)
      if (p.screen == screen_ && p.name == st.words[0])
        fail(st.loc, "this screen declares page " + st.words[0] + " twice");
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
    uint16_t dialog = static_cast<uint16_t>(st.number("dialog", 0, 0, U16));
    if (r_.loaded && !r_.dialogs.count(dialog))
      fail(st.loc, "no DIALOG " + std::to_string(dialog) + " in the resources");
    t_.set_number(T_PAGE, i, 24, dialog);
    t_.set_number(T_PAGE, i, 26, string_id(st, "title"));
    t_.push(T_SCREEN, static_cast<uint16_t>(screen_), 0, i);
    pages_.push_back({st.words[0], screen_, dialog});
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

  // Where the steps of a path go: their table, the record they belong to
  // (its table, index and the offset of its list of steps), and the offset of
  // the attribute's list of such steps.
  struct StepOwner {
    uint16_t table, owner_table, owner, owner_list, attr_list;
  };
  void add_step(const Loc& loc, const StepOwner& o, int a, uint16_t pos) {
    uint16_t s = t_.add(o.table, loc);
    t_.set_ref(o.table, s, 0, static_cast<uint16_t>(a));
    t_.set_ref(o.table, s, 4, o.owner);
    t_.set_number(o.table, s, 8, pos);
    t_.push(o.owner_table, o.owner, o.owner_list, s);
    t_.push(T_ATTR, static_cast<uint16_t>(a), o.attr_list, s);
  }

  void read_field(Statement& st) {
    if (block_ < 0) fail(st.loc, "field stands outside a block");
    if (st.words.size() < 2) fail(st.loc, "field takes a label and a field type");
    uint16_t type = static_cast<uint16_t>(st.word_number(1, 0, 41));
    if (!declared_by_field(type))
      fail(st.loc, "field type " + st.words[1] + " cannot be described by a field statement");
    for (const Field& o : fields_)
      if (o.block == block_ && o.label == st.words[0])
        fail(st.loc, "this block declares field " + st.words[0] + " twice");
    for (const std::string& w : std::vector<std::string>(st.words.begin() + 2, st.words.end()))
      if (w != "add" && w != "search" && w != "modify" && w != "modify-n")
        fail(st.loc, "field has no flag " + w);
    Field f = make_field(st, type, st.words[0]);
    f.param = param_record(st, f, blocks_[block_]);
    t_.set_any_ref(T_FIELD, f.index, 6, shape_of(f.type)->table, f.param);
    fields_.push_back(f);
  }

  // The field record of the current block: its categories, attribute or
  // path, routines and initial text; the parameter record comes after.
  Field make_field(Statement& st, uint16_t type, const std::string& label) {
    Field f;
    f.label = label;
    f.block = block_;
    f.type = type;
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
        add_step(st.loc, {T_PATH_STEP, T_FIELD, i, 14, 118}, a, pos);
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
    t_.set_number(T_FIELD, i, 30, string_id(st, "init"));
    set_field_routine(st, i, "text", 36, 48);
    t_.set_number(T_FIELD, i, 40, i);
    set_field_routine(st, i, "check", 52, 72);
    t_.push(T_BLOCK, b.index, 16, i);
    attrs_[i] = attr;
    return f;
  }

  void set_field_routine(Statement& st, uint16_t field, const char* option, uint16_t offset,
                         uint16_t list) {
    int r = routine(st, option);
    if (r < 0) return;
    t_.set_ref(T_FIELD, field, offset, static_cast<uint16_t>(r));
    t_.push(T_ROUTINE, static_cast<uint16_t>(r), list, field);
  }

  // The parameter record of a new field, in the table of its type.
  uint16_t param_record(Statement& st, Field& f, const Block& b) {
    const ParamShape* shape = shape_of(f.type);
    uint16_t p = t_.add(shape->table, st.loc);
    t_.set_ref(shape->table, p, shape->field, f.index);
    switch (f.type) {
      case FT_CHOICE:
        if (attrs_[f.index] < 0 || !schema_attr_has_values(s_, attrs_[f.index]))
          fail(st.loc, "a popup choice needs an attribute with coded values");
        break;
      case FT_RADIO: {
        f.buttons = static_cast<uint16_t>(st.number("buttons", 0, 1, U16));
        int64_t list = st.number("list", 0, 0, U16);
        if (r_.loaded && !r_.lists.count(static_cast<uint16_t>(list)))
          fail(st.loc, "no string list " + std::to_string(list) + " in the resources");
        t_.set_number(FT_RADIO, p, 8, f.buttons);
        t_.set_number(FT_RADIO, p, 10, list);
        break;
      }
      case FT_NESTED: {
        if (!st.has_option("nested")) fail(st.loc, "a nested-block field needs nested=");
        int nb = find_block(st.loc, st.option("nested"));
        t_.set_ref(FT_NESTED, p, 4, blocks_[nb].index);
        t_.set_number(FT_NESTED, p, 8, st.number("flag", 0, 0, U16));
        t_.push(T_BLOCK, b.index, 28, p);
        break;
      }
      case FT_PARENT_LINK: parent_link(st, p); break;
      case FT_LIST: list_record(st, f, p, b); break;
      case FT_COLUMN: {
        uint16_t list = list_named(st);
        t_.set_ref(FT_COLUMN, p, 0, list);
        int r = routine(st, "draw");
        if (r >= 0) {
          t_.set_ref(FT_COLUMN, p, 4, static_cast<uint16_t>(r));
          t_.push(T_ROUTINE, static_cast<uint16_t>(r), 0, p);
        }
        t_.push(FT_LIST, list, 8, p);
        break;
      }
      case FT_CLAUSE: {
        uint16_t list = list_named(st);
        t_.set_number(FT_CLAUSE, p, 0, string_id(st, "const"));
        if (!st.has_option("kind")) fail(st.loc, "a list clause needs kind=");
        t_.set_number(FT_CLAUSE, p, 2, st.number("kind", 0, 0, MAX_CLAUSE_KIND));
        t_.set_ref(FT_CLAUSE, p, 4, list);
        t_.push(FT_LIST, list, 24, p);
        break;
      }
      case FT_TITLE_PART: {
        if (!st.has_option("digit")) fail(st.loc, "a title part needs digit=");
        t_.set_number(FT_TITLE_PART, p, 12, st.number("digit", 0, 0, MAX_DIGIT));
        if (st.has_option("page")) t_.set_ref(FT_TITLE_PART, p, 0, find_page(st.loc, st.option("page")));
        if (st.has_option("template")) {
          uint16_t tmpl = find_named(st.loc, "template", st.option("template")).record;
          t_.set_ref(FT_TITLE_PART, p, 8, tmpl);
          t_.push(FT_TEMPLATE, tmpl, 4, p);
        }
        if (!st.has_option("page") && !st.has_option("template"))
          fail(st.loc, "a title part needs page= or template=");
        break;
      }
      default: break;
    }
    return p;
  }

  void parent_link(Statement& st, uint16_t p) {
    if (!st.has_option("source")) fail(st.loc, "a linked-occurrence field needs source=");
    const Block& src = blocks_[find_block(st.loc, st.option("source"))];
    t_.set_ref(FT_PARENT_LINK, p, 4, src.index);
    // Without via= the value is the source block's occurrence itself.
    if (st.has_option("via"))
      walk(st.loc, src.cls, st.option("via"), [&](int a, uint16_t pos) {
        if (schema_link_target(s_, a) < 0) fail(st.loc, "via= walks link attributes only");
        add_step(st.loc, {T_LINK_STEP, FT_PARENT_LINK, p, 8, 114}, a, pos);
      });
    // The source block lists it: the value is set each time that block is read.
    t_.push(T_BLOCK, src.index, 32, p);
  }

  // An occurrence list: the role its rows are linked to the owner block's
  // occurrence through, the key that orders them, the page a double click opens.
  void list_record(Statement& st, const Field& f, uint16_t p, const Block& b) {
    int attr = attrs_.at(f.index);
    if (attr < 0 || schema_link_target(s_, attr) < 0)
      fail(st.loc, "an occurrence list needs attr= naming a link attribute");
    if (st.has_option("owner")) {
      uint16_t owner = blocks_[find_block(st.loc, st.option("owner"))].index;
      t_.set_ref(FT_LIST, p, 4, owner);
      t_.push(T_BLOCK, owner, 20, p);
    }
    if (st.has_option("order")) {
      std::vector<std::string> kr = split(st.option("order"), '.');
      if (kr.size() != 2) fail(st.loc, "order= takes <kind>.<rank>");
      int k = schema_key_index(s_, b.cls, parse_number(st.loc, kr[0], 0, U16),
                               parse_number(st.loc, kr[1], 0, U16));
      if (k < 0) fail(st.loc, "the class of this block has no key " + st.option("order"));
      t_.set_ref(FT_LIST, p, 20, static_cast<uint16_t>(k));
    }
    if (st.has_option("open")) {
      uint16_t target = find_page(st.loc, st.option("open"));
      if (!st.has_option("to")) fail(st.loc, "open= needs to=<block of the opened screen>");
      uint16_t l = t_.add(FT_PAGE_LINK, st.loc);
      t_.set_ref(FT_PAGE_LINK, l, 0, target);
      t_.set_ref(FT_PAGE_LINK, l, 4, block_of_screen(st.loc, target, st.option("to")));
      t_.set_ref(FT_PAGE_LINK, l, 18, p);
      t_.set_number(FT_PAGE_LINK, l, 22, NO_ROLE_TEST);
      t_.push(T_PAGE, target, 8, l);
      t_.set_ref(FT_LIST, p, 16, l);
    }
  }

  // The list field named by list= among the fields of the current block.
  uint16_t list_named(Statement& st) {
    if (!st.has_option("list")) fail(st.loc, "a list column or clause needs list=");
    return field_here(st.loc, st.option("list"), FT_LIST).param;
  }

  uint16_t add_control(Statement& st, uint16_t type, uint16_t param) {
    if (page_ < 0) fail(st.loc, st.keyword + " stands outside a page");
    uint16_t id = static_cast<uint16_t>(st.word_number(0, 0, U16));
    check_control(st.loc, id);
    uint16_t c = t_.add(T_CONTROL, st.loc);
    t_.set_ref(T_CONTROL, c, 0, static_cast<uint16_t>(page_));
    const ParamShape* shape = shape_of(type);
    t_.set_number(T_CONTROL, c, 4, type);
    t_.set_any_ref(T_CONTROL, c, 6, shape->table, param);
    t_.set_number(T_CONTROL, c, 10, id);
    t_.push(T_PAGE, static_cast<uint16_t>(page_), 4, c);
    t_.push(shape->table, param, shape->controls, c);  // the record's controls
    return c;
  }

  void read_control(Statement& st) {
    if (st.words.size() != 2) fail(st.loc, "control takes a dialog control id and block.field");
    const Field& f = find_field(st.loc, st.words[1]);
    if (!shown_by_controls(f.type))
      fail(st.loc, "a field of type " + std::to_string(f.type) + " is not shown by a control");
    add_control(st, f.type, f.param);
    uint16_t first = static_cast<uint16_t>(st.word_number(0, 0, U16));
    for (uint16_t k = 1; k < f.buttons; ++k) check_control(st.loc, static_cast<uint16_t>(first + k));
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

  // "template <id> name=<n>" and "popup <id> caption=<string> [name=<n>]":
  // the record now, the control when the page's controls are placed.
  int read_named(Statement& st) {
    if (page_ < 0) fail(st.loc, st.keyword + " stands outside a page");
    if (st.words.size() != 1) fail(st.loc, st.keyword + " takes a dialog control id");
    Named n{st.keyword, st.option("name"), page_, 0};
    if (n.kind == "template") {
      if (n.name.empty()) fail(st.loc, "a template needs name=");
      n.record = t_.add(FT_TEMPLATE, st.loc);
      t_.set_number(FT_TEMPLATE, n.record, 8, st.number("word", 0, 0, U16));
    } else {
      n.record = t_.add(FT_POPUP, st.loc);
      t_.set_number(FT_POPUP, n.record, 8, string_id(st, "caption"));
    }
    for (const Named& o : named_)
      if (!n.name.empty() && o.kind == n.kind && o.name == n.name &&
          pages_[o.page].screen == screen_)
        fail(st.loc, "this screen declares " + n.kind + " " + n.name + " twice");
    named_.push_back(n);
    return static_cast<int>(named_.size() - 1);
  }

  void place_named(Statement& st, const Named& n) {
    add_control(st, n.kind == "template" ? FT_TEMPLATE : FT_POPUP, n.record);
    popup_ = n.kind == "popup" ? n.record : -1;
  }

  // "item separator", or "item <[screen.]page> [label=<string>] [to=<block>]
  // [from=<block> attr=|path= ...] [role=<class>]": a page link of the last popup.
  void read_item(Statement& st) {
    if (popup_ < 0) fail(st.loc, "item stands outside a popup");
    if (st.words.empty()) fail(st.loc, "item takes a page or separator");
    uint16_t l = t_.add(FT_PAGE_LINK, st.loc);
    t_.set_ref(FT_PAGE_LINK, l, 8, static_cast<uint16_t>(popup_));
    t_.push(FT_POPUP, static_cast<uint16_t>(popup_), 0, l);
    if (st.words[0] == "separator") {
      if (st.words.size() != 1 || !st.options.empty()) fail(st.loc, "a separator takes nothing");
      t_.set_number(FT_PAGE_LINK, l, 22, NO_ROLE_TEST);
      return;
    }
    for (size_t w = 1; w < st.words.size(); ++w)
      if (st.words[w] != "add" && st.words[w] != "search" && st.words[w] != "modify" &&
          st.words[w] != "modify-n")
        fail(st.loc, "item has no flag " + st.words[w]);
    uint16_t target = find_page(st.loc, st.words[0]);
    t_.set_ref(FT_PAGE_LINK, l, 0, target);
    t_.push(T_PAGE, target, 8, l);
    t_.set_number(FT_PAGE_LINK, l, 16, string_id(st, "label"));
    int64_t word = NO_ROLE_TEST;
    if (st.has_option("role")) word = schema_class_code(s_, class_of(st, st.option("role")));
    t_.set_number(FT_PAGE_LINK, l, 22, word);
    if (st.has_option("to"))
      t_.set_ref(FT_PAGE_LINK, l, 4, block_of_screen(st.loc, target, st.option("to")));
    if (!st.has_option("from")) {
      if (pages_[target].screen != screen_)
        fail(st.loc, "an item that opens another screen needs from= and to=");
      return;
    }
    if (!st.has_option("to")) fail(st.loc, "an item that opens another screen needs to=");
    int saved = block_;
    block_ = find_block(st.loc, st.option("from"));
    Field f = make_field(st, FT_PAGE_LINK, "");
    block_ = saved;
    f.param = l;
    t_.set_ref(FT_PAGE_LINK, l, 12, f.index);
    t_.set_any_ref(T_FIELD, f.index, 6, FT_PAGE_LINK, l);
    t_.push(T_BLOCK, blocks_[f.block].index, 24, l);
    fields_.push_back(f);
  }

  const Schema* s_;
  const ResourceIds& r_;
  Tables& t_;
  Totals& totals_;
  std::vector<std::string> actions_, screens_;
  std::vector<Block> blocks_;
  std::vector<Page> pages_;
  std::vector<Field> fields_;
  std::vector<Named> named_;
  std::map<uint16_t, int> attrs_;  // the attribute of every field, -1 none
  std::map<std::string, uint16_t> buttons_;
  int screen_ = -1, page_ = -1, block_ = -1, button_ = -1, popup_ = -1;
};

}  // namespace

void screens_build(std::vector<Statement>& statements, const Schema* schema,
                   const ResourceIds& resources, Tables& tables, Totals& totals) {
  Builder b(schema, resources, tables, totals);
  b.build(statements);
}

}  // namespace tablec
