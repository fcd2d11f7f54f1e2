/*
 * Runs two modal dialogs: a prompt that checks a typed password or takes a new one typed twice,
 * and a dialog that changes an object's open and save passwords through that prompt. The prompt is
 * a small state machine: ask chooses the first step and each press of OK moves run_step on. Each
 * dialog's state is a struct on the stack of the function that opens it, reached through a pointer
 * kept in the window's data. Typed text is scrambled in place before it is stored or compared with
 * stored bytes. The Passwords dialog works on private copies and writes to the object only at OK.
 */
#include "shell/shell_password.h"

#include <string.h>  // explicit_bzero

#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/intl.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val_util.h"
#include "objectdb/doc.h"
#include "objectdb/op.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/dlg.h"
#include "windowing/rap_loops.h"
#include "windowing/win.h"

namespace {

// Steps of the prompt.
enum Step : uint16_t { kCheckOld = 0, kTypeNew = 1, kRetype = 2, kFailed = 3, kCheckGiven = 4 };

// The prompt's state lives on the caller's stack for the whole modal run, so
// the clear text of a first typing is never in a block that could be swapped.
struct Prompt {
  uint16_t step = kTypeNew;
  // The first typing in clear, kept from kTypeNew until kRetype compares it.
  char first[SHELL_PASSWORD_MAX + 1] = {};
  // Read by kCheckOld and replaced by store; null in a file prompt, which only checks against
  // stored.
  BdValue* value = nullptr;
  // Borrowed from the caller, so these bytes must stay valid until the modal run ends.
  const char* stored = nullptr;
  size_t stored_length = 0;
  // Becomes 1 only after a match with the given bytes or a completed change; every other way of
  // closing leaves 0.
  uint16_t result = 0;
  uint16_t prompt = SHELL_PROMPT_NEW;
  const char* file_name = nullptr;  // the file the password guards, when known

  // explicit_bzero, because a plain memset of an object about to die may be optimised away.
  ~Prompt() { explicit_bzero(first, sizeof first); }
};

// A typed password, wiped when it goes out of scope.
struct Typed {
  char text[SHELL_PASSWORD_MAX + 2] = {};
  ~Typed() { explicit_bzero(text, sizeof text); }
};

// The window data holds the address of the Prompt, not a copy, so the steps and ask work on the
// same object.
Prompt* prompt_of(pl::HWND dialog) {
  Prompt* p = nullptr;
  win_get_data(dialog, 0, sizeof p, &p);
  return p;
}

void show_prompt(pl::HWND dialog, Prompt* p, uint16_t prompt) {
  p->prompt = prompt;
  char text[256];
  res_list_string(text, sizeof text, SHELL_LIST_PASSWORD_PROMPTS, prompt);
  dlg_set_item_text(dialog, SHELL_PW_ID_TEXT, text);
}

// The stored bytes of a password value: its block less the closing NUL.
const char* stored_bytes(const BdValue* value, size_t* length) {
  // The value must not be null. The length comes from the block size, so it does not depend on
  // what the scrambled bytes contain: four characters are stored as a block of 5 and give 4.
  MmHandle h = bd_key_handle(value);
  *length = mm_size(h) - 1;
  return static_cast<const char*>(mm_deref(h, 0));
}

// A failed prompt takes no more typing: the edit is disabled and Cancel,
// the one button left, becomes the default, so Return closes the prompt
// with its refusal rather than seeming to accept a password.
void fail(pl::HWND dialog, Prompt* p, uint16_t prompt) {
  show_prompt(dialog, p, prompt);
  p->step = kFailed;
  dlg_show_item(dialog, SHELL_PW_ID_OK, false);
  dlg_enable_item(dialog, SHELL_PW_ID_EDIT, false);
  pl::SendMessage(dialog, pl::DM_SETDEFID, SHELL_PW_ID_CANCEL, 0);
  dlg_focus_item(dialog, SHELL_PW_ID_CANCEL);
  app_beep();
}

// The value takes the new password: its scrambled bytes and a NUL, or null
// for an empty one. The value owns its block; the block it had goes.
void store(Prompt* p, char* typed) {
  // Measured before scrambling, since strlen on scrambled bytes would stop at any zero among them.
  size_t length = std::strlen(typed);
  if (!p->value->null) bd_value_release(p->value);
  if (length == 0) {
    p->value->null = 1;
    return;
  }
  val_scramble_text(typed);
  MmHandle h = 0;
  val_handle_from_bytes(&h, typed, static_cast<uint32_t>(length + 1));  // the bytes and the NUL after them
  bd_value_set(p->value, p->value->type, &h);
}

// Handles one press of OK. Changing an existing password takes three (kCheckOld, kTypeNew,
// kRetype), setting a first one takes two, and checking against given bytes takes one.
void run_step(pl::HWND dialog, Prompt* p) {
  dlg_focus_item(dialog, SHELL_PW_ID_EDIT);
  Typed typed;
  dlg_get_item_text(dialog, SHELL_PW_ID_EDIT, typed.text, sizeof typed.text);
  dlg_set_item_text(dialog, SHELL_PW_ID_STARS, std::string(std::strlen(typed.text), ' ').c_str());
  // Emptied only after the text has been read, so the next step starts with a blank field.
  dlg_set_item_text(dialog, SHELL_PW_ID_EDIT, "");
  switch (p->step) {
    case kCheckOld: {
      size_t length = 0;
      const char* stored = stored_bytes(p->value, &length);
      if (shell_password_matches(typed.text, stored, length)) {
        show_prompt(dialog, p, SHELL_PROMPT_NEW);
        p->step = kTypeNew;
      } else {
        fail(dialog, p, SHELL_PROMPT_WRONG);
      }
      return;
    }
    case kTypeNew:
      // Copies the whole array, not just the text; Typed is one byte larger, so the read stays
      // inside it. An empty typing is accepted too: left empty twice, it reaches store with length
      // 0 and removes the password.
      std::memcpy(p->first, typed.text, sizeof p->first);
      p->first[SHELL_PASSWORD_MAX] = '\0';
      show_prompt(dialog, p, SHELL_PROMPT_RETYPE);
      p->step = kRetype;
      return;
    case kRetype:
      // Both typings are still in clear here; store scrambles the second one afterwards. A
      // mismatch leaves the value untouched and the result at 0.
      if (std::strcmp(typed.text, p->first) != 0) {
        fail(dialog, p, SHELL_PROMPT_NOT_CHANGED);
        return;
      }
      store(p, typed.text);
      // Set before the window closes, because ask reads it as soon as the modal run returns.
      p->result = 1;
      win_close(dialog);
      return;
    case kCheckGiven:
      if (shell_password_matches(typed.text, p->stored, p->stored_length)) {
        p->result = 1;
        win_close(dialog);
      } else {
        fail(dialog, p, SHELL_PROMPT_WRONG);
      }
      return;
    default:  // kFailed
      win_close(dialog);
      return;
  }
}

int16_t prompt_handler(pl::HWND dialog, WinEvent* event) {
  if (event->code == FM_CREER) {
    // The creation parameter is the Prompt's address as passed by ask. It goes into the window
    // data first, since later events find their state there.
    Prompt* p = static_cast<Prompt*>(event->creer.params);
    win_set_data(dialog, 0, sizeof p, &p);
    show_prompt(dialog, p, p->prompt);
    if (p->file_name && p->file_name[0]) {
      char format[64], caption[FILE_NAME_MAX + 64];
      res_list_string(format, sizeof format, SHELL_LIST_PASSWORD_STATES, SHELL_PASSWORD_CAPTION);
      msg_format(caption, sizeof caption, format, p->file_name);
      win_set_text(dialog, caption);
    }
    // Keeps a typing within SHELL_PASSWORD_MAX, the length that the first buffer is sized for.
    pl::SendMessage(pl::GetDlgItem(dialog, SHELL_PW_ID_EDIT), pl::EM_LIMITTEXT, SHELL_PASSWORD_MAX, 0);
    dlg_focus_item(dialog, SHELL_PW_ID_EDIT);
    return 1;
  }
  Prompt* p = prompt_of(dialog);
  if (!p || event->code != FM_ACTION) return 0;
  switch (event->action.action) {
    case SHELL_PW_ID_EDIT:
      if (p->step == kFailed) {
        app_beep();
      } else {
        pl::HWND edit = pl::GetDlgItem(dialog, SHELL_PW_ID_EDIT);
        // One star per character. Only the length is fetched, so the clear text is not copied at
        // each keystroke.
        dlg_set_item_text(dialog, SHELL_PW_ID_STARS,
                          std::string(static_cast<size_t>(pl::GetWindowTextLength(edit)), '*').c_str());
      }
      return 1;
    case SHELL_PW_ID_OK:
      run_step(dialog, p);
      return 1;
    case SHELL_PW_ID_CANCEL:
      p->result = 0;
      win_close(dialog);
      return 1;
    default:
      return 0;
  }
}

// The Passwords dialog: private copies of both passwords, each owning its block.
struct Passwords {
  // Index 0 is the open password and index 1 the save password, in attrs, copies and changed
  // alike.
  const BdValue* object = nullptr;
  const MetaAttributeRecord* attrs[2] = {};
  const MetaAttributeRecord* first_save = nullptr;
  BdValueRoom copies[2] = {};
  bool changed[2] = {};
  uint16_t first_save_on = 1;
};

// Beside each password: whether the dialog's copy holds one.
void show_states(pl::HWND dialog, const Passwords* s) {
  const uint16_t ids[2] = {SHELL_PWS_ID_OPEN_STATE, SHELL_PWS_ID_SAVE_STATE};
  for (int i = 0; i < 2; ++i) {
    char text[32];
    res_list_string(text, sizeof text, SHELL_LIST_PASSWORD_STATES,
                    s->copies[i].null ? SHELL_PASSWORD_NONE : SHELL_PASSWORD_SET);
    // A state item that the dialog does not have is skipped.
    if (pl::GetDlgItem(dialog, ids[i])) dlg_set_item_text(dialog, ids[i], text);
  }
}

Passwords* passwords_of(pl::HWND dialog) {
  Passwords* s = nullptr;
  win_get_data(dialog, 0, sizeof s, &s);
  return s;
}

// Gives back what the copies still hold. Those handed to a write at OK have been marked null and
// are passed over, so no block is released twice.
void release_copies(Passwords* s) {
  for (BdValueRoom& v : s->copies)
    if (!v.null) bd_value_release(&v);
}

int16_t passwords_handler(pl::HWND dialog, WinEvent* event) {
  if (event->code == FM_CREER) {
    Passwords* s = static_cast<Passwords*>(event->creer.params);
    win_set_data(dialog, 0, sizeof s, &s);
    dlg_set_check(dialog, SHELL_PWS_ID_FIRST_SAVE, s->first_save_on);
    show_states(dialog, s);
    return 1;
  }
  Passwords* s = passwords_of(dialog);
  if (!s || event->code != FM_ACTION) return 0;
  switch (event->action.action) {
    case SHELL_PWS_ID_MODIFY_OPEN:
    case SHELL_PWS_ID_MODIFY_SAVE: {
      int which = event->action.action == SHELL_PWS_ID_MODIFY_OPEN ? 0 : 1;
      // The prompt works on a copy that owns its own block, so a cancelled
      // change leaves this dialog's copy as it was.
      BdValueRoom working = s->copies[which];
      // The assignment above copied only the handle. store releases the block it replaces, so
      // without this extra reference the dialog's copy would lose its block.
      if (!working.null) bd_value_addref(&working);
      if (shell_ask_password(dialog, &working, nullptr, 0, 0)) {
        if (!s->copies[which].null) bd_value_release(&s->copies[which]);
        // The new block moves over with its reference, so working is not released on this path. A
        // removed password arrives as null and still counts as changed, so OK writes the null.
        s->copies[which] = working;
        s->changed[which] = true;
        show_states(dialog, s);
      } else if (!working.null) {
        // Reached when the prompt was cancelled or refused; gives back the reference taken above.
        bd_value_release(&working);
      }
      return 1;
    }
    case SHELL_PW_ID_OK: {
      for (int i = 0; i < 2; ++i) {
        if (!s->changed[i]) continue;
        // The write takes the copy's block over.
        bd_op(bd_modifier, s->object, s->attrs[i], static_cast<BdValue*>(&s->copies[i]));
        // Forgets the handle without releasing it, so release_copies leaves the written block
        // alone.
        s->copies[i] = BdValueRoom{};
        s->copies[i].null = 1;
      }
      uint16_t check = 0;
      dlg_get_check(dialog, SHELL_PWS_ID_FIRST_SAVE, &check);
      // Written at each OK, even when the box was not touched, so an attribute that was null gets
      // a definite value.
      shell_write_bool(s->object, s->first_save, check ? 1 : 0);
      win_close(dialog);
      return 1;
    }
    case SHELL_PW_ID_CANCEL:
      win_close(dialog);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// Consumes the typed text: it is scrambled in place and then wiped, so a caller cannot use it
// again. The lengths are compared first, so memcmp never reads past the stored bytes; 5 typed
// characters against 4 stored fail without it.
uint16_t shell_password_matches(char* typed, const char* stored, size_t stored_length) {
  size_t length = std::strlen(typed);
  val_scramble_text(typed);
  bool same = length == stored_length && std::memcmp(typed, stored, length) == 0;
  explicit_bzero(typed, length);
  return same ? 1 : 0;
}

namespace {

uint16_t ask(pl::HWND parent, BdValue* value, const char* file_name, const char* stored, size_t stored_length,
             uint16_t open) {
  // An empty stored password means there is nothing to ask, so the check passes without opening a
  // dialog.
  if (stored && stored_length == 0) return 1;
  Prompt p;
  p.file_name = file_name;
  p.value = value;
  p.stored = stored;
  p.stored_length = stored_length;
  // Given bytes select a pure check and value is not looked at. Without them value must be valid,
  // and its null flag decides whether the old password is asked for first.
  if (stored) {
    p.step = kCheckGiven;
    p.prompt = open ? SHELL_PROMPT_OPEN : SHELL_PROMPT_SAVE;
  } else if (value->null) {
    p.step = kTypeNew;
    p.prompt = SHELL_PROMPT_NEW;
  } else {
    p.step = kCheckOld;
    p.prompt = SHELL_PROMPT_OLD;
  }
  ShellCursorScope cursor;
  RapRecordingOff recording_off;
  pl::HWND dialog = 0;
  Prompt* self = &p;
  // The run is modal, so p outlives the dialog that holds its address.
  win_open_dialog(&dialog, parent, SHELL_DIALOG_PASSWORD, WIN_DLG_MODAL, prompt_handler, sizeof self, self);
  return p.result;
}

}  // namespace

uint16_t shell_ask_password(pl::HWND parent, BdValue* value, const char* stored, size_t stored_length,
                            uint16_t open) {
  return ask(parent, value, nullptr, stored, stored_length, open);
}

// Passes no value, so stored must not be null; ask would otherwise read the value's null flag.
uint16_t shell_ask_file_password(pl::HWND parent, const char* file_name, const char* stored, size_t stored_length,
                                 uint16_t open) {
  return ask(parent, nullptr, file_name, stored, stored_length, open);
}

void shell_passwords_dialog(pl::HWND parent, const BdValue* object, const MetaAttributeRecord* open,
                            const MetaAttributeRecord* save, const MetaAttributeRecord* first_save) {
  Passwords s;
  s.object = object;
  s.attrs[0] = open;
  s.attrs[1] = save;
  s.first_save = first_save;
  for (int i = 0; i < 2; ++i) {
    bd_op(bd_consulter, object, s.attrs[i], static_cast<BdValue*>(&s.copies[i]));
    // Each copy takes its own reference, later given back by release_copies or handed over with
    // the write.
    if (!s.copies[i].null) bd_value_addref(&s.copies[i]);
  }
  // An attribute that was never set counts as on.
  s.first_save_on = shell_is_null(object, first_save) || shell_read_bool(object, first_save);
  pl::HWND dialog = 0;
  Passwords* self = &s;
  // An error is held back until the copies are released, then raised again.
  ErrCode code = err_catch(
      [&] { win_open_dialog(&dialog, parent, SHELL_DIALOG_PASSWORDS, WIN_DLG_MODAL, passwords_handler, sizeof self, self); });
  release_copies(&s);
  if (code) err_raise(code);
}

uint16_t shell_check_open_password(const char* stored, size_t length) {
  pl::HWND active = 0;
  win_get_active(&active);
  // Stays empty when no file is being loaded, and the prompt then keeps its own caption.
  char name[FILE_NAME_MAX] = "";
  if (FileRef file = doc_loading_file()) file_get_name(file, name, sizeof name);
  return shell_ask_file_password(active, name, stored, length, 1);
}
