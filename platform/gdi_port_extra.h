// gdi_port_extra: the text stepping call the graphics port needs of USER.
//
// Texts are single-byte code page 1252 on this platform, so a character is
// always one byte; the call is kept so that text walks read as they do on
// double-byte systems. Start with AnsiNext.
#pragma once

namespace pl {

// The next character of a text; a NUL stays where it is.
const char* AnsiNext(const char* p);

}  // namespace pl
