// shell_shortcuts: the Shortcuts window (Help > Shortcuts), a modeless
// window that lists the program's keyboard and mouse shortcuts.
//
// The rows come from type-2000 lists, so the module adds its own rows and
// symbols to the common ones: the common rows (list 9910) and the module's
// rows are merged and sorted by their numbers, stably, so a module's rows
// fall between the common ones; the symbol names are read from the common
// list 9911, the module's list and list 256, the first name found for a
// symbol winning. A row entry is either a section title
//   "T;" number ";" mark ";" title ";" label of the Topics menu
// (a mark other than a blank draws the title between rules) or a shortcut
//   "R;" number ";" up to five symbols separated by blanks ";" text
// and a symbol is a kind letter and a number: B a BITMAP, C a CURSOR (drawn
// at half size), S a picture the module answers through its object service
// (kind 9). A name entry is a symbol, ";", its name. At most one Shortcuts
// window is open; it owns its data and its loaded pictures and frees them
// when it goes. Start with shell_shortcuts_window; shell_shortcuts_load and
// shell_shortcuts_explain are the parts a test reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "windowing/win.h"

// Resources.
constexpr uint16_t SHELL_DIALOG_SHORTCUTS = 9910;
constexpr uint16_t SHELL_LIST_SHORTCUT_ROWS = 9910, SHELL_LIST_SHORTCUT_NAMES = 9911,
                   SHELL_LIST_SYMBOL_NAMES = 256;
constexpr uint16_t SHELL_STRING_TOPICS = 9910, SHELL_STRING_NAME_JOINER = 9911, SHELL_STRING_NO_NAME = 9912,
                   SHELL_STRING_SHORTCUT_HINT = 9913;
// The model module's own rows and symbol names.
constexpr uint16_t MDOC_LIST_SHORTCUT_ROWS = 20600, MDOC_LIST_SHORTCUT_NAMES = 20601;
// Controls of DIALOG 9910.
constexpr uint16_t SHELL_SC_ID_OK = 1, SHELL_SC_ID_CANCEL = 2, SHELL_SC_ID_SYMBOLS = 4, SHELL_SC_ID_TEXTS = 5,
                   SHELL_SC_ID_TOPICS = 6, SHELL_SC_ID_EXPLAIN = 7, SHELL_SC_ID_LIST = 8;
constexpr uint16_t SHELL_SC_FIRST_TOPIC = 100;   // popup item of section 0
constexpr uint16_t SHELL_SC_MAX_SYMBOLS = 5;
// Layout of the rows (world units).
constexpr int32_t SHELL_SC_ROW_HEIGHT = 1500, SHELL_SC_TITLE_DOWN = 400, SHELL_SC_RULE_BELOW = 81,
                  SHELL_SC_TEXT_DOWN = 100, SHELL_SC_SYMBOL_GAP = 200;
// The symbolic pictures of the object service.
constexpr uint16_t SHELL_SERVICE_SYMBOL = 9;

// One symbol of a shortcut row.
struct ShortcutSymbol {
  char kind = 0;             // 'B', 'C' or 'S'
  uint32_t number = 0;
  pl::HBITMAP picture = 0;   // 0 when it has none
};
// One row: a section title or a shortcut.
struct ShortcutRow {
  char kind = 0;             // 'T' or 'R'
  uint32_t number = 0;
  char mark = 0;             // titles: nonzero draws the rules
  std::string text;          // the title, or what the shortcut does
  std::string label;         // titles: the Topics item
  std::vector<ShortcutSymbol> symbols;
};
struct ShortcutSection {
  std::string label;
  uint32_t row;              // index of its title in the sorted rows
};
struct ShortcutName {
  char kind;
  uint32_t number;
  std::string name;
};
// The window's data, owned by the window from its creation on.
struct ShortcutsData {
  pl::HWND window = 0;
  std::vector<ShortcutRow> rows;
  std::vector<ShortcutSection> sections;
  std::vector<ShortcutName> names;
  GeoRect columns[2]{};      // the symbols' and the texts' columns (controls 4 and 5)
};

// Parsing (pure). A malformed entry answers false and leaves out unchanged.
bool shell_shortcut_parse_row(const char* entry, ShortcutRow* out);
bool shell_shortcut_parse_name(const char* entry, ShortcutName* out);

// Reads the lists into data: the common rows when asked, then the module's,
// sorted, the sections collected; the names of 9911 (when asked), of the
// module's list and of list 256. Pictures are loaded when load_pictures is
// set. Raises RES_ERR_MISSING for a missing list.
void shell_shortcuts_load(ShortcutsData* data, uint16_t module_rows, uint16_t module_names, bool common,
                          bool load_pictures);
// Frees the loaded pictures of every row.
void shell_shortcuts_free_pictures(ShortcutsData* data);
// The explanation of row index (its symbols' names joined by " + "; "N/A"
// for a symbol without a name; STRING 9913 for a title or no row).
std::string shell_shortcuts_explain(const ShortcutsData& data, int32_t row);

// The window: opens it under the frame, or brings the open one to the front.
void shell_shortcuts_window(uint16_t module_rows, uint16_t module_names, bool common);
int16_t shell_shortcuts_event(pl::HWND window, WinEvent* event);
pl::HWND shell_shortcuts_find();  // the open Shortcuts window, 0 none
