/*
 * Runs a modal dialog over a copy of a printer's settings: the copy is read from the device mode,
 * changed on OK and written back only then. The state lives on the stack of prn_setup_dialog and
 * the window's data holds a pointer to it, so the handler can use it only until the modal call
 * returns. The lists are given just a row count and ask for each row to be drawn; a row number is
 * an index into the parsed choices, which must therefore stay unchanged while the dialog is open.
 */
#include "windowing/prn_setup.h"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <cstring>

#include "foundation/res.h"
#include "graphics/gp.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "windowing/prn_dialog.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kEntrySize = 128;
constexpr uint16_t kCaptionSize = 128;

// What the dialog works on while it runs.
struct SetupState {
  pl::PrinterSettings settings;
  std::vector<PrnSetupChoice> papers, resolutions;
  // Set by accept alone, so closing the dialog in another way counts as cancel.
  bool ok = false;
};

SetupState* state_of(pl::HWND dialog) {
  SetupState* s = nullptr;
  win_get_data(dialog, 0, sizeof s, &s);
  return s;
}

// A whole decimal number below 65536; false for anything else.
bool parse_number(const std::string& text, int* out) {
  const char* end = text.data() + text.size();
  uint32_t n = 0;
  // The unsigned parse takes no sign and no leading space, so "-5" and " 210" fail, as does empty
  // text. Stopping before the end rejects "210mm", and the range test refuses 65536; out is then
  // left untouched.
  auto [at, failure] = std::from_chars(text.data(), end, n);
  if (failure != std::errc() || at != end || n > 0xFFFF) return false;
  *out = static_cast<int>(n);
  return true;
}

const std::vector<PrnSetupChoice>& choices_of(const SetupState& s, uint16_t list) {
  return list == PRN_SETUP_ID_PAPER ? s.papers : s.resolutions;
}

// The row of the choice that holds the settings' values, -1 when none does.
int32_t row_of(const SetupState& s, uint16_t list) {
  const std::vector<PrnSetupChoice>& choices = choices_of(s, list);
  for (size_t i = 0; i < choices.size(); ++i) {
    const PrnSetupChoice& c = choices[i];
    // A paper matches only when both sides agree: settings of 2100 by 2970 do not find a row of
    // 2970 by 2100. Of duplicate rows the first wins.
    bool same = list == PRN_SETUP_ID_PAPER
                    ? c.first == s.settings.paper_width && c.second == s.settings.paper_height
                    : c.first == s.settings.dpi;
    if (same) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t selected_row(pl::HWND dialog, uint16_t list) {
  int32_t row = -1;
  return dlg_list_next_selected(dialog, list, -1, &row) ? row : -1;
}

void on_create(pl::HWND dialog, SetupState* s, const char* device) {
  // Stored before the lists are filled, since draw_row finds the choices through it.
  win_set_data(dialog, 0, sizeof s, &s);
  char caption[kCaptionSize];
  res_load_string(caption, sizeof caption, PRN_S_SETUP_CAPTION);
  std::string text = caption;
  // Plain replacement of the first %s, not formatting, so a percent sign in the device name stays
  // as it is.
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, device ? device : "");
  pl::SetWindowText(dialog, text.c_str());
  for (uint16_t list : {PRN_SETUP_ID_PAPER, PRN_SETUP_ID_RESOLUTION}) {
    dlg_list_set_count(dialog, list, static_cast<uint32_t>(choices_of(*s, list).size()));
    int32_t row = row_of(*s, list);
    // With no matching row nothing is selected here, and accept keeps the current values if that
    // is still so on OK.
    if (row >= 0) {
      dlg_list_select(dialog, list, row, true);
      dlg_list_show_selection(dialog, list);
    }
  }
  // An orientation other than landscape shows as portrait, and OK then stores portrait.
  uint16_t orientation =
      s->settings.orientation == pl::DMORIENT_LANDSCAPE ? PRN_SETUP_ID_LANDSCAPE : PRN_SETUP_ID_PORTRAIT;
  dlg_set_radio(dialog, orientation, PRN_SETUP_ID_PORTRAIT, PRN_SETUP_ID_LANDSCAPE);
}

void draw_row(pl::HWND dialog, const SetupState& s, const WinEvent& e) {
  uint16_t list = e.liste_dessine.item;
  if (list != PRN_SETUP_ID_PAPER && list != PRN_SETUP_ID_RESOLUTION) return;
  const std::vector<PrnSetupChoice>& choices = choices_of(s, list);
  if (e.liste_dessine.elem >= choices.size()) return;
  // The record is packed: its point is copied out before use.
  GeoPoint at;
  std::memcpy(&at, reinterpret_cast<const uint8_t*>(&e.liste_dessine) + offsetof(FmListeDessineParams, point),
              sizeof at);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  const std::string& label = choices[e.liste_dessine.elem].label;
  gp_move_to(port, at.x, at.y);
  gp_draw_text(port, label.c_str(), static_cast<int>(label.size()));
}

void accept(pl::HWND dialog, SetupState& s) {
  if (int32_t row = selected_row(dialog, PRN_SETUP_ID_PAPER); row >= 0 && static_cast<size_t>(row) < s.papers.size()) {
    s.settings.paper_width = s.papers[row].first;
    s.settings.paper_height = s.papers[row].second;
  }
  if (int32_t row = selected_row(dialog, PRN_SETUP_ID_RESOLUTION);
      row >= 0 && static_cast<size_t>(row) < s.resolutions.size())
    s.settings.dpi = s.resolutions[row].first;
  uint16_t orientation = PRN_SETUP_ID_PORTRAIT;
  dlg_get_radio(dialog, &orientation, PRN_SETUP_ID_PORTRAIT, PRN_SETUP_ID_LANDSCAPE);
  s.settings.orientation = orientation == PRN_SETUP_ID_LANDSCAPE ? pl::DMORIENT_LANDSCAPE : pl::DMORIENT_PORTRAIT;
  s.ok = true;
  win_close(dialog);
}

// The device's name reaches FM_CREER with the state.
struct Creation {
  SetupState* state;
  const char* device;
};

int16_t setup_proc(pl::HWND dialog, WinEvent* e) {
  // Handled before state_of, because on_create is what stores the pointer it reads.
  if (e->code == FM_CREER) {
    const auto* c = static_cast<const Creation*>(e->creer.params);
    on_create(dialog, c->state, c->device);
    return 1;
  }
  SetupState* s = state_of(dialog);
  if (!s) return 0;
  switch (e->code) {
    case FM_LISTE_DESSINE: draw_row(dialog, *s, *e); return 1;
    case FM_ACTION:
      switch (e->action.action) {
        case PRN_ID_OK: accept(dialog, *s); return 1;
        case PRN_ID_CANCEL: win_close(dialog); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

// "Letter;2159;2794" gives the label Letter with 2159 and 2794; "600 dpi;600" leaves second at 0.
// An entry with no separator, an empty label or a bad number is skipped, so rows count the kept
// entries, not those of the resource.
std::vector<PrnSetupChoice> prn_setup_choices(uint16_t list) {
  std::vector<PrnSetupChoice> out;
  uint16_t count = 0;
  res_list_count(&count, list);
  for (uint16_t i = 0; i < count; ++i) {
    char entry[kEntrySize];
    res_list_string(entry, sizeof entry, list, i);
    std::string text = entry;
    size_t first = text.find(';');
    if (first == std::string::npos || first == 0) continue;
    size_t second = text.find(';', first + 1);
    PrnSetupChoice c;
    c.label = text.substr(0, first);
    std::string a = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (!parse_number(a, &c.first)) continue;
    if (second != std::string::npos && !parse_number(text.substr(second + 1), &c.second)) continue;
    out.push_back(std::move(c));
  }
  return out;
}

int prn_setup_dialog(pl::HWND owner, const char* device, uint8_t* devmode, size_t size) {
  SetupState s;
  if (!pl::printer_settings_read(devmode, size, &s.settings)) return pl::IDCANCEL;
  s.papers = prn_setup_choices(PRN_LIST_PAPERS);
  s.resolutions = prn_setup_choices(PRN_LIST_RESOLUTIONS);
  Creation creation{&s, device};
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, owner, PRN_DLG_SETUP, WIN_DLG_MODAL, setup_proc, sizeof creation, &creation);
  // Reached once the modal dialog has closed. A failed write also answers IDCANCEL.
  if (!s.ok || !pl::printer_settings_write(s.settings, devmode, size)) return pl::IDCANCEL;
  return pl::IDOK;
}

void prn_setup_install() { pl::printer_setup_hook = prn_setup_dialog; }
