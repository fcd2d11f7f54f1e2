/*
 * Ties menus, alerts and database state together for the shell's screens. A menu event enters at
 * ecran_page_exec, is offered to shell_screen_edit_command, and ends in the focused edit control,
 * in the undo or redo of the current base, or in the screen engine. The current base and the
 * cursor are global state, so code that changes them for a while holds a scope guard whose
 * destructor restores them. Where a resource must be released by hand, the work runs inside
 * err_catch, the release follows, and the error is raised again afterwards.
 */
#include "shell/shell_services.h"

#include <cstring>
#include <iterator>

#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "objectdb/base.h"
#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "screens/ecran.h"
#include "shell/shell_desc.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/rap.h"

namespace {

constexpr size_t kMessageMax = 512;
constexpr uint16_t kAboutName = 3, kAboutNotice = 4, kAboutYears = 5;
constexpr uint16_t kAboutNameMax = 240, kAboutReleaseMax = 14, kAboutYearsMax = 99;
// The order must match the ids array given to shell_screen_edit_command, because one index selects
// both the menu item and the command.
constexpr uint16_t kEditControlCommands[5] = {DLG_EDIT_UNDO, DLG_EDIT_CUT, DLG_EDIT_COPY, DLG_EDIT_PASTE,
                                              DLG_EDIT_CLEAR};
constexpr const char* kSequenceName = "sequence";

// Loaded by the first shell_set_arrow_cursor call and kept for later ones.
pl::HCURSOR g_arrow = 0;

// The symbolic pictures 100000 to 100003 of the Shortcuts window: the
// pointer, comment, zoom-in and zoom-out tools, by their entries in the
// module's tool table, pictured as their palette cells picture them.
constexpr uint32_t kSymbolFirst = 100000;
// Indexed by the symbol code less 100000, so 100001 gives index 1 and tool entry 4.
constexpr uint16_t kSymbolToolEntries[] = {0, 4, 2, 1};

void alert_list_entry(uint16_t entry) {
  char text[kMessageMax];
  res_list_string(text, sizeof text, SHELL_LIST_ERRORS, entry);
  dlg_alert(nullptr, text, DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
}

// The About box's three texts, drawn in bold Helv.
struct AboutTexts {
  // The 2 extra bytes hold the space that shell_about puts between name and release, and the final
  // NUL.
  char name[kAboutNameMax + kAboutReleaseMax + 2];
  char notice[kMessageMax];
  char years[kMessageMax];
};

int16_t about_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      AboutTexts* t = static_cast<AboutTexts*>(event->creer.params);
      // Only the pointer goes into the window data, so the AboutTexts in shell_about must outlive
      // the dialog.
      win_set_data(dialog, 0, sizeof t, &t);
      return 1;
    }
    case FM_ITEM_DESSINE: {
      AboutTexts* t = nullptr;
      win_get_data(dialog, 0, sizeof t, &t);
      uint16_t item = event->item_dessine.item;
      // Any item other than the name and the notice is drawn with the years text.
      const char* text = item == kAboutName ? t->name : item == kAboutNotice ? t->notice : t->years;
      GeoRect r;
      std::memcpy(&r, &event->item_dessine.rect, sizeof r);
      MmHandle port;
      win_get_port(dialog, &port);
      GpFontSpec font{};
      gp_font_spec_set(&font, "Helv", 8, GP_STYLE_BOLD);
      gp_set_font(port, &font);
      gp_move_to(port, r.x1, r.y2 - font.ascent);
      gp_draw_text(port, text, static_cast<int>(std::strlen(text)));
      return 1;
    }
    case FM_ACTION:
      if (event->action.action == DLG_OK || event->action.action == DLG_CANCEL) win_close(dialog);
      return 1;
    default:
      return 0;
  }
}

// When a control has the focus but is not an edit, id is still filled in although the answer is
// false; callers use it only after true.
bool control_is_edit(pl::HWND window, uint16_t* id) {
  if (!dlg_get_focus_item(window, id)) return false;
  uint16_t type = 0;
  dlg_get_item_type(window, *id, &type);
  return type == DLG_TYPE_EDIT || type == DLG_TYPE_MULTI_EDIT;
}

}  // namespace

// Starts at the default, so shell_object_service can call it without a null test. A replacement
// takes over every kind, and must call the default itself to keep the symbolic pictures.
uint16_t (*shell_object_service_hook)(ShellServiceRequest*, uint16_t, uint16_t) = shell_object_service_default;

// Scope guards.

uint16_t shell_base_is_open(MmHandle base) {
  if (!base) return 0;
  for (uint32_t i = 0; i < bd_base_count(); ++i)
    if (bd_base_at(i) == base) return 1;
  return 0;
}

ShellBaseScope::ShellBaseScope(MmHandle base) : previous_(bd_base_current()) {
  // A null base, or the one already current, causes no switch; the destructor still restores the
  // previous base if the scope's body selects another.
  if (base && base != previous_) bd_base_select(base);
}

ShellBaseScope::~ShellBaseScope() {
  // The previous base may have been closed meanwhile, and a null one never counts as open; in both
  // cases the current base stays as it is. An error of the switch is dropped, since this
  // destructor may run while another error is on its way out.
  if (shell_base_is_open(previous_) && bd_base_current() != previous_)
    err_catch([&] { bd_base_select(previous_); });
}

ShellCursorScope::ShellCursorScope() : previous_(win_get_cursor()) {
  pl::HCURSOR wait = 0;
  win_load_cursor(&wait, WIN_CURSOR_WAIT);
  win_set_cursor(wait);
}

ShellCursorScope::~ShellCursorScope() { win_set_cursor(previous_); }

// Errors.

void shell_alert_too_many_windows() { alert_list_entry(0); }

void shell_error_reference(char* buffer, size_t size, ErrCode code) {
  char tmpl[kMessageMax];
  res_list_string(tmpl, sizeof tmpl, SHELL_LIST_ERRORS, 2);
  // Only the low 16 bits are shown, as two decimal bytes: 2248 is 0x08C8, which gives 8 and 200.
  auto u = static_cast<uint16_t>(code);
  std::string text = tmpl;
  char numbers[2][8];
  std::snprintf(numbers[0], sizeof numbers[0], "%u", static_cast<unsigned>(u >> 8));
  std::snprintf(numbers[1], sizeof numbers[1], "%u", static_cast<unsigned>(u & 0xFF));
  for (const char* n : numbers) {
    // The digits put in contain no "%d", so searching from the start finds the next placeholder. A
    // number without a placeholder is left out.
    size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, n);
  }
  val_text_copy(buffer, text.c_str(), size);
}

uint16_t shell_report_error(ErrCode code) {
  // A test script's error: its own message is in the script's report.
  if (code == RAP_E_ABORT) return 1;
  // These codes get a fixed text without a reference line and return 1; an error that reaches the
  // general alert below returns 0.
  if (code == SHELL_ERR_NO_MEMORY || code == SHELL_ERR_LOW_MEMORY) {
    alert_list_entry(1);
    return 1;
  }
  if (code == SHELL_ERR_TOO_MANY_WINDOWS) {
    shell_alert_too_many_windows();
    return 1;
  }
  char message[kMessageMax], reference[kMessageMax], text[2 * kMessageMax];
  res_load_string(message, sizeof message, SHELL_STRING_APP_ERROR);
  shell_error_reference(reference, sizeof reference, code);
  msg_format(text, sizeof text, "%0$n$n%1", message, reference);
  dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
  return 0;
}

void shell_set_arrow_cursor() {
  if (!g_arrow) win_load_cursor(&g_arrow, WIN_CURSOR_ARROW);
  win_set_cursor(g_arrow);
}

// About.

void shell_about() {
  // The module description must be set before this call; entries 0, 1 and 2 of its list are the
  // name, the release and the years.
  const ShellModuleDesc* desc = shell_current_desc;
  char name[kAboutNameMax + 1], release[kAboutReleaseMax + 1], years[kAboutYearsMax + 1], tmpl[kMessageMax];
  res_list_string(name, sizeof name, desc->about_list, 0);
  res_list_string(release, sizeof release, desc->about_list, 1);
  res_list_string(years, sizeof years, desc->about_list, 2);
  AboutTexts t{};
  msg_format(t.name, sizeof t.name, "%0 %1", name, release);
  res_load_string(t.notice, sizeof t.notice, SHELL_STRING_ABOUT_NOTICE);
  res_load_string(tmpl, sizeof tmpl, SHELL_STRING_ABOUT_YEARS);
  msg_format(t.years, sizeof t.years, tmpl, years);
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, desc->frame, SHELL_DIALOG_ABOUT, WIN_DLG_MODAL, about_handler, sizeof t, &t);
}

// Undo and redo.

void shell_undo_redo() {
  ShellCursorScope hourglass;
  // Undo comes first, and redo runs only when nothing can be undone. shell_update_undo_item uses
  // the same preference, so the item's label agrees with what happens here.
  if (bd_can_undo()) bd_service<BD_SVC_UNDO>();
  else if (bd_can_redo()) bd_service<BD_SVC_REDO>();
}

void shell_update_undo_item(pl::HMENU menu, uint16_t id) {
  // The current base is tested first, so without one neither question is asked and the item shows
  // the Undo text, greyed.
  bool undo = bd_base_current() && bd_can_undo();
  bool redo = bd_base_current() && bd_can_redo();
  char text[kMessageMax];
  res_load_string(text, sizeof text, undo || !redo ? SHELL_STRING_UNDO : SHELL_STRING_REDO);
  menu_set_item_text(menu, id, text);
  menu_set_item_state(menu, id, MENU_SET_GREY, !undo && !redo ? MENU_STATE_GREYED : 0);
}

void shell_reset_undo_item(pl::HMENU menu, uint16_t id) {
  char text[kMessageMax];
  res_load_string(text, sizeof text, SHELL_STRING_UNDO);
  menu_set_item_text(menu, id, text);
}

// Searches and sequences.

uint16_t shell_find_in_all_bases(const MetaKeyRecord* key, const BdValue* const* values, uint16_t count) {
  MmHandle current = bd_base_current();
  uint32_t schema = current ? bd_context().schema : 0;
  // Constructing the guard switches nothing here; it is there to restore the base after the loop,
  // on the early return and on an error.
  ShellBaseScope scope(current);
  for (uint32_t i = 0; i < bd_base_count(); ++i) {
    // The base must be selected before its schema is read, as bd_context describes the current
    // base, and the key search below relies on the same selection.
    bd_base_select(bd_base_at(i));
    if (bd_context().schema != schema) continue;
    BdObjectKey found{};
    if (bd_find_by_key_v(nullptr, key, &found, values, count)) return 1;
  }
  return 0;
}

// Takes the maximum and not the count, so gaps do no harm: children numbered 10, 20 and 35 give
// 45. When an error is raised, out is left unwritten.
void shell_next_sequence(const BdValue* owner, const MetaAttributeRecord* role, uint32_t* out) {
  uint32_t highest = 0;
  BdIter it{};
  BdObjectKey child{};
  bd_iter_open(&it, 0, owner, role, &child);
  ErrCode code = err_catch([&] {
    while (bd_iter_next(&it)) {
      // Looked up for each child by its own class, since the role may lead to several classes; a
      // child whose class has no such attribute is skipped.
      const MetaAttributeRecord* seq = bd_class_attr_by_name(bd_obj_class(&child), kSequenceName);
      if (!seq) continue;
      uint16_t present = 0;
      uint32_t n = shell_read_number(&child, seq, &present);
      if (present && n > highest) highest = n;
    }
  });
  // The iterator is closed before the error is raised again, otherwise a failed read would leave
  // it open.
  bd_iter_close(&it);
  if (code) err_raise(code);
  *out = highest + SHELL_SEQUENCE_STEP;
}

void shell_toggle_attribute(const BdValue* object, const MetaAttributeRecord* attr) {
  shell_write_bool(object, attr, !shell_read_bool(object, attr));
}

uint16_t shell_object_service_default(ShellServiceRequest* request, uint16_t, uint16_t) {
  // The kind must be tested before the cast, because only a kind 9 request has the code and
  // picture fields behind its head.
  if (request->kind != 9) return 0;
  auto* symbol = reinterpret_cast<ShellSymbolRequest*>(request);
  uint32_t code = symbol->code;
  // Four codes are accepted, 100000 to 100003; 100004 is answered 0, as not handled.
  if (code < kSymbolFirst || code >= kSymbolFirst + std::size(kSymbolToolEntries)) return 0;
  const ShellModuleDesc* desc = shell_current_desc;
  uint16_t entry = kSymbolToolEntries[code - kSymbolFirst];
  if (!desc || !desc->tools || entry >= SHELL_TOOL_COUNT) return 0;
  pl::HCURSOR cursor = 0;
  win_load_cursor(&cursor, desc->tools[entry].tool);
  // The error is held back so that the cursor is freed on both paths.
  ErrCode failed = err_catch([&] { win_cursor_bitmap(&symbol->picture, cursor); });
  win_free_cursor(cursor);
  if (failed) err_raise(failed);
  return 1;
}

uint16_t shell_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b) {
  return shell_object_service_hook(request, a, b);
}

// Generic screens.

int16_t shell_screen_edit_command(pl::HWND window, WinEvent* event, const uint16_t ids[5]) {
  uint16_t control = 0;
  if (event->code == FM_INITMENU) {
    bool editable = control_is_edit(window, &control);
    pl::HMENU bar = 0;
    menu_get_window_menu(win_frame(), &bar);
    shell_update_undo_item(bar, ids[0]);
    constexpr uint16_t kCanCommands[4] = {DLG_EDIT_CUT, DLG_EDIT_COPY, DLG_EDIT_PASTE, DLG_EDIT_CLEAR};
    for (int i = 0; i < 4; ++i)
      {
      bool enabled = editable && dlg_can_edit_command(window, kCanCommands[i]);
      // The offset of 1 steps over Undo, which was set above: i = 2 pairs Paste with ids[3].
      menu_set_item_state(bar, ids[i + 1], MENU_SET_GREY, enabled ? 0 : MENU_STATE_GREYED);
    }
    return 1;
  }
  if (event->code != FM_MENU) return 0;
  for (int i = 0; i < 5; ++i) {
    if (event->menu.action != ids[i]) continue;
    if (i > 0) {
      dlg_edit_command(window, kEditControlCommands[i]);
    } else if (control_is_edit(window, &control) && dlg_can_edit_command(window, DLG_EDIT_UNDO)) {
      uint16_t type = 0;
      dlg_get_item_type(window, control, &type);
      // Only a multi-line edit undoes its own typing; with a single-line edit focused, the command
      // goes to the undo of the base.
      if (type == DLG_TYPE_MULTI_EDIT) dlg_edit_command(window, DLG_EDIT_UNDO);
      else shell_undo_redo();
    } else {
      shell_undo_redo();
    }
    return 1;
  }
  return 0;
}

int16_t ecran_page_exec(pl::HWND window, WinEvent* event) {
  static const uint16_t kIds[5] = {769, 771, 772, 773, 774};
  // Opening a menu ends here, since the edit commands answer 1 to it; a menu command outside kIds
  // goes on to the screen engine.
  if ((event->code == FM_INITMENU || event->code == FM_MENU) && shell_screen_edit_command(window, event, kIds))
    return 1;
  return ecran_window_event(window, event);
}
