// The component palettes and the item panes: one Palettes item per
// component category of the project, checked while its palette is open; a
// renamed category renames its item and its palette; the product name shows
// abbreviated; a palette lists its components by name; the panes list the
// project's common items and data structures and ask the object service
// for their bullets.

#include <string>

#include "diagram/diag_component.h"
#include "shell/mdoc_frame.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace shell_test {
namespace {

class Components : public Editor {
 protected:
  static std::string text(pl::HMENU menu, uint16_t id) {
    char buffer[128] = "";
    menu_get_item_text(menu, id, buffer, sizeof buffer);
    return buffer;
  }
  // A category of the view's project, with the kind of palette struct_itc asks.
  BdObjectKey category(const char* name, uint32_t struct_itc) {
    BdObjectKey c{};
    expect_committed([&] {
      bd_trans_begin();
      c = add("categ_comp");
      link(c, "categ_comp", "le_projet", view()->project_key);
      shell_write_text(&c, bd_class_attr_by_name(bd_class_by_name("categ_comp"), "nom"), name);
      shell_write_number(&c, bd_class_attr_by_name(bd_class_by_name("categ_comp"), "struct_itc"), struct_itc);
      bd_trans_end();
    });
    return c;
  }
  void component(const BdObjectKey& c, const char* name) {
    expect_committed([&] {
      bd_trans_begin();
      BdObjectKey o = add("composante");
      link(o, "composante", "le_projet", view()->project_key);
      shell_write_text(&o, bd_class_attr_by_name(bd_class_by_name("composante"), "nom"), name);
      link(o, "composante", "le_categ_comp", c);
      bd_trans_end();
    });
  }
  void rename(const BdObjectKey& c, const char* name) {
    expect_committed([&] {
      bd_trans_begin();
      shell_write_text(&c, bd_class_attr_by_name(bd_class_by_name("categ_comp"), "nom"), name);
      bd_trans_end();
    });
  }
  static uint16_t item(uint16_t n) { return static_cast<uint16_t>(MDOC_COMPONENT_PALETTES_BASE + n); }
};

TEST_F(Components, EachCategoryIsAPalettesItemCheckedWhileItsPaletteIsOpen) {
  start_active();
  ShellBaseScope scope(view()->base);
  BdObjectKey programs = category("Programs", 0);
  category("QUILLSTAR Tables", 1);
  category("Files", 0);
  updated_bar();
  pl::HMENU popup = mdoc_palettes_popup;
  ASSERT_EQ(menu_get_count(popup), SHELL_PANE_COUNT + 1 + 3) << "the panes, a separator, the three categories";
  EXPECT_EQ(menu_get_item_id(popup, SHELL_PANE_COUNT), 0) << "a separator";
  std::vector<std::string> items;
  for (uint16_t n = 1; n <= 3; ++n) items.push_back(text(popup, item(n)));
  EXPECT_NE(std::find(items.begin(), items.end(), "Component: Programs"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "Component: QS Tables"), items.end()) << "the product abbreviated";
  EXPECT_NE(std::find(items.begin(), items.end(), "Component: Files"), items.end());

  uint16_t id = 0;
  for (uint16_t n = 1; n <= 3; ++n)
    if (text(popup, item(n)) == "Component: Programs") id = item(n);
  ASSERT_NE(id, 0);
  component(programs, "PAYROLL");
  component(programs, "BILLING");
  EXPECT_FALSE(checked(popup, id));
  command(id);
  updated_bar();
  EXPECT_TRUE(checked(popup, id));
  PalComponentList* list = pal_component_list(view());
  pl::HWND palette = 0;
  for (const PalComponentEntry& e : list->entries)
    if (bd_key_handle(&e.category) == bd_key_handle(&programs)) palette = e.window;
  ASSERT_NE(palette, 0u);
  EXPECT_EQ(text_of(palette), "Component: Programs");
  expect_screen_golden("component_palette");
  uint32_t rows = 0;
  dlg_list_get_count(palette, PAL_ITEM_LIST_ID, &rows);
  EXPECT_EQ(rows, 2u);
  std::vector<BdObjectKey> listed = pal_components_of(&programs);
  ASSERT_EQ(listed.size(), 2u);
  char first[32];
  shell_read_text(&listed[0], bd_class_attr_by_name(bd_class_by_name("composante"), "nom"), first, sizeof first);
  EXPECT_STREQ(first, "BILLING") << "by name";

  rename(programs, "Batch Programs");
  EXPECT_EQ(text_of(palette), "Component: Batch Programs") << "the open palette's title follows";
  updated_bar();
  EXPECT_EQ(text(popup, id), "Component: Batch Programs");
  EXPECT_TRUE(checked(popup, id));
  EXPECT_EQ(menu_get_count(popup), SHELL_PANE_COUNT + 1 + 3) << "the items are rebuilt, not added";

  WinEvent close = win_event(FM_FERMER);
  win_send(palette, &close);
  updated_bar();
  EXPECT_FALSE(checked(popup, id));
}

TEST_F(Components, ACategoryWithoutAPaletteKindIsNoItem) {
  start_active();
  ShellBaseScope scope(view()->base);
  category("Programs", 0);
  category("Unknown kind", 7);
  updated_bar();
  EXPECT_EQ(menu_get_count(mdoc_palettes_popup), SHELL_PANE_COUNT + 1 + 1);
}

TEST_F(Components, TheCommonItemsPaneListsTheProjectsItemsByName) {
  start_active();
  ShellBaseScope scope(view()->base);
  expect_committed([&] {
    bd_trans_begin();
    for (const char* name : {"ZIP_CODE", "AMOUNT"}) {
      BdObjectKey o = add("item_commun");
      link(o, "item_commun", "le_projet", view()->project_key);
      shell_write_text(&o, bd_class_attr_by_name(bd_class_by_name("item_commun"), "nom"), name);
    }
    bd_trans_end();
  });
  updated_bar();
  command(MDOC_PALETTES_BASE + 5);
  PalPaneDesc& pane = mdoc_module_desc.panes[4];
  ASSERT_NE(pane.window, 0u);
  EXPECT_EQ(text_of(pane.window), "Common Items");
  uint32_t rows = 0;
  dlg_list_get_count(pane.window, PAL_ITEM_LIST_ID, &rows);
  EXPECT_EQ(rows, 2u);

  // A new item joins the open pane.
  expect_committed([&] {
    bd_trans_begin();
    BdObjectKey o = add("item_commun");
    link(o, "item_commun", "le_projet", view()->project_key);
    shell_write_text(&o, bd_class_attr_by_name(bd_class_by_name("item_commun"), "nom"), "CITY");
    bd_trans_end();
  });
  driver->settle();
  dlg_list_get_count(pane.window, PAL_ITEM_LIST_ID, &rows);
  EXPECT_EQ(rows, 3u);
}

// A common item dropped on empty space of the diagram sends nothing; a data
// structure dropped there is sent without a target.
TEST_F(Components, ADropOnEmptySpaceHasNoTarget) {
  start_active();
  PalDropRequest request{};
  EXPECT_EQ(pal_drop_request(view(), nullptr, 1, 0, GeoPoint{100, -100}, &request), 0);
  EXPECT_EQ(request.head.kind, PAL_SERVICE_DROP);
  EXPECT_TRUE(request.target_rep.null);
  EXPECT_EQ(request.common_items, 1);
}

TEST(ComponentButtons, ClicksGiveTheStripsNewMask) {
  struct Case {
    const char* what;
    uint16_t strip2, bit, turning_on, before, expected;
  };
  const Case cases[] = {
      {"strip 3: the clicked button alone", 0, 1, 1, 0b01, 0b10},
      {"strip 3: clicking the one that is on keeps it alone", 0, 1, 0, 0b10, 0b10},
      {"strip 2: button 0 on beside another", 1, 0, 1, 0b100, 0b101},
      {"strip 2: button 0 off leaves the other", 1, 0, 0, 0b101, 0b100},
      {"strip 2: another button replaces all but button 0", 1, 2, 1, 0b011, 0b101},
      {"strip 2: turning a button off only clears it", 1, 2, 0, 0b101, 0b001},
  };
  for (const Case& c : cases) {
    PalRowFlagsRequest r{};
    r.head.kind = PAL_SERVICE_ROW_FLAGS;
    r.bit = c.bit;
    r.turning_on = c.turning_on;
    r.strip2 = c.strip2;
    r.proposed = static_cast<uint16_t>(c.before ^ (1u << c.bit));
    EXPECT_EQ(pal_object_service(&r.head, 0, 0), c.expected) << c.what;
    r.head.kind = PAL_SERVICE_ROW_VALUE;
    EXPECT_EQ(pal_object_service(&r.head, 0, 0), 1u << c.bit) << c.what << " (a pane)";
  }
}

}  // namespace
}  // namespace shell_test
