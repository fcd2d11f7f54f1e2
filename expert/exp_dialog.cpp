/*
 * Runs the message, question and scope dialogs and supplies the text, drawing and placing helpers
 * they use. A caller fills a record on its stack and opens a modal dialog; the handler works on a
 * copy kept with the dialog, notes the result there before closing, and writes the copy back on
 * FM_DETRUIRE. The caller then reads the result from its own record. Templates are expanded before
 * a dialog opens, while banners are looked up each time they are drawn.
 */
#include "expert/exp_dialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "expert/exp.h"
#include "foundation/msg.h"
#include "graphics/gp.h"
#include "shell/shell_hooks.h"
#include "windowing/dlg.h"

namespace {

// What a dialog of the Expert keeps in its user data: a copy of its
// creator's record.
struct ExpDialogRecord {
  // Not owned: the copy in the dialog holds the same pointer, so the caller's string must live
  // until the dialog has been created. Both callers keep theirs until run() returns.
  const char* text;
  uint16_t banner;
  uint16_t banner_control;
  uint16_t question;  // 1: OK and Cancel answer; 0: OK closes
  uint16_t result;
  // The record in the creator's frame, which receives the whole copy when the dialog is destroyed.
  ExpDialogRecord* caller;
};

GpFontSpec helv(uint16_t style) {
  GpFontSpec f;
  gp_font_spec_set(&f, "Helv", 8, style);
  return f;
}

ExpDialogRecord record_of(pl::HWND dialog) {
  // Returns a copy, so a change to it is lost unless it is stored again with win_set_data, as the
  // FM_ACTION case does.
  ExpDialogRecord r{};
  win_get_data(dialog, 0, sizeof r, &r);
  return r;
}

int16_t dialog_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      auto* r = static_cast<ExpDialogRecord*>(event->creer.params);
      win_set_data(dialog, 0, sizeof *r, r);
      dlg_set_item_font(dialog, EXP_CTL_TEXT, helv(0));
      exp_place_dialog(dialog);
      dlg_set_item_text(dialog, EXP_CTL_TEXT, r->text);
      return 1;
    }
    case FM_ITEM_DESSINE: {
      ExpDialogRecord r = record_of(dialog);
      if (event->item_dessine.item != r.banner_control) return 0;
      std::string banner = exp_list_text(EXP_LIST_BANNERS, r.banner);
      exp_draw_banner(dialog, r.banner_control, banner.c_str());
      return 1;
    }
    case FM_ACTION: {
      ExpDialogRecord r = record_of(dialog);
      uint16_t action = event->action.action;
      // A message has only OK as its way to close; Cancel counts only for a question.
      if (action == EXP_BUTTON_OK || (r.question && action == EXP_BUTTON_CANCEL)) {
        r.result = action;
        // Stored before the dialog closes, because FM_DETRUIRE reads the record from the dialog's
        // data to hand it back.
        win_set_data(dialog, 0, sizeof r, &r);
        win_close(dialog);
      }
      return 1;
    }
    case FM_DETRUIRE: {
      ExpDialogRecord r = record_of(dialog);
      if (r.caller) *r.caller = r;
      return 1;
    }
    default: return 0;
  }
}

int16_t progress_handler(pl::HWND, WinEvent*) { return 0; }

uint16_t run(pl::HWND parent, uint16_t id, ExpDialogRecord* r) {
  // Set before opening, as the create handler copies the record with this pointer in it. The
  // result stays 0, as both callers set it, if the dialog closes without a button being recorded.
  r->caller = r;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(id), WIN_DLG_MODAL, dialog_handler, sizeof *r, r);
  return r->result;
}

// The scope of a verification.
struct Scope {
  uint16_t banner = 0;
  // These defaults match the check marks set on creation. verify becomes 1 only through the Verify
  // button with a box checked.
  uint16_t not_verified = 1, verified = 0;
  uint16_t verify = 0;
};

int16_t scope_handler(pl::HWND dialog, WinEvent* event) {
  if (event->code == FM_CREER) {
    exp_keep_copy<Scope>(dialog, event->creer.params);
    dlg_set_check(dialog, EXP_SCOPE_NOT_VERIFIED, 1);
    dlg_set_check(dialog, EXP_SCOPE_VERIFIED, 0);
    exp_place_dialog(dialog);
    return 1;
  }
  // Fetched only here because the copy doesn't exist until the creation branch above has made it.
  Scope* s = exp_copy_of<Scope>(dialog);
  switch (event->code) {
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != EXP_SCOPE_BANNER) return 0;
      exp_draw_banner(dialog, EXP_SCOPE_BANNER, exp_list_text(EXP_LIST_BANNERS, s->banner).c_str());
      return 1;
    case FM_ACTION: {
      // Both boxes are read at each action. A click on a box lands in the last branch, which
      // enables Verify only while a box is checked; with both at 0, a Verify action ends there too
      // and the dialog stays open.
      dlg_get_check(dialog, EXP_SCOPE_NOT_VERIFIED, &s->not_verified);
      dlg_get_check(dialog, EXP_SCOPE_VERIFIED, &s->verified);
      bool any = s->not_verified || s->verified;
      if (event->action.action == EXP_SCOPE_VERIFY && any) {
        s->verify = 1;
        win_close(dialog);
      } else if (event->action.action == EXP_SCOPE_CANCEL) {
        win_close(dialog);
      } else {
        dlg_enable_item(dialog, EXP_SCOPE_VERIFY, any);
      }
      return 1;
    }
    case FM_DETRUIRE: exp_give_back_copy<Scope>(dialog); return 1;
    default: return 0;
  }
}

}  // namespace

void exp_open_question(pl::HWND parent, uint16_t dialog_id, WinHandler handler, void* params) {
  // The flag is off while the dialog is open. An error is held back until the old value is
  // restored, then raised again.
  uint16_t warnings = exp_active_flag;
  exp_active_flag = 0;
  pl::HWND dialog = 0;
  ErrCode code = err_catch(
      [&] { win_open_dialog(&dialog, parent, exp_text_id(dialog_id), WIN_DLG_MODAL, handler, EXP_COPY_BYTES, params); });
  exp_active_flag = warnings;
  if (code) err_raise(code);
}

uint16_t exp_verify_scope(pl::HWND parent, uint16_t dialog_id, uint16_t banner, uint16_t* not_verified,
                          uint16_t* verified) {
  Scope s;
  s.banner = banner;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, exp_text_id(dialog_id), WIN_DLG_MODAL, scope_handler, EXP_COPY_BYTES, &s);
  *not_verified = s.not_verified;
  *verified = s.verified;
  // The two choices are written out after Cancel as well, so the caller must look at this result
  // before using them.
  return s.verify;
}

void exp_message_dialog(pl::HWND parent, uint16_t banner, const std::string& text) {
  // The text is shown as given. Unlike exp_question_dialog(), this does no formatting, so the
  // caller expands any template first.
  ExpDialogRecord r{text.c_str(), banner, EXP_CTL_MESSAGE_BANNER, 0, 0, nullptr};
  run(parent, EXP_DIALOG_MESSAGE, &r);
}

std::string exp_question_text(const std::string& tmpl, std::initializer_list<const char*> args) {
  // Room for every placeholder to take the longest argument: a template may
  // name one argument many times.
  size_t longest = 0;
  for (const char* a : args) longest = std::max(longest, std::strlen(a));
  // A template of 10 characters with two % signs and a longest argument of 5 gives 10 + 2 + 5 * 2
  // = 22, plus one for the terminator.
  size_t length = tmpl.size() + 2 + longest * static_cast<size_t>(std::count(tmpl.begin(), tmpl.end(), '%'));
  std::vector<char> text(length + 1);
  const char* a[MSG_ARG_MAX] = {};
  size_t n = 0;
  // Arguments past MSG_ARG_MAX are dropped. The list borrows the pointers, which need to last only
  // until the formatting below is done.
  for (const char* p : args)
    if (n < MSG_ARG_MAX) a[n++] = p;
  MsgArgList list;
  for (size_t i = 0; i < n; ++i) list.args[i] = MsgArg(a[i]);
  list.count = static_cast<int>(n);
  msg_format_va(text.data(), text.size(), tmpl.c_str(), list);
  return text.data();
}

uint16_t exp_question_dialog(pl::HWND parent, uint16_t banner, const std::string& tmpl,
                             std::initializer_list<const char*> args) {
  std::string text = exp_question_text(tmpl, args);
  ExpDialogRecord r{text.c_str(), banner, EXP_CTL_QUESTION_BANNER, 1, 0, nullptr};
  // Callers should compare with EXP_BUTTON_OK: a result of 0 means that neither button was
  // recorded.
  return run(parent, EXP_DIALOG_QUESTION, &r);
}

void exp_place_dialog(pl::HWND dialog) {
  pl::HWND frame = exp_frame_window ? exp_frame_window : win_frame();
  // With no frame to measure against, the dialog stays where it opened.
  if (!frame) return;
  GeoRect client{}, box{};
  win_get_rect(frame, WIN_RECT_CLIENT, &client, nullptr);
  win_get_rect(dialog, 0, &box, nullptr);
  int32_t w = box.x2 - box.x1, h = box.y2 - box.y1;
  // The size is kept and the position tied to the client area's x1 and y2. With y2 at 600 and a
  // height of 200, the dialog spans 400 to 600, both less EXP_PLACE_TOP.
  GeoRect placed{client.x1 + EXP_PLACE_LEFT, client.y2 - EXP_PLACE_TOP - h, client.x1 + EXP_PLACE_LEFT + w,
                 client.y2 - EXP_PLACE_TOP};
  win_set_rect(dialog, WIN_RECT_WORLD | WIN_RECT_POSITION, 0, &placed);
}

GeoPoint exp_banner_origin(const GeoRect& r, int32_t width, int32_t height, int32_t ascent) {
  // Centres the text, but never starts it before the rectangle. From 10 to 110, a width of 40
  // starts at 40; a width of 140 would start at -10 and is held at 10.
  int32_t x = std::max((r.x1 + r.x2 - width) / 2, r.x1);
  int32_t y = std::max((r.y1 + r.y2 - height) / 2, r.y1);
  return GeoPoint{x, y + ascent};
}

void exp_draw_list_row(pl::HWND dialog, uint16_t header, const FmListeDessineParams& p, const std::string& text) {
  MmHandle port = 0;
  win_get_port(dialog, &port);
  GeoRect r{};
  // The header control gives the left edge and the width, and the row only its height on the page,
  // so rows line up under the header and longer names are shortened to fit.
  dlg_get_item_rect(dialog, header, &r);
  gp_move_to(port, r.x1, p.point.y);
  gp_draw_text_ellipsis(port, text.c_str(), static_cast<int>(text.size()), r.x2 - r.x1);
}

void exp_draw_banner(pl::HWND dialog, uint16_t control, const char* text) {
  MmHandle port = 0;
  win_get_port(dialog, &port);
  GeoRect r{};
  dlg_get_item_rect(dialog, control, &r);
  // Saved and restored around the drawing so that the bold font doesn't carry over to whatever is
  // drawn next in this port.
  gp_push_state(port);
  GpFontSpec font = helv(GP_STYLE_BOLD);
  gp_set_font(port, &font);
  int32_t width = 0, height = 0;
  int length = static_cast<int>(std::strlen(text));
  // Measured after the font is set, since the centring depends on the bold text's own extent.
  gp_text_extent(port, text, length, &width, &height);
  GeoPoint at = exp_banner_origin(r, width, height, font.ascent);
  gp_move_to(port, at.x, at.y);
  gp_draw_text(port, text, length);
  gp_pop_state(port);
}

pl::HWND exp_open_progress_window() {
  pl::HWND window = 0;
  // Takes no record and reports no result: its handler leaves every event unhandled, and the
  // caller gets the window itself.
  win_open_dialog(&window, 0, EXP_DIALOG_PROGRESS, WIN_DLG_BLOCKING, progress_handler, 0, nullptr);
  return window;
}
