// Verify Relationships: its three phases and its question dialog.

#include "expert/exp_verify_rel.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_dialog.h"
#include "expert/exp_find.h"
#include "expert/exp_merge.h"
#include "expert/exp_relations.h"
#include "expert/exp_reshape.h"
#include "expert/exp_str.h"
#include "foundation/coll.h"
#include "foundation/date.h"
#include "foundation/intl.h"
#include "graphics/gp.h"
#include "objectdb/trans.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace {

const ExpSchema& S() { return exp_schema; }
// Compares identity by handle, so two different entities with equal names are not the same.
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

constexpr uint16_t kBanner = 9;            // list 25531: "Verify Relationships"
constexpr uint16_t kListCaptions = 25532;  // item 2: "Relationship List"
constexpr uint16_t kHeaderItem = 2;
constexpr uint16_t kListActions = 25691;
constexpr uint16_t kListTexts = 25695;
constexpr uint16_t kTextDialog = 25690;
constexpr uint16_t kTextHelp = 25692;
constexpr uint16_t kTextMergeFirst = 25693;
constexpr uint16_t kTextMergeSecond = 25694;
constexpr uint16_t kNameRoom = 242;
constexpr uint16_t kDateRoom = 64;

// Items of list 25695.
enum : uint16_t {
  kParallel = 0, kManyToMany = 1, kRecursive = 2, kMergeOne = 3, kMergeOrName = 4, kAllNamed = 5,
  kGiveName = 6, kNameTaken = 7, kSeveralRecursive = 8
};

std::string name_of(const BdValue* ea) { return exp_text(ea, S().ea.nom); }
// A part whose entity is no longer live gives an empty name, which leaves a gap in the question's
// text instead of stopping the step.
std::string entity_name(const BdValue* part) {
  BdObjectKey ea = exp_ent_ass_of_role(part);
  return exp_live(&ea) ? name_of(&ea) : std::string();
}

// The role is read as a relationship part, so ea must be a relationship. One without a live role
// has no arcs, and callers that index the result must check its size first.
std::vector<BdObjectKey> arcs_of(const BdValue* ea) {
  BdObjectKey role = exp_link(ea, S().ea.le_role);
  if (!exp_live(&role)) return {};
  return exp_related(&role, S().ass.les_arc);
}

// Gives one entry per arc in arc order and keeps repeats, so a relationship from A to itself gives
// A, A. The tests for recursion depend on those repeats.
std::vector<BdObjectKey> ends_of(const BdValue* ea) {
  std::vector<BdObjectKey> out;
  for (const BdObjectKey& a : arcs_of(ea)) out.push_back(exp_link(&a, S().arc.le_entite));
  return out;
}

// Only neighbours are compared: A, A, B answers true, while A, B, A answers false.
bool consecutive_twice(const std::vector<BdObjectKey>& ends) {
  for (size_t i = 1; i < ends.size(); ++i)
    if (same(&ends[i - 1], &ends[i])) return true;
  return false;
}

// The dialog.

ExpRelationshipQuestion* record_of(pl::HWND dialog) { return exp_copy_of<ExpRelationshipQuestion>(dialog); }

// Starts before row 0 and searches on from the last row found; the empty list means that nothing
// is selected.
std::vector<int32_t> selected_rows(pl::HWND dialog) {
  std::vector<int32_t> rows;
  int32_t row = -1;
  while (dlg_list_next_selected(dialog, EXP_VR_LIST, row, &row) && row >= 0) rows.push_back(row);
  return rows;
}

void enable_merges(pl::HWND dialog, bool enable) {
  pl::HMENU menu = 0;
  ctl_popup_get_menu(dialog, EXP_VR_ACTIONS, &menu);
  if (!menu) return;
  for (uint16_t id : {EXP_VR_MERGE_FIRST, EXP_VR_MERGE_SECOND})
    menu_set_item_state(menu, id, MENU_SET_GREY, enable ? 0 : MENU_STATE_GREYED);
}

// Selects the whole name, so that typing replaces it.
void show_name(pl::HWND dialog, const std::string& name) {
  dlg_set_item_text(dialog, EXP_VR_NAME, name.c_str());
  dlg_set_edit_selection(dialog, EXP_VR_NAME, 0, static_cast<uint16_t>(name.size()));
}

// Brings the name field and the commands in line with the selection: one row shows its name, none
// or several clear the field, and exactly two allow a merge.
void announce_selection(pl::HWND dialog, ExpRelationshipQuestion* r) {
  std::vector<int32_t> rows = selected_rows(dialog);
  if (rows.size() == 1 && static_cast<size_t>(rows[0]) < r->shown.size())
    show_name(dialog, name_of(&r->shown[static_cast<size_t>(rows[0])]));
  else
    dlg_set_item_text(dialog, EXP_VR_NAME, "");
  // The field has just been reset, so there is nothing to modify until typed finds a different
  // name in it.
  dlg_enable_item(dialog, EXP_VR_MODIFY, false);
  enable_merges(dialog, rows.size() == 2);
}

void fill(pl::HWND dialog, ExpRelationshipQuestion* r) {
  GpFontSpec helv;
  gp_font_spec_set(&helv, "Helv", 8, 0);
  dlg_set_item_font(dialog, EXP_VR_TEXT, helv);
  dlg_set_item_text(dialog, EXP_VR_TEXT, exp_verify_relationships_text(*r).c_str());
  dlg_list_set_count(dialog, EXP_VR_LIST, static_cast<uint32_t>(r->shown.size()));
  pl::HMENU menu = exp_menu_from_list(kListActions);
  std::string caption = exp_list_text(kListActions, 0);
  ctl_popup_set_menu(dialog, EXP_VR_ACTIONS, 0, &menu, caption.c_str(), -1);
  // Must follow the setting of the popup's menu, because enable_merges looks that menu up and does
  // nothing when there is none.
  enable_merges(dialog, false);
  dlg_enable_item(dialog, EXP_VR_MODIFY, false);
  dlg_set_item_text(dialog, EXP_VR_HEADER, exp_list_text(kListCaptions, kHeaderItem).c_str());
  if (!r->shown.empty()) {
    dlg_list_select(dialog, EXP_VR_LIST, 0, true);
    show_name(dialog, name_of(&r->shown[0]));
  }
  exp_place_dialog(dialog);
  dlg_focus_item(dialog, EXP_VR_NAME);
}

void draw_row(pl::HWND dialog, ExpRelationshipQuestion* r, const FmListeDessineParams& p) {
  // A merge shortens r->shown, so a request to draw a row past its end is ignored.
  if (p.elem < r->shown.size()) exp_draw_list_row(dialog, EXP_VR_HEADER, p, name_of(&r->shown[p.elem]));
}

void modify(pl::HWND dialog, ExpRelationshipQuestion* r) {
  std::vector<int32_t> rows = selected_rows(dialog);
  if (rows.size() != 1 || static_cast<size_t>(rows[0]) >= r->shown.size()) return;
  const BdObjectKey& rel = r->shown[static_cast<size_t>(rows[0])];
  char typed[kNameRoom] = "";
  dlg_get_item_text(dialog, EXP_VR_NAME, typed, sizeof typed);
  std::string wanted = exp_str_trimmed_copy(typed);
  // The name is made unique within the model. When the result differs from what was typed, the
  // user is told and the adjusted name is the one written.
  std::string name = exp_unique_ent_ass_name(&r->model, wanted);
  if (name != wanted)
    dlg_alert(nullptr, exp_list_text(kListTexts, kNameTaken).c_str(), DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
  bd_trans_begin();
  exp_write_text(&rel, S().ea.nom, name.c_str());
  bd_trans_end();
  // All rows are redrawn from the stored names; the call after it puts the name actually written
  // into the field and disables Modify.
  dlg_list_redraw_rows(dialog, EXP_VR_LIST, 0, static_cast<int32_t>(r->shown.size()) - 1);
  announce_selection(dialog, r);
}

void typed(pl::HWND dialog, ExpRelationshipQuestion* r) {
  std::vector<int32_t> rows = selected_rows(dialog);
  char text[kNameRoom] = "";
  dlg_get_item_text(dialog, EXP_VR_NAME, text, sizeof text);
  std::string now = exp_str_trimmed_copy(text);
  // Modify needs one selected row and a trimmed name that is neither empty nor equal, as
  // coll_compare sees it, to the present one; adding blanks around the name does not enable it.
  bool enable = rows.size() == 1 && static_cast<size_t>(rows[0]) < r->shown.size() && !now.empty() &&
                coll_compare(now.c_str(), name_of(&r->shown[static_cast<size_t>(rows[0])]).c_str(), 0, 0) != 0;
  dlg_enable_item(dialog, EXP_VR_MODIFY, enable);
}

// Merges the first selected row into the second (or the second into the
// first) once the user confirms.
void merge(pl::HWND dialog, ExpRelationshipQuestion* r, bool first_into_second) {
  std::vector<int32_t> rows = selected_rows(dialog);
  if (rows.size() != 2) return;
  // With rows 1 and 3 selected, merging the first into the second takes row 1 as the source and
  // row 3 as the target; the other command swaps them.
  size_t from = static_cast<size_t>(first_into_second ? rows[0] : rows[1]);
  size_t into = static_cast<size_t>(first_into_second ? rows[1] : rows[0]);
  if (from >= r->shown.size() || into >= r->shown.size()) return;
  // Copies, not references: the erase below shifts the elements of r->shown, and s is still needed
  // for the writes and the deletion list.
  BdObjectKey s = r->shown[from], t = r->shown[into];
  std::string s_name = name_of(&s), t_name = name_of(&t);
  uint16_t answer = exp_question_dialog(dialog, kBanner, exp_text_resource(first_into_second ? kTextMergeFirst : kTextMergeSecond),
                                        {s_name.c_str(), t_name.c_str()});
  if (answer != EXP_BUTTON_OK) return;
  exp_merge_relationships(&s, &t);
  // The merged one keeps a name of its own until it goes: the moment of the merge.
  DateTime now{};
  date_now(&now);
  char stamp[kDateRoom] = "";
  date_to_str(stamp, sizeof stamp, &now);
  std::string hidden = exp_unique_ent_ass_name(&r->model, stamp);
  bd_trans_begin();
  // The mark keeps relationships() from listing it, and the new name frees the old one. These
  // three writes share one transaction.
  exp_write_bool(&s, S().ea.est_detruit, 1);
  exp_write_bool(&s, S().ea.nom_montre, 0);
  exp_write_text(&s, S().ea.nom, hidden.c_str());
  bd_trans_end();
  // The object is only queued here; exp_verify_relationships_step deletes it once the questions of
  // the first phase are over.
  if (r->to_delete) r->to_delete->push_back(s);
  // The target's index may shift by this, so neither index may be used after it.
  r->shown.erase(r->shown.begin() + static_cast<std::ptrdiff_t>(from));
  dlg_list_set_count(dialog, EXP_VR_LIST, static_cast<uint32_t>(r->shown.size()));
  dlg_list_redraw_rows(dialog, EXP_VR_LIST, 0, static_cast<int32_t>(r->shown.size()) - 1);
  // Two rows are needed for another merge, so the commands stay greyed until a new selection is
  // announced.
  enable_merges(dialog, false);
}

int16_t question_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      // The handler works on the record kept with the window; FM_DETRUIRE ends that arrangement,
      // and ask reads the result from the caller's record afterwards.
      ExpRelationshipQuestion* r = exp_keep_copy<ExpRelationshipQuestion>(dialog, event->creer.params);
      r->window = dialog;
      fill(dialog, r);
      return 1;
    }
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_VR_BANNER) return 0;
      exp_draw_banner(dialog, EXP_VR_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_LISTE_DESSINE:
      draw_row(dialog, record_of(dialog), event->liste_dessine);
      return 1;
    case FM_LISTE_SELECT:
      announce_selection(dialog, record_of(dialog));
      return 1;
    case FM_POPUP: {
      ExpRelationshipQuestion* r = record_of(dialog);
      switch (event->popup.elem) {
        case EXP_VR_MERGE_FIRST: merge(dialog, r, true); break;
        case EXP_VR_MERGE_SECOND: merge(dialog, r, false); break;
        // Postponing counts as Continue: the question closes and the step goes on to the next one.
        case EXP_VR_POSTPONE:
          r->result = EXP_VR_CONTINUE;
          win_close(dialog);
          break;
        case EXP_VR_HELP: exp_message_dialog(dialog, kBanner, exp_text_resource(kTextHelp)); break;
        default: break;
      }
      return 1;
    }
    case FM_ACTION: {
      ExpRelationshipQuestion* r = record_of(dialog);
      uint16_t action = event->action.action;
      if (action == EXP_VR_STOP || action == EXP_VR_CONTINUE) {
        r->result = action;
        win_close(dialog);
      } else if (action == EXP_VR_MODIFY) {
        modify(dialog, r);
      } else {
        // Any other action is treated as a possible edit of the name, and Modify is enabled or
        // disabled to match.
        typed(dialog, r);
      }
      return 1;
    }
    case FM_DETRUIRE:
      exp_give_back_copy<ExpRelationshipQuestion>(dialog);
      return 1;
    default: return 0;
  }
}

}  // namespace

// The texts.

uint16_t exp_verify_relationships_suggestion(const ExpRelationshipQuestion& q) {
  // These kinds show a single relationship, so there is nothing to merge it with and naming is the
  // only advice.
  if (q.kind == EXP_VR_MANY_TO_MANY || q.kind == EXP_VR_RECURSIVE) return kGiveName;
  size_t computed = 0;
  // Counts the names that were computed. With none the advice is kAllNamed; one out of two gives
  // kMergeOne; two out of two, or any computed name among three, gives kMergeOrName.
  for (const BdObjectKey& r : q.shown) computed += exp_bool(&r, S().ea.nom_calcule);
  if (computed == 0) return kAllNamed;
  if (q.shown.size() == 2 && computed == 1) return kMergeOne;
  return kMergeOrName;
}

std::string exp_verify_relationships_text(const ExpRelationshipQuestion& q) {
  std::vector<std::string> names;
  for (const BdObjectKey& p : q.participants) names.push_back(entity_name(&p));
  std::string first = names.empty() ? std::string() : names.front();
  // With a single participant the last name is also the first, so texts that take both still have
  // something to show.
  std::string last = names.size() > 1 ? names.back() : first;
  std::string context;
  switch (q.kind) {
    case EXP_VR_PARALLEL: {
      std::string joined;
      // Quotes all names but the last, which is passed separately: for A, B and C this gives "A",
      // "B" in joined and C in last.
      for (size_t i = 0; i + 1 < names.size(); ++i) joined += (i ? ", \"" : "\"") + names[i] + "\"";
      context = exp_question_text(exp_list_text(kListTexts, kParallel), {joined.c_str(), last.c_str()});
      break;
    }
    case EXP_VR_SEVERAL_RECURSIVE:
      context = exp_question_text(exp_list_text(kListTexts, kSeveralRecursive), {first.c_str()});
      break;
    case EXP_VR_MANY_TO_MANY:
      context = exp_question_text(exp_list_text(kListTexts, kManyToMany), {first.c_str(), last.c_str()});
      break;
    default: context = exp_question_text(exp_list_text(kListTexts, kRecursive), {first.c_str()}); break;
  }
  uint16_t item = exp_verify_relationships_suggestion(q);
  std::string suggestion = exp_list_text(kListTexts, item);
  // Only this advice names relationships. kMergeOne guarantees exactly two shown, one of them with
  // a computed name, so the other can be found by elimination.
  if (item == kMergeOne) {
    const BdObjectKey& a = q.shown[0];
    const BdObjectKey& b = q.shown[1];
    bool a_computed = exp_bool(&a, S().ea.nom_calcule);
    std::string computed = name_of(a_computed ? &a : &b), other = name_of(a_computed ? &b : &a);
    suggestion = exp_question_text(suggestion, {computed.c_str(), other.c_str(), computed.c_str()});
  }
  return exp_question_text(exp_text_resource(kTextDialog), {context.c_str(), suggestion.c_str()});
}

void exp_verify_relationships_dialog(pl::HWND parent, ExpRelationshipQuestion* q) {
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(EXP_DIALOG_VERIFY_RELATIONSHIPS), WIN_DLG_MODAL, question_handler,
                  EXP_COPY_BYTES, q);
}

// The step.

namespace {

// Leaves out relationships marked est_detruit, which merge sets on those it has absorbed.
std::vector<BdObjectKey> relationships(const BdValue* model) {
  std::vector<BdObjectKey> out;
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass))
    if (exp_live(&ea) && exp_is_relationship(&ea) && !exp_bool(&ea, S().ea.est_detruit)) out.push_back(ea);
  return out;
}

// A relationship of the first phase, read once: the merges and renames of
// its questions change none of its ends.
struct Listed {
  BdObjectKey key;
  std::vector<BdObjectKey> ends;
  // The stored count, not the number of ends; both the index and the group test compare this
  // value.
  uint32_t dimension = 0;
  // Set once the relationship has opened a group or joined one, so it appears in one question of
  // the first phase at most.
  bool handled = false;
};

// Where an entity first stands among the participants; -1 when absent.
int32_t position_of(const std::vector<BdObjectKey>& participants, const BdValue* e) {
  // Gives the first match, so repeated participants share one position; in_group relies on this to
  // notice an entity that comes twice running.
  for (size_t i = 0; i < participants.size(); ++i)
    if (same(&participants[i], e)) return static_cast<int32_t>(i);
  return -1;
}

// Each end must be among the participants, in any order. With participants A, B, the ends B, A
// fit, but A, A is refused because position 0 comes twice running; a recursive group accepts such
// repeats. An empty list of ends fits any group.
bool in_group(const std::vector<BdObjectKey>& participants, bool recursive, const std::vector<BdObjectKey>& ends) {
  int32_t previous = -1;
  for (const BdObjectKey& e : ends) {
    int32_t at = position_of(participants, &e);
    if (at < 0 || (!recursive && at == previous)) return false;
    previous = at;
  }
  return true;
}

// The entities a relationship joins, each once, in handle order.
std::vector<MmHandle> distinct_ends(const std::vector<BdObjectKey>& ends) {
  std::vector<MmHandle> out;
  for (const BdObjectKey& e : ends) out.push_back(bd_key_handle(&e));
  // Sorting comes first because unique removes only neighbouring repeats, and because the result
  // is a map key: ends A, B and B, A must give the same one.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The listed relationships by dimension and the entities they join, so
// that a relationship's group is looked for among those joining only its
// own participants instead of among every relationship of the model. A
// relationship whose participants are too many to take each subset of
// them looks through the whole list.
class ListedIndex {
 public:
  // Bounds the subsets tried for one relationship: eight distinct participants make 256 lookups,
  // and each further one would double that.
  static constexpr size_t kMostParticipants = 8;

  explicit ListedIndex(const std::vector<Listed>& listed) {
    // Positions go in ascending order, and each relationship lands in exactly one bucket, so
    // candidates cannot return it twice.
    for (size_t i = 0; i < listed.size(); ++i)
      by_ends_[{listed[i].dimension, distinct_ends(listed[i].ends)}].push_back(i);
  }
  // In list order, the relationships after `from` that may join a group of
  // these participants: of the same dimension, joining none but them (a
  // relationship with no ends at all among them, as the group's test takes it).
  std::vector<size_t> candidates(const Listed& r, size_t from, size_t count) const {
    std::vector<MmHandle> own = distinct_ends(r.ends);
    std::vector<size_t> out;
    // This list is not filtered by dimension or by ends, so the caller must test both itself, as
    // the step does.
    if (own.size() > kMostParticipants) {
      for (size_t i = from + 1; i < count; ++i) out.push_back(i);
      return out;
    }
    // Each bit of subset stands for one participant: for A and B the values 0 to 3 give no entity,
    // A, B, and both. Value 0 finds the relationships without ends.
    for (uint32_t subset = 0; subset < (1u << own.size()); ++subset) {
      std::vector<MmHandle> ends;
      // own is sorted and walked in order, so each subset comes out sorted too and matches the
      // keys built by distinct_ends.
      for (size_t b = 0; b < own.size(); ++b)
        if (subset >> b & 1) ends.push_back(own[b]);
      auto found = by_ends_.find({r.dimension, ends});
      if (found == by_ends_.end()) continue;
      for (size_t i : found->second)
        if (i > from) out.push_back(i);
    }
    // Matches were collected subset by subset; sorting puts them back in list order, which is the
    // order the question shows them in.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::map<std::pair<uint32_t, std::vector<MmHandle>>, std::vector<size_t>> by_ends_;
};

// Asks one question; true when the step must end.
bool ask(pl::HWND progress, ExpRelationshipQuestion* q) {
  exp_verify_relationships_dialog(progress, q);
  // Stop ends the step at once; otherwise the progress window is pumped, and a nonzero answer from
  // it ends the step too.
  if (q->result == EXP_VR_STOP) return true;
  return exp_step_pump(progress) != 0;
}

// Checks the stored dimension and also the arcs actually present, because the later phases index
// the first two arcs and ends without a further test.
bool computed_pair(const BdValue* r) {
  return exp_number(r, S().ea.dimension) == 2 && exp_bool(r, S().ea.nom_calcule) && arcs_of(r).size() == 2;
}

}  // namespace

uint16_t exp_verify_relationships_step(pl::HWND progress, const BdValue* model) {
  std::vector<BdObjectKey> to_delete;
  bool ended = false;
  ExpRelationshipQuestion base;
  base.model = exp_key_value(model);
  // Each question is a copy of base, so they all add to this one list through the pointer.
  base.to_delete = &to_delete;
  // An error is caught here so that merges already confirmed still have their deletions carried
  // out before it is raised again.
  ErrCode code = err_catch([&] {
    std::vector<Listed> listed;
    for (const BdObjectKey& r : relationships(model))
      listed.push_back({r, ends_of(&r), exp_number(&r, S().ea.dimension), false});
    ListedIndex index(listed);
    for (size_t at = 0; at < listed.size(); ++at) {
      Listed& r = listed[at];
      if (ended) break;
      if (r.handled) continue;
      r.handled = true;
      ExpRelationshipQuestion q = base;
      q.participants = r.ends;
      q.shown = {r.key};
      // Decided by the relationship that opens the group and then applied to each candidate.
      bool recursive = consecutive_twice(q.participants);
      // Every relationship before this one is handled already.
      for (size_t other : index.candidates(r, at, listed.size())) {
        Listed& r2 = listed[other];
        // Repeats the dimension and group tests because the index may return more than fits; the
        // handled test drops those already taken by an earlier group.
        if (r2.handled || r2.dimension != r.dimension || !in_group(q.participants, recursive, r2.ends)) continue;
        r2.handled = true;
        q.shown.push_back(r2.key);
      }
      // A relationship without a parallel raises no question in this phase.
      if (q.shown.size() < 2) continue;
      // Exactly two ends on the same entity make the group one of recursive relationships; any
      // other group is worded as parallel.
      bool on_one = q.participants.size() == 2 && same(&q.participants[0], &q.participants[1]);
      q.kind = on_one ? EXP_VR_SEVERAL_RECURSIVE : EXP_VR_PARALLEL;
      ended = ask(progress, &q);
    }
  });
  // The merges confirmed so far are carried out even when the step stopped or failed.
  std::vector<BdObjectKey> words_and_parts;
  for (const BdObjectKey& r : to_delete) {
    // Anything no longer live is passed over before its links are read.
    if (!exp_live(&r)) continue;
    // The relationship's word goes into the list with it, ahead of the relationship through which
    // it was found.
    BdObjectKey w = exp_link(&r, S().ea.le_mot);
    if (exp_live(&w)) words_and_parts.push_back(w);
    words_and_parts.push_back(r);
  }
  exp_delete_listed(words_and_parts);
  if (code) err_raise(code);
  // Each kind reads the relationships afresh, after the deletions, so merged ones no longer turn
  // up. One that is both many-to-many and recursive can be asked about under both kinds.
  for (uint16_t kind : {EXP_VR_MANY_TO_MANY, EXP_VR_RECURSIVE}) {
    for (const BdObjectKey& r : relationships(model)) {
      if (ended) break;
      if (!computed_pair(&r)) continue;
      std::vector<BdObjectKey> arcs = arcs_of(&r), ends = ends_of(&r);
      // The first kind asks when both maximums are "N", the second when both ends are the same
      // entity; computed_pair has made sure that two of each exist.
      bool asks = kind == EXP_VR_MANY_TO_MANY
                      ? exp_text(&arcs[0], S().arc.conn_max) == "N" && exp_text(&arcs[1], S().arc.conn_max) == "N"
                      : same(&ends[0], &ends[1]);
      if (!asks) continue;
      ExpRelationshipQuestion q = base;
      q.participants = ends;
      q.shown = {r};
      q.kind = kind;
      ended = ask(progress, &q);
    }
  }
  // Answers the shared stop request, not the local ended.
  return exp_stop_requested;
}
