// The statements that hand-written scripts use around recorded lines:
// conditions and loops, variables, arithmetic, texts, the report, other
// script files, the limits, and controls and menu commands found by their
// visible texts.

#include <cstring>
#include <string>

#include "devtools/rap_interp.h"
#include "devtools/rap_statements.h"
#include "foundation/coll.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kTextMax = 49;       // characters of a control's or menu item's text compared
constexpr int kMissesToStop = 5;        // control ids in a row that do not exist

std::string next_text() {
  RapToken t;
  rap_next_token(&t);
  return t.text;
}

bool same_text(const std::string& a, const std::string& b) {
  return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER, 0) == 0;
}

// The text of control id of a dialog; false when there is no such control.
bool control_text(pl::HWND dialog, uint16_t id, std::string* text) {
  pl::HWND control = pl::GetDlgItem(dialog, id);
  if (!control) return false;
  char buffer[kTextMax + 2] = {};
  uint16_t type = DLG_TYPE_NONE;
  dlg_get_item_type(dialog, id, &type);
  if (type == DLG_TYPE_POPUP) pl::GetWindowText(control, buffer, kTextMax + 1);
  else dlg_get_item_text(dialog, id, buffer, sizeof buffer);
  *text = buffer;
  return true;
}

}  // namespace

// A menu item's text as a script names it: without a leading "n " number,
// the first "&" and "~", and the key text after a tab.
std::string rap_menu_words(std::string text) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    size_t blank = text.find(' ');
    if (blank != std::string::npos) text.erase(0, blank + 1);
  }
  for (char mark : {'&', '~'}) {
    size_t at = text.find(mark);
    if (at != std::string::npos) text.erase(at, 1);
  }
  size_t tab = text.find('\t');
  if (tab != std::string::npos) text.erase(tab);
  return text;
}

// Conditions.

uint16_t rap_stmt_if(const RapToken&, uint16_t subcode) {
  if (subcode == 3) return 1;                 // IF_END
  if (subcode == 2) {                         // ELSE after a taken branch
    rap_skip_block("IF", "IF_END", nullptr);
    return 1;
  }
  std::string value;
  bool holds = rap_var_find(next_text().c_str(), &value) && (subcode == 1 || !value.empty());
  if (!holds) rap_skip_block("IF", "IF_END", "ELSE");
  return 1;
}

// Loops: each turn is one sharing scope just after LOOP.

uint16_t rap_stmt_loop(const RapToken& word, uint16_t subcode) {
  switch (subcode) {
    case 0: rap_loop_push(RAP_SCOPE_LOOP); break;
    case 1:
    case 3:
      rap_loop_pop(RAP_SCOPE_LOOP, word);
      rap_loop_push(RAP_SCOPE_LOOP);
      break;
    default:
      rap_loop_pop(RAP_SCOPE_LOOP, word);
      rap_skip_block("LOOP", "LOOP_END", nullptr);
      break;
  }
  return 1;
}

// Variables and arithmetic.

uint16_t rap_stmt_set(const RapToken&, uint16_t) {
  RapToken name, value;
  rap_next_token(&name);
  if (!name.last_on_line && rap_next_token(&value)) {
    FILE* stream = rap_current_stream();
    if (stream) rap_skip_line(stream, value);
  }
  rap_var_assign(name.c_str(), value.text);
  return 1;
}

uint16_t rap_stmt_arith(const RapToken&, uint16_t subcode) {
  int64_t a = rap_read_ld();
  int64_t b = rap_read_ld();
  int64_t r = 0;
  switch (subcode) {
    case 0: r = a + b; break;
    case 1: r = a - b; break;
    case 2: r = a * b; break;
    default: r = b == 0 ? 0 : a / b; break;  // a division by zero gives 0
  }
  std::string var = next_text();
  rap_var_assign(var.c_str(), std::to_string(static_cast<int32_t>(static_cast<uint32_t>(r))));
  return 1;
}

uint16_t rap_stmt_str_cat(const RapToken& word, uint16_t) {
  RapToken t;
  if (!rap_next_token(&t)) return 1;
  std::string joined = t.text;
  while (!t.last_on_line && rap_next_token(&t)) {
    if (t.last_on_line) {
      rap_var_assign(t.c_str(), joined);
      break;
    }
    // A line of many long operands must not grow past what a variable may hold.
    if (joined.size() + t.text.size() > RAP_VALUE_MAX) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_VALUE_TOO_LONG, word.c_str());
    joined += t.text;
  }
  return 1;
}

uint16_t rap_stmt_compare(const RapToken&, uint16_t subcode) {
  std::string a = next_text(), b = next_text();
  int16_t c = coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER, 0);
  bool holds = false;
  switch (subcode) {
    case 1: holds = c == 0; break;
    case 2: holds = c >= 0; break;
    case 3: holds = c > 0; break;
    case 4: holds = c <= 0; break;
    case 5: holds = c < 0; break;
    default: holds = c != 0; break;
  }
  std::string var = next_text();
  rap_var_assign(var.c_str(), holds ? "1" : "");
  return 1;
}

// The report, other scripts and the limits.

uint16_t rap_stmt_print(const RapToken& word, uint16_t) {
  std::string line;
  RapToken t = word;
  while (!t.last_on_line && rap_next_token(&t)) line += t.text + " ";
  rap_report_print((line + "\n").c_str());
  return 1;
}

uint16_t rap_stmt_dump(const RapToken&, uint16_t) {
  rap_write_dump();
  return 1;
}

uint16_t rap_stmt_use(const RapToken&, uint16_t) {
  std::string name = next_text();
  rap_run_file(name.c_str());
  return 1;
}

uint16_t rap_stmt_limit(const RapToken&, uint16_t) {
  uint32_t steps = rap_read_lu();
  uint32_t seconds = rap_read_lu();
  rap_limit_play(steps, seconds);
  return 1;
}

// Controls and menu commands by their texts.

uint16_t rap_stmt_find_item(const RapToken&, uint16_t) {
  pl::HWND dialog = rap_read_window();
  std::string wanted = next_text();
  std::string var = next_text();
  int misses = 0;
  for (uint16_t id = 1; misses < kMissesToStop && id != 0; ++id) {
    std::string text;
    if (!control_text(dialog, id, &text)) {
      ++misses;
      continue;
    }
    misses = 0;
    if (same_text(text, wanted)) {
      rap_var_assign(var.c_str(), std::to_string(static_cast<int16_t>(id)));
      return 1;
    }
  }
  rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_ITEM, wanted.c_str());
  return 1;
}

uint16_t rap_stmt_find_menu(const RapToken&, uint16_t subcode) {
  pl::HMENU menu = 0;
  if (subcode == 1) {
    pl::HWND dialog = rap_read_window();
    uint16_t id = rap_read_hu();
    ctl_popup_get_menu(dialog, id, &menu);
  } else {
    pl::HWND frame = win_find_kind(WIN_KIND_FRAME);
    if (frame) menu_get_window_menu(frame, &menu);
  }
  RapToken wanted;
  rap_next_token(&wanted);
  for (;;) {
    uint16_t count = menu ? menu_get_count(menu) : 0;
    uint16_t found = 0;
    for (int16_t pos = 0; pos < count && !found; ++pos) {
      uint16_t id = menu_get_item_id(menu, pos);
      if (!id) continue;
      char text[kTextMax + 1] = {};
      menu_get_item_text(menu, id, text, sizeof text);
      if (same_text(rap_menu_words(text), wanted.text)) found = id;
    }
    if (!found) rap_error(RAP_SEVERITY_ABORT, RAP_MSG_NO_MENU, wanted.c_str());
    RapToken next;
    rap_next_token(&next);
    if (next.last_on_line) {
      rap_var_assign(next.c_str(), std::to_string(static_cast<int16_t>(found)));
      return 1;
    }
    pl::HMENU sub = 0;
    menu_get_submenu(menu, found, &sub);
    menu = sub;
    wanted = next;
  }
}
