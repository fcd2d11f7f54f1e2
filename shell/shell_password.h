// shell_password: the password prompt (DIALOG 9003), which checks a password
// or sets a new one, and the Passwords dialog (DIALOG 9008) of a model or a
// repository document.
//
// A password is stored only scrambled (val_scramble_text), as a text block
// that holds the scrambled bytes and a NUL: the scrambled form may hold NUL
// bytes of its own, so it is always compared and stored by its length (the
// block's size less one), never by strlen. The clear text a user types lives
// only in buffers on the stack of the prompt, never in a memory-manager
// block (which could go to a swap file), and is wiped as soon as it has been
// scrambled or compared. While the prompt is shown the event recorder is
// off, and its edit control is a password edit, which neither copies nor
// cuts, so a typed password reaches no journal, log or clipboard. The
// protection is the program's own: a password keeps this program from
// opening or saving the model without it, not the file from being read by
// other means. Start with shell_ask_password.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "platform/types.h"

// Resources.
constexpr uint16_t SHELL_DIALOG_PASSWORD = 9003;
constexpr uint16_t SHELL_DIALOG_PASSWORDS = 9008;
constexpr uint16_t SHELL_LIST_PASSWORD_PROMPTS = 9003;
constexpr uint16_t SHELL_LIST_PASSWORD_STATES = 9004;  // "Set", "None", the caption naming a file
constexpr uint16_t SHELL_PASSWORD_SET = 0, SHELL_PASSWORD_NONE = 1, SHELL_PASSWORD_CAPTION = 2;
enum ShellPasswordPrompt : uint16_t {
  SHELL_PROMPT_NEW = 0,          // "Enter your new password"
  SHELL_PROMPT_RETYPE,           // "Reenter your password"
  SHELL_PROMPT_NOT_CHANGED,      // "The password has not been changed"
  SHELL_PROMPT_OLD,              // "Enter your old password"
  SHELL_PROMPT_WRONG,            // "This is not the correct password"
  SHELL_PROMPT_OPEN,             // "Enter the Open password"
  SHELL_PROMPT_SAVE,             // "Enter the Save password"
};
// Controls of the prompt and of the Passwords dialog.
constexpr uint16_t SHELL_PW_ID_OK = 1, SHELL_PW_ID_CANCEL = 2;
constexpr uint16_t SHELL_PW_ID_TEXT = 5, SHELL_PW_ID_EDIT = 6, SHELL_PW_ID_STARS = 7;
constexpr uint16_t SHELL_PWS_ID_MODIFY_OPEN = 4, SHELL_PWS_ID_MODIFY_SAVE = 5, SHELL_PWS_ID_FIRST_SAVE = 6;
constexpr uint16_t SHELL_PWS_ID_OPEN_STATE = 12, SHELL_PWS_ID_SAVE_STATE = 13;  // "Set" or "None"
constexpr uint16_t SHELL_PASSWORD_MAX = 240;  // characters of a typed password

// The prompt. With stored null it changes the password held in value (a
// text value that owns its block, or null for none): asking the old one
// first when there is one, then the new one twice; an empty new password
// confirmed twice makes the value null. With stored_length > 0 it checks a
// typed password against the stored (scrambled) bytes, asking for the Open
// password when open is set, else for the Save password; a stored length of
// 0 is accepted without a prompt. 1 when accepted (and, changing, stored).
uint16_t shell_ask_password(pl::HWND parent, BdValue* value, const char* stored, size_t stored_length,
                            uint16_t open);
// The same check, its caption naming the file the password guards.
uint16_t shell_ask_file_password(pl::HWND parent, const char* file_name, const char* stored, size_t stored_length,
                                 uint16_t open);
// 1 when the typed clear text scrambles to the stored bytes (same length, same
// bytes). The clear text is wiped.
uint16_t shell_password_matches(char* typed, const char* stored, size_t stored_length);

// File > Passwords: the object's Open and Save passwords and its first-save
// flag, each changed through the prompt and written when the user confirms.
void shell_passwords_dialog(pl::HWND parent, const BdValue* object, const MetaAttributeRecord* open,
                            const MetaAttributeRecord* save, const MetaAttributeRecord* first_save);

// The document layer's check of an Open password read from a file; the
// prompt names the file being read.
uint16_t shell_check_open_password(const char* stored, size_t length);
