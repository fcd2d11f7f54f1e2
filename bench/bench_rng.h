// bench_rng: the fixed sequence of numbers the benchmarks draw their
// generated models from, the same on every run and every machine.
#pragma once

#include <cstdint>

class BenchRng {
 public:
  explicit BenchRng(uint64_t seed) : s_(seed) {}
  // The next number below n (n > 0).
  uint32_t below(uint32_t n) {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<uint32_t>(s_ >> 32) % n;
  }

 private:
  uint64_t s_;
};
