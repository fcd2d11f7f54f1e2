// Links held in slots on both sides: every change is logged, so that undo,
// redo and undo again give back each earlier state exactly (members and
// their order included), and the change walk reports both sides.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db_fixture.h"

namespace {

class SlotLinkTest : public db_test::ModelTest {
 protected:
  // The members of an object's slot-kept link, in order.
  std::string members(const BdObjectKey& o, const MetaAttributeRecord* a) {
    std::string out = "[";
    BdIter it;
    BdObjectKey r{};
    bd_iter_open(&it, 0, &o, a, &r);
    while (bd_iter_next(&it)) out += "#" + std::to_string(bd_key_handle(&r)) + ",";
    bd_iter_close(&it);
    return out + "]";
  }
  // The fixture's dump, plus every slot-kept link's members in order.
  std::string full_dump() {
    std::vector<std::string> lines;
    for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
      const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
      BdIter extent;
      BdObjectKey o{};
      bd_iter_open(&extent, 0, nullptr, c, &o);
      while (bd_iter_next(&extent)) {
        std::string line = std::string(c->name()) + " #" + std::to_string(bd_key_handle(&o));
        MetaList<MetaAttributeRecord> attrs = c->attributes();
        for (uint16_t k = 0; k < attrs.size(); ++k)
          if (bd_attr_in_slot(attrs[k])) line += std::string(" ") + attrs[k]->name() + "=" + members(o, attrs[k]);
        lines.push_back(line + "\n");
      }
      bd_iter_close(&extent);
    }
    std::sort(lines.begin(), lines.end());
    std::string all = dump();
    for (const std::string& l : lines) all += l;
    return all;
  }
  void detach(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& t) {
    bd_link_detach(&o, attr(c, a), &t);
  }
  void unlink(const BdObjectKey& o, const char* c, const char* a) {
    BdObjectKey none{};
    bd_key_set(&none, 0);
    bd_op(bd_modifier, &o, attr(c, a), &none);
  }

  // The model of ModelTest, plus words, relations and a second model whose
  // slot-only links already hold lists before the tested step.
  struct World {
    db_test::Model m;
    BdObjectKey m2, w1, w2, r1, r2, t2;
  };
  World world() {
    World w{};
    w.m = build();
    bd_trans_begin();
    w.m2 = make("modele");
    write_link(w.m2, "modele", "le_projet", w.m.projet);
    w.w1 = make("mot");
    w.w2 = make("mot");
    for (BdObjectKey* x : {&w.w1, &w.w2}) write_link(*x, "mot", "le_projet", w.m.projet);
    for (int i = 0; i < 3; ++i) write_link(w.w1, "mot", "les_entite", w.m.e[i]);
    write_link(w.w2, "mot", "les_entite", w.m.e[1]);
    w.r1 = make("relation");
    w.r2 = make("relation");
    for (BdObjectKey* x : {&w.r1, &w.r2}) write_link(*x, "relation", "le_modele", w.m.modele);
    write_link(w.m.arc[0], "arc", "la_relation", w.r1);
    write_link(w.m.arc[1], "arc", "la_relation", w.r1);
    w.t2 = make("texte");
    write_link(w.t2, "texte", "l_entite", w.m.e[2]);
    bd_trans_end();
    return w;
  }
};

// Each case changes slot-only links in one transaction; undo, redo and undo
// again must give back the states before and after, each time.
TEST_F(SlotLinkTest, UndoRedoUndoGiveBackEverySlotOnlyLink) {
  World w = world();
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"one-to-one replaced from the other side, attached to a new object, nulled",
       [&] {
         write_link(w.m.texte, "texte", "l_entite", w.m.e[1]);
         BdObjectKey t = make("texte");
         write_link(w.m.e[0], "entite", "le_texte", t);
         unlink(w.t2, "texte", "l_entite");
       }},
      {"one-to-one whose object is deleted",
       [&] { bd_op(bd_detruire, &w.t2); }},
      {"one-to-many: the to-one side moved twice, the list side detached and attached",
       [&] {
         write_link(w.r1, "relation", "le_modele", w.m2);
         write_link(w.r1, "relation", "le_modele", w.m.modele);
         write_link(w.r2, "relation", "le_modele", w.m2);
         detach(w.r1, "relation", "les_arc", w.m.arc[0]);
         write_link(w.m.arc[1], "arc", "la_relation", w.r2);
         write_link(w.r2, "relation", "les_arc", w.m.arc[2]);
       }},
      {"one-to-many whose list owner is deleted",
       [&] { bd_op(bd_detruire, &w.r1); }},
      {"one-to-many whose new objects are created in the step",
       [&] {
         BdObjectKey r = make("relation");
         write_link(r, "relation", "le_modele", w.m2);
         write_link(w.m.arc[0], "arc", "la_relation", r);
       }},
      {"many-to-many attached, detached from both sides, emptied",
       [&] {
         write_link(w.w2, "mot", "les_entite", w.m.e[0]);
         detach(w.m.e[1], "entite", "les_mot", w.w1);
         write_link(w.m.e[2], "entite", "les_mot", w.w2);
         unlink(w.w1, "mot", "les_entite");
         write_link(w.w1, "mot", "les_entite", w.m.e[1]);
       }},
      {"many-to-many whose object is deleted",
       [&] { bd_op(bd_detruire, &w.w1); }},
  };
  for (const Case& c : cases) {
    const std::string before = full_dump();
    bd_trans_begin();
    c.change();
    bd_trans_end();
    const std::string after = full_dump();
    ASSERT_NE(before, after) << c.name;
    bd_undo_step();
    EXPECT_EQ(full_dump(), before) << c.name;
    bd_redo_step();
    EXPECT_EQ(full_dump(), after) << c.name;
    bd_undo_step();
    EXPECT_EQ(full_dump(), before) << c.name;
  }
}

// A step abandoned by a reset gives the slots back as well.
TEST_F(SlotLinkTest, AResetGivesBackSlotOnlyLinks) {
  World w = world();
  const std::string before = full_dump();
  bd_trans_begin();
  write_link(w.w2, "mot", "les_entite", w.m.e[2]);
  write_link(w.m.texte, "texte", "l_entite", w.m.e[1]);
  bd_trans_reset();
  EXPECT_EQ(full_dump(), before);
}

// Reverting one object gives its slot-only links their earlier targets.
TEST_F(SlotLinkTest, RevertingAnObjectGivesBackItsSlotOnlyLinks) {
  World w = world();
  const std::string before = full_dump();
  bd_trans_begin();
  write_link(w.w2, "mot", "les_entite", w.m.e[2]);
  detach(w.w2, "mot", "les_entite", w.m.e[1]);
  bd_obj_revert(&w.w2);
  EXPECT_EQ(members(w.w2, attr("mot", "les_entite")), "[#" + std::to_string(bd_key_handle(&w.m.e[1])) + ",]");
  EXPECT_EQ(related(w.m.e[2], "entite", "les_mot"), 1u);
  bd_trans_end();
}

class SlotLinkWalkTest : public SlotLinkTest {
 protected:
  static std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
  }
  static std::string handle(const BdValue* v, bool previous) {
    if (previous ? v->prev_null : v->null) return "null";
    MmHandle x;
    std::memcpy(&x, previous ? bd_value_previous(v) : v->payload(), sizeof x);
    return "#" + std::to_string(x);
  }
  static void record(BdTriggerEvent* e) {
    std::string pass = (e->event & BD_TRG_FIRST_PASS) ? "1:" : "2:";
    std::string who = "#" + std::to_string(bd_key_handle(&e->change->object));
    if (!e->attribute) {
      log().push_back(pass + who + " obj " + std::to_string(e->kind));
      return;
    }
    log().push_back(pass + who + " " + e->attribute->name() + " kind " + std::to_string(int16_t(e->pair->change)) +
                    " " + handle(e->pair, false) + " was " + handle(e->pair, true));
  }
  void SetUp() override {
    SlotLinkTest::SetUp();
    log().clear();
  }
  void watch(uint16_t flags, std::vector<const MetaClassRecord*> classes,
             std::vector<const MetaAttributeRecord*> attrs) {
    BdTriggerLists lists;
    lists.classes = classes.data();
    lists.class_count = static_cast<uint16_t>(classes.size());
    lists.attributes = attrs.data();
    lists.attr_count = static_cast<uint16_t>(attrs.size());
    bd_trigger_add(flags, record, lists);
  }
  static std::string h(const BdObjectKey& k) { return "#" + std::to_string(bd_key_handle(&k)); }
};

constexpr uint16_t kObject = BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_DELETED | BD_TRG_MODIFIED;
constexpr uint16_t kAttribute = BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE;

// Both sides of a slot-only change are modified objects with a changed link
// attribute; after an undo the values come swapped.
TEST_F(SlotLinkWalkTest, BothSidesAreReportedAsModifiedWithTheirLinkPair) {
  World w = world();
  watch(kObject, {cls("texte"), cls("entite")}, {});
  watch(kAttribute, {}, {attr("texte", "l_entite"), attr("entite", "le_texte")});
  bd_trans_begin();
  unlink(w.t2, "texte", "l_entite");
  bd_trans_end();
  std::vector<std::string> commit = {
      "2:" + h(w.m.e[2]) + " obj 3",
      "2:" + h(w.m.e[2]) + " le_texte kind 1 null was " + h(w.t2),
      "2:" + h(w.t2) + " obj 3",
      "2:" + h(w.t2) + " l_entite kind 1 null was " + h(w.m.e[2]),
  };
  EXPECT_EQ(log(), commit);
  log().clear();
  bd_undo_step();
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "2:" + h(w.m.e[2]) + " obj 3",
                       "2:" + h(w.m.e[2]) + " le_texte kind 1 " + h(w.t2) + " was null",
                       "2:" + h(w.t2) + " obj 3",
                       "2:" + h(w.t2) + " l_entite kind 1 " + h(w.m.e[2]) + " was null",
                   }));
}

// During the commit a link changed back to what it was is reported with kind
// 2; after the commit it counts as unchanged, as a stored attribute does.
TEST_F(SlotLinkWalkTest, ALinkWrittenBackIsRewrittenInTheCommitAndUnchangedAfter) {
  World w = world();
  watch(kAttribute | BD_TRG_FIRST_PASS, {}, {attr("mot", "les_entite")});
  watch(kAttribute, {}, {attr("mot", "les_entite")});
  bd_trans_begin();
  detach(w.w2, "mot", "les_entite", w.m.e[1]);
  write_link(w.w2, "mot", "les_entite", w.m.e[1]);
  bd_trans_end();
  EXPECT_EQ(log(), (std::vector<std::string>{"1:" + h(w.w2) + " les_entite kind 2 " + h(w.m.e[1]) + " was " +
                                             h(w.m.e[1])}));
}

// The commit checks the bounds of a slot-only link on the modified side: a
// second text on a one-to-one link is refused and rolled back.
TEST_F(SlotLinkWalkTest, ASecondTargetOnAToOneSlotIsAViolation) {
  World w = world();
  const std::string before = full_dump();
  ErrCode code = err_catch([&] {
    bd_trans_begin();
    write_link(w.m.texte, "texte", "l_entite", w.m.e[2]);  // e3 already has t2
    bd_trans_end();
  });
  EXPECT_EQ(code, BD_ERR_VIOLATIONS);
  EXPECT_EQ(full_dump(), before);
}

}  // namespace
