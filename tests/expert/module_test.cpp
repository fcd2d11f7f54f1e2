// The Expert's frame: Expert Mode and the menu it greys, the commands the
// dispatcher leaves to others, the language tables, the little and
// identifier words, and the hidden command set.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_str.h"
#include "objectdb/trans.h"
#include "platform/menu.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "tests/expert/exp_fixture.h"
#include "windowing/menu.h"

namespace exp_test {
namespace {

// Starts the Expert on a new model and checks what surrounds its commands: the mode kept in the
// model and the menu states that follow it, the commands the dispatcher refuses, the field
// settings and the key sequences set up at the start, and the word tables of each language. The
// Module tests work on the frame window's real menu bar and need start_model() first. The Language
// tests need no model, but they change a global language choice and set it back to 2 when done.
class Module : public ExpertProgram {
 protected:
  pl::HMENU updated_bar() {
    pl::HMENU bar = 0;
    menu_get_window_menu(win_frame(), &bar);
    // Menu states are brought up to date when a menu is about to open, so the message is sent by
    // hand. SendMessage returns only once it has been handled, and the bar can then be read.
    pl::SendMessage(win_frame(), pl::WM_INITMENU, bar, 0);
    return bar;
  }
  static bool greyed(pl::HMENU m, uint16_t id) { return menu_get_item_state(m, id) & MENU_STATE_GREYED; }
  static bool checked(pl::HMENU m, uint16_t id) { return menu_get_item_state(m, id) & MENU_STATE_CHECKED; }
  uint32_t mode() { return exp_number(&model(), exp_schema.rq.s_mode); }
  // The Expert popup: greyed but Expert Mode while the mode is off, and its check.
  void expect_menu(bool on, const char* when) {
    pl::HMENU bar = updated_bar();
    EXPECT_EQ(checked(bar, EXP_CMD_MODE), on) << when;
    EXPECT_FALSE(greyed(bar, EXP_CMD_MODE)) << when;
    // The mode command itself stays available, or the mode could not be turned on; these six
    // follow the mode. 2053 is not among them: the dispatcher leaves it to others.
    for (uint16_t id : {2051, 2052, 2054, 2055, 2056, 2057}) EXPECT_EQ(greyed(bar, id), !on) << when << ": " << id;
  }
};

TEST_F(Module, ANewModelStartsWithExpertModeOff) {
  start_model();
  // Tells a stored 0 from a value that was never written: the mode must be present in a new model,
  // and off.
  uint16_t present = 0;
  EXPECT_EQ(exp_number(&model(), exp_schema.rq.s_mode, &present), 0u);
  EXPECT_TRUE(present);
  expect_menu(false, "at start");
}

TEST_F(Module, ExpertModeTogglesAsOneUndoableStepEachTime) {
  start_model();
  command(EXP_CMD_MODE);
  EXPECT_EQ(mode(), 1u);
  // The trigger warnings are on together with the mode.
  EXPECT_EQ(exp_trigger_warnings(), 1);
  expect_menu(true, "after the first toggle");
  EXPECT_TRUE(bd_can_undo());
  command(EXP_CMD_MODE);
  EXPECT_EQ(mode(), 0u);
  EXPECT_EQ(exp_mode_off(), 1);
  expect_menu(false, "after the second toggle");
  ASSERT_TRUE(bd_can_undo());
  // Takes back the second toggle alone; were both in one undo step, the mode would be 0 here.
  bd_undo_step();
  EXPECT_EQ(mode(), 1u) << "undoing the second toggle turns the mode on again";
  expect_menu(true, "after the undo");
}

TEST_F(Module, OnlyTheExpertsOwnCommandsAreHandled) {
  start_model();
  for (uint16_t id : {2050, 2053, 1550, 517}) {
    // A refused command must answer 0 and also leave nothing behind in the pool, hence the count
    // before and after.
    uint32_t before = exp_pool_count();
    EXPECT_EQ(exp_menu_dispatch(view(), id), 0) << id;
    EXPECT_EQ(exp_pool_count(), before) << id;
  }
}

TEST_F(Module, TheMenuBarGreysWhollyAndComesBack) {
  start_model();
  pl::HMENU bar = 0;
  menu_get_window_menu(win_frame(), &bar);
  auto popups_greyed = [&](bool greyed) {
    // Popups on a bar are addressed by position, as they have no command id to be looked up by.
    // For a popup the returned state also holds its item count in the high byte, so the grey bit
    // is masked out.
    for (pl::UINT i = 0; i < pl::GetMenuItemCount(bar); ++i)
      EXPECT_EQ((pl::GetMenuState(bar, i, pl::MF_BYPOSITION) & pl::MF_GRAYED) != 0, greyed) << "popup " << i;
  };
  exp_grey_menu_bar(0);
  popups_greyed(true);
  exp_grey_menu_bar(1);
  popups_greyed(false);
}

TEST_F(Module, APopupFromAListLeavesOutItsCaption) {
  start_model();
  pl::HMENU popup = exp_menu_from_list(EXP_LIST_BANNERS);
  // Ids 101 to 118 make 18 entries. With the caption left out, the first command sits at position
  // 0.
  EXPECT_EQ(menu_get_count(popup), 18);
  EXPECT_EQ(menu_get_item_id(popup, 0), 101);
  char text[64] = "";
  menu_get_item_text(popup, 101, text, sizeof text);
  EXPECT_STREQ(text, "Normalize Model");
  menu_get_item_text(popup, 118, text, sizeof text);
  EXPECT_STREQ(text, "Preferences");
  // The popup is attached to no window or menu bar, so nothing else would destroy it.
  menu_destroy(popup);
}

TEST_F(Module, TheStartAdjustsWhichImportedFieldsAreRequired) {
  start_model();
  // Covers both settings: seven fields must read 0 after the start, and three of struct_ext must
  // read 1.
  struct {
    const char *cls, *attr;
    uint64_t required;
  } cases[] = {{"abreviation", "cle", 0}, {"abreviation", "cle_repres_quills", 0}, {"struct_ext", "cle", 0},
               {"struct_ext", "cle_projet", 0}, {"struct_ext", "numero", 0},   {"mot_attr", "prefixe", 0},
               {"mot_attr", "suffixe", 0},    {"struct_ext", "pere_nom", 1}, {"struct_ext", "fils_nom", 1},
               {"struct_ext", "categorie", 1}};
  for (const auto& c : cases) {
    const MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(c.cls), c.attr);
    ASSERT_NE(a, nullptr) << c.cls << "." << c.attr;
    EXPECT_EQ(a->number<92>(), c.required) << c.cls << "." << c.attr;
  }
  for (const char* attr : {"prefixe", "suffixe"})
    EXPECT_EQ(bd_class_attr_by_name(exp_schema.c_mot_attr, attr)->number<96>(), 0u) << attr << " may be null";
}

// What the Expert's start registers as its hidden command set.
struct Registered {
  std::string name;
  std::vector<std::string> sequences;
  ExpKeySeqRoutine routine = nullptr;
} g_registered;

uint32_t record_set(const char* name, ExpKeySeqRoutine routine, std::initializer_list<char*> sequences) {
  // Replaces the whole record, so nothing remains from an earlier registration, and copies the
  // texts so that they can be read after the call.
  g_registered = Registered{name, {}, routine};
  // The list may hold null entries. They are skipped, since a string cannot be built from null,
  // and so do not count among the four expected.
  for (char* s : sequences)
    if (s) g_registered.sequences.push_back(s);
  return 1;
}

TEST_F(Module, TheStartRegistersTheHiddenCommandSet) {
  auto saved = exp_keyseq_register_hook;
  // Set before start_model(), during which the registration takes place, and put back before the
  // first check, so that a failing ASSERT cannot leave it in force for later tests.
  exp_keyseq_register_hook = record_set;
  start_model();
  exp_keyseq_register_hook = saved;
  EXPECT_EQ(g_registered.name, "DEX");
  ASSERT_EQ(g_registered.sequences.size(), 4u) << "the arming sequence and three commands";
  EXPECT_EQ(g_registered.sequences[0], "2q2w2q2z");
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(g_registered.sequences[i].size(), 2u) << "one Ctrl+letter pair";
    EXPECT_EQ(g_registered.sequences[i][0], '2');
  }
  EXPECT_NE(g_registered.routine, nullptr);
}

TEST(Language, TheStringChoosesTheWordTables) {
  struct {
    uint16_t language;
    uint16_t little_words;
    const char* rank_5;
  } cases[] = {{2, 14, "Name"}, {1, 21, "Nom"}, {0, 21, "Nom"}, {3, 21, "Nom"}};
  // Only 2 selects the English tables; 0 and 3 get the same ones as 1. Text ids move along with
  // the choice: outside language 2, 25531 becomes 25531 + 30000 = 55531.
  for (const auto& c : cases) {
    exp_set_language(c.language);
    EXPECT_EQ(exp_little_word_count, c.little_words) << c.language;
    EXPECT_STREQ(exp_identifier_words[5], c.rank_5) << c.language;
    EXPECT_EQ(exp_text_id(25531), c.language == 2 ? 25531 : 55531) << c.language;
  }
  exp_set_language(2);
}

TEST(Language, LittleWordsAreFoundWithoutRegardToCaseOrAccents) {
  exp_set_language(1);
  uint16_t code = 0;
  EXPECT_TRUE(exp_little_word_code("\xC0", &code));  // "A" with a grave accent
  EXPECT_EQ(code, 14);
  EXPECT_TRUE(exp_little_word_code("LAQUELLE", &code));
  EXPECT_EQ(code, 12);
  EXPECT_FALSE(exp_little_word_code("the", &code));
  // Codes count from 1, so 21 is the last of the 21 words in language 1. In language 2, with its
  // 14 words, 15 is past the end and gives an empty text.
  EXPECT_EQ(exp_little_word_text(21), "qu'");
  exp_set_language(2);
  EXPECT_TRUE(exp_little_word_code("The", &code));
  EXPECT_EQ(code, 13);
  EXPECT_EQ(exp_little_word_text(15), "");
}

// The rank is the word's index in exp_identifier_words. "Idea number" passes over "Idea", which
// merely begins with "Id", and finds "number" at 3; "Postcode" is refused although it ends in
// "code".
TEST(Language, AnIdentifierWordCountsOnlyAsAWholeWord) {
  exp_set_language(2);
  struct {
    const char* text;
    bool found;
    uint16_t rank;
  } cases[] = {
      {"Customer Id", true, 0},  {"id", true, 0},           {"Identity", false, 0}, {"Idea number", true, 3},
      {"Postcode", false, 0},    {"Product code", true, 4}, {"KEY", true, 2},       {"the names", false, 0},
      {"Name of it", true, 5},
  };
  for (const auto& c : cases) {
    // No case expects 99, so a call that reports success without setting the rank is noticed. For
    // texts without such a word the rank is not compared.
    uint16_t rank = 99;
    EXPECT_EQ(exp_identifier_word_rank(c.text, &rank), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(rank, c.rank) << c.text;
    }
    EXPECT_EQ(exp_identifier_word_in(c.text), c.found) << c.text;
  }
  exp_set_language(1);
  uint16_t rank = 0;
  EXPECT_TRUE(exp_identifier_word_rank("Num\xE9ro client", &rank));
  EXPECT_EQ(rank, 3);
  exp_set_language(2);
}

}  // namespace
}  // namespace exp_test
