// What the fuzz targets over the object database share: the modules started
// on a resource directory with its schema image loaded, and the file in
// $TMPDIR that each input is written to, since the loaders read files.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/mm.h"
#include "foundation/res_image.h"
#include "foundation/val.h"
#include "objectdb/module.h"
#include "objectdb/object.h"
#include "platform/resource.h"

namespace fuzz_db {

// Installs the directory, starts the memory, value, image and database
// modules and loads the directory's schema image; answers the file the
// inputs of the named target go to.
inline std::string start(const pl::ResDirectory& resources, const char* target) {
  pl::resource_install(&resources);
  mm_module_init();
  val_module_init();
  res_image_module_init();
  bd_module_init();
  res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/quill-" + target + "-" + std::to_string(getpid());
}

inline void write_input(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace fuzz_db
