// The Expert's question and message dialogs on the desktop: the formatted
// text they show, the button that closes them, and their place at the top
// left of the frame's client area.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_dialog.h"
#include "foundation/res.h"
#include "platform/dlg.h"
#include "platform/resource.h"
#include "platform/win.h"
#include "shell/shell_hooks.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Checks what the Expert's dialogs show, how they are closed and whether the popups in their
// templates are wide enough. Calls that wait for the user are started through run_on_program,
// which comes back with the dialog open, so the variables they fill change only after press(). The
// progress window does not wait: it is opened by a plain call and closed by the test. One test
// changes the global exp_active_flag and sets it back to 0 at its end.
class Dialogs : public ExpertProgram {};

TEST_F(Dialogs, AQuestionShowsItsFormattedTextAndAnswersItsButton) {
  start_model();
  for (uint16_t button : {EXP_BUTTON_OK, EXP_BUTTON_CANCEL}) {
    uint16_t answer = 0;
    run_on_program([&] {
      // "$n" becomes a line break, and "%0" and "%1" take the arguments in order, counted from 0.
      answer = exp_question_dialog(exp_frame_window, 13, "QUESTION$nIs \"%0\" the identifier of \"%1\"?",
                                   {"Plate", "Car"});
    });
    pl::HWND dialog = pl::GetActiveWindow();
    EXPECT_EQ(control_text(dialog, EXP_CTL_TEXT), "QUESTION\r\nIs \"Plate\" the identifier of \"Car\"?");
    press(button);
    // The answer is the identifier of the button pressed, so Cancel has a value of its own and is
    // not 0.
    EXPECT_EQ(answer, button);
  }
}

TEST_F(Dialogs, AMessageSitsAtTheTopLeftOfTheFrameUntilOk) {
  start_model();
  // Turns true only when the dialog call returns, so it tells whether the message is still open.
  bool returned = false;
  run_on_program([&] {
    exp_message_dialog(exp_frame_window, 17, "Nothing to do.");
    returned = true;
  });
  pl::HWND dialog = pl::GetActiveWindow();
  EXPECT_EQ(control_text(dialog, EXP_CTL_TEXT), "Nothing to do.");
  GeoRect client{}, box{};
  win_get_rect(win_frame(), WIN_RECT_CLIENT, &client, nullptr);
  win_get_rect(dialog, 0, &box, nullptr);
  EXPECT_NEAR(box.x1 - client.x1, EXP_PLACE_LEFT, 30) << "5 mm right of the client area's edge";
  // In these rectangles y grows upwards and y2 is the top edge, so the distance from the top is
  // the frame's y2 less the dialog's.
  EXPECT_NEAR(client.y2 - box.y2, EXP_PLACE_TOP, 30) << "2.5 mm below the client area's top";
  press(EXP_BUTTON_CANCEL);
  EXPECT_FALSE(returned) << "Cancel does not close a message";
  press(EXP_BUTTON_OK);
  EXPECT_TRUE(returned);
}

TEST_F(Dialogs, TheProgressWindowShowsTheCallersLine) {
  start_model();
  pl::HWND window = exp_open_progress_window();
  ASSERT_TRUE(win_exists(window));
  EXPECT_EQ(win_get_parent(window), 0);
  EXPECT_TRUE(pl::IsWindowVisible(window)) << "the user sees what is in progress";
  dlg_set_item_text(window, EXP_CTL_TEXT, "\"Order\" data structure processing in progress...");
  EXPECT_EQ(control_text(window, EXP_CTL_TEXT), "\"Order\" data structure processing in progress...");
  win_close(window);
  // Pending messages are handled before the window is checked for, since closing may finish only
  // then.
  driver->settle();
  EXPECT_FALSE(win_exists(window));
}

// An entity identified by an attribute and a dependency on an entity that
// may have many of it; without the attribute its identifier is invalid.
TEST_F(Dialogs, OnlyInExpertModeAnInvalidatedIdentifierIsWarnedOf) {
  start_model();
  Node line = entity("Line"), order = entity("Order"), of = relationship("Of");
  BdObjectKey number = attribute(line, "Line number", true);
  attribute(order, "Order number", true);
  arc(line, of, "1", "1", true);
  arc(order, of, "0", "N");
  // The test needs a valid identifier to begin with, or its loss could not be observed.
  ASSERT_TRUE(flag(&line.ea, exp_schema.ea.id_valide));
  for (uint16_t mode : {0, 1}) {
    exp_active_flag = mode;
    // Starts at 1 so that a 0 proves the transaction finished. In Expert Mode the warning holds it
    // up, and the code stays 1 until the warning is closed.
    ErrCode code = 1;
    run_on_program([&] { code = in_transaction([&] { exp_write_bool(&number, exp_schema.att.code_ident, 0); }); });
    bool warned = win_modal_depth() > 0;
    EXPECT_EQ(warned, mode == 1) << "Expert Mode " << mode;
    if (warned) press(1);
    EXPECT_EQ(code, 0);
    // The identifier becomes invalid in both modes; only the warning depends on the mode.
    EXPECT_FALSE(flag(&line.ea, exp_schema.ea.id_valide));
    // Makes the attribute identifying again, so that the second pass also starts from a valid
    // identifier.
    ASSERT_EQ(in_transaction([&] { exp_write_bool(&number, exp_schema.att.code_ident, 1); }), 0);
  }
  exp_active_flag = 0;
}

TEST_F(Dialogs, AQuestionTextKeepsEveryArgumentOfATemplateThatRepeatsThem) {
  struct Case {
    const char* tmpl;
    std::vector<const char*> args;
    const char* expected;
  };
  // The last case uses its arguments out of order and grows from a template of 43 characters to a
  // text of 157, far more than the template plus one copy of each argument.
  const Case cases[] = {
      {"%0 and %1", {"Customer", "Order"}, "Customer and Order"},
      {"\"%0\" is \"%0\", so \"%0\" ends with \"%0\".", {"Customer"},
       "\"Customer\" is \"Customer\", so \"Customer\" ends with \"Customer\"."},
      {"%1: %0, %0, %0, %0, %0 and the next entity.", {"a rather long entity name", "x"},
       "x: a rather long entity name, a rather long entity name, a rather long entity name, a rather long entity "
       "name, a rather long entity name and the next entity."},
  };
  for (const Case& c : cases) {
    // The arguments are passed as a braced list, whose length is fixed when compiling, so each
    // number of arguments needs its own call; the cases have one or two.
    std::string got = c.args.size() == 1 ? exp_question_text(c.tmpl, {c.args[0]})
                                         : exp_question_text(c.tmpl, {c.args[0], c.args[1]});
    EXPECT_EQ(got, c.expected) << c.tmpl;
  }
}

// The Expert's popups (the verb, the possible actions) are made from push
// buttons of the templates marked "POPUP" and show the caption of their
// list. Each must show the longest caption of its language whole, its arrow
// beside it: "Possible A" cut short reads as nothing the user can choose.
TEST_F(Dialogs, EveryPopupOfTheExpertsDialogsShowsTheLongestCaptionWhole) {
  start_model();
  constexpr uint16_t kFrench = 30000;  // the French resources' offset
  const uint16_t caption_lists[] = {25501, 25631, 25691, 25901, 25911, 25921, 25931};
  std::string longest[2];
  int need[2] = {};
  for (int french = 0; french < 2; ++french)
    for (uint16_t list : caption_lists) {
      char caption[64];
      res_list_string(caption, sizeof caption, static_cast<uint16_t>(list + (french ? kFrench : 0)), 0);
      int width = ctl_popup_width(caption);
      // The captions are compared by the popup width they need in pixels, not by their number of
      // letters, and each language keeps its own maximum.
      if (width > need[french]) {
        need[french] = width;
        longest[french] = caption;
      }
    }
  const pl::ResDirectory* dir = pl::resource_installed();
  ASSERT_TRUE(dir);
  int popups = 0;
  for (size_t i = 0; i < dir->count; ++i) {
    const pl::ResEntry& e = dir->entries[i];
    // The French templates have the English numbers plus 30000: 25500 to 25699 become 55500 to
    // 55699.
    bool english = e.id >= 25500 && e.id < 25700, french = e.id >= 55500 && e.id < 55700;
    if (e.type != pl::RT_DIALOG || (!english && !french)) continue;
    pl::HWND dialog = 0;
    // The dialogs are opened modeless with a handler that does nothing, so the call returns
    // without an answer and the templates keep their texts as written.
    run_on_program([&] {
      win_open_dialog(&dialog, exp_frame_window, e.id, WIN_DLG_MODELESS, [](pl::HWND, WinEvent*) -> int16_t { return 0; },
                      0, nullptr);
    });
    ASSERT_TRUE(dialog) << "dialog " << e.id;
    for (pl::HWND c = pl::GetWindow(dialog, pl::GW_CHILD); c; c = pl::GetWindow(c, pl::GW_HWNDNEXT)) {
      if (pl::window_text(c) != "POPUP") continue;
      ++popups;
      pl::RECT r;
      pl::GetClientRect(c, &r);
      // Each popup is held to the widest caption of its language, even if its own list has a
      // shorter one.
      EXPECT_GE(r.right, need[french]) << "dialog " << e.id << ", popup " << pl::GetDlgCtrlID(c) << ": \""
                                       << longest[french] << "\" needs " << need[french] << " pixels";
    }
    run_on_program([&] { win_close(dialog); });
  }
  // If no template or popup were matched, the loop would check nothing and still pass; this count
  // prevents that.
  EXPECT_GT(popups, 10) << "the Expert's templates were all seen";
}

}  // namespace
}  // namespace exp_test
