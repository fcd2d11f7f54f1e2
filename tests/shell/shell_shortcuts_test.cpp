// The Shortcuts window: its entries parsed, its rows merged and explained,
// one window at a time, and every key it lists checked against the
// program's accelerator table and the menu item that shows the key.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/err.h"
#include "platform/bitmap.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/menutemplate.h"
#include "platform/resource.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "shell/shell_shortcuts.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace shell_test {
namespace {

// A title is "T;number;mark;text;label" and a row is "R;number;symbols;text". Symbols are a kind
// letter with a number, separated by blanks, so "B9906 B129 B9909" gives 3, and an empty field
// gives none. The text is a row's last field and keeps its own semicolons. Six symbols, an unknown
// kind, a number with other characters in it or a title without its label make the whole entry
// invalid.
TEST(ShortcutEntries, ParseTitlesRowsAndNamesAndRefuseMalformedOnes) {
  struct Case {
    const char* entry;
    bool row_ok;
    char kind;
    uint32_t number;
    size_t symbols;
  };
  const Case cases[] = {
      {"T;500;=;Drawing Tools Palette;Drawing Tools", true, 'T', 500, 0},
      {"R;1600;B9906 B129 B9909;Reusing the last tool", true, 'R', 1600, 3},
      {"R;20;S100000;Pointer; a text with its own ;", true, 'R', 20, 1},
      {"R;30;;No symbols", true, 'R', 30, 0},
      {"R;40;B1 B2 B3 B4 B5 B6;six symbols", false, 0, 0, 0},
      {"R;40;X12;an unknown kind", false, 0, 0, 0},
      {"R;4x;B1;a bad number", false, 0, 0, 0},
      {"T;10;=;a title without its label", false, 0, 0, 0},
      {"Q;10;B1;an unknown entry", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ShortcutRow row;
    EXPECT_EQ(shell_shortcut_parse_row(c.entry, &row), c.row_ok) << c.entry;
    // After a refusal only the result counts; what the row then holds is not checked.
    if (!c.row_ok) continue;
    EXPECT_EQ(row.kind, c.kind) << c.entry;
    EXPECT_EQ(row.number, c.number) << c.entry;
    EXPECT_EQ(row.symbols.size(), c.symbols) << c.entry;
  }
  ShortcutRow title;
  ASSERT_TRUE(shell_shortcut_parse_row("T;500; ;Plain;Plain", &title));
  EXPECT_EQ(title.mark, 0) << "a blank mark draws no rules";
  ShortcutRow text;
  ASSERT_TRUE(shell_shortcut_parse_row("R;20;S100000;Pointer; a text with its own ;", &text));
  EXPECT_EQ(text.text, "Pointer; a text with its own ;");

  ShortcutName name;
  // A name entry is a symbol without a blank before its semicolon, then the name: "C9011;Title
  // Block Tool" gives kind C and number 9011. Kind and number together identify the symbol.
  ASSERT_TRUE(shell_shortcut_parse_name("C9011;Title Block Tool", &name));
  EXPECT_EQ(name.kind, 'C');
  EXPECT_EQ(name.number, 9011u);
  EXPECT_EQ(name.name, "Title Block Tool");
  EXPECT_FALSE(shell_shortcut_parse_name("C9011 without a name", &name));
  EXPECT_FALSE(shell_shortcut_parse_name("Z1;Unknown kind", &name));
}

class Shortcuts : public Program {
 protected:
  // With pictures true the caller owns the loaded pictures and has to release them with
  // shell_shortcuts_free_pictures.
  static ShortcutsData loaded(bool pictures) {
    ShortcutsData data;
    shell_shortcuts_load(&data, MDOC_LIST_SHORTCUT_ROWS, MDOC_LIST_SHORTCUT_NAMES, true, pictures);
    return data;
  }
  // Gives the index of the first row with that number, or -1. Numbers may repeat, since the sort
  // check below accepts equal neighbours.
  static int32_t row_numbered(const ShortcutsData& data, uint32_t number) {
    for (size_t i = 0; i < data.rows.size(); ++i)
      if (data.rows[i].number == number) return static_cast<int32_t>(i);
    return -1;
  }
};

TEST_F(Shortcuts, RowsAreSortedWithTheModulesSectionFirstAndEverySymbolNamedAndDrawn) {
  start();
  ShortcutsData data = loaded(true);
  for (size_t i = 1; i < data.rows.size(); ++i)
    EXPECT_LE(data.rows[i - 1].number, data.rows[i].number) << "row " << i;
  ASSERT_GE(data.sections.size(), 5u);
  EXPECT_EQ(data.sections[0].label, "DQM Tools");
  // A section keeps the index of its title in rows, not the title's number, so it depends on the
  // final sorted order.
  EXPECT_EQ(data.rows[data.sections[0].row].number, 10u);
  EXPECT_EQ(data.sections[1].label, "Keyboard");
  EXPECT_EQ(data.sections[2].label, "Drawing Tools");
  // The module's row joins the graphic window's section.
  int32_t graphic = row_numbered(data, 1000), own = row_numbered(data, 1710);
  ASSERT_GE(graphic, 0);
  ASSERT_GE(own, 0);
  // A title between the two rows would start another section and part them, so only 'R' rows may
  // lie there.
  for (int32_t i = graphic + 1; i < own; ++i) EXPECT_EQ(data.rows[i].kind, 'R');
  for (const ShortcutRow& row : data.rows) {
    if (row.kind != 'R') continue;
    EXPECT_FALSE(row.symbols.empty()) << row.text;
    for (const ShortcutSymbol& s : row.symbols) {
      EXPECT_NE(s.picture, 0u) << row.text << ": " << s.kind << s.number;
      // Kind and number must both match, because the same number under another kind is another
      // symbol.
      bool named = false;
      for (const ShortcutName& n : data.names) named |= n.kind == s.kind && n.number == s.number;
      EXPECT_TRUE(named) << row.text << ": " << s.kind << s.number;
    }
  }
  shell_shortcuts_free_pictures(&data);
}

// A tool's picture in a row is the picture its palette cell shows (the
// tool's cursor at half size), so a user finds the tool by it.
TEST_F(Shortcuts, TheModulesToolSymbolsArePicturedAsInTheirPalette) {
  start();
  struct Case {
    uint32_t symbol;
    uint16_t tool;
  };
  const Case cases[] = {{100000, 208}, {100001, 202}, {100002, 214}, {100003, 207}};
  for (const Case& c : cases) {
    std::vector<uint8_t> shown, palette;
    {
      // The picture is asked for through the shell's symbol service and compared with one built
      // here from the tool's cursor. The service's bitmap passes to the caller, which deletes it
      // after copying its bits.
      ShellSymbolRequest request{};
      request.head.kind = SHELL_SERVICE_SYMBOL;
      request.code = c.symbol;
      ASSERT_NE(shell_object_service(&request.head, 0, 0), 0u) << "S" << c.symbol;
      shown = pl::GetDibBits(request.picture);
      pl::DeleteObject(request.picture);
      pl::HCURSOR cursor = 0;
      pl::HBITMAP picture = 0;
      win_load_cursor(&cursor, c.tool);
      win_cursor_bitmap(&picture, cursor);
      // The cursor is freed before the bitmap is read, so the bitmap must not depend on it.
      win_free_cursor(cursor);
      palette = pl::GetDibBits(picture);
      pl::DeleteObject(picture);
    }
    // Two empty pictures would compare equal, so this check keeps the next one meaningful.
    EXPECT_FALSE(shown.empty()) << "S" << c.symbol;
    EXPECT_TRUE(shown == palette) << "S" << c.symbol << " is not the picture of tool " << c.tool;
  }
}

// A row that shows a tool also shows how it is used: the keys or the mouse
// action (a B symbol) beside the tool's picture.
TEST_F(Shortcuts, EveryRowShowsAKeyOrAMouseAction) {
  start();
  ShortcutsData data = loaded(false);
  for (const ShortcutRow& row : data.rows) {
    if (row.kind != 'R') continue;
    // One B symbol anywhere in the row is enough. A row without symbols fails.
    bool gesture = false;
    for (const ShortcutSymbol& s : row.symbols) gesture |= s.kind == 'B';
    EXPECT_TRUE(gesture) << row.number << " " << row.text << " shows no key or mouse action";
  }
}

// The explanation joins the names of the row's symbols with " + " in row order. A title or the
// index -1 gives the general hint instead, so a list with nothing selected needs no special
// handling by the caller.
TEST_F(Shortcuts, ARowIsExplainedByTheNamesOfItsSymbols) {
  start();
  ShortcutsData data = loaded(false);
  int32_t row = row_numbered(data, 1500);
  ASSERT_GE(row, 0);
  EXPECT_EQ(shell_shortcuts_explain(data, row),
            "Graphic window + Ctrl key + Shift key + Simple click on a graphic element");
  const std::string hint = "Click on a shortcut in the list to know the meaning of the symbols used.";
  EXPECT_EQ(shell_shortcuts_explain(data, static_cast<int32_t>(data.sections[0].row)), hint) << "a title";
  EXPECT_EQ(shell_shortcuts_explain(data, -1), hint) << "no row";

  // Symbol 31999 has no name and must appear as "N/A" without spoiling its neighbour, which gives
  // "Ctrl key + N/A". The row is added to this test's own copy, and its low number at the end does
  // no harm because rows are explained by index.
  ShortcutRow unnamed;
  ASSERT_TRUE(shell_shortcut_parse_row("R;5;B128 B31999;a symbol nobody named", &unnamed));
  data.rows.push_back(unnamed);
  EXPECT_EQ(shell_shortcuts_explain(data, static_cast<int32_t>(data.rows.size() - 1)), "Ctrl key + N/A");
}

// The keys of a row, as the menus write them: its modifiers in row order,
// then its key.
struct KeySymbol {
  uint32_t bitmap;
  const char* text;
  uint16_t vk;      // 0 for a modifier
  uint8_t flag;     // the modifier's accelerator flag
};
// A modifier has a flag and no key code; a key has a code and no flag. The code of a letter or
// digit is its character. A new key picture used in a row needs an entry here, or that row no
// longer counts as made of keys and is skipped by the accelerator check.
const KeySymbol kKeys[] = {
    {128, "Ctrl", 0, pl::ACC_CONTROL}, {129, "Alt", 0, pl::ACC_ALT}, {9902, "Shift", 0, pl::ACC_SHIFT},
    {9903, "Del", pl::VK_DELETE, 0},   {9904, "Ins", pl::VK_INSERT, 0}, {9905, "Backspace", pl::VK_BACK, 0},
    {9916, "N", 'N', 0},
    {9917, "O", 'O', 0},
    {9918, "S", 'S', 0},
    {9919, "D", 'D', 0},
    {9920, "A", 'A', 0},
    {9921, "R", 'R', 0},
    {9922, "T", 'T', 0},
    {9923, "F", 'F', 0},
    {9924, "G", 'G', 0},
    {9925, "0", '0', 0},
    {9926, "1", '1', 0},
    {9927, "2", '2', 0},
    {9928, "3", '3', 0},
    {9929, "4", '4', 0},
    {9930, "5", '5', 0},
    {9931, "6", '6', 0},
    {9932, "F3", pl::VK_F3, 0},
};
// Null means that the symbol is no key, such as a mouse action or a tool.
const KeySymbol* key_symbol(const ShortcutSymbol& s) {
  for (const KeySymbol& k : kKeys)
    if (s.kind == 'B' && s.number == k.bitmap) return &k;
  return nullptr;
}

// Reads the program's accelerator table from its resource. ASSERT macros cannot be used in a
// function that returns a value, so a missing resource is reported by EXPECT and an empty table is
// returned.
std::vector<pl::AccelEntry> accelerators() {
  pl::HRSRC found = pl::FindResource(1, pl::MAKEINTRESOURCE(WIN_ACCELERATORS), pl::MAKEINTRESOURCE(pl::RT_ACCELERATOR));
  EXPECT_NE(found, 0u);
  std::vector<pl::AccelEntry> table;
  if (!found) return table;
  pl::HGLOBAL loaded = pl::LoadResource(1, found);
  const auto* bytes = static_cast<const uint8_t*>(pl::LockResource(loaded));
  EXPECT_TRUE(pl::accel_template_read(bytes, pl::SizeofResource(1, found), table));
  return table;
}

// A row made only of keys works anywhere: it must be an accelerator of the
// program, and the menu item of its command must show the same keys; and
// every accelerator must have its row.
TEST_F(Shortcuts, EveryKeyRowIsAnAcceleratorThatItsMenuItemShows) {
  start();
  ShortcutsData data = loaded(false);
  std::vector<pl::AccelEntry> table = accelerators();
  pl::HMENU bar = updated_bar();
  // Runs parallel to table: an entry is marked once a row matches it, and the last loop reports
  // those left over.
  std::vector<bool> listed(table.size(), false);
  size_t key_rows = 0;
  for (const ShortcutRow& row : data.rows) {
    if (row.kind != 'R' || row.symbols.empty()) continue;
    bool keys_only = true;
    for (const ShortcutSymbol& s : row.symbols) keys_only &= key_symbol(s) != nullptr;
    if (!keys_only) continue;
    ++key_rows;
    // The entries are matched by virtual key, so this flag is part of each expected combination. A
    // row of B128 and B9918 would give the virtual-key and control flags, key 'S' and the text
    // "Ctrl+S".
    uint8_t flags = pl::ACC_VIRTKEY;
    uint16_t vk = 0;
    std::string shown;
    for (const ShortcutSymbol& s : row.symbols) {
      const KeySymbol* k = key_symbol(s);
      flags |= k->flag;
      if (k->vk) vk = k->vk;
      // The text follows the order of the symbols, so the row has to list its modifiers in the
      // same order as the menu item does.
      shown += (shown.empty() ? "" : "+") + std::string(k->text);
    }
    bool found = false;
    for (size_t i = 0; i < table.size(); ++i) {
      // ACC_NOINVERT does not change which keys are pressed, so it is left out of the comparison.
      if (table[i].key != vk || (table[i].flags & ~pl::ACC_NOINVERT) != flags) continue;
      found = listed[i] = true;
      char text[128] = "";
      menu_get_item_text(bar, table[i].cmd, text, sizeof text);
      std::string item = text;
      size_t tab = item.find('\t');
      ASSERT_NE(tab, std::string::npos) << row.text << ": command " << table[i].cmd << " shows no keys";
      EXPECT_EQ(item.substr(tab + 1), shown) << row.text;
    }
    EXPECT_TRUE(found) << row.text << " (" << shown << ") is no accelerator";
  }
  // Rows with a symbol that is no key are skipped silently above, so the fixed count catches a row
  // that drops out. Adding or removing a shortcut made of keys changes it.
  EXPECT_EQ(key_rows, 21u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_TRUE(listed[i]) << "command " << table[i].cmd << " has no row";
}

TEST_F(Shortcuts, OneWindowOpensAndItsListExplainsTheSelectedRow) {
  start();
  command(SHELL_CMD_SHORTCUTS);
  pl::HWND window = shell_shortcuts_find();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(text_of(window), "Shortcuts");
  uint32_t count = 0;
  dlg_list_get_count(window, SHELL_SC_ID_LIST, &count);
  // This is the window's own data, not a copy, so it is used only until OK closes the window.
  ShortcutsData* data = nullptr;
  win_get_data(window, 0, sizeof data, &data);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(count, data->rows.size());
  expect_screen_golden("shortcuts");

  pl::HWND active = 0;
  // The frame is brought to the front first; otherwise the window would still be active and the
  // check below would prove nothing.
  win_activate(win_frame());
  command(SHELL_CMD_SHORTCUTS);
  EXPECT_EQ(shell_shortcuts_find(), window) << "the second command opens no other window";
  win_get_active(&active);
  EXPECT_EQ(active, window) << "it brings the open one to the front";

  // The Topics menu selects the section's title and shows it at the top.
  WinEvent topic = win_event(FM_POPUP);
  topic.popup.item = SHELL_SC_ID_TOPICS;
  // A topic's element is SHELL_SC_FIRST_TOPIC plus the index of its section, so + 2 must select
  // the title row of sections[2].
  topic.popup.elem = SHELL_SC_FIRST_TOPIC + 2;
  win_send(window, &topic);
  int32_t selected = -1, top = -1;
  // The search starts after the given row, so -1 covers the list from its first row.
  ASSERT_TRUE(dlg_list_next_selected(window, SHELL_SC_ID_LIST, -1, &selected));
  EXPECT_EQ(static_cast<uint32_t>(selected), data->sections[2].row);
  dlg_list_get_top(window, SHELL_SC_ID_LIST, &top);
  EXPECT_EQ(top, selected);

  WinEvent ok = win_event(FM_ACTION);
  ok.action.action = SHELL_SC_ID_OK;
  win_send(window, &ok);
  EXPECT_EQ(shell_shortcuts_find(), 0u);
}

}  // namespace
}  // namespace shell_test
