// Normalize Model: the driver, its step dialog and its progress dialog.

#include "expert/exp_normalize.h"

#include <string>

#include "expert/exp.h"
#include "expert/exp_analyze.h"
#include "expert/exp_dialog.h"
#include "expert/exp_find.h"
#include "expert/exp_index.h"
#include "expert/exp_reshape.h"
#include "expert/exp_verify_rel.h"
#include "objectdb/object.h"
#include "shell/mdoc_view.h"
#include "shell/shell_hooks.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/win.h"

namespace {

// Runs the chosen normalisation steps over a window's model, from the first questions to the
// restoring of the global flags. exp_normalize_model has the names analysed, gets the choice from
// choose_steps, opens the progress dialog and hands over to run_steps. The dialog handler and the
// steps talk through exp_stop_requested: a click sets it while messages are pumped, and it is
// tested before a step starts. exp_batch_running and exp_active_flag hold for the length of the
// run and are put back whether it ends normally or by an error.
const ExpSchema& S() { return exp_schema; }

constexpr uint16_t kListQuestions = 25645;
constexpr uint16_t kListSteps = 25646;
constexpr uint16_t kBanner = 1;  // list 25531: "Normalize Model"

// Items of list 25645.
enum : uint16_t { kAnalyzeFirst = 0, kNotCompleted = 1, kWarningTitle = 2, kConfirm = 3, kCannotUndo = 4 };

const MetaAttributeRecord* model_attributes() { return bd_class_attr_by_name(S().c_repres_quills, "les_attribut"); }

// Stops at the first attribute not yet analysed; a model without attributes counts as analysed.
bool names_analysed(const BdValue* model) {
  for (const BdObjectKey& a : exp_related(model, model_attributes()))
    if (!exp_bool(&a, S().att.analyse)) return false;
  return true;
}

void not_completed_alert() {
  std::string text = exp_list_text(kListQuestions, kNotCompleted);
  dlg_alert(nullptr, text.c_str(), DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
}

// Shows the step's caption and lets the Stop button through.
void caption(pl::HWND progress, uint16_t item) {
  dlg_set_item_text(progress, EXP_NORM_CAPTION, exp_list_text(kListSteps, item).c_str());
  exp_step_pump(progress);
}

using Step = uint16_t (*)(pl::HWND, const BdValue*);

// A step of a group: run when chosen and nobody stopped; its answer says
// whether to stop.
void run_step(pl::HWND progress, const BdValue* model, const ExpNormalizeChoice& c, uint16_t item, Step step) {
  // The item is also the index into run, so it must stay below EXP_STEP_COUNT; EXP_STEP_CLEANUP,
  // which is 10, serves only as a caption.
  if (!c.run[item] || exp_stop_requested) return;
  caption(progress, item);
  // Tested again because caption pumps messages, and a click on Stop may have come in since the
  // first test.
  if (exp_stop_requested) return;
  // The answer replaces the flag, so a step during which Stop was pressed has to return nonzero
  // for the run to end.
  exp_stop_requested = step(progress, model);
}

// The query runs after a stop too, since the steps already done have changed the model; only then
// does it get a caption of its own.
void cleanup(pl::HWND progress, const BdValue* model) {
  if (exp_stop_requested) caption(progress, EXP_STEP_CLEANUP);
  exp_cleanup_query(model);
}

void run_steps(pl::HWND progress, const BdValue* model, const ExpNormalizeChoice& c) {
  exp_cleanup_query(model);
  run_step(progress, model, c, EXP_STEP_FIND_ENTITIES, exp_find_entities_step);
  run_step(progress, model, c, EXP_STEP_FIND_RELATIONSHIPS, exp_find_relationships_step);
  run_step(progress, model, c, EXP_STEP_VIRTUAL, exp_treat_virtual_entities_step);
  cleanup(progress, model);
  run_step(progress, model, c, EXP_STEP_TRANSFORM, exp_transform_entities_step);
  run_step(progress, model, c, EXP_STEP_MERGE, exp_merge_entities_step);
  if (c.run[EXP_STEP_NEW_RELATIONSHIPS] && !exp_stop_requested) caption(progress, EXP_STEP_NEW_RELATIONSHIPS);
  if (c.run[EXP_STEP_NORMALIZE_RELATIONSHIPS] && !exp_stop_requested) {
    caption(progress, EXP_STEP_NORMALIZE_RELATIONSHIPS);
    exp_normalize_relationships_step(model);
  }
  cleanup(progress, model);
  if (c.run[EXP_STEP_NORMALIZE_ATTRIBUTES] && !exp_stop_requested) {
    caption(progress, EXP_STEP_NORMALIZE_ATTRIBUTES);
    exp_normalize_attributes_step(model);
  }
  run_step(progress, model, c, EXP_STEP_VERIFY_RELATIONSHIPS, exp_verify_relationships_step);
}

// Asks which steps to run, or for the plain confirmation; false ends the command.
bool choose_steps(MdocView* view, ExpNormalizeChoice* c) {
  if (exp_show_normalize_steps) {
    pl::HWND dialog = 0;
    // The dialog is given the address of the choice, not a copy, and fills it in directly. It is
    // modal, so the caller's structure outlives it.
    win_open_dialog(&dialog, view->window, exp_text_id(EXP_DIALOG_NORMALIZE_STEPS), WIN_DLG_MODAL,
                    exp_normalize_steps_proc, sizeof(ExpNormalizeChoice*), c);
    // button starts as EXP_STEPS_CANCEL, so a dialog closed in some other way than by Normalize
    // also ends the command.
    return c->button == EXP_STEPS_NORMALIZE;
  }
  // What the run deletes and that it cannot be undone is said before the
  // question, so that nobody answers Yes without knowing it.
  std::string title = exp_list_text(kListQuestions, kWarningTitle);
  std::string text = exp_list_text(kListQuestions, kCannotUndo) + " " + exp_list_text(kListQuestions, kConfirm);
  if (dlg_alert(title.c_str(), text.c_str(), DLG_ICON_WARNING, DLG_BUTTONS_YES_NO, DLG_NO) != DLG_YES) return false;
  for (uint16_t& step : c->run) step = 1;
  return true;
}

}  // namespace

// The dialogs.

int16_t exp_normalize_steps_proc(pl::HWND dialog, WinEvent* event) {
  ExpNormalizeChoice* c = nullptr;
  if (event->code == FM_CREER) {
    c = static_cast<ExpNormalizeChoice*>(event->creer.params);
    // What is stored is the pointer itself, hence the size of c; later events read it back to
    // reach the caller's choice.
    win_set_data(dialog, 0, sizeof c, &c);
    for (uint16_t box = 1; box <= EXP_STEP_COUNT; ++box) dlg_set_check(dialog, box, 1);
    exp_place_dialog(dialog);
    return 1;
  }
  win_get_data(dialog, 0, sizeof c, &c);
  switch (event->code) {
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_STEPS_BANNER) return 0;
      exp_draw_banner(dialog, EXP_STEPS_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_ACTION:
      if (event->action.action == EXP_STEPS_NORMALIZE) {
        // Box numbers start at 1 and steps at 0, so box 4 fills run[3], the Transform step. The
        // boxes are read only here, so Cancel leaves run untouched.
        for (uint16_t box = 1; box <= EXP_STEP_COUNT; ++box) dlg_get_check(dialog, box, &c->run[box - 1]);
        c->button = EXP_STEPS_NORMALIZE;
        win_close(dialog);
      } else if (event->action.action == EXP_STEPS_CANCEL) {
        c->button = EXP_STEPS_CANCEL;
        win_close(dialog);
      }
      return 1;
    default: return 0;
  }
}

int16_t exp_normalize_progress_proc(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      dlg_set_item_text(dialog, EXP_NORM_CAPTION, "");
      exp_place_dialog(dialog);
      return 1;
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_NORM_BANNER) return 0;
      exp_draw_banner(dialog, EXP_NORM_BANNER, exp_list_text(EXP_LIST_BANNERS, kBanner).c_str());
      return 1;
    case FM_ACTION:
      // The handler only records the click; the window is destroyed by exp_normalize_model, once
      // the steps have returned.
      exp_stop_requested = event->action.action == EXP_NORM_STOP;
      return 1;
    default: return 0;
  }
}

// The steps of their own.

void exp_normalize_attributes_step(const BdValue* model) {
  if (!exp_normalize_repetitive_attribute) return;
  // The list is made before the first call, and the hook may change the model, so a key is checked
  // to be still live before its flag is read.
  for (const BdObjectKey& a : exp_related(model, model_attributes()))
    if (exp_live(&a) && exp_bool(&a, S().att.repetitive)) exp_normalize_repetitive_attribute(&a);
}

// The driver.

uint16_t exp_names_analysed_or_analyse(MdocView* view) {
  BdObjectKey model = exp_key_value(&view->repres_key);
  if (names_analysed(&model)) return 1;
  std::string text = exp_list_text(kListQuestions, kAnalyzeFirst);
  if (dlg_alert(nullptr, text.c_str(), DLG_ICON_WARNING, DLG_BUTTONS_YES_NO, DLG_YES) != DLG_YES) return 0;
  // The names are not checked a second time; the answer of the analysis decides whether the
  // command goes on.
  return exp_analyze_names(view, 0) ? 1 : 0;
}

void exp_normalize_model(MdocView* view) {
  BdObjectKey model = exp_key_value(&view->repres_key);
  // Both questions come before any flag is touched, so a refusal here or in choose_steps can
  // simply return.
  if (!exp_names_analysed_or_analyse(view)) return;
  ExpNormalizeChoice choice;
  if (!choose_steps(view, &choice)) return;
  // Saved outside the caught block so that the value can be put back on both ways out.
  uint16_t warnings = exp_active_flag;
  pl::HWND progress = 0;
  ErrCode code = err_catch([&] {
    exp_batch_running = 1;
    exp_active_flag = 0;
    // Clears a Stop left from an earlier run, which would otherwise make run_step skip all its
    // steps.
    exp_stop_requested = 0;
    win_open_dialog(&progress, view->window, exp_text_id(EXP_DIALOG_NORMALIZE_PROGRESS), WIN_DLG_BLOCKING,
                    exp_normalize_progress_proc, 0, nullptr);
    exp_step_pump(progress);
    ExpIndexScope names;
    run_steps(progress, &model, choice);
    win_destroy(progress);
    // Marks the window as gone, so that an error raised by the lines below does not lead to its
    // being destroyed twice.
    progress = 0;
    // A stop is not an error: the user is told, and the undo log is still emptied. An error leaves
    // the block before that line.
    if (exp_stop_requested) not_completed_alert();
    bd_log_clear();
  });
  // An error ends the batch as well: left on, the words' triggers would keep
  // unused words and the warnings would stay silent for good.
  exp_active_flag = warnings;
  exp_batch_running = 0;
  if (code) {
    // The error may have come before the dialog was opened or after it was closed, so both the
    // handle and the window are tested.
    if (progress && win_exists(progress)) win_destroy(progress);
    not_completed_alert();
    err_raise(code);
  }
}
