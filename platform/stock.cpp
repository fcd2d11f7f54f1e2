#include "platform/stock.h"

#include "platform/handles.h"

namespace pl {

namespace {

// An icon or cursor as loaded: the instance and resource id it came from.
struct IconRecord {
  HINSTANCE instance;
  uintptr_t id;
  bool cursor;
};

HandleTable<IconRecord>& icons() {
  static HandleTable<IconRecord> table;
  return table;
}

HANDLE load(HINSTANCE instance, const char* name, bool cursor) {
  if (!IS_INTRESOURCE(name)) return 0;
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  HANDLE found = 0;
  icons().for_each([&](uint16_t h, const IconRecord& r) {
    if (!found && r.instance == instance && r.id == id && r.cursor == cursor) found = h;
  });
  return found ? found : icons().add({instance, id, cursor});
}

}  // namespace

HANDLE GetStockObject(int index) {
  if (index < WHITE_BRUSH || index > SYSTEM_FONT) return 0;
  return static_cast<HANDLE>(0x100 + index);
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) { return load(instance, name, true); }
HICON LoadIcon(HINSTANCE instance, const char* name) { return load(instance, name, false); }

}  // namespace pl
