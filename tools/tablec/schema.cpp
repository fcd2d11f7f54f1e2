// The meta-dictionary: declarations of routines, value types, classes with
// their attributes and roles, links, collections, keys, selections and
// enumerated values, checked and written into their tables.
//
// Record order, which the generated header and the screens rely on: routines
// by number (table 24), types, classes and collections in declaration order,
// attributes class by class in each class's order (table 1), links two
// records per declaration, the declared side first (table 11), keys and their
// parts in declaration order.
#include <algorithm>
#include <set>

#include "tools/tablec/tablec.h"

namespace tablec {

namespace {

// Tables of the meta-dictionary.
constexpr uint16_t T_ATTR = 1, T_PART = 2, T_NAME = 4, T_KEY = 9, T_CLASS = 10, T_LINK = 11,
                   T_ENUM = 12, T_ROUTINE = 24, T_TYPE = 27, T_COLL = 31, T_SEL = 33;

// Upper bounds handed to the number readers. They are 64-bit so that sums and comparisons made
// with them cannot wrap at 16 or 32 bits.
constexpr int64_t U16 = 0xFFFF, U32 = 0xFFFFFFFF;
// Stands for the n of a cardinality in the 16-bit max of a link side. A role to one is recognised
// by max == 1, so this value must stay different from 1.
constexpr uint16_t CARD_MANY = 0xFFFF;

// The number is the declared one, which may have gaps. References use the routine's position in
// the sorted list instead: with routines 3 and 7 alone, routine 7 is record 1.
struct Routine {
  std::string name;
  uint16_t number;
  Loc loc;
};

// The type fields that name routines, with the list of the routine record that
// lists the types naming it through that field.
struct TypeRoutineField {
  // The option is the keyword of the type statement, type_offset is a field of the type record,
  // and routine_list is a field of the routine record. Writing fills both ends from the same row.
  const char* option;
  uint16_t type_offset;
  uint16_t routine_list;
};
// The rows run parallel to Type::routines, which takes its size from here, so a new row extends
// both reading and writing. For example, compare=f puts f's record in field 8 of the type and the
// type's record in list 4 of f.
constexpr TypeRoutineField kTypeRoutines[] = {
    {"compare", 8, 4}, {"like", 16, 8}, {"from", 20, 20},
    {"to", 24, 24},    {"char", 28, 32}, {"value", 32, 36},
};

// An attribute or a role of a class. Index fields hold -1 while unset, and most are filled in
// later by link and collection statements, so they can be relied on only after the whole of read
// has run.
struct Attr {
  std::string name;
  int cls = -1;
  uint16_t rank = 0;
  std::string type;       // empty for a role until its link gives it
  bool role = false;
  // For a role of a collection this is the holder's side of the first alternative only; later
  // alternatives do not replace it.
  int link = -1;          // link record of a role (its own side)
  int collection = -1;    // collection of a ROLE or CHOIX role
  int discriminates = -1; // collection this attribute discriminates
  int composite = -1;     // attribute this one is a component of
  // Holds the attribute index of the role, not a link record. It is the reverse of key_attr, and
  // read_side sets the two together.
  int keyed_link = -1;    // for a mirrored key attribute, the role it keys
  int key_attr = -1;      // for a stored role, its mirrored key attribute
  bool uid = false;
  int64_t display = 0;
  std::string caps;
  std::string owner;                // the class's owner code unless given
  int64_t flags[4] = {0, 0, 0, 0};  // the flag words at 12, 84, 92 and 96
  Loc loc;
};

// A class as declared. The attrs list holds positions in Schema::attrs in declaration order, and
// uid is one of those positions or -1. A show pair that is not given stays at 65535, not at zero.
struct Class {
  std::string name;
  uint32_t code = 0;
  std::string owner, long_name, behaviour;
  int64_t display = 0, show[2] = {U16, U16}, flags[3] = {0, 0, 0}, flags2[3] = {0, 0, 0},
          flag = 0;
  std::vector<int> attrs;
  int uid = -1;
  Loc loc;
};

// One direction of a link.
struct LinkSide {
  // Here cls is the class that owns the role, target is the class at the other end, and inverse is
  // the record of the opposite side. Target and inverse stay -1 until pair_sides joins the two
  // sides; collection is set only on the holder's side of an alternative.
  int cls = -1, attr = -1, target = -1, inverse = -1, collection = -1;
  uint16_t min = 0, max = 1;
  int64_t display = 0, flags[2] = {0, 0}, flag = 0;
  Loc loc;
};

// A role of one class that may lead to several classes, with an attribute of the holder as
// discriminator. Each alternative is a full link of two records, of which only the far one is
// listed here.
struct Collection {
  std::string name;
  int holder = -1, attr = -1, discriminator = -1;
  std::vector<int> alternatives;  // far-side link records
  Loc loc;
};

// One attribute of a key. The collate text is the name of a value type, or empty when none is
// given.
struct KeyPart {
  int attr = -1;
  std::string collate;
  int64_t order = 1, tag = 0;
  Loc loc;
};

// A key of a class with its parts in the order they are declared. The defaults are those of a key
// statement without options; via and scope are -1 when the key does not run through a link.
struct Key {
  int cls = -1, via = -1, scope = -1;  // via and scope: link records
  int64_t kind = 3, rank = 1, mode = 0, maintained = 0, flag = 0;
  std::vector<KeyPart> parts;
  Loc loc;
};

// Both classes and the attribute are indexes. The attribute is looked up by its own
// class.attribute path and is not required to belong to either class.
struct Selection {
  std::string name;
  int from = -1, to = -1, attr = -1;
  int64_t value = 0;
  Loc loc;
};

// One enumerated value of an attribute. The link is optional and stays -1 unless the statement
// names a role.
struct EnumValue {
  int attr = -1, link = -1;
  int64_t list = 0, ordinal = 0, value = 0;
  Loc loc;
};

// Routines are kept as names, in the row order of kTypeRoutines, with an empty name for one not
// given. They are turned into record numbers when the type is written.
struct Type {
  std::string name;
  int64_t code = 0, width = 0, vclass = 0;
  bool link = false, byref = false, composite = false;
  std::string routines[std::size(kTypeRoutines)];
  Loc loc;
};

}  // namespace

// Everything declared, held in vectors whose positions are both the cross references and the
// record numbers of the tables. Nothing may be removed or moved once an index to it has been
// taken; the routines are sorted before that point.
class Schema {
 public:
  std::vector<Routine> routines;  // by number once sorted
  std::vector<Type> types;
  std::vector<Class> classes;
  std::vector<Attr> attrs;        // in table order once laid out
  std::vector<LinkSide> links;
  std::vector<Collection> collections;
  std::vector<Key> keys;
  std::vector<Selection> selections;
  std::vector<EnumValue> enums;

  // The find functions compare names exactly, case included, and return -1 when there is no match,
  // leaving the caller to decide whether that is an error. The lookups that take a Loc refuse the
  // source instead.
  int find_class(const std::string& name) const {
    for (size_t i = 0; i < classes.size(); ++i)
      if (classes[i].name == name) return static_cast<int>(i);
    return -1;
  }
  // Searches only the class's own attributes, so different classes may use the same attribute
  // name. The class index must be valid.
  int find_attr(int cls, const std::string& name) const {
    for (int a : classes[cls].attrs)
      if (attrs[a].name == name) return a;
    return -1;
  }
  // Returns the position in the list, not the declared routine number. Positions are final only
  // after the sort in Builder::read.
  int find_routine(const std::string& name) const {
    for (size_t i = 0; i < routines.size(); ++i)
      if (routines[i].name == name) return static_cast<int>(i);
    return -1;
  }
  int find_type(const std::string& name) const {
    for (size_t i = 0; i < types.size(); ++i)
      if (types[i].name == name) return static_cast<int>(i);
    return -1;
  }

  int class_named(const Loc& loc, const std::string& name) const {
    int c = find_class(name);
    if (c < 0) fail(loc, "unknown class " + name);
    return c;
  }
  // "class.attr" to an attribute.
  int attr_path(const Loc& loc, const std::string& text) const {
    // The split is at the first dot. A text such as a.b.c asks for attribute b.c of class a, which
    // is refused because no attribute name can contain a dot.
    size_t dot = text.find('.');
    if (dot == std::string::npos) fail(loc, "expected class.attribute, got " + text);
    return attr_named(loc, class_named(loc, text.substr(0, dot)), text.substr(dot + 1));
  }
  int attr_named(const Loc& loc, int cls, const std::string& name) const {
    int a = find_attr(cls, name);
    if (a < 0) fail(loc, "class " + classes[cls].name + " has no attribute " + name);
    return a;
  }
  int routine_named(const Loc& loc, const std::string& name) const {
    // An empty name means that the optional routine was not given and yields -1 without an error,
    // so callers must test for a negative result before using it as a record.
    if (name.empty()) return -1;
    int r = find_routine(name);
    if (r < 0) fail(loc, "unknown routine " + name);
    return r;
  }
  int type_named(const Loc& loc, const std::string& name) const {
    int t = find_type(name);
    if (t < 0) fail(loc, "unknown value type " + name);
    return t;
  }
  // The link record of a role of a class.
  int role_link(const Loc& loc, int cls, const std::string& name) const {
    // Links must have been read by now, since a role has no link record before that. For a role of
    // a collection the result is the link of its first alternative.
    int a = attr_named(loc, cls, name);
    if (attrs[a].link < 0) fail(loc, classes[cls].name + "." + name + " is not the role of a link");
    return attrs[a].link;
  }
};

namespace {

// Reads an option of exactly n comma-separated numbers, each from 0 to 65535. A missing option
// gives n zeros, so the result can always be indexed up to n - 1; a list of another length is
// refused.
std::vector<int64_t> numbers_of(Statement& s, const std::string& name, size_t n) {
  std::vector<int64_t> out(n, 0);
  if (!s.has_option(name)) return out;
  std::vector<std::string> parts = split(s.option(name), ',');
  if (parts.size() != n) fail(s.loc, name + " takes " + std::to_string(n) + " numbers");
  for (size_t i = 0; i < n; ++i) out[i] = parse_number(s.loc, parts[i], 0, U16);
  return out;
}

// Names become identifiers of the generated header.
void check_identifier(const Loc& loc, const std::string& name) {
  // A leading digit is refused as well as an empty name, because neither can begin an identifier.
  bool ok = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_');
  if (!ok) fail(loc, "\"" + name + "\" is not a name of letters, digits and _");
}

// Changes only the letters a to z, whatever the locale, and leaves digits and underscores as they
// are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Cardinality "min..max": min 0 or 1, max 1 or n.
void read_card(const Loc& loc, const std::string& text, uint16_t& min, uint16_t& max) {
  // The four texts are matched as a whole, so a form such as 0..5 or 1..N is refused. For example,
  // 1..n gives min 1 and max 65535.
  if (text == "0..1") { min = 0; max = 1; }
  else if (text == "1..1") { min = 1; max = 1; }
  else if (text == "0..n") { min = 0; max = CARD_MANY; }
  else if (text == "1..n") { min = 1; max = CARD_MANY; }
  else fail(loc, "expected a cardinality 0..1, 1..1, 0..n or 1..n, got " + text);
}

// Splits a two-sided statement at "<->".
std::pair<Statement, Statement> halves(const Statement& s) {
  // The marker must be a token of its own. Each half becomes a complete statement with the
  // original keyword and location, so its options belong to its own side and errors still point at
  // the source line.
  auto it = std::find(s.tokens.begin(), s.tokens.end(), "<->");
  if (it == s.tokens.end()) fail(s.loc, s.keyword + " needs two sides joined by <->");
  return {statement_of(s.loc, s.keyword, {s.tokens.begin(), it}),
          statement_of(s.loc, s.keyword, {it + 1, s.tokens.end()})};
}

// Reads statements into the schema and then writes the schema into the tables. Reading must be
// complete before writing starts, since records refer to others that may be declared later in the
// sources.
class Builder {
 public:
  Builder(Schema& s, Tables& t, Codes& c, Totals& totals)
      : s_(s), t_(t), codes_(c), totals_(totals) {}

  // Goes over the statements several times, so that a statement may refer to things declared
  // further down or in a later file. Within a pass source order still counts, because an
  // attribute, an alternative or a part belongs to the latest class, collection or key.
  void read(std::vector<Statement>& statements) {
    for (Statement& st : statements)
      if (st.keyword == "routine") read_routine(st);
    // The sort comes before any routine index is used, because a routine's position becomes its
    // record number in table 24.
    std::sort(s_.routines.begin(), s_.routines.end(),
              [](const Routine& a, const Routine& b) { return a.number < b.number; });
    // Types before classes, so that a class may be read before the file of types.
    for (Statement& st : statements)
      if (st.keyword == "type") read_type(st);
    // Owner statements share the pass with classes because an owner code applies to the classes
    // after it, until the next owner statement, even across files.
    for (Statement& st : statements) {
      if (st.keyword == "owner") read_owner(st);
      else if (st.keyword == "class") read_class(st);
      else if (st.keyword == "attr" || st.keyword == "role") read_attr(st);
    }
    // All classes and roles are known here, so a link may join classes in any order. Collections
    // and their alternatives stay in one pass to keep each alternative with the collection above
    // it.
    for (Statement& st : statements) {
      if (st.keyword == "link") read_link(st);
      else if (st.keyword == "collection") read_collection(st);
      else if (st.keyword == "alt") read_alternative(st);
    }
    // Keys and enumerated values may name the link of a role, so they wait until every link has
    // its record.
    for (Statement& st : statements) {
      if (st.keyword == "key") read_key(st);
      else if (st.keyword == "part") read_part(st);
      else if (st.keyword == "selection") read_selection(st);
      else if (st.keyword == "enum") read_enum(st);
    }
    // An option that no reader asked for, such as a misspelt one, is refused here. It can be
    // checked only after all passes, when each statement has been read.
    for (Statement& st : statements) st.check_options_used();
    check_roles();
  }

  // Each vector is written in order into its own table, so an element's position equals its record
  // number. That lets set_ref name a record not yet added, such as a class's attributes. Each
  // push, however, goes to a record that already exists, which is why routines and types come
  // first, and classes before links.
  void write() {
    for (const Routine& r : s_.routines) write_routine(r);
    for (const Type& ty : s_.types) write_type(ty);
    for (size_t i = 0; i < s_.classes.size(); ++i) write_class(static_cast<int>(i));
    for (size_t i = 0; i < s_.attrs.size(); ++i) write_attr(static_cast<int>(i));
    for (size_t i = 0; i < s_.links.size(); ++i) write_link(static_cast<int>(i));
    for (size_t i = 0; i < s_.collections.size(); ++i) write_collection(static_cast<int>(i));
    for (size_t i = 0; i < s_.keys.size(); ++i) write_key(static_cast<int>(i));
    for (size_t i = 0; i < s_.selections.size(); ++i) write_selection(static_cast<int>(i));
    for (const EnumValue& e : s_.enums) write_enum(e);
    totals_.classes = s_.classes.size();
    totals_.attributes = s_.attrs.size();
    totals_.keys = s_.keys.size();
    // Every link has two records, one for each side, and the alternatives of collections are
    // counted as links too.
    totals_.links = s_.links.size() / 2;
    totals_.routines = s_.routines.size();
  }

 private:
  // Reading.

  void read_routine(Statement& st) {
    if (st.words.size() != 2) fail(st.loc, "routine takes a number and a name");
    // The number is bounded before it is narrowed to 16 bits, so the cast loses nothing.
    Routine r{st.words[1], static_cast<uint16_t>(st.word_number(0, 0, RES_MAX_ROUTINE)), st.loc};
    check_identifier(st.loc, r.name);
    for (const Routine& o : s_.routines) {
      if (o.number == r.number) fail(st.loc, "routine number " + st.words[0] + " is declared twice");
      if (o.name == r.name) fail(st.loc, "routine " + r.name + " is declared twice");
    }
    s_.routines.push_back(r);
    // Entries for the header are added in declaration order, before the routines are sorted, and
    // carry the declared number rather than the record index.
    codes_.routines.emplace_back(r.name, r.number);
  }

  void read_owner(Statement& st) {
    if (st.words.size() != 1) fail(st.loc, "owner takes one owner code");
    owner_ = st.words[0];
  }

  void read_type(Statement& st) {
    if (st.words.empty()) fail(st.loc, "type needs a name");
    Type ty;
    ty.name = st.words[0];
    ty.loc = st.loc;
    if (s_.find_type(ty.name) >= 0) fail(st.loc, "type " + ty.name + " is declared twice");
    // The default of 0 lies outside the range 1 to 33 and never reaches the schema, since a type
    // without code= is refused on the next line.
    ty.code = st.number("code", 0, 1, 33);
    if (!st.has_option("code")) fail(st.loc, "type " + ty.name + " needs code=");
    for (const Type& o : s_.types)
      if (o.code == ty.code) fail(st.loc, "type code " + std::to_string(ty.code) + " is declared twice");
    ty.width = st.number("width", 0, 0, U16);
    ty.vclass = st.number("class", 0, 0, U16);
    ty.link = st.has("link");
    ty.byref = st.has("byref");
    ty.composite = st.has("composite");
    for (size_t i = 0; i < std::size(kTypeRoutines); ++i) {
      ty.routines[i] = st.option(kTypeRoutines[i].option);
      // Called only for its check, so that an unknown routine is reported while reading; an empty
      // name passes.
      s_.routine_named(st.loc, ty.routines[i]);
    }
    s_.types.push_back(ty);
  }

  void read_class(Statement& st) {
    if (st.words.size() != 1) fail(st.loc, "class takes one name");
    Class c;
    c.name = st.words[0];
    c.loc = st.loc;
    check_identifier(st.loc, c.name);
    if (s_.find_class(c.name) >= 0) fail(st.loc, "class " + c.name + " is declared twice");
    if (!st.has_option("code")) fail(st.loc, "class " + c.name + " needs code=");
    c.code = static_cast<uint32_t>(st.number("code", 0, 0, U32));
    // Class and attribute codes share one set, so a class code may not equal the code of an
    // attribute anywhere in the sources.
    claim_code(st.loc, c.code);
    c.owner = st.option("owner", owner_);
    if (c.owner.empty()) fail(st.loc, "class " + c.name + " has no owner code");
    // With owner AB and class order, the default long name is AB_ORDER. The owner has to be
    // settled first because the default is built from it.
    c.long_name = st.option("long", c.owner + "_" + upper(c.name));
    c.display = st.number("display", 0, 0, U16);
    // The option is tested here because numbers_of would give 0,0 when it is missing, while an
    // absent show must be 65535,65535.
    std::vector<int64_t> show = st.has_option("show") ? numbers_of(st, "show", 2)
                                                      : std::vector<int64_t>{U16, U16};
    c.show[0] = show[0];
    c.show[1] = show[1];
    std::vector<int64_t> f = numbers_of(st, "flags", 3), f2 = numbers_of(st, "flags2", 3);
    std::copy(f.begin(), f.end(), c.flags);
    std::copy(f2.begin(), f2.end(), c.flags2);
    c.flag = st.number("flag", 0, 0, U16);
    c.behaviour = st.option("behaviour");
    s_.routine_named(st.loc, c.behaviour);
    s_.classes.push_back(c);
    codes_.classes.emplace_back(c.name, c.code);
  }

  void read_attr(Statement& st) {
    if (s_.classes.empty()) fail(st.loc, st.keyword + " stands outside a class");
    bool role = st.keyword == "role";
    // A role has two words and an attribute three. A bare uid counts as a word, so it allows a
    // fourth for an attribute, never for a role.
    if (st.words.size() != (role ? 2u : 3u) && !(!role && st.words.size() == 4 && st.has("uid")))
      fail(st.loc, role ? "role takes a rank and a name" : "attr takes a rank, a name and a type");
    int cls = static_cast<int>(s_.classes.size() - 1);
    Class& c = s_.classes[cls];
    Attr a;
    a.cls = cls;
    a.loc = st.loc;
    a.role = role;
    // Ranks start at 1, so an attribute's code can never equal the code of its own class.
    a.rank = static_cast<uint16_t>(st.word_number(0, 1, U16));
    a.name = st.words[1];
    check_identifier(st.loc, a.name);
    if (s_.find_attr(cls, a.name) >= 0)
      fail(st.loc, "class " + c.name + " declares attribute " + a.name + " twice");
    if (!role) {
      a.type = st.words[2];
      s_.type_named(st.loc, a.type);
      a.uid = st.has("uid");
    }
    // Added in 64 bits so that overflow shows instead of wrapping. Class code 4294967280 with rank
    // 15 gives 4294967295 and is accepted; rank 16 gives 4294967296 and is refused.
    int64_t code = static_cast<int64_t>(c.code) + a.rank;
    if (code > U32) fail(st.loc, "the attribute code passes 32 bits");
    claim_code(st.loc, static_cast<uint32_t>(code));
    a.display = st.number("display", 0, 0, U16);
    a.caps = st.option("caps", upper(a.name));
    a.owner = st.option("owner", c.owner);
    std::vector<int64_t> f = numbers_of(st, "flags", 4);
    std::copy(f.begin(), f.end(), a.flags);
    // The attribute named by of= must stand earlier in the same class, as this one is not yet in
    // the list. An attribute therefore cannot be a component of itself, and its parent's record
    // exists when write_attr pushes to it.
    if (st.has_option("of")) a.composite = s_.attr_named(st.loc, cls, st.option("of"));
    // Attributes are only ever added to the latest class, so this vector is already grouped class
    // by class and the index is the final record number in table 1.
    int index = static_cast<int>(s_.attrs.size());
    if (a.uid) {
      if (c.uid >= 0) fail(st.loc, "class " + c.name + " has two unique-id attributes");
      c.uid = index;
    }
    s_.attrs.push_back(a);
    c.attrs.push_back(index);
    codes_.attributes.emplace_back(c.name + "_" + a.name, static_cast<uint32_t>(code));
  }

  // One side "class.role card [key=attr] [display=n] [flags=a,b] [flag=n]".
  int read_side(Statement& st, bool collection_role = false) {
    if (st.words.size() != 2) fail(st.loc, "a link side is class.role and a cardinality");
    LinkSide side;
    side.loc = st.loc;
    // The class is taken from the attribute found, so the path is the only place where a side
    // names its class.
    side.attr = s_.attr_path(st.loc, st.words[0]);
    side.cls = s_.attrs[side.attr].cls;
    read_card(st.loc, st.words[1], side.min, side.max);
    Attr& a = s_.attrs[side.attr];
    if (!a.role) fail(st.loc, st.words[0] + " is an attribute, not a role");
    // An ordinary role belongs to one link. A collection's role is exempt because it gains one
    // link side for each alternative.
    if (a.link >= 0 && !collection_role) fail(st.loc, st.words[0] + " is in two links");
    if (st.has_option("key")) {
      if (side.max != 1) fail(st.loc, "only a role to one can be kept with a key attribute");
      int k = s_.attr_named(st.loc, side.cls, st.option("key"));
      // The key must be a plain attribute of the same class that keeps no other role, so the
      // pairing stays one to one from the attribute's side.
      if (s_.attrs[k].role || s_.attrs[k].keyed_link >= 0)
        fail(st.loc, "attribute " + s_.attrs[k].name + " cannot key this role");
      s_.attrs[k].keyed_link = side.attr;
      a.key_attr = k;
    }
    side.display = st.number("display", 0, 0, U16);
    std::vector<int64_t> f = numbers_of(st, "flags", 2);
    side.flags[0] = f[0];
    side.flags[1] = f[1];
    side.flag = st.number("flag", 0, 0, U16);
    // This half is a statement of its own that the final check in read never sees, so its unknown
    // options have to be refused here.
    st.check_options_used();
    int index = static_cast<int>(s_.links.size());
    s_.links.push_back(side);
    // Only the first side is remembered, which matters for a collection's role; an ordinary role
    // has just one.
    if (a.link < 0) a.link = index;
    // The cardinality decides the type: max 1 gives CONN_1 and n gives CONN_N. A collection's role
    // keeps the ROLE or CHOIX it was given. Whichever applies must be declared as a value type in
    // the sources, or the lookup below refuses the link.
    if (!collection_role) a.type = side.max == 1 ? "CONN_1" : "CONN_N";
    s_.type_named(st.loc, a.type);
    return index;
  }

  // Both sides must already be in the list. Each one takes its target from the class of the other
  // and records the other as its inverse.
  void pair_sides(int x, int y) {
    s_.links[x].target = s_.links[y].cls;
    s_.links[x].inverse = y;
    s_.links[y].target = s_.links[x].cls;
    s_.links[y].inverse = x;
  }

  void read_link(Statement& st) {
    auto [a, b] = halves(st);
    // The declared side is read first so that the two records are adjacent in that order: with
    // four link records present, the sides become 4 and 5.
    int x = read_side(a);
    int y = read_side(b);
    pair_sides(x, y);
    // The halves have already read and checked the options. The original statement holds them too,
    // so they are marked as used to get it through the final check in read.
    for (const auto& [name, value] : st.options) st.used.push_back(name);
  }

  void read_collection(Statement& st) {
    if (st.words.size() != 3) fail(st.loc, "collection takes a name, class.role and ROLE or CHOIX");
    Collection c;
    c.name = st.words[0];
    c.loc = st.loc;
    for (const Collection& o : s_.collections)
      if (o.name == c.name) fail(st.loc, "collection " + c.name + " is declared twice");
    c.attr = s_.attr_path(st.loc, st.words[1]);
    c.holder = s_.attrs[c.attr].cls;
    Attr& a = s_.attrs[c.attr];
    // The role must be in no link and in no other collection yet. From here on, its links come
    // only from the alternatives.
    if (!a.role || a.collection >= 0 || a.link >= 0)
      fail(st.loc, st.words[1] + " is not a free role");
    if (st.words[2] != "ROLE" && st.words[2] != "CHOIX")
      fail(st.loc, "a collection is of type ROLE or CHOIX");
    a.type = st.words[2];
    s_.type_named(st.loc, a.type);
    if (!st.has_option("discriminator")) fail(st.loc, "collection needs discriminator=");
    // Looked up in the holder's class, so the discriminator always belongs to the same class as
    // the role. One attribute may discriminate only one collection, because it has a single field
    // for it.
    c.discriminator = s_.attr_named(st.loc, c.holder, st.option("discriminator"));
    if (s_.attrs[c.discriminator].discriminates >= 0)
      fail(st.loc, "attribute " + s_.attrs[c.discriminator].name + " discriminates two collections");
    int index = static_cast<int>(s_.collections.size());
    a.collection = index;
    s_.attrs[c.discriminator].discriminates = index;
    s_.collections.push_back(c);
  }

  // "alt target.role card [options] <-> card [options]": one alternative of the
  // last collection, its far side first.
  void read_alternative(Statement& st) {
    if (s_.collections.empty()) fail(st.loc, "alt stands outside a collection");
    int coll = static_cast<int>(s_.collections.size() - 1);
    Collection& c = s_.collections[coll];
    auto [far, near] = halves(st);
    // The far side is an ordinary role and is typed and limited like one. Reading it first gives
    // it the lower record number of the pair.
    int y = read_side(far);
    std::vector<std::string> tokens = near.tokens;
    // The near half has no role of its own, so the collection's is put in front to make a normal
    // side. For a collection on order.party, a near half of 0..1 is read as order.party 0..1.
    tokens.insert(tokens.begin(), s_.classes[c.holder].name + "." + s_.attrs[c.attr].name);
    Statement holder = statement_of(st.loc, "alt", tokens);
    int x = read_side(holder, true);
    // Each alternative must lead to a different class. The new far side is not yet in the list, so
    // it is not compared with itself.
    for (int other : c.alternatives)
      if (s_.links[other].cls == s_.links[y].cls)
        fail(st.loc, "collection " + c.name + " has two alternatives of class " +
                         s_.classes[s_.links[y].cls].name);
    pair_sides(x, y);
    s_.links[x].collection = coll;
    c.alternatives.push_back(y);
    for (const auto& [name, value] : st.options) st.used.push_back(name);
  }

  void read_key(Statement& st) {
    // The bare word maintained counts as the second word; any other second word is refused.
    if (st.words.size() != 1 && !(st.words.size() == 2 && st.has("maintained")))
      fail(st.loc, "key takes a class");
    Key k;
    k.loc = st.loc;
    k.cls = s_.class_named(st.loc, st.words[0]);
    k.kind = st.number("kind", 3, 1, 32767);
    k.rank = st.number("rank", 1, 1, 32767);
    k.mode = st.number("mode", 0, 0, U16);
    k.maintained = st.has("maintained") ? 1 : 0;
    k.flag = st.number("flag", 0, 0, U16);
    // The role is looked up in the key's own class, so the link stored is the side seen from that
    // class.
    if (st.has_option("via")) k.via = s_.role_link(st.loc, k.cls, st.option("via"));
    if (st.has_option("scope")) k.scope = s_.role_link(st.loc, k.cls, st.option("scope"));
    s_.keys.push_back(k);
  }

  void read_part(Statement& st) {
    if (s_.keys.empty()) fail(st.loc, "part stands outside a key");
    if (st.words.size() != 1) fail(st.loc, "part takes an attribute");
    // Parts go to the latest key. The reference is good for this call only, since adding another
    // key may move the vector.
    Key& k = s_.keys.back();
    KeyPart p;
    p.loc = st.loc;
    // A part must be an attribute of the key's class itself, even when the key runs via a link to
    // another class.
    p.attr = s_.attr_named(st.loc, k.cls, st.words[0]);
    p.collate = st.option("collate");
    if (!p.collate.empty()) s_.type_named(st.loc, p.collate);
    p.order = st.number("order", 1, 0, U16);
    p.tag = st.number("tag", 0, -32768, 32767);
    k.parts.push_back(p);
  }

  void read_selection(Statement& st) {
    if (st.words.size() != 4) fail(st.loc, "selection takes a name, two classes and class.attribute");
    Selection sel;
    sel.loc = st.loc;
    sel.name = st.words[0];
    sel.from = s_.class_named(st.loc, st.words[1]);
    sel.to = s_.class_named(st.loc, st.words[2]);
    sel.attr = s_.attr_path(st.loc, st.words[3]);
    sel.value = st.number("value", 0, -32768, 32767);
    s_.selections.push_back(sel);
  }

  void read_enum(Statement& st) {
    if (st.words.size() != 1) fail(st.loc, "enum takes class.attribute");
    EnumValue e;
    e.loc = st.loc;
    e.attr = s_.attr_path(st.loc, st.words[0]);
    e.list = st.number("list", 0, 0, U16);
    e.ordinal = st.number("ordinal", 0, 0, U16);
    // This value may use the full 32 bits without a sign, unlike the list and the ordinal, which
    // stop at 65535.
    e.value = st.number("value", 0, 0, U32);
    if (st.has_option("link")) {
      int r = s_.attr_path(st.loc, st.option("link"));
      if (s_.attrs[r].link < 0) fail(st.loc, st.option("link") + " is not the role of a link");
      e.link = s_.attrs[r].link;
    }
    s_.enums.push_back(e);
  }

  // Insertion fails if the code is already present, so the check and the claim are one step. With
  // class code 1000, rank 5 claims 1005, and a class declared with code 1005 is then refused.
  void claim_code(const Loc& loc, uint32_t code) {
    if (!codes_seen_.insert(code).second)
      fail(loc, "code " + std::to_string(code) + " is declared twice");
  }

  // Runs after all statements, when a missing link can no longer turn up. A collection's role
  // passes the first loop without a link and is covered by the second, so afterwards every role
  // has at least one link record.
  void check_roles() {
    for (const Attr& a : s_.attrs)
      if (a.role && a.link < 0 && a.collection < 0)
        fail(a.loc, "role " + s_.classes[a.cls].name + "." + a.name + " is in no link");
    for (const Collection& c : s_.collections)
      if (c.alternatives.empty()) fail(c.loc, "collection " + c.name + " has no alternative");
  }

  // Writing.

  void write_routine(const Routine& r) {
    uint16_t i = t_.add(T_ROUTINE, r.loc);
    t_.set_text(T_ROUTINE, i, 40, r.name);
    t_.set_routine(T_ROUTINE, i, 44, r.number);
  }

  void write_type(const Type& ty) {
    uint16_t i = t_.add(T_TYPE, ty.loc);
    t_.set_number(T_TYPE, i, 0, ty.link);
    t_.set_number(T_TYPE, i, 2, ty.code);
    t_.set_number(T_TYPE, i, 4, ty.byref);
    t_.set_number(T_TYPE, i, 6, ty.composite);
    for (size_t k = 0; k < std::size(kTypeRoutines); ++k) {
      // The name is resolved only now, when the routines are in their final order, and cannot be
      // unknown because reading has checked it.
      int r = s_.routine_named(ty.loc, ty.routines[k]);
      if (r < 0) continue;
      t_.set_ref(T_TYPE, i, kTypeRoutines[k].type_offset, static_cast<uint16_t>(r));
      // The routine record lists every type that names it through this field, so the reference can
      // be followed from both ends.
      t_.push(T_ROUTINE, static_cast<uint16_t>(r), kTypeRoutines[k].routine_list, i);
    }
    t_.set_number(T_TYPE, i, 36, ty.width);
    t_.set_text(T_TYPE, i, 38, ty.name);
    t_.set_number(T_TYPE, i, 42, ty.vclass);
  }

  void write_class(int ci) {
    const Class& c = s_.classes[ci];
    uint16_t i = t_.add(T_CLASS, c.loc);
    for (int k = 0; k < 3; ++k) t_.set_number(T_CLASS, i, static_cast<uint16_t>(4 + 2 * k), c.flags[k]);
    // The attributes are not written yet. Their positions are already final, so the list can be
    // filled ahead of table 1.
    for (int a : c.attrs) t_.push(T_CLASS, i, 14, static_cast<uint16_t>(a));
    if (c.uid >= 0) t_.set_ref(T_CLASS, i, 44, static_cast<uint16_t>(c.uid));
    t_.set_number(T_CLASS, i, 48, c.display);
    t_.set_text(T_CLASS, i, 50, c.name);
    t_.set_number(T_CLASS, i, 54, c.code);
    t_.set_text(T_CLASS, i, 58, c.long_name);
    t_.set_number(T_CLASS, i, 62, c.show[0]);
    t_.set_number(T_CLASS, i, 64, c.show[1]);
    for (int k = 0; k < 3; ++k)
      t_.set_number(T_CLASS, i, static_cast<uint16_t>(66 + 2 * k), c.flags2[k]);
    int r = s_.routine_named(c.loc, c.behaviour);
    if (r >= 0) {
      t_.set_ref(T_CLASS, i, 80, static_cast<uint16_t>(r));
      t_.push(T_ROUTINE, static_cast<uint16_t>(r), 52, i);
    }
    t_.set_number(T_CLASS, i, 92, c.flag);
    t_.set_text(T_CLASS, i, 94, c.owner);
  }

  void write_attr(int ai) {
    const Attr& a = s_.attrs[ai];
    const Class& c = s_.classes[a.cls];
    uint16_t i = t_.add(T_ATTR, a.loc);
    if (a.discriminates >= 0) t_.set_ref(T_ATTR, i, 6, static_cast<uint16_t>(a.discriminates));
    t_.set_number(T_ATTR, i, 12, a.flags[0]);
    if (a.composite >= 0) {
      t_.set_ref(T_ATTR, i, 14, static_cast<uint16_t>(a.composite));
      t_.push(T_ATTR, static_cast<uint16_t>(a.composite), 34, i);
    }
    t_.set_ref(T_ATTR, i, 18, static_cast<uint16_t>(a.cls));
    if (a.uid) t_.set_ref(T_ATTR, i, 22, static_cast<uint16_t>(a.cls));
    // A collection's role has a link for each alternative, so it gets no single link here and
    // refers to its collection at 110 instead. For any other role check_roles has made sure that
    // the link is set.
    if (a.role && a.collection < 0) t_.set_ref(T_ATTR, i, 26, static_cast<uint16_t>(a.link));
    // Both references at 58 and 62 point to records of this same table: from the key attribute to
    // the role, and from the role back to the key attribute.
    if (a.keyed_link >= 0) t_.set_ref(T_ATTR, i, 58, static_cast<uint16_t>(a.keyed_link));
    if (a.key_attr >= 0) t_.set_ref(T_ATTR, i, 62, static_cast<uint16_t>(a.key_attr));
    int ty = s_.type_named(a.loc, a.type);
    t_.set_ref(T_ATTR, i, 66, static_cast<uint16_t>(ty));
    t_.push(T_TYPE, static_cast<uint16_t>(ty), 12, i);
    t_.set_ref(T_ATTR, i, 70, name_record(a));
    t_.set_number(T_ATTR, i, 74, a.display);
    t_.set_text(T_ATTR, i, 76, a.name);
    // The same sum that read_attr claimed and gave to the header; the two must be computed alike
    // or the header and the table would disagree.
    t_.set_number(T_ATTR, i, 80, static_cast<int64_t>(c.code) + a.rank);
    t_.set_number(T_ATTR, i, 84, a.flags[1]);
    t_.set_text(T_ATTR, i, 88, a.caps);
    t_.set_number(T_ATTR, i, 92, a.flags[2]);
    t_.set_number(T_ATTR, i, 94, a.rank);
    t_.set_number(T_ATTR, i, 96, a.flags[3]);
    t_.set_text(T_ATTR, i, 106, a.owner);
    if (a.collection >= 0) t_.set_ref(T_ATTR, i, 110, static_cast<uint16_t>(a.collection));
  }

  // The name record of an attribute's name, made at the name's first use.
  uint16_t name_record(const Attr& a) {
    // Attributes of different classes with the same name share one record. If two classes both
    // have an attribute title, the first makes the record and both end up in its list at 0.
    auto it = names_.find(a.name);
    uint16_t n;
    if (it == names_.end()) {
      n = t_.add(T_NAME, a.loc);
      t_.set_text(T_NAME, n, 4, a.name);
      names_[a.name] = n;
    } else {
      n = it->second;
    }
    // The attribute's index is its distance from the start of the vector, so the argument must be
    // the element itself and not a copy of it.
    t_.push(T_NAME, n, 0, static_cast<uint16_t>(&a - s_.attrs.data()));
    return n;
  }

  void write_link(int li) {
    const LinkSide& l = s_.links[li];
    uint16_t i = t_.add(T_LINK, l.loc);
    t_.set_number(T_LINK, i, 0, l.flags[0]);
    t_.set_number(T_LINK, i, 2, l.flags[1]);
    if (l.collection >= 0) t_.set_ref(T_LINK, i, 4, static_cast<uint16_t>(l.collection));
    t_.set_ref(T_LINK, i, 8, static_cast<uint16_t>(l.target));
    t_.set_ref(T_LINK, i, 12, static_cast<uint16_t>(l.cls));
    t_.set_ref(T_LINK, i, 16, static_cast<uint16_t>(l.inverse));
    t_.set_ref(T_LINK, i, 28, static_cast<uint16_t>(l.attr));
    t_.set_number(T_LINK, i, 32, l.max);
    t_.set_number(T_LINK, i, 34, l.min);
    t_.set_number(T_LINK, i, 36, l.display);
    t_.set_number(T_LINK, i, 38, l.flag);
    // The link record is listed by its own class at 30 and by the class at the other end at 34. As
    // both sides of a link are written, each class appears in both kinds of list.
    t_.push(T_CLASS, static_cast<uint16_t>(l.cls), 30, i);
    t_.push(T_CLASS, static_cast<uint16_t>(l.target), 34, i);
  }

  void write_collection(int ci) {
    const Collection& c = s_.collections[ci];
    uint16_t i = t_.add(T_COLL, c.loc);
    t_.set_ref(T_COLL, i, 0, static_cast<uint16_t>(c.holder));
    t_.set_ref(T_COLL, i, 4, static_cast<uint16_t>(c.discriminator));
    for (int alt : c.alternatives) t_.push(T_COLL, i, 8, static_cast<uint16_t>(alt));
    t_.set_number(T_COLL, i, 12, 1);
    t_.set_number(T_COLL, i, 14, 1);
    t_.set_text(T_COLL, i, 16, c.name);
    t_.set_ref(T_COLL, i, 20, static_cast<uint16_t>(c.attr));
    // The discriminator's class is always the holder, since read_collection looks it up there.
    t_.push(T_CLASS, static_cast<uint16_t>(s_.attrs[c.discriminator].cls), 22, i);
  }

  void write_key(int ki) {
    const Key& k = s_.keys[ki];
    uint16_t i = t_.add(T_KEY, k.loc);
    t_.set_number(T_KEY, i, 0, k.mode);
    t_.set_number(T_KEY, i, 4, k.maintained);
    t_.set_number(T_KEY, i, 6, k.flag);
    t_.set_ref(T_KEY, i, 8, static_cast<uint16_t>(k.cls));
    if (k.via >= 0) {
      t_.set_ref(T_KEY, i, 12, static_cast<uint16_t>(k.via));
      // A link lists the keys that run via it at 20 and those scoped by it at 40, so a key with
      // both options is entered in two lists.
      t_.push(T_LINK, static_cast<uint16_t>(k.via), 20, i);
    }
    t_.set_number(T_KEY, i, 20, k.kind);
    t_.set_number(T_KEY, i, 22, k.rank);
    // The kind is stored in two fields of the record, here and at 20, from the same value.
    t_.set_number(T_KEY, i, 28, k.kind);
    if (k.scope >= 0) {
      t_.set_ref(T_KEY, i, 30, static_cast<uint16_t>(k.scope));
      t_.push(T_LINK, static_cast<uint16_t>(k.scope), 40, i);
    }
    t_.push(T_CLASS, static_cast<uint16_t>(k.cls), 18, i);
    for (const KeyPart& p : k.parts) {
      // Parts are added while their key is written, so the parts of one key lie together in table
      // 2, and their record numbers follow the order of keys and then of parts.
      uint16_t pi = t_.add(T_PART, p.loc);
      t_.set_ref(T_PART, pi, 0, i);
      t_.set_ref(T_PART, pi, 4, static_cast<uint16_t>(p.attr));
      t_.set_number(T_PART, pi, 8, p.tag);
      if (!p.collate.empty()) {
        int ty = s_.type_named(p.loc, p.collate);
        t_.set_ref(T_PART, pi, 10, static_cast<uint16_t>(ty));
        t_.push(T_TYPE, static_cast<uint16_t>(ty), 44, pi);
      }
      t_.set_number(T_PART, pi, 14, p.order);
      // The part is entered both in its key's list, which preserves the declared order, and in the
      // list of the attribute it uses.
      t_.push(T_KEY, i, 16, pi);
      t_.push(T_ATTR, static_cast<uint16_t>(p.attr), 30, pi);
    }
  }

  void write_selection(int si) {
    const Selection& sel = s_.selections[si];
    uint16_t i = t_.add(T_SEL, sel.loc);
    t_.set_ref(T_SEL, i, 0, static_cast<uint16_t>(sel.from));
    t_.set_ref(T_SEL, i, 4, static_cast<uint16_t>(sel.to));
    t_.set_ref(T_SEL, i, 8, static_cast<uint16_t>(sel.attr));
    t_.set_number(T_SEL, i, 12, sel.value);
    t_.set_text(T_SEL, i, 14, sel.name);
    // The selection is listed by both classes in different fields, so a selection from a class to
    // itself appears once in each.
    t_.push(T_CLASS, static_cast<uint16_t>(sel.from), 10, i);
    t_.push(T_CLASS, static_cast<uint16_t>(sel.to), 26, i);
    t_.push(T_ATTR, static_cast<uint16_t>(sel.attr), 50, i);
  }

  void write_enum(const EnumValue& e) {
    uint16_t i = t_.add(T_ENUM, e.loc);
    // Left unset when no link was given, since -1 cast to 16 bits would look like record 65535.
    if (e.link >= 0) t_.set_ref(T_ENUM, i, 0, static_cast<uint16_t>(e.link));
    t_.set_ref(T_ENUM, i, 4, static_cast<uint16_t>(e.attr));
    t_.set_number(T_ENUM, i, 8, e.list);
    t_.set_number(T_ENUM, i, 10, e.ordinal);
    t_.set_number(T_ENUM, i, 12, e.value);
    t_.push(T_ATTR, static_cast<uint16_t>(e.attr), 54, i);
  }

  Schema& s_;
  Tables& t_;
  Codes& codes_;
  Totals& totals_;
  // The owner code in force, used by classes without an owner= of their own. It is empty until the
  // first owner statement.
  std::string owner_;
  // All class and attribute codes claimed so far. Routine numbers and type codes are checked
  // separately and may repeat these values.
  std::set<uint32_t> codes_seen_;
  // Attribute name to its record in table 4, filled while attributes are written.
  std::map<std::string, uint16_t> names_;
};

}  // namespace

// Returns a schema that the caller owns and must release with schema_free. If the sources are
// refused, the schema is deleted and the error passed on; the tables, codes and totals may then be
// partly filled.
Schema* schema_build(std::vector<Statement>& statements, Tables& tables, Codes& codes,
                     Totals& totals) {
  auto* s = new Schema;
  try {
    Builder b(*s, tables, codes, totals);
    b.read(statements);
    b.write();
  } catch (...) {
    delete s;
    throw;
  }
  return s;
}

// These functions give the screens access to the schema through indexes, which are also record
// numbers. The searches return -1 when nothing matches, and that must not be passed back in as a
// class or attribute index.
int schema_class_index(const Schema* s, const std::string& name) { return s->find_class(name); }
int schema_attr_index(const Schema* s, int cls, const std::string& name) {
  return s->find_attr(cls, name);
}
int schema_routine_index(const Schema* s, const std::string& name) {
  return s->find_routine(name);
}
// Gives the class at the far end of a role, or -1 for a plain attribute. For a collection's role
// it is the class of the first alternative only.
int schema_link_target(const Schema* s, int attr) {
  const Attr& a = s->attrs[attr];
  if (a.link >= 0) return s->links[a.link].target;
  return -1;
}
// True if at least one enum statement names the attribute, whatever its list or link.
bool schema_attr_has_values(const Schema* s, int attr) {
  for (const EnumValue& e : s->enums)
    if (e.attr == attr) return true;
  return false;
}
// Class, kind and rank must all match. If several keys agree in all three, the first declared is
// returned.
int schema_key_index(const Schema* s, int cls, int64_t kind, int64_t rank) {
  for (size_t i = 0; i < s->keys.size(); ++i)
    if (s->keys[i].cls == cls && s->keys[i].kind == kind && s->keys[i].rank == rank)
      return static_cast<int>(i);
  return -1;
}
uint32_t schema_class_code(const Schema* s, int cls) { return s->classes[cls].code; }
// Accepts a null pointer, as delete does. Indexes and codes obtained earlier are plain numbers and
// stay usable afterwards.
void schema_free(Schema* s) { delete s; }

}  // namespace tablec
