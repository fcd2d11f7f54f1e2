// val_ctl: the saved texts of dialog controls, for dialogs that must know
// whether the user changed a field or put its last good text back.
//
// A control's saved text is a text block (str_to_chaine) whose handle lives
// in the control's 4-byte slot of its dialog's window record (win_get_slot,
// win_set_slot); 0 means none. At most VAL_CONTROL_TEXT_MAX characters of a
// control's text are saved and compared. The slot never holds a released
// block: freeing sets it back to 0, so a second free or a save after a free
// releases nothing twice. A dialog frees each slot it saved before it ends.
// The helpers of the same family that need no window are in
// foundation/val_util.h. Start with val_control_text_save.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "platform/types.h"

// Error codes.
constexpr ErrCode VAL_ERR_NO_SAVED_TEXT = 4099;  // the control has no saved text

// Limits.
constexpr uint16_t VAL_CONTROL_TEXT_MAX = 255;  // characters of a control's text kept

// Saving and comparing. Each raises what win_get_slot raises for a control
// id beyond the dialog's highest and 2249 for a dialog without that control.
// Releases the saved text, then saves the control's current text; memory errors.
void val_control_text_save(pl::HWND window, uint16_t control);
// 1 when the control's text equals the saved one byte for byte, else 0;
// raises 4099 when nothing was saved.
uint16_t val_control_text_unchanged(pl::HWND window, uint16_t control);
// Puts the saved text back into the control, without an FM_ACTION; nothing
// when none was saved.
void val_control_text_restore(pl::HWND window, uint16_t control);
// Releases the saved text, if any, and empties the slot.
void val_control_text_free(pl::HWND window, uint16_t control);
