// An expert's road on the SDL display, run by CTest under a virtual X
// server (tests/shell/sdl/xvfb.sh), with the user's own hands only
// (road_hands.h), comparing the screen with a reviewed golden picture at
// each step: two entities and a relationship drawn and named, with an
// attribute of the relationship whose value depends on one entity only;
// Verify Dependencies answered by mouse and by keyboard until the
// attribute has moved into that entity and, having many values there,
// become an entity of its own, whose relationship then opens from
// Model > Relationships; a common item dragged from its palette onto an
// entity; Save for Repository, and the file it wrote opened from the
// repository window; an Open password set, the model saved, closed and
// opened with a wrong password (refused, the prompt deaf to typing) and
// the right one; an entity copied and pasted twice into a new model where
// the user clicked.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/devtools/sdl/road_hands.h"
#include "tests/foundation/clock_fixture.h"

namespace {

#ifdef QUILL_HAVE_SDL

using namespace shell_test;

void look(const std::string& step) { look_as_golden(QUILL_TEST_DATA, "expert_" + step); }

// Where the road draws: two entities and the relationship between them,
// no two of them in one row or one column.
const pl::POINT kEmployee{170, 100}, kProject{480, 170}, kAssigned{310, 320};
// Where the copied entity is pasted in the second model.
const pl::POINT kLanding{400, 260};

TEST(ExpertRoad, EveryStepByHandLooksAsReviewed) {
  MovedClock clock(DateTime{2024, 3, 1, 9, 0, 0, 0});
  bool last_step_taken = false;
  std::deque<Step> steps{
      step(kFrame, [] {
        draw(kEntityTool, kEmployee);
        draw(kEntityTool, kProject);
        draw(kRelationshipTool, kAssigned);
        join(kFreeArc, kAssigned, kEmployee);
        join(kFreeArc, kAssigned, kProject);
      }),
      step(kFrame, [] { open_in_place(kEmployee); }),
      step(kAnyDialog, [] { type_and_enter("Employee"); }),
      step(kFrame, [] { open_in_place(kProject); }),
      step(kAnyDialog, [] { type_and_enter("Project"); }),
      step(kFrame, [] { open_in_place(kAssigned); }),
      step(kAnyDialog, [] { type_and_enter("Assigned"); }),
      step(kFrame, [] { open_screen(kAssigned); }),
      step("Relationship (", [] { click_at(control_point("Go To")); }),
      step("Relationship (", [] {
        stroke(SDLK_DOWN);
        stroke(SDLK_DOWN);
        stroke(SDLK_RETURN);
      }),
      step("Relationship Attributes (2/4)", [] {
        add_attribute("Milestone", "MILESTONE", "20", false);
        click_at(control_point("OK"));
      }),
      step(kFrame, [] {
        look("drawn");
        menu('x', 'e');
        menu('x', '4');
      }),
      step(kAlert, [] {
        look("analyse");
        stroke(SDLK_RETURN);
      }),
      step("Analyze Names", [] {
        look("analysed");
        stroke(SDLK_RETURN);
      }),
      step("Verify Dependencies", [] {
        look("scope");
        stroke(SDLK_RETURN);
      }),
      step(kAnyDialog, [] {
        look("necessary");
        click_at(control_point("No"));
      }),
      step(kAnyDialog, [] {
        look("sufficient_employee");
        stroke(SDLK_RETURN);
      }),
      step(kAnyDialog, [] {
        look("sufficient_project");
        click_at(control_point("Yes"));
      }),
      step(kAnyDialog, [] {
        look("many_values");
        click_at(control_point("Yes"));
      }),
      step(kFrame, [] {
        look("verified");
        menu('m', 'r');
      }),
      step("Relationships", [] {
        look("relationships");
        click_at(list_row_point("Name", 1));
        click_at(list_row_point("Name", 1));
      }),
      step(kAnyDialog, [] {
        look("new_relationship");
        click_at(control_point("OK"));
      }),
      step("Relationships", [] { click_at(control_point("OK")); }),
      step(kFrame, [] { menu('j', 'i'); }),
      step("Common Items", [] {
        add_row({{"Name:", "Start Date"}, {"Code:", "START"}, {"Length:", "8"}});
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { palette_item(4); }),
      step(kFrame, [] {
        look("common_items_palette");
        drag_row_to(kProject);
      }),
      step(kFrame, [] {
        look("common_item_dropped");
        palette_item(4);
        menu('f', 'r');
      }),
      step(kAnyDialog, [] {
        look("common_item_check");
        stroke(SDLK_RETURN);
      }),
      step(kAlert, [] {
        look("not_linked");
        stroke(SDLK_RETURN);
      }),
      step("Save As ...", [] { type_and_enter("expert"); }),
      step(kFrame, [] {
        look("saved_for_repository");
        menu('u', 'p');
      }),
      step("Repository: Untitled", [] {
        look("repository");
        click_at(menu_title_point("&Repository"));
        stroke(SDLK_o);
      }),
      step("Open File", [] {
        EXPECT_EQ(list_texts("Files:"), std::vector<std::string>{"expert.HLR"});
        click_at(list_row_point("Files:", 0));
        click_at(list_row_point("Files:", 0));
      }),
      step("QUILLSTAR Representation: expert.HLR", [] {
        look("repository_opened");
        click_at(menu_title_point("&Repository"));
        stroke(SDLK_c);
      }),
      step(kFrame, [] {
        look("repository_closed");
        menu('f', 'w');
      }),
      step("Passwords", [] {
        look("passwords");
        click_at(control_beside("Open", "Modify..."));
      }),
      step("Password", [] {
        look("new_password");
        type("secret");
      }),
      step("Password", [] {
        look("new_password_typed");
        stroke(SDLK_RETURN);
      }),
      step(kAnyDialog, [] {
        look("reenter_password");
        type_and_enter("secret");
      }),
      step("Passwords", [] {
        look("password_set");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { chord(SDLK_LALT, SDLK_s); }),
      step("Save As ...", [] { type_and_enter("expert.DQM"); }),
      step(kFrame, [] {
        look("saved");
        menu('f', 'c');
      }),
      step(kFrame, [] { chord(SDLK_LALT, SDLK_o); }),
      step("Open File", [] { type_and_enter("expert.DQM"); }),
      step(kAnyDialog, [] {
        look("open_password");
        type_and_enter("secrets");
      }),
      step(kAnyDialog, [] {
        look("wrong_password");
        type("x");
      }),
      step(kAnyDialog, [] {
        look("wrong_password_typed");
        stroke(SDLK_RETURN);
      }),
      step(kFrame, [] {
        look("refused");
        chord(SDLK_LALT, SDLK_o);
      }),
      step("Open File", [] { type_and_enter("expert.DQM"); }),
      step("Password: expert.DQM", [] { type("secret"); }),
      step("Password: expert.DQM", [] {
        look("right_password");
        stroke(SDLK_RETURN);
      }),
      step(kFrame, [] {
        look("opened");
        pick_tool(kArrowTool);
        click_at(in_drawing(kEmployee.x, kEmployee.y));
        chord(SDLK_LCTRL, SDLK_INSERT);
        chord(SDLK_LALT, SDLK_n);
      }),
      step(kFrame, [] {
        look("new_model");
        click_at(in_drawing(kLanding.x, kLanding.y));
        chord(SDLK_LSHIFT, SDLK_INSERT);
      }),
      step(kFrame, [] {
        look("pasted");
        chord(SDLK_LSHIFT, SDLK_INSERT);
      }),
      step(kFrame, [] {
        look("pasted_again");
        stroke(SDLK_F3);
      }),
      step(kAlert, [] {
        look("exit");
        click_at(control_point("No"));
      }),
      // The first model counts as changed since the entity was clicked.
      step(kAlert, [&] {
        click_at(control_point("No"));
        last_step_taken = true;
      }),
  };
  std::string scratch;
  int code = take_road(std::move(steps), &scratch);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(last_step_taken) << "the program ended before the road did";
  // The model saved with its password holds what the road made, and the
  // password only in its scrambled form.
  std::string saved = text_of(std::filesystem::path(scratch) / "expert.DQM");
  for (const char* made : {"Employee", "Project", "Assigned", "Milestone", "Start Date"})
    EXPECT_NE(saved.find(made), std::string::npos) << made << " is not in the saved model";
  EXPECT_EQ(saved.find("secret"), std::string::npos) << "the saved model holds the password in clear";
  std::string exported = text_of(std::filesystem::path(scratch) / "expert.HLR");
  EXPECT_NE(exported.find("Milestone"), std::string::npos) << "the representation lacks the new entity";
  EXPECT_EQ(exported.find("secret"), std::string::npos);
}

#else

TEST(ExpertRoad, NotBuilt) { GTEST_SKIP() << "this build has no SDL display"; }

#endif

}  // namespace
