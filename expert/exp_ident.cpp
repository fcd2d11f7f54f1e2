// Search for Identifiers and the identifier dialog: the candidate rows,
// the suggestions, the generated identifier and the writing of the marks.

#include "expert/exp_ident.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "expert/exp.h"
#include "expert/exp_convert.h"
#include "expert/exp_dialog.h"
#include "expert/exp_fields.h"
#include "expert/exp_find.h"
#include "expert/exp_reshape.h"
#include "expert/exp_str.h"
#include "foundation/coll.h"
#include "foundation/res.h"
#include "graphics/gp.h"
#include "platform/win.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace {

const ExpSchema& S() { return exp_schema; }
// Keys are compared by handle, so two separately read copies of one object's key count as equal.
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

constexpr uint16_t kBanner = 12;  // list 25531: "Search for Identifiers"
constexpr uint16_t kHelpBanner = 17;
constexpr uint16_t kListActions = 25911, kListCaptions = 25532, kListProgress = 25940, kListMarkers = 20999;
constexpr uint16_t kTextExplanation = 25910, kTextHelp = 25912, kTextGenerate = 25913, kTextUndo = 25914,
                   kTextResult = 25915;
// Items of list 25916.
enum : uint16_t {
  kNoIdentifier = 0, kNoValidIdentifier = 1, kEntity = 2, kRelationship = 3, kGenerate = 4, kUndoGeneration = 5,
  kNothingToSearch = 6
};
// Items of list 25550.
enum : uint16_t { kValid = 5, kNoneFor = 7, kNaryDetails = 8 };
constexpr uint16_t kAttributeList = 3, kIdMark = 4;            // list 25532
constexpr uint16_t kToRelationship = 1, kToEntity = 2;         // list 25940
constexpr uint16_t kDependencyMarker = 2;                      // list 20999

// The rows' groups before they are renumbered.
constexpr uint16_t kGroupOwnName = 100, kGroupWord = 200, kGroupOneToOne = 300, kGroupAllArcs = 401,
                   kGroupAny = 500, kGroupGenerated = 1, kFirstGroup = 2;

bool equal_text(const std::string& a, const std::string& b) { return coll_compare(a.c_str(), b.c_str(), 0, 0) == 0; }

std::string lower(const std::string& s) {
  std::string out = s;
  // The cast matters: std::tolower is undefined for negative values, which accented characters
  // have where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Arcs hang on this role part and not on the entity or relationship itself, so the walks over arcs
// start here.
BdObjectKey role_of(const BdValue* ea) { return exp_link(ea, S().ea.le_role); }

BdObjectKey entity_of_arc(const BdValue* arc) {
  BdObjectKey part = exp_link(arc, S().arc.le_entite);
  return exp_ent_ass_of_role(&part);
}

// The binary relationships that join two entity parts. The pairs of arcs
// joining them are as many seen from either part, so they are counted from
// the one with fewer arcs: an entity in most of the model's relationships
// is not walked for each row that names one.
uint32_t joining(const BdValue* first, const BdValue* second) {
  // Swapped only when both parts are live, since both counts are read from them.
  if (exp_live(first) && exp_live(second) && exp_count(second, S().ent.les_arc) < exp_count(first, S().ent.les_arc))
    std::swap(first, second);
  uint32_t n = 0;
  for (const BdObjectKey& k : exp_related(first, S().ent.les_arc)) {
    BdObjectKey r = exp_link(&k, S().arc.le_association);
    BdObjectKey r_ea = exp_ent_ass_of_role(&r);
    if (!exp_live(&r_ea) || exp_number(&r_ea, S().ea.dimension) != 2) continue;
    // Counts the arcs at the far end. With two binary relationships between Order and Customer the
    // result is 2, and entity_dependency_rows then adds the relationship's name to tell the rows
    // apart.
    for (const BdObjectKey& m : exp_related(&r, S().ass.les_arc)) {
      BdObjectKey p = exp_link(&m, S().arc.le_entite);
      if (!same(&m, &k) && same(&p, second)) ++n;
    }
  }
  return n;
}

// The rows.

void attribute_rows(ExpIdentifierDialog* d, bool* generated_exists) {
  std::string generated = exp_identifier_generated_name(d->name);
  for (const BdObjectKey& a : exp_related(&d->object, S().ea.les_attribut)) {
    // An attribute that may be null cannot identify, so it gets no row and can be neither marked
    // nor suggested.
    if (exp_bool(&a, S().att.null_poss)) continue;
    ExpIdentifierRow r;
    r.text = exp_text(&a, S().att.nom);
    r.in_identifier = exp_bool(&a, S().att.code_ident);
    r.attribute = a;
    // Recognized by name alone, either the full generated name or the bare suffix. Such a row is
    // kept out of the word groups in exp_identifier_groups, and its presence greys the Generate
    // command in rebuild.
    if (equal_text(r.text, generated) || equal_text(r.text, exp_identifier_suffix)) {
      r.kind = EXP_ROW_GENERATED;
      *generated_exists = true;
    }
    d->rows.push_back(r);
  }
}

// An entity can depend on a partner only through an arc of its own that is 1,1. A binary
// relationship gives a row named after the partner; one of higher dimension gives a single row per
// own arc.
void entity_dependency_rows(ExpIdentifierDialog* d) {
  BdObjectKey part = role_of(&d->object);
  for (const BdObjectKey& own : exp_related(&part, S().ent.les_arc)) {
    if (!exp_arc_is_one_one(&own)) continue;
    BdObjectKey r = exp_link(&own, S().arc.le_association);
    BdObjectKey r_ea = exp_ent_ass_of_role(&r);
    if (!exp_live(&r_ea)) continue;
    std::vector<BdObjectKey> sides = exp_related(&r, S().ass.les_arc);
    bool binary = exp_number(&r_ea, S().ea.dimension) == 2;
    uint16_t own_mark = exp_bool(&own, S().arc.code_ident);
    for (const BdObjectKey& y : sides) {
      BdObjectKey partner_part = exp_link(&y, S().arc.le_entite);
      // In a binary relationship the partner is at the other arc, so the entity's own arc is
      // passed over.
      if (same(&y, &own) && binary) continue;
      // The other arc leads back to this same entity. Such a dependency is listed only if it is
      // already marked.
      if (!same(&y, &own) && same(&partner_part, &part) && !own_mark) continue;
      BdObjectKey partner = exp_ent_ass_of_role(&partner_part);
      ExpIdentifierRow row;
      row.in_identifier = own_mark;
      row.kind = EXP_ROW_DEPENDENCY;
      row.arc = own;
      row.partner_name = exp_live(&partner) ? exp_text(&partner, S().ea.nom) : std::string();
      if (binary) {
        row.text = exp_identifier_generated_name(row.partner_name);
        // Several binary relationships with one partner would give rows with the same text, and so
        // would two that lead back to the entity itself, so the relationship's name is added in
        // parentheses.
        if (same(&partner_part, &part) || joining(&part, &partner_part) > 1)
          row.text += " (" + exp_text(&r_ea, S().ea.nom) + ")";
        // The entity's own arc is already 1,1, so a maximum of one on the partner's side makes the
        // link one to one. exp_identifier_groups suggests these rows ahead of its fallback groups.
        row.one_to_one = exp_text_is_one(exp_text(&y, S().arc.conn_max));
        d->rows.push_back(row);
      } else {
        // One row per arc of the entity, named after the arc.
        row.text = exp_text(&own, S().arc.nom);
        row.italic = 1;
        // Makes exp_identifier_validate show the details text meant for this case when the
        // identifier is not valid.
        d->nary_dependency = 1;
        d->rows.push_back(row);
        break;
      }
    }
  }
}

// A relationship is identified by its arcs, so each arc gives a row that starts out marked.
// write_marks does not store these marks; they count when transform hands them over as the arc
// flags of the new entity.
void relationship_dependency_rows(ExpIdentifierDialog* d) {
  BdObjectKey part = role_of(&d->object);
  for (const BdObjectKey& x : exp_related(&part, S().ass.les_arc)) {
    BdObjectKey p = entity_of_arc(&x);
    ExpIdentifierRow row;
    row.partner_name = exp_live(&p) ? exp_text(&p, S().ea.nom) : std::string();
    row.text = exp_identifier_generated_name(row.partner_name);
    row.in_identifier = 1;
    row.kind = EXP_ROW_DEPENDENCY;
    row.arc = x;
    row.one_to_one = 1;
    d->rows.push_back(row);
  }
}

// Leaves in_identifier out on purpose: the mark is what usually changed between the two readings,
// and the selection must survive that.
bool same_row(const ExpIdentifierRow& a, const ExpIdentifierRow& b) {
  return a.kind == b.kind && bd_key_handle(&a.attribute) == bd_key_handle(&b.attribute) &&
         bd_key_handle(&a.arc) == bd_key_handle(&b.arc) && a.text == b.text;
}

void grey(pl::HWND dialog, uint16_t command, bool greyed) {
  // A null dialog is accepted here and in the other display helpers, so the row logic can run
  // without a window.
  if (!dialog) return;
  pl::HMENU menu = 0;
  ctl_popup_get_menu(dialog, EXP_ID_ACTIONS, &menu);
  if (menu) menu_set_item_state(menu, command, MENU_SET_GREY, greyed ? MENU_STATE_GREYED : 0);
}

void show_list(pl::HWND dialog, ExpIdentifierDialog* d) {
  if (!dialog) return;
  dlg_list_clear(dialog, EXP_ID_LIST);
  // The list gets only a count, and draw_row fetches the text by index. List positions must
  // therefore match d->rows, and a reordering of the rows has to be followed by this function.
  dlg_list_set_count(dialog, EXP_ID_LIST, static_cast<uint32_t>(d->rows.size()));
  for (size_t i = 0; i < d->rows.size(); ++i)
    if (d->rows[i].reselect) dlg_list_select(dialog, EXP_ID_LIST, static_cast<int32_t>(i), true);
  grey(dialog, EXP_ID_SUGGEST, d->suggestion_count == 0);
}

// The rows read afresh from the model; the rows marked to be selected
// again keep that mark.
void rebuild(pl::HWND dialog, ExpIdentifierDialog* d) {
  // The old rows are kept until the new ones exist, because their reselect marks are the only
  // record of the selection.
  std::vector<ExpIdentifierRow> before = d->rows;
  d->rows.clear();
  d->nary_dependency = 0;
  d->is_relationship = exp_is_relationship(&d->object);
  d->has_identifier = static_cast<uint16_t>(exp_number(&d->object, S().ea.nb_ident));
  bool generated_exists = false;
  attribute_rows(d, &generated_exists);
  if (d->is_relationship) relationship_dependency_rows(d);
  else entity_dependency_rows(d);
  uint32_t dimension = exp_number(&d->object, S().ea.dimension);
  // True when there are at least two arcs and all count in nb_arc_uo: dimension 3 with nb_arc_uo 3
  // qualifies, 3 with 2 does not, nor does dimension 1. exp_identifier_groups reads it, so it is
  // set before that call.
  d->all_arcs_unique = dimension > 1 && dimension == exp_number(&d->object, S().ea.nb_arc_uo);
  for (ExpIdentifierRow& r : d->rows)
    for (const ExpIdentifierRow& b : before)
      if (b.reselect && same_row(r, b)) r.reselect = 1;
  exp_identifier_groups(d);
  show_list(dialog, d);
  // An identifier attribute that was there before the dialog is not generated twice.
  grey(dialog, EXP_ID_GENERATE, generated_exists && !d->generated);
  if (dialog) dlg_enable_item(dialog, EXP_ID_MODIFY, false);
  // Kept in step with the button, because on_mark flips this field and the window procedure tests
  // it.
  d->modify_enabled = 0;
}

void sort_rows(ExpIdentifierDialog* d) { std::stable_sort(d->rows.begin(), d->rows.end(), exp_identifier_row_order); }

// Builds the text in two stages: the headline is filled with the kind and the name, then put into
// the explanation. It reads has_identifier and is_relationship, so both must be current.
void explain(pl::HWND dialog, const ExpIdentifierDialog* d) {
  if (!dialog) return;
  std::string kind = exp_list_text(EXP_LIST_WORDS, d->is_relationship ? kRelationship : kEntity);
  std::string headline = exp_question_text(
      exp_list_text(EXP_LIST_WORDS, d->has_identifier ? kNoValidIdentifier : kNoIdentifier), {kind.c_str(), d->name.c_str()});
  std::string text = exp_question_text(exp_text_resource(kTextExplanation), {headline.c_str(), d->name.c_str()});
  dlg_set_item_text(dialog, EXP_ID_TEXT, text.c_str());
}

// Writing the marks.

struct Written {
  bool attribute = false;     // an attribute is in the identifier
  uint32_t dependencies = 0;  // marked dependency rows
};

// Stores the marks that differ from the model, in one transaction, and counts on the way what
// transform needs. Unchanged marks are not written, so applying the same rows twice makes no
// second change.
Written write_marks(const ExpIdentifierDialog* d) {
  Written w;
  bd_trans_begin();
  for (const ExpIdentifierRow& r : d->rows) {
    if (r.kind == EXP_ROW_DEPENDENCY) {
      if (r.in_identifier) ++w.dependencies;
      // The arcs of a relationship are counted but not written; their rows start marked whatever
      // the model holds.
      if (!d->is_relationship && exp_live(&r.arc) && exp_bool(&r.arc, S().arc.code_ident) != r.in_identifier)
        exp_write_bool(&r.arc, S().arc.code_ident, r.in_identifier);
      continue;
    }
    // Generated rows count as attributes here too, so a generated identifier also turns a
    // relationship into an entity.
    if (r.in_identifier) w.attribute = true;
    if (exp_live(&r.attribute) && exp_bool(&r.attribute, S().att.code_ident) != r.in_identifier)
      exp_write_bool(&r.attribute, S().att.code_ident, r.in_identifier);
  }
  bd_trans_end();
  return w;
}

void note(uint16_t item) {
  std::string text = exp_list_text(kListProgress, item);
  dlg_alert(nullptr, text.c_str(), DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
}

// The object becomes an entity or a relationship when its identifier says
// so; true when it did.
bool transform(const ExpIdentifierDialog* d, const Written& w) {
  BdObjectKey part = role_of(&d->object);
  if (d->is_relationship && w.attribute) {
    note(kToEntity);
    std::vector<ExpArcFlag> arcs;
    // Unmarked arcs are passed as well, with their flag at 0, so the transformation learns which
    // of them stay in the identifier.
    for (const ExpIdentifierRow& r : d->rows)
      if (r.kind == EXP_ROW_DEPENDENCY) arcs.push_back({r.arc, r.in_identifier});
    pl::HCURSOR previous = pl::SetCursor(app_wait_cursor);
    // Caught so that the cursor is restored before an error goes on to the caller.
    ErrCode code = err_catch([&] {
      bd_trans_begin();
      exp_transform_relationship_to_entity(&part, &d->object, arcs);
      bd_trans_end();
    });
    pl::SetCursor(previous);
    if (code) err_raise(code);
    return true;
  }
  uint32_t dimension = exp_number(&d->object, S().ea.dimension);
  // exp_entity_to_relationship is a hook that may be unset; the entity then stays one.
  if (!d->is_relationship && !w.attribute && dimension > 1 && dimension == w.dependencies && exp_entity_to_relationship) {
    note(kToRelationship);
    bd_trans_begin();
    exp_entity_to_relationship(&part, &d->object);
    bd_trans_end();
    // Runs after the commit, when the object is already a relationship.
    exp_cleanup_query(&d->model);
    return true;
  }
  return false;
}

// The generated identifier attribute.

void rows_changed(pl::HWND dialog, ExpIdentifierDialog* d) {
  sort_rows(d);
  exp_identifier_groups(d);
  show_list(dialog, d);
  exp_identifier_apply(dialog, d);
}

void set_generate_text(pl::HWND dialog, const ExpIdentifierDialog* d) {
  if (!dialog) return;
  pl::HMENU menu = 0;
  ctl_popup_get_menu(dialog, EXP_ID_ACTIONS, &menu);
  // One menu item serves both commands; its text follows d->generated, so callers set that field
  // first.
  if (menu) menu_set_item_text(menu, EXP_ID_GENERATE, exp_list_text(EXP_LIST_WORDS, d->generated ? kUndoGeneration : kGenerate).c_str());
}

// The dialog.

ExpIdentifierDialog* record_of(pl::HWND dialog) { return exp_copy_of<ExpIdentifierDialog>(dialog); }

std::vector<int32_t> selected_rows(pl::HWND dialog) {
  std::vector<int32_t> rows;
  // The search goes on from the row found last, so -1 makes it begin before row 0.
  int32_t row = -1;
  while (dlg_list_next_selected(dialog, EXP_ID_LIST, row, &row)) rows.push_back(row);
  return rows;
}

void on_selection(pl::HWND dialog, ExpIdentifierDialog* d) {
  std::vector<int32_t> rows = selected_rows(dialog);
  // The box shows the mark the selected rows share, and 0 when they differ: marks 1, 0, 1 give 0.
  // An empty selection gives 0 too.
  uint16_t mark = 0;
  if (!rows.empty()) {
    mark = d->rows[static_cast<size_t>(rows[0])].in_identifier;
    for (int32_t r : rows)
      if (d->rows[static_cast<size_t>(r)].in_identifier != mark) mark = 0;
  }
  d->mark = mark;
  dlg_set_check(dialog, EXP_ID_MARK, mark);
  // A new selection has nothing to apply until the box is clicked.
  d->modify_enabled = 0;
  dlg_enable_item(dialog, EXP_ID_MODIFY, false);
}

void on_mark(pl::HWND dialog, ExpIdentifierDialog* d) {
  // Without a selected row there is nothing to mark, so the click is taken back.
  if (selected_rows(dialog).empty()) {
    dlg_set_check(dialog, EXP_ID_MARK, 0);
    d->mark = 0;
    return;
  }
  dlg_get_check(dialog, EXP_ID_MARK, &d->mark);
  // Flipped rather than set: on_selection left it at 0, so a second click, which brings the box
  // back to its first state, disables the button again.
  d->modify_enabled = !d->modify_enabled;
  dlg_enable_item(dialog, EXP_ID_MODIFY, d->modify_enabled != 0);
}

// Gives the selected rows the state of the box, stores the marks and reads the rows again. The
// selection survives the rebuild through reselect, which is cleared on all rows first so that an
// older selection does not return.
void modify(pl::HWND dialog, ExpIdentifierDialog* d) {
  dlg_get_check(dialog, EXP_ID_MARK, &d->mark);
  for (ExpIdentifierRow& r : d->rows) r.reselect = 0;
  for (int32_t i : selected_rows(dialog)) {
    ExpIdentifierRow& r = d->rows[static_cast<size_t>(i)];
    r.in_identifier = d->mark;
    r.reselect = 1;
  }
  // Must come before the rebuild, which reads the marks from the model and would drop those not
  // yet written.
  exp_identifier_apply(dialog, d);
  rebuild(dialog, d);
}

void confirm_generation(pl::HWND dialog, ExpIdentifierDialog* d) {
  uint16_t text = d->generated ? kTextUndo : kTextGenerate;
  // The generation or its undoing changes the model at once, hence the question first; any answer
  // but OK leaves everything as it is.
  if (exp_question_dialog(dialog, kBanner, exp_text_resource(text), {d->name.c_str()}) != EXP_BUTTON_OK) return;
  if (d->generated) exp_identifier_undo_generation(dialog, d);
  else exp_identifier_generate(dialog, d);
}

void help(pl::HWND dialog, const ExpIdentifierDialog* d) {
  std::string text = exp_question_text(exp_text_resource(kTextHelp), {d->name.c_str(), exp_article(d->name, 1)});
  exp_message_dialog(dialog, kHelpBanner, text);
}

void draw_row(pl::HWND dialog, const ExpIdentifierDialog* d, const FmListeDessineParams& p) {
  // The list may ask for a row that is no longer there, for instance while the rows are being
  // replaced.
  if (p.elem >= d->rows.size()) return;
  const ExpIdentifierRow& r = d->rows[p.elem];
  MmHandle port = 0;
  win_get_port(dialog, &port);
  // Keeps the italic font of one row from carrying over to the next; the pop at the end restores
  // the port.
  gp_push_state(port);
  if (r.italic) {
    GpFontSpec font;
    gp_get_font(port, &font);
    font.style |= GP_STYLE_ITALIC;
    gp_set_font(port, &font);
  }
  std::string text = r.text;
  if (r.kind == EXP_ROW_DEPENDENCY) {
    char marker[4] = "";
    res_list_string(marker, sizeof marker, kListMarkers, kDependencyMarker);
    text = std::string(marker) + " " + text;
  }
  exp_draw_list_row(dialog, EXP_ID_CAPTION, p, text);
  if (r.in_identifier) {
    GeoRect mark{};
    dlg_get_item_rect(dialog, EXP_ID_MARK_CAPTION, &mark);
    char bullet = static_cast<char>(coll_bullet_char());
    // The bullet is aligned with the left edge of the mark caption, at the height of the row's
    // text.
    gp_move_to(port, mark.x1, p.point.y);
    gp_draw_text(port, &bullet, 1);
  }
  gp_pop_state(port);
}

void create(pl::HWND dialog, ExpIdentifierDialog* d) {
  d->window = dialog;
  GpFontSpec helv;
  gp_font_spec_set(&helv, "Helv", 8, 0);
  dlg_set_item_font(dialog, EXP_ID_TEXT, helv);
  pl::HMENU actions = exp_menu_from_list(kListActions);
  std::string caption = exp_list_text(kListActions, 0);
  // The menu has to be in place before set_generate_text and exp_identifier_fill, which look it up
  // to set its item text and grey states.
  ctl_popup_set_menu(dialog, EXP_ID_ACTIONS, 0, &actions, caption.c_str(), -1);
  set_generate_text(dialog, d);
  dlg_set_item_text(dialog, EXP_ID_CAPTION, exp_list_text(kListCaptions, kAttributeList).c_str());
  dlg_set_item_text(dialog, EXP_ID_MARK_CAPTION, exp_list_text(kListCaptions, kIdMark).c_str());
  exp_identifier_fill(dialog, d);
  exp_place_dialog(dialog);
}

void on_popup(pl::HWND dialog, ExpIdentifierDialog* d, uint16_t command) {
  switch (command) {
    case EXP_ID_SUGGEST:
      if (d->suggestion_count) exp_identifier_suggest(dialog, d);
      break;
    case EXP_ID_GENERATE: confirm_generation(dialog, d); break;
    case EXP_ID_VALIDATE: exp_identifier_validate(dialog, d, EXP_SHOW_ALWAYS); break;
    // Closes without a validity check. Marks applied earlier stay in the model, and the search
    // goes on with the next entity, since stop is not set.
    case EXP_ID_POSTPONE: win_close(dialog); break;
    case EXP_ID_HELP: help(dialog, d); break;
    default: break;
  }
}

// The command's walk.

std::vector<BdObjectKey> entities_to_search(const BdValue* model) {
  std::vector<BdObjectKey> out;
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass))
    if (!exp_is_relationship(&ea) && (exp_number(&ea, S().ea.nb_ident) == 0 || !exp_bool(&ea, S().ea.id_valide)))
      out.push_back(ea);
  return out;
}

}  // namespace

// The rows.

std::string exp_identifier_generated_name(const std::string& name) {
  // In English the suffix follows the name, in other languages it precedes it. Partner names in
  // dependency rows are built the same way, so such a row can read like a generated attribute.
  if (exp_language == EXP_LANGUAGE_ENGLISH) return name + " " + exp_identifier_suffix;
  return exp_identifier_suffix + " " + name;
}

bool exp_identifier_row_order(const ExpIdentifierRow& a, const ExpIdentifierRow& b) {
  // Marked rows come first, then the kinds in the order of their values, then the texts without
  // regard to case.
  if (a.in_identifier != b.in_identifier) return a.in_identifier > b.in_identifier;
  if (a.kind != b.kind) return a.kind < b.kind;
  return coll_compare(a.text.c_str(), b.text.c_str(), COLL_TO_UPPER, 0) < 0;
}

// Sorts the candidates into suggestions, best first. Identifier words with the object's own name
// start at 100, other identifier words at 200, one-to-one dependencies of an entity at 300. All
// arcs together, and after that any single row, are tried only when nothing better was found.
// exp_identifier_suggest then offers one group at a time.
void exp_identifier_groups(ExpIdentifierDialog* d) {
  sort_rows(d);
  // Starts at 1 and grows with each row given a group, so i - 1 is the number of suggestions and i
  // == 1 means none so far.
  uint16_t i = 1;
  // rows_changed passes rows that still hold the groups of an earlier call.
  for (ExpIdentifierRow& r : d->rows) r.group = 0;
  std::string own = lower(d->name);
  uint16_t rank = 0;
  // The rank weighs more than the position: a first match of rank 2 gets 2 * 10 + 1 + 100 = 121, a
  // second of rank 1 gets 1 * 10 + 2 + 100 = 112 and is suggested earlier.
  for (ExpIdentifierRow& r : d->rows)
    if (r.kind == EXP_ROW_ATTRIBUTE && exp_identifier_word_rank(r.text.c_str(), &rank) &&
        lower(r.text).find(own) != std::string::npos)
      r.group = static_cast<uint16_t>(rank * 10 + i++ + kGroupOwnName);
  for (ExpIdentifierRow& r : d->rows)
    if (r.kind == EXP_ROW_ATTRIBUTE && !r.group && exp_identifier_word_rank(r.text.c_str(), &rank))
      r.group = static_cast<uint16_t>(rank * 10 + i++ + kGroupWord);
  if (!d->is_relationship)
    for (ExpIdentifierRow& r : d->rows)
      if (r.kind == EXP_ROW_DEPENDENCY && r.one_to_one) r.group = static_cast<uint16_t>(i++ + kGroupOneToOne);
  if (i == 1 && d->all_arcs_unique) {
    // The dependency rows share one group, so a single suggestion marks them all. i becomes 2 to
    // count them as one.
    for (ExpIdentifierRow& r : d->rows)
      if (r.kind == EXP_ROW_DEPENDENCY) r.group = kGroupAllArcs;
    if (std::any_of(d->rows.begin(), d->rows.end(), [](const ExpIdentifierRow& r) { return r.group != 0; })) i = 2;
  }
  if (i == 1)
    for (ExpIdentifierRow& r : d->rows)
      if (r.one_to_one || r.kind == EXP_ROW_ATTRIBUTE) r.group = static_cast<uint16_t>(i++ + kGroupAny);
  // The groups become 2, 3 ... in their order; the generated attribute is
  // a suggestion of its own, group 1.
  std::map<uint16_t, uint16_t> renumbered;
  // The map iterates in ascending key order, which gives the consecutive numbers: 112, 121 and 201
  // become 2, 3 and 4.
  for (const ExpIdentifierRow& r : d->rows)
    if (r.group) renumbered.emplace(r.group, 0);
  uint16_t next = kFirstGroup;
  for (auto& [group, number] : renumbered) number = next++;
  for (ExpIdentifierRow& r : d->rows) {
    if (r.group) r.group = renumbered[r.group];
    // Applies only to an attribute generated in this dialog; one that was there before keeps group
    // 0 and is not suggested.
    if (r.kind == EXP_ROW_GENERATED && d->generated) r.group = kGroupGenerated;
  }
  d->suggestion_count = static_cast<uint16_t>(i - 1 + (d->generated ? 1 : 0));
  sort_rows(d);
}

void exp_identifier_fill(pl::HWND dialog, ExpIdentifierDialog* d) {
  d->valid = 0;
  d->mark = 0;
  d->modify_enabled = 0;
  // Group 1 is left for the generated attribute, so the first suggestion offered is group 2.
  d->suggestion = kFirstGroup;
  d->has_identifier = static_cast<uint16_t>(exp_number(&d->object, S().ea.nb_ident));
  d->is_relationship = exp_is_relationship(&d->object);
  // Comes after the two fields above, which choose its wording.
  explain(dialog, d);
  rebuild(dialog, d);
}

// Marks the rows of the current group, unmarks all others and stores the result, so a suggestion
// replaces the identifier instead of adding to it. Each call moves on to the next group and starts
// over after the last.
void exp_identifier_suggest(pl::HWND dialog, ExpIdentifierDialog* d) {
  for (ExpIdentifierRow& r : d->rows) {
    r.in_identifier = r.group == d->suggestion;
    r.reselect = r.in_identifier;
  }
  ++d->suggestion;
  // suggestion_count includes the generated attribute. Three suggestions without it are groups 2
  // to 4, so the last is 3 + 1; with it the count is 4 and the groups are 1 to 4.
  uint16_t last = d->generated ? d->suggestion_count : static_cast<uint16_t>(d->suggestion_count + 1);
  if (d->suggestion > last) d->suggestion = d->generated ? kGroupGenerated : kFirstGroup;
  sort_rows(d);
  show_list(dialog, d);
  if (dialog) dlg_set_check(dialog, EXP_ID_MARK, 1);
  d->mark = 1;
  exp_identifier_apply(dialog, d);
}

// Inserts the attribute already marked as identifying and adds its row by hand, since rows_changed
// does not read the model. Marks on other rows are kept, so the new attribute joins whatever
// identifier is there.
void exp_identifier_generate(pl::HWND dialog, ExpIdentifierDialog* d) {
  std::string name = exp_identifier_generated_name(d->name);
  BdValueRoom yes = exp_bool_value(1);
  BdValueRoom text = exp_text_value(S().att.nom, name.c_str());
  BdObjectKey attribute = exp_insert_object(
      S().c_attribut, {{S().att.le_ent_ass, &d->object}, {S().att.code_ident, &yes}, {S().att.nom, &text},
                       {bd_class_attr_by_name(S().c_attribut, "le_repres_quills"), &d->model}});
  ExpIdentifierRow r;
  r.text = name;
  r.in_identifier = 1;
  r.kind = EXP_ROW_GENERATED;
  r.attribute = attribute;
  d->rows.push_back(r);
  // Set before the two calls below: the menu text and group 1 both depend on it.
  d->generated = 1;
  set_generate_text(dialog, d);
  rows_changed(dialog, d);
}

void exp_identifier_undo_generation(pl::HWND dialog, ExpIdentifierDialog* d) {
  std::string name = exp_identifier_generated_name(d->name);
  std::vector<ExpIdentifierRow> kept;
  bd_trans_begin();
  for (const ExpIdentifierRow& r : d->rows) {
    // Dependency rows are excluded because their text can equal the generated name. The full name
    // must match; an attribute called by the bare suffix stays, although attribute_rows gives it
    // the generated kind.
    if (r.kind != EXP_ROW_DEPENDENCY && equal_text(r.text, name)) {
      if (exp_live(&r.attribute)) exp_delete_attribute(&r.attribute);
    } else {
      kept.push_back(r);
    }
  }
  bd_trans_end();
  d->rows = kept;
  d->generated = 0;
  set_generate_text(dialog, d);
  rows_changed(dialog, d);
}

// Every change of marks ends here: they are written, the object changes kind if they call for it,
// and validity is worked out again without a message.
void exp_identifier_apply(pl::HWND dialog, ExpIdentifierDialog* d) {
  Written w = write_marks(d);
  if (transform(d, w)) {
    // Once the object has changed kind its rows are out of date and are filled afresh. That resets
    // the suggestion to the first group, so the position is saved and the user's next request
    // continues where it was.
    uint16_t suggestion = d->suggestion;
    exp_identifier_fill(dialog, d);
    d->suggestion = suggestion;
    write_marks(d);
  }
  d->valid = exp_identifier_validate(dialog, d, EXP_SHOW_NEVER);
}

// Judges the identifier as stored in the model, so changed marks must be written first. It returns
// the result without setting d->valid, which is left to the callers.
uint16_t exp_identifier_validate(pl::HWND dialog, ExpIdentifierDialog* d, uint16_t show) {
  d->has_identifier = static_cast<uint16_t>(exp_number(&d->object, S().ea.nb_ident));
  std::string headline, details;
  uint16_t valid = 0;
  if (!d->has_identifier) {
    headline = exp_question_text(exp_list_text(EXP_LIST_IDENTIFIER, kNoneFor), {d->name.c_str()});
  } else {
    ExpIdentifierCheck check;
    // Check-only mode leaves the stored id_valide as it is.
    valid = exp_identifier_validity(&d->object, &check, EXP_CHECK_ONLY, EXP_ADJUST_NONE);
    if (valid) {
      // A valid identifier has a headline but no details.
      headline = exp_question_text(exp_list_text(EXP_LIST_IDENTIFIER, kValid), {d->name.c_str(), exp_article(d->name, 2)});
    } else if (d->nary_dependency || check.title.empty()) {
      headline = exp_question_text(exp_list_text(EXP_LIST_IDENTIFIER, EXP_MSG_NOT_VALID),
                                   {d->name.c_str(), exp_article(d->name, 2)});
      if (d->nary_dependency) details = exp_list_text(EXP_LIST_IDENTIFIER, kNaryDetails);
    } else {
      // Otherwise the check's own title and details name the first invalid pair.
      headline = check.title;
      details = check.details;
    }
  }
  if (show == EXP_SHOW_ALWAYS || (show == EXP_SHOW_INVALID && !valid))
    exp_message_dialog(dialog, kBanner,
                       exp_question_text(exp_text_resource(kTextResult), {headline.c_str(), details.c_str()}));
  return valid;
}

// The dialog.

int16_t exp_identifier_proc(pl::HWND dialog, WinEvent* event) {
  // The record is created by this event, so it is handled before record_of is asked for it; other
  // events are declined while there is none.
  if (event->code == FM_CREER) {
    create(dialog, exp_keep_copy<ExpIdentifierDialog>(dialog, event->creer.params));
    return 1;
  }
  ExpIdentifierDialog* d = record_of(dialog);
  if (!d) return 0;
  switch (event->code) {
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_ID_BANNER) return 0;
      exp_draw_banner(dialog, EXP_ID_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_LISTE_DESSINE: draw_row(dialog, d, event->liste_dessine); return 1;
    case FM_LISTE_SELECT: on_selection(dialog, d); return 1;
    // Executing a row flips the box and applies it in one go. The box must be set first, because
    // modify reads the mark back from it.
    case FM_LISTE_EXEC: {
      uint16_t mark = 0;
      dlg_get_check(dialog, EXP_ID_MARK, &mark);
      dlg_set_check(dialog, EXP_ID_MARK, !mark);
      modify(dialog, d);
      return 1;
    }
    case FM_POPUP: on_popup(dialog, d, event->popup.elem); return 1;
    case FM_ACTION:
      switch (event->action.action) {
        case EXP_ID_STOP:
          // Ends the whole search: exp_search_identifiers leaves its loop when it finds stop set.
          d->stop = 1;
          win_close(dialog);
          break;
        case EXP_ID_MARK: on_mark(dialog, d); break;
        case EXP_ID_MODIFY:
          if (d->modify_enabled) modify(dialog, d);
          break;
        case EXP_ID_CONTINUE:
          // Closes only on a valid identifier. d->valid holds the result of the last apply; if it
          // is 0 the model is checked again, and a failure shows the reason and leaves the dialog
          // open.
          if (d->valid || exp_identifier_validate(dialog, d, EXP_SHOW_INVALID)) {
            d->valid = 1;
            win_close(dialog);
          }
          break;
        default: break;
      }
      return 1;
    // exp_search_identifiers reads stop from its own record after the dialog has closed, so the
    // dialog's copy has to be given back here.
    case FM_DETRUIRE: exp_give_back_copy<ExpIdentifierDialog>(dialog); return 1;
    default: return 0;
  }
}

void exp_identifier_ask(pl::HWND parent, ExpIdentifierDialog* d) {
  // The check that refuses identifying attributes of relationships waits
  // while the dialog is open: a relationship given one becomes an entity.
  exp_relationship_identifier_check(0);
  // Caught so that the check is switched on again even when the dialog fails.
  ErrCode code = err_catch([&] { exp_open_question(parent, EXP_DIALOG_IDENTIFIER, exp_identifier_proc, d); });
  exp_relationship_identifier_check(1);
  if (code) err_raise(code);
}

// The command.

void exp_search_identifiers(MdocView* view) {
  BdObjectKey model = exp_key_value(&view->repres_key);
  uint32_t offered = 0;
  for (const BdObjectKey& ea : entities_to_search(&model)) {
    // An earlier dialog may have removed this entity or turned it into a relationship since the
    // list was made.
    if (!exp_live(&ea) || exp_is_relationship(&ea)) continue;
    ExpIdentifierDialog d;
    d.object = ea;
    d.model = model;
    d.name = exp_text(&ea, S().ea.nom);
    d.is_relationship = 0;
    d.has_identifier = static_cast<uint16_t>(exp_number(&ea, S().ea.nb_ident));
    ++offered;
    exp_identifier_ask(view->window, &d);
    if (d.stop) break;
  }
  // The message appears only when no dialog was opened; a search stopped by the user ends
  // silently.
  if (offered) return;
  std::string title = exp_list_text(EXP_LIST_BANNERS, kBanner), text = exp_list_text(EXP_LIST_WORDS, kNothingToSearch);
  dlg_alert(title.c_str(), text.c_str(), DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
}
