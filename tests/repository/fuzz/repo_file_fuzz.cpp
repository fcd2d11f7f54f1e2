// libFuzzer target: loads any bytes as a document of the shipped
// meta-dictionary, once under each kind the program opens: a model file
// (with its older releases), a dictionary (HLB) and a representation (HLR).
// scripts/fuzz.sh builds it and runs it on tests/repository/corpus; the load
// tests replay that corpus. The loader reads a file, so each input is
// written to one in $TMPDIR first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/msg.h"
#include "objectdb/doc.h"
#include "objectdb/service.h"
#include "repository/repo.h"
#include "shell/mdoc_doc.h"
#include "tests/objectdb/fuzz/fuzz_db.h"

const pl::ResDirectory& resources_program();

namespace {

struct Kind {
  uint16_t product;
  uint16_t lists[4];
};
constexpr Kind kKinds[] = {
    {MDOC_STRING_PRODUCT, {DOC_LIST_MODEL_21, DOC_LIST_MODEL_205, DOC_LIST_MODEL_20, 0}},
    {REPO_STRING_PRODUCT, {DOC_LIST_DICTIONARY_21, 0}},
    {REPO_STRING_PRODUCT, {DOC_LIST_REPRESENTATION_21, 0}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_db::start(resources_program(), "repo-fuzz");
  fuzz_db::write_input(path, data, size);
  for (const Kind& k : kKinds) {
    FileRef file = file_from_path(path.c_str());
    MmHandle base = doc_load(file, 0, k.product, k.lists, doc_appl_read_password, 0, nullptr);
    file_free(file);
    if (base) bd_service<BD_SVC_BASE_CLOSE>(base);
    doc_load_reset();
  }
  return 0;
}
