// libFuzzer target: takes any bytes as a stored printer record, as a model
// file or the clipboard hands one over, and uses what it accepts as the
// program does: its names, its page size and font list, and an information
// context of its driver, which receives the record's settings bytes.
// scripts/fuzz.sh builds it and runs it on tests/graphics/corpus/printer;
// the record tests replay that corpus.
#include <cstddef>
#include <cstdint>

#include "foundation/mm.h"
#include "graphics/gp.h"
#include "graphics/prn.h"
#include "platform/backends/headless/driver.h"
#include "platform/gdi.h"
#include "platform/resource.h"

const pl::ResDirectory& resources_program();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const pl::HeadlessDriver* display = [] {
    auto* d = new pl::HeadlessDriver(pl::PlatformSettings{640, 480, 96});
    pl::resource_install(&resources_program());
    mm_module_init();
    gp_startup();
    prn_install();
    prn_alert_hook = [](const char*, int16_t) {};
    return d;
  }();
  (void)display;
  MmHandle record = prn_printer_from_bytes(data, size);
  if (!record) return 0;
  char device[PRN_DEVICE_SIZE], driver[PRN_DRIVER_SIZE], port[PRN_PORT_SIZE];
  prn_device_name(record, device);
  prn_driver_name(record, driver);
  prn_port_name(record, port);
  int32_t width = 0, height = 0;
  prn_page_size(record, &width, &height);
  if (MmHandle fonts = prn_font_list(record)) mm_release(fonts, 1);
  err_catch([&] {
    if (pl::HDC ic = prn_create_dc(record, false)) pl::DeleteDC(ic);
  });
  if (MmHandle fonts = prn_font_list(record)) mm_release(fonts, 1);
  prn_free_printer(record);
  return 0;
}
