// The component palettes and the item panes: one Palettes item per
// component category of the project, checked while its palette is open; a
// renamed category renames its item and its palette; the product name shows
// abbreviated; a palette lists its components by name; the panes list the
// project's common items and data structures and ask the object service
// for their bullets.

#include <string>

#include "diagram/diag_component.h"
#include "platform/win.h"
#include "shell/mdoc_frame.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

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
  // It opens under the frame's menu bar, inside the frame, wide enough for its caption.
  pl::RECT outer, frame;
  pl::GetWindowRect(palette, &outer);
  pl::GetWindowRect(win_frame(), &frame);
  pl::POINT client_top{0, 0};
  pl::ClientToScreen(win_frame(), &client_top);
  EXPECT_EQ(outer.top, client_top.y) << "its caption just under the menu bar";
  EXPECT_LE(outer.right, frame.right);
  GeoRect world;
  win_get_rect(palette, 0, &world, nullptr);
  EXPECT_GE(world.x2 - world.x1, win_caption_width(palette)) << "its whole caption shows";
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

// The layout of a palette: the client's list, strip 2 at the lower left and
// strip 3 at the lower right, 27 above the bottom, the list 27 above them;
// to the pixel (controls lie on whole pixels).
constexpr int32_t kPixel = 27;
void expect_layout(pl::HWND window, const char* what) {
  int32_t w = 0, h = 0;
  win_get_client_size(window, &w, &h);
  PalButtonStrips* strips = pal_palette_strips(window);
  ASSERT_NE(strips, nullptr) << what;
  int32_t strip_height = strips->height;
  GeoRect list{};
  dlg_get_item_rect(window, PAL_ITEM_LIST_ID, &list);
  EXPECT_EQ(list.x1, 0) << what;
  EXPECT_NEAR(list.x2, w - PAL_LAYOUT_MARGIN, kPixel) << what;
  EXPECT_NEAR(list.y1, strip_height + 2 * PAL_LAYOUT_MARGIN, kPixel) << what;
  EXPECT_NEAR(list.y2, h, kPixel) << what;
  GeoRect r{};
  if (dlg_item_is_visible(window, PAL_STRIP2_ID)) {
    dlg_get_item_rect(window, PAL_STRIP2_ID, &r);
    EXPECT_NEAR(r.x1, 0, kPixel) << what;
    EXPECT_NEAR(r.y1, PAL_LAYOUT_MARGIN, kPixel) << what;
  }
  if (dlg_item_is_visible(window, PAL_STRIP3_ID)) {
    dlg_get_item_rect(window, PAL_STRIP3_ID, &r);
    EXPECT_NEAR(r.x2, w - PAL_LAYOUT_MARGIN, kPixel) << what;
    EXPECT_NEAR(r.y1, PAL_LAYOUT_MARGIN, kPixel) << what;
  }
}

// The user drags a palette's border: its list and strips follow the new size.
TEST_F(Components, AResizedPaletteLaysItselfOutAgain) {
  start_active();
  ShellBaseScope scope(view()->base);
  BdObjectKey tables = category("Tables", 1);
  component(tables, "CUSTOMER");
  updated_bar();
  command(item(1));
  pl::HWND palette = pal_component_list(view())->entries[0].window;
  ASSERT_NE(palette, 0u);
  pl::RECT before{};
  pl::GetWindowRect(palette, &before);
  pl::SetWindowPos(palette, 0, 0, 0, pl::rect_width(before) + 120, pl::rect_height(before) + 90,
                   pl::SWP_NOMOVE | pl::SWP_NOZORDER | pl::SWP_NOACTIVATE);
  driver->settle();
  int32_t w = 0, h = 0;
  win_get_client_size(palette, &w, &h);
  GeoRect list{};
  dlg_get_item_rect(palette, PAL_ITEM_LIST_ID, &list);
  EXPECT_NEAR(list.x2, w - PAL_LAYOUT_MARGIN, kPixel) << "the list is as wide as the palette";
  expect_layout(palette, "resized");
}

int16_t click(pl::HWND window, uint16_t strip, uint16_t cell) {
  WinEvent e = win_event(FM_CASIER_ACTION);
  e.casier_action.item = strip;
  e.casier_action.casier = cell;
  return win_send(window, &e);
}

// A palette of a struct_itc 1 category: three buttons in strip 2, all off,
// two in strip 3 with the first on. Each click gives both strips' masks.
TEST_F(Components, ClicksOnAPalettesStripsGiveTheMasksItsDropCarries) {
  start_active();
  ShellBaseScope scope(view()->base);
  BdObjectKey tables = category("Tables", 1);
  component(tables, "CUSTOMER");
  component(tables, "ORDERS");
  updated_bar();
  command(item(1));
  pl::HWND palette = pal_component_list(view())->entries[0].window;
  ASSERT_NE(palette, 0u);
  PalButtonStrips* strips = pal_palette_strips(palette);
  ASSERT_NE(strips, nullptr);
  ASSERT_EQ(strips->strip2.size(), 3u);
  ASSERT_EQ(strips->strip3.size(), 2u);
  EXPECT_EQ(strips->strip3[0].class_code, 74000u);
  EXPECT_EQ(strips->strip3[1].class_code, 73700u);
  EXPECT_GT(strips->height, 0);
  EXPECT_TRUE(dlg_item_is_visible(palette, PAL_STRIP2_ID));
  EXPECT_TRUE(dlg_item_is_visible(palette, PAL_STRIP3_ID));
  EXPECT_EQ(pal_buttons_mask(strips->strip2), 0);
  EXPECT_EQ(pal_buttons_mask(strips->strip3), 0b01);
  expect_layout(palette, "opened");
  expect_screen_golden("component_palette_strips");

  struct Step {
    uint16_t strip, cell, mask2, mask3;
  } steps[] = {
      {PAL_STRIP2_ID, 1, 0b010, 0},     // strip 3 goes off
      {PAL_STRIP2_ID, 0, 0b011, 0},     // button 0 beside another
      {PAL_STRIP2_ID, 2, 0b101, 0},     // replaces all but button 0
      {PAL_STRIP3_ID, 1, 0, 0b10},      // strip 2 goes off
      {PAL_STRIP3_ID, 0, 0, 0b01},      // one at a time
      {PAL_STRIP3_ID, 5, 0, 0b01},      // past the buttons: nothing
  };
  for (const Step& s : steps) {
    click(palette, s.strip, s.cell);
    EXPECT_EQ(pal_buttons_mask(strips->strip2), s.mask2) << s.strip << "/" << s.cell;
    EXPECT_EQ(pal_buttons_mask(strips->strip3), s.mask3) << s.strip << "/" << s.cell;
  }
  int32_t last = 0;
  EXPECT_EQ(pal_buttons_count_on(strips->strip3, &last), 1);
  EXPECT_EQ(last, 0);

  // With a strip-2 button on, a drag starts from no selected row; Shift
  // alone refuses it.
  click(palette, PAL_STRIP2_ID, 0);
  dlg_list_select(palette, PAL_ITEM_LIST_ID, 1, true);
  WinEvent drag = win_event(FM_LISTE_DEPL_DEBUT);
  drag.liste_depl_debut.item = PAL_ITEM_LIST_ID;
  EXPECT_EQ(win_send(palette, &drag), 1);
  uint32_t selected = 9;
  dlg_list_selected_count(palette, PAL_ITEM_LIST_ID, &selected);
  EXPECT_EQ(selected, 0u);
  drag.liste_depl_debut.etat = 1;
  EXPECT_EQ(win_send(palette, &drag), 0);
  WinEvent close = win_event(FM_FERMER);
  win_send(palette, &close);
}

// The Common Items pane has no strips; the Data Structures pane has strip 3
// with its second button on, and a drop from it carries that mask.
TEST_F(Components, ThePanesStripsAndTheMaskADropCarries) {
  start_active();
  ShellBaseScope scope(view()->base);
  updated_bar();
  command(MDOC_PALETTES_BASE + 5);
  command(MDOC_PALETTES_BASE + 6);
  pl::HWND items = mdoc_module_desc.panes[4].window, structures = mdoc_module_desc.panes[5].window;
  ASSERT_NE(items, 0u);
  ASSERT_NE(structures, 0u);
  win_show(items, true);
  win_show(structures, true);
  EXPECT_FALSE(dlg_item_is_visible(items, PAL_STRIP2_ID));
  EXPECT_FALSE(dlg_item_is_visible(items, PAL_STRIP3_ID));
  EXPECT_FALSE(dlg_item_is_visible(structures, PAL_STRIP2_ID));
  EXPECT_TRUE(dlg_item_is_visible(structures, PAL_STRIP3_ID));

  WinEvent any = win_event(FM_NULL);
  PaneRecord* pane = pane_record_lock(structures, &any);
  PalDropRequest request{};
  pal_drop_request(view(), pane, 0, 0, GeoPoint{100, -100}, &request);
  EXPECT_EQ(request.mask2, 0);
  EXPECT_EQ(request.mask3, 0b10);
  click(structures, PAL_STRIP3_ID, 0);
  pal_drop_request(view(), pane, 0, 0, GeoPoint{100, -100}, &request);
  EXPECT_EQ(request.mask3, 0b01) << "the clicked button alone";
  pane_record_unlock(pane);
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
