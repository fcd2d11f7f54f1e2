// exp_dialog: the Expert's message, question and progress dialogs, and the
// banner and placement its other dialogs reuse.
//
// The dialogs share one look: a banner at the top naming the command or
// step (an item of list 25531, centred, in bold), a multi-line text, and OK
// or OK and Cancel, placed at the top left of the frame window. The message
// and question dialogs are modal: the caller waits and gets the button that
// closed the dialog. The progress window is a small modeless window that
// blocks the others while a long operation pumps it. Start with
// exp_question_dialog.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/types.h"
#include "windowing/win.h"

constexpr uint16_t EXP_DIALOG_QUESTION = 25603;
constexpr uint16_t EXP_DIALOG_MESSAGE = 25604;
constexpr uint16_t EXP_DIALOG_PROGRESS = 25610;
constexpr uint16_t EXP_CTL_TEXT = 1;
constexpr uint16_t EXP_CTL_MESSAGE_BANNER = 2;
constexpr uint16_t EXP_CTL_QUESTION_BANNER = 5;
constexpr uint16_t EXP_BUTTON_CANCEL = 2;
constexpr uint16_t EXP_BUTTON_OK = 3;
constexpr int32_t EXP_PLACE_LEFT = 500;  // from the frame's client area, hundredths of a millimetre
constexpr int32_t EXP_PLACE_TOP = 250;

// Shows a text under a banner until OK is pressed.
void exp_message_dialog(pl::HWND parent, uint16_t banner, const std::string& text);
// Formats the template with the texts as %0, %1 ... (the text is never
// cut) and asks it; answers 3 for OK, 2 for Cancel.
uint16_t exp_question_dialog(pl::HWND parent, uint16_t banner, const std::string& tmpl,
                             std::initializer_list<const char*> args);
// The question's text: the template formatted with the texts.
std::string exp_question_text(const std::string& tmpl, std::initializer_list<const char*> args);
// Moves a dialog, keeping its size, 5 mm right of and 2.5 mm below the top
// left corner of the frame's client area.
void exp_place_dialog(pl::HWND dialog);
// Draws a banner text in a DESSIN control, centred but never left of its
// left edge nor below its bottom.
void exp_draw_banner(pl::HWND dialog, uint16_t control, const char* text);
// Where exp_draw_banner puts a text of that size in a rectangle: the left
// end of its baseline.
GeoPoint exp_banner_origin(const GeoRect& control, int32_t width, int32_t height, int32_t ascent);
// Draws one row of an owner-drawn list within the width of its header
// control, cut with an ellipsis.
void exp_draw_list_row(pl::HWND dialog, uint16_t header, const FmListeDessineParams& p, const std::string& text);

// A question dialog works on a copy of its creator data: the copy and the
// caller's record are kept in its user data (EXP_COPY_BYTES), and the copy
// goes back to the caller when the dialog is destroyed.
constexpr uint16_t EXP_COPY_BYTES = 2 * sizeof(void*);
template <class T>
T* exp_keep_copy(pl::HWND dialog, void* params) {
  auto* caller = static_cast<T*>(params);
  auto* copy = new T(*caller);
  win_set_data(dialog, 0, sizeof copy, &copy);
  win_set_data(dialog, sizeof copy, sizeof caller, &caller);
  return copy;
}
template <class T>
T* exp_copy_of(pl::HWND dialog) {
  T* copy = nullptr;
  win_get_data(dialog, 0, sizeof copy, &copy);
  return copy;
}
template <class T>
void exp_give_back_copy(pl::HWND dialog) {
  T* copy = exp_copy_of<T>(dialog);
  T* caller = nullptr;
  win_get_data(dialog, sizeof copy, sizeof caller, &caller);
  if (caller) *caller = *copy;
  delete copy;
}

// Opens one of the Expert's question dialogs modal over the parent, with
// the Expert's trigger warnings off while it is open (the model changes
// under it and the dialog says what is wrong itself).
void exp_open_question(pl::HWND parent, uint16_t dialog_id, WinHandler handler, void* params);

// The scope dialog of the verifications that walk what was or was not
// verified yet: boxes 1 (not verified yet, checked when it opens) and 4
// (verified already), Verify (3) enabled while a box is checked, Cancel
// (2), the banner in control 6. 1 when Verify closed it, with the boxes.
constexpr uint16_t EXP_SCOPE_NOT_VERIFIED = 1, EXP_SCOPE_CANCEL = 2, EXP_SCOPE_VERIFY = 3, EXP_SCOPE_VERIFIED = 4,
                   EXP_SCOPE_BANNER = 6;
uint16_t exp_verify_scope(pl::HWND parent, uint16_t dialog_id, uint16_t banner, uint16_t* not_verified,
                          uint16_t* verified);

// Opens DIALOG 25610 without parent, blocking the other windows; the
// caller writes static 1 and closes it.
pl::HWND exp_open_progress_window();
