// shell_services: the small services of the shell that many parts call:
// the error report of the module run, the About box, Undo/Redo and its menu
// item, the search of a key in every open base, the next sequence number of
// an ordered child, a boolean toggle, the object-service hook, the default
// handler of generic screens and its edit commands, the text file viewer,
// and the scope guards that put back the current base and the cursor.
//
// Every routine that switches the current base or the cursor does it through
// ShellBaseScope or ShellCursorScope, so an error on the way leaves the
// previous model current and the previous cursor shown. Start with
// shell_report_error.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "windowing/win.h"

// Texts.
constexpr uint16_t SHELL_LIST_ERRORS = 9010;       // too many windows, memory, the reference
constexpr uint16_t SHELL_STRING_APP_ERROR = 6000;
constexpr uint16_t SHELL_STRING_UNDO = 53;
constexpr uint16_t SHELL_STRING_REDO = 54;
constexpr uint16_t SHELL_STRING_ABOUT_NOTICE = 9006;
constexpr uint16_t SHELL_STRING_ABOUT_YEARS = 9014;
constexpr uint16_t SHELL_STRING_PARTLY_VISIBLE = 9013;
constexpr uint16_t SHELL_DIALOG_ABOUT = 9009;
constexpr uint16_t SHELL_DIALOG_TEXT = 3020;
constexpr uint16_t SHELL_DIALOG_VIEWER = 3025;
constexpr uint16_t SHELL_LIST_TEXT_TYPE = 3025;
constexpr uint16_t SHELL_TEXT_CONTROL = 3;
constexpr uint32_t SHELL_VIEWER_MAX = 32767;       // bytes of a text file that are shown
constexpr uint32_t SHELL_SEQUENCE_STEP = 10;

// The error codes the module run lets the loop survive.
constexpr ErrCode SHELL_ERR_NO_MEMORY = 1026, SHELL_ERR_LOW_MEMORY = 1027, SHELL_ERR_TOO_MANY_WINDOWS = 2248;

// Scope guards.
// Makes a base current for the scope and puts the previous one back (when
// it is still open), whatever leaves the scope.
class ShellBaseScope {
 public:
  explicit ShellBaseScope(MmHandle base);
  ~ShellBaseScope();
  ShellBaseScope(const ShellBaseScope&) = delete;
  ShellBaseScope& operator=(const ShellBaseScope&) = delete;
  MmHandle previous() const { return previous_; }

 private:
  MmHandle previous_;
};
// Shows the hourglass for the scope and puts the previous cursor back.
class ShellCursorScope {
 public:
  ShellCursorScope();
  ~ShellCursorScope();
  ShellCursorScope(const ShellCursorScope&) = delete;
  ShellCursorScope& operator=(const ShellCursorScope&) = delete;

 private:
  pl::HCURSOR previous_;
};
// 1 when the base is one of the open bases.
uint16_t shell_base_is_open(MmHandle base);

// Errors of the module run and of the handlers: 1 when work may go on. A
// script's abort (RAP_E_ABORT) shows nothing: the script's report has it.
uint16_t shell_report_error(ErrCode code);
void shell_alert_too_many_windows();
// The reference line of an error: list 9010 item 2 with its high and low byte.
void shell_error_reference(char* buffer, size_t size, ErrCode code);
void shell_set_arrow_cursor();

// The About box over the frame.
void shell_about();

// Undo and redo of the current base, and the Undo/Redo item of a menu.
void shell_undo_redo();
void shell_update_undo_item(pl::HMENU menu, uint16_t id);
void shell_reset_undo_item(pl::HMENU menu, uint16_t id);

// Searches and sequences.
// 1 when an object with the key values exists in an open base of the
// current base's schema (the current base is put back).
uint16_t shell_find_in_all_bases(const MetaKeyRecord* key, const BdValue* const* values, uint16_t count);
// The largest "sequence" of the objects reached from owner through role,
// plus 10 (10 for none); out is a present UDINT or UINT value of that width.
void shell_next_sequence(const BdValue* owner, const MetaAttributeRecord* role, uint32_t* out);
// Reads a boolean attribute and writes its negation (one transaction).
void shell_toggle_attribute(const BdValue* object, const MetaAttributeRecord* attr);

// The object service of the module (its dispatcher; the default answers 0).
struct ShellServiceRequest {
  uint16_t kind;
};
// Kind 9: the picture of a symbolic cursor (100000 the arrow, 100001 to
// 100003 the cursors of the module's tools of entries 4, 2 and 1), made
// with win_cursor_bitmap; the caller frees it.
struct ShellSymbolRequest {
  ShellServiceRequest head;
  uint32_t code;
  pl::HBITMAP picture;
};
// The default answers: kind 9; 0 (not handled) for every other kind.
uint16_t shell_object_service_default(ShellServiceRequest* request, uint16_t a, uint16_t b);
extern uint16_t (*shell_object_service_hook)(ShellServiceRequest* request, uint16_t a, uint16_t b);
uint16_t shell_object_service(ShellServiceRequest* request, uint16_t a, uint16_t b);

// The default handler of generic screens and dialogs (routines 83 and 125),
// and the edit commands of their focused control.
int16_t ecran_page_exec(pl::HWND window, WinEvent* event);
int16_t shell_screen_edit_command(pl::HWND window, WinEvent* event, const uint16_t ids[5]);

// The text file viewer of Util > View a Text File; the percentage of a file
// of size bytes that it shows (100 when all of it).
void shell_view_text_file(pl::HWND parent, const uint16_t ids[5]);
uint16_t shell_viewer_percentage(uint32_t size);
// The text windows of the memory-dialog streams (DIALOG 3020), set into the
// stream layer's hooks by the module's start.
void shell_text_window(uint16_t mode, const char* caption, pl::HWND over, const char* text);
MmHandle shell_text_entry(const char* caption, pl::HWND parent);
