// A modeller's day on the SDL display, run by CTest under a virtual X server
// (tests/shell/sdl/xvfb.sh), with the user's own hands only: every step is
// pointer and key events put into SDL's event queue (user_input.h), which
// the backend takes as it takes the host's. The test looks at the window
// tree only to know where to point, as a user looks at the screen; it never
// calls a command. At each wait of the program for input the test compares
// the screen with the reviewed golden picture of the step it has reached,
// then gives the next gesture: draw two entities and a relationship where
// no two line up, join them with each of the three arc tools, name them in
// place, give a domain two values and a data structure two members from
// their screens, give the entities attributes, one typed with the domain,
// open and close each palette from the Presentation menu, verify the model
// and read the report in the text viewer, pick a report's concepts in
// Report Contents by reading their rows and print it to the PDF file that
// the file chooser proposes, save, close and open the model again; the
// model read back holds every object the road made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "devtools/rap_interp.h"
#include "foundation/file.h"
#include "tests/devtools/sdl/road_hands.h"
#include "tests/foundation/clock_fixture.h"

namespace {

#ifdef QUILL_HAVE_SDL

namespace fs = std::filesystem;
using namespace shell_test;

// The screen is the reviewed golden picture of the step.
void look(const std::string& step) { look_as_golden(QUILL_TEST_DATA, "modeller_" + step); }

// Where the road draws: two entities and a relationship, no two of them in
// one row or one column.
const pl::POINT kCustomer{170, 100}, kOrder{480, 170}, kPlaces{310, 320};

// An arc from the relationship to an entity.
void join(uint16_t tool, pl::POINT entity, const pl::POINT* bend = nullptr) {
  shell_test::join(tool, kPlaces, entity, bend);
}

// The model the window shows, as the database holds it, written by the
// program's own script player into rap_err.txt beside the script.
void dump_model() {
  fs::path copy = fs::current_path() / "modeller_dump.txt";
  fs::copy_file(fs::path(QUILL_TEST_DATA) / "scripts" / "modeller_dump.txt", copy,
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(rap_play_script(file_from_path(copy.string().c_str()), 0), 0) << "the dump stopped; see rap_err.txt";
}

// The report's first page, as a reader of the PDF the PDF printer wrote
// sees it, is the reviewed golden picture.
void look_at_report_page() {
  std::vector<fs::path> pdfs;
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path());
  ASSERT_EQ(pdfs.size(), 1u) << "the report, printed to PDF";
  fs::path page = fs::current_path() / "modeller_report_page";
  std::string render = "pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + pdfs[0].string() + "' '" + page.string() + "'";
  ASSERT_EQ(std::system(render.c_str()), 0) << render;
  expect_near_golden(page.string() + ".png", std::string(QUILL_TEST_DATA) + "/sdl/golden/modeller_report_page.png",
                     kMaxDiffering, "report page");
}

TEST(ModellerRoad, EveryStepByHandLooksAsReviewed) {
  MovedClock clock(DateTime{2024, 3, 1, 9, 0, 0, 0});
  std::deque<Step> steps{
      step(kFrame, [] {
        look("start");
        draw(kEntityTool, kCustomer);
        draw(kEntityTool, kOrder);
        draw(kRelationshipTool, kPlaces);
      }),
      step(kFrame, [] {
        look("drawn");
        join(kRightAngleArc, kCustomer);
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
        go_to_page(2);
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
      step("Relationship (", [] { go_to_page(2); }),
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
        double_click_at(list_row_point("Name", 0));
      }),
      step("Domain Description (", [] {
        look("domain_screen");
        click_at(control_point("Go To"));
      }),
      step("Domain Description (", [] { go_to_page(2); }),
      step("Domain Values (", [] { add_row({{"Value:", "Home"}}); }),
      step("Domain Values (", [] { double_click_at(row_point_reading("Value", "Home")); }),
      step("Domain Value Description (", [] {
        look("domain_value");
        type_into("Sequence:", "1");
        click_at(control_point("OK"));
      }),
      step("Domain Values (", [] { add_row({{"Value:", "Work"}}); }),
      step("Domain Values (", [] { double_click_at(row_point_reading("Value", "Work")); }),
      step("Domain Value Description (", [] {
        type_into("Sequence:", "2");
        click_at(control_point("OK"));
      }),
      step("Domain Values (", [] {
        look("domain_values");
        click_at(control_point("OK"));
      }),
      step("Domains", [] { click_at(control_point("OK")); }),
      step(kFrame, [] { open_screen(kOrder); }),
      step("Entity (1/4)", [] { click_at(control_point("Go To")); }),
      step("Entity (1/4)", [] { go_to_page(2); }),
      step("Entity Attributes (2/4)", [] { add_attribute("Number", "ORD_NUM", "8", true); }),
      step("Entity Attributes (2/4)", [] { add_attribute("Note", "ORD_NOTE", "Label", "30", false); }),
      step("Entity Attributes (2/4)", [] {
        look("typed_attribute");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] {
        look("order_attributes");
        menu('j', 'i');
      }),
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
      step("Model User Defined Fields", [] { add_row({{"Name:", "Deadline"}}); }),
      step("Model User Defined Fields", [] {
        look("user_field");
        click_at(control_point("OK"));
      }),
      step(kFrame, [] { open_screen(kCustomer); }),
      step("Entity (1/4)", [] { click_at(control_point("Go To")); }),
      step("Entity (1/4)", [] { go_to_page(4); }),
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
        double_click_at(list_row_point("Name", 0));
      }),
      step("Data Structure Description (", [] {
        look("structure_screen");
        click_at(control_point("Go To"));
      }),
      step("Data Structure Description (", [] { go_to_page(2); }),
      step("Data Structure Composition (", [] { add_row({{"Name:", "Street"}}); }),
      step("Data Structure Composition (", [] { add_row({{"Name:", "City"}}); }),
      step("Data Structure Composition (", [] {
        look("members");
        click_at(control_point("OK"));
      }),
      step("Data Structures", [] { click_at(control_point("OK")); }),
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
        menu('u', 'r');
      }),
      step("Report Parameters : Model1 (", [] {
        look("report_parameters");
        click_at(control_point("Report Contents..."));
      }),
      step("Report Contents", [] {
        look("report_contents");
        click_at(row_point_reading("Concept", "Domain"));
        ctrl_click_at(row_point_reading("Concept", "Domain value"));
        ctrl_click_at(row_point_reading("Concept", "Data structure"));
        scroll_down("Concept", 8);
      }),
      step("Report Contents", [] {
        ctrl_click_at(row_point_reading("Concept", "Entity"));
        ctrl_click_at(row_point_reading("Concept", "Attribute"));
        click_at(box_under("Pr."));
      }),
      step("Report Contents", [] {
        look("report_picked");
        click_at(control_point("Modify"));
      }),
      step("Report Contents", [] {
        look("report_modified");
        click_at(control_point("OK"));
      }),
      step("Report Parameters : Model1 (", [] {
        click_at(menu_title_point("&Report"));
        stroke(SDLK_p);
      }),
      step("Print", [] {
        look("report_print");
        click_at(control_point("OK"));
      }),
      // The file chooser and the word of where the report went show the
      // test's own folder, a new one every run: they are not looked at.
      step("Print to File", [] { click_at(control_point("Save")); }),
      step(kAlert, [] { click_at(control_point("OK")); }),
      step("Report Parameters : Model1 (", [] {
        look_at_report_page();
        click_at(menu_title_point("&Report"));
        stroke(SDLK_c);
      }),
      step(kAlert, [] {
        look("report_close");
        click_at(control_point("No"));
      }),
      step(kFrame, [] {
        look("reported");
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
        dump_model();
        menu('j', 'd');
      }),
      step("Domains", [] { double_click_at(row_point_reading("Name", "Label")); }),
      step("Domain Description (", [] { click_at(control_point("Go To")); }),
      step("Domain Description (", [] { go_to_page(3); }),
      step("Domain Attributes (", [] {
        look("domain_attributes");
        click_at(control_point("Cancel"));
      }),
      step("Domains", [] { click_at(control_point("Cancel")); }),
      step(kFrame, [] { stroke(SDLK_F3); }),
  };
  std::string scratch;
  int code = take_road(std::move(steps), &scratch);
  EXPECT_EQ(code, 0);
  // The model opened again holds every object the road made, each in its
  // place: the attributes under their owners, one typed with the domain the
  // road made and one given it by the common item dropped, the domain's
  // values in their order, the structure's members.
  std::string dump = text_of(fs::path(scratch) / "rap_err.txt");
  std::string made =
      "== opened \nobject Customer \nobject Order \nobject Places \nattribute Customer Number CUS_NUM \n"
      "attribute Customer Name CUS_NAME \nattribute Places Date ORD_DATE \nattribute Order Number ORD_NUM \n"
      "attribute Order Note ORD_NOTE \nattribute Order Reference REF \ntyped Order Note Label \n"
      "typed Order Reference Label \nvalue Label Home 1 \nvalue Label Work 2 \nmember Address Street \n"
      "member Address City \n== end";
  EXPECT_NE(dump.find(made), std::string::npos) << dump;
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
