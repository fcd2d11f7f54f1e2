// prn_setup: the setup dialog of the built-in printer drivers (DIALOG 103),
// where the user chooses the paper, the orientation and the resolution.
//
// The drivers ask for their settings through the platform's setup hook when
// a printer record is made prompting (the Setup... button of the printer
// dialog); prn_setup_install makes this dialog that hook. It works on the
// device mode it is handed: the settings it shows are read from it, and only
// OK writes the choice back, so Cancel leaves the driver's settings as they
// were. The papers and the resolutions offered come from string lists, each
// entry a label and its numbers separated by ";"; a paper or a resolution
// the device mode holds that no entry names is kept unless the user picks
// another. Start with prn_setup_dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/print.h"
#include "platform/types.h"

// Resources.
constexpr uint16_t PRN_DLG_SETUP = 103;
constexpr uint16_t PRN_SETUP_ID_PAPER = 4, PRN_SETUP_ID_RESOLUTION = 5, PRN_SETUP_ID_PORTRAIT = 6,
                   PRN_SETUP_ID_LANDSCAPE = 7;
constexpr uint16_t PRN_LIST_PAPERS = 3027;       // "label;width;height", portrait, tenths of a millimetre
constexpr uint16_t PRN_LIST_RESOLUTIONS = 3028;  // "label;dots per inch"
constexpr uint16_t PRN_S_SETUP_CAPTION = 112;    // "%s": the device

// One choice of a list: its label and its numbers.
struct PrnSetupChoice {
  std::string label;
  int first = 0, second = 0;
};
// The entries of a string list that parse; malformed ones are left out.
std::vector<PrnSetupChoice> prn_setup_choices(uint16_t list);

// The dialog, as the platform's setup hook: IDOK with the choice written
// into the device mode, IDCANCEL with it untouched (also for a device mode
// that is not the drivers').
int prn_setup_dialog(pl::HWND owner, const char* device, uint8_t* devmode, size_t size);
void prn_setup_install();  // makes prn_setup_dialog the drivers' setup hook
