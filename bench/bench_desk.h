// bench_desk: the entry of the benchmarks that drive the whole program
// through the tests' desktop. The desktop names its scratch folder after the
// running test, so such benchmarks run inside one test, from this main.
#pragma once

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

inline int bench_desk_main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing::InitGoogleTest(&argc, argv);
  int failed = RUN_ALL_TESTS();
  benchmark::Shutdown();
  return failed;
}
