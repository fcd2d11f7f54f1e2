// The printing tests' desktop: the graphics desktop with the printer hooks
// installed, a WIN.INI and an output folder of the test's own, and the
// messages the printer layer shows collected instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/prn.h"
#include "tests/graphics/gp_fixture.h"

namespace gp_test {

class PrintDesk : public Desktop {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the test's WIN.INI.
  void win_ini(const std::string& text);
  // The files the drivers wrote, in page order.
  std::vector<std::string> printed() const;

  std::filesystem::path dir;
  static inline std::vector<std::string> messages;

 private:
  void (*saved_alert_)(const char*, int16_t) = nullptr;
  GpPrinterOpen saved_open_ = nullptr;
  MmHandle (*saved_fonts_)(uint32_t) = nullptr;
  PrnDiagramServices saved_services_{};
};

}  // namespace gp_test
