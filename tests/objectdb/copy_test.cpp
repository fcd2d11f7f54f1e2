// Copies between bases: counterparts with their values and redirected
// links, project-level ids kept, known counterparts, merged texts, progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixture.h"
#include "objectdb/copy.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"

namespace {

// Copies objects from the fixture's sample base into a second, empty base and checks what arrives
// there. The copy helper runs the whole sequence: begin, mark the objects of the given classes,
// flag the shared ones, let the test adjust the context, then run inside a transaction on the
// target. It leaves the context open, so each test reads it and calls bd_copy_end itself. The
// reading helpers select the base they need and put the former one back, so either base can be
// inspected at any point.
class Copy : public ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    build_sample();
    target_ = bd_base_open(0);
    // Selected explicitly so that a test starts in the sample base, whatever opening the target
    // did to the selection.
    bd_base_select(base_);
  }
  // Every object of a class in a base, in extent order.
  std::vector<BdObjectKey> objects(MmHandle base, const char* c) {
    MmHandle was = bd_base_select(base);
    std::vector<BdObjectKey> out;
    BdIter it;
    BdObjectKey o{};
    // The iterator writes the object it finds into o, so the loop has to store a copy of o before
    // the next step.
    bd_iter_open(&it, BD_IT_SCAN, nullptr, cls(c), &o);
    while (bd_iter_next(&it)) out.push_back(o);
    bd_iter_close(&it);
    bd_base_select(was);
    return out;
  }
  std::string text_in(MmHandle base, const BdObjectKey& o, const char* c, const char* a) {
    MmHandle was = bd_base_select(base);
    BdValueRoom v{};
    bd_attr_read_raw(&o, attr(c, a), &v);
    // The null flag is tested before the handle is used, and "<null>" keeps a missing value apart
    // from an empty text. The characters are copied out before the base is switched back.
    std::string s = v.null ? "<null>" : mm_deref_as<const char>(bd_key_handle(&v), 0);
    bd_base_select(was);
    return s;
  }
  // Returns the handle of the linked object, or 0 for a null link, so a test can compare it with
  // bd_key_handle of the object it expects.
  MmHandle link_in(MmHandle base, const BdObjectKey& o, const char* c, const char* a) {
    MmHandle was = bd_base_select(base);
    BdValueRoom v{};
    bd_attr_read_raw(&o, attr(c, a), &v);
    bd_base_select(was);
    return v.null ? 0 : bd_key_handle(&v);
  }
  // Copies the classes from the fixture's base into the target, inside one
  // transaction on the target; prepare runs between the gathering and the run.
  template <class F>
  BdCopyContext copy(std::initializer_list<const char*> classes, uint16_t merge, F&& prepare) {
    BdCopyContext c;
    bd_copy_begin(&c, base_, target_, 0, merge);
    bd_base_select(base_);
    // An empty list marks nothing; tests that pair objects by hand pass {} and call bd_copy_add in
    // prepare.
    for (const char* name : classes) bd_copy_mark_query(&c, cls(name), 0);
    bd_copy_flag_shared(&c);
    prepare(c);
    bd_base_select(target_);
    // The transaction opens only once the target is selected, since the run creates and writes its
    // objects there.
    bd_trans_begin();
    bd_copy_run(&c);
    bd_trans_end();
    return c;
  }
  BdCopyContext copy(std::initializer_list<const char*> classes, uint16_t merge = 0) {
    return copy(classes, merge, [](BdCopyContext&) {});
  }

  MmHandle target_ = 0;
};

TEST_F(Copy, CounterpartsGetTheValuesWithEveryLinkRedirected) {
  // Static because the progress callback is a lambda without captures, which can reach only static
  // data; it is cleared because it outlives one run of the test.
  static std::vector<std::string> steps;
  steps.clear();
  BdCopyContext c = copy({"projet", "modele", "valeurs", "note"}, 0, [](BdCopyContext& ctx) {
    ctx.progress = [](uint16_t kind, uint32_t, uint32_t total) {
      // Step events are dropped, and the others are kept as "kind:total": "1:14" announces
      // fourteen steps, "3:0" closes the run.
      if (kind != BD_COPY_PROGRESS_STEP) steps.push_back(std::to_string(kind) + ":" + std::to_string(total));
    };
  });
  EXPECT_EQ(c.cancelled, 0);
  // Twice the seven objects of the copied classes.
  EXPECT_EQ(steps, (std::vector<std::string>{"1:14", "3:0"}));
  bd_copy_end(&c);
  // 1 projet + 2 modele + 3 valeurs + 1 note = 7; the sample's mot is not in the list and stays
  // behind.
  EXPECT_EQ(bd_base_object_count(target_), 7u);
  std::vector<BdObjectKey> projets = objects(target_, "projet"), modeles = objects(target_, "modele"),
                           valeurs = objects(target_, "valeurs"), notes = objects(target_, "note");
  ASSERT_EQ(projets.size(), 1u);
  ASSERT_EQ(modeles.size(), 2u);
  ASSERT_EQ(valeurs.size(), 3u);
  ASSERT_EQ(notes.size(), 1u);
  // The project keeps its unique id; the other objects get new ones.
  std::vector<BdObjectKey> source_projet = objects(base_, "projet"), source_modele = objects(base_, "modele");
  EXPECT_EQ(id_text(&projets[0]), id_text(&source_projet[0]));
  EXPECT_NE(id_text(&modeles[0]), id_text(&source_modele[0]));
  EXPECT_EQ(text_in(target_, modeles[0], "modele", "nom"), "M1");
  // The expected handle is that of the target's own project; a link copied unchanged would still
  // hold the source project's handle.
  for (const BdObjectKey& m : modeles) EXPECT_EQ(link_in(target_, m, "modele", "le_projet"), bd_key_handle(&projets[0]));
  // Indices can be compared because the copies are expected in the same extent order as their
  // sources.
  EXPECT_EQ(link_in(target_, valeurs[1], "valeurs", "le_modele"), bd_key_handle(&modeles[1]));
  EXPECT_EQ(link_in(target_, notes[0], "note", "les_valeurs"), bd_key_handle(&valeurs[0]));
  EXPECT_EQ(text_in(target_, valeurs[0], "valeurs", "v_chaine"), "partag\xE9");
  // Marks belong to nobody after the end.
  EXPECT_EQ(bd_obj_mark_get(&source_projet[0]), 0u);
}

// The note is copied alone, so its link to a valeurs object has no counterpart to point to: it
// reads as 0, while the text still arrives.
TEST_F(Copy, ALinkToAnObjectOutsideTheSetIsNullInTheCounterpart) {
  BdCopyContext c = copy({"note"});
  EXPECT_EQ(c.cancelled, 0);
  bd_copy_end(&c);
  std::vector<BdObjectKey> notes = objects(target_, "note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(text_in(target_, notes[0], "note", "contenu"), "une note");
  EXPECT_EQ(link_in(target_, notes[0], "note", "les_valeurs"), 0u);
}

TEST_F(Copy, KnownCounterpartsAreNotCreatedAndMatchedOnesKeepTheirValues) {
  // The target already holds both notes' counterparts: one known, one matched.
  bd_base_select(target_);
  bd_trans_begin();
  BdObjectKey known = make("note", 40);
  put_text(known, "note", "contenu", "avant");
  bd_trans_end();
  bd_base_select(base_);
  BdObjectKey source = objects(base_, "note")[0];
  // The mark on the target's own object decides the outcome: with 0 the source's values replace
  // "avant", with 1 the object keeps it.
  for (uint32_t own_mark : {0u, 1u}) {
    BdCopyContext c = copy({}, 0, [&](BdCopyContext& ctx) {
      bd_copy_add(&ctx, &source, &known);
      bd_obj_mark_set(&known, own_mark);
    });
    EXPECT_EQ(c.cancelled, 0);
    bd_copy_end(&c);
    // Still one note: pairing the source with an existing object creates no second one.
    EXPECT_EQ(objects(target_, "note").size(), 1u);
    EXPECT_EQ(text_in(target_, known, "note", "contenu"), own_mark ? "avant" : "une note");
    bd_base_select(target_);
    bd_trans_begin();
    // Puts the text back so that the second pass starts from "avant" again and not from the "une
    // note" of the first.
    put_text(known, "note", "contenu", "avant");
    bd_trans_end();
    bd_base_select(base_);
  }
}

TEST_F(Copy, MergedTextsPutTheCounterpartsTextFirst) {
  bd_base_select(target_);
  bd_trans_begin();
  BdObjectKey known = make("note", 40);
  put_text(known, "note", "contenu", "avant ");
  BdObjectKey empty = make("note", 41);
  put_text(empty, "note", "contenu", "garde");
  bd_trans_end();
  bd_base_select(base_);
  bd_trans_begin();
  // Created without any text, so merging it has nothing to add and its counterpart keeps "garde".
  BdObjectKey blank = make("note", 42);
  bd_trans_end();
  BdObjectKey source = objects(base_, "note")[0];
  // Merge is 1 here: "avant " followed by "une note" gives "avant une note", where a plain copy
  // would have left only "une note".
  BdCopyContext c = copy({}, 1, [&](BdCopyContext& ctx) {
    bd_copy_add(&ctx, &source, &known);
    bd_copy_add(&ctx, &blank, &empty);
  });
  EXPECT_EQ(c.cancelled, 0);
  bd_copy_end(&c);
  EXPECT_EQ(text_in(target_, known, "note", "contenu"), "avant une note");
  EXPECT_EQ(text_in(target_, empty, "note", "contenu"), "garde");
  MmHandle a = val_text_new("ab"), b = val_text_new("cd");
  // The joined text is a third block and both inputs stay valid, hence the release of all three.
  MmHandle ab = bd_text_concat(a, b);
  EXPECT_STREQ(mm_deref_as<const char>(ab, 0), "abcd");
  for (MmHandle h : {a, b, ab}) mm_release(h, 0);
}

TEST_F(Copy, AnErrorStopsTheRunAndSetsCancelledForTheCallerToReset) {
  static int steps;
  steps = 0;
  BdCopyContext c;
  bd_copy_begin(&c, base_, target_, 0, 0);
  for (const char* name : {"projet", "modele"}) bd_copy_mark_query(&c, cls(name), 0);
  c.progress = [](uint16_t kind, uint32_t, uint32_t) {
    // One project and two models make three objects, so the third step is the last creation and
    // the error strikes before the run can finish.
    EXPECT_NE(kind, BD_COPY_PROGRESS_END);
    // The user cancels the progress dialog at the third object.
    if (kind == BD_COPY_PROGRESS_STEP && ++steps == 3) err_raise(1);
  };
  bd_base_select(target_);
  bd_trans_begin();
  // No err_catch is needed: the run absorbs the raised error and reports it through cancelled,
  // leaving the transaction open for the caller.
  bd_copy_run(&c);
  EXPECT_EQ(c.cancelled, 1);
  EXPECT_EQ(bd_base_current(), target_);
  // The three objects made before the cancel stay in the caller's transaction.
  EXPECT_EQ(bd_base_object_count(target_), 3u);
  // Needs the target to be selected still, as checked above; the reset then discards the three
  // objects.
  bd_trans_reset();
  bd_copy_end(&c);
  EXPECT_EQ(bd_base_object_count(target_), 0u);
}

TEST_F(Copy, ACopyThatLeavesAMandatoryLinkOutsideTheSetIsRefusedByTheCallersCommit) {
  BdCopyContext c;
  bd_copy_begin(&c, base_, target_, 0, 0);
  bd_copy_add(&c, &objects(base_, "valeurs")[0], nullptr);  // its model has no counterpart
  bd_base_select(target_);
  bd_trans_begin();
  bd_copy_run(&c);
  // The run itself succeeds, as cancelled stays 0; the missing mandatory link is found only at the
  // commit, which raises the error caught here.
  ErrCode commit = err_catch([] { bd_trans_end(); });
  bd_copy_end(&c);
  EXPECT_EQ(c.cancelled, 0);
  EXPECT_EQ(commit, BD_ERR_VIOLATIONS);
  // The refused commit leaves nothing of the copied object in the target.
  EXPECT_EQ(objects(target_, "valeurs").size(), 0u);
}

}  // namespace
