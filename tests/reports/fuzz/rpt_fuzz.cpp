// libFuzzer target: reads any bytes as a report parameter file into a record
// of the shipped meta-dictionary. scripts/fuzz.sh builds it and runs it on
// tests/reports/corpus; the file tests replay that corpus. The reader reads
// a file, so each input is written to one in $TMPDIR first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/msg.h"
#include "foundation/res_image.h"
#include "objectdb/base.h"
#include "objectdb/module.h"
#include "objectdb/object.h"
#include "platform/resource.h"
#include "reports/rpt_file.h"

const pl::ResDirectory& resources_program();

namespace {

struct Start {
  std::string path;
  RptParameters record;
};

const Start& start() {
  static const Start s = [] {
    pl::resource_install(&resources_program());
    mm_module_init();
    val_module_init();
    res_image_module_init();
    bd_module_init();
    res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
    bd_base_open(0);
    Start out;
    rpt_concepts_build(&out.record);
    const char* dir = std::getenv("TMPDIR");
    out.path = std::string(dir && *dir ? dir : "/tmp") + "/quill-report-fuzz-" + std::to_string(getpid());
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Start& s = start();
  if (FILE* f = std::fopen(s.path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  RptParameters record = s.record;
  FileRef file = file_from_path(s.path.c_str());
  err_catch([&] { rpt_file_read(file, &record); });
  file_free(file);
  return 0;
}
