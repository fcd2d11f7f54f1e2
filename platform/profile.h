// profile: the system profile (WIN.INI), read only, over built-in defaults.
//
// The profile is an INI file at the path of the environment variable
// QUILLSTAR_WININI, else $XDG_CONFIG_HOME/quillstar/win.ini, else
// ~/.config/quillstar/win.ini; a missing or unreadable file is an empty one.
// A key of the file hides the built-in default of the same section and key;
// keys the file lacks keep their defaults. Sections and keys are compared
// without case (ASCII letters). The file is read again on every call, so a
// change shows at once; nothing here ever writes it. Values are taken as the
// bytes the file holds (the program's code page), blanks around keys and
// values dropped. Start with GetProfileString.
#pragma once

#include <string>

#include "platform/types.h"

namespace pl {

// Copies the value of key in section, or def when there is none, into buffer,
// cut to size - 1 characters, with a NUL; answers the characters copied.
// With a null key it copies the section's key names instead, each ended by a
// NUL and the list by one more (file keys first, then the defaults the file
// does not hide); when they do not fit, the list is cut at size - 2 characters
// and doubly ended, and the answer is size - 2.
int GetProfileString(const char* section, const char* key, const char* def, char* buffer, int size);

// The value of key in section read as a decimal integer (leading blanks and
// a sign allowed, reading stops at the first other character; no digit gives
// 0), or def when there is no such key.
UINT GetProfileInt(const char* section, const char* key, int def);

// The path the profile is read from.
std::string profile_path();

}  // namespace pl
