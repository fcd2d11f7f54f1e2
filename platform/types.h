// types: the handle and message types that the platform layer hands to the program.
//
// Handles are 16-bit, nonzero and never 0xFFFF, with one table per kind
// (see handles.h). The long parameter of a window procedure is 64 bits wide so
// that it can carry a native pointer; the word parameter stays 16 bits.
#pragma once

#include <cstdint>

namespace pl {

using HANDLE    = uint16_t;
using HINSTANCE = uint16_t;
using HWND      = uint16_t;
using HMENU     = uint16_t;
using HICON     = uint16_t;
using HCURSOR   = uint16_t;
using HBRUSH    = uint16_t;
using HGLOBAL   = uint16_t;
using ATOM      = uint16_t;

using UINT    = uint16_t;
using WPARAM  = uint16_t;
using LPARAM  = intptr_t;
using LRESULT = intptr_t;
using BOOL    = int16_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Builds the resource name of a numeric resource id, as the resource calls take it.
inline const char* MAKEINTRESOURCE(uint16_t id) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const char* name) {
  return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

}  // namespace pl
