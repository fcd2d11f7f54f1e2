// Verify Identifiers: the candidates, their identifier elements, the
// uniqueness and minimality questions and the walk.

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_conn.h"
#include "expert/exp_depend_ask.h"
#include "expert/exp_dialog.h"
#include "expert/exp_ident.h"
#include "expert/exp_str.h"
#include "expert/exp_verify.h"
#include "graphics/gp.h"
#include "shell/mdoc_view.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace {

// Goes through the model's objects whose identifiers are in the chosen scope and has the user
// judge them. The command collects the candidates first, then Walk takes them one at a time:
// uniqueness, then, for an entity with several elements, minimality. A question runs as a modal
// dialog on a copy of its record, and the answer code steers the walk. No opens the identifier
// dialog, after which the object is asked about again from uniqueness; Yes to the last question
// marks the identifier verified; Stop ends the walk. The identifier dialog may transform or remove
// objects, so liveness is checked again after it.
const ExpSchema& S() { return exp_schema; }
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

constexpr uint16_t kBanner = 13;  // list 25531: "Verify Identifiers"
constexpr uint16_t kHelpBanner = 17;
constexpr uint16_t kListActions = 25921, kListExplanations = 25925, kListQuestions = 25926;
// Text 25921 and list 25921 are different resources: one is read with exp_text_resource, the other
// with exp_list_text.
constexpr uint16_t kTextUnique = 25920, kTextMinimal = 25921, kTextHelp = 25922, kTextYes = 25923, kTextNo = 25924;
constexpr uint16_t kAnd = 7;  // list 25525
constexpr size_t kElementsRoom = 1024;
constexpr uint16_t kUniqueQuestion = 0, kMinimalQuestion = 1, kMinimalSuggestion = 2;  // list 25926

// An arc links to the entity's role, not to the object that carries the name, so a second step
// leads from the role to its ent_ass.
BdObjectKey entity_of_arc(const BdValue* arc) {
  BdObjectKey part = exp_link(arc, S().arc.le_entite);
  return exp_ent_ass_of_role(&part);
}

std::string name_of(const BdValue* ea) { return exp_live(ea) ? exp_text(ea, S().ea.nom) : std::string(); }

std::vector<std::string> element_names(const BdValue* ea) {
  std::vector<std::string> names;
  for (const BdObjectKey& a : exp_related(ea, S().ea.les_attribut))
    if (exp_bool(&a, S().att.code_ident)) names.push_back(exp_text(&a, S().att.nom));
  BdObjectKey role = exp_link(ea, S().ea.le_role);
  // A relationship takes a name from every arc, with no look at code_ident: the entities it links
  // identify it, along with any identifying attributes gathered above.
  if (exp_is_relationship(ea)) {
    for (const BdObjectKey& x : exp_related(&role, S().ass.les_arc)) {
      BdObjectKey p = entity_of_arc(&x);
      names.push_back(exp_identifier_generated_name(name_of(&p)));
    }
    return names;
  }
  for (const BdObjectKey& own : exp_related(&role, S().ent.les_arc)) {
    // An entity's arc counts when it is both 1,1 and marked as part of the identifier; a 1,1
    // dependency without the mark adds nothing.
    if (!exp_arc_is_one_one(&own) || !exp_bool(&own, S().arc.code_ident)) continue;
    BdObjectKey r = exp_link(&own, S().arc.le_association);
    for (const BdObjectKey& y : exp_related(&r, S().ass.les_arc)) {
      // Arcs are compared here, not entities, so a relationship that leads back to the same entity
      // still contributes that entity's name through its other arc.
      if (same(&y, &own)) continue;
      BdObjectKey p = entity_of_arc(&y);
      names.push_back(exp_identifier_generated_name(name_of(&p)));
    }
  }
  return names;
}

// Which of the explanations of list 25925 an answer gives.
uint16_t explanation_item(const ExpIdentifierQuestion& q, bool yes) {
  // Yes gives item 0 for uniqueness and 1 for minimality; No gives 2 and 3.
  bool unique = q.question == EXP_IQ_UNIQUE;
  return yes ? (unique ? 0 : 1) : (unique ? 2 : 3);
}

std::string explanation(const ExpIdentifierQuestion& q, bool yes) {
  return exp_question_text(exp_list_text(kListExplanations, explanation_item(q, yes)),
                           {q.name.c_str(), q.elements.c_str()});
}

// The question dialog.

ExpIdentifierQuestion* record_of(pl::HWND dialog) { return exp_copy_of<ExpIdentifierQuestion>(dialog); }

// The answer must be stored before the close, because the copy is handed back when the window is
// destroyed and q must not be used after that.
void answer(pl::HWND dialog, ExpIdentifierQuestion* q, uint16_t a) {
  q->answer = a;
  win_close(dialog);
}

// The answer counts once the user accepts the explanation with OK; otherwise the question stays
// open and its record is unchanged.
void confirm(pl::HWND dialog, ExpIdentifierQuestion* q, bool yes) {
  std::string text = explanation(*q, yes);
  if (exp_question_dialog(dialog, kBanner, exp_text_resource(yes ? kTextYes : kTextNo), {text.c_str()}) ==
      EXP_BUTTON_OK)
    answer(dialog, q, yes ? EXP_DQ_YES : EXP_DQ_NO);
}

void help(pl::HWND dialog, const ExpIdentifierQuestion* q) {
  std::string yes = explanation(*q, true), no = explanation(*q, false);
  exp_message_dialog(dialog, kHelpBanner,
                     exp_question_text(exp_text_resource(kTextHelp),
                                       {q->name.c_str(), exp_article(q->name, 1), yes.c_str(), no.c_str()}));
}

int16_t question_handler(pl::HWND dialog, WinEvent* event) {
  if (event->code == FM_CREER) {
    ExpIdentifierQuestion* q = exp_keep_copy<ExpIdentifierQuestion>(dialog, event->creer.params);
    GpFontSpec helv;
    gp_font_spec_set(&helv, "Helv", 8, 0);
    dlg_set_item_font(dialog, EXP_DQ_TEXT, helv);
    // The elements are read from the model into the copy, so the caller need not supply them. This
    // has to come before the text is built, which quotes them.
    q->elements = exp_identifier_elements(&q->object, &q->element_count);
    q->text = exp_identifier_question_text(*q);
    dlg_set_item_text(dialog, EXP_DQ_TEXT, q->text.c_str());
    pl::HMENU actions = exp_menu_from_list(kListActions);
    std::string caption = exp_list_text(kListActions, 0);
    ctl_popup_set_menu(dialog, EXP_DQ_ACTIONS, 0, &actions, caption.c_str(), -1);
    exp_place_dialog(dialog);
    return 1;
  }
  ExpIdentifierQuestion* q = record_of(dialog);
  switch (event->code) {
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_DQ_BANNER) return 0;
      exp_draw_banner(dialog, EXP_DQ_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_POPUP:
      switch (event->popup.elem) {
        case EXP_IQ_CONFIRM_YES: confirm(dialog, q, true); break;
        case EXP_IQ_CONFIRM_NO: confirm(dialog, q, false); break;
        case EXP_IQ_POSTPONE: answer(dialog, q, EXP_DQ_POSTPONE); break;
        case EXP_IQ_HELP: help(dialog, q); break;
        default: break;
      }
      return 1;
    case FM_ACTION: {
      uint16_t action = event->action.action;
      // The buttons answer at once, while the popup's Yes and No go through confirm first.
      if (action == EXP_DQ_STOP || action == EXP_DQ_YES || action == EXP_DQ_NO) answer(dialog, q, action);
      return 1;
    }
    case FM_DETRUIRE: exp_give_back_copy<ExpIdentifierQuestion>(dialog); return 1;
    default: return 0;
  }
}

// The walk.

class Walk {
 public:
  Walk(MdocView* view, const BdObjectKey& model) : view_(view), model_(model) {}
  // false once the user stopped.
  bool object(const BdObjectKey& ea);

 private:
  // The identifier dialog on the object: 2 when the user stopped there, 5 otherwise.
  uint16_t change(const BdObjectKey& ea);
  // The answer to the question, except that No is replaced by the outcome of change, so the caller
  // sees Stop or Changed instead.
  uint16_t ask(const BdObjectKey& ea, uint16_t question);

  MdocView* view_;
  BdObjectKey model_;
};

uint16_t Walk::change(const BdObjectKey& ea) {
  ExpIdentifierDialog d;
  d.object = ea;
  d.model = model_;
  d.name = name_of(&ea);
  d.is_relationship = exp_is_relationship(&ea);
  d.has_identifier = static_cast<uint16_t>(exp_number(&ea, S().ea.nb_ident));
  exp_identifier_ask(view_->window, &d);
  // Leaving the dialog without stopping counts as a change even if nothing was altered, so the
  // question comes up again.
  return d.stop ? EXP_DQ_STOP : EXP_IQ_CHANGED;
}

uint16_t Walk::ask(const BdObjectKey& ea, uint16_t question) {
  ExpIdentifierQuestion q;
  q.name = name_of(&ea);
  q.object = ea;
  q.question = question;
  q.is_relationship = exp_is_relationship(&ea);
  uint16_t a = exp_identifier_question_ask(view_->window, &q);
  return a == EXP_DQ_NO ? change(ea) : a;
}

bool Walk::object(const BdObjectKey& ea) {
  // Read once, before the loop: an invalid identifier opens the identifier dialog a single time,
  // and the questions follow whatever state it was left in.
  uint16_t valid = exp_bool(&ea, S().ea.id_valide);
  uint16_t a = 0;
  do {
    if (!exp_live(&ea)) return true;
    if (!valid) {
      a = change(ea);
      if (a == EXP_DQ_STOP) return false;
      valid = 1;
      continue;
    }
    a = ask(ea, EXP_IQ_UNIQUE);
    // With the object or its identifier gone there is nothing left to verify: the loop ends, no
    // mark is written and the walk goes on to the next object.
    if (!exp_live(&ea) || exp_number(&ea, S().ea.nb_ident) == 0) a = EXP_DQ_POSTPONE;
    // In a do-while, continue jumps to the condition: Changed starts over, while Postpone, Stop
    // and a relationship's Yes leave the loop. Relationships are thus not asked about minimality.
    if (a != EXP_DQ_YES || exp_is_relationship(&ea)) continue;
    uint32_t count = 0;
    exp_identifier_elements(&ea, &count);
    // An identifier of one element cannot be reduced, so its uniqueness answer stands as the final
    // one.
    if (count > 1) {
      a = ask(ea, EXP_IQ_MINIMAL);
      if (!exp_live(&ea) || exp_number(&ea, S().ea.nb_ident) == 0) a = EXP_DQ_STOP;
    }
  } while (a == EXP_IQ_CHANGED);
  if (a == EXP_DQ_STOP) return false;
  if (a == EXP_DQ_YES && exp_live(&ea)) exp_write_bool(&ea, S().ea.id_verifie, 1);
  return true;
}

}  // namespace

// Texts.

std::string exp_identifier_elements(const BdValue* ent_ass, uint32_t* count) {
  std::vector<std::string> names = element_names(ent_ass);
  *count = static_cast<uint32_t>(names.size());
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Three names A, B and C become "A", "B" and "C"; with two names no comma appears.
    if (i > 0) out += i + 1 == names.size() ? std::string(" ") + exp_article_text(kAnd) + " " : std::string(", ");
    out += "\"" + names[i] + "\"";
  }
  // The cut is made by length and may fall inside a name; the count was taken before and still
  // covers all elements.
  if (out.size() > kElementsRoom) out = out.substr(0, kElementsRoom) + "...";
  return out;
}

std::string exp_identifier_question_text(const ExpIdentifierQuestion& q) {
  if (q.question == EXP_IQ_UNIQUE) {
    std::string text = exp_question_text(exp_list_text(kListQuestions, kUniqueQuestion),
                                         {exp_article(q.name, 1), q.name.c_str(), q.elements.c_str()});
    return exp_question_text(exp_text_resource(kTextUnique), {text.c_str()});
  }
  // The element list comes first here and the name second, unlike in the uniqueness question; the
  // order must match the placeholders of the list's text.
  std::string text =
      exp_question_text(exp_list_text(kListQuestions, kMinimalQuestion), {q.elements.c_str(), q.name.c_str()});
  std::string suggestion = exp_question_text(exp_list_text(kListQuestions, kMinimalSuggestion), {q.name.c_str()});
  return exp_question_text(exp_text_resource(kTextMinimal), {text.c_str(), suggestion.c_str()});
}

uint16_t exp_identifier_candidate(const BdValue* ent_ass, uint16_t not_verified, uint16_t verified) {
  if (exp_number(ent_ass, S().ea.nb_ident) == 0) return 0;
  // The object's own state picks the flag that decides: with not_verified 1 and verified 0, an
  // object already verified is left out.
  if (!(exp_bool(ent_ass, S().ea.id_verifie) ? verified : not_verified)) return 0;
  if (!exp_is_relationship(ent_ass)) return 1;
  if (exp_bool(ent_ass, S().ea.nom_calcule)) return 0;
  BdObjectKey role = exp_link(ent_ass, S().ea.le_role);
  // One arc with a maximum of 1 or less is enough to leave the relationship out, whatever its
  // other arcs say.
  for (const BdObjectKey& x : exp_related(&role, S().ass.les_arc))
    if (exp_connectivity_of(exp_text(&x, S().arc.conn_max), EXP_CONN_MAXIMUM) <= 1) return 0;
  return 1;
}

// The dialog.

uint16_t exp_identifier_question_ask(pl::HWND parent, ExpIdentifierQuestion* q) {
  // The handler's copy is back in q when this returns; if no answer was chosen, q keeps the one it
  // came with, by default 2, Stop.
  exp_open_question(parent, EXP_DIALOG_ASK_YES, question_handler, q);
  return q->answer;
}

// The command.

void exp_verify_identifiers(MdocView* view) {
  uint16_t not_verified = 1, verified = 0;
  if (!exp_verify_scope(view->window, EXP_DIALOG_IDENTIFIER_SCOPE, kBanner, &not_verified, &verified)) return;
  BdObjectKey model = exp_key_value(&view->repres_key);
  // Collected before the walk, since the dialogs can change the very list being read; a candidate
  // removed meanwhile is skipped by the liveness test below.
  std::vector<BdObjectKey> candidates;
  for (const BdObjectKey& ea : exp_related(&model, S().rq.les_ent_ass))
    if (exp_identifier_candidate(&ea, not_verified, verified)) candidates.push_back(ea);
  Walk walk(view, model);
  for (const BdObjectKey& ea : candidates)
    if (exp_live(&ea) && !walk.object(ea)) break;
}
