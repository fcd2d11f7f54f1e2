// The repository window: a modeless dialog over one repository document
// that shows its project (and a representation's diagram representation),
// installs the Repository menu while it is active and dispatches its
// commands.

#include <cstring>

#include "foundation/arr.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "objectdb/base.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace {

constexpr uint16_t kSpace = 1;  // the program's memory space

// The creator data of a repository window.
struct RepoWindowData {
  MmHandle base;
  FileRef file;
  uint16_t needs_file_name;
  uint16_t kind;
};

// The rectangles of the last destroyed window of each kind.
GeoRect g_rect_dictionary{};
// Both rectangles start zeroed. The zero x1 is what place() takes to mean that no window of that
// kind has been destroyed yet.
GeoRect g_rect_representation{};

// Returns a reference so that place() can read the slot and window_destroy() can write it. Every
// kind other than the dictionary shares the representation slot.
GeoRect& remembered(uint16_t kind) {
  return kind == REPO_KIND_DICTIONARY ? g_rect_dictionary : g_rect_representation;
}

// Reads the handle that window_create() stored at offset 0 of the window data. The local starts at
// 0, and dispatch() takes 0 to mean that the window has no document yet.
MmHandle document_of(pl::HWND window) {
  MmHandle document = 0;
  win_get_data(window, 0, sizeof document, &document);
  return document;
}

// A value shows as its text, a null one as "".
void show(pl::HWND w, uint16_t id, const BdValue* object, const char* cls, const char* attr) {
  char text[VAL_TEXT_BUFFER] = "";
  shell_read_text(object, repo_attr(cls, attr), text, sizeof text);
  dlg_set_item_text(w, id, text);
}

// Placement, inside the frame: cascaded from another repository window, or
// from the frame's client area when none of this kind was closed yet;
// otherwise where the last one of this kind was.
void place(pl::HWND w, uint16_t kind) {
  pl::HWND other = 0;
  // Another open repository window takes precedence over a remembered rectangle, so the new window
  // does not land on top of it.
  if (repo_find_other_window(w, &other)) {
    win_set_rect(w, WIN_RECT_CASCADE | WIN_RECT_OTHER | WIN_RECT_INSIDE, other, nullptr);
  } else if (remembered(kind).x1 == 0) {
    win_set_rect(w, WIN_RECT_CASCADE | WIN_RECT_OTHER | WIN_RECT_INSIDE, win_mdi_client(), nullptr);
  } else {
    win_set_rect(w, WIN_RECT_WORLD | WIN_RECT_INSIDE, 0, &remembered(kind));
  }
}

// Registers repo_window_refresh() twice: once for changes to the displayed attributes, once for
// the class repres_quills. The document handle travels as the subscription data and comes back in
// event->user_data.
void subscribe(MmHandle document) {
  static const MetaAttributeRecord* watched[7];
  static const MetaClassRecord* classes[1];
  watched[0] = repo_attr("projet", "nom");
  watched[1] = repo_attr("projet", "organisation");
  watched[2] = repo_attr("projet", "responsable");
  watched[3] = repo_attr("represent", "nom");
  watched[4] = repo_attr("represent", "version");
  watched[5] = repo_attr("represent", "formalisme");
  watched[6] = repo_attr("represent", "responsable");
  classes[0] = repo_class("repres_quills");
  BdTriggerLists attrs;
  attrs.attributes = watched;
  attrs.attr_count = 7;
  attrs.data = &document;
  attrs.data_size = sizeof document;
  MmHandle a = bd_trigger_add(0x5048, repo_window_refresh, attrs);
  BdTriggerLists cls;
  cls.classes = classes;
  cls.class_count = 1;
  cls.data = &document;
  cls.data_size = sizeof document;
  MmHandle c = 0;
  // If the second registration fails, the first is removed before the error goes on. Otherwise it
  // would stay registered with no handle recorded in the document, and window_destroy() could not
  // remove it.
  ErrCode code = err_catch([&] { c = bd_trigger_add(0xA042, repo_window_refresh, cls); });
  if (code) {
    bd_trigger_remove(a);
    err_raise(code);
  }
  RepoDocument* d = repo_doc(document);
  d->attribute_subscription = a;
  d->class_subscription = c;
}

void window_create(pl::HWND w, WinEvent* event) {
  // The creation parameter points to a memory handle, not to the data itself. The structure is
  // copied out here because the block is released below, while wd.kind is still needed for the
  // placement.
  MmHandle data = *static_cast<MmHandle*>(event->creer.params);
  RepoWindowData wd = *mm_deref_as<RepoWindowData>(data, 0);
  MmHandle document = 0;
  // The error is held back so that the block is released whether or not the document could be
  // created; it is raised again afterwards.
  ErrCode code = err_catch([&] {
    document = repo_doc_create(w, wd.base, wd.file, win_frame(), wd.needs_file_name, wd.kind);
  });
  mm_release(data, 1);
  if (code) err_raise(code);
  // From here on document_of() finds the document, so dispatch() starts to handle the window's
  // other events.
  win_set_data(w, 0, sizeof document, &document);
  repo_window_caption(document);
  place(w, wd.kind);
  repo_window_fill(document);
  subscribe(document);
}

void menu_states(MmHandle document) {
  pl::HMENU bar = 0;
  menu_get_window_menu(win_frame(), &bar);
  pl::HMENU popup = 0;
  int16_t position = 0;
  // The popup is located through one command it contains, REPO_CMD_NEW. Without a menu bar or that
  // command there is nothing to update.
  if (!bar || !menu_find(bar, REPO_CMD_NEW, &popup, &position)) return;
  for (uint16_t id : {REPO_CMD_NEW, REPO_CMD_CLOSE, REPO_CMD_SAVE_AS, REPO_CMD_PASSWORDS})
    menu_set_item_state(popup, id, MENU_SET_GREY, 0);
  for (uint16_t id : {REPO_CMD_UPDATE_IMPACTS, REPO_CMD_UPDATE_MODEL, REPO_CMD_UPDATE_REPOSITORY})
    menu_set_item_state(popup, id, MENU_SET_GREY, 0);
  // Save is the one command whose state varies: it is grey while the document has no changes. The
  // others are always ungreyed.
  menu_set_item_state(popup, REPO_CMD_SAVE, MENU_SET_GREY, repo_doc_is_modified(document) ? 0 : MENU_STATE_GREYED);
}

// Returns nonzero when the window may close. Child windows are asked first, and a zero from them
// stops the close before the user is asked about saving.
uint16_t close_query(pl::HWND w, MmHandle document, WinEvent* event) {
  MmHandle children = win_get_children(w);
  if (children && arr_count(children) && !win_send_children(w, event, false)) return 0;
  ShellBaseScope scope(repo_doc_base(document));
  if (!repo_doc_is_modified(document)) return 1;
  char name[REPO_NAME_MAX + 1] = "", tmpl[VAL_TEXT_BUFFER] = "", text[2 * VAL_TEXT_BUFFER] = "";
  repo_doc_name(name, repo_doc_base(document));
  res_load_string(tmpl, sizeof tmpl, REPO_STRING_SAVE_BEFORE);
  msg_format(text, sizeof text, tmpl, name);
  uint16_t answer = dlg_alert(nullptr, text, DLG_ICON_WARNING, DLG_BUTTONS_CANCEL_YES_NO, DLG_YES);
  if (answer == DLG_CANCEL) return 0;
  if (answer == DLG_NO) return 1;
  // On Yes the result of the save decides, so a save that returns 0 keeps the window open.
  return repo_save(document, 0);
}

// The subscriptions are removed before the document is destroyed, because a trigger firing in
// between would hand repo_window_refresh() a dead handle. The rectangle is stored first, under the
// document's kind, for the next window of that kind.
void window_destroy(pl::HWND w, MmHandle document) {
  RepoDocument* d = repo_doc(document);
  uint16_t state = 0;
  win_get_rect(w, 0, &remembered(d->kind), &state);
  MmHandle a = d->attribute_subscription, c = d->class_subscription;
  if (a) bd_trigger_remove(a);
  if (c) bd_trigger_remove(c);
  repo_doc_destroy(document);
}

int16_t dispatch(pl::HWND w, WinEvent* event) {
  // Creation is handled before the lookup, since the window has no document until window_create()
  // has stored one.
  if (event->code == FM_CREER) {
    window_create(w, event);
    return 1;
  }
  MmHandle document = document_of(w);
  if (!document) return 0;
  switch (event->code) {
    case FM_FERMER: {
      uint16_t answer = close_query(w, document, event);
      // The window closes only on a nonzero answer, which is also returned to the sender.
      if (answer) win_close(w);
      return static_cast<int16_t>(answer);
    }
    case FM_DETRUIRE: window_destroy(w, document); return 1;
    case FM_INITMENU: menu_states(document); return 1;
    case FM_SETMENU: {
      MmHandle base = repo_doc_base(document);
      // The window's base is made current before the menu is installed, so activating another
      // repository window also switches the base.
      if (bd_base_current() != base) bd_base_select(base);
      pl::HMENU menu = repo_menu();
      menu_set_frame_menu(w, &menu);
      return 1;
    }
    case FM_MENU:
      // Only the high byte is compared. If REPO_CMD_POPUP were 0x1200, action 0x1205 would pass
      // and 0x1305 would be left to others by returning 0.
      if ((event->menu.action >> 8) != (REPO_CMD_POPUP >> 8)) return 0;
      return static_cast<int16_t>(repo_menu_command(document, event->menu.action));
    default: return 0;
  }
}

}  // namespace

// Packs the arguments into a block and passes its handle, hence sizeof data and not the size of
// the structure. window_create() unpacks the block and releases it, so it is not released here.
void repo_open_doc_window(pl::HWND* out, MmHandle base, FileRef file, uint16_t needs_file_name, uint16_t kind) {
  MmHandle data = mm_alloc(kSpace, sizeof(RepoWindowData));
  RepoWindowData wd{base, file, needs_file_name, kind};
  std::memcpy(mm_deref(data, 1), &wd, sizeof wd);
  uint16_t template_id = kind == REPO_KIND_DICTIONARY ? REPO_KIND_DICTIONARY : REPO_KIND_REPRESENTATION;
  win_open_dialog(out, win_frame(), template_id, WIN_DLG_MODELESS, repo_window_handler, sizeof data, &data);
  win_activate(*out);
}

int16_t repo_window_handler(pl::HWND window, WinEvent* event) {
  int16_t result = 0;
  ErrCode code = err_catch([&] { result = dispatch(window, event); });
  if (code) err_raise(code);
  return result;
}

// Returns 0 for a command it does not know, and 1 for the others even if the user cancels the
// operation.
uint16_t repo_menu_command(MmHandle document, uint16_t command) {
  switch (command) {
    case REPO_CMD_NEW:
      // A new repository is started only if no repository window is left, so cancelling the close
      // also cancels New.
      if (repo_close_window()) repo_new();
      return 1;
    case REPO_CMD_OPEN:
      repo_open();
      return 1;
    case REPO_CMD_CLOSE: return repo_close(document);
    case REPO_CMD_SAVE: repo_save(document, 0); return 1;
    case REPO_CMD_SAVE_AS: repo_save(document, 1); return 1;
    case REPO_CMD_PASSWORDS: repo_passwords(document); return 1;
    case REPO_CMD_UPDATE_IMPACTS: upd_command(upd_context_create(), UPD_EVALUATE, UPD_REPOSITORY_TO_REPOSITORY); return 1;
    case REPO_CMD_UPDATE_MODEL: upd_command(upd_context_create(), UPD_UPDATE, UPD_REPOSITORY_TO_MODEL); return 1;
    case REPO_CMD_UPDATE_REPOSITORY:
      upd_command(upd_context_create(), UPD_UPDATE, UPD_MODEL_TO_REPOSITORY);
      return 1;
    default: return 0;
  }
}

uint16_t repo_close_window() {
  pl::HWND w = 0;
  if (repo_find_window(&w)) {
    WinEvent e;
    e.code = FM_FERMER;
    win_send(w, &e);
  }
  // The search is repeated because the close can be refused. The result is 1 when no repository
  // window remains, including when none was open at the start.
  return repo_find_window(&w) ? 0 : 1;
}

uint16_t repo_close(MmHandle document) {
  WinEvent e;
  e.code = FM_FERMER;
  win_send(repo_doc(document)->window, &e);
  return 1;
}

void repo_window_caption(MmHandle document) {
  RepoDocument* d = repo_doc(document);
  pl::HWND w = d->window;
  MmHandle base = d->base;
  uint16_t kind = d->kind;
  char item[VAL_TEXT_BUFFER] = "", name[REPO_NAME_MAX + 1] = "", caption[2 * VAL_TEXT_BUFFER] = "";
  // Entry 0 of the caption list is for a dictionary, entry 1 for any other kind. With entry "A"
  // and name "B" the caption becomes "A: B".
  res_list_string(item, sizeof item, REPO_LIST_CAPTIONS, kind == REPO_KIND_DICTIONARY ? 0 : 1);
  repo_doc_name(name, base);
  msg_format(caption, sizeof caption, "%0: %1", item, name);
  win_set_text(w, caption);
}

// Runs at creation and again on every trigger, rewriting the fields from the base each time. With
// a null project it returns early and leaves the fields as they are.
void repo_window_fill(MmHandle document) {
  RepoDocument* d = repo_doc(document);
  pl::HWND w = d->window;
  uint16_t kind = d->kind;
  BdObjectKey project = *repo_doc_project(document);
  ShellBaseScope scope(repo_doc_base(document));
  if (project.null) return;
  show(w, REPO_C_PROJECT, &project, "projet", "nom");
  // A dictionary window stops after the project fields; the representation fields below are filled
  // for the other kind.
  if (kind == REPO_KIND_DICTIONARY) {
    show(w, REPO_C_ORGANISATION, &project, "projet", "organisation");
    show(w, REPO_C_OWNER, &project, "projet", "responsable");
    return;
  }
  BdObjectKey represent = repo_no_object();
  repo_diagram_representation(&represent);
  // With no diagram representation the fields are overwritten with "?" and an empty owner, so
  // values from an earlier fill do not linger.
  if (represent.null) {
    for (uint16_t id : {REPO_C_REPRES_NAME, REPO_C_VERSION, REPO_C_FORMALISM}) dlg_set_item_text(w, id, "?");
    dlg_set_item_text(w, REPO_C_REPRES_OWNER, "");
    return;
  }
  show(w, REPO_C_REPRES_NAME, &represent, "represent", "nom");
  show(w, REPO_C_VERSION, &represent, "represent", "version");
  show(w, REPO_C_FORMALISM, &represent, "represent", "formalisme");
  show(w, REPO_C_REPRES_OWNER, &represent, "represent", "responsable");
}

void repo_window_refresh(BdTriggerEvent* event) {
  // The subscriptions go with the window, so the document named is open.
  if (!event->user_data) return;
  MmHandle document = 0;
  // The subscription data is the raw bytes of the handle given in subscribe(), so it is copied
  // back into a handle variable.
  std::memcpy(&document, event->user_data, sizeof document);
  repo_window_fill(document);
}
