// libFuzzer target: loads any bytes as a model document over the document
// test schema. scripts/fuzz.sh builds it and runs it on tests/objectdb/corpus.
// The loader reads a file, so each input is written to one in $TMPDIR first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/msg.h"
#include "objectdb/doc.h"
#include "objectdb/service.h"
#include "tests/objectdb/fuzz/fuzz_db.h"

const pl::ResDirectory& doc_resources();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_db::start(doc_resources(), "image-fuzz");
  fuzz_db::write_input(path, data, size);
  static const uint16_t lists[] = {DOC_LIST_MODEL_21, DOC_LIST_MODEL_205, DOC_LIST_MODEL_20, 0};
  FileRef file = file_from_path(path.c_str());
  MmHandle base = doc_load(file, 0, 4000, lists, doc_appl_read_password, 0, nullptr);
  file_free(file);
  if (base) bd_service<BD_SVC_BASE_CLOSE>(base);
  doc_load_reset();
  return 0;
}
