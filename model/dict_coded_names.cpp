// The coded names generator: the coded name of every named occurrence of a
// project or a model, derived from its name and made unique among the
// occurrences of its parent.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "model/dict.h"
#include "model/dict_cleanup.h"
#include "model/dict_tools.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace {

// Walks an owner class by class in the order of a resource list and stores an upper-case
// abbreviation of each name as the occurrence's nom_code. kRoutes says how a class is reached,
// groups_of follows that route and returns the occurrences in groups, and process_group derives
// and writes the codes of one group, adding a number where a code must be unique and is taken. The
// dialog and the run share static options: the event handler fills them, and accepted tells the
// command whether to run. One transaction spans all the classes.
constexpr size_t kNameMax = VAL_TEXT_BUFFER;
constexpr uint16_t kMaxLengthLow = 4, kMaxLengthHigh = 240;

// How the occurrences of a class are reached from the owner.
enum class Route : uint8_t {
  self,             // the owner itself
  owner_list,       // the owner's list
  node_members,     // the members of each of the owner's nodes
  other_repres,     // the representation of each of the owner's other representations
  components,       // the owner's components of a category other than the product's own
  characteristics,  // the characteristics of those components
  model_repres,     // the model's own representation
  attributes,       // the attributes of each of the model's entities and relationships
  arcs,             // the arcs of each of the model's entities
};
struct ClassRoute {
  const char* cls;
  Route route;
  const char* list;  // the owner's list for owner_list
};
// One entry for each class, since route_of stops at the first match. The order here has no effect
// on the run, which follows the resource list; a class of that list without an entry here is
// passed over.
constexpr ClassRoute kRoutes[] = {
    {"projet", Route::self, nullptr},
    {"type_base", Route::owner_list, "les_type_base"},
    {"domaine", Route::owner_list, "les_domaine"},
    {"item_commun", Route::owner_list, "les_item_commun"},
    {"structure", Route::owner_list, "les_structure"},
    {"sous_struct", Route::node_members, nullptr},
    {"autre_repres", Route::other_repres, nullptr},
    {"composante", Route::components, nullptr},
    {"caract", Route::characteristics, nullptr},
    {"repres_quills", Route::model_repres, nullptr},
    {"ent_ass", Route::owner_list, "les_ent_ass"},
    {"attribut", Route::attributes, nullptr},
    {"arc", Route::arcs, nullptr},
    {"contrainte_int", Route::owner_list, "les_contrainte_int"},
};

bool is_representation(Route r) { return r == Route::other_repres || r == Route::model_repres; }
// The owner is alone in its group and has nothing to collide with. The members of a node keep the
// derived code even when two of them get the same one.
bool is_unique(Route r) { return r != Route::self && r != Route::node_members; }

// One parent and the occurrences whose coded names are compared together.
struct Group {
  std::vector<BdObjectKey> occurrences;
};

std::vector<BdObjectKey> non_ql_components(const BdValue* owner) {
  std::vector<BdObjectKey> out;
  const MetaAttributeRecord* categ = mod_attr("composante", "le_categ_comp");
  const MetaAttributeRecord* ql = mod_attr("categ_comp", "est_quills");
  for (const BdObjectKey& c : mod_related(owner, mod_attr("projet", "les_composante"))) {
    BdValueRoom k{};
    mod_read(&c, categ, &k);
    if (k.null || mod_read_number(&k, ql)) continue;
    out.push_back(c);
  }
  return out;
}

// Reduces a value to a key that holds just its handle, so that a group does not depend on the
// local room the value was read into.
std::vector<BdObjectKey> single(const BdValue* v) {
  BdObjectKey k{};
  bd_key_set(&k, bd_key_handle(v));
  return {k};
}

// The groups of a class, in the order the owner reaches them.
std::vector<Group> groups_of(const ClassRoute& c, const BdValue* owner) {
  std::vector<Group> out;
  switch (c.route) {
    case Route::self:
      out.push_back(Group{single(owner)});
      break;
    case Route::owner_list:
      out.push_back(Group{mod_related(owner, mod_attr(bd_obj_class(owner), c.list))});
      break;
    case Route::node_members:
      for (const BdObjectKey& n : mod_related(owner, mod_attr("projet", "les_noeud_struct")))
        out.push_back(Group{mod_related(&n, mod_attr("noeud_struct", "les_sous_struct_fils"))});
      break;
    case Route::other_repres: {
      Group g;
      const MetaAttributeRecord* rep = mod_attr("autre_repres", "le_represent");
      for (const BdObjectKey& o : mod_related(owner, mod_attr("projet", "les_autre_repres"))) {
        BdValueRoom r{};
        mod_read(&o, rep, &r);
        if (!r.null) g.occurrences.push_back(single(&r)[0]);
      }
      out.push_back(g);
      break;
    }
    case Route::components:
      out.push_back(Group{non_ql_components(owner)});
      break;
    case Route::characteristics:
      // One group for each component: two components may each have a characteristic coded DAT_CRE,
      // while within one component the second becomes DAT_CRE1.
      for (const BdObjectKey& comp : non_ql_components(owner))
        out.push_back(Group{mod_related(&comp, mod_attr("composante", "les_caract"))});
      break;
    case Route::model_repres: {
      BdValueRoom r{};
      mod_read(owner, mod_attr("repres_quills", "le_represent"), &r);
      out.push_back(Group{r.null ? std::vector<BdObjectKey>{} : single(&r)});
      break;
    }
    case Route::attributes:
      for (const BdObjectKey& e : mod_related(owner, mod_attr("repres_quills", "les_ent_ass")))
        out.push_back(Group{mod_related(&e, mod_attr("ent_ass", "les_attribut"))});
      break;
    case Route::arcs: {
      // le_role is followed only when type_role holds the class code of entite, because les_arc is
      // read as an attribute of that class; a relationship is passed over before that read.
      const MetaAttributeRecord* role = mod_attr("ent_ass", "le_role");
      const MetaAttributeRecord* kind = mod_attr("ent_ass", "type_role");
      uint32_t entity = mod_class("entite")->code();
      for (const BdObjectKey& e : mod_related(owner, mod_attr("repres_quills", "les_ent_ass"))) {
        if (mod_read_number(&e, kind) != entity) continue;
        BdValueRoom r{};
        mod_read(&e, role, &r);
        if (!r.null) out.push_back(Group{mod_related(&r, mod_attr("entite", "les_arc"))});
      }
      break;
    }
  }
  return out;
}

// The coded names taken within one parent, compared ignoring case and accents.
struct UsedNames {
  std::vector<std::string> names;
  bool has(const char* name) const {
    for (const std::string& n : names)
      if (mod_same_name(n.c_str(), name)) return true;
    return false;
  }
};

// 1 when no other representation of the same project and version bears the coded name.
bool representation_code_free(const BdValue* represent, const char* code) {
  const MetaAttributeRecord* version = mod_attr("represent", "version");
  const MetaAttributeRecord* coded = mod_attr("represent", "nom_code");
  BdValueRoom project{};
  mod_read(represent, mod_attr("represent", "le_projet"), &project);
  if (project.null) return true;
  char own_version[kNameMax], v[kNameMax], c[kNameMax];
  // Two representations are rivals only if both have the same version text or both have none: one
  // with version 2 and one without a version may bear the same code.
  uint16_t has_version = mod_read_text(represent, version, own_version, sizeof own_version);
  for (const BdObjectKey& r : mod_related(&project, mod_attr("projet", "les_represent"))) {
    // The representation can appear in its own project's list; without this test its present code
    // would count as taken and a second run would add a number to it.
    if (bd_key_handle(&r) == bd_key_handle(represent)) continue;
    if (mod_read_text(&r, version, v, sizeof v) != has_version || (has_version && std::strcmp(v, own_version)))
      continue;
    if (mod_read_text(&r, coded, c, sizeof c) && mod_same_name(c, code)) return false;
  }
  return true;
}

void process_group(const Group& g, Route route, const GenCodedOptions& o) {
  bool representation = is_representation(route);
  const MetaClassRecord* cls = nullptr;
  UsedNames used;
  for (const BdObjectKey& occ : g.occurrences) {
    cls = bd_obj_class(&occ);
    // Codes are gathered up front only in a partial run, so that a new code cannot take one that
    // stands later in the group. A complete run replaces them all, so the old ones must not count:
    // they would push CLI to CLI1 although the old CLI is about to be overwritten.
    if (!o.partial || !is_unique(route) || representation) continue;
    char code[kNameMax];
    if (mod_read_text(&occ, mod_attr(cls, "nom_code"), code, sizeof code)) used.names.emplace_back(code);
  }
  for (const BdObjectKey& occ : g.occurrences) {
    cls = bd_obj_class(&occ);
    const MetaAttributeRecord* coded_attr = mod_attr(cls, "nom_code");
    char current[kNameMax], name[kNameMax], coded[kNameMax];
    if (o.partial && mod_read_text(&occ, coded_attr, current, sizeof current)) continue;
    // Without a name there is nothing to derive from, so a complete run clears the old coded name
    // too.
    if (!mod_read_text(&occ, mod_attr(cls, "nom"), name, sizeof name)) {
      mod_write_text(&occ, coded_attr, nullptr);
      continue;
    }
    gen_coded_name(name, o, coded, sizeof coded);
    if (representation) {
      gen_coded_make_unique(coded, sizeof coded, o.max_length, [&](const char* c) { return representation_code_free(&occ, c); });
    } else if (is_unique(route)) {
      gen_coded_make_unique(coded, sizeof coded, o.max_length, [&](const char* c) { return !used.has(c); });
      // Recorded at once, so that a later occurrence with the same abbreviation gets a number:
      // three names that all give CLI become CLI, CLI1 and CLI2.
      used.names.emplace_back(coded);
    }
    mod_write_text(&occ, coded_attr, coded);
  }
}

const ClassRoute* route_of(const MetaClassRecord* cls) {
  for (const ClassRoute& r : kRoutes)
    if (!std::strcmp(r.cls, cls->name())) return &r;
  return nullptr;
}

// The dialog: edits 10 and 12 as numbers (0 for an empty edit).
uint16_t item_number(pl::HWND dialog, uint16_t id) {
  char text[16];
  dlg_get_item_text(dialog, id, text, sizeof text);
  return static_cast<uint16_t>(std::strtoul(text, nullptr, 10));
}

// OK is enabled only for a length of 4 to 240 and a count per word from 1 to that length. With a
// length of 18, 3 per word passes and 20 does not; an emptied edit reads as 0 and disables OK.
void update_generate(pl::HWND dialog) {
  uint16_t m = item_number(dialog, GEN_ID_MAX_LENGTH), w = item_number(dialog, GEN_ID_PER_WORD);
  dlg_enable_item(dialog, DLG_OK, m >= kMaxLengthLow && m <= kMaxLengthHigh && w >= 1 && w <= m);
}

}  // namespace

// Options.

GenCodedOptions& gen_coded_options() {
  // Static, so the choices last accepted are shown at the next opening. Cancel clears accepted and
  // leaves the other options as they were.
  static GenCodedOptions options{0, '_', 18, 3, 1};
  return options;
}

// Coded names.

uint16_t gen_coded_name(const char* name, const GenCodedOptions& o, char* out, size_t size) {
  if (size) out[0] = 0;
  if (!name) return 0;
  std::string joined;
  const char* p = name;
  // Cuts each word to per_word characters and keeps the blanks between them. With 3 per word,
  // "date de naissance" gives "dat de nai", which ends as DAT_DE_NAI when the replacement is an
  // underscore. Two blanks in a row enclose an empty word and so leave two replacements.
  for (;;) {
    const char* blank = std::strchr(p, ' ');
    size_t len = blank ? static_cast<size_t>(blank - p) : std::strlen(p);
    joined.append(p, len < o.per_word ? len : o.per_word);
    if (!blank) break;
    joined.push_back(' ');
    p = blank + 1;
  }
  size_t room = static_cast<size_t>(o.max_length) + 1 < size ? static_cast<size_t>(o.max_length) + 1 : size;
  size_t n = coll_convert_copy(out, room, COLL_TO_UPPER | COLL_UNACCENT, joined.c_str());
  // Done after the conversion, when an accented letter is already a plain one and so is kept. The
  // trim that follows removes replacements at the end: "client (" cut to 3 per word gives CLI__
  // and then CLI.
  for (size_t i = 0; i < n; ++i)
    if (!coll_is(static_cast<uint8_t>(out[i]), COLL_CT_ALNUM)) out[i] = o.replacement;
  while (n > 0 && out[n - 1] == o.replacement) out[--n] = 0;
  // An empty name, or one made only of punctuation, has nothing left after the trim; A keeps the
  // coded name from being empty.
  if (n == 0) val_text_copy(out, "A", size);
  return 1;
}

void gen_coded_make_unique(char* coded, size_t size, uint16_t max_length,
                           const std::function<bool(const char*)>& is_free) {
  if (is_free(coded)) return;
  // Each number is added to the untouched base, so the tries are CLI1, CLI2 and not CLI12. The
  // copy is also needed because gen_coded_numbered fills coded with memcpy, whose source and
  // target must not overlap.
  char base[kNameMax];
  val_text_copy(base, coded, sizeof base);
  for (uint32_t n = 1; n <= DICT_NAME_COUNTER_MAX; ++n) {
    gen_coded_numbered(base, n, max_length, coded, size);
    if (is_free(coded)) return;
  }
  err_raise(MOD_ERR_NO_FREE_NAME);
}

void gen_coded_numbered(const char* coded, uint32_t n, uint16_t max_length, char* out, size_t size) {
  char digits[12];
  int d = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(n));
  // The number stays whole and the name gives way to it: with a limit of 8, CUSTOMER and 12 keep
  // six letters and give CUSTOM12. A shorter name is not padded, so CLI gives CLI12.
  size_t keep = max_length > d ? max_length - static_cast<size_t>(d) : 0;
  size_t len = std::strlen(coded);
  if (keep > len) keep = len;
  if (keep + static_cast<size_t>(d) + 1 > size) keep = size > static_cast<size_t>(d) + 1 ? size - d - 1 : 0;
  std::memcpy(out, coded, keep);
  std::memcpy(out + keep, digits, static_cast<size_t>(d) + 1);
}

// The run.

void gen_coded_names_run(const BdValue* owner, const GenCodedOptions& options) {
  // The owner's class picks the list of classes; an owner that is not a project is treated as a
  // model.
  uint16_t list = bd_obj_class(owner) == mod_class("projet") ? GEN_LIST_CODED_PROJECT : GEN_LIST_CODED_MODEL;
  uint16_t count = 0;
  res_list_count(&count, list);
  bd_trans_begin();
  for (uint16_t i = 0; i < count; ++i) {
    char code[16];
    res_list_string(code, sizeof code, list, i);
    // The entries are class codes as decimal text. One that gives no class, or a class without a
    // route, is skipped and the run goes on.
    const MetaClassRecord* cls = bd_class_by_code(static_cast<uint32_t>(std::strtoul(code, nullptr, 10)));
    const ClassRoute* route = cls ? route_of(cls) : nullptr;
    if (!route) continue;
    for (const Group& g : groups_of(*route, owner)) process_group(g, route->route, options);
  }
  bd_trans_end();
}

// The dialog.

int16_t gen_coded_names_event(pl::HWND dialog, WinEvent* event) {
  GenCodedOptions& o = gen_coded_options();
  switch (event->code) {
    case FM_CREER: {
      char text[16] = {o.replacement, 0};
      dlg_set_item_text(dialog, GEN_ID_REPLACEMENT, text);
      std::snprintf(text, sizeof text, "%u", o.max_length);
      dlg_set_item_text(dialog, GEN_ID_MAX_LENGTH, text);
      std::snprintf(text, sizeof text, "%u", o.per_word);
      dlg_set_item_text(dialog, GEN_ID_PER_WORD, text);
      dlg_set_check(dialog, o.partial ? GEN_ID_PARTIAL : GEN_ID_COMPLETE, 1);
      update_generate(dialog);
      return 1;
    }
    case FM_VALIDCAR: {  // nonzero refuses the character
      uint16_t id = event->validcar.item;
      if (id == GEN_ID_MAX_LENGTH || id == GEN_ID_PER_WORD)
        return coll_is(static_cast<uint8_t>(event->validcar.car), COLL_CT_DIGIT) ? 0 : 1;
      if (id != GEN_ID_REPLACEMENT) return 0;
      char text[4];
      dlg_get_item_text(dialog, id, text, sizeof text);
      uint16_t start = 0, end = 0;
      dlg_get_edit_selection(dialog, id, &start, &end);
      // Typing is limited to one character: a new one is accepted when the edit is empty or when a
      // selection is there to be replaced.
      return !text[0] || start != end ? 0 : 1;
    }
    case FM_ACTION: {
      uint16_t id = event->action.action;
      if (id == GEN_ID_MAX_LENGTH || id == GEN_ID_PER_WORD) {
        update_generate(dialog);
      } else if (id == DLG_OK) {
        char text[4];
        dlg_get_item_text(dialog, GEN_ID_REPLACEMENT, text, sizeof text);
        o.replacement = text[0] ? text[0] : ' ';
        o.max_length = item_number(dialog, GEN_ID_MAX_LENGTH);
        o.per_word = item_number(dialog, GEN_ID_PER_WORD);
        dlg_get_check(dialog, GEN_ID_PARTIAL, &o.partial);
        o.accepted = 1;
        win_close(dialog);
      } else if (id == DLG_CANCEL) {
        o.accepted = 0;
        win_close(dialog);
      }
      return 1;
    }
    case FM_FERMER:
      o.accepted = 0;
      win_close(dialog);
      return 1;
    default:
      return 0;
  }
}

void gen_coded_names_command(pl::HWND frame, const BdValue* owner) {
  pl::HWND dialog = 0;
  // Cleared first because the options outlive the dialog: a 1 left by an earlier run would start
  // another one if the dialog did not open.
  gen_coded_options().accepted = 0;
  win_open_dialog(&dialog, frame, GEN_DIALOG_CODED_NAMES, WIN_DLG_MODAL, gen_coded_names_event, 0, nullptr);
  if (!gen_coded_options().accepted) return;
  {
    // The block ends the wait cursor before the alert appears.
    ShellCursorScope wait;
    gen_coded_names_run(owner, gen_coded_options());
  }
  char text[kNameMax];
  res_load_string(text, sizeof text, GEN_STRING_CODED_DONE);
  dlg_alert("", text, DLG_ICON_NONE, DLG_BUTTONS_OK, DLG_OK);
}

// The model window's commands.

uint16_t dict_tools_command(pl::HWND window, const BdValue* project, const BdValue* model, uint16_t id) {
  // Returns 1 for a command handled here and 0 for another. Each case passes the owner its command
  // works on: attributes come from the model, while data elements and characteristics come from
  // the project.
  switch (id) {
    case DICT_CMD_PROJECT_BASE_TYPES: gen_base_types_command(window, project, 2); return 1;
    case DICT_CMD_PROJECT_CODED_NAMES: gen_coded_names_command(win_frame(), project); return 1;
    case DICT_CMD_MODEL_CODED_NAMES: gen_coded_names_command(win_frame(), model); return 1;
    case DICT_CMD_ITEMS_ATTRIBUTES: gen_common_items_command(model, GEN_ITEMS_ATTRIBUTES); return 1;
    case DICT_CMD_ITEMS_DATA_ELEMENTS: gen_common_items_command(project, GEN_ITEMS_DATA_ELEMENTS); return 1;
    case DICT_CMD_ITEMS_CHARACTERISTICS: gen_common_items_command(project, GEN_ITEMS_CHARACTERISTICS); return 1;
    case CLEAN_CMD_PROJECT: clean_command(window, project); return 1;
    case CLEAN_CMD_MODEL: clean_command(window, model); return 1;
    default: return 0;
  }
}
