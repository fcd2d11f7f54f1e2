// Key-sequence sets: arming, commands, and the passes over one key.

#include "devtools/keyseq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windowing/win.h"

namespace {

std::vector<std::string> g_calls;

void routine_a(uint16_t n) { g_calls.push_back("A" + std::to_string(n)); }
void routine_b(uint16_t n) { g_calls.push_back("B" + std::to_string(n)); }

int16_t key(char c, uint16_t state = 0) {
  WinEvent e = win_event(FM_CAR);
  e.car.car = static_cast<uint8_t>(c);
  e.car.etat = state;
  return keyseq_feed_key(&e);
}
int16_t ctrl(char letter) { return key(static_cast<char>(letter - 'a' + 1), WIN_KEY_CTRL); }

class KeySeqTest : public testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  void TearDown() override { keyseq_module_term(); }
};

TEST_F(KeySeqTest, ArmingMatchesInOrderWithOtherKeysBetween) {
  char arming[] = "0a2b1c", one[] = "0x", two[] = "0y0z";
  keyseq_register("A", routine_a, {arming, one, two, nullptr});
  EXPECT_EQ(key('x'), 0);                  // not armed: commands do not count
  EXPECT_EQ(key('a'), 1);                  // each arming key is swallowed
  EXPECT_EQ(key('q'), 0);
  EXPECT_EQ(ctrl('b'), 1);
  EXPECT_EQ(key('c'), 0);                  // Shift was asked for
  EXPECT_EQ(key('C', WIN_KEY_SHIFT), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>({"A0"}));
  EXPECT_TRUE(keyseq_is_armed(*keyseq_at(0)));
  EXPECT_EQ(key('y'), 0);                  // advanced, not complete: the key goes on
  EXPECT_EQ(key('z'), 1);
  EXPECT_EQ(key('x'), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>({"A0", "A2", "A1"}));
  EXPECT_EQ(keyseq_at(0)->positions[2], 0);
}

TEST_F(KeySeqTest, EarlierSetWinsASharedKeyAndResetsTheOthers) {
  char a1[] = "0k", b0[] = "0m", b1[] = "0k";
  keyseq_register("A", routine_a, {nullptr, a1, nullptr});
  keyseq_register("B", routine_b, {b0, b1, nullptr});
  EXPECT_EQ(key('m'), 1);                  // arms B; the command pass is not tried
  EXPECT_EQ(key('k'), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>({"B0", "A1"}));
}

TEST_F(KeySeqTest, TenthSequenceIsRefused) {
  static char s[10][3] = {"0a", "0b", "0c", "0d", "0e", "0f", "0g", "0h", "0i", "0j"};
  EXPECT_THROW(keyseq_register("X", routine_a, {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]}),
               ErrRaised);
  EXPECT_EQ(keyseq_count(), 0u);
  EXPECT_EQ(keyseq_register("X", routine_a, {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], nullptr}), 1u);
}

// The pause command waits for its own key inside the routine: the sequence
// is ready again before the routine runs.
TEST_F(KeySeqTest, CompletedSequenceIsReadyInsideItsRoutine) {
  static char p[] = "0p";
  keyseq_register("P", [](uint16_t n) {
    g_calls.push_back("P" + std::to_string(n));
    if (g_calls.size() == 1) key('p');
  }, {nullptr, p, nullptr});
  EXPECT_EQ(key('p'), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>({"P1", "P1"}));
}

TEST_F(KeySeqTest, HarnessSetArmsWithControlKeys) {
  rap_register_keys();
  const KeySeqSet* set = keyseq_at(0);
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->name, "RAP");
  EXPECT_EQ(set->lengths[0], 3);
  EXPECT_EQ(ctrl('k'), 1);
  EXPECT_EQ(ctrl('w'), 1);
  EXPECT_EQ(ctrl('m'), 1);
  EXPECT_TRUE(keyseq_is_armed(*set));
  for (int n = 1; n <= 6; ++n) EXPECT_NE(set->sequences[n], nullptr);
  EXPECT_EQ(set->sequences[7], nullptr);
}

}  // namespace
