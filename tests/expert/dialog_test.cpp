// The Expert's question and message dialogs on the desktop: the formatted
// text they show, the button that closes them, and their place at the top
// left of the frame's client area.

#include <gtest/gtest.h>

#include <string>

#include "expert/exp.h"
#include "expert/exp_dialog.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "shell/shell_hooks.h"
#include "windowing/dlg.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

class Dialogs : public ExpertProgram {};

TEST_F(Dialogs, AQuestionShowsItsFormattedTextAndAnswersItsButton) {
  start_model();
  for (uint16_t button : {EXP_BUTTON_OK, EXP_BUTTON_CANCEL}) {
    uint16_t answer = 0;
    run_on_program([&] {
      answer = exp_question_dialog(exp_frame_window, 13, "QUESTION$nIs \"%0\" the identifier of \"%1\"?",
                                   {"Plate", "Car"});
    });
    pl::HWND dialog = pl::GetActiveWindow();
    EXPECT_EQ(control_text(dialog, EXP_CTL_TEXT), "QUESTION\r\nIs \"Plate\" the identifier of \"Car\"?");
    press(button);
    EXPECT_EQ(answer, button);
  }
}

TEST_F(Dialogs, AMessageSitsAtTheTopLeftOfTheFrameUntilOk) {
  start_model();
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
  ASSERT_TRUE(flag(&line.ea, exp_schema.ea.id_valide));
  for (uint16_t mode : {0, 1}) {
    exp_active_flag = mode;
    ErrCode code = 1;
    run_on_program([&] { code = in_transaction([&] { exp_write_bool(&number, exp_schema.att.code_ident, 0); }); });
    bool warned = win_modal_depth() > 0;
    EXPECT_EQ(warned, mode == 1) << "Expert Mode " << mode;
    if (warned) press(1);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(flag(&line.ea, exp_schema.ea.id_valide));
    ASSERT_EQ(in_transaction([&] { exp_write_bool(&number, exp_schema.att.code_ident, 1); }), 0);
  }
  exp_active_flag = 0;
}

}  // namespace
}  // namespace exp_test
