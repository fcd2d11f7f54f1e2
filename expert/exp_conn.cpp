// Verify Connectivities: the scope dialog, the question dialogs and the
// walk over the relationships.

#include "expert/exp_conn.h"

#include <utility>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_dialog.h"
#include "expert/exp_merge.h"
#include "expert/exp_reshape.h"
#include "expert/exp_str.h"
#include "expert/exp_verify.h"
#include "foundation/coll.h"
#include "graphics/gp.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "shell/shell_hooks.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

// Asks about each relationship's connectivities and writes the answers into its arcs as they are
// given. The command collects the relationships first and hands them one by one to a Walk, which
// reads the arcs into normalised copies, lines up the questions and opens a modal dialog for each.
// The dialog works on its own copy of the question and gives it back when destroyed, and the walk
// then acts on the answer in it. The verb chosen last is shared by all questions and replaces an
// arc's missing verb. One transaction encloses the walk and the cleanup after it.
uint16_t exp_last_verb = 0;

namespace {

const ExpSchema& S() { return exp_schema; }
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

constexpr uint16_t kBanner = 11;  // list 25531: "Verify Connectivities"
constexpr uint16_t kHelpBanner = 17;
constexpr uint16_t kListVerbs = 25501, kListInfinitives = 25502, kListActions = 25901, kListConclusions = 25905,
                   kListQuestions = 25906;
constexpr uint16_t kTextQuestion = 25900, kTextHelp = 25902, kTextConfirmYes = 25903, kTextConfirmNo = 25904;
constexpr uint16_t kAnd = 7;  // list 25525
// Stands for an open maximum. It is passed as the second argument when a connectivity is read as
// an upper bound and has to stay above every real number, since bounds are compared with plain <
// and >.
constexpr int32_t kMany = 999999999;
constexpr size_t kListRoom = 512;

// Items of list 25906.
enum : uint16_t { kMinimum = 0, kMaximum = 1, kMergeQuestion = 6, kDeleteQuestion = 7 };
// Items of list 25905.
enum : uint16_t {
  kMinYes = 0, kNaryMinYes = 1, kMaxYes = 2, kNaryMaxYes = 3, kMinNo = 4, kNaryMinNo = 5, kMaxNo = 6,
  kNaryMaxNo = 7, kAtLeast = 8, kAtMost = 9, kNaryAtLeast = 10, kNaryAtMost = 11
};

// Relies on the order of the kinds: 0 to 3 are binary, 4 and 5 are for higher dimensions, and even
// kinds ask the minimum. A new kind must keep both patterns.
bool binary(const ExpConnQuestion& q) { return q.kind < EXP_CQ_MIN_NARY; }
bool minimum(const ExpConnQuestion& q) { return q.kind % 2 == 0; }
// Verb 0 and anything from EXP_VERB_LAST (99) up count as no verb and give way to the last one
// chosen, so exp_last_verb must itself be set before a question is shown.
uint16_t verb_of(uint16_t verb) { return verb == 0 || verb >= EXP_VERB_LAST ? exp_last_verb : verb; }

// The conclusion of an answer, from list 25905.
uint16_t conclusion(const ExpConnQuestion& q, bool yes) {
  // Both lines read the same text, q.current; only the bound that matches the kind of question is
  // used. A binary minimum of "3" answered yes gives kAtLeast, since 3 > 1, while "1" gives
  // kMinYes.
  int32_t low = exp_connectivity_of(q.current, 0), high = exp_connectivity_of(q.current, kMany);
  if (binary(q)) {
    if (minimum(q)) return yes ? (low > 1 ? kAtLeast : kMinYes) : kMinNo;
    return yes ? (high > 1 && high != kMany ? kAtMost : kMaxYes) : kMaxNo;
  }
  if (minimum(q)) return yes ? (low > 1 ? kNaryAtLeast : kNaryMinYes) : kNaryMinNo;
  // Yes means the opposite of what it does for a binary maximum: here it concludes that one is the
  // limit, there that many are allowed. Walk::apply makes the same inversion.
  return yes ? kNaryMaxYes : (high > 1 ? kNaryAtMost : kNaryMaxNo);
}

std::string conclusion_text(const ExpConnQuestion& q, bool yes) {
  std::string verb = exp_list_text(kListVerbs, verb_of(q.verb));
  return exp_question_text(exp_list_text(kListConclusions, conclusion(q, yes)),
                           {q.x_name.c_str(), verb.c_str(), q.y_name.c_str(), q.current.c_str()});
}

// The dialogs.

ExpConnQuestion* record_of(pl::HWND dialog) { return exp_copy_of<ExpConnQuestion>(dialog); }

// Composes the sentence again from the record, so it must be called after every change of q->verb.
void show_question(pl::HWND dialog, ExpConnQuestion* q) {
  q->text = exp_conn_question_text(*q);
  dlg_set_item_text(dialog, EXP_CQ_TEXT, q->text.c_str());
}

void grey(pl::HMENU menu, uint16_t id, bool greyed) {
  if (menu) menu_set_item_state(menu, id, MENU_SET_GREY, greyed ? MENU_STATE_GREYED : 0);
}

void fill(pl::HWND dialog, ExpConnQuestion* q) {
  GpFontSpec helv;
  gp_font_spec_set(&helv, "Helv", 8, 0);
  dlg_set_item_font(dialog, EXP_CQ_TEXT, helv);
  // Has to come before show_question, because exp_conn_question_text uses q->verb as a list index
  // without replacing 0.
  q->verb = verb_of(q->verb);
  show_question(dialog, q);
  pl::HMENU actions = exp_menu_from_list(kListActions);
  std::string caption = exp_list_text(kListActions, 0);
  ctl_popup_set_menu(dialog, EXP_CQ_ACTIONS, 0, &actions, caption.c_str(), -1);
  grey(actions, EXP_CQ_PREVIOUS, !q->previous_available);
  grey(actions, EXP_CQ_CONFIRM_NO, !q->no_allowed);
  dlg_enable_item(dialog, EXP_CQ_NO, q->no_allowed != 0);
  if (binary(*q)) {
    pl::HMENU verbs = exp_menu_from_list(kListVerbs);
    std::string title = exp_list_text(kListVerbs, 0);
    ctl_popup_set_menu(dialog, EXP_CQ_VERB, CTL_POPUP_CHECK, &verbs, title.c_str(),
                       static_cast<int16_t>(100 + q->verb));
    // Two participants with equal names cannot be joined by "is a"; choose_verb applies the same
    // test again before it offers the merge.
    grey(verbs, 100 + EXP_VERB_IS_A, coll_compare(q->x_name.c_str(), q->y_name.c_str(), 0, 0) == 0);
    dlg_set_item_text(dialog, EXP_CQ_X, q->x_name.c_str());
    dlg_set_item_text(dialog, EXP_CQ_Y, q->y_name.c_str());
  }
  exp_place_dialog(dialog);
}

void answer(pl::HWND dialog, ExpConnQuestion* q, uint16_t a) {
  // The answer goes into the dialog's copy before the close, because that copy is given back to
  // the caller when the dialog is destroyed.
  q->answer = a;
  win_close(dialog);
}

// "is a" and "isn't linked to" end the relationship once the user agrees.
void choose_verb(pl::HWND dialog, ExpConnQuestion* q, uint16_t verb) {
  if (verb == EXP_VERB_IS_A || verb == EXP_VERB_NOT_LINKED) {
    bool merge = verb == EXP_VERB_IS_A;
    if (merge && coll_compare(q->x_name.c_str(), q->y_name.c_str(), 0, 0) == 0) return;
    std::string text = merge ? exp_question_text(exp_list_text(kListQuestions, kMergeQuestion),
                                                 {q->x_name.c_str(), q->y_name.c_str()})
                             : exp_list_text(kListQuestions, kDeleteQuestion);
    if (dlg_alert(nullptr, text.c_str(), DLG_ICON_WARNING, DLG_BUTTONS_YES_NO, DLG_YES) == DLG_YES)
      answer(dialog, q, merge ? EXP_CQ_MERGE : EXP_CQ_DELETE);
    // Whatever the reply, the verb and its check mark stay as they were. After a No the question
    // remains open with the former verb.
    return;
  }
  q->verb = verb;
  ctl_popup_check_item(dialog, EXP_CQ_VERB, static_cast<int16_t>(100 + verb));
  show_question(dialog, q);
}

// Shows the conclusion the answer leads to and answers only on OK; any other button returns to the
// open question.
void confirm(pl::HWND dialog, ExpConnQuestion* q, bool yes) {
  if (!yes && !q->no_allowed) return;
  std::string text = conclusion_text(*q, yes);
  if (exp_question_dialog(dialog, kBanner, exp_text_resource(yes ? kTextConfirmYes : kTextConfirmNo),
                          {text.c_str()}) == EXP_BUTTON_OK)
    answer(dialog, q, yes ? EXP_CQ_YES : EXP_CQ_NO);
}

void help(pl::HWND dialog, const ExpConnQuestion* q) {
  std::string yes = conclusion_text(*q, true), no = conclusion_text(*q, false);
  exp_message_dialog(dialog, kHelpBanner, exp_question_text(exp_text_resource(kTextHelp), {yes.c_str(), no.c_str()}));
}

int16_t question_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      fill(dialog, exp_keep_copy<ExpConnQuestion>(dialog, event->creer.params));
      return 1;
    case FM_ITEM_DESSINE: {
      // Control 3 is the banner in the dialogs for higher dimensions but the verb popup in the
      // binary ones, so the kind of question decides which control is drawn.
      uint16_t banner = binary(*record_of(dialog)) ? EXP_CQ_BANNER : EXP_CQ_ASK_BANNER;
      if (event->item_dessine.item != banner) return 0;
      exp_draw_banner(dialog, banner, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    }
    case FM_POPUP: {
      ExpConnQuestion* q = record_of(dialog);
      uint16_t command = event->popup.elem;
      // The popup's control must be tested before the command, since the two menus share numbers:
      // verb 3 arrives as command 103, which is also EXP_CQ_PREVIOUS.
      if (event->popup.item == EXP_CQ_VERB && binary(*q)) {
        if (command > 100) choose_verb(dialog, q, static_cast<uint16_t>(command - 100));
        return 1;
      }
      switch (command) {
        case EXP_CQ_CONFIRM_YES: confirm(dialog, q, true); break;
        case EXP_CQ_CONFIRM_NO: confirm(dialog, q, false); break;
        case EXP_CQ_PREVIOUS:
          if (q->previous_available) answer(dialog, q, command);
          break;
        case EXP_CQ_NEXT:
        case EXP_CQ_SKIP: answer(dialog, q, command); break;
        case EXP_CQ_HELP: help(dialog, q); break;
        default: break;
      }
      return 1;
    }
    case FM_ACTION: {
      ExpConnQuestion* q = record_of(dialog);
      uint16_t action = event->action.action;
      // No is checked against no_allowed here as well as in confirm, so a maximum of one cannot be
      // chosen below a minimum of two or more.
      if (action == EXP_CQ_STOP || action == EXP_CQ_YES || (action == EXP_CQ_NO && q->no_allowed))
        answer(dialog, q, action);
      return 1;
    }
    case FM_DETRUIRE:
      exp_give_back_copy<ExpConnQuestion>(dialog);
      return 1;
    default: return 0;
  }
}

struct Scope {
  uint16_t again = 0;
  uint16_t verify = 0;
};

int16_t scope_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      exp_keep_copy<Scope>(dialog, event->creer.params);
      exp_place_dialog(dialog);
      return 1;
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_CS_BANNER) return 0;
      exp_draw_banner(dialog, EXP_CS_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_ACTION: {
      Scope* s = exp_copy_of<Scope>(dialog);
      if (event->action.action == EXP_CS_VERIFY) {
        // The box is read only when Verify closes the dialog. After Cancel both fields keep their
        // 0, which the command takes as a request to do nothing.
        dlg_get_check(dialog, EXP_CS_AGAIN, &s->again);
        s->verify = 1;
        win_close(dialog);
      } else if (event->action.action == EXP_CS_CANCEL) {
        win_close(dialog);
      }
      return 1;
    }
    case FM_DETRUIRE:
      exp_give_back_copy<Scope>(dialog);
      return 1;
    default: return 0;
  }
}

// The walk.

// One arc as the walk sees it: its connectivities normalised.
struct Arc {
  BdObjectKey key;
  BdObjectKey part;  // the entity part
  BdObjectKey entity;  // its ent_ass
  std::string name;
  std::string min, max;
  // Set when the text above no longer matches what the arc stores. The object is not changed on
  // reading; the flag makes a later write happen even if the answer agrees with the normalised
  // value.
  bool corrected_min = false, corrected_max = false;
  bool forced = false;
};

Arc read_arc(const BdObjectKey& key) {
  Arc a;
  a.key = key;
  a.part = exp_link(&key, S().arc.le_entite);
  a.entity = exp_ent_ass_of_role(&a.part);
  a.name = exp_live(&a.entity) ? exp_text(&a.entity, S().ea.nom) : std::string();
  a.min = exp_text(&key, S().arc.conn_min);
  a.max = exp_text(&key, S().arc.conn_max);
  int32_t low = exp_connectivity_of(a.min, 0), high = exp_connectivity_of(a.max, kMany);
  // A negative reading marks an unusable text. It becomes "0" for the minimum and "1" for the
  // maximum, and both bounds are then read again for the order test.
  if (low < 0) a.min = "0", a.corrected_min = true;
  if (high < 0) a.max = "1", a.corrected_max = true;
  low = exp_connectivity_of(a.min, 0), high = exp_connectivity_of(a.max, kMany);
  // Bounds in the wrong order are both dropped: a stored 5,2 becomes 0,1 with both flags set.
  if (low > high) {
    a.min = "0", a.max = "1";
    a.corrected_min = a.corrected_max = true;
  }
  a.forced = exp_bool(&key, S().arc.code_ident) || exp_bool(&key, S().arc.code_alter1) ||
             exp_bool(&key, S().arc.code_alter2);
  return a;
}

// An arc of an identifier is 1,1 and never asked about.
void force_one_one(const Arc& a) {
  // The flags matter because the copy may already read "1" while the arc does not: a stored 5,2
  // has the copy 0,1, and without corrected_max the stored "2" would stay.
  if (a.min != "1" || a.corrected_min) exp_write_text(&a.key, S().arc.conn_min, "1");
  if (a.max != "1" || a.corrected_max) exp_write_text(&a.key, S().arc.conn_max, "1");
}

// One question of a relationship: the arc and whether it asks the maximum.
struct Slot {
  size_t arc;
  bool max;
};

// One Walk serves the whole command. relationship_name_ and binary_ belong to the relationship in
// hand: relationship() sets them before it calls ask or apply, which read them.
class Walk {
 public:
  Walk(MdocView* view, uint16_t again) : view_(view), again_(again) {}
  // false once the user stopped.
  bool relationship(const BdObjectKey& ea);

 private:
  // An arc with an identifier flag is left out even when everything is asked again. Otherwise a
  // bound is asked until apply has set its sta_conn flag, or every time if again_ is set.
  bool asked(const Arc& a, bool max) const {
    if (a.forced) return false;
    return again_ || !exp_bool(&a.key, max ? S().arc.sta_conn_max : S().arc.sta_conn_min);
  }
  std::string others(const std::vector<Arc>& arcs, size_t me) const;
  uint16_t ask(const std::vector<Arc>& arcs, const Slot& s, bool named, bool previous);
  void apply(std::vector<Arc>& arcs, const Slot& s, uint16_t a);
  void end_binary(const BdObjectKey& ea, const std::vector<Arc>& arcs, uint16_t a);

  MdocView* view_;
  uint16_t again_;
  std::string relationship_name_;
  bool binary_ = true;
};

std::string Walk::others(const std::vector<Arc>& arcs, size_t me) const {
  std::vector<std::string> names;
  bool left_out = false;
  for (size_t i = 0; i < arcs.size(); ++i) {
    // Leaves out exactly one arc, the first that reaches the entity asked about. With arcs to A, A
    // and B, a question on either A lists A and B, so a recursive participant still appears among
    // the others.
    if (!left_out && (i == me || same(&arcs[i].entity, &arcs[me].entity))) {
      left_out = true;
      continue;
    }
    names.push_back(std::string(exp_article(arcs[i].name, 1)) + " \"" + arcs[i].name + "\"");
  }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Commas separate the names except before the last, which gets the word for "and": three names
    // read as a, b and c.
    if (i > 0) out += i + 1 == names.size() ? std::string(" ") + exp_article_text(kAnd) + " " : std::string(", ");
    out += names[i];
  }
  if (out.size() > kListRoom) out = out.substr(0, kListRoom) + "...";
  return out;
}

uint16_t Walk::ask(const std::vector<Arc>& arcs, const Slot& s, bool named, bool previous) {
  const Arc& x = arcs[s.arc];
  ExpConnQuestion q;
  q.x_name = x.name;
  q.relationship = relationship_name_;
  q.verb = static_cast<uint16_t>(exp_number(&x.key, S().arc.verbe));
  q.current = s.max ? x.max : x.min;
  q.previous_available = previous;
  uint16_t dialog;
  if (binary_) {
    q.y_name = arcs[1 - s.arc].name;
    // A named question is two kinds further on: EXP_CQ_MAX (1) becomes EXP_CQ_MAX_NAMED (3).
    q.kind = static_cast<uint16_t>((s.max ? EXP_CQ_MAX : EXP_CQ_MIN) + (named ? 2 : 0));
    int32_t low = exp_connectivity_of(x.min, 0), high = exp_connectivity_of(x.max, kMany);
    if (s.max) {
      // No would set the maximum to 1, which is impossible with a minimum above 1. With 2,5 only
      // Yes is offered, and the next line then picks the dialog whose default is Yes.
      q.no_allowed = low <= 1;
      dialog = high <= 1 && q.no_allowed ? EXP_DIALOG_CONN_NO : EXP_DIALOG_CONN_YES;
    } else {
      dialog = low >= 1 ? EXP_DIALOG_CONN_YES : EXP_DIALOG_CONN_NO;
    }
  } else {
    q.y_name = others(arcs, s.arc);
    q.kind = s.max ? EXP_CQ_MAX_NARY : EXP_CQ_MIN_NARY;
    bool yes = s.max ? exp_connectivity_of(x.max, kMany) <= 1 : exp_connectivity_of(x.min, 0) >= 1;
    dialog = yes ? EXP_DIALOG_ASK_YES : EXP_DIALOG_ASK_NO;
  }
  uint16_t a = exp_conn_ask(view_->window, dialog, &q);
  // The verb is stored only with a Yes or No, and only if the user changed it. The comparison goes
  // through verb_of because the dialog replaces a stored 0 by the last verb; an untouched
  // replacement is therefore not written to the arc.
  if (binary_ && (a == EXP_CQ_YES || a == EXP_CQ_NO) && q.verb != verb_of(exp_number(&x.key, S().arc.verbe))) {
    exp_write_number(&x.key, S().arc.verbe, q.verb);
    exp_last_verb = q.verb;
  }
  return a;
}

void Walk::apply(std::vector<Arc>& arcs, const Slot& s, uint16_t a) {
  Arc& x = arcs[s.arc];
  bool yes = a == EXP_CQ_YES;
  if (!s.max) {
    bool default_yes = exp_connectivity_of(x.min, 0) >= 1;
    // A more exact number survives an answer that agrees with it: a minimum of "3" stays "3" on
    // Yes and becomes "0" on No.
    if (yes != default_yes || x.corrected_min) {
      x.min = yes ? "1" : "0";
      exp_write_text(&x.key, S().arc.conn_min, x.min.c_str());
      x.corrected_min = false;
    }
    exp_write_bool(&x.key, S().arc.sta_conn_min, 1);
    return;
  }
  int32_t high = exp_connectivity_of(x.max, kMany);
  bool many = binary_ ? yes : !yes;
  // Must agree with the default that ask chose for the dialog, or accepting the default would
  // overwrite the stored value. For a binary arc with 0,5 the default is many, so Yes keeps "5"
  // and No writes "1".
  bool default_many = binary_ ? !(high <= 1 && exp_connectivity_of(x.min, 0) <= 1) : high > 1;
  if (many != default_many || x.corrected_max) {
    x.max = many ? "N" : "1";
    exp_write_text(&x.key, S().arc.conn_max, x.max.c_str());
    x.corrected_max = false;
  }
  // Once one x may have many partners, the opposite arc loses its code_ident, unless the entity of
  // x has identifier attributes of its own according to nb_attr_ident.
  if (binary_ && yes) {
    const Arc& other = arcs[1 - s.arc];
    if (exp_bool(&other.key, S().arc.code_ident) && exp_number(&x.entity, S().ea.nb_attr_ident) == 0)
      exp_write_bool(&other.key, S().arc.code_ident, 0);
  }
  exp_write_bool(&x.key, S().arc.sta_conn_max, 1);
}

// The caller puts the entity questioned first.
void Walk::end_binary(const BdObjectKey& ea, const std::vector<Arc>& arcs, uint16_t a) {
  if (a == EXP_CQ_MERGE) {
    // The entity questioned goes into its partner, the relationship with it.
    BdObjectKey model = exp_key_value(&view_->repres_key);
    exp_merge_entities(&model, &arcs[0].entity, &arcs[1].entity, &ea);
    exp_delete_ent_ass(&arcs[0].entity);
  }
  // The merge may already have removed the relationship, hence the test. For a plain delete this
  // is the only step, and both entities stay.
  if (exp_live(&ea)) exp_delete_ent_ass(&ea);
}

bool Walk::relationship(const BdObjectKey& ea) {
  uint32_t dimension = exp_number(&ea, S().ea.dimension);
  if (dimension < 2) return true;
  BdObjectKey role = exp_link(&ea, S().ea.le_role);
  std::vector<Arc> arcs;
  for (const BdObjectKey& k : exp_related(&role, S().ass.les_arc)) arcs.push_back(read_arc(k));
  if (arcs.size() < 2) return true;
  relationship_name_ = exp_text(&ea, S().ea.nom);
  // Both conditions are needed: ask and apply find the partner as arcs[1 - s.arc], which holds
  // only for exactly two arcs. A relationship with dimension 2 but three arcs gets the questions
  // for higher dimensions.
  binary_ = dimension == 2 && arcs.size() == 2;
  for (const Arc& x : arcs)
    if (x.forced) force_one_one(x);
  bool named = false;
  std::vector<Slot> slots;
  if (binary_) {
    // Another binary relationship between the two entities: the questions
    // name this one. The pairs of arcs joining them are as many seen from
    // either entity, so they are counted from the one with fewer arcs: an
    // entity in most of the model's relationships is not walked for each.
    const BdObjectKey *from = &arcs[0].part, *to = &arcs[1].part;
    if (exp_live(from) && exp_live(to) && exp_count(to, S().ent.les_arc) < exp_count(from, S().ent.les_arc))
      std::swap(from, to);
    uint32_t joining = 0;
    for (const BdObjectKey& k : exp_related(from, S().ent.les_arc)) {
      BdObjectKey other = exp_link(&k, S().arc.le_association);
      BdObjectKey other_ea = exp_ent_ass_of_role(&other);
      if (!exp_live(&other_ea) || exp_number(&other_ea, S().ea.dimension) != 2) continue;
      for (const BdObjectKey& m : exp_related(&other, S().ass.les_arc)) {
        if (same(&m, &k)) continue;
        BdObjectKey p = exp_link(&m, S().arc.le_entite);
        if (same(&p, to)) ++joining;
      }
    }
    // This relationship contributes one pair itself, so a count of 2 or more means that the
    // sentence would be ambiguous without its name.
    named = joining > 1;
    // Each side's minimum comes before its maximum, because apply updates the copy of the minimum
    // and the maximum question depends on it. With 2,5, a No to the minimum makes it "0", and No
    // is then allowed for the maximum.
    slots = {{1, false}, {1, true}, {0, false}, {0, true}};
  } else {
    for (size_t i = 0; i < arcs.size(); ++i) slots.push_back({i, false}), slots.push_back({i, true});
  }
  // Holds the slots answered or passed with Next, the latest at the end; slots that were not asked
  // do not enter it. Previous is available only while it has an entry, which is what keeps back()
  // below from reading an empty vector.
  std::vector<size_t> history;
  for (size_t i = 0; i < slots.size();) {
    const Slot& s = slots[i];
    if (!asked(arcs[s.arc], s.max)) {
      ++i;
      continue;
    }
    uint16_t a = ask(arcs, s, named, !history.empty());
    switch (a) {
      case EXP_CQ_STOP: return false;
      case EXP_CQ_YES:
      case EXP_CQ_NO:
        apply(arcs, s, a);
        history.push_back(i++);
        break;
      case EXP_CQ_PREVIOUS:
        i = history.back();
        history.pop_back();
        break;
      case EXP_CQ_NEXT: history.push_back(i++); break;
      case EXP_CQ_MERGE:
      case EXP_CQ_DELETE: {
        // end_binary expects the questioned entity at index 0, so a question on arc 1 swaps a
        // copy. The remaining slots are abandoned because their relationship is gone.
        std::vector<Arc> pair = arcs;
        if (s.arc == 1) std::swap(pair[0], pair[1]);
        end_binary(ea, pair, a);
        return true;
      }
      // Answers already given for this relationship stay written; only its remaining questions are
      // dropped.
      default: return true;  // Skip this relationship
    }
  }
  return true;
}

}  // namespace

// The dialogs.

std::string exp_conn_question_text(const ExpConnQuestion& q) {
  uint16_t item = q.kind;  // items 0 to 5 of list 25906 follow the kinds
  std::string text;
  std::string x_article = exp_article(q.x_name, 1);
  if (q.kind == EXP_CQ_MIN_NARY) {
    text = exp_question_text(exp_list_text(kListQuestions, item), {x_article.c_str(), q.x_name.c_str(), q.y_name.c_str()});
  } else if (q.kind == EXP_CQ_MAX_NARY) {
    // The arguments come in a different order from the minimum's: the other participants first,
    // then the relationship, then x. The texts of list 25906 have to match it.
    text = exp_question_text(exp_list_text(kListQuestions, item),
                             {q.y_name.c_str(), q.relationship.c_str(), q.x_name.c_str()});
  } else if (minimum(q)) {
    std::string verb = exp_list_text(kListInfinitives, q.verb);
    std::string link = exp_article(verb, 3);
    // Only English gets a space after the linking word here; for other languages the text from
    // exp_article is used as it is.
    if (exp_language == EXP_LANGUAGE_ENGLISH) link += " ";
    std::string y_article = exp_article(q.y_name, 1);
    text = exp_question_text(exp_list_text(kListQuestions, item),
                             {x_article.c_str(), q.x_name.c_str(), verb.c_str(), y_article.c_str(), q.y_name.c_str(),
                              link.c_str(), q.relationship.c_str()});
  } else {
    std::string verb = exp_list_text(kListInfinitives, q.verb);
    text = exp_question_text(exp_list_text(kListQuestions, item),
                             {q.x_name.c_str(), verb.c_str(), q.y_name.c_str(), q.relationship.c_str()});
  }
  return exp_question_text(exp_text_resource(kTextQuestion), {text.c_str()});
}

uint16_t exp_conn_ask(pl::HWND parent, uint16_t dialog_id, ExpConnQuestion* q) {
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(dialog_id), WIN_DLG_MODAL, question_handler, EXP_COPY_BYTES, q);
  // The modal call has finished by now and the dialog has given its copy back. If it closed
  // without an answer, the record still holds EXP_CQ_STOP, its initial value.
  return q->answer;
}

uint16_t exp_conn_scope(pl::HWND parent, uint16_t* again) {
  Scope s;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(EXP_DIALOG_CONN_SCOPE), WIN_DLG_MODAL, scope_handler, EXP_COPY_BYTES,
                  &s);
  *again = s.again;
  return s.verify;
}

// The command.

void exp_verify_connectivities(MdocView* view) {
  uint16_t again = 0;
  if (!exp_conn_scope(view->window, &again)) return;
  if (exp_last_verb == 0) exp_last_verb = EXP_VERB_HAS;
  // Saved and put back at the end, whereas the two flags set below are simply cleared to 0. The
  // outer err_catch makes sure that all three are restored when the walk fails.
  uint16_t warnings = exp_active_flag;
  exp_active_flag = 0;
  exp_connectivity_trigger_off = 1;
  exp_batch_running = 1;
  BdObjectKey model = exp_key_value(&view->repres_key);
  ErrCode code = err_catch([&] {
    // Collected before the walk starts, since merging and deleting change the model's list while
    // it runs. For the same reason each entry is tested again before its turn.
    std::vector<BdObjectKey> relationships;
    for (const BdObjectKey& ea : exp_related(&model, S().rq.les_ent_ass))
      if (exp_is_relationship(&ea) && !exp_bool(&ea, S().ea.est_detruit)) relationships.push_back(ea);
    Walk walk(view, again);
    bd_trans_begin();
    ErrCode inner = err_catch([&] {
      for (const BdObjectKey& ea : relationships) {
        if (!exp_live(&ea) || exp_bool(&ea, S().ea.est_detruit)) continue;
        // Stop ends only the loop. The cleanup and the end of the transaction still run, so the
        // answers given so far are kept.
        if (!walk.relationship(ea)) break;
      }
    });
    // An error undoes every change of the walk. Raising it again leaves the outer block before the
    // cleanup and bd_trans_end, and it reaches the caller once the flags are restored.
    if (inner) {
      bd_trans_reset();
      err_raise(inner);
    }
    // Inside the walk's transaction: the model has one undo step, and a
    // Cleanup of its own would take its place.
    exp_cleanup_query(&model);
    bd_trans_end();
  });
  exp_active_flag = warnings;
  exp_connectivity_trigger_off = 0;
  exp_batch_running = 0;
  if (code) err_raise(code);
}
