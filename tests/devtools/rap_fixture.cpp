/*
 * Gives each test a fresh temporary folder and undoes every setting the test may have changed.
 * Folder moves the whole process into that folder and back, so enter and leave must come in pairs.
 * Journals wraps it around the window desktop, Scripts around the memory manager and the test
 * resources.
 */
#include "tests/devtools/rap_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "devtools/rap_interp.h"
#include "devtools/rap_record.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/msg.h"
#include "platform/resource.h"

const pl::ResDirectory& test_resources();

namespace rap_test {

void Folder::enter(const char* prefix) {
  saved_cwd_ = std::filesystem::current_path().string();
  // mkdtemp writes the chosen name over the six X's, so the pattern must be a string of its own
  // that can change.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = std::filesystem::canonical(pattern).string();
  std::filesystem::current_path(dir);
}

void Folder::leave() {
  // Step out first, so that the process is not left in a folder that no longer exists.
  std::filesystem::current_path(saved_cwd_);
  std::filesystem::remove_all(dir);
}

void Folder::write(const std::string& name, const std::string& text) const {
  std::ofstream(path(name), std::ios::binary) << text;
}

std::string Folder::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Journals::SetUp() {
  Desktop::SetUp();
  rap_install();
  folder.enter("quill-journal");
}

void Journals::TearDown() {
  Desktop::TearDown();
  folder.leave();
}

void Scripts::SetUp() {
  saved_resources_ = pl::resource_install(&test_resources());
  mm_module_init();
  val_module_init();
  folder.enter("quill-rap");
}

void Scripts::TearDown() {
  folder.leave();
  // The limits and the report path outlive a test, so a low limit set by one would stop the
  // scripts of the next.
  rap_set_limits(RAP_DEFAULT_STEP_LIMIT, RAP_DEFAULT_TIME_LIMIT);
  rap_set_memory_limit(RAP_DEFAULT_MEMORY_LIMIT);
  rap_set_report_path("");
  mm_module_term();
  pl::resource_install(saved_resources_);
}

ErrCode Scripts::play(const std::string& name, const std::string& text) {
  // Without text the script must already be in the folder, as with "sub/s.txt", which is written
  // beforehand.
  if (!text.empty()) write(name, text);
  return rap_play_script(file_from_path((dir + "/" + name).c_str()), 0);
}

}  // namespace rap_test
