// Screens opened on occurrences: the compiled tables as records, instances
// found again or made anew, captions, fields shown and edited, page switches,
// and instances freed with their last page window or after a failed open.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "schema/meta_codes.h"
#include "screens/ecran_query.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

// The fixture adds only a maker of named entities; the tests open screens on the keys it returns.
class Screens : public ScreenDesktop {
 protected:
  // Sets nothing but the name, which the tests read back from the name edit or the comment page's
  // text. The returned key is what tells one open instance of the screen from another.
  BdObjectKey entity(const char* name) {
    BdObjectKey e = make("ent_ass");
    write_text(e, "ent_ass", "nom", name);
    return e;
  }
};

TEST_F(Screens, TheCompiledTablesWalkFromScreenToField) {
  run([&] {
    EcranScreen* s = screen("e47entite");
    // Stops the test on a wrong count, because the checks below index pages 0 and 2 directly.
    ASSERT_EQ(s->pages().size(), 4) << "description, attributes, comment, values";
    EcranPage* first = s->pages()[0];
    EXPECT_EQ(first->dialog(), 15030);
    EXPECT_EQ(first->screen(), s);
    EXPECT_STREQ(first->routine()->name(), "ecran_page_exec");
    // The comment page names the standard handler by its other number; both bind one function.
    EXPECT_STREQ(s->pages()[2]->routine()->name(), "ecran_page_exe");
    EXPECT_EQ(s->pages()[2]->routine()->routine(), first->routine()->routine());
    EcranControl* c = first->controls()[0];
    EXPECT_EQ(c->page(), first);
    EXPECT_EQ(c->id(), 11);
    // A control does not hold its field: the type and the parameter together lead to it, and the
    // result can be null, hence the check before it is used.
    EcranField* f = ecran_param_field(c->type(), c->param());
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->attribute()->name(), "nom");
    EXPECT_STREQ(f->block()->name(), "t47ent_ass");
    EXPECT_TRUE(f->block()->is_main());
    // A reference stored as index 0xFFFF reads as none.
    EXPECT_EQ(block("e47entite", "t47attribut")->closing(), nullptr);
    // The counterpart of the check above: a block that has a closing reference must still yield
    // it, so a reader that answered null for every block would fail here.
    EXPECT_NE(block("e47entite", "t47ent_ass")->closing(), nullptr);
    EXPECT_GT(s->instance_size(), sizeof(EcranInstance)) << "laid out after the load";
  });
}

TEST_F(Screens, TheSixteenActionsReadAsCompiled) {
  struct Case {
    const char* name;
    const char* routine;
    // The maximum comes before the minimum in each row: "_ajouter" with 65535, 0, 2 takes from 0
    // to 65535 occurrences and has code 2, while "_rechercher" takes exactly one.
    uint16_t max, min, code;
  } cases[] = {
      {"_rechercher", "ecran_rechercher", 1, 1, 1},     {"_ajouter", "ecran_ajouter", 65535, 0, 2},
      {"_annuler", "ecran_annuler", 0, 0, 0},            {"_detacher_n", "ecran_detacher_n", 65535, 1, 7},
      {"_supprimer", "ecran_detruire", 65535, 1, 4},     {"_ok", "ecran_fermer", 0, 0, 0},
      {"_modifier", "ecran_modifier", 65535, 1, 3},      {"_rattacher", "ecran_rattacher", 1, 1, 8},
      {"_rattacher_n", "ecran_rattacher_n", 65535, 1, 9}, {"_dummy", "ecran_dummy", 65535, 0, 0},
      {"rattn_avec_filtre", "rattn_avec_filtre", 65535, 1, 9},
      {"ratt1_avec_filtre", "ratt1_avec_filtre", 1, 1, 8},
      {"rattacher_n_ss", "rattacher_n_ss", 65535, 1, 9},
      {"rattacher_n_don", "rattacher_n_don", 65535, 1, 9},
      {"_modifier_ss", "ecran_modifier_ss", 65535, 1, 3},
      {"rattacher_1_mot", "rattacher_1_mot", 1, 1, 8},
  };
  run([&] {
    // The loop uses one index for both the table and the cases, so equal counts keep it from
    // reading past the records or leaving one unchecked. Order counts too: an action inserted in
    // the middle shifts every later row.
    ASSERT_EQ(meta_count(ECRAN_T_ACTION), std::size(cases));
    for (uint16_t i = 0; i < std::size(cases); ++i) {
      EcranAction* a = ecran_record<EcranAction>(i);
      EXPECT_STREQ(a->name(), cases[i].name);
      EXPECT_STREQ(a->routine()->name(), cases[i].routine) << cases[i].name;
      EXPECT_EQ(a->max_count(), cases[i].max) << cases[i].name;
      EXPECT_EQ(a->min_count(), cases[i].min) << cases[i].name;
      EXPECT_EQ(a->code(), cases[i].code) << cases[i].name;
    }
    EXPECT_STREQ(ecran_add_action()->name(), "_ajouter");
  });
}

// Past its two phases, the search answers one less than the phase it is
// called with, and touches nothing.
TEST(SearchAction, ALaterPhaseAnswersOneLess) {
  using Search = uint16_t (*)(EcranInstance*, WinEvent*, void*, uint16_t);
  // The routine comes back under a general type, so the cast must match its real signature;
  // calling it through another one would be undefined. No fixture is used, so this lookup runs
  // without a desktop opened by the test.
  auto search = reinterpret_cast<Search>(ecran_routine(META_ROUTINE_ecran_rechercher));
  // Phase 2 answers 1 and phase 9 answers 8. The null arguments are part of the check: a later
  // phase that read the instance or the event would fail on them.
  for (uint16_t phase : {2, 3, 4, 9}) EXPECT_EQ(search(nullptr, nullptr, nullptr, phase), phase - 1) << phase;
}

TEST_F(Screens, TheEntityScreenShowsTheNameOfItsOccurrence) {
  BdObjectKey e = entity("Customer");
  MmHandle h = open("e47entite", "t47ent_ass", e);
  pl::HWND w = window_of(h, 0);
  ASSERT_NE(w, 0);
  EXPECT_EQ(text_of(w, 11), "Customer");
  EXPECT_EQ(caption_of(w), "Entity (1/4)");
  uint16_t focus = 0;
  EXPECT_TRUE(dlg_get_focus_item(w, &focus));
  EXPECT_EQ(focus, 11) << "the identifying edit takes the focus";
  picture("e47entite_description");
}

TEST_F(Screens, ASecondOpenOnTheSameOccurrenceReusesTheInstance) {
  BdObjectKey a = entity("A"), b = entity("B");
  MmHandle first = open("e47entite", "t47ent_ass", a);
  MmHandle again = open("e47entite", "t47ent_ass", a);
  EXPECT_EQ(again, first);
  EXPECT_EQ(ecran_instance_count(), 1u);
  // The count of open windows belongs to the instance, so a second window on the same page would
  // raise it to 2 even though the handle is the same.
  EXPECT_EQ(instance(first)->open_windows, 1) << "the open page is activated, not opened twice";
  MmHandle other = open("e47entite", "t47ent_ass", b);
  EXPECT_NE(other, first);
  EXPECT_EQ(ecran_instance_count(), 2u);
  EXPECT_EQ(text_of(window_of(other, 0), 11), "B");
}

TEST_F(Screens, TheCaptionOfEachPageOfAFourPageScreenCountsItsPlace) {
  BdObjectKey e = entity("Order");
  // The page argument counts from 0 and the caption from 1, so page 1 reads as (2/4).
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  EXPECT_EQ(caption_of(window_of(h, 1)), "Entity Attributes (2/4)");
  BdObjectKey p = make("projet");
  write_text(p, "projet", "nom", "Sales");
  MmHandle ph = open("e25projet", "t25projet", p);
  EXPECT_EQ(caption_of(window_of(ph, 0)), "Project Description (1/3)");
}

TEST_F(Screens, ANumericFieldRefusesALetterAndAFailingTextComesBack) {
  BdObjectKey a = make("attribut");
  write_text(a, "attribut", "nom", "amount");
  write_number(a, "attribut", "longueur", 12);
  MmHandle h = open("e45attribut", "t45attribut", a);
  pl::HWND w = window_of(h, 0);
  ASSERT_NE(w, 0);
  EXPECT_EQ(text_of(w, 18), "12");
  run([&] { dlg_focus_item(w, 18); });
  // Beeps are compared with this starting count: one more after the typed letter, two after the
  // refused text, and still two once "40" and the blank text have been accepted.
  unsigned beeps = driver->beeps();
  driver->type("x");
  EXPECT_EQ(driver->beeps(), beeps + 1) << "a letter is refused while typed";
  EXPECT_EQ(text_of(w, 18), "12");
  // A text that fails the whole-text check (as pasted) is put back with the
  // selection of the last accepted change.
  run([&] { dlg_set_edit_selection(w, 18, 1, 2); });
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, 18), "1x2"); });
  EXPECT_EQ(driver->beeps(), beeps + 2);
  EXPECT_EQ(text_of(w, 18), "12");
  // An accepted text becomes the field's value; a blank one is accepted too.
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, 18), "40"); });
  EXPECT_EQ(text_of(w, 18), "40");
  // The field is found by position, as the fifth control of the first page. The name check that
  // follows stops the test if the controls are reordered, before the value is read as a 16-bit
  // number.
  EcranField* f = ecran_param_field(ECRAN_FT_EDIT, instance(h)->screen->pages()[0]->controls()[4]->param());
  ASSERT_STREQ(f->attribute()->name(), "longueur");
  EcranFieldState* fs = ecran_field_state(instance(h), f);
  uint16_t n = 0;
  std::memcpy(&n, fs->current.payload(), 2);
  EXPECT_EQ(n, 40);
  // The shift drops the low four bits, and the comparison is for equality, so modify must be the
  // only bit set from bit 4 upwards.
  EXPECT_EQ(fs->masks >> 4, ECRAN_MASK_MODIFY) << "changed for modify-one";
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, 18), "   "); });
  EXPECT_EQ(driver->beeps(), beeps + 2);
  // Blank text becomes null, not zero, and does so without a beep.
  EXPECT_TRUE(fs->current.null);
}

TEST_F(Screens, APageSwitchReplacesTheWindowUnlessShiftKeepsIt) {
  BdObjectKey e = entity("Invoice");
  MmHandle h = open("e47entite", "t47ent_ass", e);
  EcranScreen* s = instance(h)->screen;
  pl::HWND first = window_of(h, 0);
  GeoRect before{};
  uint16_t state = 0;
  // The same flags are used for both windows, so the two rectangles can be compared. World y grows
  // upwards here, which makes x1 and y2 the top-left corner; the other two edges are not compared.
  win_get_rect(first, WIN_RECT_WORLD | WIN_RECT_FRAME_RELATIVE, &before, &state);
  run([&] {
    auto* inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
    // The last argument is 0 to replace the current window and 1 to keep it, as in the second
    // switch below.
    ecran_show_page(inst, s->pages()[2], 0);
    mm_unlock(h, 0);
  });
  driver->settle();
  EXPECT_EQ(window_of(h, 0), 0) << "the new page takes the old one's place";
  pl::HWND comment = window_of(h, 2);
  ASSERT_NE(comment, 0);
  GeoRect after{};
  win_get_rect(comment, WIN_RECT_WORLD | WIN_RECT_FRAME_RELATIVE, &after, &state);
  EXPECT_EQ(after.x1, before.x1);
  EXPECT_EQ(after.y2, before.y2) << "at the old window's top-left corner";
  EXPECT_EQ(text_of(comment, 50), "Invoice") << "the template text shows the name";
  picture("e47entite_comment");
  run([&] {
    auto* inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
    ecran_show_page(inst, s->pages()[1], 1);
    mm_unlock(h, 0);
  });
  EXPECT_NE(window_of(h, 2), 0) << "kept";
  EXPECT_NE(window_of(h, 1), 0);
  // Pages 1 and 2 are open; page 0 went with the first switch and must no longer be counted.
  EXPECT_EQ(instance(h)->open_windows, 2);
}

TEST_F(Screens, ClosingTheLastPageWindowFreesTheInstance) {
  BdObjectKey e = entity("Stock");
  MmHandle h = open("e47entite", "t47ent_ass", e);
  run([&] {
    auto* inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
    ecran_show_page(inst, inst->screen->pages()[1], 1);
    mm_unlock(h, 0);
  });
  ASSERT_EQ(ecran_instance_count(), 1u);
  run([&] { win_close(window_of(h, 0)); });
  EXPECT_EQ(ecran_instance_count(), 1u) << "one page is still open";
  // Once this window closes, the instance behind the handle is gone, so only the global count is
  // read afterwards.
  run([&] { win_close(window_of(h, 1)); });
  EXPECT_EQ(ecran_instance_count(), 0u);
}

TEST_F(Screens, AFailedOpenLeavesNoInstanceBehind) {
  BdObjectKey e = entity("Full");
  // Uses up the window slots, so that the open below fails when it has to create its page window.
  for (int i = 0; i < WIN_MAX_WINDOWS; ++i) open_modeless("filler" + std::to_string(i), 8340);
  ErrCode code = 0;
  run([&] {
    MmHandle h = 0;
    EcranBlock* b = block("e47entite", "t47ent_ass");
    // Catching the error inside the run turns it into a code that can be checked after the run has
    // ended.
    code = err_catch([&] { ecran_open(&h, frame, screen("e47entite"), nullptr, EcranRun{b, 1, &e}); });
  });
  EXPECT_EQ(code, WIN_E_CREATE);
  EXPECT_EQ(ecran_instance_count(), 0u);
}

TEST_F(Screens, PageOperationsRefuseAWindowThatIsNoPageWindow) {
  // The same dialog number serves as a page of e25projet, but this window is opened directly and
  // not by a screen, so it must not pass for a page window.
  pl::HWND other = open_modeless("other", 8340);
  run([&] {
    EcranPageWindowData d{};
    // This query answers 0 for a foreign window, the frame included, whereas ecran_page_data
    // raises an error for one; callers that are unsure of their window need the first form.
    EXPECT_EQ(ecran_page_data_of(other, &d), 0);
    EXPECT_EQ(ecran_page_data_of(frame, &d), 0);
    EXPECT_EQ(err_catch([&] { ecran_page_data(other, &d); }), ECRAN_ERR_NOT_PAGE);
  });
}

}  // namespace
}  // namespace screens_test
