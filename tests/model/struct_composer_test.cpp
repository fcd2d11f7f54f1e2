// The Data Structure Composition page on the test desktop, driven as the
// user drives it: Add after and within, Modify, Delete and a drag that
// reorders a level, each one undo step; a reused structure's rows that
// select as one group; drops the page refuses; and rows of a damaged file
// whose reuse links form a cycle.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/dict_struct.h"
#include "model/dict_struct_composer.h"
#include "model/mod_util.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "tests/model/model_fixture.h"
#include "platform/backends/headless/driver.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace model_test {
namespace {

// Opens the Composition page on the structure ORDER and sends it the events that a user's typing,
// clicks, selections and drags would bring. SetUp makes the project, the structure and its root
// node; add_member then writes members straight to the database, either to prepare rows or to act
// as another window. The page helpers need open to have run, because they use the window and
// instance it stores. Results are read from two sides: rows and selected show the page's state,
// sequences the stored members.
class Composition : public ModelDesk {
 protected:
  BdObjectKey project_{}, order_{}, root_{};

  void SetUp() override {
    ModelDesk::SetUp();
    work([&] {
      ASSERT_EQ(transaction([&] {
                  project_ = create("projet");
                  dict_create_structure_if_missing(&project_, "ORDER", &order_);
                  dict_ensure_root_node(&order_, &root_);
                }),
                0);
    });
  }
  BdObjectKey add_member(const BdValue* parent, const char* name, uint16_t kind, uint32_t sequence) {
    BdObjectKey m{};
    work([&] {
      // The caller picks the sequence, so a test can leave room between members or none.
      ASSERT_EQ(transaction([&] { ASSERT_EQ(dict_add_member(&project_, parent, sequence, name, kind, &m), 1); }), 0);
    });
    return m;
  }
  // The node of a substructure is what its members hang from, so this key serves as the parent in
  // add_member for the next level down.
  BdObjectKey own(const BdValue* m) {
    BdObjectKey k{};
    work([&] {
      BdValueRoom v{};
      mod_read(m, mod_attr("sous_struct", "le_noeud_struct"), &v);
      bd_key_set(&k, bd_key_handle(&v));
    });
    return k;
  }

  // Opens the structure's screen on its Composition page.
  void open() {
    work([&] {
      EcranScreen* s = ecran_screen_by_name("evkp_structure");
      ASSERT_NE(s, nullptr);
      // The screen is opened with its main block holding one object, order_, and with the page
      // whose dialog is the composition. Both are searched for, so their positions in the screen
      // do not matter.
      EcranBlock* main = nullptr;
      for (uint16_t i = 0; i < s->blocks().size(); ++i)
        if (s->blocks()[i]->is_main()) main = s->blocks()[i];
      EcranPage* page = nullptr;
      for (uint16_t i = 0; i < s->pages().size(); ++i)
        if (s->pages()[i]->dialog() == DICT_DIALOG_COMPOSITION) page = s->pages()[i];
      ASSERT_TRUE(main && page);
      MmHandle h = 0;
      ecran_open(&h, frame, s, page, EcranRun{main, 1, &order_});
      inst_ = mm_deref_as<EcranInstance>(h, 0);
      page_ = ecran_page_window(inst_, page);
    });
    ASSERT_TRUE(page_);
  }
  void TearDown() override {
    // A test that has closed the windows itself sets inst_ to null, and so does one that never
    // opened the page; closing is skipped then. It has to come before the base is closed by the
    // fixture.
    if (inst_) work([&] { ecran_close_page_windows(inst_); });
    ModelDesk::TearDown();
  }
  void type(uint16_t id, const char* text) {
    work([&] {
      // The text is put in whole, and the action that tells the page about it is sent by hand.
      dlg_set_item_text(page_, id, text);
      send_action(id);
    });
  }
  void press_button(uint16_t id) {
    work([&] { send_action(id); });
  }
  void send_action(uint16_t id) {
    WinEvent e = win_event(FM_ACTION);
    e.action.action = id;
    win_send(page_, &e);
  }
  void choose(uint16_t radio, uint16_t other) {
    work([&] {
      // Both buttons of the pair are set before the action is sent, so the page finds exactly one
      // of them checked when it handles it.
      dlg_set_check(page_, radio, 1);
      dlg_set_check(page_, other, 0);
      send_action(radio);
    });
  }
  void select_rows(std::initializer_list<int32_t> rows) {
    work([&] {
      // Row -1 with false clears the earlier selection. The single event after the loop makes the
      // page handle the finished selection at once, not each row of it.
      dlg_list_select(page_, DICT_C_ROWS, -1, false);
      for (int32_t r : rows) dlg_list_select(page_, DICT_C_ROWS, r, true);
      WinEvent e = win_event(FM_LISTE_SELECT);
      e.liste.item = DICT_C_ROWS;
      win_send(page_, &e);
    });
  }
  // A drag of a row to a proposed position; the drop test's answer (0 accepted).
  int16_t drag(uint32_t row, uint32_t proposed, bool finish) {
    int16_t answer = 0;
    work([&] {
      // A drag is three events: the start, the question whether the place is allowed, and the
      // drop. The later two take the row from the start event after the page has handled it, so a
      // change the page makes there carries through. With finish false the drag ends at the
      // question and changes no member.
      WinEvent s = win_event(FM_LISTE_DEPL_DEBUT);
      s.liste_depl_debut.item = DICT_C_ROWS;
      s.liste_depl_debut.elem = row;
      s.liste_depl_debut.nb_elem = 1;
      win_send(page_, &s);
      WinEvent v = win_event(FM_LISTE_DEPL_VALIDE);
      v.liste_depl.item = DICT_C_ROWS;
      v.liste_depl.elem = s.liste_depl_debut.elem;
      v.liste_depl.a = proposed;
      answer = win_send(page_, &v);
      if (finish && answer == 0) {
        WinEvent f = win_event(FM_LISTE_DEPL_FIN);
        f.liste_depl.item = DICT_C_ROWS;
        f.liste_depl.elem = s.liste_depl_debut.elem;
        f.liste_depl.a = proposed;
        win_send(page_, &f);
      }
    });
    return answer;
  }
  // The rows: depth, name, and "*" for an inherited one.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    work([&] {
      DictComposerState* st = dict_composer_state(page_);
      ASSERT_NE(st, nullptr);
      uint32_t count = 0;
      dlg_list_get_count(page_, DICT_C_ROWS, &count);
      // Checked at each reading, so a list control whose count has drifted from the page's rows
      // fails in whichever test causes it.
      EXPECT_EQ(count, st->rows.size());
      for (const DictComposerRow& r : st->rows)
        out.push_back(std::to_string(r.depth) + " " + mod_read_text(&r.member, mod_attr("sous_struct", "nom")) +
                      (r.inherited ? "*" : ""));
    });
    return out;
  }
  // Read from the database and not from the page, so it shows what an undo or a renumbering really
  // stored, even where the page has not been rebuilt.
  std::vector<std::string> sequences(const BdValue* node) {
    std::vector<std::string> out;
    work([&] {
      for (const BdObjectKey& m : dict_node_members(node))
        out.push_back(mod_read_text(&m, mod_attr("sous_struct", "nom")) + "=" +
                      std::to_string(mod_read_number(&m, mod_attr("sous_struct", "sequence"))));
    });
    return out;
  }
  void undo() {
    work([&] {
      ASSERT_TRUE(bd_can_undo());
      bd_undo_step();
    });
  }
  std::vector<std::string> selected() {
    std::vector<std::string> out;
    work([&] {
      // The page keeps its selection as members, not row numbers. Several highlighted rows can
      // thus stand for one member.
      for (const BdObjectKey& m : dict_composer_state(page_)->selection)
        out.push_back(mod_read_text(&m, mod_attr("sous_struct", "nom")));
    });
    return out;
  }

  EcranInstance* inst_ = nullptr;
  pl::HWND page_ = 0;
};

TEST_F(Composition, AddModifyDeleteAndADragAreEachOneUndoStep) {
  open();
  EXPECT_TRUE(rows().empty()) << "a root node without members shows no row";
  type(DICT_C_NAME, "NUMBER");
  press_button(DICT_C_ADD);
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 NUMBER"}));
  choose(DICT_C_SUBSTRUCTURE, DICT_C_ELEMENT);
  type(DICT_C_NAME, "LINE");
  press_button(DICT_C_ADD);
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 NUMBER", "1 LINE"}));
  // Members added at the end go up in steps of 10, which leaves room for later insertions.
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"NUMBER=10", "LINE=20"}));

  // Within the substructure just added and selected.
  choose(DICT_C_WITHIN, DICT_C_AFTER);
  choose(DICT_C_ELEMENT, DICT_C_SUBSTRUCTURE);
  type(DICT_C_NAME, "QUANTITY");
  press_button(DICT_C_ADD);
  // QUANTITY stands at depth 2 because LINE, at depth 1, is its parent; it does not appear in the
  // root's own sequences.
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 NUMBER", "1 LINE", "2 QUANTITY"}));

  // After NUMBER, between 10 and 20.
  select_rows({0});
  EXPECT_EQ(selected(), (std::vector<std::string>{"NUMBER"}));
  // The test does not choose After again. NUMBER is an element and can hold no members, and the
  // new one lands behind it, halfway between 10 and 20, at 15.
  type(DICT_C_NAME, "DATE");
  press_button(DICT_C_ADD);
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"NUMBER=10", "DATE=15", "LINE=20"}));
  undo();
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"NUMBER=10", "LINE=20"})) << "Add is one step";

  select_rows({0});
  type(DICT_C_NAME, "ORDER_NO");
  press_button(DICT_C_MODIFY);
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 ORDER_NO", "1 LINE", "2 QUANTITY"}));
  undo();
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"NUMBER=10", "LINE=20"})) << "Modify is one step";

  // LINE with its subtree dragged to the top.
  EXPECT_EQ(drag(1, 0, true), 0);
  // The place before the first member counts from 0: halfway between 0 and 10 is 5, and NUMBER
  // keeps its 10. QUANTITY moves with LINE without a change of its own, since it hangs from LINE's
  // node.
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"LINE=5", "NUMBER=10"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 LINE", "2 QUANTITY", "1 NUMBER"}));
  undo();
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"NUMBER=10", "LINE=20"})) << "the drop is one step";

  work([&] {
    uint32_t count = 0;
    // The rows are built again after the undo and the list gets the new count, in that order,
    // because the count comes from the build. The row numbers selected next then mean NUMBER and
    // LINE.
    dict_composer_build_rows(dict_composer_state(page_), &count);
    dlg_list_set_count(page_, DICT_C_ROWS, count);
  });
  select_rows({0, 1});
  press_button(DICT_C_DELETE);
  // Rows 0 and 1 were picked, yet QUANTITY is gone as well: deleting LINE takes its members along.
  EXPECT_TRUE(rows().empty());
  undo();
  // The one undo brings both members back with their old sequences.
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"NUMBER=10", "LINE=20"})) << "Delete is one step";
}

TEST_F(Composition, ADropIsRefusedIntoAnotherParentOrBelowADeeperRowAndRenumbersWhenNoGapIsLeft) {
  // The sequences 1, 2 and 3 leave no whole number between neighbours, nor one between 0 and the
  // first.
  add_member(&root_, "A", DICT_KIND_ELEMENT, 1);
  BdObjectKey sub = add_member(&root_, "SUB", DICT_KIND_SUBSTRUCTURE, 2);
  BdObjectKey sub_node = own(&sub);
  add_member(&sub_node, "X", DICT_KIND_ELEMENT, 10);
  add_member(&root_, "B", DICT_KIND_ELEMENT, 3);
  open();
  ASSERT_EQ(rows(), (std::vector<std::string>{"1 A", "1 SUB", "2 X", "1 B"}));
  // The refused and the merely asked drags leave the rows as they are, so the row numbers of the
  // next lines still hold.
  EXPECT_NE(drag(2, 0, false), 0) << "X may not leave its parent";
  EXPECT_NE(drag(0, 1, false), 0) << "A may not go in among SUB's members";
  // The position counts with the dragged row taken out. Without A the rows are SUB, X, B: position
  // 1 falls between SUB and X and is refused, position 2 falls between X and B and is accepted.
  EXPECT_EQ(drag(0, 2, false), 0) << "after SUB and its members is the same level";
  EXPECT_EQ(drag(3, 0, true), 0);
  // B should go between 0 and 1, where nothing fits. A and SUB are renumbered to 10 and 20 first,
  // and B then gets 5, halfway to 10.
  EXPECT_EQ(sequences(&root_), (std::vector<std::string>{"B=5", "A=10", "SUB=20"}))
      << "no gap below 1: the level is renumbered";
}

TEST_F(Composition, TheRowsOfAReusedStructureSelectAsOneGroupAndACycleShowsEachNodeOnce) {
  BdObjectKey address{}, street{};
  work([&] {
    ASSERT_EQ(transaction([&] {
                BdObjectKey r{};
                dict_create_structure_if_missing(&project_, "ADDRESS", &address);
                dict_ensure_root_node(&address, &r);
                ASSERT_EQ(dict_add_member(&project_, &r, 10, "STREET", DICT_KIND_ELEMENT, &street), 1);
                // The damage: ADDRESS reuses ORDER, which will reuse ADDRESS.
                BdObjectKey back{};
                ASSERT_EQ(dict_add_member(&project_, &r, 20, "BACK", DICT_KIND_SUBSTRUCTURE, &back), 1);
                ASSERT_EQ(dict_link_structure(&back, &order_, 0), 1);
              }),
              0);
  });
  // HOME closes the circle once it is linked to ADDRESS below: ORDER, HOME, ADDRESS, BACK and
  // ORDER again. The page is opened only after that, so its first build of the rows already has to
  // end by itself.
  BdObjectKey home = add_member(&root_, "HOME", DICT_KIND_SUBSTRUCTURE, 10);
  add_member(&root_, "CODE", DICT_KIND_ELEMENT, 20);
  work([&] { ASSERT_EQ(transaction([&] { ASSERT_EQ(dict_link_structure(&home, &address, 0), 1); }), 0); });
  open();
  // The walk shows HOME, goes into ADDRESS for STREET and BACK, marked as inherited, and stops at
  // BACK because ORDER's node has been shown. It then goes on with CODE at the first level.
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 HOME", "2 STREET*", "2 BACK*", "1 CODE"}))
      << "ORDER is not shown again below BACK";
  // Row 1 is STREET, which belongs to ADDRESS and not to this structure, so the selection goes up
  // to HOME.
  select_rows({1});
  EXPECT_EQ(selected(), (std::vector<std::string>{"HOME"})) << "a row of the composition selects its owner";
  work([&] {
    uint32_t n = 0;
    dlg_list_selected_count(page_, DICT_C_ROWS, &n);
    // Rows 0 to 2, HOME with the two inherited ones, are highlighted together, while the selection
    // holds one member.
    EXPECT_EQ(n, 3u);
    BdObjectKey shown{};
    ecran_block_single(inst_, ecran_block_by_name(inst_->screen, "tvkpst_sous_struct"), &shown);
    EXPECT_EQ(bd_key_handle(&shown), bd_key_handle(&home)) << "the screen's member block follows the selection";
  });
}

TEST_F(Composition, AChangeMadeElsewhereIsShownAndTheSelectionKept) {
  BdObjectKey number = add_member(&root_, "NUMBER", DICT_KIND_ELEMENT, 10);
  open();
  select_rows({0});
  // Sequence 5 puts DATE above NUMBER and moves NUMBER from row 0 to row 1. A selection kept by
  // row number would now point at DATE.
  add_member(&root_, "DATE", DICT_KIND_ELEMENT, 5);
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 DATE", "1 NUMBER"})) << "a member added by another window";
  work([&] { ASSERT_EQ(transaction([&] { mod_write_text(&number, mod_attr("sous_struct", "nom"), "NO"); }), 0); });
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 DATE", "1 NO"}));
  EXPECT_EQ(selected(), (std::vector<std::string>{"NO"})) << "the same member stays selected";
  work([&] {
    uint32_t n = 0;
    dlg_list_selected_count(page_, DICT_C_ROWS, &n);
    // One highlighted row shows that the old row 0 was let go when the selection moved down.
    EXPECT_EQ(n, 1u);
    char name[64];
    dlg_get_item_text(page_, DICT_C_NAME, name, sizeof name);
    EXPECT_STREQ(name, "NO") << "the loaded member is read again";
  });
  // The selected member itself is destroyed, so there is nothing left for the selection to follow.
  work([&] { ASSERT_EQ(transaction([&] { bd_op(bd_detruire, &number); }), 0); });
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 DATE"}));
  EXPECT_TRUE(selected().empty()) << "a member that went takes the selection with it";
}

// A prefix or suffix changed elsewhere reaches the page only while it shows
// the additional information: otherwise the member in its edit area, with
// what the user typed there, stays as it is.
TEST_F(Composition, APrefixChangedElsewhereIsReadOnlyWithTheAdditionalInformation) {
  BdObjectKey number = add_member(&root_, "NUMBER", DICT_KIND_ELEMENT, 10);
  open();
  struct Case {
    uint16_t details;
    const char* prefix;
    const char* name_after;
  } cases[] = {{0, "ORD", "TYPED"}, {1, "INV", "NUMBER"}};
  // Both cases write to the same member, and the two prefixes differ so that the second write is a
  // real change too.
  for (const Case& c : cases) {
    dict_composer_details = c.details;
    // Selecting the row again loads NUMBER into the edit before TYPED is put over it. No action is
    // sent for that text, so the stored name stays NUMBER, and that is what the second case reads
    // back.
    select_rows({0});
    work([&] { dlg_set_item_text(page_, DICT_C_NAME, "TYPED"); });
    work([&] { ASSERT_EQ(transaction([&] { mod_write_text(&number, mod_attr("sous_struct", "prefixe"), c.prefix); }), 0); });
    work([&] {
      char name[64];
      dlg_get_item_text(page_, DICT_C_NAME, name, sizeof name);
      EXPECT_STREQ(name, c.name_after) << "details " << c.details;
    });
  }
  // The flag belongs to the program and not to the page, so it would otherwise reach the tests
  // that follow.
  dict_composer_details = 0;
}

// The column heads over the rows name what the rows draw under them: the
// depth at guide 25, the member from guide 26 on, the link at guide 3; the
// guides that only give widths head nothing.
TEST_F(Composition, TheColumnHeadsNameWhatTheRowsDrawUnderThem) {
  open();
  const struct {
    uint16_t guide;
    const char* head;
  } heads[] = {
      {DICT_C_GUIDE_LEVEL, "Level"}, {DICT_C_GUIDE_PREFIX, "Name"}, {DICT_C_GUIDE_NAME, ""},
      {DICT_C_GUIDE_CONN, ""},       {DICT_C_GUIDE_LINK, "Link"},
  };
  work([&] {
    for (const auto& h : heads) {
      // The question mark tells a head that is really empty from a read that wrote nothing.
      char text[64] = "?";
      dlg_get_item_text(page_, h.guide, text, sizeof text);
      EXPECT_EQ(std::string(text), h.head) << "guide " << h.guide;
    }
  });
}

TEST_F(Composition, TheTwoCheckBoxesKeepTheirStateForTheWholeRun) {
  // One member gives the page a row to draw once the additional information is switched on.
  add_member(&root_, "LINE", DICT_KIND_SUBSTRUCTURE, 10);
  open();
  work([&] {
    dlg_set_check(page_, DICT_C_DETAILS, 1);
    send_action(DICT_C_DETAILS);
    dlg_set_check(page_, DICT_C_AUTOMATIC, 1);
    send_action(DICT_C_AUTOMATIC);
  });
  driver->settle();  // the rows drawn in the full form
  work([&] { ecran_close_page_windows(inst_); });
  // Cleared so that TearDown does not close the same windows a second time should the next open
  // fail.
  inst_ = nullptr;
  open();
  work([&] {
    // Both start at 0, so the 1 expected below has to come from the new page window.
    uint16_t details = 0, automatic = 0;
    dlg_get_check(page_, DICT_C_DETAILS, &details);
    dlg_get_check(page_, DICT_C_AUTOMATIC, &automatic);
    EXPECT_EQ(details, 1);
    EXPECT_EQ(automatic, 1);
    EXPECT_FALSE(pl::IsWindowVisible(pl::GetDlgItem(page_, DICT_C_LINK))) << "the link is named by the member";
    EXPECT_TRUE(pl::IsWindowVisible(pl::GetDlgItem(page_, DICT_C_LINK_SHOWN)));
  });
  // What keeps the state across pages also keeps it across tests, so both are put back to 0.
  dict_composer_details = dict_composer_automatic = 0;
}

TEST_F(Composition, AutomaticCreationMakesTheItemOrAsksBeforeLinkingAnExistingOne) {
  work([&] {
    ASSERT_EQ(transaction([&] {
                // TAX exists before the page opens and CODE does not, which gives one name for
                // each way: a new item, and a question about an existing one.
                BdObjectKey tax{};
                dict_create_common_item_if_missing(&project_, "TAX", &tax);
              }),
              0);
  });
  open();
  work([&] {
    dlg_set_check(page_, DICT_C_AUTOMATIC, 1);
    send_action(DICT_C_AUTOMATIC);
  });
  type(DICT_C_NAME, "CODE");
  press_button(DICT_C_ADD);  // a new item needs no question
  type(DICT_C_NAME, "TAX");
  // Sent through run and not work: the alert holds the program thread inside the action until it
  // is answered, and work would report that its function had not ended.
  run([&] { send_action(DICT_C_ADD); });
  EXPECT_EQ(alert_text(), "There is another common item with the same name. Do you want to create a link with it?");
  press(DLG_OK);
  // Lets the interrupted Add run to its end before the members are read.
  driver->settle();
  std::vector<std::string> linked;
  work([&] {
    for (const BdObjectKey& m : dict_node_members(&root_)) {
      BdValueRoom v{};
      mod_read(&m, mod_attr("sous_struct", "le_item_commun"), &v);
      BdObjectKey item{};
      // A member without an item would come out as its name and a bare ">", so a missing link
      // shows in the comparison below.
      bd_key_set(&item, v.null ? 0 : bd_key_handle(&v));
      linked.push_back(mod_read_text(&m, mod_attr("sous_struct", "nom")) + ">" +
                       (v.null ? "" : mod_read_text(&item, mod_attr("item_commun", "nom"))));
    }
  });
  EXPECT_EQ(linked, (std::vector<std::string>{"CODE>CODE", "TAX>TAX"}));
  dict_composer_automatic = 0;
}

TEST_F(Composition, ItemsPickedFromTheProjectBecomeDataElementsOfTheirNames) {
  work([&] {
    ASSERT_EQ(transaction([&] {
                BdObjectKey item{};
                dict_create_common_item_if_missing(&project_, "CODE", &item);
              }),
              0);
  });
  open();
  // The chooser waits for the user like the alert in the test above, so this too goes through run.
  run([&] { send_action(DICT_C_ITEMS); });
  pl::HWND chooser = pl::GetActiveWindow();
  ASSERT_NE(chooser, frame) << "the chooser is open";
  pl::HWND list = pl::GetDlgItem(chooser, 4);
  pl::RECT r{};
  // The list gives the first row's rectangle in its own coordinates; client_point turns a spot in
  // it, four units from the left and at half height, into the point that click takes.
  pl::SendMessage(list, pl::LB_GETITEMRECT, 0, reinterpret_cast<pl::LPARAM>(&r));
  pl::POINT p = pl::HeadlessDriver::client_point(list, r.left + 4, (r.top + r.bottom) / 2);
  driver->click(p.x, p.y);
  driver->settle();
  press(1);
  driver->settle();
  // No name was typed: the row takes CODE from the picked item.
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 CODE"}));
  work([&] {
    BdObjectKey m = dict_node_members(&root_)[0];
    BdValueRoom v{};
    mod_read(&m, mod_attr("sous_struct", "le_item_commun"), &v);
    EXPECT_FALSE(v.null) << "the element is based on the item";
  });
}

// The member's name and its link name take only what an identifier takes:
// a control character or the hierarchy separator is refused with a beep.
TEST_F(Composition, TheNameEditsRefuseWhatAnIdentifierCannotHold) {
  open();
  struct Case {
    uint16_t control;
    char typed;
    int16_t refused;
  } cases[] = {
      {DICT_C_NAME, 'A', 0}, {DICT_C_NAME, ' ', 0}, {DICT_C_NAME, '\x7f', 1},
      {DICT_C_LINK, '_', 0}, {DICT_C_LINK, '\x01', 1},
  };
  for (const Case& c : cases) {
    // Neither answer the page gives is -1, so a send that was not reached cannot pass for an
    // accepted character.
    int16_t answer = -1;
    run([&] {
      WinEvent e = win_event(FM_VALIDCAR);
      e.validcar.item = c.control;
      // Going through uint8_t keeps a character above 127 from turning negative where char is
      // signed.
      e.validcar.car = static_cast<uint8_t>(c.typed);
      e.validcar.compte = 1;
      answer = win_send(page_, &e);
    });
    EXPECT_EQ(answer, c.refused) << c.control << " " << static_cast<int>(c.typed);
  }
}

}  // namespace
}  // namespace model_test
