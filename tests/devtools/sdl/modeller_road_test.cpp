// A modeller's day on the SDL display, run by CTest under a virtual X server
// (tests/shell/sdl/xvfb.sh), with the user's own hands only: every step is
// pointer and key events put into SDL's event queue (user_input.h), which
// the backend takes as it takes the host's. The test looks at the window
// tree only to know where to point, as a user looks at the screen; it never
// calls a command. At each wait of the program for input the test compares
// the screen with the reviewed golden picture of the step it has reached,
// then gives the next gesture: draw two entities and a relationship where
// no two line up, join them with each of the three arc tools, name them in
// place, open and close each palette from the Presentation menu, verify
// the model and read the report in the text viewer, save, close and open
// the model again; the model read back holds every object the road made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/quillstar.h"
#include "foundation/app.h"
#include "platform/ctl.h"
#include "platform/msg.h"
#include "platform/print.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "platform/win_system.h"
#include "tests/foundation/clock_fixture.h"
#include "tests/shell/sdl/golden_picture.h"
#include "tests/shell/sdl/looked_display.h"
#include "tests/shell/sdl/user_input.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/win.h"

namespace {

#ifdef QUILL_HAVE_SDL

namespace fs = std::filesystem;
using namespace shell_test;

// The renderer draws the same pixels on every machine that has the
// packages the README installs, but for the edges of glyphs, which the
// machine's font rasteriser smooths: so few pixels may differ that one
// label, one underline or one name missing fails.
constexpr size_t kMaxDiffering = 24;

constexpr uint16_t kArrowTool = 208, kEntityTool = 209, kRelationshipTool = 210;
constexpr uint16_t kRightAngleArc = 211, kFreeArc = 212, kCurveArc = 213;

// The screen is the reviewed golden picture of the step, and the host
// window shows the screen exactly.
void look(const std::string& step) {
  expect_host_shows_screen(step);
  std::string shot = fs::current_path() / ("modeller_" + step + ".png");
  ASSERT_TRUE(pl::screen_write_png(shot));
  std::string golden = std::string(QUILL_TEST_DATA) + "/sdl/golden/modeller_" + step + ".png";
  expect_near_golden(shot, golden, kMaxDiffering, step);
}

// Where to point, read off the window tree as a user reads the screen.

// A window's class name, in lower case.
std::string class_of(pl::HWND w) {
  char name[32] = {};
  pl::GetClassName(w, name, sizeof name);
  std::string lower;
  for (const char* n = name; *n; ++n) lower += (*n >= 'A' && *n <= 'Z') ? static_cast<char>(*n - 'A' + 'a') : *n;
  return lower;
}

std::vector<pl::HWND> children(pl::HWND parent) {
  std::vector<pl::HWND> out;
  for (pl::HWND c = pl::GetWindow(parent, pl::GW_CHILD); c; c = pl::GetWindow(c, pl::GW_HWNDNEXT)) out.push_back(c);
  return out;
}

// The shown window of the kind that was activated last.
pl::HWND shown(WinKind kind) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) return 0;
    WinKind k = 0;
    win_get_kind(w, &k);
    if (k == kind && win_is_shown(w)) return w;
  }
}

// The screen point of a tool's picture in the shown palette that holds it.
pl::POINT tool_point(uint16_t tool) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) break;
    if (!win_is_shown(w)) continue;
    for (pl::HWND c : children(w)) {
      if (class_of(c) != "palette") continue;
      char text[64] = {};
      pl::GetWindowText(c, text, sizeof text);
      int first = 0, count = 0, rows = 0, columns = 0;
      if (std::sscanf(text, "%d %d %d %d", &first, &count, &rows, &columns) != 4) continue;
      if (tool < first || tool >= first + count || rows < 1) continue;
      pl::RECT r;
      pl::GetWindowRect(c, &r);
      int cell = tool - first;
      int width = (r.right - r.left) / columns, height = (r.bottom - r.top) / rows;
      return {static_cast<int16_t>(r.left + cell / rows * width + width / 2),
              static_cast<int16_t>(r.top + cell % rows * height + height / 2)};
    }
  }
  ADD_FAILURE() << "no shown palette holds tool " << tool;
  return {0, 0};
}

// A point of the model window's drawing, in pixels from its client area's
// top left corner.
pl::POINT in_drawing(int x, int y) {
  pl::HWND doc = shown(WIN_KIND_DOCUMENT);
  EXPECT_NE(doc, 0) << "no model window is shown";
  pl::POINT p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  pl::ClientToScreen(doc, &p);
  return p;
}

void click_at(pl::POINT p) { click(p.x, p.y); }

// An item of Presentation > Palettes, by its place below the first
// (DQM Tools 0, Drawing Tools 1, Colors 2, Common Items 4, Data Structures
// 5; 3 is the separator), chosen with the arrow keys.
void palette_item(int place) {
  stroke(SDLK_LALT);
  stroke(SDLK_p);
  stroke(SDLK_e);
  for (int i = 0; i < place - (place > 3 ? 1 : 0); ++i) stroke(SDLK_DOWN);
  stroke(SDLK_RETURN);
}

// A menu command chosen with the keyboard: Alt alone, then the menu's
// letter and the item's.
void menu(char menu_letter, char item_letter) {
  stroke(SDLK_LALT);
  stroke(static_cast<SDL_Keycode>(menu_letter));
  stroke(static_cast<SDL_Keycode>(item_letter));
}

// The middle of the control of the window in front that reads the text
// (its mnemonic's "&" left out).
pl::POINT control_point(const std::string& label) {
  pl::HWND control = 0;
  for (pl::HWND c : children(pl::GetActiveWindow())) {
    char text[128] = {};
    pl::GetWindowText(c, text, sizeof text);
    std::string shown;
    for (const char* t = text; *t; ++t)
      if (*t != '&') shown += *t;
    if (shown == label) control = c;
  }
  EXPECT_NE(control, 0) << "the window in front has no control \"" << label << "\"";
  pl::RECT r{};
  pl::GetWindowRect(control, &r);
  return {static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
}

// The middle of the field beside its label in the window in front: the
// nearest control to the label's right on its line.
pl::POINT field_point(const std::string& label) {
  std::vector<pl::HWND> all = children(pl::GetActiveWindow());
  for (pl::HWND l : all) {
    char text[128] = {};
    pl::GetWindowText(l, text, sizeof text);
    std::string shown;
    for (const char* t = text; *t; ++t)
      if (*t != '&') shown += *t;
    if (shown != label) continue;
    pl::RECT lr{}, best{};
    pl::GetWindowRect(l, &lr);
    bool found = false;
    for (pl::HWND c : all) {
      pl::RECT r{};
      pl::GetWindowRect(c, &r);
      if (c == l || r.left < lr.right - 2 || r.top >= lr.bottom || r.bottom <= lr.top) continue;
      if (!found || r.left < best.left) best = r, found = true;
    }
    if (found) return {static_cast<int16_t>(best.left + 8), static_cast<int16_t>((best.top + best.bottom) / 2)};
  }
  ADD_FAILURE() << "the window in front has no field labelled \"" << label << "\"";
  return {0, 0};
}

// A row of a list page: each value typed into the field of its label, then
// Add.
void add_row(std::initializer_list<std::pair<const char*, const char*>> fields) {
  for (const auto& [label, value] : fields) {
    click_at(field_point(label));
    type(value);
  }
  click_at(control_point("Add"));
}

// The middle of a row of the list below a label of the window in front.
pl::POINT list_row_point(const std::string& label, int row) {
  std::vector<pl::HWND> all = children(pl::GetActiveWindow());
  pl::RECT lr{};
  for (pl::HWND l : all) {
    char text[128] = {};
    pl::GetWindowText(l, text, sizeof text);
    std::string shown;
    for (const char* t = text; *t; ++t)
      if (*t != '&') shown += *t;
    if (shown == label) pl::GetWindowRect(l, &lr);
  }
  for (pl::HWND c : all) {
    if (class_of(c) != "listbox") continue;
    pl::RECT r{};
    pl::GetWindowRect(c, &r);
    if (r.top < lr.bottom - 2 || r.left > lr.left + 4 || r.right < lr.left) continue;
    int height = static_cast<int>(pl::SendMessage(c, pl::LB_GETITEMHEIGHT, 0, 0));
    return {static_cast<int16_t>(r.left + 12), static_cast<int16_t>(r.top + 2 + height * row + height / 2)};
  }
  ADD_FAILURE() << "no list below \"" << label << "\"";
  return {0, 0};
}

// The first row of the Common Items palette dragged onto a symbol.
void drag_row_to(pl::POINT symbol) {
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) break;
    WinKind k = 0;
    win_get_kind(w, &k);
    if (k != WIN_KIND_FLOATING || !win_is_shown(w)) continue;
    for (pl::HWND c : children(w)) {
      if (class_of(c) != "listbox") continue;
      pl::RECT r{};
      pl::GetWindowRect(c, &r);
      int height = static_cast<int>(pl::SendMessage(c, pl::LB_GETITEMHEIGHT, 0, 0));
      pl::POINT to = in_drawing(symbol.x, symbol.y);
      drag(r.left + 12, r.top + 2 + height / 2, to.x, to.y);
      return;
    }
  }
  ADD_FAILURE() << "no palette with a list is shown";
}

// Where the road draws: two entities and a relationship, no two of them in
// one row or one column.
const pl::POINT kCustomer{170, 100}, kOrder{480, 170}, kPlaces{310, 320};
// The right-angled arc's bend, above the relationship and level with the
// customer.
const pl::POINT kBend{310, 100};

void pick_tool(uint16_t tool) { click_at(tool_point(tool)); }

void draw(uint16_t tool, pl::POINT at) {
  pick_tool(tool);
  click_at(in_drawing(at.x, at.y));
}

void move_to(pl::POINT from, pl::POINT to) {
  for (int i = 1; i <= 8; ++i) pointer_to(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
}

// An arc: a press on the relationship starts it, the pointer goes to the
// entity, through a bend pressed on the way where there is one, and a
// press there ends it.
void join(uint16_t tool, pl::POINT entity, const pl::POINT* bend = nullptr) {
  pick_tool(tool);
  pl::POINT from = in_drawing(kPlaces.x, kPlaces.y), to = in_drawing(entity.x, entity.y);
  click_at(from);
  if (bend) {
    pl::POINT at = in_drawing(bend->x, bend->y);
    move_to(from, at);
    click_at(at);
    from = at;
  }
  move_to(from, to);
  click_at(to);
}

// The in-place form of the symbol there, which Ctrl and a press open.
void open_in_place(pl::POINT at) {
  pick_tool(kArrowTool);
  pl::POINT p = in_drawing(at.x, at.y);
  key(SDLK_LCTRL, true);
  click_at(p);
  key(SDLK_LCTRL, false);
}

// The screen of the symbol there, which a double click opens.
void open_screen(pl::POINT at) {
  pick_tool(kArrowTool);
  pl::POINT p = in_drawing(at.x, at.y);
  click_at(p);
  click_at(p);
}

// An attribute typed into the fields of an attributes page and added: its
// name, code and length, and whether it is the primary identifier.
void add_attribute(const char* name, const char* code, const char* length, bool primary) {
  click_at(control_point("Name:"));
  type(name);
  stroke(SDLK_TAB);
  type(code);
  stroke(SDLK_TAB);
  stroke(SDLK_TAB);
  type(length);
  if (primary) click_at(control_point("Primary"));
  click_at(control_point("Add"));
}

void type_and_enter(const char* text) {
  type(text);
  stroke(SDLK_RETURN);
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A step of the road: the window it waits for in front (its caption; one
// ending in "(" is a caption's start), and what the user then looks at and
// does.
constexpr const char* kFrame = "";           // the frame: no dialog, no alert
constexpr const char* kAnyDialog = "*";      // a dialog or form of any caption
constexpr const char* kAlert = "*QUILLSTAR-DQM";  // a message box
struct Step {
  const char* front;
  std::function<void()> act;
};
Step step(const char* front, std::function<void()> act) { return {front, std::move(act)}; }

bool in_front(const char* front) {
  pl::HWND active = pl::GetActiveWindow();
  if (!*front) return active == win_frame();
  if (!active || active == win_frame()) return false;
  if (!std::strcmp(front, kAnyDialog)) return true;
  char text[128] = {};
  pl::GetWindowText(active, text, sizeof text);
  std::string caption = text, want = front[0] == '*' ? front + 1 : front;
  if (!want.empty() && want.back() == '(') return caption.rfind(want, 0) == 0;
  return caption == want;
}

// The SDL display with the road's steps at its waits: a wait takes the next
// step once its window is in front, and otherwise waits as the host does,
// so that a step never acts on a window still to come.
class RoadDisplay : public ShownDisplay {
 public:
  RoadDisplay(std::unique_ptr<pl::Backend> shown, std::deque<Step> steps)
      : ShownDisplay(std::move(shown)), steps_(std::move(steps)) {}
  void wait(uint32_t timeout) override {
    constexpr uint32_t kPatience = 500;  // waits of 10 ms for the window of one step
    if (steps_.empty()) {
      ADD_FAILURE() << "the program waits again after the road's last step";
      pl::PostQuitMessage(1);
      return;
    }
    if (in_front(steps_.front().front)) {
      Step next = std::move(steps_.front());
      steps_.pop_front();
      ++taken_;
      waited_ = 0;
      next.act();
      return;
    }
    if (++waited_ > kPatience) {
      char text[128] = {};
      pl::GetWindowText(pl::GetActiveWindow(), text, sizeof text);
      ADD_FAILURE() << "step " << taken_ << " waits for \"" << steps_.front().front << "\" but \"" << text
                    << "\" is in front";
      steps_.clear();
      pl::PostQuitMessage(1);
      return;
    }
    shown().wait(std::min<uint32_t>(timeout, 10));
  }
 private:
  std::deque<Step> steps_;
  int taken_ = 0;
  uint32_t waited_ = 0;
};

TEST(ModellerRoad, EveryStepByHandLooksAsReviewed) {
  MovedClock clock(DateTime{2024, 3, 1, 9, 0, 0, 0});
  std::string why;
  std::unique_ptr<pl::Backend> sdl = pl::make_sdl_backend(&why);
  ASSERT_TRUE(sdl) << why;
  std::string scratch = begin_program();
  std::deque<Step> steps{
      step(kFrame, [] {
        look("start");
        draw(kEntityTool, kCustomer);
        draw(kEntityTool, kOrder);
        draw(kRelationshipTool, kPlaces);
      }),
      step(kFrame, [] {
        look("drawn");
        join(kRightAngleArc, kCustomer, &kBend);
      }),
      step(kFrame, [] {
        look("right_angle_arc");
        join(kFreeArc, kOrder);
      }),
      step(kFrame, [] {
        look("free_arc");
        join(kCurveArc, kCustomer);
      }),
      step(kFrame, [] {
        look("curve_arc");
        open_in_place(kCustomer);
      }),
      step(kAnyDialog, [] { type_and_enter("Customer"); }),
      step(kFrame, [] {
        open_in_place(kOrder);
      }),
      step(kAnyDialog, [] { type_and_enter("Order"); }),
      step(kFrame, [] { open_in_place(kPlaces); }),
      step(kAnyDialog, [] { type_and_enter("Places"); }),
      step(kFrame, [] {
        look("named");
        open_screen(kCustomer);
      }),
      step("Entity (1/4)", [] {
        look("entity_screen");
        click_at(control_point("Go To"));
      }),
      step("Entity (1/4)", [] {
        look("goto");
        stroke(SDLK_DOWN);
        stroke(SDLK_DOWN);
        stroke(SDLK_RETURN);
      }),
      step("Entity Attributes (2/4)", [] {
        look("entity_attributes");
        add_attribute("Number", "CUS_NUM", "8", true);
      }),
      step("Entity Attributes (2/4)", [] {
        look("first_attribute");
        add_attribute("Name", "CUS_NAME", "40", false);
      }),
      step("Entity Attributes (2/4)", [] {
        look("second_attribute");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] {
        look("attributes_drawn");
        open_screen(kPlaces);
      }),
      step("Relationship (", [] { click_at(control_point("Go To")); }),
      step("Relationship (", [] {
        stroke(SDLK_DOWN);
        stroke(SDLK_DOWN);
        stroke(SDLK_RETURN);
      }),
      step("Relationship Attributes (2/4)", [] {
        look("relationship_attributes");
        add_attribute("Date", "ORD_DATE", "8", false);
      }),
      step("Relationship Attributes (2/4)", [] {
        look("relationship_attribute");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] {
        look("relationship_drawn");
        menu('j', 't');
      }),
      step("Base Types", [] {
        add_row({{"Name:", "Text"}, {"Code:", "TXT"}, {"Length:", "40"}});
      }),
      step("Base Types", [] {
        look("base_type");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { menu('j', 'd'); }),
      step("Domains", [] {
        add_row({{"Name:", "Label"}, {"Code:", "LBL"}, {"Base Type:", "Text"}, {"Length:", "30"}});
      }),
      step("Domains", [] {
        look("domain");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { menu('j', 'i'); }),
      step("Common Items", [] {
        add_row({{"Name:", "Reference"}, {"Code:", "REF"}, {"Domain:", "Label"}, {"Length:", "12"}});
      }),
      step("Common Items", [] {
        look("common_item");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { menu('m', 's'); }),
      step("Integrity Constraints", [] {
        add_row({{"Name:", "Orders have a customer"}, {"Code:", "C1"}});
      }),
      step("Integrity Constraints", [] {
        look("constraint");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { menu('m', 'a'); }),
      step("Abbreviations", [] { add_row({{"Abbreviation:", "Cust"}, {"Word:", "Customer"}}); }),
      step("Abbreviations", [] {
        look("abbreviation");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { menu('m', 'u'); }),
      step("Model User Defined Fields", [] {
        click_at(list_row_point("Concepts:", 4));
        add_row({{"Name:", "Priority"}});
      }),
      step("Model User Defined Fields", [] {
        look("user_field");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { open_screen(kCustomer); }),
      step("Entity (1/4)", [] { click_at(control_point("Go To")); }),
      step("Entity (1/4)", [] {
        for (int i = 0; i < 4; ++i) stroke(SDLK_DOWN);
        stroke(SDLK_RETURN);
      }),
      step("User Defined Fields Values (4/4)", [] {
        click_at(list_row_point("Field", 0));
        click_at(field_point("Value:"));
        type("High");
        click_at(control_point("Modify"));
      }),
      step("User Defined Fields Values (4/4)", [] {
        look("user_field_value");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { menu('j', 's'); }),
      step("Data Structures", [] { add_row({{"Name:", "Address"}, {"Code:", "ADDR"}}); }),
      step("Data Structures", [] {
        look("structure");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { palette_item(4); }),
      step(kFrame, [] {
        look("common_items_palette");
        drag_row_to(kOrder);
      }),
      step(kFrame, [] {
        look("common_item_dropped");
        palette_item(4);
      }),
      step(kFrame, [] {
        look("common_items_closed");
        palette_item(1);
      }),
      step(kFrame, [] {
        look("drawing_tools");
        palette_item(1);
      }),
      step(kFrame, [] {
        look("drawing_tools_closed");
        palette_item(2);
      }),
      step(kFrame, [] {
        look("colours");
        palette_item(2);
      }),
      step(kFrame, [] {
        look("colours_closed");
        palette_item(5);
      }),
      step(kFrame, [] {
        look("structures_palette");
        palette_item(5);
      }),
      step(kFrame, [] {
        look("structures_closed");
      }),
      step(kFrame, [] {
        menu('m', 'f');
      }),
      step("Verify Integrity", [] {
        look("verify");
        click_at(control_point("Verify"));
      }),
      step("Error file name:", [] { type_and_enter("verify.txt"); }),
      step(kAlert, [] {
        look("verified");
        stroke(SDLK_RETURN);
      }),
      step(kFrame, [] { menu('u', 't'); }),
      step(kAnyDialog, [] { type_and_enter("verify.txt"); }),
      step("verify.txt", [] {
        look("verify_text");
        stroke(SDLK_ESCAPE);
      }),
      step(kFrame, [] {
        look("text_closed");
        chord(SDLK_LALT, SDLK_s);
      }),
      step("Save As ...", [] { type_and_enter("road.DQM"); }),
      step(kFrame, [] {
        look("saved");
        menu('f', 'c');
      }),
      step(kFrame, [] {
        look("closed");
        chord(SDLK_LALT, SDLK_o);
      }),
      step("Open File", [] { type_and_enter("road.DQM"); }),
      step(kFrame, [] {
        look("opened");
        stroke(SDLK_F3);
      }),
  };
  pl::platform_start(std::make_unique<RoadDisplay>(std::move(sdl), std::move(steps)));
  pl::print_set_output_dir(scratch);
  quillstar_bind(0, nullptr);
  int code = WinMain(1, 0, "", 1);
  quillstar_unbind();
  pl::platform_stop();
  end_program();
  EXPECT_EQ(code, 0);
  // The saved model holds what the road typed.
  std::string saved = text_of(fs::path(scratch) / "road.DQM");
  for (const char* typed : {"Customer", "Order", "Places", "Number", "CUS_NUM", "Name", "CUS_NAME", "Date", "ORD_DATE",
                            "Text", "Label", "Reference", "Orders have a customer", "Cust", "Priority", "High",
                            "Address"})
    EXPECT_NE(saved.find(typed), std::string::npos) << typed << " is not in the saved model";
}

#else

TEST(ModellerRoad, NotBuilt) { GTEST_SKIP() << "this build has no SDL display"; }

#endif

}  // namespace
