// resource: the program's resources and the calls that find, load and read them.
//
// Every resource is compiled at build time (tools/rc) into a read-only
// directory: entries of (type, id, bytes) sorted by type, then id. The program
// is one module, so every instance handle reads the same directory, the one
// installed with resource_install; the program's own directory installs itself
// when the `resources` library is linked into an executable, and a test
// installs the directory of its own compiled script for as long as it needs it.
// A found resource is named by an HRSRC; a loaded one by a handle of the
// resource-data table, locked for the address of its bytes, which are never
// written. Handles go stale when another directory is installed, and a stale
// handle is refused, never followed. Names and types are numeric
// (MAKEINTRESOURCE, or a string "#123"). Start with FindResource.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace pl {

using HRSRC = uint16_t;

// Resource types.
constexpr uint16_t RT_CURSOR      = 1;
constexpr uint16_t RT_BITMAP      = 2;
constexpr uint16_t RT_ICON        = 3;
constexpr uint16_t RT_MENU        = 4;
constexpr uint16_t RT_DIALOG      = 5;
constexpr uint16_t RT_STRING      = 6;
constexpr uint16_t RT_ACCELERATOR = 9;
constexpr uint16_t RT_TABLES      = 1000;  // the program's compiled tables
constexpr uint16_t RT_STRINGLIST  = 2000;  // the program's string lists
constexpr uint16_t RT_TEXT        = 3000;  // the program's texts

// The STRING table is stored in blocks of this many strings: block b (resource
// id b of type RT_STRING) holds the strings (b - 1) x 16 to (b - 1) x 16 + 15,
// each a length byte and that many characters, no NUL; a missing string has
// length 0. So a string holds at most 255 characters.
constexpr uint16_t STRING_BLOCK_SIZE = 16;
constexpr uint16_t STRING_MAX_LENGTH = 255;

// A compiled directory, as the generated code of the resource compiler lays it out.
struct ResEntry {
  uint16_t type;
  uint16_t id;
  uint32_t size;
  const unsigned char* bytes;  // size bytes, read-only
};
struct ResDirectory {
  const ResEntry* entries;  // sorted by type, then id; no two alike
  size_t count;
};

// Installing directories.
// Makes dir the directory that every instance reads (null: none) and answers
// the one it replaces; handles found or loaded before go stale.
const ResDirectory* resource_install(const ResDirectory* dir);
const ResDirectory* resource_installed();

// Finding, loading and reading.
// The numeric id a resource name or type stands for: MAKEINTRESOURCE(id) or
// "#id" in decimal; 0 for anything else.
uint16_t resource_numeric_id(const char* name);
HRSRC FindResource(HINSTANCE instance, const char* name, const char* type);  // 0 when absent
HGLOBAL LoadResource(HINSTANCE instance, HRSRC res);    // 0 for a bad HRSRC; loaded again: same handle, one more use
const void* LockResource(HGLOBAL loaded);               // the bytes, or null for a bad handle
BOOL UnlockResource(HGLOBAL loaded);                    // nonzero while still locked
uint32_t SizeofResource(HINSTANCE instance, HRSRC res); // 0 for a bad HRSRC
BOOL FreeResource(HGLOBAL loaded);                      // 0 when done, nonzero for a bad handle; the last use frees it

// Copies STRING id into buffer, cut to size - 1 characters, with a NUL; answers
// the characters copied: 0 when the string is missing or empty, or size < 1.
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);

}  // namespace pl
