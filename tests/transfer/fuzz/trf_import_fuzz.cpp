// libFuzzer target: imports any bytes as one transfer file into a model
// under the default parameters, with the project, words, entities and
// relationships transferred. The import tests replay tests/transfer/corpus/import.
#include <cstddef>
#include <cstdint>

#include "tests/transfer/fuzz/trf_fuzz.h"
#include "transfer/trf_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = trf_fuzz::write_input(data, size);
  TrfParameters r = trf_fuzz::boot().record;
  for (TrfConceptEntry& c : r.contents) c.transferred = trf_fuzz::imported_concept(c.cls->name());
  std::string log = path + ".log";
  trf_import_run(&r, path.c_str(), log.c_str());
  return 0;
}
