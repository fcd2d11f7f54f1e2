// The fuzz corpora replayed through the readers they feed: every seed opens
// or imports without a crash, and the model stays as the export shows it
// whenever an import is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/transfer/fuzz/trf_fuzz.h"
#include "tests/transfer/trf_model.h"
#include "transfer/trf_export.h"
#include "transfer/trf_import.h"

namespace trf_test {
namespace {

using Corpus = ModelTest;

std::vector<std::string> seeds(const char* folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QUILL_TEST_DATA) + "/corpus/" + folder))
    out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Corpus, EveryParameterSeedOpensOrIsRefused) {
  for (const std::string& seed : seeds("params")) {
    TrfParameters r = defaults();
    EXPECT_EQ(err_catch([&] { trf_params_open(&r, seed.c_str()); }), 0) << seed;
  }
}

TEST_F(Corpus, EveryImportSeedIsReadOrRefusedLeavingTheModelWhole) {
  TrfParameters r = small_record();
  for (TrfConceptEntry& c : r.contents) {
    c.transferred = trf_fuzz::imported_concept(c.cls->name());
    for (TrfDescriptorEntry& d : c.descriptors) d.transferred = 1;
  }
  std::string before;
  {
    TrfParameters copy = r;
    trf_export_write(&copy, path("before.txt").c_str());
    before = read_file(path("before.txt"));
  }
  if (std::getenv("QUILL_UPDATE_GOLDEN")) write_file(std::string(QUILL_TEST_DATA) + "/corpus/import/model.txt", before);
  for (const std::string& seed : seeds("import")) {
    TrfParameters copy = r;
    if (!trf_import_run(&copy, seed.c_str(), path("Transfer.txt").c_str())) {
      trf_export_write(&copy, path("after.txt").c_str());
      EXPECT_EQ(read_file(path("after.txt")), before) << seed;
    }
  }
}

}  // namespace
}  // namespace trf_test
