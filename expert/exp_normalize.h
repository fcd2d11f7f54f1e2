// exp_normalize: Normalize Model, the command that runs the normaliser's
// steps over the model of a diagram window.
//
// The driver checks that the names were analysed, asks for confirmation
// (or, while the hidden step choice is on, which steps to run), then runs
// the chosen steps in a fixed order under a progress dialog with a Stop
// button, with the Cleanup query before the first group and after each
// group. Every step makes its own transactions, so the model changes step
// by step and nothing is rolled back when the run stops or fails; the undo
// log is emptied at the end, so a normalisation is never an undoable step.
// Start with exp_normalize_model.
#pragma once

#include <cstdint>

#include "objectdb/value.h"
#include "platform/types.h"

struct MdocView;

constexpr uint16_t EXP_CMD_NORMALIZE = 2052;
constexpr uint16_t EXP_DIALOG_NORMALIZE_STEPS = 25510;
constexpr uint16_t EXP_DIALOG_NORMALIZE_PROGRESS = 25511;

// The steps, as items of list 25646; item 10 is the Cleanup caption.
constexpr uint16_t EXP_STEP_COUNT = 10;
enum : uint16_t {
  EXP_STEP_FIND_ENTITIES = 0, EXP_STEP_FIND_RELATIONSHIPS = 1, EXP_STEP_VIRTUAL = 2, EXP_STEP_TRANSFORM = 3,
  EXP_STEP_MERGE = 4, EXP_STEP_NEW_RELATIONSHIPS = 5, EXP_STEP_NORMALIZE_RELATIONSHIPS = 6,
  EXP_STEP_NORMALIZE_ATTRIBUTES = 7, EXP_STEP_VERIFY_RELATIONSHIPS = 8, EXP_STEP_CLARIFY = 9, EXP_STEP_CLEANUP = 10
};

// Controls of the step dialog: boxes 1 to 10 (step n - 1), the buttons, the banner.
constexpr uint16_t EXP_STEPS_NORMALIZE = 11, EXP_STEPS_CANCEL = 12, EXP_STEPS_BANNER = 13;
// Controls of the progress dialog.
constexpr uint16_t EXP_NORM_BANNER = 1, EXP_NORM_STOP = 2, EXP_NORM_CAPTION = 3;

// The choice of the step dialog: 1 for each step to run, and the button
// that closed it.
struct ExpNormalizeChoice {
  uint16_t run[EXP_STEP_COUNT] = {};
  uint16_t button = EXP_STEPS_CANCEL;
};

// The normalisation of one repetitive attribute into an entity of its
// own (exp_depend.h sets it); while it is null, Normalize Attributes leaves
// the attributes as they are.
extern void (*exp_normalize_repetitive_attribute)(const BdValue* attribute);

// 1 when every attribute name of the view's model was analysed, or the
// user agreed to analyse them and the analysis ran to its end.
uint16_t exp_names_analysed_or_analyse(MdocView* view);
// Normalize Model on the view's model; raises what a step raised, after
// telling the user that the normalisation was not completed.
void exp_normalize_model(MdocView* view);
// Runs the repetitive-attribute normalisation on every repetitive attribute of the model.
void exp_normalize_attributes_step(const BdValue* model);
// The handlers of the step dialog (modal) and the progress dialog (modeless).
int16_t exp_normalize_steps_proc(pl::HWND dialog, struct WinEvent* event);
int16_t exp_normalize_progress_proc(pl::HWND dialog, struct WinEvent* event);
