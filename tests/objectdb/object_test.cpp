/*
 * Takes database objects through their life: adding, reading and writing attributes, linking,
 * deleting, logging and iterating. The tests act through helpers that name classes and attributes
 * by text, then look at the outcome through the same helpers, through raw reads or in the bytes of
 * the record. The operations share the log, the object statuses and the transaction depth, so the
 * order of steps within a test matters: clearing the log ends a step, and what follows is judged
 * against the state at that point. Misuse is expected to raise an error, which err_catch turns
 * into a code to compare.
 */
#include "objectdb/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bd_fixture.h"
#include "foundation/mm_heap.h"

namespace {

using bd_test::BdTest;
using bd_test::handle_gone;

// Extends the common fixture with an open base and a transaction depth of 1, on which the
// expectations about mirrored keys and discriminators depend.
class ObjectTest : public BdTest {
 protected:
  void SetUp() override {
    BdTest::SetUp();
    base_ = bd_base_open(0);
    bd_work.depth = 1;  // as inside a transaction: mirrored keys and discriminators are written
  }
  // Collects the handles a link leads to, in the order of iteration, for to-one and to-many links
  // alike; an unset link gives an empty list. The iterator writes each result into r, which must
  // therefore stay in place until the iterator is closed.
  std::vector<MmHandle> members(const BdObjectKey& o, const char* c, const char* a) {
    BdIter it;
    BdObjectKey r{};
    bd_iter_open(&it, 0, &o, attr(c, a), &r);
    std::vector<MmHandle> out;
    while (bd_iter_next(&it)) out.push_back(bd_key_handle(&r));
    bd_iter_close(&it);
    return out;
  }
  // Reads an attribute's state byte straight from the record. The record is a header, then the
  // value area counted in units of two bytes, then the state bytes: with an area size of 10 and a
  // state index of 3, the byte lies 23 bytes after the header.
  uint8_t state(const BdObjectKey& o, const char* c, const char* a) {
    const MetaAttributeRecord* at = attr(c, a);
    const uint8_t* rec = static_cast<const uint8_t*>(mm_deref(bd_key_handle(&o), 0));
    return rec[BD_OBJ_HEADER + 2 * at->owner_class()->area_size() + bd_attr_state_index(at)];
  }
  MmHandle base_ = 0;
};

TEST_F(ObjectTest, AnObjectIsAddedReadWrittenAndDeleted) {
  BdObjectKey e = add("entite");
  EXPECT_EQ(bd_obj_class(&e), cls("entite"));
  EXPECT_EQ(bd_obj_status(&e), BD_ST_ADDED);  // its unique id was written, its status kept
  EXPECT_EQ(bd_obj_is_live(&e), 1);
  EXPECT_EQ(bd_obj_in_log(&e), 1);
  EXPECT_EQ(text(e, "entite", "nom"), "<null>");
  set_text(e, "entite", "nom", "Client");
  EXPECT_EQ(text(e, "entite", "nom"), "Client");
  bd_obj_mark_set(&e, 77);
  EXPECT_EQ(bd_obj_mark_get(&e), 77u);
  // Clears marks for the whole base, without naming the object.
  bd_marks_clear(base_);
  EXPECT_EQ(bd_obj_mark_get(&e), 0u);
  EXPECT_EQ(extent("entite"), 1u);
  bd_obj_delete(&e);
  EXPECT_EQ(bd_obj_is_live(&e), 0);
  // The extent counts live objects only, so it drops at once, although the record itself can still
  // be read until the log is cleared.
  EXPECT_EQ(extent("entite"), 0u);
  EXPECT_EQ(text(e, "entite", "nom"), "<null>");  // a deleted object's values are null
}

TEST_F(ObjectTest, WritesAreLoggedOnceWithTheValueFromBeforeTheTransaction) {
  BdObjectKey e = add("entite");
  set_text(e, "entite", "nom", "Un");
  bd_log_clear();  // the step is over: the object is untouched again
  EXPECT_EQ(bd_obj_status(&e), BD_ST_UNTOUCHED);
  EXPECT_EQ(bd_obj_in_log(&e), 0);
  EXPECT_EQ(state(e, "entite", "nom"), BD_STATE_UNCHANGED);
  // The same value again: nothing changes, nothing is logged, the caller's reference goes.
  MmHandle same = val_text_new("Un");
  BdValueRoom v{};
  bd_value_set(&v, VAL_CHAINE, &same);
  // The write takes over one reference. This extra one is for it, so the count of 1 afterwards
  // shows that the write gave its reference up even though it stored nothing.
  mm_add_ref(same);
  bd_attr_write(&e, attr("entite", "nom"), &v);
  EXPECT_EQ(v.change, 0);
  EXPECT_EQ(mm_ref_count(same), 1);
  mm_release(same, 0);
  EXPECT_EQ(bd_obj_in_log(&e), 0);
  // Two writes: the first keeps "Un" as the previous value, the second marks 0x20.
  set_text(e, "entite", "nom", "Deux");
  EXPECT_EQ(bd_obj_status(&e), BD_ST_MODIFIED);
  set_text(e, "entite", "nom", "Trois");
  EXPECT_TRUE(state(e, "entite", "nom") & BD_STATE_REWRITTEN);
  // The pair read puts the current value and the one from before the step in one room; take_old
  // then moves the earlier one out.
  BdValueRoom pair{}, old{};
  bd_obj_attr_read_pair(&e, attr("entite", "nom"), &pair);
  EXPECT_EQ(static_cast<int16_t>(pair.change), 2);
  bd_value_take_old(&old, &pair);
  // The value is "Un" and not "Deux": only the first write of a step saves a previous value, so
  // later writes cannot replace it.
  EXPECT_STREQ(static_cast<const char*>(mm_deref(bd_key_handle(&old), 0)), "Un");
  // Reverting writes the old value back.
  bd_obj_revert(&e);
  EXPECT_EQ(text(e, "entite", "nom"), "Un");
}

TEST_F(ObjectTest, ACompoundAndItsComponentsFollowEachOther) {
  BdObjectKey m = add("modele");
  // The component cadre_x is the first of the compound, so it must receive the 5.
  int32_t rect[4] = {5, 6, 7, 8};
  BdValueRoom v{};
  bd_value_set(&v, VAL_RECT, rect);
  bd_attr_write(&m, attr("modele", "cadre"), &v);
  BdValueRoom x{};
  bd_attr_read_raw(&m, attr("modele", "cadre_x"), &x);
  ASSERT_EQ(x.null, 0);
  uint32_t got;
  std::memcpy(&got, x.payload(), 4);
  EXPECT_EQ(got, 5u);
  // Writing the compound also marks the component as written, although nobody wrote to it
  // directly.
  EXPECT_TRUE(state(m, "modele", "cadre_x") & BD_STATE_WRITTEN);
  // Nulling the only component nulls the compound.
  BdValueRoom none{};
  // A null data pointer makes a null value that still has a type.
  bd_value_set(&none, VAL_DOMAINE, nullptr);
  bd_attr_write(&m, attr("modele", "cadre_x"), &none);
  BdValueRoom c{};
  bd_attr_read_raw(&m, attr("modele", "cadre"), &c);
  EXPECT_EQ(c.null, 1);
}

// Linking, moving and unlinking keep both sides in step, for each kind of link.
TEST_F(ObjectTest, LinksKeepTheirInversesInStep) {
  struct Case {
    const char *name, *from, *role, *to, *inverse;
    bool inverse_many;  // a second object may link to the same target
  };
  const Case cases[] = {
      {"one-to-one, both sides in slots", "entite", "le_texte", "texte", "l_entite", false},
      {"one-to-many, stored with a mirrored key", "modele", "le_projet", "projet", "les_modele", true},
      {"one-to-many, kept in a slot", "relation", "le_modele", "modele", "les_relation", true},
      {"many-to-many", "mot", "les_entite", "entite", "les_mot", true},
      {"many-to-many from the other side", "entite", "les_mot", "mot", "les_entite", true},
      {"to many, whose inverse is stored", "projet", "les_modele", "modele", "le_projet", false},
  };
  auto h = [](const BdObjectKey& k) { return bd_key_handle(&k); };
  using List = std::vector<MmHandle>;
  for (const Case& c : cases) {
    // Fresh objects for each case, so no link from an earlier row can disturb the lists compared
    // here.
    BdObjectKey o = add(c.from), o2 = add(c.from), t1 = add(c.to), t2 = add(c.to);
    link(o, c.from, c.role, t1);
    // Only where the inverse is to-many can a second object share t1; the flag also decides which
    // lists are expected below.
    if (c.inverse_many) link(o2, c.from, c.role, t1);
    EXPECT_EQ(members(o, c.from, c.role), List{h(t1)}) << c.name;
    EXPECT_EQ(members(t1, c.to, c.inverse), c.inverse_many ? (List{h(o), h(o2)}) : List{h(o)}) << c.name;
    // The second link is where the kinds part: a to-one link moves from t1 to t2, while a to-many
    // link keeps both.
    link(o, c.from, c.role, t2);
    bool to_many = attr(c.from, c.role)->type()->code() == VAL_CONN_N;
    EXPECT_EQ(members(o, c.from, c.role), to_many ? (List{h(t1), h(t2)}) : List{h(t2)}) << c.name;
    EXPECT_EQ(members(t2, c.to, c.inverse), List{h(o)}) << c.name;
    // Brings the to-many kinds to the state a to-one link has already reached, with o linked to t2
    // alone. For mot.les_entite the list goes from {t1} to {t1, t2}, then {t2}, and is empty after
    // the unlink.
    if (to_many) bd_link_detach(&o, attr(c.from, c.role), &t1);
    // The second object's link to t1 must survive the move of the first.
    EXPECT_EQ(members(t1, c.to, c.inverse), c.inverse_many ? List{h(o2)} : List{}) << c.name;
    unlink(o, c.from, c.role);
    EXPECT_EQ(members(o, c.from, c.role), List{}) << c.name;
    EXPECT_EQ(members(t2, c.to, c.inverse), List{}) << c.name;
  }
}

TEST_F(ObjectTest, AStoredLinkMirrorsItsTargetsIdInsideATransaction) {
  BdObjectKey p = add("projet"), m = add("modele");
  link(m, "modele", "le_projet", p);
  BdValueRoom key{};
  bd_attr_read_raw(&m, attr("modele", "cle_projet"), &key);
  ASSERT_EQ(key.null, 0);
  // The mirrored key holds the unique id of the project, so its sequence number must be the same.
  EXPECT_EQ(date_stamp_read(key.payload()).sequence, bd_obj_unique_id(&p)->sequence);
  // Outside a transaction the link is still made, but the mirrored key stays null. The count of 2
  // at the end shows that the project lists both models all the same.
  bd_work.depth = 0;
  BdObjectKey m2 = add("modele");
  link(m2, "modele", "le_projet", p);
  bd_attr_read_raw(&m2, attr("modele", "cle_projet"), &key);
  EXPECT_EQ(key.null, 1);
  EXPECT_EQ(related(p, "projet", "les_modele"), 2u);
}

TEST_F(ObjectTest, ASlotTurnsIntoAListAtItsSecondObjectAndBack) {
  BdObjectKey p = add("projet"), a = add("modele"), b = add("modele");
  MmHandle owner = bd_key_handle(&p);
  // The position of the slot within the project's record, needed to look at its form directly
  // rather than through an iterator.
  uint16_t pos = attr("projet", "les_modele")->offset();
  link(a, "modele", "le_projet", p);
  // A single object is held in the slot itself; the second one turns the slot into a list, and
  // going back to one undoes that.
  EXPECT_EQ(bd_obj_slot_is_list(owner, pos), 0);
  link(b, "modele", "le_projet", p);
  EXPECT_EQ(bd_obj_slot_is_list(owner, pos), 1);
  unlink(a, "modele", "le_projet");
  EXPECT_EQ(bd_obj_slot_is_list(owner, pos), 0);
  // The object that remains is the second one linked, so the slot must take over whichever member
  // is left, not the one it first held.
  EXPECT_EQ(members(p, "projet", "les_modele"), std::vector<MmHandle>{bd_key_handle(&b)});
}

// The class code an attribute's discriminator holds, 0 when it is null.
uint32_t role_class(const BdObjectKey& a) {
  BdValueRoom d{};
  bd_attr_read_raw(&a, schema_test::attr("attribut", "type_role"), &d);
  uint32_t code = 0;
  if (!d.null) std::memcpy(&code, d.payload(), 4);
  return code;
}

TEST_F(ObjectTest, ACollectionLinkWritesItsDiscriminatorAndFindsItsInverse) {
  BdObjectKey e = add("entite"), a = add("attribut");
  link(a, "attribut", "le_role", e);
  EXPECT_EQ(members(e, "entite", "les_attribut"), std::vector<MmHandle>{bd_key_handle(&a)});
  // The link sets the discriminator as well; without the code, a reader could not tell which class
  // the role leads to.
  EXPECT_EQ(role_class(a), META_CLASS_entite);
  BdLinkInfo info{};
  ASSERT_EQ(bd_link_info(&info, &a, attr("attribut", "le_role")), 1);
  // The inverse of a role depends on the object it is linked to at the moment: with an entity it
  // is entite.les_attribut.
  EXPECT_EQ(info.inverse, attr("entite", "les_attribut"));
  // The attribute must belong to something: deleting the entity deletes it.
  bd_obj_delete(&e);
  EXPECT_EQ(bd_obj_is_live(&a), 0);
}

// Linked from the side of one of its classes, the collection's object gets
// that class's code all the same.
TEST_F(ObjectTest, ALinkFromAnAlternativeWritesTheDiscriminatorToo) {
  BdObjectKey r = add("relation"), a = add("attribut");
  link(r, "relation", "les_attribut", a);
  EXPECT_EQ(role_class(a), META_CLASS_relation);
}

// Counts the deletions that pass through the delete service. It is global because the hook is a
// plain function without a context, and so the test sets it to zero before use.
int g_deletes = 0;
BdDeleteFn g_prev_delete = nullptr;
// Counts and then passes the key on to the previous handler; without that call the object would
// not be deleted at all.
void counting_delete(const BdValue* key) {
  ++g_deletes;
  g_prev_delete(key);
}

TEST_F(ObjectTest, DeletesCascadeAsTheCardinalitiesSay) {
  g_deletes = 0;
  bd_hook_install<BD_SVC_DELETE>(counting_delete, &g_prev_delete);
  BdObjectKey p = add("projet"), m = add("modele"), e = add("entite"), r = add("relation");
  link(m, "modele", "le_projet", p);
  link(e, "entite", "le_modele", m);
  link(r, "relation", "le_modele", m);
  // Both arcs need the entity. Only the first is also linked to the relation, and by a link that
  // may be empty.
  BdObjectKey mandatory = add("arc"), optional = add("arc");
  link(mandatory, "arc", "l_entite", e);
  link(mandatory, "arc", "la_relation", r);
  link(optional, "arc", "l_entite", e);
  // A relation's arcs only lose their optional link to it.
  bd_obj_delete(&r);
  EXPECT_EQ(bd_obj_is_live(&mandatory), 1);
  EXPECT_EQ(target(mandatory, "arc", "la_relation"), 0u);
  // The call on r itself goes straight to bd_obj_delete and is not counted, and its arc was only
  // unlinked, so the count is still 0.
  EXPECT_EQ(g_deletes, 0);
  // An entity's arcs need it: they go through slot 1.
  bd_obj_delete(&e);
  EXPECT_EQ(bd_obj_is_live(&mandatory), 0);
  EXPECT_EQ(bd_obj_is_live(&optional), 0);
  // One for each arc; again the entity deleted directly does not count.
  EXPECT_EQ(g_deletes, 2);
  // The project takes its models and everything that needs them.
  BdObjectKey e2 = add("entite"), n = add("note"), w = add("mot");
  link(e2, "entite", "le_modele", m);
  link(n, "note", "le_modele", m);
  link(w, "mot", "le_projet", p);
  link(w, "mot", "les_entite", e2);
  // The deletion spreads in steps: the project takes the model and the word, and the model takes
  // the entity and the note. The word goes because of the project, since its link to entities may
  // be empty.
  bd_obj_delete(&p);
  for (const BdObjectKey* k : {&p, &m, &e2, &n, &w}) EXPECT_EQ(bd_obj_is_live(k), 0);
  for (const char* c : {"projet", "modele", "entite", "note", "mot", "arc"}) EXPECT_EQ(extent(c), 0u) << c;
}

// Here the deletion runs from member to owner: an owner whose link needs at least one member
// cannot outlive the last of them.
TEST_F(ObjectTest, DeletingTheLastMandatoryMemberDeletesItsOwner) {
  BdObjectKey e = add("entite"), a1 = add("arc"), a2 = add("arc");
  link(a1, "arc", "l_entite", e);
  link(a2, "arc", "l_entite", e);
  bd_obj_delete(&a1);
  EXPECT_EQ(bd_obj_is_live(&e), 1);  // one arc left: entite.les_arc is 1..n
  bd_obj_delete(&a2);
  EXPECT_EQ(bd_obj_is_live(&e), 0);
}

TEST_F(ObjectTest, TheStatusOfADeletionTellsWhenTheObjectWasAdded) {
  BdObjectKey same_cycle = add("vide");
  bd_obj_delete(&same_cycle);
  EXPECT_EQ(bd_obj_status(&same_cycle), BD_ST_ADDED_DELETED);
  BdObjectKey earlier = add("vide");
  // Clears only the inner log: the object is still new to the transaction but was added in an
  // earlier cycle, which gives it a status of its own.
  bd_sublog_clear();
  bd_obj_delete(&earlier);
  EXPECT_EQ(bd_obj_status(&earlier), BD_ST_ADDED_EARLIER_DELETED);
  BdObjectKey old = add("vide");
  // Clearing the whole log makes the object an existing one, so its deletion is an ordinary one
  // and has to be logged.
  bd_log_clear();
  bd_obj_delete(&old);
  EXPECT_EQ(bd_obj_status(&old), BD_ST_DELETED);
  EXPECT_EQ(bd_obj_in_log(&old), 1);
}

TEST_F(ObjectTest, AKeyToADeletedObjectIsDetectedNeverFollowed) {
  BdObjectKey e = add("entite"), t = add("texte");
  bd_obj_delete(&t);
  EXPECT_EQ(bd_obj_is_live(&t), 0);
  // A deleted object whose record is still there refuses links, writes and a second deletion,
  // while reading it gives null. Once the log is cleared, reading raises the error too.
  EXPECT_EQ(err_catch([&] { link(e, "entite", "le_texte", t); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { set_text(t, "texte", "contenu", "x"); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { bd_obj_delete(&t); }), BD_ERR_INVALID);
  bd_log_clear();  // its record is freed now
  EXPECT_EQ(handle_gone(bd_key_handle(&t)), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(bd_obj_is_live(&t), 0);
  EXPECT_EQ(bd_obj_class(&t), nullptr);
  EXPECT_EQ(err_catch([&] { text(t, "texte", "contenu"); }), BD_ERR_INVALID);
  EXPECT_EQ(err_catch([&] { link(e, "entite", "le_texte", t); }), BD_ERR_INVALID);
  // A key that another holder keeps alive no longer names an object either.
  BdObjectKey kept = add("texte");
  // This reference keeps the block allocated after the log is cleared, so a valid handle alone is
  // no proof that an object is live.
  bd_value_addref(&kept);
  bd_obj_delete(&kept);
  bd_log_clear();
  EXPECT_EQ(bd_obj_is_live(&kept), 0);
  EXPECT_EQ(err_catch([&] { text(kept, "texte", "contenu"); }), BD_ERR_INVALID);
  bd_value_release(&kept);
}

// A read or a write leaves the manager as one lock and unlock of the record
// would: the record is the most recently unlocked block and marked modified.
TEST_F(ObjectTest, AReadOrAWriteLeavesTheRecordAsALockPairWould) {
  // The object called other exists only to be unlocked between the cases.
  BdObjectKey e = add("entite"), t = add("texte"), other = add("texte");
  MmHandle h = bd_key_handle(&e);
  link(e, "entite", "le_texte", t);
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"a read of a stored attribute", [&] { text(e, "entite", "nom"); }},
      {"a write of a stored attribute", [&] { set_text(e, "entite", "nom", "Client"); }},
      {"a write of the same value", [&] { set_text(e, "entite", "nom", "Client"); }},
      {"a read of a link", [&] { target(e, "entite", "le_texte"); }},
      {"a read of a link never written", [&] { target(e, "entite", "le_modele"); }},
  };
  for (const Case& c : cases) {
    MmHandle last = bd_key_handle(&other);
    // Puts another block last in the swap order, and the next step clears the modified flag, so
    // both can only be restored by the call under test.
    mm_lock(last, 0);
    mm_unlock(last, 0);
    mm_block(h)->flags &= static_cast<uint8_t>(~MM_BLOCK_MODIFIED);
    c.call();
    EXPECT_EQ(g_mm.swap_tail, mm_desc_ref(mm_desc(h))) << c.what;
    EXPECT_TRUE(mm_block(h)->flags & MM_BLOCK_MODIFIED) << c.what;
    // The count must be back at zero, or the record would stay locked after the call.
    EXPECT_EQ(mm_lock_count(h), 0) << c.what;
  }
}

TEST_F(ObjectTest, WrongClassAttributeOrTypeGives256) {
  BdObjectKey e = add("entite"), m = add("modele");
  // Serves twice: as a proper text value for a number attribute, and as the block behind a key
  // that names no object.
  MmHandle h = val_text_new("x");
  BdValueRoom chaine{};
  bd_value_set(&chaine, VAL_CHAINE, &h);
  BdObjectKey garbage{};
  bd_key_set(&garbage, h);  // a block that is no object
  BdValueRoom number{};
  uint32_t n = 3;
  bd_value_set(&number, VAL_DOMAINE, &n);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"an attribute of another class", [&] { text(e, "modele", "nom"); }},
      {"a null key", [&] { BdObjectKey k{}; bd_key_set(&k, 0); text(k, "entite", "nom"); }},
      {"a block that is not an object", [&] { text(garbage, "entite", "nom"); }},
      {"a value that is not a key", [&] { bd_obj_delete(&chaine); }},
      {"no class", [&] { BdObjectKey k{}; bd_obj_create(&k, nullptr); }},
      {"a record that is not a class",
       [&] { BdObjectKey k{}; bd_obj_create(&k, reinterpret_cast<MetaClassRecord*>(attr("entite", "nom"))); }},
      {"a text into a number", [&] { bd_attr_write(&e, attr("arc", "cardinalite"), &chaine); }},
      {"a number into a text", [&] { bd_attr_write(&e, attr("entite", "nom"), &number); }},
      {"a link to an object of another class", [&] { link(e, "entite", "le_modele", e); }},
      {"a link given a number", [&] { bd_attr_write(&e, attr("entite", "le_modele"), &number); }},
      {"reading a to-many link as a value", [&] { target(m, "modele", "les_entite"); }},
      {"detaching what is not linked", [&] { bd_link_detach(&m, attr("modele", "les_entite"), &e); }},
  };
  for (const Case& c : cases) EXPECT_EQ(err_catch(c.call), BD_ERR_INVALID) << c.name;
  // None of the refused writes may leave anything behind in the entity.
  EXPECT_EQ(text(e, "entite", "nom"), "<null>");
  mm_release(h, 0);
}

TEST_F(ObjectTest, IteratorsWalkSlotsAndExtentsBothWaysAndOuterOnesYieldANullRow) {
  BdObjectKey m = add("modele");
  BdIter it;
  BdObjectKey r{};
  // An outer iteration over an empty link gives one row with a null key and then ends, so the
  // caller still sees the owner once.
  bd_iter_open(&it, BD_IT_OUTER, &m, attr("modele", "les_entite"), &r);
  ASSERT_EQ(bd_iter_next(&it), 1);
  EXPECT_EQ(r.null, 1);
  EXPECT_EQ(bd_iter_next(&it), 0);
  bd_iter_close(&it);
  std::vector<MmHandle> made;
  for (int i = 0; i < 3; ++i) {
    BdObjectKey e = add("entite");
    link(e, "entite", "le_modele", m);
    made.push_back(bd_key_handle(&e));
  }
  std::vector<MmHandle> back;
  bd_iter_open(&it, BD_IT_REVERSE, &m, attr("modele", "les_entite"), &r);
  while (bd_iter_next(&it)) back.push_back(bd_key_handle(&r));
  bd_iter_close(&it);
  // Without the reverse flag the members come in the order they were linked, so here the last one
  // comes first.
  EXPECT_EQ(back, (std::vector<MmHandle>{made[2], made[1], made[0]}));
  // An extent, while its objects are deleted under the iterator.
  std::vector<MmHandle> seen;
  // A scan has no starting object; a class record takes the place of the link attribute.
  bd_iter_open(&it, BD_IT_SCAN, nullptr, cls("entite"), &r);
  while (bd_iter_next(&it)) {
    seen.push_back(bd_key_handle(&r));
    BdObjectKey next{};
    bd_key_set(&next, made[2]);
    // Deletes the last entity while the iterator is still at the first. It must not turn up later,
    // so the scan has to follow the live extent and not a list made when it was opened.
    if (seen.size() == 1) bd_obj_delete(&next);
  }
  bd_iter_close(&it);
  EXPECT_EQ(seen, (std::vector<MmHandle>{made[0], made[1]}));
}

}  // namespace
