// bench_db: the object database as its benchmarks run it: the memory
// manager, the compiled tables of the test fixture schema and the whole
// database started, with one base open; and all of it ended again, so that
// a benchmark may start afresh for each run.
#pragma once

#include "foundation/mm.h"
#include "foundation/res_image.h"
#include "objectdb/base.h"
#include "objectdb/module.h"
#include "objectdb/object.h"
#include "platform/resource.h"

const pl::ResDirectory& fixture_resources();

// Answers the open base.
inline MmHandle bench_db_start() {
  mm_module_init();
  res_image_module_init();
  pl::resource_install(&fixture_resources());
  bd_module_init();
  res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
  return bd_base_open(0);
}

inline void bench_db_stop() {
  bd_module_term();
  res_image_module_term();
  mm_module_term();
}
