// libFuzzer target: loads any bytes as a model document over the document
// test schema. scripts/fuzz.sh builds it and runs it on tests/objectdb/corpus.
// The loader reads a file, so each input is written to one in $TMPDIR first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objectdb/object.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/msg.h"
#include "foundation/res_image.h"
#include "foundation/val.h"
#include "objectdb/doc.h"
#include "objectdb/module.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "platform/resource.h"

const pl::ResDirectory& doc_resources();

namespace {

const std::string& start() {
  static const std::string path = [] {
    pl::resource_install(&doc_resources());
    mm_module_init();
    val_module_init();
    res_image_module_init();
    bd_module_init();
    res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/quill-image-fuzz-" + std::to_string(getpid());
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = start();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  static const uint16_t lists[] = {DOC_LIST_MODEL_21, DOC_LIST_MODEL_205, DOC_LIST_MODEL_20, 0};
  FileRef file = file_from_path(path.c_str());
  MmHandle base = doc_load(file, 0, 4000, lists, doc_appl_read_password, 0, nullptr);
  file_free(file);
  if (base) bd_service<BD_SVC_BASE_CLOSE>(base);
  doc_load_reset();
  return 0;
}
