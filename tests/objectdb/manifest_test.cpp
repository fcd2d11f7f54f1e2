// The shipped meta-dictionary, loaded from the program's own resources through
// the loader and the lookups: everything that manifest.txt says the subsystems
// rely on is there with the type and the link they expect, every class has its
// behaviour routine, the owner codes of the link attributes follow the rule
// that makes a link between two project-level classes project-level, and every
// display list and link name that the tables name exists.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/mm.h"
#include "foundation/res.h"
#include "objectdb/meta.h"
#include "platform/resource.h"

const pl::ResDirectory& resources_program();

namespace {

// One distinct function per routine number, so that the binding of every
// routine field can be told apart.
template <size_t N>
void numbered_routine() {}
template <size_t... N>
constexpr std::array<ResRoutine, sizeof...(N)> routine_table(std::index_sequence<N...>) {
  return {numbered_routine<N>...};
}
constexpr auto kRoutines = routine_table(std::make_index_sequence<RES_MAX_ROUTINE + 1>());
ResRoutine resolve(uint16_t number) { return number <= RES_MAX_ROUTINE ? kRoutines[number] : nullptr; }

constexpr uint16_t kTextSize = 256;

// The shipped tables, loaded as the current image over the program's resources.
class ShippedSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    res_image_module_init();
    previous_ = pl::resource_install(&resources_program());
    res_image_load(RES_HEADER_ID, resolve, nullptr);
  }
  void TearDown() override {
    res_image_module_term();
    pl::resource_install(previous_);
    mm_module_term();
  }

  const pl::ResDirectory* previous_ = nullptr;
};

// "class.attr" to the class and the attribute (either may be null).
std::pair<MetaClassRecord*, MetaAttributeRecord*> lookup(const std::string& path) {
  size_t dot = path.find('.');
  MetaClassRecord* c = bd_class_by_name(path.substr(0, dot).c_str());
  if (!c || dot == std::string::npos) return {c, nullptr};
  return {c, bd_class_attr_by_name(c, path.substr(dot + 1).c_str())};
}

std::string list_entry(uint16_t list, uint16_t index) {
  char text[kTextSize];
  res_list_string(text, sizeof text, list, index);
  return text;
}

// The words of a manifest line; a quoted text is one word, without its quotes.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
    } else if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      out.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = line.find(' ', i);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

uint32_t number_of(const std::string& text) { return static_cast<uint32_t>(std::stoul(text)); }

// Checks one manifest statement; answers what is wrong, empty when it holds.
std::string check(const std::vector<std::string>& w) {
  const std::string& kind = w[0];
  if (kind == "class") {
    MetaClassRecord* c = bd_class_by_name(w[1].c_str());
    if (!c) return "no class";
    if (w[2] != c->owner()) return std::string("owner ") + c->owner();
    if (w.size() > 3 && c->code() != number_of(w[3])) return "code " + std::to_string(c->code());
    if (bd_class_by_code(c->code()) != c) return "its code finds another class";
    return "";
  }
  if (kind == "attr" || kind == "code") {
    auto [c, a] = lookup(w[1]);
    if (!c) return "no class";
    if (!a) return "no attribute";
    if (kind == "attr" && w.size() > 2 && w[2] != a->type()->name())
      return std::string("type ") + a->type()->name();
    if (kind == "code" && a->code() != number_of(w[2])) return "code " + std::to_string(a->code());
    return "";
  }
  if (kind == "link") {
    auto [c, a] = lookup(w[1]);
    if (!a) return "no role";
    MetaLinkRecord* l = a->link();
    if (!l) return "not a link";
    if (std::strcmp(l->target()->name(), w[2].c_str()) != 0)
      return std::string("leads to ") + l->target()->name();
    std::string want = l->max() == META_CARD_MANY ? "CONN_N" : "CONN_1";
    if (want != a->type()->name()) return std::string("type ") + a->type()->name();
    if (w.size() > 3) {
      MetaAttributeRecord* inv = l->inverse()->attribute();
      if (w[3] != inv->name()) return std::string("inverse ") + inv->name();
      if (l->inverse()->inverse() != l) return "its inverse has another inverse";
    }
    return "";
  }
  if (kind == "collection") {
    auto [c, a] = lookup(w[2]);
    if (!a || !a->collection()) return "no collection role";
    MetaCollectionRecord* coll = a->collection();
    if (w[1] != coll->name()) return std::string("collection ") + coll->name();
    if (w[3] != coll->discriminator()->name()) return "discriminator";
    if (a->discriminates() || coll->discriminator()->discriminates() != coll) return "discriminator link";
    for (size_t i = 4; i < w.size(); ++i) {
      MetaClassRecord* alt = bd_class_by_name(w[i].c_str());
      MetaLinkRecord* l = alt ? bd_collection_link_for_class(a, alt) : nullptr;
      if (!l) return "no alternative " + w[i];
      if (l->inverse()->owner_class() != c) return "alternative " + w[i] + " leads elsewhere";
    }
    return "";
  }
  if (kind == "mirror") {
    auto [c, k] = lookup(w[1]);
    MetaAttributeRecord* role = c ? bd_class_attr_by_name(c, w[2].c_str()) : nullptr;
    if (!k || !role) return "no attribute";
    if (std::strcmp(k->type()->name(), "TS") != 0) return "not a TS";
    if (k->keyed_link() != role || role->key_attribute() != k) return "does not mirror " + w[2];
    return "";
  }
  if (kind == "identifier") {
    MetaClassRecord* c = bd_class_by_name(w[1].c_str());
    MetaKeyRecord* id = c ? bd_class_identifier(c) : nullptr;
    if (!id) return "no identifier";
    if (id->parts().size() != w.size() - 2) return "parts " + std::to_string(id->parts().size());
    for (uint16_t i = 0; i < id->parts().size(); ++i)
      if (w[2 + i] != id->parts()[i]->attribute()->name()) return "part " + std::to_string(i);
    return "";
  }
  if (kind == "cleanup") {
    auto [c, a] = lookup(w[1]);
    if (!a || !a->link()) return "no link";
    const MetaLinkRecord* l = a->link();
    if (l->number<0>() == 0 || l->number<2>() != 0) return "not flagged for cleanup";
    if (l->display() != number_of(w[2])) return "STRING " + std::to_string(l->display());
    return "";
  }
  if (kind == "routine") {
    uint16_t n = static_cast<uint16_t>(number_of(w[1]));
    MetaRoutineRecord* r = meta_record<MetaRoutineRecord>(n);
    if (!r) return "no record";
    if (w[2] != r->name()) return std::string("named ") + r->name();
    if (r->routine() != kRoutines[n]) return "bound to another number";
    if (bd_routine_by_name(w[2].c_str()) != r) return "its name finds another routine";
    return "";
  }
  if (kind == "type") {
    MetaTypeRecord* t = bd_type_by_name(w[1].c_str());
    if (!t) return "no type";
    if (t->code() != number_of(w[2])) return "code " + std::to_string(t->code());
    if (t->width() != number_of(w[3])) return "width " + std::to_string(t->width());
    return "";
  }
  if (kind == "display") {
    MetaClassRecord* c = bd_class_by_name(w[1].c_str());
    if (!c) return "no class";
    if (list_entry(c->display(), 0) != w[2]) return "name " + list_entry(c->display(), 0);
    if (w.size() > 3 && list_entry(c->display(), 4) != w[3]) return "extension";
    return "";
  }
  if (kind == "attrlist") {
    auto [c, a] = lookup(w[2]);
    if (!a) return "no attribute";
    if (a->display() != number_of(w[1])) return "list " + std::to_string(a->display());
    if (list_entry(a->display(), 0) != w[3]) return "name " + list_entry(a->display(), 0);
    return "";
  }
  if (kind == "string") {
    char text[kTextSize];
    res_load_string(text, sizeof text, static_cast<uint16_t>(number_of(w[1])));
    return w[2] == text ? "" : std::string("text ") + text;
  }
  if (kind == "classcodes" || kind == "pairs") {
    uint16_t list = static_cast<uint16_t>(number_of(w[1])), count = 0;
    res_list_count(&count, list);
    size_t step = kind == "pairs" ? 2 : 1;
    if (count != (w.size() - 2) * step) return "count " + std::to_string(count);
    for (size_t i = 2; i < w.size(); ++i) {
      std::string entry = list_entry(list, static_cast<uint16_t>((i - 2) * step));
      if (entry != w[i]) return "entry " + entry;
      if (!bd_class_by_code(number_of(entry))) return "no class of code " + entry;
    }
    return "";
  }
  if (kind == "schema") {
    // Groups of a class name and its attribute names, each closed by an empty
    // string; an empty class name ends the list.
    uint16_t list = static_cast<uint16_t>(number_of(w[1])), count = 0, i = 0;
    res_list_count(&count, list);
    uint32_t classes = 0, attrs = 0;
    while (i < count) {
      std::string name = list_entry(list, i++);
      if (name.empty()) break;
      MetaClassRecord* c = bd_class_by_name(name.c_str());
      if (!c) return "no class " + name;
      ++classes;
      for (std::string a; i < count && !(a = list_entry(list, i++)).empty(); ++attrs)
        if (!bd_class_attr_by_name(c, a.c_str())) return "no attribute " + name + "." + a;
    }
    if (classes != number_of(w[2]) || attrs != number_of(w[3]))
      return std::to_string(classes) + " classes, " + std::to_string(attrs) + " attributes";
    return "";
  }
  return "unknown statement";
}

TEST_F(ShippedSchema, HoldsEverythingTheManifestNames) {
  std::ifstream in(std::string(QUILL_TEST_DATA) + "/manifest.txt");
  ASSERT_TRUE(in) << "manifest.txt";
  std::string line;
  int number = 0, checked = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> w = words_of(line);
    std::string fault;
    try {
      fault = check(w);
    } catch (const ErrRaised& e) {
      fault = "error " + std::to_string(e.code());
    }
    EXPECT_EQ(fault, "") << "manifest.txt:" << number << ": " << line;
    ++checked;
  }
  EXPECT_GT(checked, 900);
}

TEST_F(ShippedSchema, HasTheStatedClassesRoutinesAndTypes) {
  EXPECT_EQ(meta_schema_matches(), 1);
  EXPECT_EQ(meta_count(META_T_CLASS), 54);
  EXPECT_EQ(meta_count(META_T_ROUTINE), RES_MAX_ROUTINE + 1);
  EXPECT_EQ(meta_count(META_T_TYPE), 33);
  EXPECT_EQ(meta_count(META_T_COLLECTION), 5);
  for (uint16_t n = 0; n <= RES_MAX_ROUTINE; ++n) {
    MetaRoutineRecord* r = meta_record<MetaRoutineRecord>(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->routine(), kRoutines[n]) << r->name();
  }
  // One behaviour per class, obj_ and the class's name, routines 127 to 180 in class order.
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    ASSERT_NE(c->behaviour(), nullptr) << c->name();
    EXPECT_EQ(std::string("obj_") + c->name(), c->behaviour()->name());
    EXPECT_EQ(c->behaviour(), meta_record<MetaRoutineRecord>(static_cast<uint16_t>(127 + i)));
    ASSERT_NE(c->unique_id(), nullptr) << c->name();
    EXPECT_STREQ(c->unique_id()->name(), "cle");
    EXPECT_EQ(c->unique_id()->code(), c->code() + 1) << c->name();
  }
}

// The owner code a link attribute must carry: a link between two different
// project-level classes is project-level, any other link is the model's.
const char* link_owner(const MetaLinkRecord* l) {
  bool project = l->owner_class() != l->target() && std::strcmp(l->owner_class()->owner(), "VKP") == 0 &&
                 std::strcmp(l->target()->owner(), "VKP") == 0;
  return project ? "VKP" : "DQV";
}

TEST_F(ShippedSchema, LinksBetweenProjectLevelClassesAreProjectLevel) {
  int project_links = 0;
  for (uint16_t i = 0; i < meta_count(META_T_ATTRIBUTE); ++i) {
    MetaAttributeRecord* a = meta_record<MetaAttributeRecord>(i);
    SCOPED_TRACE(std::string(a->owner_class()->name()) + "." + a->name());
    const MetaLinkRecord* l = nullptr;
    if (a->keyed_link()) l = a->keyed_link()->link();  // a key attribute follows its role
    else if (std::strcmp(a->type()->name(), "CONN_1") == 0 || std::strcmp(a->type()->name(), "CONN_N") == 0)
      l = a->link();
    if (!l) {
      EXPECT_STREQ(a->owner(), a->owner_class()->owner());
      continue;
    }
    EXPECT_STREQ(a->owner(), link_owner(l));
    project_links += std::strcmp(link_owner(l), "VKP") == 0;
  }
  EXPECT_GT(project_links, 100);
  // The kind of the common items' model attributes: their one link to many
  // whose role is not project-level.
  MetaClassRecord* item = bd_class_by_name("item_commun");
  std::vector<std::string> model_lists;
  for (uint16_t i = 0; i < item->links_out().size(); ++i) {
    MetaLinkRecord* l = item->links_out()[i];
    if (l->max() == META_CARD_MANY && std::strcmp(l->attribute()->owner(), "VKP") != 0)
      model_lists.push_back(l->attribute()->name());
  }
  EXPECT_EQ(model_lists, std::vector<std::string>{"les_attribut"});
}

TEST_F(ShippedSchema, EveryDisplayListAndLinkNameExists) {
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    EXPECT_NE(list_entry(c->display(), 0), "") << c->name();
  }
  for (uint16_t i = 0; i < meta_count(META_T_ATTRIBUTE); ++i) {
    MetaAttributeRecord* a = meta_record<MetaAttributeRecord>(i);
    EXPECT_NE(list_entry(a->display(), 0), "") << a->owner_class()->name() << "." << a->name();
    // The display rank of an attribute (entry 5) is its rank in the class.
    EXPECT_EQ(list_entry(a->display(), 5), std::to_string(a->rank())) << a->name();
    MetaList<MetaEnumValueRecord> values = a->enum_values();
    for (uint16_t k = 0; k < values.size(); ++k)
      EXPECT_NE(list_entry(values[k]->caption_list(), 1), "") << a->name();
  }
  char text[kTextSize];
  for (uint16_t i = 0; i < meta_count(META_T_LINK); ++i) {
    MetaLinkRecord* l = meta_record<MetaLinkRecord>(i);
    EXPECT_GT(res_load_string(text, sizeof text, l->display()), 0)
        << l->owner_class()->name() << "." << l->attribute()->name();
    // The list flag says whether the role leads to many.
    EXPECT_EQ(l->number<38>(), l->max() == META_CARD_MANY ? 1u : 0u) << l->attribute()->name();
  }
}

// The dependent roles of a domain, in the order the uniform-value trigger
// finds them: the domain's links to many occurrences of a class with a length,
// the one to characteristics left out.
TEST_F(ShippedSchema, DomainDependentRolesAreThoseTheTriggersPropagateTo) {
  MetaClassRecord* domaine = bd_class_by_name("domaine");
  MetaAttrNameRecord* longueur = bd_attr_name_find("longueur");
  std::vector<std::string> roles;
  for (uint16_t i = 0; i < domaine->links_out().size(); ++i) {
    MetaLinkRecord* l = domaine->links_out()[i];
    if (l->max() != META_CARD_MANY || l->target() == domaine) continue;
    if (!bd_name_attr_for_class(l->target(), longueur)) continue;
    if (std::strcmp(l->target()->name(), "caract") == 0) continue;
    roles.push_back(l->attribute()->name());
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"les_attribut", "les_caracter_cplt", "les_item_commun",
                                             "les_sous_struct"}));
}

}  // namespace
