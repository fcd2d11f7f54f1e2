// kernel: the system services below the window layer: version, movable global
// memory, message box and beep, temporary file names and directories.
//
// Global memory blocks are named by 16-bit handles and locked for their
// address; a locked block never moves. The memory available to the program can
// be bounded (GlobalSetLimit), so that running out of memory is reproducible.
// The message box of this layer is the system's last-resort box: the headless
// backend writes its caption and text to standard error and answers OK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace pl {

// The version query: major version in the low byte, minor in the high byte.
uint32_t GetVersion();  // 3.10: 0x0A03

// Movable global memory.
constexpr UINT GMEM_FIXED    = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

HGLOBAL GlobalAlloc(UINT flags, uint32_t bytes);  // 0 when refused
HGLOBAL GlobalFree(HGLOBAL h);                     // 0 when freed, h when h names nothing
void*   GlobalLock(HGLOBAL h);                     // null for a bad handle
BOOL    GlobalUnlock(HGLOBAL h);                   // nonzero while still locked
uint32_t GlobalSize(HGLOBAL h);                    // 0 for a bad handle

// Bounds the bytes that live global blocks may hold together (0: no bound).
void   GlobalSetLimit(size_t bytes);
size_t GlobalBytesInUse();

// The system message box and beep.
constexpr UINT MB_OK        = 0x0000;
constexpr UINT MB_ICONSTOP  = 0x0010;
constexpr UINT MB_TASKMODAL = 0x2000;
// The answers of message boxes and dialogs.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int  MessageBox(HWND owner, const char* text, const char* caption, UINT style);
void MessageBeep(UINT type);
unsigned beep_count();  // beeps sounded so far, for tests

// Files and directories, as host paths.
std::string current_directory();  // empty when the host cannot tell
// A new, empty file in dir whose name begins with prefix; answers its path,
// or an empty string when none could be made.
std::string temp_file_name(const std::string& dir, const std::string& prefix);

}  // namespace pl
