// The event table against the event records, and the window map.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "foundation/mm.h"
#include "windowing/win.h"

namespace {

// One expected position: the parameter is looked up by name under the event code, and its table
// offset is compared with the compiler's offsetof for the record.
struct Offset {
  uint16_t code;
  const char* param;
  size_t offset;
};

// Each parameter of the table sits where the record's field is.
const Offset kOffsets[] = {
    {FM_CREER, "params", offsetof(WinEvent, creer.params)},
    {FM_CAR, "compte", offsetof(WinEvent, car.compte)},
    {FM_CAR, "etat", offsetof(WinEvent, car.etat)},
    {FM_VALIDCAR, "car", offsetof(WinEvent, validcar.car)},
    {FM_VALIDCAR, "etat", offsetof(WinEvent, validcar.etat)},
    {FM_LISTE_DESSINE, "point", offsetof(WinEvent, liste_dessine.point)},
    {FM_LISTE_DESSINE, "rect", offsetof(WinEvent, liste_dessine.rect)},
    {FM_LISTE_DEPL_DEBUT, "desktop", offsetof(WinEvent, liste_depl_debut.desktop)},
    {FM_LISTE_DEPL_DEBUT, "max", offsetof(WinEvent, liste_depl_debut.max)},
    {FM_LISTE_DEPL_FIN, "hf", offsetof(WinEvent, liste_depl.hf)},
    {FM_LISTE_DEPL_VALIDE, "pt", offsetof(WinEvent, liste_depl.pt)},
    {FM_ITEM_DESSINE, "rect", offsetof(WinEvent, item_dessine.rect)},
    {FM_TAILLE, "etat", offsetof(WinEvent, taille.etat)},
    {FM_SCROLL, "pos", offsetof(WinEvent, scroll.pos)},
    {FM_CLICK, "etat", offsetof(WinEvent, click.etat)},
    {FM_PALETTE, "curseur", offsetof(WinEvent, palette.curseur)},
    {FM_PALETTE, "info", offsetof(WinEvent, palette.info)},
    {FM_SURFACE, "nb_page", offsetof(WinEvent, surface.nb_page)},
    {FM_LISTE_MATCH, "string", offsetof(WinEvent, liste_match.string)},
    {FM_DESSIN_ACTION, "info", offsetof(WinEvent, dessin_action.info)},
    {FM_OUVRIR_DOCUMENT, "fic", offsetof(WinEvent, fic)},
    {FM_CASIER_DESSINE, "rect", offsetof(WinEvent, casier_dessine.rect)},
    {FM_CASIER_ACTION, "rect", offsetof(WinEvent, casier_action.rect)},
    {FM_CTRL, "compte", offsetof(WinEvent, car.compte)},
};

TEST(WinEventTable, OffsetsAreThoseOfTheRecords) {
  for (const Offset& o : kOffsets) {
    const WinEventDescriptor* d = win_event_descriptor(o.code);
    // ASSERT rather than EXPECT, because the loop below dereferences the descriptor.
    ASSERT_TRUE(d);
    // Without this flag, a parameter missing from the table or spelt differently would never reach
    // the offset check, and the row would pass unnoticed.
    bool found = false;
    for (uint16_t i = 0; i < d->count; ++i)
      if (std::strcmp(d->params[i].name, o.param) == 0) {
        EXPECT_EQ(d->params[i].offset, o.offset) << d->name << "." << o.param;
        found = true;
      }
    EXPECT_TRUE(found) << d->name << "." << o.param;
  }
}

TEST(WinEventTable, EveryCodeHasItsNameAndParametersInOrder) {
  EXPECT_STREQ(win_event_descriptor(FM_NULL)->name, "FM_NULL");
  EXPECT_STREQ(win_event_descriptor(FM_CTRL)->name, "FM_CTRL");
  // WIN_EVENT_COUNT is one past the last code, and the lookup answers null for it.
  EXPECT_EQ(win_event_descriptor(WIN_EVENT_COUNT), nullptr);
  for (uint16_t code = 0; code < WIN_EVENT_COUNT; ++code) {
    const WinEventDescriptor* d = win_event_descriptor(code);
    // The table position and the stored code must agree, or a lookup by code would give another
    // event's parameters.
    EXPECT_EQ(d->code, code);
    // Starts at 1 to compare neighbours, so events with no parameter or just one have nothing to
    // check. Strictly greater means that two parameters of one event never share an offset.
    for (uint16_t i = 1; i < d->count; ++i)
      EXPECT_GT(d->params[i].offset, d->params[i - 1].offset) << d->name;
  }
  const WinEventDescriptor* palette = win_event_descriptor(FM_PALETTE);
  EXPECT_EQ(palette->count, 6);
  // Index 4 is the fifth of the six parameters.
  EXPECT_EQ(palette->params[4].type, WIN_PARAM_CURSOR);
}

class WinMapTest : public testing::Test {
 protected:
  // Maps are memory blocks named by an MmHandle, so the memory module is up before each test and
  // goes down after it.
  void SetUp() override { mm_module_init(); }
  void TearDown() override { mm_module_term(); }
};

TEST_F(WinMapTest, GrowsByItsGrowthCountAndFindsEveryKey) {
  MmHandle map = win_map_create(WIN_MAP_GROWTH);
  EXPECT_EQ(win_map_cells(map), 10);
  // Values run from 101 to 110, apart from the keys, so a key returned in place of its value would
  // show.
  for (uint16_t k = 1; k <= 10; ++k) win_map_add(map, k, 100u + k);
  EXPECT_EQ(win_map_cells(map), 10);
  // Key 0 looks for a free cell. All ten are taken here, so the answer is 0.
  EXPECT_EQ(win_map_find(map, 0), 0u) << "no free cell is left";
  // The eleventh key finds the map full and adds another ten cells, 10 + 10 = 20.
  win_map_add(map, 11, 111);
  EXPECT_EQ(win_map_cells(map), 20);
  for (uint16_t k = 1; k <= 11; ++k) EXPECT_EQ(win_map_find(map, k), 100u + k);
  EXPECT_EQ(win_map_find(map, 12), 0u);
  // Eleven of the twenty cells are in use, so the search for a free one now succeeds and gives 1.
  EXPECT_EQ(win_map_find(map, 0), 1u);
  win_map_destroy(map);
}

TEST_F(WinMapTest, RemovesOneKeyAndLeavesTheOthers) {
  MmHandle map = win_map_create(3);
  win_map_add(map, 7, 70);
  win_map_add(map, 8, 80);
  win_map_add(map, 9, 90);
  // Removing gives back the stored value, 80. The second try finds no such key and gives 0.
  EXPECT_EQ(win_map_remove(map, 8), 80u);
  EXPECT_EQ(win_map_remove(map, 8), 0u);
  EXPECT_EQ(win_map_find(map, 8), 0u);
  EXPECT_EQ(win_map_find(map, 7), 70u);
  EXPECT_EQ(win_map_find(map, 9), 90u);
  // Key -1 asks for some key still in use and yields the key itself, 7 or 9, not its value 70 or
  // 90. Which one comes first is left open.
  uint32_t first = win_map_find(map, -1);
  EXPECT_TRUE(first == 7 || first == 9);
  win_map_remove(map, 7);
  win_map_remove(map, 9);
  // With the last key removed there is none to give, so the answer is 0; a loop that empties a map
  // can end on it.
  EXPECT_EQ(win_map_find(map, -1), 0u);
  win_map_destroy(map);
}

}  // namespace
