// The text file viewer (DIALOG 3025) and the text window of the text streams
// (DIALOG 3020): a text in a multi-line edit control, shown or typed.

#include <algorithm>
#include <cstring>

#include "foundation/file.h"
#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/doc.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/menu.h"

namespace {

constexpr uint16_t kSpace = 1;
constexpr size_t kMessageMax = 256;
constexpr uint16_t kTextTypes[] = {SHELL_LIST_TEXT_TYPE, 0};

// What a text window keeps: its text block, its title, and for the viewer
// the caller's five edit command ids; for an entry, where the typed text goes
// (the caller's, alive while the entry runs modal). The window keeps its own
// copy in its user data: a modeless viewer outlives its caller.
struct TextWindowData {
  MmHandle text;
  char title[FILE_NAME_MAX];
  uint16_t ids[5];
  MmHandle* typed;
  pl::HWND over;
};

TextWindowData data_of(pl::HWND window) {
  TextWindowData d{};
  win_get_data(window, 0, sizeof d, &d);
  return d;
}

void centre_over(pl::HWND window, pl::HWND over) {
  if (over) win_set_rect(window, WIN_RECT_CENTRE | WIN_RECT_OTHER, over, nullptr);
}

void show_text(pl::HWND window, const TextWindowData& d) {
  if (d.title[0]) win_set_text(window, d.title);
  if (d.text) dlg_set_item_text_handle(window, SHELL_TEXT_CONTROL, d.text);
  centre_over(window, d.over);
}

// The viewer's edit commands: the edit control is always the one edited,
// and Undo goes to it whenever it can undo.
int16_t viewer_edit(pl::HWND window, WinEvent* event, const uint16_t ids[5]) {
  static constexpr uint16_t kCommands[5] = {DLG_EDIT_UNDO, DLG_EDIT_CUT, DLG_EDIT_COPY, DLG_EDIT_PASTE,
                                            DLG_EDIT_CLEAR};
  if (event->code == FM_INITMENU) {
    pl::HMENU bar = 0;
    menu_get_window_menu(win_frame(), &bar);
    shell_update_undo_item(bar, ids[0]);
    for (int i = 1; i < 5; ++i) menu_set_item_state(bar, ids[i], MENU_SET_GREY, dlg_can_edit_command(window, kCommands[i]) ? 0 : MENU_STATE_GREYED);
    return 1;
  }
  for (int i = 0; i < 5; ++i) {
    if (event->menu.action != ids[i]) continue;
    if (i == 0 && !dlg_can_edit_command(window, DLG_EDIT_UNDO)) shell_undo_redo();
    else dlg_edit_command(window, kCommands[i]);
    return 1;
  }
  return 0;
}

// What both text windows do at their creation and destruction; 0 for the
// other events.
int16_t text_window_life(pl::HWND window, WinEvent* event) {
  if (event->code == FM_CREER) {
    const auto* d = static_cast<const TextWindowData*>(event->creer.params);
    win_set_data(window, 0, sizeof *d, d);
    show_text(window, *d);
    return 1;
  }
  if (event->code == FM_DETRUIRE) {
    TextWindowData d = data_of(window);
    if (d.text) mm_release(d.text, 0);
    return 1;
  }
  return 0;
}

int16_t viewer_handler(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_ACTION:
      if (event->action.action == DLG_OK || event->action.action == DLG_CANCEL) win_close(window);
      return 1;
    case FM_FERMER:
      return 1;
    case FM_INITMENU:
    case FM_MENU:
      return viewer_edit(window, event, data_of(window).ids);
    default:
      return text_window_life(window, event);
  }
}

int16_t text_window_handler(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_ACTION: {
      TextWindowData d = data_of(window);
      if (event->action.action == DLG_OK && d.typed)
        dlg_get_item_text_handle(window, SHELL_TEXT_CONTROL, 0, d.typed);
      if (event->action.action == DLG_OK || event->action.action == DLG_CANCEL) win_close(window);
      return 1;
    }
    default:
      return text_window_life(window, event);
  }
}

MmHandle text_block(const char* text, size_t length) {
  MmHandle h = mm_alloc(kSpace, static_cast<uint32_t>(length + 1));
  auto* p = static_cast<char*>(mm_deref(h, 1));
  std::memcpy(p, text, length);
  p[length] = '\0';
  return h;
}

void tell_partly_visible(uint16_t percentage) {
  char tmpl[kMessageMax], number[8], text[kMessageMax];
  res_load_string(tmpl, sizeof tmpl, SHELL_STRING_PARTLY_VISIBLE);
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(percentage));
  msg_format(text, sizeof text, tmpl, number);
  dlg_alert(nullptr, text, DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
}

// The first bytes of the file in a new block; 0 after a file error was told.
MmHandle read_start(FileRef file) {
  MmHandle block = 0;
  ErrCode code = err_catch([&] {
    file_open(file, FILE_MODE_READ);
    int32_t size = file_seek(file, 0, FILE_SEEK_END);
    file_seek(file, 0, FILE_SEEK_START);
    uint32_t length = static_cast<uint32_t>(std::max<int32_t>(size, 0));
    if (length > SHELL_VIEWER_MAX) tell_partly_visible(shell_viewer_percentage(length));
    length = std::min(length, SHELL_VIEWER_MAX);
    block = mm_alloc(kSpace, length + 1);
    auto* p = static_cast<char*>(mm_deref(block, 1));
    uint32_t got = file_read(file, p, length);
    static_cast<char*>(mm_deref(block, 1))[got] = '\0';
    file_close(file);
  });
  if (!code) return block;
  if (block) mm_release(block, 0);
  err_catch([&] { file_close(file); });
  if ((code >> 8) != FILE_ERR_GROUP) err_raise(code);
  file_report_error();
  return 0;
}

}  // namespace

uint16_t shell_viewer_percentage(uint32_t size) {
  if (size <= SHELL_VIEWER_MAX) return 100;
  double p = double(SHELL_VIEWER_MAX) / double(size) * 100.0;
  return static_cast<uint16_t>(std::min(p, 99.0));
}

void shell_view_text_file(pl::HWND parent, const uint16_t ids[5]) {
  MmHandle types = 0;
  uint16_t count = 0;
  doc_filetypes_build(kTextTypes, &types, &count);
  FileRef file = nullptr;
  uint16_t chosen = 0;
  ErrCode code = err_catch([&] {
    chosen = dlg_open_file(&file, nullptr, count, static_cast<const FileType*>(mm_deref(types, 0)));
  });
  doc_filetypes_free(types);
  if (code) err_raise(code);
  if (!chosen) return;
  TextWindowData d{};
  code = err_catch([&] {
    d.text = read_start(file);
    if (!d.text) return;
    file_get_name(file, d.title, sizeof d.title);
    std::memcpy(d.ids, ids, sizeof d.ids);
    pl::HWND window = 0;
    win_open_dialog(&window, parent, SHELL_DIALOG_VIEWER, WIN_DLG_MODELESS, viewer_handler, sizeof d, &d);
    d.text = 0;  // the window's now
  });
  file_free(file);
  if (code) {
    if (d.text) mm_release(d.text, 0);
    err_raise(code);
  }
}

void shell_text_window(uint16_t mode, const char* caption, pl::HWND over, const char* text) {
  TextWindowData d{};
  d.text = text_block(text ? text : "", text ? std::strlen(text) : 0);
  if (caption) val_text_copy(d.title, caption, sizeof d.title);
  d.over = over;
  pl::HWND window = 0;
  ErrCode code = err_catch([&] {
    win_open_dialog(&window, over, SHELL_DIALOG_TEXT, mode, text_window_handler, sizeof d, &d);
  });
  if (code && !window) mm_release(d.text, 0);
  if (code) err_raise(code);
}

MmHandle shell_text_entry(const char* caption, pl::HWND parent) {
  MmHandle typed = 0;
  TextWindowData d{};
  if (caption) val_text_copy(d.title, caption, sizeof d.title);
  d.typed = &typed;
  d.over = parent;
  pl::HWND window = 0;
  win_open_dialog(&window, parent, SHELL_DIALOG_TEXT, WIN_DLG_MODAL, text_window_handler, sizeof d, &d);
  return typed;
}
