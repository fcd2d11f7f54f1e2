// exp_analyze: Analyze Names, the command that rewrites the names of a
// model's attributes into descriptor words and the name of what they
// describe, and the name correction dialog it asks doubtful names in.
//
// The walk reads every attribute in scope (exp_names.h), asks the user
// about a name that equals an entity's, that names no entity, or that was
// never confirmed, records the words of the name and writes the analysed
// name with its complement. Each change is its own transaction; the undo
// log is emptied at the end, so the analysis is not an undoable step. Start
// with exp_analyze_names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectdb/value.h"
#include "platform/types.h"

struct MdocView;

constexpr uint16_t EXP_CMD_ANALYZE_NAMES = 2051;
constexpr uint16_t EXP_DIALOG_ANALYZE_SCOPE = 25500;
constexpr uint16_t EXP_DIALOG_ANALYZE_PROGRESS = 25502;
constexpr uint16_t EXP_DIALOG_NAME_CORRECTION = 25509;

// Controls of the scope dialog.
constexpr uint16_t EXP_SCOPE_NOT_ANALYSED = 1, EXP_SCOPE_ANALYSED = 4, EXP_SCOPE_ANALYZE = 3;
// Controls of the progress dialog.
constexpr uint16_t EXP_PROGRESS_STOP = 2, EXP_PROGRESS_OK = 3, EXP_PROGRESS_RESULT = 11;
constexpr uint16_t EXP_PROGRESS_TO_ANALYSE = 8, EXP_PROGRESS_ANALYSED = 9, EXP_PROGRESS_MODIFIED = 10;
// Controls of the name correction dialog.
constexpr uint16_t EXP_FIX_TEXT = 1, EXP_FIX_STOP = 2, EXP_FIX_NAME = 3, EXP_FIX_ACTIONS = 4,
                   EXP_FIX_CONTINUE = 5, EXP_FIX_MODIFY = 6, EXP_FIX_LIST = 7, EXP_FIX_BANNER = 9,
                   EXP_FIX_CAPTION = 10;

// Why a name is asked about.
constexpr uint16_t EXP_FIX_SAME_AS_ENTITY = 0, EXP_FIX_NO_ENTITY = 1, EXP_FIX_NOT_CONFIRMED = 2;

// The creator data of the name correction dialog; the dialog works on a
// copy and gives it back when it closes.
struct ExpNameCorrection {
  std::string owner_name;
  std::string proposed;
  std::string attribute_name;
  std::string complement;
  std::string current;
  uint16_t mode = EXP_FIX_SAME_AS_ENTITY;
  uint16_t owner_is_relationship = 0;
  uint16_t stop = 0;
  uint16_t modified = 0;
  BdObjectKey model{};
  // Kept by the dialog.
  std::string base;     // the name as it stood when the dialog was filled
  std::string applied;  // the text last applied
  std::vector<std::string> rows;
};

// Analyze Names on the view's model; interactive shows the scope dialog
// first. 1 when every attribute counted was analysed and nobody stopped.
uint16_t exp_analyze_names(MdocView* view, uint16_t interactive);
// Asks about a doubtful name in DIALOG 25509 (modal).
void exp_name_correction_dialog(pl::HWND parent, ExpNameCorrection* c);
// The explanation the dialog shows, and its mode after the descriptor test.
std::string exp_correction_text(ExpNameCorrection* c);
