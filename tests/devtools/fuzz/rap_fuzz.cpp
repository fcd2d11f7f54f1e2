// libFuzzer target: cuts any bytes into tokens as the script and journal
// reader does, skipping lines and reading blocks on the way, and writes each
// token back to check that the writer's form reads back as the same text.
// scripts/fuzz.sh builds it and runs it on tests/devtools/corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "devtools/rap_token.h"
#include "foundation/mm.h"

namespace {

void start() {
  static const bool started = [] {
    mm_module_init();
    return true;
  }();
  (void)started;
}

void check_round_trip(const RapToken& t) {
  FILE* f = std::tmpfile();
  if (!f) return;
  rap_write_text(f, t.text.data(), static_cast<uint32_t>(t.text.size()));
  std::rewind(f);
  RapToken back;
  if (!rap_read_token(f, &back, 0) || back.text != t.text) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start();
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  RapToken t;
  for (int n = 0; rap_read_token(f, &t, 0); ++n) {
    if (!t.text.empty()) check_round_trip(t);
    if (n % 7 == 3) rap_skip_line(f, t);
    if (n % 11 == 5) {
      MmHandle block = rap_read_block(f, static_cast<uint16_t>(n & 1));
      if (block) mm_release(block, 1);
    }
  }
  std::fclose(f);
  return 0;
}
