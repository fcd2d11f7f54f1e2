// mdi: document windows inside a frame: the "mdiclient" window that holds
// them, and the default procedures of the frame and of the documents.
//
// A frame creates one child of the "mdiclient" class over its client area,
// passing a CLIENTCREATESTRUCT (the window menu, where the list of documents
// goes, and the id of the first document). Documents are created and handled
// through messages to the client: WM_MDICREATE makes one (its creation
// parameter is the MDICREATESTRUCT, whose lParam the document reads), and it
// becomes the active document; WM_MDIDESTROY, WM_MDIACTIVATE, WM_MDINEXT,
// WM_MDIMAXIMIZE, WM_MDIRESTORE, WM_MDICASCADE, WM_MDITILE,
// WM_MDIICONARRANGE, WM_MDIGETACTIVE and WM_MDISETMENU do what they say. At
// most one document is active: it is in front of the others, its caption
// looks active while the frame is, and it has the focus whenever the frame
// does. Documents are numbered from the first id in the order they were made,
// and listed in the window menu behind a separator, the active one checked.
// While the active document is maximised, every document that becomes active
// is maximised in its place, and the frame's menu bar carries the document's
// system menu as its item at position 0; restoring takes it away again.
// WM_MDIACTIVATE reaches a document with wParam 1 when it becomes active and 0
// when it stops being, and lParam = activated | deactivated << 16. A frame
// procedure passes what it leaves to DefFrameProc, a document's to
// DefMDIChildProc; the message loop gives the frame's messages to
// TranslateMDISysAccel first (Ctrl+F4 closes the active document, Ctrl+F6
// and Ctrl+Shift+F6 go to the next and previous). Start with WM_MDICREATE.
#pragma once

#include "platform/msg.h"
#include "platform/types.h"
#include "platform/win.h"

namespace pl {

constexpr const char* kMdiClientClass = "mdiclient";

struct CLIENTCREATESTRUCT {
  HMENU hWindowMenu = 0;  // 0: no window menu
  UINT idFirstChild = 0;
};

struct MDICREATESTRUCT {
  const char* szClass = nullptr;
  const char* szTitle = nullptr;
  HINSTANCE hOwner = 0;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
  DWORD style = 0;
  LPARAM lParam = 0;
};

// WM_MDITILE kinds.
constexpr WPARAM MDITILE_VERTICAL = 0x0000;    // side by side
constexpr WPARAM MDITILE_HORIZONTAL = 0x0001;  // one above the other
constexpr WPARAM MDITILE_SKIPDISABLED = 0x0002;

// The default procedures.
LRESULT DefFrameProc(HWND frame, HWND client, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefMDIChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The frame's system keys for documents; nonzero when the message was one.
BOOL TranslateMDISysAccel(HWND client, const MSG* msg);

}  // namespace pl
