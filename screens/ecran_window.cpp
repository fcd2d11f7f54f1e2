// The page windows: showing a page, the engine's page event handler, and the
// routines of the registry that the screens name.
#include <algorithm>
#include <cstring>

#include "foundation/msg.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "platform/kernel.h"
#include "screens/ecran.h"
#include "screens/ecran_action.h"
#include "screens/ecran_cc.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_pages.h"
#include "screens/ecran_query.h"
#include "schema/meta_codes.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace {

// Compares the handle with the list of open instances and never dereferences it, so a handle read
// out of a window's data can be tested here before mm_lock or mm_deref_as touches it.
bool is_open_instance(MmHandle h) {
  for (uint32_t i = 0; i < ecran_instance_count(); ++i)
    if (ecran_instance_at(i) == h) return true;
  return false;
}

// Controls are put into the window's slots as their record index + 1.
void put_control(pl::HWND window, uint16_t id, const EcranControl* c) {
  // Zero stays free to mean a slot without a control: record 0 is stored as 1, and
  // ecran_window_control subtracts the 1 again.
  win_set_slot(window, id, ecran_record_index(c, ECRAN_T_CONTROL) + 1u);
}

void place(pl::HWND window, const EcranPageRequest* req) {
  uint16_t flags = req->flags;
  GeoRect r = req->rect;
  // A request to keep the size takes the window's own width and height and anchors them at x1 and
  // y2 of the requested rectangle. A window of 300 by 200 asked into (50, 40)-(500, 400) ends at
  // (50, 200)-(350, 400).
  if (flags & ECRAN_PLACE_KEEP_SIZE) {
    GeoRect own{};
    uint16_t state = 0;
    win_get_rect(window, WIN_RECT_WORLD | WIN_RECT_FRAME_RELATIVE, &own, &state);
    int32_t w = own.x2 - own.x1, h = own.y2 - own.y1;
    r = {req->rect.x1, req->rect.y2 - h, req->rect.x1 + w, req->rect.y2};
    // The bit has been dealt with here, so it is taken out before the remaining flags go to
    // win_set_rect.
    flags = static_cast<uint16_t>(flags & ~ECRAN_PLACE_KEEP_SIZE);
  }
  win_set_rect(window, flags | WIN_RECT_FRAME_RELATIVE, 0, &r);
}

// The dialog's own text is wrapped in the one-page or the page-of template; the third page of five
// passes 3 and 5. A page without a title gets a template built from the result, which destroyed
// releases; a page with one uses the template already in its state.
void set_caption(EcranInstance* inst, pl::HWND window, EcranPage* page) {
  char caption[ECRAN_TITLE_BUFFER], title[ECRAN_TITLE_BUFFER];
  win_get_text(window, caption, ECRAN_TEXT_BUFFER + 1);
  uint16_t pages = inst->screen->pages().size();
  if (pages == 1)
    msg_format(title, sizeof title, res_string(ECRAN_STR_ONE_PAGE).c_str(), caption);
  else
    msg_format(title, sizeof title, res_string(ECRAN_STR_PAGE_OF).c_str(), caption,
               ecran_page_position(page), pages);
  EcranPageState* ps = ecran_page_state(inst, page);
  if (!page->title()) ps->title = ecran_title_template_new(title);
  ecran_title_template_text(ps->title, title, sizeof title);
  win_set_text(window, title);
}

// The focus of a new page: the block its buttons serve, else the main block.
void set_focus(EcranInstance* inst, pl::HWND window, EcranPage* page) {
  // The first button in control order that serves a block other than the main one decides. Within
  // that button the last such binding wins, because only the outer loop stops once a block is
  // found.
  EcranBlock* block = nullptr;
  EcranList<EcranControl> controls = page->controls();
  for (uint16_t i = 0; i < controls.size() && !block; ++i) {
    if (controls[i]->type() != ECRAN_FT_BUTTON) continue;
    const ResList* bindings = controls[i]->param()[1].list;
    for (ResCell* b : *bindings)
      if (EcranBlock* bb = reinterpret_cast<EcranBlock*>(b[0].record); bb && !bb->is_main()) block = bb;
  }
  if (!block) {
    EcranList<EcranBlock> blocks = inst->screen->blocks();
    for (uint16_t i = 0; i < blocks.size() && !block; ++i)
      if (blocks[i]->is_main()) block = blocks[i];
  }
  ecran_focus_block(inst, window, page, block);
}

// Counterpart of destroyed. The window, its open bit and the window count are recorded before the
// show routines run, as those are handed the instance but no window. ecran_page_window relies on
// the bit, and ecran_window_event on the count when it decides whether to free the instance.
void created(EcranInstance* inst, pl::HWND window, EcranPage* page) {
  EcranPageState* ps = ecran_page_state(inst, page);
  ps->window = window;
  ps->flags |= 1;
  ++inst->open_windows;
  EcranList<EcranControl> controls = page->controls();
  for (uint16_t i = 0; i < controls.size(); ++i) {
    EcranControl* c = controls[i];
    uint16_t n = 1;
    // A radio group is one control record spread over consecutive item ids: with id 20 and three
    // buttons, slots 20, 21 and 22 all lead to it, so a click on any button finds the group.
    if (c->type() == ECRAN_FT_RADIO) n = reinterpret_cast<EcranRadioParams*>(c->param())->buttons();
    for (uint16_t k = 0; k < n; ++k) put_control(window, static_cast<uint16_t>(c->id() + k), c);
    const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(c->type()));
    if (t->show) t->show(inst, c->param(), c);
  }
  set_caption(inst, window, page);
  set_focus(inst, window, page);
}

void destroyed(EcranInstance* inst, EcranPage* page) {
  EcranPageState* ps = ecran_page_state(inst, page);
  // The template belongs to the page state only when the page has no title of its own, since only
  // then did set_caption make it.
  if (!page->title() && ps->title) {
    mm_release(ps->title, 0);
    ps->title = 0;
  }
  EcranList<EcranControl> controls = page->controls();
  for (uint16_t i = 0; i < controls.size(); ++i) {
    const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(controls[i]->type()));
    if (t->release) t->release(inst, controls[i]->param(), controls[i]);
  }
  // Reaching zero here is what allows ecran_window_event to free a non-modal instance once this
  // event is done.
  --inst->open_windows;
  ps->flags &= static_cast<uint8_t>(~1u);
  ps->window = 0;
}

void each_control(EcranPage* page, EcranInstance* inst, bool activate) {
  EcranList<EcranControl> controls = page->controls();
  for (uint16_t i = 0; i < controls.size(); ++i) {
    const EcranFieldType* t = ecran_field_type(static_cast<int16_t>(controls[i]->type()));
    auto op = activate ? t->activate : t->deactivate;
    if (op) op(inst, controls[i]->param(), controls[i]);
  }
}

// A choice in a POPUP control: a page link of a navigation popup, or a coded
// value of a popup choice; the item's value is a record index.
int16_t popup_chosen(EcranInstance* inst, pl::HWND window, const WinEvent* event) {
  EcranControl* c = ecran_window_control(window, event->popup.item);
  if (!c) return 0;
  pl::HMENU menu = 0;
  ctl_popup_get_menu(window, c->id(), &menu);
  uint32_t value = menu ? menu_get_item_value(menu, event->popup.elem) : 0;
  if (c->type() != ECRAN_FT_POPUP) {
    ecran_choice_chosen(inst, c, event->popup.elem, value);
    return 1;
  }
  EcranPageLink* link = ecran_record<EcranPageLink>(static_cast<uint16_t>(value));
  if (!link || !link->target()) return 1;
  win_set_parent(window, inst->owner);
  if (!link->field()) {
    // Choosing the page already current does nothing. Shift asks ecran_show_page to keep the
    // current window open beside the new one.
    if (link->target() != inst->current_page)
      ecran_show_page(inst, link->target(), event->popup.etat & WIN_KEY_SHIFT ? 1 : 0);
    return 1;
  }
  // A link with a field opens the screen of its block on the occurrence that
  // its program reaches from the single occurrence of the field's block.
  BdObjectKey target{};
  ecran_page_link_target(inst, link, &target);
  // When the program reaches no occurrence, or the link names no block, the choice counts as
  // handled and nothing opens.
  if (target.null || !link->block()) return 1;
  MmHandle opened = 0;
  ecran_open(&opened, inst->owner, link->block()->screen(), link->target(),
             EcranRun{link->block(), 1, &target});
  return 1;
}

// Runs inside err_catch in ecran_window_event, so an error raised in any branch still lets the
// instance be unlocked. The answer is 1 for an event dealt with here and 0 for one that is not.
int16_t dispatch(EcranInstance* inst, pl::HWND window, EcranPage* page, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      place(window, static_cast<const EcranPageRequest*>(event->creer.params));
      created(inst, window, page);
      return 1;
    case FM_ACTION: {
      EcranControl* c = ecran_window_control(window, event->action.action);
      // An id without a control is swallowed with 1, while a control of a type not listed below is
      // answered 0.
      if (!c) return 1;
      switch (c->type()) {
        case ECRAN_FT_BUTTON:
          ecran_button_pressed(inst, event, reinterpret_cast<EcranButtonParams*>(c->param()));
          return 1;
        case ECRAN_FT_EDIT: ecran_edit_changed(inst, window, c); return 1;
        case ECRAN_FT_RADIO: ecran_radio_clicked(inst, c, event->action.action); return 1;
        case ECRAN_FT_CHECK: ecran_check_clicked(inst, window, c); return 1;
        case ECRAN_FT_LONG_TEXT: ecran_long_text_edited(inst, c); return 1;
        default: return 0;
      }
    }
    case FM_FERMER: {
      // The child windows are asked first. If win_send_children answers 0, the page stays open and
      // the refusal is passed on as 0.
      int16_t result = win_send_children(window, event, false) ? 1 : 0;
      if (result) win_close(window);
      return result;
    }
    case FM_DETRUIRE:
      destroyed(inst, page);
      return 1;
    case FM_VALIDCAR: {
      EcranControl* c = ecran_window_control(window, event->validcar.item);
      if (!c || (c->type() != ECRAN_FT_EDIT && c->type() != ECRAN_FT_LONG_TEXT)) return 0;
      EcranControlState* cs = ecran_control_state(inst, c);
      // A control without a key check takes every character. Otherwise a character that the check
      // turns down is answered 1 after a beep, and an accepted one 0.
      if (cs->edit.key_check && !cs->edit.key_check(event->validcar.car)) {
        pl::MessageBeep(0);
        return 1;
      }
      return 0;
    }
    case FM_ACTIVER:
    case FM_DESACTIVER:
      each_control(page, inst, event->code == FM_ACTIVER);
      return 1;
    case FM_POPUP:
      return popup_chosen(inst, window, event);
    case FM_INITPOPUP: {
      EcranControl* c = ecran_window_control(window, event->initpopup.item);
      if (c && c->type() == ECRAN_FT_POPUP) ecran_popup_prepare(inst, window, c);
      return 1;
    }
    case FM_LISTE_DESSINE:
    case FM_LISTE_SELECT:
    case FM_LISTE_EXEC: {
      EcranControl* c = ecran_window_control(window, event->liste.item);
      if (!c || c->type() != ECRAN_FT_LIST) return 0;
      return ecran_list_event(inst, window, c, event);
    }
    case FM_ITEM_DESSINE: {
      EcranControl* c = ecran_window_control(window, event->item_dessine.item);
      if (!c || c->type() != ECRAN_FT_DRAWN) return 0;
      ecran_drawn_draw(inst, window, c, event);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- page windows

// Among the block's edit texts of the add or modify-one category that show
// a part of its class's identifier, the visible one with the lowest id gets
// the focus with its whole text selected; else the first visible long text.
void ecran_focus_block(EcranInstance*, pl::HWND window, EcranPage* page, const EcranBlock* block) {
  int32_t best = -1, text = -1;
  EcranList<EcranControl> controls = page->controls();
  for (uint16_t i = 0; i < controls.size(); ++i) {
    EcranControl* c = controls[i];
    if (!dlg_item_is_visible(window, c->id())) continue;
    EcranField* f = ecran_param_field(c->type(), c->param());
    // This test stands before those on block and category, so any visible long text can serve as
    // the fallback, whichever block it belongs to.
    if (c->type() == ECRAN_FT_LONG_TEXT && (text < 0 || c->id() < text)) text = c->id();
    if (c->type() != ECRAN_FT_EDIT || !f || f->block() != block) continue;
    if (!(f->add_category() || f->modify_one_category()) || !f->attribute()) continue;
    if (!bd_attr_in_identifier(f->attribute())) continue;
    if (best < 0 || c->id() < best) best = c->id();
  }
  if (best >= 0) {
    dlg_focus_item(window, static_cast<uint16_t>(best));
    dlg_set_edit_selection(window, static_cast<uint16_t>(best), 0, 0xFFFF);
  } else if (text >= 0) {
    dlg_focus_item(window, static_cast<uint16_t>(text));
    // Start and end at 0 select nothing, so the first keystroke does not replace the whole long
    // text.
    dlg_set_edit_selection(window, static_cast<uint16_t>(text), 0, 0);
  }
}

// Answers null both for an id on which win_get_slot raises, since that error is caught, and for a
// slot still at 0. Event code therefore tests the result instead of handling errors.
EcranControl* ecran_window_control(pl::HWND window, uint16_t id) {
  uint32_t slot = 0;
  if (err_catch([&] { win_get_slot(window, id, &slot); })) return nullptr;
  if (!slot) return nullptr;
  return ecran_record<EcranControl>(static_cast<uint16_t>(slot - 1u));
}

// Answers 1 and fills out only for a page window of an open instance, else 0 with out untouched.
// Each test clears the way for the next: the kind before the data is read, the record table and
// the open list before the page and instance are followed.
uint16_t ecran_page_data_of(pl::HWND window, EcranPageWindowData* out) {
  WinKind kind = 0;
  if (!window || err_catch([&] { win_get_kind(window, &kind); }) || kind != WIN_KIND_DIALOG) return 0;
  EcranPageWindowData d{};
  if (err_catch([&] { win_get_data(window, 0, sizeof d, &d); })) return 0;
  if (!d.instance || !res_table_contains(d.page, ECRAN_T_PAGE) || !is_open_instance(d.instance)) return 0;
  auto* inst = mm_deref_as<EcranInstance>(d.instance, 0);
  // The page's state must name this very window, which created sets up and destroyed undoes. A
  // window still being created therefore fails here.
  if (d.page->screen() != inst->screen || ecran_page_state(inst, d.page)->window != window) return 0;
  *out = d;
  return 1;
}

void ecran_page_data(pl::HWND window, EcranPageWindowData* out) {
  if (!ecran_page_data_of(window, out)) err_raise(ECRAN_ERR_NOT_PAGE);
}

pl::HWND ecran_page_window(EcranInstance* inst, const EcranPage* page) {
  const EcranPageState* ps = ecran_page_state(inst, page);
  return ps->flags & 1 ? ps->window : 0;
}

uint16_t ecran_page_position(const EcranPage* page) {
  EcranList<EcranPage> pages = page->screen()->pages();
  for (uint16_t i = 0; i < pages.size(); ++i)
    if (pages[i] == page) return static_cast<uint16_t>(i + 1u);
  return 0;
}

// Walks the screen's pages rather than the windows, so a closing window does not upset the loop. A
// lock held on the instance keeps ecran_window_event from freeing it along with the last window.
void ecran_close_page_windows(EcranInstance* inst) {
  EcranList<EcranPage> pages = inst->screen->pages();
  for (uint16_t i = 0; i < pages.size(); ++i)
    if (pl::HWND w = ecran_page_window(inst, pages[i])) win_close(w);
}

// Chooses a placement from the active window, activates the page's window or opens one, and closes
// the current page's window last unless keep is set. current_page is not changed here;
// ecran_window_event sets it as the page receives events.
void ecran_show_page(EcranInstance* inst, EcranPage* page, uint16_t keep) {
  bool modal = inst->screen->modal();
  if (modal) keep = 0;
  pl::HWND target = 0;
  win_get_active(&target);
  if (!target) target = inst->owner;
  EcranPageRequest req{};
  req.data = {0, inst->self, page};
  uint16_t state = 0;
  win_get_rect(target, WIN_RECT_WORLD | WIN_RECT_FRAME_RELATIVE, &req.rect, &state);
  WinKind kind = 0;
  win_get_kind(target, &kind);
  if (kind == WIN_KIND_DIALOG) {
    EcranPageWindowData d{};
    bool ours = ecran_page_data_of(target, &d) && d.instance == inst->self;
    // The new page takes the old one's place only if the active window is a page of this instance,
    // a current page exists and keep is 0. Over any other dialog it is cascaded.
    req.flags = ours && inst->current_page && !keep ? ECRAN_PLACE_REPLACE : ECRAN_PLACE_CASCADE;
  } else {
    req.flags = state & WIN_STATE_MINIMISED ? ECRAN_PLACE_MINIMISED : ECRAN_PLACE_CENTRE;
  }
  pl::HWND current = inst->current_page ? ecran_page_window(inst, inst->current_page) : 0;
  // A modal screen opens no window here: the request is parked in the instance, marked pending,
  // and the current window is closed. The request is stored before the close so that it is in
  // place when the window goes.
  if (modal) {
    inst->pending = 1;
    inst->pending_request = req;
    if (current) win_close(current);
    return;
  }
  // Settled before the opening, because the new window's events change current_page. The close
  // itself waits until the end: closing first could bring open_windows to 0 and let
  // ecran_window_event free the instance.
  pl::HWND close_after = inst->current_page && !keep ? current : 0;
  pl::HWND window = ecran_page_window(inst, page);
  if (window) {
    win_activate(window);
  } else {
    WinHandler handler = page->routine() ? reinterpret_cast<WinHandler>(page->routine()->routine())
                                         : ecran_window_event;
    if (!handler) handler = ecran_window_event;
    win_open_dialog(&window, inst->owner, page->dialog(), WIN_DLG_MODELESS, handler,
                    sizeof(EcranPageWindowData), &req);
  }
  // Showing the page that is already current only activates its window; the comparison keeps that
  // window from being closed.
  if (close_after && close_after != window) win_close(close_after);
}

// The engine's page event handler. The instance is locked for the event and
// freed after it when this handler held its only lock and no page window is
// left; the instance's base is current while the event is handled.
int16_t ecran_window_event(pl::HWND window, WinEvent* event) {
  EcranPageWindowData d{};
  // At creation the page's state does not name the window yet, so ecran_page_data_of would refuse
  // it. The data comes from the request instead and is stored for the events that follow.
  if (event->code == FM_CREER) {
    d = static_cast<const EcranPageRequest*>(event->creer.params)->data;
    if (!is_open_instance(d.instance)) return 0;
    win_set_data(window, 0, sizeof d, &d);
  } else if (!ecran_page_data_of(window, &d)) {
    return 0;
  }
  MmHandle h = d.instance;
  auto* inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
  inst->current_page = d.page;
  inst->current_window = window;
  MmHandle previous_base = 0;
  bool for_event = false;
  // Only drawing a list and activation switch the base. After drawing, the previous base is
  // selected again at the end; after activation the instance's base stays current.
  if (inst->base != bd_base_current() && (event->code == FM_LISTE_DESSINE || event->code == FM_ACTIVER)) {
    previous_base = bd_base_select(inst->base);
    for_event = event->code == FM_LISTE_DESSINE;
  }
  int16_t result = 0;
  // The error is held back until the lock and the base have been put right, then raised again with
  // the same code.
  ErrCode code = err_catch([&] { result = dispatch(inst, window, d.page, event); });
  // A count of 1 means that no outer event or caller still holds the instance. For a nested event
  // the count is higher, and the freeing is left to the outermost handler. Modal instances are not
  // freed here.
  if (mm_lock_count(h) == 1 && !inst->screen->modal() && !inst->open_windows && is_open_instance(h)) {
    err_catch([&] { ecran_instance_free(inst, inst->screen); });
    mm_unlock(h, 1);
    mm_release(h, 1);
  } else {
    mm_unlock(h, 1);
  }
  if (for_event) bd_base_select(previous_base);
  if (code) err_raise(code);
  return result;
}

int16_t (*ecran_page_exec_hook)(pl::HWND window, WinEvent* event) = ecran_window_event;

namespace {

// The hook is read at each event, so setting it also reaches windows already opened with this
// routine. Pages without a routine of their own go to ecran_window_event directly and bypass the
// hook.
int16_t standard_page(pl::HWND window, WinEvent* event) { return ecran_page_exec_hook(window, event); }

}  // namespace

// The screens' routines of the registry. The page routines of particular
// screens begin with the common page work, so until they do more it is what
// they run.
ResRoutine ecran_routine(uint16_t number) {
  // The first table that knows the number wins, so an action or page routine takes precedence over
  // the cases below.
  if (ResRoutine action = ecran_action_routine(number)) return action;
  if (ResRoutine own = ecran_page_routine(number)) return own;
  if (number == META_ROUTINE_cc_saisie_exec) return reinterpret_cast<ResRoutine>(cc_saisie_exec);
  if (number == META_ROUTINE_cc_definition_exec || number == META_ROUTINE_cc_def_xxx_exec)
    return reinterpret_cast<ResRoutine>(cc_definition_exec);
  switch (number) {
    case META_ROUTINE_ecran_page_exec:
    case META_ROUTINE_ecran_page_exe:
    case META_ROUTINE_p8281_struc_exec:
    case META_ROUTINE_p8285_struc_exec:
    case META_ROUTINE_p8361_s_str_exec:
      return reinterpret_cast<ResRoutine>(standard_page);
    case META_ROUTINE_boulet_to_str:
      return reinterpret_cast<ResRoutine>(boulet_to_str);
    default:
      return bd_value_routine(number);
  }
}
