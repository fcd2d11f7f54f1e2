// dlg_internal: what the toolkit's sources share.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Sets the changing flag while the program itself changes a control.
struct ChangingScope {
  ChangingScope();
  ~ChangingScope();
  ChangingScope(const ChangingScope&) = delete;
  ChangingScope& operator=(const ChangingScope&) = delete;
};

// The control of that id; raises DLG_E_NO_CONTROL when the dialog has none.
pl::HWND dlg_item(pl::HWND dialog, uint16_t id);
