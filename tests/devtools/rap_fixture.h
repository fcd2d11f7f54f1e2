// The tools' test fixtures: scripts played in a fresh temporary folder (the
// report "rap_err.txt" lands there), with the memory manager, the message
// formatter and the tools' messages, and no windows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/err.h"
#include "platform/resource.h"

namespace rap_test {

class Scripts : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;
  // Plays the script named (written first when text is given); its code.
  ErrCode play(const std::string& name, const std::string& text = "");
  std::string report() const { return read("rap_err.txt"); }

  std::string dir;

 private:
  std::string saved_cwd_;
  const pl::ResDirectory* saved_resources_ = nullptr;
};

}  // namespace rap_test
