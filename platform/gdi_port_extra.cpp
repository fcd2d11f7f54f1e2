/*
 * Advances one byte, or none at a NUL; p must not be null.
 */
#include "platform/gdi_port_extra.h"

namespace pl {

const char* AnsiNext(const char* p) { return *p ? p + 1 : p; }

}  // namespace pl
