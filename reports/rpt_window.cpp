/*
 * Runs the modeless report parameters window, at most one per document window. Opening passes a
 * WindowData block to the handler, whose creation event builds the record, subscribes to database
 * changes and lists the window; later events reach the record through that list. Edits stay in the
 * controls, and templates in their display form, until rpt_record_from_window copies them into the
 * record, so saving and printing call it first. Loading a file or restoring defaults goes the
 * other way through rpt_window_from_record. Actions that would discard changes first ask through
 * rpt_ask_save.
 */
#include "reports/rpt_window.h"

#include <algorithm>
#include <cstring>

#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/doc.h"
#include "objectdb/op.h"
#include "objectdb/trigger.h"
#include "objectdb/val_db.h"
#include "reports/rpt_file.h"
#include "reports/rpt_print.h"
#include "reports/rpt_scope.h"
#include "reports/rpt_template.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/filedlg.h"
#include "windowing/font.h"
#include "windowing/menu.h"
#include "windowing/prn_dialog.h"
#include "windowing/val_ctl.h"

namespace {

// Control ids of DIALOG 1010.
enum : uint16_t {
  C_CONTENTS = 1, C_CANCEL = 2, C_LEFT = 3, C_RIGHT = 4, C_FIRST_PAGE = 5, C_CARRIAGE_RETURN = 6,
  C_LINE_WIDTH = 7, C_HEADER_PAGE = 8, C_TOP = 9, C_HEADER = 10, C_HEADER_FONT = 11, C_FOOTER = 12,
  C_FOOTER_FONT = 13, C_SCOPE = 14, C_UNIT = 15, C_DEFAULT_FONT = 28, C_HEADER_PAGE_FONT = 29, C_BOTTOM = 30,
};
// The order top, bottom, left, right must match the margins arrays in rpt_window_from_record and
// rpt_record_from_window, which are paired with this one by index.
constexpr uint16_t kMarginEdits[] = {C_TOP, C_BOTTOM, C_LEFT, C_RIGHT};
constexpr uint16_t kNumberEdits[] = {C_FIRST_PAGE, C_LINE_WIDTH};

// Menu commands.
enum : uint16_t {
  M_UNDO = 769, M_CUT = 771, M_COPY = 772, M_PASTE = 773, M_CLEAR = 774, M_DEFAULTS = 2305,
  M_OPEN = 2306, M_CLOSE = 2308, M_SAVE = 2309, M_SAVE_AS = 2310, M_SAVE_REPORT = 2311,
  M_PAGE_SETUP = 2313, M_PRINT = 2314,
};
constexpr uint16_t kGreyedFileItems[] = {516, 517, 518, 524, 525};
// Edit commands of dlg_edit_command, by menu item.
constexpr std::pair<uint16_t, uint16_t> kEditCommands[] = {{M_CUT, 1}, {M_COPY, 3}, {M_PASTE, 2}, {M_CLEAR, 4}};
constexpr uint16_t kEditUndo = 5;
constexpr size_t kEditTextMax = 241;

// The window's user data.
struct WindowData {
  // Null in the block the opener passes; create fills it in and destroy sets it back to null.
  RptParameters* record;
  BdObjectKey representation;
  // The database the window was opened on; activating the window makes it current again.
  MmHandle base;
  uint32_t unit;
  MmHandle name_trigger;            // refreshes the caption when the model is renamed
  MmHandle characteristic_trigger;  // keeps the characteristics' descriptors current
};

// The subscription to the model's name.
constexpr uint16_t kNameTriggerFlags = 0x5048;

// Module-wide: the menu bar, loaded once, and the open windows.
pl::HMENU g_menu = 0;
// Being in this list is the test for a live report window: create adds the handle, destroy removes
// it, and rpt_window_record reads the user data only of listed windows.
std::vector<pl::HWND> g_windows;

// Answers a copy, so a change lasts only after win_set_data, as in create and destroy.
WindowData data_of(pl::HWND w) {
  WindowData d{};
  win_get_data(w, 0, sizeof d, &d);
  return d;
}

std::string load_string(uint16_t id) {
  char buffer[VAL_TEXT_BUFFER] = {};
  res_load_string(buffer, sizeof buffer, id);
  return buffer;
}

void set_modified(RptParameters* r) { r->flags |= RPT_MODIFIED; }

std::string scope_name(uint16_t scope) { return rpt_scope_table()[scope].name; }

// The scope popup: the scopes that offer a concept, by index (command index + 1).
void fill_scope_popup(pl::HWND w, RptParameters* r) {
  pl::HMENU menu = 0;
  menu_create(&menu, 0);
  // Scopes without concepts are left out but the numbering does not close up: with only scopes 0
  // and 2 available the commands are 1 and 3, and the popup event can still subtract 1 to get the
  // scope.
  for (uint16_t s = 0; s < RPT_SCOPE_COUNT; ++s)
    if (rpt_scope_table()[s].count > 0)
      menu_insert_item(menu, -1, static_cast<uint16_t>(s + 1), MENU_ITEM_COMMAND, 0, scope_name(s).c_str(), nullptr, 0);
  ctl_popup_set_menu(w, C_SCOPE, CTL_POPUP_CHECK, &menu, scope_name(r->scope).c_str(), static_cast<int16_t>(r->scope + 1));
}

void on_model_renamed(BdTriggerEvent* e) {
  pl::HWND w = 0;
  if (e->user_data) std::memcpy(&w, e->user_data, sizeof w);
  // The event carries only a window handle, so it is looked up in the list before any of the
  // window's data is read.
  if (std::find(g_windows.begin(), g_windows.end(), w) == g_windows.end()) return;
  WindowData d = data_of(w);
  // The caption is read from the current database, so an event is ignored while another database
  // than the window's is current.
  if (d.record && d.base == bd_base_current()) rpt_update_title(w, d.record);
}

MmHandle subscribe_model_name(pl::HWND w) {
  const MetaAttributeRecord* name = bd_class_attr_by_name(bd_class_by_name("represent"), "nom");
  // Without the attribute there is no subscription, and the 0 tells destroy that there is nothing
  // to remove.
  if (!name) return 0;
  BdTriggerLists lists;
  lists.attributes = &name;
  lists.attr_count = 1;
  lists.data = &w;
  lists.data_size = sizeof w;
  return bd_trigger_add(kNameTriggerFlags, on_model_renamed, lists);
}

// Centimetres are the fallback for a missing attribute, a null representation, a null value and
// every stored value other than the inch unit.
uint16_t unit_of(const BdObjectKey& representation) {
  const MetaClassRecord* rq = bd_class_by_name("repres_quills");
  const MetaAttributeRecord* a = rq ? bd_class_attr_by_name(rq, "unite_mesure") : nullptr;
  if (!a || representation.null) return RPT_UNIT_CM;
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&representation), a, static_cast<BdValue*>(&v));
  uint16_t unit = 0;
  std::memcpy(&unit, v.payload(), sizeof unit);
  return !v.null && unit == RPT_UNIT_INCH ? RPT_UNIT_INCH : RPT_UNIT_CM;
}

// Turns the opener's block into a working window. The order matters: the user data is stored
// before the window is listed, since a listed window is expected to have its record there. The
// popup, fields and caption are filled last, from the finished record.
void create(pl::HWND w, const WindowData* opener) {
  WindowData d = *opener;
  dlg_set_item_text(w, C_UNIT, rpt_list_item(RPT_LIST_UNITS, d.unit == RPT_UNIT_INCH ? 1 : 0).c_str());
  pl::HCURSOR cursor = win_get_cursor();
  win_set_cursor(app_wait_cursor);
  d.record = rpt_new_parameters(d.representation, d.unit);
  d.record->window = w;
  d.name_trigger = subscribe_model_name(w);
  d.characteristic_trigger = rpt_characteristic_trigger_add(d.record);
  win_set_data(w, 0, sizeof d, &d);
  g_windows.push_back(w);
  fill_scope_popup(w, d.record);
  rpt_window_from_record(w, d.record);
  rpt_update_title(w, d.record);
  win_set_cursor(cursor);
}

void destroy(pl::HWND w) {
  WindowData d = data_of(w);
  // Unlisting comes first, so that an event or a rename arriving during the teardown no longer
  // finds the window.
  g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
  for (uint16_t id : kMarginEdits) val_control_text_free(w, id);
  for (uint16_t id : kNumberEdits) val_control_text_free(w, id);
  // Both subscriptions end before the record is freed, because the characteristics' one changes
  // descriptors inside that record.
  if (d.name_trigger) bd_trigger_remove(d.name_trigger);
  rpt_characteristic_trigger_remove(d.characteristic_trigger);
  rpt_free_parameters(d.record);
  d.record = nullptr;
  d.name_trigger = d.characteristic_trigger = 0;
  // Written back so that the window's data does not keep pointing at the freed record.
  win_set_data(w, 0, sizeof d, &d);
}

// An edit's text is kept when its type reads it, else the last good one comes back.
void check_edit(pl::HWND w, RptParameters* r, uint16_t id) {
  set_modified(r);
  char text[kEditTextMax + 1] = {};
  dlg_get_item_text(w, id, text, sizeof text);
  // The page number and line width must read as unsigned integers; the margins may be reals.
  bool number = id == C_FIRST_PAGE || id == C_LINE_WIDTH;
  if (number ? valid_uint(text) : valid_real(text)) val_control_text_save(w, id);
  else val_control_text_restore(w, id);
}

// Only the display text changes here; the stored code follows when rpt_record_from_window encodes
// it. A cancelled editor leaves both the text and the modified flag alone.
void edit_template(pl::HWND w, RptParameters* r, bool header) {
  std::string out;
  std::string& text = header ? r->header_text : r->footer_text;
  if (!rpt_template_editor(w, text, rpt_template_names(), header ? 0 : 1, &out)) return;
  text = out;
  set_modified(r);
}

void choose_font(pl::HWND w, RptParameters* r, GpFontSpec* font) {
  // The dialog works on a copy, so cancelling leaves the record's font as it was.
  GpFontSpec copy = *font;
  if (font_choose(w, r->printer, &copy) != 1) return;
  *font = copy;
  set_modified(r);
}

int16_t action(pl::HWND w, RptParameters* r, uint16_t id) {
  switch (id) {
    case C_CONTENTS:
      // The dialog works on the concept array, so the scope's own flags and order are loaded into
      // it first. Afterwards the order the user left is stored back into the same scope, which
      // keeps the orders of the scopes apart.
      rpt_scope_send(r, r->scope, RPT_SCOPE_APPLY);
      rpt_contents_dialog(w, r);
      rpt_scope_send(r, r->scope, RPT_SCOPE_STORE_ORDER);
      return 1;
    case C_CANCEL: {
      // Sends the close event instead of closing directly, so the question about unsaved changes
      // is asked here too.
      WinEvent close = win_event(FM_FERMER);
      win_send(w, &close);
      return 1;
    }
    case C_TOP: case C_BOTTOM: case C_LEFT: case C_RIGHT: case C_FIRST_PAGE: case C_LINE_WIDTH:
      check_edit(w, r, id);
      return 1;
    case C_CARRIAGE_RETURN: case C_HEADER_PAGE: set_modified(r); return 1;
    case C_HEADER: edit_template(w, r, true); return 1;
    case C_FOOTER: edit_template(w, r, false); return 1;
    case C_HEADER_FONT: choose_font(w, r, &r->header_font); return 1;
    case C_FOOTER_FONT: choose_font(w, r, &r->footer_font); return 1;
    case C_HEADER_PAGE_FONT: choose_font(w, r, &r->header_page_font); return 1;
    case C_DEFAULT_FONT: {
      GpFontSpec copy = rpt_default_font();
      if (font_choose(w, r->printer, &copy) != 1) return 1;
      // This assigns through a reference and so changes the shared default itself; the next call
      // carries the new font into this record.
      rpt_default_font() = copy;
      rpt_apply_default_font(r, copy);
      set_modified(r);
      return 1;
    }
    default: return 0;
  }
}

void default_parameters(pl::HWND w, RptParameters* r) {
  // Answering No goes on and discards the changes; Cancel or a failed save stops here.
  if ((r->flags & RPT_MODIFIED) && !rpt_ask_save(w, RPT_STRING_ASK_MODIFIED, true)) return;
  pl::HCURSOR cursor = win_get_cursor();
  win_set_cursor(app_wait_cursor);
  if (r->file) file_free(r->file);
  // With no file attached, the next save asks for a name instead of overwriting the file that was
  // open before.
  r->file = nullptr;
  rpt_set_defaults(r);
  rpt_window_from_record(w, r);
  rpt_update_title(w, r);
  win_set_cursor(cursor);
}

void page_setup(RptParameters* r) {
  PrnJob job;
  job.printer = prn_new_printer();
  // The dialog edits a copy, so the record's printer is untouched unless the dialog answers 0.
  prn_copy_printer(job.printer, r->printer);
  if (prn_printer_dialog(&job, PRN_KIND_PAGE_SETUP) == 0) {
    prn_free_printer(r->printer);
    r->printer = job.printer;
    // The record now owns this printer, and clearing the job's handle keeps the final free from
    // releasing it.
    job.printer = 0;
  }
  prn_free_printer(job.printer);
}

int16_t menu_command(pl::HWND w, RptParameters* r, uint16_t id) {
  uint16_t focused = 0;
  switch (id) {
    case M_UNDO:
      if (!dlg_can_edit_command(w, kEditUndo)) shell_undo_redo();
      return 1;
    case M_CUT: case M_COPY: case M_PASTE: case M_CLEAR:
      // The table turns the menu item into an edit command, for example Paste, 773, into 2.
      // Nothing is sent when no item of the window has the focus.
      for (const auto& [item, command] : kEditCommands)
        if (item == id && dlg_get_focus_item(w, &focused)) dlg_edit_command(w, command);
      return 1;
    case M_DEFAULTS: default_parameters(w, r); return 1;
    case M_OPEN: rpt_file_open(w); return 1;
    case M_CLOSE: {
      WinEvent close = win_event(FM_FERMER);
      win_send(w, &close);
      return 1;
    }
    case M_SAVE: rpt_file_save(w, false); return 1;
    case M_SAVE_AS: rpt_file_save(w, true); return 1;
    case M_SAVE_REPORT:
      // The fields are copied and the templates encoded first, otherwise the report would use the
      // values from before the user's last edits.
      rpt_record_from_window(w, r);
      rpt_save_report_as(w, r);
      return 1;
    case M_PAGE_SETUP: page_setup(r); return 1;
    case M_PRINT:
      rpt_record_from_window(w, r);
      rpt_print_report(w, r);
      return 1;
    default: return 0;
  }
}

void init_menu(pl::HWND w) {
  pl::HMENU bar = 0;
  menu_get_window_menu(win_frame(), &bar);
  if (!bar) return;
  // The first MENU_STATE_GREYED selects the state to change and the second is its new value; the
  // edit items below pass 0 there to become available.
  for (uint16_t id : kGreyedFileItems) menu_set_item_state(bar, id, MENU_STATE_GREYED, MENU_STATE_GREYED);
  shell_update_undo_item(bar, M_UNDO);
  for (const auto& [item, command] : kEditCommands)
    menu_set_item_state(bar, item, MENU_STATE_GREYED, dlg_can_edit_command(w, command) ? 0 : MENU_STATE_GREYED);
}

// Answers 0 for a character the edit accepts and 1 for any other, including one for an item in
// neither list. The minus sign is refused in margins although a real number could contain it.
int16_t valid_char(uint16_t item, uint8_t c) {
  for (uint16_t id : kMarginEdits)
    if (id == item) return valid_real_car(c) && c != '-' ? 0 : 1;
  for (uint16_t id : kNumberEdits)
    if (id == item) return valid_uint_car(c) ? 0 : 1;
  return 1;
}

int16_t active_window_is_report() {
  pl::HWND active = 0;
  win_get_active(&active);
  return active ? rpt_window_is_report(active) : 0;
}

}  // namespace

// Opening.

void rpt_parameters_window_open(pl::HWND frame) {
  RptOpener o{};
  if (!mdoc_active_representation(&o.representation)) return;
  MdocView* view = mdoc_view_of_object(&o.representation);
  o.base = view->base;
  o.document = view->window;
  // The view is released only after its database and window have been copied into the opener.
  mdoc_view_release(view);
  o.frame = frame;
  o.unit = unit_of(o.representation);
  rpt_window_open_or_activate(o);
}

// A document has at most one report window, recognised by its parent. An existing one is brought
// forward as it stands, and the opener's unit and representation are then not used.
pl::HWND rpt_window_open_or_activate(const RptOpener& opener) {
  if (!g_menu) menu_load(&g_menu, MENU_KIND_BAR, RPT_MENU_PARAMETERS);
  for (pl::HWND w : g_windows) {
    if (win_exists(w) && win_get_parent(w) == opener.document) {
      win_activate(w);
      return w;
    }
  }
  // Record and triggers start empty, as create makes them from the representation and the unit.
  WindowData d{nullptr, opener.representation, opener.base, opener.unit, 0, 0};
  pl::HWND w = 0;
  win_open_dialog(&w, opener.document, RPT_DIALOG_PARAMETERS, WIN_DLG_MODELESS, rpt_parameters_window_handler,
                  sizeof d, &d);
  return w;
}

// Accepts either the report window itself or the document window it belongs to.
uint16_t rpt_window_is_report(pl::HWND window) {
  for (pl::HWND w : g_windows)
    if (w == window || win_get_parent(w) == window) return 1;
  return 0;
}

void rpt_bind_shell() {
  ::rpt_open_parameters_window = [](pl::HWND frame, ShellModuleDesc*) { rpt_parameters_window_open(frame); };
  ::rpt_parameters_window_is_open = [] { return static_cast<uint16_t>(active_window_is_report()); };
}

RptParameters* rpt_window_record(pl::HWND window) {
  return std::find(g_windows.begin(), g_windows.end(), window) == g_windows.end() ? nullptr
                                                                                  : data_of(window).record;
}

// The window's events.

int16_t rpt_parameters_window_handler(pl::HWND w, WinEvent* e) {
  // Creation is handled before the lookup because no record exists yet. Any other event for a
  // window not in the list is answered with 0.
  if (e->code == FM_CREER) {
    create(w, static_cast<const WindowData*>(e->creer.params));
    return 1;
  }
  RptParameters* r = rpt_window_record(w);
  if (!r) return 0;
  switch (e->code) {
    case FM_ACTION: return action(w, r, e->action.action);
    case FM_FERMER:
      // The window closes when nothing was changed, when the user answers No or when the save
      // succeeds; Cancel or a failed save keeps it open.
      if (!(r->flags & RPT_MODIFIED) || rpt_ask_save(w, RPT_STRING_ASK_CLOSE, true)) win_close(w);
      return 1;
    case FM_DETRUIRE: destroy(w); return 1;
    case FM_VALIDCAR: return valid_char(e->validcar.item, e->validcar.car);
    case FM_ACTIVER: {
      MmHandle base = data_of(w).base;
      // Database reads go to the current base, so returning to this window must select its own
      // before anything is looked up.
      if (base && base != bd_base_current()) bd_base_select(base);
      return 1;
    }
    case FM_POPUP: {
      // Element 0 is no scope; element 2, for example, is scope 1.
      if (e->popup.item != C_SCOPE || e->popup.elem == 0) return 0;
      uint16_t scope = static_cast<uint16_t>(e->popup.elem - 1);
      if (scope >= RPT_SCOPE_COUNT) return 1;
      // Choosing the current scope again does not mark the record as modified. The concepts are
      // not reordered here; the contents command applies the scope when it is used.
      if (scope != r->scope) {
        r->scope = scope;
        set_modified(r);
      }
      ctl_popup_check_item(w, C_SCOPE, static_cast<int16_t>(scope + 1));
      dlg_set_item_text(w, C_SCOPE, scope_name(scope).c_str());
      return 1;
    }
    case FM_INITMENU: init_menu(w); return 1;
    case FM_EDIT: return 1;
    case FM_SETMENU: menu_set_frame_menu(win_frame(), &g_menu); return 1;
    case FM_MENU: return menu_command(w, r, e->menu.action);
    default: return 0;
  }
}

// The record in the window.

void rpt_window_from_record(pl::HWND w, RptParameters* r) {
  std::vector<std::string> names = rpt_template_names();
  // The display texts are rebuilt from the codes, so template edits not yet encoded are replaced.
  r->header_text = rpt_template_decode(r->header_code, names);
  r->footer_text = rpt_template_decode(r->footer_code, names);
  const float* margins[] = {&r->top, &r->bottom, &r->left, &r->right};
  for (int i = 0; i < 4; ++i) dlg_set_item_value(w, kMarginEdits[i], margins[i], real_to_str);
  dlg_set_item_value(w, C_FIRST_PAGE, &r->first_page, uint_to_str);
  dlg_set_item_value(w, C_LINE_WIDTH, &r->line_width, uint_to_str);
  // Saving the fresh texts makes them the ones check_edit restores after an invalid entry; without
  // this it could bring back those of the previous record.
  for (uint16_t id : kMarginEdits) val_control_text_save(w, id);
  for (uint16_t id : kNumberEdits) val_control_text_save(w, id);
  dlg_set_check(w, C_CARRIAGE_RETURN, r->carriage_return);
  dlg_set_check(w, C_HEADER_PAGE, r->header_page);
  ctl_popup_check_item(w, C_SCOPE, static_cast<int16_t>(r->scope + 1));
  dlg_set_item_text(w, C_SCOPE, scope_name(r->scope).c_str());
  // The record may have just been loaded or reset, so its concept array is brought in line with
  // the selected scope.
  rpt_scope_send(r, r->scope, RPT_SCOPE_APPLY);
}

void rpt_record_from_window(pl::HWND w, RptParameters* r) {
  float* margins[] = {&r->top, &r->bottom, &r->left, &r->right};
  for (int i = 0; i < 4; ++i) dlg_get_item_value(margins[i], str_to_real, w, kMarginEdits[i]);
  dlg_get_item_value(&r->first_page, str_to_uint, w, C_FIRST_PAGE);
  dlg_get_item_value(&r->line_width, str_to_uint, w, C_LINE_WIDTH);
  dlg_get_check(w, C_CARRIAGE_RETURN, &r->carriage_return);
  dlg_get_check(w, C_HEADER_PAGE, &r->header_page);
  std::vector<std::string> names = rpt_template_names();
  // The codes are made only at this point from the edited texts, so code that needs current codes
  // must run after this call.
  r->header_code = rpt_template_encode(r->header_text, names);
  r->footer_code = rpt_template_encode(r->footer_text, names);
}

void rpt_update_title(pl::HWND w, RptParameters* r) {
  const MetaClassRecord* rq = bd_class_by_name("repres_quills");
  const MetaAttributeRecord* to_model = rq ? bd_class_attr_by_name(rq, "le_represent") : nullptr;
  const MetaAttributeRecord* name = bd_class_attr_by_name(bd_class_by_name("represent"), "nom");
  BdValueRoom value{};
  // Starts as null, so the caption is formatted with a null value when there is no model or no
  // name attribute.
  value.null = 1;
  std::vector<MmHandle> model =
      to_model && !r->representation.null ? rpt_related(bd_key_handle(&r->representation), to_model)
                                          : std::vector<MmHandle>{};
  if (!model.empty() && name) {
    BdObjectKey k{};
    // Only the first linked model gives its name to the caption.
    bd_key_set(&k, model.front());
    bd_op(bd_consulter, static_cast<const BdValue*>(&k), name, static_cast<BdValue*>(&value));
  }
  char caption[VAL_TEXT_BUFFER];
  // A record named Report, a model Sales and a document Monthly give "Report : Sales (Monthly)".
  msg_format(caption, sizeof caption, "%0 : ^1 (%2)", r->name.c_str(), static_cast<const BdValue*>(&value),
             r->document_name.c_str());
  win_set_text(w, caption);
}

// Files.

uint16_t rpt_ask_save(pl::HWND w, uint16_t string, bool with_cancel) {
  char caption[VAL_TEXT_BUFFER];
  win_get_text(w, caption, sizeof caption);
  char text[2 * VAL_TEXT_BUFFER];
  msg_format(text, sizeof text, load_string(string).c_str(), static_cast<const char*>(caption));
  uint16_t answer = dlg_alert("", text, DLG_ICON_WARNING, with_cancel ? DLG_BUTTONS_CANCEL_YES_NO : DLG_BUTTONS_YES_NO,
                              DLG_YES);
  if (answer == DLG_CANCEL) return 0;
  if (answer == DLG_NO) return 1;
  uint16_t saved = 0;
  // An error raised by the save ends here and leaves saved at 0, so the caller does not discard
  // the changes.
  err_catch([&] { saved = rpt_file_save(w, false); });
  return saved;
}

void rpt_file_open(pl::HWND w) {
  RptParameters* r = rpt_window_record(w);
  if ((r->flags & RPT_MODIFIED) && !rpt_ask_save(w, RPT_STRING_ASK_MODIFIED, true)) return;
  FileType type = file_type_from_list(RPT_LIST_FILE_TYPE);
  FileRef file = nullptr;
  uint16_t chosen = 0;
  // The error is kept until the file type has been freed, then raised again.
  ErrCode code = err_catch([&] { chosen = dlg_open_file(&file, nullptr, 1, &type); });
  file_type_free(type);
  if (code) err_raise(code);
  if (!chosen) return;
  pl::HCURSOR cursor = win_get_cursor();
  win_set_cursor(app_wait_cursor);
  uint16_t read = rpt_file_load(file, r);
  win_set_cursor(cursor);
  if (!read) {
    // A file that could not be read is given up here; after a successful load this function no
    // longer frees the reference.
    file_free(file);
    return;
  }
  rpt_update_title(w, r);
  rpt_window_from_record(w, r);
}

uint16_t rpt_file_save(pl::HWND w, bool save_as) {
  RptParameters* r = rpt_window_record(w);
  // A name is asked for on Save As, for an untitled record and when no file is attached; otherwise
  // the attached file is written directly.
  if (save_as || (r->flags & RPT_UNTITLED) || !r->file) {
    FileType type = file_type_from_list(RPT_LIST_FILE_TYPE);
    FileRef file = nullptr;
    uint16_t chosen = 0;
    ErrCode code = err_catch(
        [&] { chosen = dlg_save_file(&file, load_string(RPT_STRING_SAVE_AS).c_str(), r->document_name.c_str(), type); });
    file_type_free(type);
    if (code) err_raise(code);
    if (!chosen) return 0;
    // The old reference is freed only once a new file was chosen, so cancelling keeps the record
    // attached to its former file.
    if (r->file) file_free(r->file);
    r->file = file;
    char name[FILE_NAME_MAX];
    file_get_name(file, name, sizeof name);
    r->document_name = name;
  }
  rpt_record_from_window(w, r);
  ErrCode code = err_catch([&] { rpt_file_write(r); });
  if (code) {
    // Errors outside the file group go to the caller; file errors are reported here and answered
    // with 0, which rpt_ask_save passes on as a reason to stop.
    if ((code >> 8) != FILE_ERR_GROUP) err_raise(code);
    file_report_error();
    return 0;
  }
  // The document name may have changed above, and the caption shows it.
  rpt_update_title(w, r);
  return 1;
}
