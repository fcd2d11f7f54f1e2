// libFuzzer target: reads any bytes as a report parameter file into a record
// of the shipped meta-dictionary. scripts/fuzz.sh builds it and runs it on
// tests/reports/corpus; the file tests replay that corpus. The reader reads
// a file, so each input is written to one in $TMPDIR first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/msg.h"
#include "objectdb/base.h"
#include "reports/rpt_file.h"
#include "tests/objectdb/fuzz/fuzz_db.h"

const pl::ResDirectory& resources_program();

namespace {

struct Start {
  std::string path;
  RptParameters record;
};

const Start& start() {
  static const Start s = [] {
    Start out;
    out.path = fuzz_db::start(resources_program(), "report-fuzz");
    bd_base_open(0);
    rpt_concepts_build(&out.record);
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Start& s = start();
  fuzz_db::write_input(s.path, data, size);
  RptParameters record = s.record;
  FileRef file = file_from_path(s.path.c_str());
  err_catch([&] { rpt_file_read(file, &record); });
  file_free(file);
  return 0;
}
