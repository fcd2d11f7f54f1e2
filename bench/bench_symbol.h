// bench_symbol: placing the symbol the program gave a model object, for the
// benchmarks that draw their generated models through the tests' desktop.
#pragma once

#include "graphics/geo.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

// The first symbol (of class kind) of object, reached from its class cls
// through link, with its representation's surface set to box; the
// representation into rep when asked. A null key when it has none.
inline BdObjectKey bench_symbol_of(const BdObjectKey& object, const char* cls, const char* link, const char* kind,
                                   const GeoRect& box, BdObjectKey* rep = nullptr) {
  BdObjectKey symbol{}, r{};
  BdCursor c = bd_cursor_open(bd_generic_join, &object, bd_class_attr_by_name(bd_class_by_name(cls), link), &symbol);
  bool found = bd_cursor_fetch(c);
  bd_cursor_close(c);
  if (!found) return BdObjectKey{};
  shell_read_link(&symbol, bd_class_attr_by_name(bd_class_by_name(kind), "le_rep_graphique"), &r);
  shell_write_rect(&r, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), box);
  if (rep) *rep = r;
  return symbol;
}
