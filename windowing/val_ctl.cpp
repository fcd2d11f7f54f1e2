// The saved texts of dialog controls, kept in the controls' slots.

#include "windowing/val_ctl.h"

#include <cstring>

#include "foundation/mm.h"
#include "foundation/val.h"
#include "windowing/dlg.h"
#include "windowing/win.h"

namespace {

// A control's text: at most VAL_CONTROL_TEXT_MAX characters and a NUL
// (dlg_get_item_text leaves one byte of its buffer unused).
struct ControlText {
  char text[VAL_CONTROL_TEXT_MAX + 2] = "";
};

MmHandle saved_text(pl::HWND window, uint16_t control) {
  uint32_t h = 0;
  win_get_slot(window, control, &h);
  return h;
}

void read_control(pl::HWND window, uint16_t control, ControlText* out) {
  dlg_get_item_text(window, control, out->text, sizeof out->text);
}

// The saved text copied out of its block, which the control's own text
// change could move.
void read_saved(MmHandle saved, ControlText* out) { chaine_to_str(out->text, sizeof out->text, &saved); }

}  // namespace

void val_control_text_save(pl::HWND window, uint16_t control) {
  val_control_text_free(window, control);
  ControlText current;
  read_control(window, control, &current);
  MmHandle h = 0;
  str_to_chaine(&h, current.text);
  win_set_slot(window, control, h);
}

uint16_t val_control_text_unchanged(pl::HWND window, uint16_t control) {
  MmHandle saved = saved_text(window, control);
  if (!saved) err_raise(VAL_ERR_NO_SAVED_TEXT);
  ControlText current, before;
  read_control(window, control, &current);
  read_saved(saved, &before);
  return std::strcmp(current.text, before.text) == 0 ? 1 : 0;
}

void val_control_text_restore(pl::HWND window, uint16_t control) {
  MmHandle saved = saved_text(window, control);
  if (!saved) return;
  ControlText before;
  read_saved(saved, &before);
  dlg_set_item_text(window, control, before.text);
}

void val_control_text_free(pl::HWND window, uint16_t control) {
  MmHandle saved = saved_text(window, control);
  if (!saved) return;
  win_set_slot(window, control, 0);
  mm_release(saved, 0);
}
