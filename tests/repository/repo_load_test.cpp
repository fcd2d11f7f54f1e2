// Repository files are outside input: a damaged dictionary (HLB) or
// representation (HLR) file is refused with a message, and nothing of it
// stays open.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "objectdb/base.h"
#include "objectdb/doc.h"
#include "objectdb/service.h"
#include "repository/repo.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "tests/repository/repo_fixture.h"
#include "windowing/win.h"

namespace repo_test {
namespace {

std::string bytes_of(const std::string& path) {
  // Binary mode keeps each byte of the file as it is, line ends included. A path that cannot be
  // opened gives an empty string rather than an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends and a
  // load right after it reads the complete bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DamagedFiles : public exp_test::ExpertProgram {
 protected:
  void SetUp() override {
    ExpertProgram::SetUp();
    repo_bind_shell();
    start_model();
    attribute(entity("Customer"), "Name");
  }
  // The model's base written as a file of the version list.
  std::string written(uint16_t list, const std::string& name) {
    FileRef file = file_from_path((scratch + "/" + name).c_str());
    EXPECT_EQ(doc_save(&file, list, doc_appl_write_password, 0, nullptr), 1u);
    file_free(file);
    return bytes_of(scratch + "/" + name);
  }
  // Loads the file on the program as the repository loads its kinds;
  // answers the base (0 refused) and whether a message was shown.
  MmHandle load(const std::string& name, uint16_t list, bool* told) {
    static MmHandle loaded;
    // The lambda below captures nothing and reaches its inputs and its result through statics.
    // They outlive the call, so the result is cleared here; a base left from the load before would
    // otherwise pass for a success.
    loaded = 0;
    static std::string path;
    path = scratch + "/" + name;
    static uint16_t accepted[2];
    // The array is passed without a length; the one list number accepted is followed by a zero.
    accepted[0] = list;
    accepted[1] = 0;
    run_on_program([] {
      FileRef file = file_from_path(path.c_str());
      loaded = doc_load(file, static_cast<uint32_t>(shell_current_desc->table_image), REPO_STRING_PRODUCT, accepted,
                        doc_appl_read_password, 0, nullptr);
      doc_load_reset();
      file_free(file);
    });
    *told = win_modal_depth() == 1;
    while (win_modal_depth() > 0) press(1);
    // A message was noted while it was still up and then dismissed with button 1, so the next load
    // starts without a modal window.
    return loaded;
  }
};

TEST_F(DamagedFiles, ADamagedDictionaryOrRepresentationIsRefusedAndNothingStaysOpen) {
  for (uint16_t list : {DOC_LIST_DICTIONARY_21, DOC_LIST_REPRESENTATION_21}) {
    std::string good = written(list, "good.hl");
    // The damages below cut at byte 12 and overwrite the last 40 bytes, so the sound file has to
    // be longer than both.
    ASSERT_GT(good.size(), 64u);
    bool told = false;
    MmHandle base = load("good.hl", list, &told);
    ASSERT_NE(base, 0u) << "the undamaged file of list " << list << " loads";
    EXPECT_FALSE(told);
    bd_service<BD_SVC_BASE_CLOSE>(base);

    struct Damage {
      const char* what;
      std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in its version record", good.substr(0, 12)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"cut before its last byte", good.substr(0, good.size() - 1)},
        {"with a section end past the file", [&] {
           std::string b = good;
           // The literal is split in two because "\x04A" would be read as one longer hex escape.
           // The tag takes five bytes, from appl to appl + 4, so appl + 8 is the fourth byte after
           // it.
           size_t appl = b.find(std::string("\x04" "APPL", 5));
           b[appl + 8] = '\x7F';
           return b;
         }()},
        {"with its image overwritten", good.substr(0, good.size() - 40) + std::string(40, '\xEE')},
    };
    for (const Damage& d : cases) {
      write_bytes(scratch + "/bad.hl", d.bytes);
      // The count is taken again for each damage just before its load, so a base left open is
      // charged to the damage that left it.
      uint32_t bases = bd_base_count();
      bool shown = false;
      EXPECT_EQ(load("bad.hl", list, &shown), 0u) << d.what << " (list " << list << ")";
      EXPECT_TRUE(shown) << d.what << ": the user is told";
      EXPECT_EQ(bd_base_count(), bases) << d.what << ": nothing stays open";
    }
  }
}

// The fuzz corpus, replayed under every kind the fuzz target loads it as:
// each seed loads or is refused with a message, and nothing of a refused one
// stays open. QUILL_UPDATE_GOLDEN=1 writes the three sound seeds anew.
TEST_F(DamagedFiles, EveryCorpusSeedLoadsOrIsRefusedAndNothingStaysOpen) {
  const std::string corpus = std::string(QUILL_TEST_DATA) + "/corpus";
  struct Seed {
    const char* name;
    uint16_t list;
  } sound[] = {{"model.dqm", DOC_LIST_MODEL_21},
               {"dictionary.hlb", DOC_LIST_DICTIONARY_21},
               {"representation.hlr", DOC_LIST_REPRESENTATION_21}};
  if (std::getenv("QUILL_UPDATE_GOLDEN"))
    for (const Seed& s : sound) write_bytes(corpus + "/" + s.name, written(s.list, s.name));
  std::vector<std::filesystem::path> seeds;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) seeds.push_back(e.path());
  // A directory is listed in no fixed order; sorting makes the seeds run in the same order each
  // time.
  std::sort(seeds.begin(), seeds.end());
  // Seeds beyond the three sound ones may be added to the corpus freely, but an empty or
  // incomplete directory stops the test here.
  ASSERT_GE(seeds.size(), std::size(sound));
  for (const std::filesystem::path& seed : seeds)
    for (uint16_t list : {DOC_LIST_MODEL_21, DOC_LIST_DICTIONARY_21, DOC_LIST_REPRESENTATION_21}) {
      write_bytes(scratch + "/seed", bytes_of(seed.string()));
      uint32_t bases = bd_base_count();
      bool told = false;
      MmHandle base = load("seed", list, &told);
      // Either outcome is accepted for a seed. A base that did load is closed before the count is
      // compared, so the check below holds for both branches.
      if (base) {
        bd_service<BD_SVC_BASE_CLOSE>(base);
      } else {
        EXPECT_TRUE(told) << seed.filename() << " (list " << list << "): the user is told";
      }
      EXPECT_EQ(bd_base_count(), bases) << seed.filename() << " (list " << list << ")";
    }
  // The loop above would also pass if each seed were refused. This one demands that the three
  // sound seeds load under their own list.
  for (const Seed& s : sound) {
    write_bytes(scratch + "/seed", bytes_of(corpus + "/" + s.name));
    bool told = false;
    MmHandle base = load("seed", s.list, &told);
    EXPECT_NE(base, 0u) << s.name << " loads as its own kind";
    if (base) bd_service<BD_SVC_BASE_CLOSE>(base);
  }
}

}  // namespace
}  // namespace repo_test
