#include "tests/devtools/rap_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "devtools/rap_interp.h"
#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/msg.h"
#include "platform/resource.h"

const pl::ResDirectory& test_resources();

namespace rap_test {

void Scripts::SetUp() {
  saved_resources_ = pl::resource_install(&test_resources());
  mm_module_init();
  val_module_init();
  saved_cwd_ = std::filesystem::current_path().string();
  std::string pattern = (std::filesystem::temp_directory_path() / "quill-rap-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = std::filesystem::canonical(pattern).string();
  std::filesystem::current_path(dir);
}

void Scripts::TearDown() {
  std::filesystem::current_path(saved_cwd_);
  std::filesystem::remove_all(dir);
  rap_set_limits(RAP_DEFAULT_STEP_LIMIT, RAP_DEFAULT_TIME_LIMIT);
  mm_module_term();
  pl::resource_install(saved_resources_);
}

void Scripts::write(const std::string& name, const std::string& text) const {
  std::ofstream(dir + "/" + name, std::ios::binary) << text;
}

std::string Scripts::read(const std::string& name) const {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ErrCode Scripts::play(const std::string& name, const std::string& text) {
  if (!text.empty()) write(name, text);
  return rap_play_script(file_from_path((dir + "/" + name).c_str()), 0);
}

}  // namespace rap_test
