// clip: the clipboard, in process: one set of data by format, listed in the
// order the formats were first put, owned by the clipboard once given, freed
// when it is emptied.
//
// Data are handed over as global memory handles (kernel.h): CF_TEXT a
// NUL-terminated code page 1252 text, CF_METAFILEPICT a METAFILEPICT record
// whose metafile the clipboard deletes with the rest. The clipboard must be
// opened before it is changed or read, by one window at a time (or by none,
// with 0). Text is mirrored to the host clipboard by the backend.
#pragma once

#include <string>

#include "platform/types.h"

namespace pl {

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_METAFILEPICT = 3;

// The clipboard's form of a picture: a mapping mode, the extents, and the metafile.
struct METAFILEPICT {
  int16_t mm = 0;
  int16_t xExt = 0;
  int16_t yExt = 0;
  uint16_t hMF = 0;
};

BOOL OpenClipboard(HWND owner);   // 0 while another has it open
BOOL CloseClipboard();
BOOL EmptyClipboard();            // needs the clipboard open; frees what it held
HANDLE SetClipboardData(UINT format, HANDLE data);  // needs it open; answers data, 0 on failure
HANDLE GetClipboardData(UINT format);               // needs it open; 0 without that format
BOOL IsClipboardFormatAvailable(UINT format);
UINT EnumClipboardFormats(UINT after);              // 0 starts; 0 ends
int CountClipboardFormats();

// The text on the clipboard, for the layer's own callers (empty without text).
std::string clipboard_text();
// Puts a text on the clipboard as the only format (opens and closes it).
void set_clipboard_text(const std::string& text);

}  // namespace pl
