/*
 * Checks how handlers chain on a service slot. Installing a handler puts it on top and stores the
 * one it displaced in a pointer the caller owns; the handler calls through that pointer, so a call
 * runs from the top down. Removing or disabling one has to redirect the slot or the pointer of the
 * handler above it. The handlers here append a letter to g_log, which makes the order of a call
 * readable as a string.
 */
#include "objectdb/service.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/mm.h"

namespace {

// Handlers of one slot that log their call and call the handler they displaced.
std::string g_log;
// These hold the next handler down for A, B and C. They must outlive the installs, since a later
// removal rewrites them.
BdStepFn g_prev_a = nullptr, g_prev_b = nullptr, g_prev_c = nullptr;
void basic() { g_log += "0"; }
void handler_a() { g_log += "A"; if (g_prev_a) g_prev_a(); }
void handler_b() { g_log += "B"; if (g_prev_b) g_prev_b(); }
void handler_c() { g_log += "C"; if (g_prev_c) g_prev_c(); }

constexpr uint16_t kSlot = BD_SVC_NOTIFY;

std::string call() {
  // Clearing first keeps the letters of one call apart from those of the last; an empty slot gives
  // an empty string.
  g_log.clear();
  if (bd_service<kSlot>) bd_service<kSlot>();
  return g_log;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    g_prev_a = g_prev_b = g_prev_c = nullptr;
    bd_hook_install<kSlot>(basic, nullptr);
  }
  void TearDown() override {
    // The hook stack sits behind an MmHandle, so the hooks are reset while the memory module is
    // still up.
    bd_hooks_reset();
    mm_module_term();
  }
};

TEST_F(ServiceTest, TheLastInstalledRunsFirstDownToTheBasicHandler) {
  EXPECT_EQ(call(), "0");
  bd_hook_install<kSlot>(handler_a, &g_prev_a);
  EXPECT_EQ(g_prev_a, basic);
  bd_hook_install<kSlot>(handler_b, &g_prev_b);
  EXPECT_EQ(g_prev_b, handler_a);
  bd_hook_install<kSlot>(handler_c, &g_prev_c);
  EXPECT_EQ(call(), "CBA0");
}

TEST_F(ServiceTest, RemovingAHandlerHandsWhatItCalledToItsCaller) {
  struct Case {
    const char* name;
    std::string removed;  // the handlers removed, in order
    std::string after;
  };
  // For CAB, removing C gives the slot back to B, removing A makes g_prev_b point to basic, and
  // removing B leaves basic in the slot.
  const Case cases[] = {
      {"the bottom one: its installer above calls the basic handler", "A", "CB0"},
      {"the middle one", "B", "CA0"},
      {"the top one: the slot gets back the one it displaced", "C", "BA0"},
      {"all of them", "CAB", "0"},
  };
  for (const Case& c : cases) {
    bd_hooks_reset();
    bd_hook_install<kSlot>(basic, nullptr);
    bd_hook_install<kSlot>(handler_a, &g_prev_a);
    bd_hook_install<kSlot>(handler_b, &g_prev_b);
    bd_hook_install<kSlot>(handler_c, &g_prev_c);
    for (char r : c.removed)
      bd_hook_remove<kSlot>(r == 'A' ? handler_a : r == 'B' ? handler_b : handler_c);
    EXPECT_EQ(call(), c.after) << c.name;
  }
}

TEST_F(ServiceTest, DisablingSkipsAHandlerUntilItIsEnabledAgain) {
  bd_hook_install<kSlot>(handler_a, &g_prev_a);
  bd_hook_install<kSlot>(handler_b, &g_prev_b);
  bd_hook_disable<kSlot>(handler_b);
  EXPECT_EQ(call(), "A0");
  bd_hook_disable<kSlot>(handler_a);
  EXPECT_EQ(call(), "0");
  // A comes back while B is still disabled, so the slot leads straight to A; enabling B later puts
  // it above A again.
  bd_hook_enable<kSlot>(handler_a);
  EXPECT_EQ(call(), "A0");
  bd_hook_enable<kSlot>(handler_b);
  EXPECT_EQ(call(), "BA0");
  // Removing a disabled handler leaves the chain as it is.
  bd_hook_disable<kSlot>(handler_a);
  bd_hook_remove<kSlot>(handler_a);
  EXPECT_EQ(call(), "B0");
}

TEST_F(ServiceTest, AHandlerInstalledTwiceIsFoundAtItsLowestPlaceFirst) {
  BdStepFn second = nullptr;
  bd_hook_install<kSlot>(handler_a, &g_prev_a);
  bd_hook_install<kSlot>(handler_b, &g_prev_b);
  // A separate pointer is used here because g_prev_a still holds what the first install displaced.
  bd_hook_install<kSlot>(handler_a, &second);
  MmHandle stack = 0;
  uint32_t count = 0;
  // Places count from 0 at the bottom: basic, A, B, A. The lower A is at 1 of 4; once it is
  // removed, B drops to 1 and the upper A to 2.
  EXPECT_EQ(bd_hook_find<kSlot>(handler_a, &stack, &count), 1u);
  EXPECT_EQ(count, 4u);
  EXPECT_NE(stack, 0u);
  EXPECT_EQ(bd_hook_find<kSlot>(handler_c, nullptr, nullptr), 4u);  // absent: the count
  bd_hook_remove<kSlot>(handler_a);
  EXPECT_EQ(g_prev_b, basic);
  EXPECT_EQ(bd_hook_find<kSlot>(handler_a, nullptr, nullptr), 2u);
}

TEST_F(ServiceTest, SlotsWithoutAServiceOrAStackAndAbsentHandlersGive256) {
  EXPECT_EQ(err_catch([] { bd_hook_install_any(5, basic, nullptr); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([] { bd_hook_install_any(BD_SERVICE_COUNT, basic, nullptr); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([] { bd_hook_find<BD_SVC_UNDO>(basic, nullptr, nullptr); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([] { bd_hook_remove<kSlot>(handler_c); }), BD_ERR_INVALID);
  EXPECT_EQ(call(), "0");
}

TEST_F(ServiceTest, EachSlotHasItsOwnHandlerType) {
  // Being static, reads needs no capture, so the lambda can still convert to a plain function
  // pointer.
  static int reads = 0;
  BdReadFn previous = nullptr;
  bd_hook_install<BD_SVC_READ>([](const BdValue*, const MetaAttributeRecord*, BdValue* out) {
    ++reads;
    out->null = 1;
  }, &previous);
  EXPECT_EQ(previous, nullptr);
  BdValueRoom out{};
  bd_service<BD_SVC_READ>(nullptr, nullptr, &out);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(out.null, 1);
  // A null handler keeps the slot's handler and still learns it.
  BdReadFn seen = nullptr;
  bd_hook_install<BD_SVC_READ>(nullptr, &seen);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(bd_service<BD_SVC_READ>, seen);
}

}  // namespace
