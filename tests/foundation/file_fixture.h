// A fixture for tests that touch files: the memory manager and the message
// formatter running, a fresh temporary folder made current, and the alerts
// that the file layer shows collected instead of shown.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/mm.h"
#include "foundation/msg.h"

class FoundationFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    val_module_init();
    saved_cwd_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = std::filesystem::canonical(pattern).string();
    std::filesystem::current_path(dir_);
    alerts.clear();
    saved_alert_ = file_alert_hook;
    current_ = this;
    file_alert_hook = [](const char*, const char* text, uint16_t, uint16_t, uint16_t) -> uint16_t {
      current_->alerts.push_back(text);
      return 1;
    };
  }
  void TearDown() override {
    file_alert_hook = saved_alert_;
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(dir_);
    val_module_term();
    mm_module_term();
  }

  const std::string& dir() const { return dir_; }
  std::string in_dir(const std::string& name) const { return dir_ + "/" + name; }
  void touch(const std::string& name) const { std::ofstream(in_dir(name)).flush(); }
  void write_text(const std::string& name, const std::string& text) const {
    std::ofstream(in_dir(name), std::ios::binary) << text;
  }
  std::string read_text(const std::string& name) const {
    std::ifstream in(in_dir(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> alerts;  // texts of the alerts shown, in order

 private:
  static inline FoundationFileFixture* current_ = nullptr;
  std::filesystem::path saved_cwd_;
  std::string dir_;
  uint16_t (*saved_alert_)(const char*, const char*, uint16_t, uint16_t, uint16_t) = nullptr;
};
