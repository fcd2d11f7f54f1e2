// trf_window: the Import-Export window, its commands, the token editor and
// the progress dialog of a running export or import.
//
// At most one Import-Export window (DIALOG 2000, modeless) exists; it owns
// one TrfParameters record, shows its separators, flags, unit and ratios,
// and while it is active the frame shows MENU 1001, whose commands open and
// save parameter files, restore the defaults, and run an export or an
// import of the most recently active model. The token editor (DIALOG 2090)
// composes a token text from the names of its table. The progress dialog
// (DIALOG 2040) shows the concept and count of a running transfer and its
// Cancel stops it. The Transfer Contents dialog (DIALOG 2010) and the
// domain dialog (DIALOG 2020) edit the contents (trf_contents.cpp). trf_bind_shell puts the window behind Util >
// Import-Export. Start with trf_window_open.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/trf_params.h"
#include "windowing/win.h"

struct ShellModuleDesc;

// Resources.
constexpr uint16_t TRF_DIALOG_WINDOW = 2000;
constexpr uint16_t TRF_DIALOG_PROGRESS = 2040;
constexpr uint16_t TRF_DIALOG_TOKENS = 2090;
constexpr uint16_t TRF_DIALOG_CONTENTS = 2010;
constexpr uint16_t TRF_DIALOG_DOMAIN = 2020;
constexpr uint16_t TRF_MENU = 1001;

// Commands of MENU 1001.
constexpr uint16_t TRF_CMD_DEFAULTS = 2561, TRF_CMD_OPEN = 2562, TRF_CMD_CLOSE = 2564, TRF_CMD_SAVE = 2565,
                   TRF_CMD_SAVE_AS = 2566, TRF_CMD_IMPORT = 2568, TRF_CMD_EXPORT = 2569;

// Controls of DIALOG 2000.
enum TrfControl : uint16_t {
  TRF_C_CONCEPT_SEP = 1, TRF_C_CANCEL = 2, TRF_C_FIELD_SEP = 3, TRF_C_START_TEXT = 4, TRF_C_END_TEXT = 5,
  TRF_C_CM = 6, TRF_C_INCH = 7, TRF_C_PIXEL = 8, TRF_C_RATIO_X = 9, TRF_C_RATIO_Y = 10, TRF_C_SINGLE = 11,
  TRF_C_FIXED = 12, TRF_C_FILE_HEADER = 13, TRF_C_FILE_FOOTER = 14, TRF_C_CONTENTS = 15, TRF_C_RECORD_SEP = 18,
};

// The window.
void trf_window_open(pl::HWND parent, ShellModuleDesc* desc);  // activates the open one instead of a second
uint16_t trf_window_exists();                                   // 1 while the window is open
pl::HWND trf_window();                                          // 0 when none
TrfParameters* trf_window_record(pl::HWND window);
int16_t trf_window_handler(pl::HWND window, WinEvent* event);
// The question before a modified record is left: 0 Cancel, 1 go on (saved or not).
uint16_t trf_ask_save(pl::HWND window);

// The token editor: the new text, or false when the user cancelled. An OK
// whose text stands for more than 254 bytes is refused with its message.
bool trf_token_editor(pl::HWND parent, const std::string& text, uint16_t list, uint16_t caption_index,
                      std::string* out);

// The Transfer Contents dialog (modal) on the record's contents, and the
// domain dialog on one enumerated descriptor; changes are made in place and
// mark the record modified.
void trf_contents_dialog(pl::HWND window, TrfParameters* record);
void trf_domain_dialog(pl::HWND window, TrfParameters* record, TrfDescriptorEntry* descriptor);

// Sets the shell's hooks of Util > Import-Export.
void trf_bind_shell();
