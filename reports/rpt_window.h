// rpt_window: the Report Parameters window, the Report Contents dialog and
// the header and footer editor.
//
// Util > Report of a diagram window opens one Report Parameters window per
// diagram document window (a second request activates it), a modeless
// DIALOG 1010 that owns one RptParameters record for the window's
// representation and carries its own menu bar (MENU 1002). Its controls
// edit the record's scalar fields, its buttons open the Report Contents
// dialog (DIALOG 1000), the template editor (DIALOG 3000) and the font
// chooser, and its Report menu opens, saves and resets parameter files and
// prints or writes the report. Every handler reaches the record through the
// window's user data. The shell reaches the module through its hooks
// rpt_open_parameters_window and rpt_parameters_window_is_open, which
// rpt_bind_shell sets. Start with rpt_parameters_window_open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objectdb/value.h"
#include "reports/rpt.h"
#include "windowing/win.h"

constexpr uint16_t RPT_DIALOG_PARAMETERS = 1010;
constexpr uint16_t RPT_DIALOG_CONTENTS = 1000;
constexpr uint16_t RPT_DIALOG_TEMPLATE = 3000;
constexpr uint16_t RPT_MENU_PARAMETERS = 1002;
constexpr uint16_t RPT_STRING_SAVE_AS = 3011;   // "Save As:"
constexpr uint16_t RPT_STRING_ASK_CLOSE = 3012; // "Do you wish to save "%0" before closing?"
constexpr uint16_t RPT_STRING_ASK_MODIFIED = 9009;

// What the window is opened with.
struct RptOpener {
  MmHandle base;
  BdObjectKey representation;
  pl::HWND document;
  pl::HWND frame;
  uint32_t unit;
};

// Opening.
// Util > Report: the window of the active diagram window's representation.
void rpt_parameters_window_open(pl::HWND frame);
// Activates the window of the opener's document window, or opens one; answers it.
pl::HWND rpt_window_open_or_activate(const RptOpener& opener);
// 1 when the window is a Report Parameters window or one has it as parent.
uint16_t rpt_window_is_report(pl::HWND window);
// Binds the shell's Util > Report command and its check mark to this module.
void rpt_bind_shell();

int16_t rpt_parameters_window_handler(pl::HWND window, WinEvent* event);
RptParameters* rpt_window_record(pl::HWND window);  // null for another window

// The record shown in, and read from, the window.
void rpt_window_from_record(pl::HWND window, RptParameters* record);
void rpt_record_from_window(pl::HWND window, RptParameters* record);
void rpt_update_title(pl::HWND window, RptParameters* record);

// Files of the Report menu.
void rpt_file_open(pl::HWND window);
uint16_t rpt_file_save(pl::HWND window, bool save_as);  // 1 saved
// The save prompt (STRING 3012 or 9009): 0 cancel, 1 go on (saved or not).
uint16_t rpt_ask_save(pl::HWND window, uint16_t string, bool with_cancel);

// Dialogs.
void rpt_contents_dialog(pl::HWND parent, RptParameters* record);
// Shows again the descriptors of the dialog's one selected concept.
void rpt_contents_refresh(pl::HWND dialog);
// The template editor on a display text: true with the new text, false when cancelled.
bool rpt_template_editor(pl::HWND parent, const std::string& display, const std::vector<std::string>& names,
                         uint16_t caption_item, std::string* out);
