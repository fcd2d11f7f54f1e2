// The member description page on the test desktop: what each kind hides,
// the kind's label on the popup button, the title that keeps a leading
// "(" part, and the open windows that find their member.

#include <gtest/gtest.h>

#include <string>

#include "model/dict_struct.h"
#include "model/dict_struct_screen.h"
#include "model/mod_util.h"
#include "shell/shell_desc.h"
#include "platform/ctl.h"
#include "platform/msg.h"
#include "platform/dlg.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "tests/model/model_fixture.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace model_test {
namespace {

class MemberPage : public ModelDesk {
 protected:
  BdObjectKey member(uint16_t kind) {
    BdObjectKey m{};
    work([&] {
      ASSERT_EQ(transaction([&] {
                  BdObjectKey project = create("projet"), s{}, root{};
                  dict_create_structure_if_missing(&project, "ORDER", &s);
                  dict_ensure_root_node(&s, &root);
                  ASSERT_EQ(dict_add_member(&project, &root, 10, "LINE", kind, &m), 1);
                }),
                0);
    });
    return m;
  }
  // Opens the member's screen; its page window.
  pl::HWND open(const BdObjectKey& m) {
    pl::HWND w = 0;
    work([&] {
      EcranScreen* s = ecran_screen_by_name("evkp_sous_struct");
      ASSERT_NE(s, nullptr);
      EcranBlock* b = ecran_block_by_name(s, "tvkpss_sous_struct");
      MmHandle h = 0;
      ecran_open(&h, frame, s, nullptr, EcranRun{b, 1, &m});
      EcranInstance* inst = mm_deref_as<EcranInstance>(h, 0);
      w = ecran_page_window(inst, s->pages()[0]);
      instance_ = inst;
    });
    return w;
  }
  void close() {
    work([&] { ecran_close_page_windows(instance_); });
  }
  static bool shown(pl::HWND w, uint16_t id) { return pl::IsWindowVisible(pl::GetDlgItem(w, id)); }
  static std::string text(pl::HWND w, uint16_t id) {
    char t[256];
    dlg_get_item_text(w, id, t, sizeof t);
    return t;
  }
  static std::string title(pl::HWND w) {
    char t[256];
    win_get_text(w, t, sizeof t);
    return t;
  }
  EcranInstance* instance_ = nullptr;
};

TEST_F(MemberPage, EachKindHidesWhatTheOtherUsesAndIsNamedInTheTitle) {
  struct Case {
    uint16_t kind;
    std::initializer_list<uint16_t> hidden, visible;
    const char* label;
    const char* title;
  } cases[] = {
      {DICT_KIND_SUBSTRUCTURE, {6, 8, 12, 13, 14, 15, 16, 17, 37, 38, 39}, {7, 9, 23, 24, 25, 26, 27},
       "Substructure", "Substructure Description (1/3)"},
      {DICT_KIND_ELEMENT, {7, 9, 23, 24, 25, 26, 27, 44, 45, 48, 49}, {6, 8, 12, 16, 17}, "Data Element",
       "Data Element Description (1/3)"},
  };
  for (const Case& c : cases) {
    BdObjectKey m = member(c.kind);
    pl::HWND w = open(m);
    ASSERT_TRUE(w);
    for (uint16_t id : c.hidden) EXPECT_FALSE(shown(w, id)) << c.label << " hides " << id;
    for (uint16_t id : c.visible) EXPECT_TRUE(shown(w, id)) << c.label << " shows " << id;
    for (uint16_t id = 50; id <= 59; ++id) {
      if (pl::GetDlgItem(w, id)) {
        EXPECT_FALSE(shown(w, id)) << id;
      }
    }
    EXPECT_EQ(text(w, 30), c.label);
    EXPECT_EQ(title(w), c.title);
    EXPECT_EQ(dict_member_windows_open(), 1u);
    EXPECT_EQ(dict_member_window(&m), w);
    close();
    EXPECT_EQ(dict_member_windows_open(), 0u);
    EXPECT_EQ(dict_member_window(&m), pl::HWND{});
  }
}

// A member's kind changed elsewhere closes its description window, which
// shows what the other kind does not use; other members' windows stay.
TEST_F(MemberPage, AKindChangedElsewhereClosesTheMembersWindow) {
  BdObjectKey m = member(DICT_KIND_ELEMENT);
  pl::HWND w = open(m);
  ASSERT_TRUE(w);
  work([&] { ASSERT_EQ(transaction([&] { mod_write_text(&m, mod_attr("sous_struct", "notice"), "kept"); }), 0); });
  EXPECT_TRUE(pl::IsWindow(w)) << "another change leaves the window";
  work([&] {
    ASSERT_EQ(transaction([&] { shell_write_number(&m, mod_attr("sous_struct", "categorie"), DICT_KIND_SUBSTRUCTURE); }),
              0);
  });
  driver->settle();
  EXPECT_FALSE(pl::IsWindow(w));
  EXPECT_EQ(dict_member_windows_open(), 0u);
}

// Typing the structure that contains the member refuses the modification
// with its message; a structure name the project lacks arms the
// new-structure triggers for the commit. Either way the end of the run
// leaves no trigger behind.
TEST_F(MemberPage, AModificationRefusedOrStoredLeavesNoTemporaryTrigger) {
  struct Case {
    const char* typed;
    const char* alert;
  } cases[] = {
      {"ORDER", "This data structure name is not allowed. Attempt to make a data structure recursive. "},
      {"ITEMS", ""},
  };
  for (const Case& c : cases) {
    BdObjectKey m = member(DICT_KIND_SUBSTRUCTURE);
    pl::HWND w = open(m);
    ASSERT_TRUE(w);
    run([&] { pl::SetWindowText(pl::GetDlgItem(w, 7), c.typed); });
    run([&] { pl::SendMessage(pl::GetDlgItem(w, 1), pl::BM_CLICK, 0, 0); });
    if (*c.alert) {
      EXPECT_EQ(alert_text(), c.alert) << c.typed;
      press(DLG_OK);
      EXPECT_EQ(read_text(&m, "sous_struct", "cle_structure"), "<null>") << "nothing is stored";
    }
    driver->settle();
    EXPECT_EQ(dict_member_triggers_armed(), 0u) << c.typed;
    close();
  }
}

// A structure name the project lacks, typed for a substructure with members
// of its own, becomes a structure of that name in the same modification;
// the member reuses it and its members move under the new structure.
TEST_F(MemberPage, ATypedNewStructureNameCreatesTheStructureAndTakesTheMembers) {
  BdObjectKey m = member(DICT_KIND_SUBSTRUCTURE), qty{};
  work([&] {
    ASSERT_EQ(transaction([&] {
                BdObjectKey own = mod_read_link(&m, mod_attr("sous_struct", "le_noeud_struct"));
                BdObjectKey project = mod_read_link(&m, mod_attr("sous_struct", "le_projet"));
                ASSERT_EQ(dict_add_member(&project, &own, 10, "QTY", DICT_KIND_ELEMENT, &qty), 1);
              }),
              0);
  });
  pl::HWND w = open(m);
  ASSERT_TRUE(w);
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, 7), "ITEMS"); });
  run([&] { pl::SendMessage(pl::GetDlgItem(w, 1), pl::BM_CLICK, 0, 0); });
  driver->settle();
  EXPECT_EQ(dict_member_triggers_armed(), 0u);
  work([&] {
    BdObjectKey items = mod_read_link(&m, mod_attr("sous_struct", "le_structure"));
    ASSERT_FALSE(items.null || !bd_key_handle(&items)) << "the member reuses the new structure";
    EXPECT_EQ(read_text(&items, "structure", "nom"), "ITEMS");
    BdObjectKey root = mod_read_link(&items, mod_attr("structure", "le_noeud_struct"));
    BdObjectKey parent = mod_read_link(&qty, mod_attr("sous_struct", "le_noeud_struct_pere"));
    EXPECT_EQ(bd_key_handle(&parent), bd_key_handle(&root)) << "QTY moved under the new structure";
  });
  close();
}

}  // namespace
}  // namespace model_test
