// A fixture for the document file tests: the file fixture of the foundation
// tests (memory manager, base utilities, a fresh current folder, alerts
// collected) over the document schema (fixture/doc), loaded as the current
// image with the program's texts beside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../foundation/file_fixture.h"
#include "objectdb/object.h"
#include "foundation/res_image.h"
#include "foundation/val.h"
#include "platform/resource.h"

const pl::ResDirectory& doc_resources();

namespace doc_test {

constexpr uint16_t kProductString = 4000;  // doc_test.rc
constexpr uint16_t kTypeList = 4001;

}  // namespace doc_test

class DocFixture : public FoundationFileFixture {
 protected:
  void SetUp() override {
    previous_resources_ = pl::resource_install(&doc_resources());
    FoundationFileFixture::SetUp();
    res_image_module_init();
    res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
  }
  void TearDown() override {
    res_image_module_term();
    FoundationFileFixture::TearDown();
    pl::resource_install(previous_resources_);
  }

  void write_bytes(const std::string& name, const std::string& bytes) const { write_text(name, bytes); }
  std::string read_bytes(const std::string& name) const { return read_text(name); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  const pl::ResDirectory* previous_resources_ = nullptr;
};

// A length-prefixed string, as the container stores it.
inline std::string pstr(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
inline std::string u32le(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
