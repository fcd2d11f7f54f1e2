// What the repository's tests read of the current base.
#pragma once

#include <cstdint>

#include "objectdb/prog.h"
#include "repository/repo_internal.h"

namespace repo_test {

// The number of objects of a class in the current base.
inline uint32_t count_of(const char* cls) {
  uint32_t n = 0;
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, repo_class(cls), &o);
  while (bd_cursor_fetch(c)) ++n;
  bd_cursor_close(c);
  return n;
}

}  // namespace repo_test
