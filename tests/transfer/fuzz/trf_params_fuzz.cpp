// libFuzzer target: opens any bytes as a transfer parameter file. The
// parameter tests replay tests/transfer/corpus/params.
#include <cstddef>
#include <cstdint>

#include "tests/transfer/fuzz/trf_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = trf_fuzz::write_input(data, size);
  TrfParameters r = trf_fuzz::boot().record;
  err_catch([&] { trf_params_open(&r, path.c_str()); });
  return 0;
}
