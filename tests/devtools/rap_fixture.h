// The tools' test fixtures: scripts played in a fresh temporary folder (the
// report "rap_err.txt" lands there), with the memory manager, the message
// formatter and the tools' messages, and no windows (Scripts); and the window
// manager's test desktop with the tools' hooks installed, working in such a
// folder (Journals).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/err.h"
#include "platform/resource.h"
#include "tests/windowing/win_fixture.h"

namespace rap_test {

// A fresh temporary folder that is the current directory while it exists.
class Folder {
 public:
  void enter(const char* prefix);
  void leave();
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;

  std::string dir;

 private:
  std::string saved_cwd_;
};

class Journals : public win_test::Desktop {
 protected:
  void SetUp() override;
  void TearDown() override;

  Folder folder;
};

class Scripts : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void write(const std::string& name, const std::string& text) const { folder.write(name, text); }
  std::string read(const std::string& name) const { return folder.read(name); }
  // Plays the script named (written first when text is given); its code.
  ErrCode play(const std::string& name, const std::string& text = "");
  std::string report() const { return read("rap_err.txt"); }

  Folder folder;
  const std::string& dir = folder.dir;

 private:
  const pl::ResDirectory* saved_resources_ = nullptr;
};

}  // namespace rap_test
