// The fixture of the transfer tests: the whole program on the headless
// desktop with its new model open, the model's base current for the test,
// alerts recorded instead of shown, a fixed clock, and helpers that read the
// files the tests write and the goldens under tests/transfer/golden
// (QUILL_UPDATE_GOLDEN=1 writes a golden instead).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/intl.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "transfer/trf_params.h"
#include "transfer/trf_window.h"

namespace trf_test {

inline std::vector<std::string>& alerts() {
  static std::vector<std::string> texts;
  return texts;
}
inline uint16_t record_alert(const char*, const char* text, uint16_t, uint16_t buttons, uint16_t) {
  alerts().push_back(text);
  return buttons == 4 ? 2 : 1;  // Cancel for a question, OK for a message
}
inline void fixed_clock(DateTime* out) { *out = DateTime{2026, 3, 4, 5, 6, 7, 0}; }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline void expect_golden(const std::string& name, const std::string& bytes) {
  std::string path = std::string(QUILL_TEST_DATA) + "/golden/" + name;
  if (std::getenv("QUILL_UPDATE_GOLDEN")) write_file(path, bytes);
  EXPECT_EQ(bytes, read_file(path)) << "golden " << name;
}

// The text with every unique id (19 digits) replaced by "#n", n counting
// the distinct ids in order of first appearance: ids carry a random
// sequence number, their order and their references do not.
inline std::string keys_numbered(const std::string& text) {
  std::map<std::string, size_t> seen;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 0;
    while (i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '9') ++n;
    if (n == 19) {
      auto at = seen.emplace(text.substr(i, n), seen.size() + 1).first;
      out += "#" + std::to_string(at->second);
      i += n;
    } else if (n) {
      out += text.substr(i, n);
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

class TransferTest : public shell_test::Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    saved_clock_ = date_now_hook;
    date_now_hook = fixed_clock;
    trf_bind_shell();
    start();
    ASSERT_TRUE(mdoc_active_representation(&model_));
    base_ = std::make_unique<ShellBaseScope>(mdoc_base_of_object(&model_));
    saved_alert_ = file_alert_hook;
    file_alert_hook = record_alert;
    alerts().clear();
  }
  void TearDown() override {
    file_alert_hook = saved_alert_;
    date_now_hook = saved_clock_;
    base_.reset();
    Program::TearDown();
  }
  // The default record of the shipped meta-dictionary.
  static TrfParameters defaults() {
    TrfParameters r;
    trf_params_defaults(&r);
    trf_contents_build(&r);
    return r;
  }
  std::string path(const std::string& name) const { return scratch + "/" + name; }

  BdObjectKey model_{};
  std::unique_ptr<ShellBaseScope> base_;
  uint16_t (*saved_alert_)(const char*, const char*, uint16_t, uint16_t, uint16_t) = nullptr;
  void (*saved_clock_)(DateTime*) = nullptr;
};

}  // namespace trf_test
