#include "platform/clip.h"

#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/kernel.h"
#include "platform/win.h"
#include "platform/win_internal.h"
#include "platform/win_system.h"

namespace pl {

namespace {

struct Clipboard {
  bool open = false;
  HWND opener = 0;
  std::vector<std::pair<UINT, HANDLE>> data;  // in the order the formats were first put
};

Clipboard& clip() {
  static Clipboard c;
  return c;
}

std::vector<std::pair<UINT, HANDLE>>::iterator find(UINT format) {
  auto& d = clip().data;
  return std::find_if(d.begin(), d.end(), [format](const auto& e) { return e.first == format; });
}

void free_data(UINT format, HANDLE h) {
  if (format == CF_METAFILEPICT && GlobalSize(h) >= sizeof(METAFILEPICT)) {
    if (auto* mfp = static_cast<METAFILEPICT*>(GlobalLock(h))) {
      detail::delete_clipboard_metafile(mfp->hMF);
      GlobalUnlock(h);
    }
  }
  GlobalFree(h);
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  if (clip().open) return 0;
  clip().open = true;
  clip().opener = owner;
  return 1;
}

BOOL CloseClipboard() {
  if (!clip().open) return 0;
  clip().open = false;
  clip().opener = 0;
  return 1;
}

BOOL EmptyClipboard() {
  if (!clip().open) return 0;
  for (auto& [format, h] : clip().data) free_data(format, h);
  clip().data.clear();
  return 1;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!clip().open || !data) return 0;
  auto it = find(format);
  if (it == clip().data.end()) {
    clip().data.emplace_back(format, data);
  } else {
    if (it->second != data) free_data(format, it->second);
    it->second = data;
  }
  if (format == CF_TEXT) backend().clipboard_text(clipboard_text());
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!clip().open) return 0;
  auto it = find(format);
  return it == clip().data.end() ? 0 : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) { return find(format) != clip().data.end(); }

// The formats in the order they were put, as the system's clipboard lists them.
UINT EnumClipboardFormats(UINT after) {
  auto it = after ? find(after) : clip().data.begin();
  if (after && it != clip().data.end()) ++it;
  return it == clip().data.end() ? 0 : it->first;
}

int CountClipboardFormats() { return static_cast<int>(clip().data.size()); }

std::string clipboard_text() {
  auto it = find(CF_TEXT);
  if (it == clip().data.end()) return {};
  const char* p = static_cast<const char*>(GlobalLock(it->second));
  if (!p) return {};
  std::string s(p, strnlen(p, GlobalSize(it->second)));
  GlobalUnlock(it->second);
  return s;
}

void set_clipboard_text(const std::string& text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(text.size() + 1));
  if (!h) return;
  auto* p = static_cast<char*>(GlobalLock(h));
  std::memcpy(p, text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  bool was_open = clip().open;
  HWND opener = clip().opener;
  if (was_open) CloseClipboard();
  OpenClipboard(0);
  EmptyClipboard();
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  if (was_open) OpenClipboard(opener);
}

namespace detail {

void clipboard_reset() {
  clip().open = true;
  EmptyClipboard();
  clip() = Clipboard{};
}

}  // namespace detail

}  // namespace pl
