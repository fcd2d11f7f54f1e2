// dlg: the dialog and control toolkit: handlers reach their dialogs' controls
// only through these calls, by (dialog, control id).
//
// Every call that names a control looks it up first and raises
// DLG_E_NO_CONTROL when the dialog has none with that id (except
// dlg_get_item_type, which answers 0, and the direct text calls). When the
// program itself changes a control's text or a list's selection, the
// window manager's changing flag is set for the duration, so the dialog
// procedure reports no FM_ACTION and no FM_LISTE_SELECT for it. World
// coordinates are those of the dialog's port. Start with dlg_set_item_text.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "foundation/val.h"
#include "graphics/geo.h"
#include "graphics/gp.h"
#include "platform/types.h"
#include "windowing/win.h"

// Error codes.
constexpr ErrCode DLG_E_NO_RADIO = 2067;        // no radio button of the range is checked
constexpr ErrCode DLG_E_LIST_NOT_EMPTY = 2097;  // a row height change on a list that has rows
constexpr ErrCode DLG_E_NO_CONTROL = 2249;      // the dialog has no control with that id

// Limits.
constexpr uint16_t DLG_VALUE_TEXT = 256;        // buffer of a typed value's text
constexpr uint16_t DLG_SELECTED_BATCH = 10;     // selected rows asked for at once

// Control types (dlg_get_item_type).
constexpr uint16_t DLG_TYPE_NONE = 0, DLG_TYPE_EDIT = 1, DLG_TYPE_CHECK = 2, DLG_TYPE_RADIO = 3,
                   DLG_TYPE_STATIC = 4, DLG_TYPE_LIST = 5, DLG_TYPE_BUTTON = 7, DLG_TYPE_POPUP = 8,
                   DLG_TYPE_PALETTE = 10, DLG_TYPE_MULTI_EDIT = 11, DLG_TYPE_SURFACE = 12,
                   DLG_TYPE_DESSIN = 13, DLG_TYPE_CASIER = 14;

// Class codes (win_control_class).
constexpr int16_t WIN_CLASS_OTHER = 0, WIN_CLASS_BUTTON = 1, WIN_CLASS_EDIT = 2, WIN_CLASS_LISTBOX = 3,
                  WIN_CLASS_STATIC = 4, WIN_CLASS_PALETTE = -1, WIN_CLASS_SURFACE = -2,
                  WIN_CLASS_DESSIN = -3, WIN_CLASS_POPUP = -4, WIN_CLASS_CASIER = -5;

// Edit commands (dlg_edit_command).
constexpr uint16_t DLG_EDIT_CUT = 1, DLG_EDIT_PASTE = 2, DLG_EDIT_COPY = 3, DLG_EDIT_CLEAR = 4,
                   DLG_EDIT_UNDO = 5;

// Texts and values.
void dlg_get_item_text(pl::HWND dialog, uint16_t id, char* buffer, uint16_t size);  // at most size - 2 characters
void dlg_set_item_text(pl::HWND dialog, uint16_t id, const char* text);
// flags 1: resizes *block; otherwise a new block; memory errors.
void dlg_get_item_text_handle(pl::HWND dialog, uint16_t id, uint16_t flags, MmHandle* block);
void dlg_set_item_text_handle(pl::HWND dialog, uint16_t id, MmHandle block);
void dlg_get_item_text_direct(pl::HWND dialog, uint16_t id, char* buffer, uint16_t size);
void dlg_set_item_text_direct(pl::HWND dialog, uint16_t id, const char* text);
// Converts through the value type's from-text and to-text routines (val.h);
// raises what the routine raises.
void dlg_get_item_value(void* value, ValFromText from_text, pl::HWND dialog, uint16_t id);
void dlg_set_item_value(pl::HWND dialog, uint16_t id, const void* value, ValToText to_text);
void dlg_set_item_font(pl::HWND dialog, uint16_t id, const GpFontSpec& spec);

// Edit controls.
void dlg_get_edit_selection(pl::HWND dialog, uint16_t id, uint16_t* start, uint16_t* end);
void dlg_set_edit_selection(pl::HWND dialog, uint16_t id, uint16_t start, uint16_t end);
void dlg_edit_command(pl::HWND window, uint16_t command);
bool dlg_can_edit_command(pl::HWND window, uint16_t command);

// Buttons.
void dlg_get_check(pl::HWND dialog, uint16_t id, uint16_t* state);
void dlg_set_check(pl::HWND dialog, uint16_t id, uint16_t state);
void dlg_get_radio(pl::HWND dialog, uint16_t* id, uint16_t first, uint16_t last);  // 2067
void dlg_set_radio(pl::HWND dialog, uint16_t checked, uint16_t first, uint16_t last);
void dlg_get_radio_group(pl::HWND dialog, uint16_t id, uint16_t* first, uint16_t* last);

// State, focus and placement.
void dlg_show_item(pl::HWND dialog, uint16_t id, bool show);
bool dlg_item_is_visible(pl::HWND dialog, uint16_t id);
bool dlg_item_is_enabled(pl::HWND dialog, uint16_t id);
void dlg_enable_item(pl::HWND dialog, uint16_t id, bool enable);
void dlg_focus_item(pl::HWND dialog, uint16_t id);
bool dlg_get_focus_item(pl::HWND window, uint16_t* id);
void dlg_get_item_rect(pl::HWND dialog, uint16_t id, GeoRect* out);
void dlg_set_item_rect(pl::HWND dialog, uint16_t id, const GeoRect& rect);
void dlg_invalidate_item(pl::HWND dialog, uint16_t id, const GeoRect* rect);
void dlg_get_item_type(pl::HWND dialog, uint16_t id, uint16_t* code);
int16_t win_control_class(pl::HWND window);
uint16_t win_key_state();

// Lists.
void dlg_list_get_count(pl::HWND dialog, uint16_t id, uint32_t* count);
void dlg_list_clear(pl::HWND dialog, uint16_t id);
void dlg_list_set_count(pl::HWND dialog, uint16_t id, uint32_t n);
void dlg_list_select(pl::HWND dialog, uint16_t id, int32_t row, bool select);
bool dlg_list_next_selected(pl::HWND dialog, uint16_t id, int32_t after, int32_t* row);
void dlg_list_selected_count(pl::HWND dialog, uint16_t id, uint32_t* count);
void dlg_list_get_top(pl::HWND dialog, uint16_t id, int32_t* row);
void dlg_list_set_top(pl::HWND dialog, uint16_t id, int32_t row, bool to_end);
void dlg_list_visible_rows(pl::HWND dialog, uint16_t id, uint32_t* count);
void dlg_list_redraw_rows(pl::HWND dialog, uint16_t id, int32_t first, int32_t last);
void dlg_list_show_selection(pl::HWND dialog, uint16_t id);
void dlg_list_get_row_height(pl::HWND dialog, uint16_t id, int32_t* height);
void dlg_list_set_row_height(pl::HWND dialog, uint16_t id, int32_t height);  // 2097

// The list drag loop of the tracking module: a right-button drag that the
// handler accepted (FM_LISTE_DEPL_DEBUT) starts it; none until that module sets it.
extern void (*dlg_list_drag_hook)(pl::HWND dialog, uint16_t id, const WinEvent* start);
