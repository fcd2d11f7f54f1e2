// The whole program with the model bound and the diagram editor: rows of
// the Common Items pane dragged with the pointer onto a symbol, the comment
// tool on empty space, and the dates of drawn objects on their screens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagram/diag_component.h"
#include "diagram/diag_create.h"
#include "diagram/diag_select.h"
#include "diagram/rg_symbol.h"
#include "model/mod.h"
#include "platform/backends/headless/driver.h"
#include "platform/dlg.h"
#include "screens/ecran.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_frame.h"
#include "tests/diagram/diag_fixture.h"
#include "tests/foundation/clock_fixture.h"
#include "windowing/dlg.h"
#include "screens/ecran_api.h"

namespace shell_test {
namespace {

class DiagramDrops : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    mod_bind_shell();
  }
};

// A row of the Common Items pane dragged with the pointer onto an entity's
// symbol, with the right button as the lists drag and with the left as a
// user drags out of a list: the entity gets the item as an attribute, and
// its symbol lists it at once.
TEST_F(DiagramDrops, ACommonItemDraggedOntoAnEntityBecomesItsAttributeInTheSymbol) {
  const struct {
    const char* what;
    int button;
  } cases[] = {{"right button", pl::VK_RBUTTON}, {"left button", pl::VK_LBUTTON}};
  start_active();
  ShellBaseScope scope(view()->base);
  mdoc_view_part(view())->attrs_shown = mdoc_view_part(view())->idents_shown = 1;
  view()->normal_size[0] = 1;
  expect_committed([&] {
    bd_trans_begin();
    BdObjectKey o = add("item_commun");
    link(o, "item_commun", "le_projet", view()->project_key);
    shell_write_text(&o, bd_class_attr_by_name(bd_class_by_name("item_commun"), "nom"), "ZIP_CODE");
    bd_trans_end();
  });
  updated_bar();
  command(MDOC_PALETTES_BASE + 5);
  PalPaneDesc& pane = mdoc_module_desc.panes[4];
  ASSERT_NE(pane.window, 0u);
  win_show(pane.window, true);
  driver->settle();
  GeoRect visible = gp_get_window_rect(view()->port);
  GeoPoint at{visible.x1 / 2 + visible.x2 / 2, visible.y1 / 2 + visible.y2 / 2};
  for (const auto& c : cases) {
    expect_committed([&] { diag_tool_new_entity(view(), at); });
    BdObjectKey rep = last_rep(), symbol = kind_of(rep);
    BdObjectKey entity = linked(symbol, "rg_entite", "le_entite"), ent_ass = linked(entity, "entite", "le_ent_ass");
    GeoRect box = surface(rep);
    pl::HWND list = pl::GetDlgItem(pane.window, PAL_ITEM_LIST_ID);
    ASSERT_NE(list, 0u);
    pl::POINT row = pl::HeadlessDriver::client_point(list, 12, 4);
    pl::POINT drop = screen_of(GeoPoint{box.x1 / 2 + box.x2 / 2, box.y1 / 2 + box.y2 / 2});
    driver->advance(1000);
    driver->press(row.x, row.y, c.button);
    driver->move(row.x + 3, row.y + 2);
    driver->move((row.x + drop.x) / 2, (row.y + drop.y) / 2);
    driver->move(drop.x, drop.y);
    driver->release(drop.x, drop.y, c.button);
    driver->settle();
    std::vector<BdObjectKey> attributes = mdoc_reached(&ent_ass, attr("ent_ass", "les_attribut"));
    ASSERT_EQ(attributes.size(), 1u) << c.what;
    BdObjectKey attribute{};
    bd_key_set(&attribute, bd_key_handle(&attributes[0]));
    EXPECT_EQ(text(attribute, "attribut", "nom"), "ZIP_CODE") << c.what;
    BdObjectKey found{};
    GeoPoint line{box.x1 + 300, 0};
    bool shown = false;
    for (line.y = box.y2; line.y > box.y1 && !shown; line.y -= 50)
      shown = diag_attribute_at_point(&symbol, &rep, &found, line, view()) && bd_key_handle(&found) == bd_key_handle(&attribute);
    EXPECT_TRUE(shown) << c.what << ": the symbol lists the attribute";
    set_selected(reps(), false);
    at.x += 4000;
  }
}

// The comment tool on empty diagram space opens the comment page of the
// model the diagram shows; the magnifying glass there only beeps.
TEST_F(DiagramDrops, TheCommentToolOnEmptySpaceOpensTheModelsComment) {
  start_active();
  ShellBaseScope scope(view()->base);
  GeoRect visible = gp_get_window_rect(view()->port);
  GeoPoint empty{visible.x1 / 2 + visible.x2 / 2, visible.y1 / 2 + visible.y2 / 2};
  unsigned beeps = driver->beeps();
  EXPECT_EQ(mdoc_tool_magnify(view(), empty), 0);
  EXPECT_EQ(driver->beeps(), beeps + 1);
  EXPECT_EQ(ecran_instance_count(), 0u);
  EXPECT_EQ(mdoc_tool_comment(view(), empty), 1);
  ASSERT_EQ(ecran_instance_count(), 1u) << "the model's screen";
  EXPECT_EQ(driver->beeps(), beeps + 1);
  auto* instance = mm_deref_as<EcranInstance>(ecran_instance_at(0), 0);
  bool comment_open = false;
  EcranList<EcranPage> pages = instance->screen->pages();
  for (uint16_t i = 0; i < pages.size(); ++i)
    if (EcranPage* page = pages[i])
      comment_open = comment_open || (page->dialog() >= 6000 && page->dialog() <= 6010 && ecran_page_window(instance, page));
  EXPECT_TRUE(comment_open) << "at its comment page";
}

}  // namespace
}  // namespace shell_test
namespace shell_test {
namespace {

// An entity and a relationship drawn with the palette's tools show their
// creation and modification dates on their screens, opened in the same
// second as they were drawn.
TEST_F(DiagramDrops, ADrawnObjectShowsItsStampsOnItsScreen) {
  MovedClock clock(DateTime{2024, 3, 1, 9, 0, 0, 0});
  const struct {
    void (*tool)(MdocView*, GeoPoint);
    const char *symbol, *role, *screen, *block;
  } cases[] = {
      {diag_tool_new_entity, "rg_entite", "le_entite", "e47entite", "t47ent_ass"},
      {diag_tool_new_relationship, "rg_asso", "le_association", "e49association", "t49ent_ass"},
  };
  start_active();
  ShellBaseScope scope(view()->base);
  GeoRect visible = gp_get_window_rect(view()->port);
  GeoPoint at{visible.x1 / 2 + visible.x2 / 2, visible.y1 / 2 + visible.y2 / 2};
  for (const auto& c : cases) {
    expect_committed([&] { c.tool(view(), at); });
    BdObjectKey object = linked(kind_of(last_rep()), c.symbol, c.role);
    BdObjectKey ent_ass = linked(object, bd_obj_class(&object)->name(), "le_ent_ass");
    EcranScreen* s = ecran_screen_by_name(c.screen);
    ASSERT_NE(s, nullptr) << c.screen;
    uint32_t before = ecran_instance_count();
    MmHandle h = 0;
    ecran_open(&h, view()->window, s, nullptr, EcranRun{ecran_block_by_name(s, c.block), 1, &ent_ass});
    driver->settle();
    ASSERT_EQ(ecran_instance_count(), before + 1) << c.screen;
    auto* inst = mm_deref_as<EcranInstance>(ecran_instance_at(before), 0);
    pl::HWND w = ecran_page_window(inst, inst->screen->pages()[0]);
    for (uint16_t id : {18, 19}) {
      char text[64] = "";
      dlg_get_item_text(w, id, text, sizeof text);
      EXPECT_STREQ(text, "2024-03-01 09:00:00") << c.screen << " " << id;
    }
    win_close(w);
    driver->settle();
    set_selected(reps(), false);
    at.x += 4000;
  }
}

}  // namespace
}  // namespace shell_test
