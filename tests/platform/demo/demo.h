// demo: a small program of the window layer: an MDI frame with two model
// documents, a menu bar with accelerators (demo.rc), the modal "Entity"
// dialog and the modeless "Find" dialog, which between them use the four
// control classes. The platform tests drive it headless (win_demo_test.cpp);
// demo_main.cpp runs it on a display, and its smoke mode checks that the
// host window shows something. Start with demo_open.
#pragma once

#include "platform/types.h"

namespace pl::demo {

// Commands of the menu bar (demo.rc).
constexpr UINT IDM_NEW = 101;
constexpr UINT IDM_ENTITY = 102;
constexpr UINT IDM_FIND = 103;
constexpr UINT IDM_EXIT = 104;
constexpr UINT IDM_GRID = 201;
constexpr UINT IDM_CASCADE = 301;
constexpr UINT IDM_TILE = 302;
constexpr UINT kFirstDocument = 32512;

// The dialogs and their controls.
constexpr uint16_t kEntityDialog = 100;
constexpr uint16_t kFindDialog = 101;
constexpr int kEntityName = 11;
constexpr int kEntityKinds = 15;
constexpr int kFindText = 21;
constexpr int kFindList = 22;

struct Windows {
  HWND frame = 0;
  HWND client = 0;  // the MDI client
  HWND find = 0;    // the modeless dialog, 0 while closed
};

// Installs the demo's resources, registers its classes, and opens the
// frame, two documents and the Find dialog, the frame active.
const Windows& demo_open(HINSTANCE instance);
const Windows& demo_windows();
// The message loop of the program: the frame's keys through the MDI system
// keys, an active dialog's through the dialog manager, then the accelerators.
// Answers the exit code.
int demo_loop();

}  // namespace pl::demo
