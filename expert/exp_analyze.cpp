// Analyze Names: its scope, its walk over the attributes, its progress
// window, the name checks and the name correction dialog.

#include "expert/exp_analyze.h"
#include "expert/exp_index.h"

#include <algorithm>
#include <cstring>

#include "expert/exp.h"
#include "expert/exp_dialog.h"
#include "expert/exp_names.h"
#include "expert/exp_str.h"
#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/intl.h"
#include "foundation/mm.h"
#include "foundation/res.h"
#include "graphics/gp.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "platform/msg.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "shell/mdoc_view.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/win.h"

namespace {

const ExpSchema& S() { return exp_schema; }
bool english() { return exp_language == EXP_LANGUAGE_ENGLISH; }

// These are the English ids; exp_list_text and exp_text_resource choose the language themselves.
// In French, list 25635 is read as 25635 + 30000 = 55635, so no caller here shifts an id.
constexpr uint16_t kListProgress = 25635;
constexpr uint16_t kListOwnerKinds = 25010;
constexpr uint16_t kListCaptions = 25532;
constexpr uint16_t kListActions = 25631;
constexpr uint16_t kTextExplanation = 25630;
constexpr uint16_t kTextHelp = 25632;
constexpr uint16_t kHelpCommand = 101;
constexpr uint16_t kBanner = 0;
constexpr uint16_t kNameRoom = 242;  // characters read back from the name edit, with room for its end

// Items of list 25635.
enum : uint16_t {
  // The first three must keep the values 0 to 2: progress_handler writes them by number into
  // dialog items 5 to 7.
  kToAnalyse = 0, kAnalysed = 1, kModified = 2, kCompleted = 3, kNotCompleted = 4, kSameProblem = 5,
  kSameSuggestion = 6, kNoEntityProblem = 7, kNoEntitySuggestion = 8, kNoDescriptorProblem = 9,
  kNoDescriptorSuggestion = 10, kUnanalysable = 11, kConfirm = 12
};

std::string format(uint16_t item, std::initializer_list<const char*> args) {
  return exp_question_text(exp_list_text(kListProgress, item), args);
}

// Every call takes a fresh copy of the whole word list. Empty words are passed over so that they
// cannot count as found.
bool holds_descriptor(const std::string& name) {
  for (const std::string& d : exp_descriptor_list())
    if (!d.empty() && exp_str_find(d, name) != EXP_NOT_FOUND) return true;
  return false;
}

// The names of the model's entities, in name order.
std::vector<std::string> entity_names(const BdValue* model) {
  // Relationships are left out and equal names are all kept. The comparison ignores case and
  // accents, so the relative order of names that differ only in these is not defined.
  std::vector<std::string> out;
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass))
    if (!exp_is_relationship(&ea)) out.push_back(exp_text(&ea, S().ea.nom));
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) < 0;
  });
  return out;
}

// A candidate joined to a name: an entity goes before the name in English
// and after it in French, a descriptor the other way round; the complement
// keeps its side.
std::string insert_candidate(const std::string& name, const std::string& row, const std::string& complement,
                             bool entity) {
  // Comparing the two flags covers all four cases: an entity in English gives true == true and
  // goes before, and a descriptor in French gives false == false and also goes before. The two
  // mixed cases go after.
  bool before = entity == english();
  std::string joined = before ? exp_str_join(row, name, true) : exp_str_join(name, row, true);
  return exp_name_with_complement(joined, complement);
}

// The name correction dialog.

ExpNameCorrection* record_of(pl::HWND dialog) { return exp_copy_of<ExpNameCorrection>(dialog); }

std::string edit_text(pl::HWND dialog) {
  char text[kNameRoom] = "";
  dlg_get_item_text(dialog, EXP_FIX_NAME, text, sizeof text);
  return text;
}

// Prepares the dialog from its record and leaves in it the state the other handlers need: rows for
// drawing and selection, base for joining candidates, applied for telling whether the edit has
// changed.
void fill(pl::HWND dialog, ExpNameCorrection* r) {
  pl::HMENU menu = exp_menu_from_list(kListActions);
  std::string caption = exp_list_text(kListActions, 0);
  ctl_popup_set_menu(dialog, EXP_FIX_ACTIONS, 0, &menu, caption.c_str(), -1);
  GpFontSpec helv;
  gp_font_spec_set(&helv, "Helv", 8, 0);
  dlg_set_item_font(dialog, EXP_FIX_TEXT, helv);
  // This call must come before the mode is tested below: exp_correction_text changes the mode to
  // EXP_FIX_SAME_AS_ENTITY when the name holds no descriptor, and the list must then offer
  // descriptors instead of entities.
  dlg_set_item_text(dialog, EXP_FIX_TEXT, exp_correction_text(r).c_str());
  bool entities = r->mode != EXP_FIX_SAME_AS_ENTITY;
  r->rows = entities ? entity_names(&r->model) : exp_descriptor_list();
  // The list is given only a count and draw_row fetches each text from r->rows by its index, so
  // the rows are filled first.
  dlg_list_set_count(dialog, EXP_FIX_LIST, static_cast<uint32_t>(r->rows.size()));
  dlg_set_item_text(dialog, EXP_FIX_CAPTION, exp_list_text(kListCaptions, entities ? 1 : 0).c_str());
  dlg_enable_item(dialog, EXP_FIX_CONTINUE, true);
  // Each selected row is joined to this name and not to the text in the edit, so choosing one row
  // after another replaces the candidate instead of piling them up. Modify leaves it as it is.
  r->base = r->proposed;
  std::string shown = exp_name_with_complement(r->proposed, r->complement);
  // The name lacks its entity, so the owner's row is selected and the edit already shows the owner
  // joined to the name. In English, owner "Customer" and name "Name" give the owner first.
  if (r->mode == EXP_FIX_NO_ENTITY) {
    for (size_t i = 0; i < r->rows.size(); ++i)
      if (coll_compare(r->rows[i].c_str(), r->owner_name.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) == 0)
        dlg_list_select(dialog, EXP_FIX_LIST, static_cast<int32_t>(i), true);
    shown = insert_candidate(r->proposed, r->owner_name, r->complement, true);
  }
  if (r->mode == EXP_FIX_SAME_AS_ENTITY) r->proposed = shown;
  // With entities listed, Modify is enabled from the start, so the shown suggestion can be taken
  // without typing. With descriptors listed, it waits for a row to be selected or for the text to
  // change.
  dlg_enable_item(dialog, EXP_FIX_MODIFY, entities);
  r->applied = shown;
  dlg_set_item_text(dialog, EXP_FIX_NAME, shown.c_str());
  exp_place_dialog(dialog);
  dlg_focus_item(dialog, EXP_FIX_NAME);
}

// Takes the edit's text into the record without closing the dialog: "Name (billing)" gives the
// name "Name" and the complement "billing", and a missing part becomes empty. The modified flag is
// what makes check_names have the name read again once the dialog is closed.
void modify(pl::HWND dialog, ExpNameCorrection* r) {
  std::string text = edit_text(dialog);
  ExpSplitName split = exp_split_parenthesised_name(text);
  r->proposed = split.text.value_or("");
  r->complement = split.qualifier.value_or("");
  r->modified = 1;
  // Kept trimmed because FM_EDIT compares it with the trimmed text of the edit; Modify then stays
  // disabled until the two differ.
  r->applied = exp_str_trimmed_copy(text);
  dlg_enable_item(dialog, EXP_FIX_MODIFY, false);
}

void row_selected(pl::HWND dialog, ExpNameCorrection* r) {
  // The search starts after row -1, that is at the first row. Without a valid selection the edit
  // goes back to the base name with its complement, which undoes an earlier choice.
  int32_t row = -1;
  std::string text = r->base;
  if (dlg_list_next_selected(dialog, EXP_FIX_LIST, -1, &row) && row >= 0 &&
      static_cast<size_t>(row) < r->rows.size())
    text = insert_candidate(r->base, r->rows[static_cast<size_t>(row)], r->complement,
                            r->mode != EXP_FIX_SAME_AS_ENTITY);
  else
    text = exp_name_with_complement(r->base, r->complement);
  dlg_set_item_text(dialog, EXP_FIX_NAME, text.c_str());
  // A selection only proposes a name: nothing reaches the record's proposed name until Modify or
  // the list's FM_LISTE_EXEC runs modify.
  dlg_enable_item(dialog, EXP_FIX_MODIFY, true);
}

void draw_row(pl::HWND dialog, ExpNameCorrection* r, const FmListeDessineParams& p) {
  if (p.elem < r->rows.size()) exp_draw_list_row(dialog, EXP_FIX_CAPTION, p, r->rows[p.elem]);
}

int16_t correction_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      // The record is attached here, before any event that calls record_of, and is given back at
      // FM_DETRUIRE; no pointer to it may be kept beyond that.
      fill(dialog, exp_keep_copy<ExpNameCorrection>(dialog, event->creer.params));
      return 1;
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_FIX_BANNER) return 0;
      exp_draw_banner(dialog, EXP_FIX_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_LISTE_DESSINE:
      draw_row(dialog, record_of(dialog), event->liste_dessine);
      return 1;
    case FM_LISTE_SELECT:
      row_selected(dialog, record_of(dialog));
      return 1;
    case FM_LISTE_EXEC:
      modify(dialog, record_of(dialog));
      return 1;
    case FM_EDIT: {
      ExpNameCorrection* r = record_of(dialog);
      std::string text = exp_str_trimmed_copy(edit_text(dialog));
      // Case is ignored but accents count: typing "name" over "Name" leaves Modify disabled, while
      // "Numéro" over "Numero" enables it. An empty or blank text can never be applied.
      bool differs = coll_compare(text.c_str(), r->applied.c_str(), COLL_TO_UPPER, 0) != 0;
      dlg_enable_item(dialog, EXP_FIX_MODIFY, differs && !text.empty());
      return 1;
    }
    case FM_POPUP:
      if (event->popup.elem == kHelpCommand) exp_message_dialog(dialog, kBanner, exp_text_resource(kTextHelp));
      return 1;
    case FM_ACTION: {
      ExpNameCorrection* r = record_of(dialog);
      switch (event->action.action) {
        case EXP_FIX_MODIFY: modify(dialog, r); return 1;
        // The flag is set before the window closes, because the record is given back while the
        // window is being destroyed.
        case EXP_FIX_STOP: r->stop = 1; win_close(dialog); return 1;
        case EXP_FIX_CONTINUE: win_close(dialog); return 1;
        default: return 1;
      }
    }
    case FM_DETRUIRE:
      exp_give_back_copy<ExpNameCorrection>(dialog);
      return 1;
    default: return 0;
  }
}

}  // namespace

// Besides building the text, this settles the mode: a name without a descriptor turns either of
// the other two modes into EXP_FIX_SAME_AS_ENTITY. Callers that depend on the mode must read it
// afterwards, as fill does.
std::string exp_correction_text(ExpNameCorrection* c) {
  std::string kind = exp_list_text(kListOwnerKinds, c->owner_is_relationship ? 1 : 0);
  std::string shown = exp_name_with_complement(c->proposed, c->complement);
  std::string problem, suggestion;
  const char* name = c->proposed.c_str();
  const char* owner = c->owner_name.c_str();
  if (c->mode == EXP_FIX_SAME_AS_ENTITY) {
    problem = format(kSameProblem, {shown.c_str(), name});
    suggestion = format(kSameSuggestion, {name, owner, name});
  } else {
    bool descriptor = holds_descriptor(c->proposed);
    // The texts about a missing entity need both the EXP_FIX_NO_ENTITY check and a descriptor in
    // the name; every other case on this branch takes the descriptor texts.
    bool named_problem = descriptor && c->mode == EXP_FIX_NO_ENTITY;
    if (!descriptor) c->mode = EXP_FIX_SAME_AS_ENTITY;
    problem = format(named_problem ? kNoEntityProblem : kNoDescriptorProblem, {name});
    suggestion = named_problem ? format(kNoEntitySuggestion, {name, owner, name})
                               : format(kNoDescriptorSuggestion, {name, owner});
    // The mode can still be EXP_FIX_NOT_CONFIRMED only if a descriptor was found, since the mode
    // was changed above otherwise. The finished suggestion then becomes an argument of the
    // confirmation text.
    if (c->mode == EXP_FIX_NOT_CONFIRMED) suggestion = format(kConfirm, {suggestion.c_str(), name});
  }
  return exp_question_text(exp_text_resource(kTextExplanation),
                           {kind.c_str(), owner, c->attribute_name.c_str(), shown.c_str(), problem.c_str(),
                            suggestion.c_str()});
}

// The dialog is modal, so on return the caller can read in *c whether the user modified the name
// or stopped.
void exp_name_correction_dialog(pl::HWND parent, ExpNameCorrection* c) {
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(EXP_DIALOG_NAME_CORRECTION), WIN_DLG_MODAL, correction_handler,
                  EXP_COPY_BYTES, c);
}

// The walk.

namespace {

struct Scope {
  // The defaults are also the scope of a run that is not interactive: attributes not yet analysed,
  // and no others by choice.
  uint16_t not_analysed = 1, analysed = 0, cancelled = 0;
};

// The progress block the progress dialog shares with the walk.
struct Progress {
  // The dialog holds only a pointer to this block, which lives on the stack of walk. The handler
  // writes stop and closed while messages are dispatched, and walk reads them between attributes.
  uint32_t analysed = 0, modified = 0, to_analyse = 0;
  uint16_t stop = 0, closed = 0;
};

int16_t scope_handler(pl::HWND dialog, WinEvent* event) {
  Scope* s = nullptr;
  if (event->code == FM_CREER) {
    s = static_cast<Scope*>(event->creer.params);
    // What is stored is the pointer itself, hence the address of s and the size of a pointer,
    // which matches the sizeof(Scope*) reserved when the dialog is opened. The answers go straight
    // into the caller's Scope.
    win_set_data(dialog, 0, sizeof s, &s);
    dlg_set_check(dialog, EXP_SCOPE_NOT_ANALYSED, 1);
    exp_place_dialog(dialog);
    return 1;
  }
  win_get_data(dialog, 0, sizeof s, &s);
  switch (event->code) {
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != 6) return 0;
      exp_draw_banner(dialog, 6, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_ACTION:
      if (event->action.action == EXP_SCOPE_ANALYZE) {
        dlg_get_check(dialog, EXP_SCOPE_NOT_ANALYSED, &s->not_analysed);
        dlg_get_check(dialog, EXP_SCOPE_ANALYSED, &s->analysed);
        win_close(dialog);
      } else if (event->action.action == EXP_BUTTON_CANCEL) {
        s->cancelled = 1;
        win_close(dialog);
      }
      return 1;
    default: return 0;
  }
}

int16_t progress_handler(pl::HWND dialog, WinEvent* event) {
  Progress* p = nullptr;
  if (event->code == FM_CREER) {
    p = static_cast<Progress*>(event->creer.params);
    win_set_data(dialog, 0, sizeof p, &p);
    for (uint16_t i = 0; i < 3; ++i) dlg_set_item_text(dialog, static_cast<uint16_t>(5 + i), exp_list_text(kListProgress, i).c_str());
    dlg_set_item_text(dialog, EXP_PROGRESS_RESULT, "");
    // OK stays disabled while attributes are analysed; walk enables it, and disables Stop, once
    // the loop is over.
    dlg_enable_item(dialog, EXP_PROGRESS_OK, false);
    exp_place_dialog(dialog);
    return 1;
  }
  win_get_data(dialog, 0, sizeof p, &p);
  switch (event->code) {
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != 1) return 0;
      exp_draw_banner(dialog, 1, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_ACTION:
      // Stop only raises a flag. The walk notices it after the current attribute, so an attribute
      // is never left half stored by it.
      if (event->action.action == EXP_PROGRESS_STOP) p->stop = 1;
      if (event->action.action == EXP_PROGRESS_OK) {
        p->stop = 1;
        win_close(dialog);
      }
      return 1;
    case FM_DETRUIRE: p->closed = 1; return 1;
    default: return 0;
  }
}

void show_counts(pl::HWND dialog, const Progress& p) {
  dlg_set_item_text(dialog, EXP_PROGRESS_TO_ANALYSE, std::to_string(p.to_analyse).c_str());
  dlg_set_item_text(dialog, EXP_PROGRESS_ANALYSED, std::to_string(p.analysed).c_str());
  dlg_set_item_text(dialog, EXP_PROGRESS_MODIFIED, std::to_string(p.modified).c_str());
}

// Waits for the user to close the dialog, letting every message through.
void wait_until_closed(pl::HWND dialog, const Progress& p) {
  pl::MSG msg;
  // The handler sets p.closed during the dispatch below, although p is const here. The window is
  // tested too, so the loop also ends if it is already gone.
  while (!p.closed && win_exists(dialog)) {
    if (!pl::GetMessage(&msg, 0, 0, 0)) {
      // WM_QUIT has been taken off the queue by this loop, so it is posted again for the outer
      // message loop to end on.
      pl::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // IsDialogMessage has already dispatched a message it accepts; handling it again below would
    // deliver it twice.
    if (pl::IsDialogMessage(dialog, &msg)) continue;
    pl::TranslateMessage(&msg);
    pl::DispatchMessage(&msg);
  }
}

// The key is tested first, so an attribute without a live owner counts as not owned by an entity
// and its link is never followed.
bool owner_is_entity(const BdValue* owner) { return exp_live(owner) && !exp_is_relationship(owner); }

bool in_scope_count(const BdValue* a, const Scope& s) {
  uint16_t done = exp_bool(a, S().att.analyse);
  // An attribute outside the chosen states still counts when its name is unconfirmed and its owner
  // is an entity. With the default scope, an analysed attribute of an entity with nom_signif 0 is
  // counted.
  if ((s.not_analysed && !done) || (s.analysed && done)) return true;
  BdObjectKey owner = exp_link(a, S().att.le_ent_ass);
  return !exp_bool(a, S().att.nom_signif) && owner_is_entity(&owner);
}

bool skipped(const BdValue* a, const Scope& s) {
  // Computed names are never analysed, whatever the scope.
  if (exp_bool(a, S().att.nom_calcule)) return true;
  uint16_t done = exp_bool(a, S().att.analyse);
  BdObjectKey owner = exp_link(a, S().att.le_ent_ass);
  // An analysed attribute outside the scope is still visited if its name is unconfirmed and its
  // owner is an entity, so that the user can be asked about it.
  if (done && !s.analysed) return exp_bool(a, S().att.nom_signif) || !owner_is_entity(&owner);
  return !done && !s.not_analysed;
}

// One attribute being analysed.
struct Analysis {
  BdObjectKey attribute, owner, model;
  // stored is the name as it was when the analysis began, kept for messages and for telling
  // whether it changed. current is the text to parse next, which Modify replaces, and parsed is
  // always the reading of current.
  std::string owner_name, stored;
  ExpParsedName parsed;
  std::string current;
  pl::HWND parent;
  uint16_t stop = 0;
  // The questions answered about this attribute, each a check and the
  // name it asked about: none is asked again about the same name.
  std::vector<std::pair<uint16_t, std::string>> answered;

  // Names are compared without their complement and without regard to case, so changing only these
  // does not bring the same question back.
  bool asked(uint16_t mode) const {
    for (const auto& a : answered)
      if (a.first == mode && coll_compare(a.second.c_str(), parsed.name.c_str(), COLL_TO_UPPER, 0) == 0) return true;
    return false;
  }
  // Shows the question of the check and records it; false when the user stopped.
  bool ask(uint16_t mode, ExpNameCorrection* c) {
    exp_name_correction_dialog(parent, c);
    // The check is recorded as the caller named it, not from c->mode, which the dialog may have
    // changed. Otherwise asked would not recognise it on the next reading.
    answered.emplace_back(mode, parsed.name);
    if (c->stop) stop = 1;
    return !c->stop;
  }
};

ExpNameCorrection correction_of(const Analysis& an, uint16_t mode) {
  ExpNameCorrection c;
  c.owner_name = an.owner_name;
  c.proposed = an.parsed.name;
  c.attribute_name = an.stored;
  c.complement = an.parsed.complement;
  c.current = an.current;
  c.mode = mode;
  c.owner_is_relationship = exp_is_relationship(&an.owner);
  c.model = an.model;
  return c;
}

// Runs in its own transaction, so the confirmation remains even if the user stops at a later
// question or the name turns out to be unanalysable.
void confirm(const Analysis& an) {
  bd_trans_begin();
  exp_write_bool(&an.attribute, S().att.nom_signif, 1);
  bd_trans_end();
}

// The three checks; true when the name must be read again. Continue keeps
// the name as it stands and goes on; Modify gives a new name, read again
// and checked again, but no check asks twice about one name.
bool check_names(Analysis* an) {
  // False means either that the name is settled or that the user stopped; analyse tells the two
  // apart by an->stop.
  ExpNameLookup lookup = exp_model_name_lookup(&an->model);
  if (lookup.names_ent_ass(an->parsed.name) && !an->asked(EXP_FIX_SAME_AS_ENTITY)) {
    ExpNameCorrection c = correction_of(*an, EXP_FIX_SAME_AS_ENTITY);
    if (!an->ask(EXP_FIX_SAME_AS_ENTITY, &c)) return false;
    if (c.modified) {
      an->current = exp_name_with_complement(c.proposed, c.complement);
      // Confirming here also keeps the EXP_FIX_NOT_CONFIRMED question from being asked about the
      // new name, since that check applies only while nom_signif is 0.
      confirm(*an);
      return true;
    }
    if (c.complement.empty()) an->parsed.complement.clear();
    confirm(*an);
  }
  const std::vector<ExpNameWord>& w = an->parsed.words;
  // No words at all counts as one word. A single entity word that is also the name of an entity or
  // relationship is excepted, because the first check has already dealt with it.
  bool one_word = w.size() <= 1 && !(w.size() == 1 && w[0].kind == EXP_WORD_ENTITY && lookup.names_ent_ass(an->parsed.name));
  // At most one of these two questions is asked per reading: whichever applies first ends the
  // function, with false for Continue and true for Modify.
  for (uint16_t mode : {EXP_FIX_NO_ENTITY, EXP_FIX_NOT_CONFIRMED}) {
    bool applies = mode == EXP_FIX_NO_ENTITY ? one_word : !exp_bool(&an->attribute, S().att.nom_signif);
    if (!applies || an->asked(mode)) continue;
    ExpNameCorrection c = correction_of(*an, mode);
    if (!an->ask(mode, &c)) return false;
    confirm(*an);
    if (!c.modified) return false;
    an->current = exp_name_with_complement(c.proposed, c.complement);
    return true;
  }
  return false;
}

// Writes the analysed name, or gives the name's common item to the
// attribute of the owner that already bears it and deletes this one.
void store_analysed_name(const Analysis& an) {
  // Runs after exp_store_name_words. The whole outcome, whether a rename or a merge into another
  // attribute, is one transaction.
  std::string name = exp_str_trimmed_copy(an.parsed.name), complement = exp_str_trimmed_copy(an.parsed.complement);
  std::string stored = exp_name_with_complement(name, complement);
  const MetaAttributeRecord* item = bd_class_attr_by_name(S().c_attribut, "le_item_commun");
  bd_trans_begin();
  for (const BdObjectKey& other : exp_related(&an.owner, S().ea.les_attribut)) {
    // The names must match exactly, case and complement included, and the attribute itself is
    // passed over, or it would be merged into itself and deleted.
    if (bd_key_handle(&other) == bd_key_handle(&an.attribute) || exp_text(&other, S().att.nom) != stored) continue;
    BdObjectKey common = exp_link(&an.attribute, item);
    // Without a live common item to hand over, the other attribute keeps the one it has.
    if (exp_live(&common)) exp_write_link(&other, item, &common);
    // The word links are deleted before the attribute, while they can still be reached from it.
    // They include those just written by exp_store_name_words.
    for (const BdObjectKey& use : exp_related(&an.attribute, bd_class_attr_by_name(S().c_attribut, "les_mot_attr")))
      bd_op(bd_detruire, &use);
    bd_op(bd_detruire, &an.attribute);
    bd_trans_end();
    return;
  }
  exp_write_text(&an.attribute, S().att.nom, stored.c_str());
  // An absent complement is written as null, not as an empty text, and role_calcule becomes 1. For
  // "Name (billing)", nom_role becomes "billing" and role_calcule 0.
  if (complement.empty()) {
    BdValueRoom none{};
    none.null = 1;
    bd_op(bd_modifier, &an.attribute, S().att.nom_role, &none);
  } else {
    exp_write_text(&an.attribute, S().att.nom_role, complement.c_str());
  }
  exp_write_bool(&an.attribute, S().att.role_calcule, complement.empty());
  exp_write_bool(&an.attribute, S().att.analyse, 1);
  bd_trans_end();
}

// Analyses one attribute; false when it was not analysed.
bool analyse(Analysis* an) {
  // Each turn parses the current name and leaves the loop unless the user gave a new one. An
  // attribute whose owner is not an entity is parsed once and stored without any question.
  for (;;) {
    an->parsed = exp_parse_attribute_name(an->current, an->owner_name, exp_model_name_lookup(&an->model));
    if (an->parsed.failed) {
      std::string text = format(kUnanalysable, {an->stored.c_str(), an->owner_name.c_str()});
      dlg_alert(nullptr, text.c_str(), DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
      return false;
    }
    if (!owner_is_entity(&an->owner) || !check_names(an)) break;
  }
  // A stop leaves the words and the name unwritten. As walk has already cleared the analysed mark,
  // the attribute remains to be analysed.
  if (an->stop) return false;
  exp_store_name_words(&an->attribute, &an->owner, &an->model, an->parsed.words);
  store_analysed_name(*an);
  return true;
}

uint16_t walk(MdocView* view, const Scope& scope) {
  BdObjectKey model = exp_key_value(&view->repres_key);
  const MetaAttributeRecord* les_attribut = bd_class_attr_by_name(S().c_repres_quills, "les_attribut");
  Progress p;
  // The total is counted in a pass of its own before anything changes, because the analysis alters
  // the very marks the count reads.
  for (const BdObjectKey& a : exp_related(&model, les_attribut))
    if (in_scope_count(&a, scope)) ++p.to_analyse;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, view->window, exp_text_id(EXP_DIALOG_ANALYZE_PROGRESS), WIN_DLG_BLOCKING,
                  progress_handler, sizeof(Progress*), &p);
  show_counts(dialog, p);
  bool stopped = false;
  // Errors are held until the progress window is gone, because its handler keeps a pointer to p,
  // which dies with this function.
  ErrCode code = err_catch([&] {
    if (p.to_analyse == 0) return;
    for (const BdObjectKey& a : exp_related(&model, les_attribut)) {
      // The loop runs over a copy of the link, so a key in it may no longer name a live object
      // once attributes have been deleted.
      if (!exp_live(&a) || skipped(&a, scope)) continue;
      // The mark is cleared first and set again only by store_analysed_name. An attribute analysed
      // before but stopped or failed now therefore counts as not analysed in the next run.
      if (exp_bool(&a, S().att.analyse)) {
        bd_trans_begin();
        exp_write_bool(&a, S().att.analyse, 0);
        bd_trans_end();
      }
      ++p.analysed;
      Analysis an;
      an.attribute = a;
      an.owner = exp_link(&a, S().att.le_ent_ass);
      an.model = model;
      an.owner_name = exp_text(&an.owner, S().ea.nom);
      an.stored = an.current = exp_text(&a, S().att.nom);
      an.parent = dialog;
      if (!analyse(&an)) --p.analysed;
      if (an.stop) p.stop = 1;
      // An attribute merged into another one is gone and is treated as unchanged, so it does not
      // count as modified. Neither does a change of case alone.
      std::string now = exp_live(&a) ? exp_text(&a, S().att.nom) : an.stored;
      if (!p.stop && coll_compare(now.c_str(), an.stored.c_str(), COLL_TO_UPPER, 0) != 0) ++p.modified;
      show_counts(dialog, p);
      // This lets a click on Stop reach progress_handler, so it must come before the test of
      // p.stop below.
      win_pump_messages(dialog);
      exp_pool_purge();
      if (p.stop) break;
    }
  });
  if (code) {
    if (win_exists(dialog)) win_destroy(dialog);
    err_raise(code);
  }
  stopped = p.stop;
  // Settled before OK is enabled, because OK sets stop as well. One unanalysable name is enough
  // for 0, while a run with nothing to analyse gives 0 == 0 and counts as completed.
  uint16_t result = !stopped && p.analysed == p.to_analyse;
  if (win_exists(dialog) && !p.closed) {
    show_counts(dialog, p);
    dlg_enable_item(dialog, EXP_PROGRESS_OK, true);
    dlg_enable_item(dialog, EXP_PROGRESS_STOP, false);
    dlg_set_item_text(dialog, EXP_PROGRESS_RESULT, exp_list_text(kListProgress, result ? kCompleted : kNotCompleted).c_str());
    app_beep();
    wait_until_closed(dialog, p);
  }
  bd_log_clear();
  return result;
}

}  // namespace

// Without interaction only the scope dialog is left out: the progress window still opens and waits
// to be closed. A cancelled scope answers 0, as an incomplete run does.
uint16_t exp_analyze_names(MdocView* view, uint16_t interactive) {
  Scope scope;
  if (interactive) {
    pl::HWND dialog = 0;
    win_open_dialog(&dialog, view->window, exp_text_id(EXP_DIALOG_ANALYZE_SCOPE), WIN_DLG_MODAL, scope_handler,
                    sizeof(Scope*), &scope);
    if (scope.cancelled) return 0;
  }
  pl::HCURSOR previous = pl::SetCursor(app_wait_cursor);
  uint16_t result = 0;
  ErrCode code = err_catch([&] {
    // Held for the whole walk so that its repeated name lookups can use an index on long lists; it
    // ends before the cursor is restored.
    ExpIndexScope names;
    result = walk(view, scope);
  });
  // The error is caught so that the previous cursor comes back on failure too, and is then raised
  // again for the caller.
  pl::SetCursor(previous);
  if (code) err_raise(code);
  return result;
}

// Descriptor words.

std::vector<std::string> exp_descriptor_list() {
  std::vector<std::string> out;
  // Without the word array the list is empty, so holds_descriptor finds nothing and the descriptor
  // rows of the dialog are empty.
  if (!exp_descriptor_words) return out;
  uint32_t n = arr_count(exp_descriptor_words);
  // One byte longer than an element: a word that fills all 240 bytes has no end of its own, and
  // the zero in the last byte supplies it.
  std::vector<char> word(EXP_DESCRIPTOR_TEXT + 1, '\0');
  for (uint32_t i = 0; i < n; ++i) {
    arr_get(exp_descriptor_words, i, word.data(), 1);
    word[EXP_DESCRIPTOR_TEXT] = '\0';
    out.emplace_back(word.data());
  }
  return out;
}
