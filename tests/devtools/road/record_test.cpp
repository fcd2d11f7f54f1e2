// A session recorded on the whole program, as a user's input makes it: a
// new model from the File menu, two entities and a relationship drawn with
// the tools of the Drawing Tools palette, and an arc drawn from the
// relationship to an entity, every press a pointer press on the screen.
// The recorder writes the session as a journal into the road's folder; a
// script then dumps the model and prints the diagram's picture beside it,
// for the replay of the journal on a fresh start to match (replay.cmake).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/quillstar.h"
#include "devtools/rap_interp.h"
#include "diagram/rg_arc.h"
#include "diagram/rg_symbol.h"
#include "devtools/rap_record.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "graphics/gp.h"
#include "platform/backends/headless/driver.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_registry.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/rap.h"
#include "windowing/win.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEntityTool = 209, kRelationshipTool = 210, kFreeArcTool = 212;
constexpr uint16_t kToolsPalette = 1;  // the control of the Drawing Tools pane
constexpr uint16_t kNo = 4;            // the save prompt's No

// The screen point of a tool's cell: the palette's text holds its first
// tool, its count, rows and columns; cells run down each column first.
pl::POINT tool_point(pl::HWND pane, uint16_t tool) {
  pl::HWND control = pl::GetDlgItem(pane, kToolsPalette);
  char text[64] = {};
  pl::GetWindowText(control, text, sizeof text);
  int first = 0, count = 0, rows = 0, columns = 0;
  std::sscanf(text, "%d %d %d %d", &first, &count, &rows, &columns);
  pl::RECT r{};
  pl::GetClientRect(control, &r);
  int width = (r.right - r.left - 1) / columns, height = (r.bottom - r.top - 1) / rows;
  int cell = tool - first;
  return pl::HeadlessDriver::client_point(control, cell / rows * width + width / 2, cell % rows * height + height / 2);
}

// The screen point of a world point of the model window's drawing.
pl::POINT world_point(MdocView* view, GeoPoint world) {
  pl::POINT p{};
  gp_world_to_device_point(view->port, world, &p);
  return pl::HeadlessDriver::client_point(view->window, p.x, p.y);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RecordedRoad, RecordsDrawingTwoEntitiesAndAnArc) {
  const fs::path road = QUILL_ROAD_DIR;
  fs::remove_all(road);
  fs::create_directories(road);
  std::string scratch = shell_test::begin_program();
  quillstar_bind(0, nullptr);
  {
    pl::HeadlessDriver driver;
    driver.start([] { return WinMain(1, 0, "", 1); });
    ASSERT_FALSE(driver.finished());

    ASSERT_EQ(rap_record_begin(file_from_path((road / "journal.txt").string().c_str()), 0), 1);
    pl::PostMessage(win_frame(), pl::WM_COMMAND, SHELL_CMD_NEW, 0);
    driver.settle();
    MdocView* view = mdoc_view_of_window(win_find_kind(WIN_KIND_DOCUMENT));
    ASSERT_NE(view, nullptr);
    pl::HWND pane = mdoc_module_desc.panes[0].window;
    ASSERT_NE(pane, 0);
    auto tool = [&](uint16_t t) {
      pl::POINT p = tool_point(pane, t);
      driver.click(p.x, p.y);
    };
    auto at = [&](int32_t x, int32_t y) { return world_point(view, GeoPoint{x, y}); };

    tool(kEntityTool);
    pl::POINT customer = at(5000, -5000);
    driver.click(customer.x, customer.y);
    tool(kEntityTool);
    pl::POINT order = at(15000, -5000);
    driver.click(order.x, order.y);
    tool(kRelationshipTool);
    pl::POINT places = at(10000, -12000);
    driver.click(places.x, places.y);
    tool(kFreeArcTool);
    driver.press(places.x, places.y);
    driver.release(places.x, places.y);
    driver.move(customer.x, customer.y);
    driver.press(customer.x, customer.y);
    driver.release(customer.x, customer.y);
    mdoc_view_release(view);
    rap_record_toggle(0);
    ASSERT_EQ(rap_recording, 0);

    // What the session made: its dump and its picture, by the same script
    // lines the replay ends with.
    fs::copy_file(fs::path(QUILL_SCRIPTS_DIR) / "road_dump.txt", road / "road_dump.txt");
    fs::copy_file(fs::path(QUILL_SCRIPTS_DIR) / "road_look.txt", road / "road_look.txt");
    fs::current_path(road);
    EXPECT_EQ(rap_play_script(file_from_path((road / "road_look.txt").string().c_str()), 0), 0);
    fs::rename(road / "rap_err.txt", road / "recorded_err.txt");
    EXPECT_NE(read_text(road / "recorded_err.txt").find("arc Arc-1 E-1 R-1"), std::string::npos)
        << read_text(road / "recorded_err.txt");
    fs::current_path(scratch);
    // Exit asks for each changed model whether to save it: No (4).
    pl::PostMessage(win_frame(), pl::WM_COMMAND, SHELL_CMD_EXIT, 0);
    driver.settle();
    for (int prompts = 0; prompts < 2 && !driver.finished(); ++prompts) {
      pl::PostMessage(pl::GetActiveWindow(), pl::WM_COMMAND, kNo, 0);
      driver.settle();
    }
    EXPECT_TRUE(driver.finished());
  }
  quillstar_unbind();
  shell_test::end_program();
}

// With the whole program bound, every routine number has its function or
// none by design: nothing waits for a part not yet written.
TEST(WholeProgram, NoRoutineOfTheRegistryIsPending) {
  quillstar_bind(0, nullptr);
  for (uint16_t n = 0; n <= SHELL_ROUTINE_MAX; ++n) {
    EXPECT_NE(shell_routine_state(n), SHELL_ROUTINE_PENDING) << n;
    EXPECT_NE(MetaRoutineRegistry(n), nullptr) << n;
  }
  EXPECT_EQ(reinterpret_cast<ShellBehaviour>(MetaRoutineRegistry(164)), &obj_rg_arc);
  EXPECT_EQ(reinterpret_cast<ShellBehaviour>(MetaRoutineRegistry(165)), &obj_rg_asso);
  quillstar_unbind();
}

}  // namespace
