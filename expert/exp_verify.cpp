/*
 * Checks one model and turns what it finds into a text report and a single result. The dialog's
 * button leads to exp_verify_run, which opens the stream and hands it to exp_verify_write; that
 * gives each analysis a Section of its own. An analysis gathers item numbers for one object at a
 * time and passes them to Section::object, which prints them and sets the section's error or
 * warning flag. Those flags are the only thing carried back, and they become the result from which
 * the closing message is chosen. The connectivity functions turn texts into comparable numbers for
 * the arc and relationship rules.
 */
#include "expert/exp_verify.h"

#include <vector>

#include "expert/exp.h"
#include "expert/exp_validate.h"
#include "foundation/msg.h"
#include "foundation/val.h"
#include "windowing/alert.h"
#include "windowing/win.h"

namespace {

const ExpSchema& S() { return exp_schema; }

// One object's messages, and whether any is an error.
struct Findings {
  std::vector<uint16_t> items;
  bool errors = false;
  bool warnings = false;
};

// Any item not named here counts as an error, so a new warning has to be added to this list as
// well.
bool is_warning(uint16_t item) {
  return item == EXP_VI_NO_ATTRIBUTES || item == EXP_VI_NO_RELATIONSHIP || item == EXP_VI_NO_IDENTIFIER ||
         item == EXP_VI_RELATIONSHIP_ATTRIBUTES;
}

// The report of one section: its title, then each object's label and messages.
class Section {
 public:
  // The title is written at once, so a section's heading appears even when none of its objects has
  // a message.
  Section(StrmStream& s, uint16_t title) : s_(s) {
    write_item(title);
    write_item(EXP_VI_LINE_END);
  }
  ~Section() = default;
  // An object's messages: the items, then further errors as whole lines.
  void object(const std::string& label, const std::vector<uint16_t>& items,
              const std::vector<std::string>& error_lines = {}) {
    // An object without messages leaves nothing in the report, not even its label, so the analyses
    // can call this for each object they visit.
    if (items.empty() && error_lines.empty()) return;
    write_item(EXP_VI_LINE_END);
    write("    " + label);
    write_item(EXP_VI_LINE_END);
    for (uint16_t item : items) {
      write("        ");
      // The conditional selects the member itself, so the assignment sets exactly one of the two
      // flags.
      write_item(item);
      (is_warning(item) ? warnings : errors) = true;
    }
    // These lines carry no item number to classify, so they count as errors.
    for (const std::string& line : error_lines) {
      write("        " + line);
      errors = true;
    }
  }
  void end() {
    write_item(EXP_VI_LINE_END);
    write_item(EXP_VI_LINE_END);
  }
  bool errors = false;
  bool warnings = false;

 private:
  void write(const std::string& text) { strm_write(s_, text.c_str()); }
  void write_item(uint16_t item) { write(exp_list_text(EXP_LIST_VERIFY, item)); }
  StrmStream& s_;
};

// Answers 1 at most, even for an arc that is in several identifiers, because relationship_messages
// adds the answers up to count dependent arcs, not flags.
uint16_t dependence(const BdValue* arc) {
  return exp_bool(arc, S().arc.code_ident) || exp_bool(arc, S().arc.code_alter1) || exp_bool(arc, S().arc.code_alter2);
}

std::string name_of(const BdValue* ent_ass) { return exp_text(ent_ass, S().ea.nom); }

// Takes two steps: the arc links to an entity or relationship part, and that part leads to the
// object holding the name.
BdObjectKey ent_ass_of(const BdValue* arc, const MetaAttributeRecord* link) {
  BdObjectKey role = exp_link(arc, link);
  return exp_ent_ass_of_role(&role);
}

// A line for each derived count of the object that the model contradicts.
std::vector<std::string> wrong_counts(const BdValue* ea) {
  std::vector<std::string> lines;
  for (const ExpWrongCount& c : exp_wrong_counts(ea)) {
    // The counter labels are consecutive items from 26, so counter 4 gives item 30, just below
    // EXP_VI_NO_COUNT at 31; another counter would run into that item.
    std::string what = exp_list_text(EXP_LIST_VERIFY, static_cast<uint16_t>(EXP_VI_COUNTERS + c.counter));
    // A null stored count gets its own text, since printing its number would make it look like a
    // real stored value.
    std::string stored = c.present ? std::to_string(c.stored) : exp_list_text(EXP_LIST_VERIFY, EXP_VI_NO_COUNT);
    char line[EXP_MESSAGE_MAX + 1];
    msg_format(line, sizeof line, exp_list_text(EXP_LIST_VERIFY, EXP_VI_WRONG_COUNT).c_str(), what.c_str(),
               stored.c_str(), std::to_string(c.real).c_str());
    lines.push_back(line);
  }
  return lines;
}

void entities(Section& section, const BdValue* model) {
  for (const BdObjectKey& e : exp_related(model, S().rq.les_entite)) {
    // The model lists entity parts: the arcs hang on the part e, while the name and the attributes
    // hang on ea. Without a live ea there is nothing to name in the report.
    BdObjectKey ea = exp_ent_ass_of_role(&e);
    if (!exp_live(&ea)) continue;
    std::vector<BdObjectKey> attrs = exp_related(&ea, S().ea.les_attribut);
    std::vector<BdObjectKey> arcs = exp_related(&e, S().ent.les_arc);
    std::vector<uint16_t> items;
    if (attrs.empty()) items.push_back(EXP_VI_NO_ATTRIBUTES);
    if (arcs.empty()) items.push_back(EXP_VI_NO_RELATIONSHIP);
    bool identified = false;
    // Either an attribute or an arc in the main identifier is enough; the alternate identifiers
    // are not looked at here.
    for (const BdObjectKey& a : attrs) identified = identified || exp_bool(&a, S().att.code_ident);
    for (const BdObjectKey& a : arcs) identified = identified || exp_bool(&a, S().arc.code_ident);
    if (!identified) items.push_back(EXP_VI_NO_IDENTIFIER);
    section.object(name_of(&ea), items, wrong_counts(&ea));
  }
}

// Whether the arc is the only component of identifier k of its entity.
bool alone_in(const BdValue* arc, const BdValue* entite, const MetaAttributeRecord* arc_flag,
              const MetaAttributeRecord* attr_flag) {
  // The entity's attributes are tried first, then its other arcs; one flagged component among them
  // settles the answer.
  BdObjectKey ea = exp_ent_ass_of_role(entite);
  if (exp_live(&ea))
    for (const BdObjectKey& a : exp_related(&ea, S().ea.les_attribut))
      if (exp_bool(&a, attr_flag)) return false;
  // The arc itself is left out by handle, otherwise its own flag would make the answer false.
  for (const BdObjectKey& other : exp_related(entite, S().ent.les_arc))
    if (bd_key_handle(&other) != bd_key_handle(arc) && exp_bool(&other, arc_flag)) return false;
  return true;
}

void arc_messages(const BdValue* arc, std::vector<uint16_t>* items) {
  // An arc that lost its relationship or its entity (a damaged file) is
  // reported as such; its other rules cannot be judged.
  BdObjectKey relationship = exp_link(arc, S().arc.le_association), entity = exp_link(arc, S().arc.le_entite);
  if (!exp_live(&relationship)) items->push_back(EXP_VI_ARC_NO_RELATIONSHIP);
  if (!exp_live(&entity)) items->push_back(EXP_VI_ARC_NO_ENTITY);
  // Relies on the caller passing an empty list: an item already in it would be taken for a lost
  // end and stop the remaining checks.
  if (!items->empty()) return;
  int32_t low = exp_connectivity_of(exp_text(arc, S().arc.conn_min), EXP_CONN_MINIMUM);
  int32_t high = exp_connectivity_of(exp_text(arc, S().arc.conn_max), EXP_CONN_MAXIMUM);
  if (low == EXP_CONN_INVALID) items->push_back(EXP_VI_BAD_MINIMUM);
  if (high == EXP_CONN_INVALID) items->push_back(EXP_VI_BAD_MAXIMUM);
  // The rules below compare the two numbers, and EXP_CONN_INVALID is -1, which would compare as a
  // small connectivity.
  if (low == EXP_CONN_INVALID || high == EXP_CONN_INVALID) return;
  bool dependent = dependence(arc);
  if (dependent && !(low == 1 && high == 1)) items->push_back(EXP_VI_DEPENDENCE_NOT_ONE);
  BdObjectKey association = exp_link(arc, S().arc.le_association);
  std::vector<BdObjectKey> siblings = exp_live(&association) ? exp_related(&association, S().ass.les_arc)
                                                             : std::vector<BdObjectKey>{};
  // The rule on the opposite maximum only makes sense with exactly one opposite arc, so
  // relationships of other sizes skip it.
  if (dependent && siblings.size() == 2) {
    const BdObjectKey& other = bd_key_handle(&siblings[0]) == bd_key_handle(arc) ? siblings[1] : siblings[0];
    int32_t m = exp_connectivity_of(exp_text(&other, S().arc.conn_max), EXP_CONN_MAXIMUM);
    BdObjectKey entite = exp_link(arc, S().arc.le_entite);
    const MetaAttributeRecord* arc_flags[] = {S().arc.code_ident, S().arc.code_alter1, S().arc.code_alter2};
    const MetaAttributeRecord* attr_flags[] = {S().att.code_ident, S().att.code_alter1, S().att.code_alter2};
    // Each identifier is judged by itself, since the arc may be the whole of one and only a part
    // of another. An unreadable opposite maximum skips the loop.
    for (int k = 0; m != EXP_CONN_INVALID && k < 3; ++k) {
      if (!exp_bool(arc, arc_flags[k])) continue;
      bool alone = exp_live(&entite) && alone_in(arc, &entite, arc_flags[k], attr_flags[k]);
      // An arc that is the whole identifier allows one occurrence per opposite entity, so the
      // opposite maximum must be 1; "N" reads as 999999999 and is reported. When other components
      // complete the identifier, the opposite maximum must be at least 2, so "1" is reported.
      if ((alone && m != 1) || (!alone && m < 2)) items->push_back(EXP_VI_DEPENDENCE_MAXIMUM);
    }
  }
  if (low > high) items->push_back(EXP_VI_MIN_ABOVE_MAX);
}

void arcs(Section& section, const BdValue* model) {
  for (const BdObjectKey& arc : exp_related(model, S().rq.les_arc)) {
    std::vector<uint16_t> items;
    arc_messages(&arc, &items);
    if (items.empty()) continue;
    // Looked up again from the arc, because a lost end is one of the things reported; its name is
    // then empty and the label keeps its commas.
    BdObjectKey entity = ent_ass_of(&arc, S().arc.le_entite);
    BdObjectKey relationship = ent_ass_of(&arc, S().arc.le_association);
    std::string e = exp_live(&entity) ? name_of(&entity) : std::string();
    std::string r = exp_live(&relationship) ? name_of(&relationship) : std::string();
    std::string a = exp_text(&arc, S().arc.nom);
    char label[EXP_MESSAGE_MAX + 1];
    msg_format(label, sizeof label, "%0, %1, %2", e.c_str(), r.c_str(), a.c_str());
    section.object(label, items);
  }
}

void relationship_messages(const BdValue* association, const BdValue* ea, std::vector<uint16_t>* items) {
  std::vector<BdObjectKey> list = exp_related(association, S().ass.les_arc);
  size_t n = list.size();
  // Nothing further is judged below two arcs.
  if (n < 2) {
    items->push_back(EXP_VI_LESS_THAN_TWO);
    return;
  }
  size_t d = 0;
  for (const BdObjectKey& a : list) d += dependence(&a);
  if (d == 1 && n > 2) items->push_back(EXP_VI_DEPENDENCE_DIMENSION);
  // With two arcs, one dependence is allowed unless both arcs end at the same entity, which would
  // then depend on itself for its identifier.
  if (d == 1 && n == 2) {
    BdObjectKey first = exp_link(&list[0], S().arc.le_entite), second = exp_link(&list[1], S().arc.le_entite);
    if (bd_key_handle(&first) == bd_key_handle(&second)) items->push_back(EXP_VI_RECURSIVE_DEPENDENCE);
  }
  if (d > 1) items->push_back(EXP_VI_TWO_DEPENDENCES);
  if (n > 2) {
    // One message per relationship is enough, however many of its arcs have a maximum of 1.
    for (const BdObjectKey& a : list) {
      if (exp_connectivity_of(exp_text(&a, S().arc.conn_max), EXP_CONN_MAXIMUM) == 1) {
        items->push_back(EXP_VI_MAXIMUM_ONE);
        break;
      }
    }
  }
  // Gives a warning, not an error, and again at most once per relationship.
  if (exp_count(ea, S().ea.les_attribut) > 0) {
    for (const BdObjectKey& a : list) {
      if (exp_arc_is_one_one(&a)) {
        items->push_back(EXP_VI_RELATIONSHIP_ATTRIBUTES);
        break;
      }
    }
  }
}

void relationships(Section& section, const BdValue* model) {
  for (const BdObjectKey& r : exp_related(model, S().rq.les_association)) {
    BdObjectKey ea = exp_ent_ass_of_role(&r);
    if (!exp_live(&ea)) continue;
    std::vector<uint16_t> items;
    relationship_messages(&r, &ea, &items);
    section.object(name_of(&ea), items, wrong_counts(&ea));
  }
}

// The attributes of the model whose entity or relationship is gone (or
// has lost the entity or relationship part it stands for).
std::vector<BdObjectKey> ownerless_attributes(const BdValue* model) {
  std::vector<BdObjectKey> out;
  const MetaAttributeRecord* les_attribut = bd_class_attr_by_name(S().c_repres_quills, "les_attribut");
  for (const BdObjectKey& a : exp_related(model, les_attribut)) {
    BdObjectKey ea = exp_link(&a, S().att.le_ent_ass);
    // The role is looked up only through a live owner; otherwise it stays zeroed, and the test
    // below is decided by the owner before it reaches the role.
    BdObjectKey role{};
    if (exp_live(&ea)) role = exp_link(&ea, S().ea.le_role);
    if (!exp_live(&ea) || !exp_live(&role)) out.push_back(a);
  }
  return out;
}

void attributes(Section& section, const std::vector<BdObjectKey>& ownerless) {
  for (const BdObjectKey& a : ownerless) section.object(exp_text(&a, S().att.nom), {EXP_VI_NO_OWNER});
}

// The dialog's handler: Verify runs the check and shows its closing message.
struct VerifyData {
  BdObjectKey model;
};

int16_t verify_handler(pl::HWND dialog, WinEvent* event) {
  // The window keeps its own copy of the opener's data, read back when the button is pressed. The
  // event then falls through to the next line and answers 0.
  if (event->code == FM_CREER) win_set_data(dialog, 0, sizeof(VerifyData), event->creer.params);
  if (event->code != FM_ACTION) return 0;
  uint16_t action = event->action.action;
  if (action != EXP_VERIFY_BUTTON && action != EXP_VERIFY_CANCEL) return 0;
  if (action == EXP_VERIFY_BUTTON) {
    VerifyData data{};
    win_get_data(dialog, 0, sizeof data, &data);
    uint16_t result = exp_verify_run(&data.model);
    // A cancelled run shows no message, but the dialog closes all the same.
    if (result != EXP_VERIFY_CANCELLED) {
      std::string text = exp_list_text(EXP_LIST_VERIFY, exp_verify_closing_item(result));
      dlg_alert(nullptr, text.c_str(), result == EXP_VERIFY_CORRECT ? DLG_ICON_NONE : DLG_ICON_WARNING, DLG_BUTTONS_OK,
                DLG_OK);
    }
  }
  win_close(dialog);
  return 1;
}

}  // namespace

// Connectivities.

int32_t exp_connectivity_of(const std::string& text, int32_t form) {
  if (valid_udint(text.c_str())) {
    uint32_t n = 0;
    str_to_udint(&n, text.c_str());
    // Limited before the conversion to signed: 4294967295 would otherwise turn into -1, which is
    // EXP_CONN_INVALID.
    int32_t v = n > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
    // "0" is a valid minimum but not a valid maximum: form 0 gives 0, the maximum form gives -1.
    return form == EXP_CONN_MAXIMUM && v <= 0 ? EXP_CONN_INVALID : v;
  }
  if (form == EXP_CONN_MAXIMUM && (text == "N" || text == "n")) return EXP_CONN_MAXIMUM;
  return EXP_CONN_INVALID;
}

int32_t exp_connectivity_value(const BdValue* value, int32_t form) {
  if (value->null) return EXP_CONN_INVALID;
  MmHandle h = bd_key_handle(value);
  return h ? exp_connectivity_of(static_cast<const char*>(mm_deref(h, 0)), form) : EXP_CONN_INVALID;
}

int16_t exp_connectivity_compare(const BdValue* a, const BdValue* b) {
  int32_t form = EXP_CONN_MINIMUM;
  int32_t x = exp_connectivity_value(a, form);
  // A plain number already reads as a minimum, so the second form serves texts such as "N". With a
  // as "N" and b as "5", 999999999 is compared with 5 and the answer is 1.
  if (x == EXP_CONN_INVALID) {
    form = EXP_CONN_MAXIMUM;
    x = exp_connectivity_value(a, form);
    if (x == EXP_CONN_INVALID) return EXP_CONN_UNREADABLE;
  }
  int32_t y = exp_connectivity_value(b, form);
  return x < y ? -1 : x == y ? 0 : 1;
}

// Tests for exactly 1, so the unreadable answer 999 does not count as greater.
int16_t exp_connectivity_greater(const BdValue* a, const BdValue* b) { return exp_connectivity_compare(a, b) == 1; }

// The check.

uint16_t exp_verify_write(StrmStream& stream, const BdValue* model) {
  bool errors = false, warnings = false;
  // The section lives for one call only, so its flags must be folded into the outer ones before it
  // goes.
  auto run = [&](uint16_t title, void (*analysis)(Section&, const BdValue*)) {
    Section section(stream, title);
    analysis(section, model);
    section.end();
    errors = errors || section.errors;
    warnings = warnings || section.warnings;
  };
  run(EXP_VI_ENTITIES, entities);
  run(EXP_VI_ARCS, arcs);
  run(EXP_VI_RELATIONSHIPS, relationships);
  std::vector<BdObjectKey> ownerless = ownerless_attributes(model);
  if (!ownerless.empty()) {
    Section section(stream, EXP_VI_ATTRIBUTES);
    attributes(section, ownerless);
    section.end();
    // Set directly, since each attribute listed in this section is an error.
    errors = true;
  }
  // One error outweighs any number of warnings.
  return errors ? EXP_VERIFY_ERRORS : warnings ? EXP_VERIFY_WARNINGS : EXP_VERIFY_CORRECT;
}

uint16_t exp_verify_run(const BdValue* model) {
  std::string prompt = exp_list_text(EXP_LIST_VERIFY, EXP_VI_PROMPT);
  std::string name = exp_list_text(EXP_LIST_VERIFY, EXP_VI_DEFAULT_NAME);
  StrmStream stream;
  StrmData data;
  // Points into name, which therefore has to outlive the call to strm_open.
  data.default_name = name.c_str();
  if (strm_open(stream, STRM_KIND_FILE, STRM_MODE_ASK | FILE_MODE_WRITE, data, prompt.c_str()) != STRM_OK)
    return EXP_VERIFY_CANCELLED;
  pl::HCURSOR previous = win_get_cursor();
  win_set_cursor(app_wait_cursor);
  uint16_t result = 0;
  // An error is held back here so that the cursor is restored and the stream closed before it is
  // raised again below.
  ErrCode code = err_catch([&] { result = exp_verify_write(stream, model); });
  win_set_cursor(previous);
  uint16_t closed = strm_close(stream, nullptr);
  if (code) err_raise(code);
  // A report that could not be written counts as cancelled whatever the check found, so no verdict
  // is announced without its file.
  return closed == STRM_NOT_OPENED || closed == STRM_WRITE_FAILED ? EXP_VERIFY_CANCELLED : result;
}

uint16_t exp_verify_closing_item(uint16_t result) {
  switch (result) {
    case EXP_VERIFY_CORRECT: return EXP_VI_OK;
    case EXP_VERIFY_WARNINGS: return EXP_VI_HAS_WARNINGS;
    case EXP_VERIFY_ERRORS: return EXP_VI_HAS_ERRORS;
    // This 0 is also the value of EXP_VI_OK, so a caller must rule out a cancelled run first, as
    // verify_handler does.
    default: return 0;
  }
}

void exp_verify_command(pl::HWND parent, const BdObjectKey* model) {
  VerifyData data{};
  data.model = exp_key_value(model);
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(EXP_DIALOG_VERIFY), WIN_DLG_MODAL, verify_handler, sizeof data, &data);
}
