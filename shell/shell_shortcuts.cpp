// The Shortcuts window (DIALOG 9910): its rows read from the string lists,
// drawn in an owner-drawn list, explained in the box below it.

#include "shell/shell_shortcuts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/err.h"
#include "foundation/res.h"
#include "graphics/gp.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace {

// Parses text entries into rows and names, then shows them in a single modeless dialog that lives
// on one heap-allocated ShortcutsData. shell_shortcuts_window fills that data completely before
// the dialog opens, and create stores its pointer in the window, from where the drawing and event
// code fetches it again through data_of. Sections and list elements are plain indexes into the
// sorted rows, so rows must not change order once loading is done. A change of selection only
// invalidates the explanation box, whose text is worked out afresh at each paint. FM_DETRUIRE
// releases the pictures and the data.
constexpr uint16_t kEntryMax = 512;
constexpr int16_t kHintFontSize = 8;

// Parsing.

// Splits at ';' up to count fields; the last takes the rest of the entry.
std::vector<std::string> split(const char* entry, size_t count) {
  // Fewer than count fields come back when separators are lacking, so callers check the size. With
  // count 3, "7;B12 C3;Zoom; pan" gives "7", "B12 C3" and "Zoom; pan".
  std::vector<std::string> fields;
  const char* at = entry;
  while (fields.size() + 1 < count) {
    const char* end = std::strchr(at, ';');
    if (!end) break;
    fields.emplace_back(at, end);
    at = end + 1;
  }
  fields.emplace_back(at);
  return fields;
}

// Nine digits at most keep the value within 32 bits (999999999 fits). The digit check comes first
// because strtoul alone would accept leading blanks and signs. out is written only on success.
bool parse_number(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

// "B12" gives kind 'B' and number 12. The kind is stored before the number is checked, so after a
// false answer out may be half filled; callers pass a local and drop it.
bool parse_symbol(const std::string& text, ShortcutSymbol* out) {
  if (text.size() < 2 || (text[0] != 'B' && text[0] != 'C' && text[0] != 'S')) return false;
  out->kind = text[0];
  return parse_number(text.substr(1), &out->number);
}

// Lists.

void for_each_entry(uint16_t list, void (*take)(ShortcutsData*, const char*), ShortcutsData* data) {
  uint16_t count = 0;
  res_list_count(&count, list);
  for (uint16_t i = 0; i < count; ++i) {
    // One buffer per entry, gone after the call: take must copy what it keeps, as the parsers do
    // into their strings.
    char entry[kEntryMax];
    res_list_string(entry, sizeof entry, list, i);
    take(data, entry);
  }
}

// A malformed entry is dropped silently and the rest of the list is still read.
void take_row(ShortcutsData* data, const char* entry) {
  ShortcutRow row;
  if (shell_shortcut_parse_row(entry, &row)) data->rows.push_back(std::move(row));
}

void take_name(ShortcutsData* data, const char* entry) {
  ShortcutName name;
  if (shell_shortcut_parse_name(entry, &name)) data->names.push_back(std::move(name));
}

// Pictures.

pl::HBITMAP cursor_picture(uint32_t number) {
  pl::HCURSOR cursor = 0;
  if (err_catch([&] { win_load_cursor(&cursor, static_cast<uint16_t>(number)); }) || !cursor) return 0;
  pl::HBITMAP picture = 0;
  err_catch([&] { win_cursor_bitmap(&picture, cursor); });
  // Reached even when the bitmap could not be made, since err_catch holds the error back; the
  // picture is then still 0 and the cursor is not leaked.
  win_free_cursor(cursor);
  return picture;
}

// The module gets the full 32-bit code. The picture it answers is kept in the row and later
// released with gp_free_bitmap like the others.
pl::HBITMAP module_picture(uint32_t code) {
  ShellSymbolRequest request{};
  request.head.kind = SHELL_SERVICE_SYMBOL;
  request.code = code;
  if (!shell_object_service(&request.head, 0, 0)) return 0;
  return request.picture;
}

void load_pictures(ShortcutsData* data) {
  for (ShortcutRow& row : data->rows)
    for (ShortcutSymbol& s : row.symbols) {
      // A parsed number can exceed a 16-bit resource id; without the range check 65537 would be
      // cut to 1 and load the wrong picture.
      if (s.kind == 'B') s.picture = s.number <= 0xFFFF ? gp_load_bitmap(static_cast<uint16_t>(s.number)) : 0;
      else if (s.kind == 'C') s.picture = s.number <= 0xFFFF ? cursor_picture(s.number) : 0;
      else s.picture = module_picture(s.number);
    }
}

// The first match wins, so the order in which the lists are loaded decides. The pointer goes into
// data.names and holds only while that vector is unchanged.
const ShortcutName* name_of(const ShortcutsData& data, const ShortcutSymbol& s) {
  for (const ShortcutName& n : data.names)
    if (n.kind == s.kind && n.number == s.number) return &n;
  return nullptr;
}

// The window.

ShortcutsData* data_of(pl::HWND window) {
  // The window stores the pointer, not the structure, hence the size of a pointer here and in
  // create.
  ShortcutsData* data = nullptr;
  win_get_data(window, 0, sizeof data, &data);
  return data;
}

void create(pl::HWND window, ShortcutsData* data) {
  // Set first, because shell_shortcuts_window reads this field after an error to tell whether the
  // window has taken the data.
  data->window = window;
  win_set_data(window, 0, sizeof data, &data);
  dlg_get_item_rect(window, SHELL_SC_ID_SYMBOLS, &data->columns[0]);
  dlg_get_item_rect(window, SHELL_SC_ID_TEXTS, &data->columns[1]);
  pl::HMENU menu = 0;
  menu_create(&menu, 0);
  // Item ids follow the section index, so the third section is item 102 and show_topic gets the
  // index back by subtraction.
  for (size_t j = 0; j < data->sections.size(); ++j)
    menu_insert_item(menu, -1, static_cast<uint16_t>(SHELL_SC_FIRST_TOPIC + j), MENU_ITEM_COMMAND, 0,
                     data->sections[j].label.c_str(), nullptr, 0);
  char topics[kEntryMax];
  res_load_string(topics, sizeof topics, SHELL_STRING_TOPICS);
  ctl_popup_set_menu(window, SHELL_SC_ID_TOPICS, 0, &menu, topics, -1);
  dlg_list_set_row_height(window, SHELL_SC_ID_LIST, SHELL_SC_ROW_HEIGHT);
  dlg_list_set_count(window, SHELL_SC_ID_LIST, static_cast<uint32_t>(data->rows.size()));
  win_set_rect(window, WIN_RECT_CENTRE | WIN_RECT_OTHER, win_frame(), nullptr);
}

void rule(MmHandle port, const GeoRect& r, int32_t y) {
  gp_move_to(port, r.x1, y);
  gp_line_to(port, r.x2, y);
}

void draw_row(pl::HWND window, const FmListeDessineParams& p) {
  ShortcutsData* data = data_of(window);
  if (p.elem >= data->rows.size()) return;
  const ShortcutRow& row = data->rows[p.elem];
  MmHandle port = 0;
  win_get_port(window, &port);
  GeoRect r;
  std::memcpy(&r, &p.rect, sizeof r);
  GpFontSpec font{};
  // Kept to put the port's font back after a bold title.
  gp_get_font(port, &font);
  if (row.kind == 'T') {
    if (row.mark) {
      // These two rules along the top edge are for marked titles only; the one under the text is
      // drawn for every title.
      rule(port, r, r.y2 - 1);
      rule(port, r, r.y2 - 1 - SHELL_SC_RULE_BELOW / 2);
    }
    GpFontSpec bold = font;
    bold.style |= GP_STYLE_BOLD;
    gp_set_font(port, &bold);
    // y grows upwards, so r.y2 is the row's top. With r.y2 at 1500 and an ascent of 300, the
    // baseline lies at 1500 - 400 - 300 = 800.
    int32_t baseline = r.y2 - SHELL_SC_TITLE_DOWN - bold.ascent;
    gp_move_to(port, r.x1 + SHELL_SC_SYMBOL_GAP, baseline);
    gp_draw_text(port, row.text.c_str(), static_cast<int>(row.text.size()));
    rule(port, r, baseline - bold.descent - SHELL_SC_RULE_BELOW);
    gp_set_font(port, &font);
    return;
  }
  const GeoRect& texts = data->columns[1];
  gp_move_to(port, texts.x1, r.y2 - SHELL_SC_TEXT_DOWN - font.ascent);
  gp_draw_text_ellipsis(port, row.text.c_str(), static_cast<int>(row.text.size()), r.x2 - texts.x1);
  int32_t x = data->columns[0].x1 + SHELL_SC_SYMBOL_GAP;
  // A symbol without a picture takes no room. With x starting at 200 and a first picture 600 wide,
  // the second starts at 1000.
  for (const ShortcutSymbol& s : row.symbols) {
    if (!s.picture) continue;
    int32_t w = 0, h = 0;
    gp_bitmap_size(s.picture, &w, &h);
    int32_t top = r.y2 - SHELL_SC_TEXT_DOWN;
    gp_draw_bitmap(port, s.picture, GeoRect{x, top - h, x + w, top});
    x += w + SHELL_SC_SYMBOL_GAP;
  }
}

// The one selected row, -1 unless exactly one is selected.
int32_t selected_row(pl::HWND window) {
  uint32_t count = 0;
  dlg_list_selected_count(window, SHELL_SC_ID_LIST, &count);
  int32_t row = -1;
  if (count != 1 || !dlg_list_next_selected(window, SHELL_SC_ID_LIST, -1, &row)) return -1;
  return row;
}

void draw_explanation(pl::HWND window, const FmItemDessineParams& p) {
  std::string text = shell_shortcuts_explain(*data_of(window), selected_row(window));
  MmHandle port = 0;
  win_get_port(window, &port);
  GeoRect r;
  std::memcpy(&r, &p.rect, sizeof r);
  GpFontSpec font{};
  gp_font_spec_set(&font, "Helv", kHintFontSize, 0);
  gp_set_font(port, &font);
  int32_t y = 0;
  gp_text_box(port, &r, text.c_str(), font, &y, GP_BOX_DRAW, GP_ALIGN_LEFT);
}

void show_topic(pl::HWND window, uint16_t item) {
  ShortcutsData* data = data_of(window);
  if (item < SHELL_SC_FIRST_TOPIC || static_cast<size_t>(item - SHELL_SC_FIRST_TOPIC) >= data->sections.size()) return;
  auto row = static_cast<int32_t>(data->sections[item - SHELL_SC_FIRST_TOPIC].row);
  uint32_t count = 0;
  dlg_list_get_count(window, SHELL_SC_ID_LIST, &count);
  // Everything is deselected first because selected_row answers -1 for several selected rows, and
  // the box would then show the hint instead of the row's own text.
  for (uint32_t i = 0; i < count; ++i) dlg_list_select(window, SHELL_SC_ID_LIST, static_cast<int32_t>(i), false);
  dlg_list_select(window, SHELL_SC_ID_LIST, row, true);
  dlg_list_set_top(window, SHELL_SC_ID_LIST, row, false);
  dlg_invalidate_item(window, SHELL_SC_ID_EXPLAIN, nullptr);
}

}  // namespace

// Parsing.

bool shell_shortcut_parse_row(const char* entry, ShortcutRow* out) {
  // Built in a local and moved out at the end, which leaves out untouched on every false return.
  ShortcutRow row;
  if (entry[0] == 'T' && entry[1] == ';') {
    std::vector<std::string> f = split(entry + 2, 4);
    if (f.size() != 4 || !parse_number(f[0], &row.number)) return false;
    row.kind = 'T';
    row.mark = f[1].empty() || f[1][0] == ' ' ? 0 : f[1][0];
    row.text = f[2];
    row.label = f[3];
  } else if (entry[0] == 'R' && entry[1] == ';') {
    std::vector<std::string> f = split(entry + 2, 3);
    if (f.size() != 3 || !parse_number(f[0], &row.number)) return false;
    row.kind = 'R';
    size_t at = 0;
    // Runs of blanks give empty pieces that are skipped: "B12  C3" yields B12, nothing, then C3. A
    // sixth symbol or a bad one rejects the whole row.
    while (at < f[1].size()) {
      size_t end = f[1].find(' ', at);
      if (end == std::string::npos) end = f[1].size();
      if (end > at) {
        ShortcutSymbol s;
        if (row.symbols.size() == SHELL_SC_MAX_SYMBOLS || !parse_symbol(f[1].substr(at, end - at), &s)) return false;
        row.symbols.push_back(s);
      }
      at = end + 1;
    }
    row.text = f[2];
  } else {
    return false;
  }
  *out = std::move(row);
  return true;
}

bool shell_shortcut_parse_name(const char* entry, ShortcutName* out) {
  std::vector<std::string> f = split(entry, 2);
  ShortcutSymbol s;
  if (f.size() != 2 || !parse_symbol(f[0], &s)) return false;
  *out = ShortcutName{s.kind, s.number, f[1]};
  return true;
}

// Loading.

void shell_shortcuts_load(ShortcutsData* data, uint16_t module_rows, uint16_t module_names, bool common,
                          bool pictures) {
  // Common rows go in first, so the stable sort keeps them ahead of module rows with the same
  // number: common 100, 200 and module 100, 150 become common 100, module 100, 150, 200.
  if (common) for_each_entry(SHELL_LIST_SHORTCUT_ROWS, take_row, data);
  for_each_entry(module_rows, take_row, data);
  std::stable_sort(data->rows.begin(), data->rows.end(),
                   [](const ShortcutRow& a, const ShortcutRow& b) { return a.number < b.number; });
  // Must follow the sort, since each section records the index of its title in the final order.
  for (size_t i = 0; i < data->rows.size(); ++i)
    if (data->rows[i].kind == 'T') data->sections.push_back({data->rows[i].label, static_cast<uint32_t>(i)});
  if (common) for_each_entry(SHELL_LIST_SHORTCUT_NAMES, take_name, data);
  for_each_entry(module_names, take_name, data);
  for_each_entry(SHELL_LIST_SYMBOL_NAMES, take_name, data);
  if (pictures) load_pictures(data);
}

void shell_shortcuts_free_pictures(ShortcutsData* data) {
  for (ShortcutRow& row : data->rows)
    for (ShortcutSymbol& s : row.symbols) {
      if (s.picture) gp_free_bitmap(s.picture);
      // Cleared so that a second call does not free the same bitmap again.
      s.picture = 0;
    }
}

std::string shell_shortcuts_explain(const ShortcutsData& data, int32_t row) {
  char text[kEntryMax];
  // The bounds check also takes the -1 that selected_row answers when there is no single
  // selection.
  if (row < 0 || static_cast<size_t>(row) >= data.rows.size() || data.rows[row].kind != 'R') {
    res_load_string(text, sizeof text, SHELL_STRING_SHORTCUT_HINT);
    return text;
  }
  char joiner[16], none[32];
  res_load_string(joiner, sizeof joiner, SHELL_STRING_NAME_JOINER);
  res_load_string(none, sizeof none, SHELL_STRING_NO_NAME);
  std::string out;
  bool first = true;
  // Two symbols named Ctrl and Click give the two names with the joiner between them. A shortcut
  // without symbols gives an empty string.
  for (const ShortcutSymbol& s : data.rows[row].symbols) {
    const ShortcutName* n = name_of(data, s);
    if (!first) out += joiner;
    out += n ? n->name : none;
    first = false;
  }
  return out;
}

// The window.

pl::HWND shell_shortcuts_find() {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) return 0;
    // The handler's address identifies the window, whatever its title.
    if (win_get_handler(w) == shell_shortcuts_event) return w;
  }
}

void shell_shortcuts_window(uint16_t module_rows, uint16_t module_names, bool common) {
  ShellCursorScope hourglass;
  if (pl::HWND open = shell_shortcuts_find()) {
    win_activate(open);
    return;
  }
  auto* data = new ShortcutsData;
  ErrCode code = err_catch([&] {
    shell_shortcuts_load(data, module_rows, module_names, common, true);
    pl::HWND window = 0;
    // The address of the pointer is passed, and create reads the pointer through it.
    win_open_dialog(&window, win_frame(), SHELL_DIALOG_SHORTCUTS, WIN_DLG_MODELESS, shell_shortcuts_event,
                    sizeof data, &data);
  });
  if (code && !data->window) {
    shell_shortcuts_free_pictures(data);
    delete data;
  }
  if (code) err_raise(code);
}

int16_t shell_shortcuts_event(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      create(window, *static_cast<ShortcutsData**>(event->creer.params));
      return 1;
    case FM_LISTE_DESSINE:
      if (event->liste_dessine.item == SHELL_SC_ID_LIST) draw_row(window, event->liste_dessine);
      return 1;
    case FM_LISTE_SELECT:
      dlg_invalidate_item(window, SHELL_SC_ID_EXPLAIN, nullptr);
      return 1;
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item == SHELL_SC_ID_EXPLAIN) draw_explanation(window, event->item_dessine);
      return 1;
    case FM_POPUP:
      if (event->popup.item == SHELL_SC_ID_TOPICS) show_topic(window, event->popup.elem);
      return 1;
    case FM_ACTION:
      if (event->action.action == SHELL_SC_ID_OK || event->action.action == SHELL_SC_ID_CANCEL) {
        // OK and Cancel go through FM_FERMER, so they meet the same question to the children as
        // any other close.
        WinEvent close = win_event(FM_FERMER);
        win_send(window, &close);
      }
      return 1;
    case FM_FERMER: {
      WinEvent ask = win_event(FM_FERMER);
      // The children are asked first; a zero answer keeps the window open.
      if (win_send_children(window, &ask, false)) win_close(window);
      return 1;
    }
    case FM_DETRUIRE: {
      ShortcutsData* data = data_of(window);
      // Pictures go before the data, because their handles are held in its rows.
      shell_shortcuts_free_pictures(data);
      delete data;
      return 1;
    }
    default:
      return 0;
  }
}
