// ctl: the standard controls: "Button" (push, default push, check box, radio
// button, group box, owner-drawn), "Edit" (single and multi-line), "Static"
// and "ListBox" (single, multiple and extended selection, owner-drawn rows).
//
// Controls are child windows of system classes. They tell their parent what
// the user did with WM_COMMAND (id, control | notification << 16); a change
// made through a message (WM_SETTEXT, LB_SETSEL ...) tells nothing but
// EN_CHANGE, which an edit sends for every change of its text, as the dialogs
// of the program expect. Owner-drawn buttons and list rows are drawn by the
// parent through WM_DRAWITEM; owner-drawn lists of fixed rows ask their row
// height once, with WM_MEASUREITEM, when they are created. Edit texts are code
// page 1252 bytes with CR LF line ends. Start with the message tables below.
#pragma once

#include "platform/types.h"
#include "platform/win.h"

namespace pl {

// Dialog codes (WM_GETDLGCODE answers).
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Buttons.
constexpr DWORD BS_PUSHBUTTON = 0x00;
constexpr DWORD BS_DEFPUSHBUTTON = 0x01;
constexpr DWORD BS_CHECKBOX = 0x02;
constexpr DWORD BS_AUTOCHECKBOX = 0x03;
constexpr DWORD BS_RADIOBUTTON = 0x04;
constexpr DWORD BS_3STATE = 0x05;
constexpr DWORD BS_AUTO3STATE = 0x06;
constexpr DWORD BS_GROUPBOX = 0x07;
constexpr DWORD BS_AUTORADIOBUTTON = 0x09;
constexpr DWORD BS_OWNERDRAW = 0x0B;
constexpr DWORD BS_TYPEMASK = 0x0F;
constexpr DWORD BS_LEFTTEXT = 0x20;
constexpr UINT BM_GETCHECK = 0x0100;
constexpr UINT BM_SETCHECK = 0x0101;
constexpr UINT BM_GETSTATE = 0x0102;   // check state | BST_PUSHED | BST_FOCUS
constexpr UINT BM_SETSTATE = 0x0103;   // wParam: pushed
constexpr UINT BM_SETSTYLE = 0x0104;   // wParam: style, lParam: redraw
constexpr UINT BM_CLICK = 0x0105;      // as if the user clicked it
constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
constexpr LRESULT BST_PUSHED = 0x0004;
constexpr LRESULT BST_FOCUS = 0x0008;
constexpr UINT BN_CLICKED = 0;
constexpr UINT BN_DOUBLECLICKED = 5;

// Statics.
constexpr DWORD SS_LEFT = 0x00;
constexpr DWORD SS_CENTER = 0x01;
constexpr DWORD SS_RIGHT = 0x02;
constexpr DWORD SS_ICON = 0x03;
constexpr DWORD SS_BLACKRECT = 0x04;
constexpr DWORD SS_GRAYRECT = 0x05;
constexpr DWORD SS_WHITERECT = 0x06;
constexpr DWORD SS_BLACKFRAME = 0x07;
constexpr DWORD SS_SIMPLE = 0x0B;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x0C;
constexpr DWORD SS_TYPEMASK = 0x0F;
constexpr DWORD SS_NOPREFIX = 0x80;

// Edits.
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr UINT EM_GETSEL = 0x0140;       // answers start | end << 16
constexpr UINT EM_SETSEL = 0x0141;       // lParam: start | end << 16; end -1: the end of the text
constexpr UINT EM_GETLINECOUNT = 0x0142;
constexpr UINT EM_LINEINDEX = 0x0143;    // wParam: line, -1 the caret's; answers its first character
constexpr UINT EM_LINELENGTH = 0x0144;   // wParam: a character of the line
constexpr UINT EM_LINEFROMCHAR = 0x0145;
constexpr UINT EM_GETLINE = 0x0146;      // wParam: line, lParam: buffer whose first word is its size
constexpr UINT EM_REPLACESEL = 0x0147;   // lParam: const char*
constexpr UINT EM_LIMITTEXT = 0x0148;    // wParam: characters, 0 the largest
constexpr UINT EM_CANUNDO = 0x0149;
constexpr UINT EM_UNDO = 0x014A;
constexpr UINT EM_EMPTYUNDOBUFFER = 0x014B;
constexpr UINT EM_GETMODIFY = 0x014C;
constexpr UINT EM_SETMODIFY = 0x014D;
constexpr UINT EM_GETRECT = 0x014E;      // lParam: RECT*
constexpr UINT EM_SETREADONLY = 0x014F;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x0150;
constexpr UINT EM_SETPASSWORDCHAR = 0x0151;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;       // 768, what the dialogs of the program listen for
constexpr UINT EN_UPDATE = 0x0400;
constexpr UINT EN_ERRSPACE = 0x0500;
constexpr UINT EN_MAXTEXT = 0x0501;
constexpr int kEditDefaultLimit = 30000;
constexpr int kEditMaxLimit = 65535;

// List boxes.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOREDRAW = 0x0004;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_USETABSTOPS = 0x0080;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr DWORD LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;
constexpr UINT LB_ADDSTRING = 0x0180;     // lParam: text (or item data when owner-drawn without strings)
constexpr UINT LB_INSERTSTRING = 0x0181;  // wParam: index, -1 the end
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0183;
constexpr UINT LB_SETSEL = 0x0184;        // wParam: select, lParam: index, -1 all (multiple selection)
constexpr UINT LB_SETCURSEL = 0x0185;     // wParam: index, -1 none (single selection)
constexpr UINT LB_GETSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0187;
constexpr UINT LB_GETTEXT = 0x0188;       // lParam: buffer
constexpr UINT LB_GETTEXTLEN = 0x0189;
constexpr UINT LB_GETCOUNT = 0x018A;
constexpr UINT LB_SELECTSTRING = 0x018B;  // wParam: start after, lParam: prefix
constexpr UINT LB_GETTOPINDEX = 0x018C;
constexpr UINT LB_SETTOPINDEX = 0x018D;
constexpr UINT LB_FINDSTRING = 0x018E;
constexpr UINT LB_GETSELCOUNT = 0x018F;
constexpr UINT LB_GETSELITEMS = 0x0190;   // wParam: room, lParam: int16_t*; ascending
constexpr UINT LB_GETITEMRECT = 0x0191;   // lParam: RECT*
constexpr UINT LB_GETITEMDATA = 0x0192;
constexpr UINT LB_SETITEMDATA = 0x0193;
constexpr UINT LB_SELITEMRANGE = 0x0194;  // wParam: select, lParam: first | last << 16
constexpr UINT LB_SETCARETINDEX = 0x0195;
constexpr UINT LB_GETCARETINDEX = 0x0196;
constexpr UINT LB_SETITEMHEIGHT = 0x0197;
constexpr UINT LB_GETITEMHEIGHT = 0x0198;
constexpr UINT LB_SETTABSTOPS = 0x0199;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;
constexpr UINT LBN_SELCANCEL = 3;
constexpr UINT LBN_SETFOCUS = 4;
constexpr UINT LBN_KILLFOCUS = 5;
constexpr LRESULT LB_ERR = -1;

// Owner drawing.
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = 0;
  HDC hDC = 0;
  RECT rcItem;
  LPARAM itemData = 0;
};

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  LPARAM itemData = 0;
};

// Labels, for checks of a layout: where a button or a text static draws its
// text (client pixels), the DrawText format it draws it with, and the size
// that text takes there in the control's font, wrapped as the control wraps
// it; painting places the text in the same box. Answers false for controls
// that draw no text of their own (edits, lists, owner-drawn buttons, icons,
// rectangles and frames).
struct ControlLabel {
  RECT box;
  UINT format = 0;
  SIZE text;
};
bool control_label(HWND control, ControlLabel* out);

}  // namespace pl
