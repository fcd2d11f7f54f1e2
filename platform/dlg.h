// dlg: the dialog manager: dialogs made from DIALOG templates (dlgtemplate.h),
// modal and modeless, their keyboard interface, and access to their controls.
//
// Template coordinates are dialog units: a quarter of the dialog font's average
// character width across, an eighth of its height down. A dialog is a window
// of the dialog class whose procedure is DefDlgProc; the program's dialog
// procedure sees every message first and answers nonzero for what it handled.
// A modal dialog disables its owner and runs its own loop until EndDialog; the
// loop is exception neutral: an exception thrown by any procedure while it
// runs re-enables the owner, releases the capture, destroys the dialog and
// then goes on. IsDialogMessage gives the keys their dialog meaning: Tab and
// Shift+Tab walk the tab stops, the arrows the group, Enter presses the
// default button (IDOK when there is none), Escape sends IDCANCEL without a
// control, and a mnemonic (Alt or alone) presses its button or moves to the
// control after its label. Start with DialogBoxIndirectParam.
#pragma once

#include <cstddef>
#include <string>

#include "platform/kernel.h"
#include "platform/types.h"
#include "platform/win.h"

namespace pl {

using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

// The dialog answers IDOK, IDCANCEL, ... are in kernel.h.

// Dialog styles (DS_SETFONT is the template's DLGT_SETFONT).
constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;

// Dialog manager messages, below WM_USER: the program's dialogs keep
// WM_USER + 1 for themselves.
constexpr UINT DM_GETDEFID = 0x00B0;  // answers id | DC_HASDEFID << 16
constexpr UINT DM_SETDEFID = 0x00B1;
constexpr UINT DC_HASDEFID = 0x534B;

// The dialog class's name, for templates and tests.
constexpr const char* kDialogClass = "#32770";

// Running dialogs. The template is the stored bytes; a damaged one, or a
// control that cannot be made, gives -1 (modal) or 0 (modeless).
int DialogBoxIndirectParam(HINSTANCE instance, const uint8_t* bytes, size_t size, HWND owner, DLGPROC proc,
                           LPARAM param);
int DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param);
int DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE instance, const uint8_t* bytes, size_t size, HWND owner,
                               DLGPROC proc, LPARAM param);
HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc);
void EndDialog(HWND dialog, int result);  // a modal dialog's loop ends with result
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL IsDialogMessage(HWND dialog, MSG* msg);  // nonzero when it took the message

// Controls of a dialog.
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);
void SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL is_signed);
void CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
void CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Dialog units.
void MapDialogRect(HWND dialog, RECT* r);
LONG GetDialogBaseUnits();  // width | height << 16 of the system font's units

}  // namespace pl
