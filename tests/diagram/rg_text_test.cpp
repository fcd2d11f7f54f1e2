// Free texts: the in-place edit stores, creates or deletes a text in one
// step (an emptied text goes, an empty new one never comes), Fit sizes a
// text to its widest line and its line count, texts made by other means are
// numbered, given the free-text font and placed, the Free Text Font command
// reaches the right font, and stored texts and faces longer than what holds
// them are read within their blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diagram/rg_text.h"
#include "objectdb/object.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "tests/diagram/diag_fixture.h"
#include "windowing/font.h"
#include "windowing/track.h"

namespace shell_test {
namespace {

// Kept outside the fixture because hit is a plain function and has no fixture to read. SetUp nulls
// it before each test, so a text one test put here is not found by the next.
BdObjectKey g_under{};  // what the hit test finds; null: empty space

int16_t hit(MdocView*, GeoPoint, BdObjectKey* rep, BdObjectKey* kind) {
  if (g_under.null || !bd_key_handle(&g_under)) return 0;
  *rep = g_under;
  shell_read_link(rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), kind);
  return 1;
}

class FreeTexts : public MeasuredView {
 protected:
  void SetUp() override {
    MeasuredView::SetUp();
    g_under = BdObjectKey{};
    g_under.null = 1;
  }
  // With hit in place of the real hit test, g_under and not the point decides which text an edit
  // opens; the point still says where a new text goes.
  StandIn<DiagHitTest> hit_{diag_tool_hit_test, hit};

  // A free text made as Paste and the import make one: its partner only.
  BdObjectKey add_text(const char* text) {
    // The transaction writes no representation; one is there once it has committed, which is why
    // last_rep is asked afterwards.
    expect_committed([&] {
      bd_trans_begin();
      BdObjectKey partner{};
      BdValueRoom value{};
      MmHandle block = val_text_new(text);
      bd_value_set(&value, rg_attr("texte_libre", "texte")->type()->code(), &block);
      bd_cursor_open(rg_query(12), &partner, &v->repres_key, &value);
      bd_trans_end();
    });
    return last_rep();
  }
  // Counts the texte_libre objects linked to the model and not their representations, so a
  // deletion that left the text behind would show here while reps() is empty.
  uint32_t partners() {
    BdIter it{};
    BdObjectKey o{};
    uint32_t n = 0;
    bd_iter_open(&it, 0, &v->repres_key, rg_attr("repres_quills", "les_texte_libre"), &o);
    while (bd_iter_next(&it)) ++n;
    bd_iter_close(&it);
    return n;
  }
  static BdObjectKey partner_of(const BdObjectKey& rep) {
    BdObjectKey kind = kind_of(rep), partner{};
    shell_read_link(&kind, rg_attr("rg_text_libre", "le_texte_libre"), &partner);
    return partner;
  }
  static std::string text_of(const BdObjectKey& rep) {
    // Holds 255 characters and the NUL, so longer texts come back cut; the last test counts on
    // this.
    char buffer[256];
    BdObjectKey p = partner_of(rep);
    shell_read_text(&p, rg_attr("texte_libre", "texte"), buffer, sizeof buffer);
    return buffer;
  }
  static GpFontSpec font_of(const BdObjectKey& rep) {
    BdObjectKey p = partner_of(rep);
    BdValueRoom value{};
    bd_op(bd_consulter, static_cast<const BdValue*>(&p), rg_attr("texte_libre", "fonte"), static_cast<BdValue*>(&value));
    GpFontSpec spec{};
    if (value.null) return spec;
    FontValue f{};
    std::memcpy(&f, value.payload(), sizeof f);
    font_spec_from_value(&spec, f);
    return spec;
  }
  pl::HWND editor() { return pl::GetDlgItem(v->window, WIN_EDITOR_ID); }
  // Ends the edit as the window's editor asks it to.
  void flush() {
    WinEvent e = win_event(FM_FLUSH_TEXTE);
    win_send(v->window, &e);
    driver->settle();
  }
  // Runs a whole edit: open, replace what the editor holds, flush. With g_under null it makes a
  // new text at the point, otherwise it edits that text. A failed ASSERT leaves this helper and
  // not the test that called it.
  void edit(GeoPoint at, const char* typed) {
    ASSERT_EQ(err_catch([&] { diag_begin_text_edit(v, &at, 0); }), 0);
    ASSERT_TRUE(dlg_inplace_is_open(v->window));
    pl::SetWindowText(editor(), typed);
    flush();
    EXPECT_FALSE(dlg_inplace_is_open(v->window));
  }
};

TEST_F(FreeTexts, ANewTextIsCreatedWithTheFreeTextFontAndOnlyWhenSomethingWasTyped) {
  edit(GeoPoint{3000, -3000}, "");
  EXPECT_TRUE(reps().empty()) << "an empty new text is never created";
  EXPECT_EQ(partners(), 0u);

  edit(GeoPoint{3000, -3000}, "Order\r\nlines");
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(text_of(all[0]), "Order\r\nlines");
  EXPECT_TRUE(selected(all[0]));
  EXPECT_NE(numero_of(all[0]), 0u);
  GpFontSpec stored = font_of(all[0]), expected = rg_free_text_font(v);
  EXPECT_STREQ(stored.face, expected.face);
  EXPECT_EQ(stored.size, expected.size);
  GeoRect r = surface(all[0]);
  EXPECT_LT(r.x1, r.x2);
  EXPECT_LT(r.y1, r.y2);
  // One undo has to take away both the representation and its texte_libre; a creation split into
  // two steps would leave one of them.
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(reps().empty()) << "a new text is one undo step";
  EXPECT_EQ(partners(), 0u);
}

// The editor opens wider than what is typed in it; the new text keeps the
// editor's top-left corner and takes the size of its text, as Fit gives it.
TEST_F(FreeTexts, ANewTextsBoxIsTheSizeOfItsText) {
  // One line and two lines, so that both the widest line and the line count have a say in the
  // expected box.
  const char* typed[] = {"Note", "Orders are\r\nchecked daily"};
  GeoPoint at{3000, -3000};
  for (const char* text : typed) {
    edit(at, text);
    BdObjectKey rep = last_rep();
    GeoRect r = surface(rep);
    MmHandle block = mm_alloc(1, static_cast<uint32_t>(std::strlen(text)) + 1);
    std::memcpy(mm_deref(block, 1), text, std::strlen(text) + 1);
    GeoRect e{};
    gp_text_block_extent(v->port, block, font_of(rep), &e);
    mm_release(block, 0);
    // The sides are compared as differences, since the extent has its own origin and the text lies
    // at the point of the edit.
    EXPECT_EQ(r.x2 - r.x1, e.x2 - e.x1) << text;
    EXPECT_EQ(r.y2 - r.y1, e.y2 - e.y1) << text;
    at.y -= 3000;
  }
}

TEST_F(FreeTexts, EditingATextReplacesItsTextAndEmptyingItDeletesIt) {
  BdObjectKey rep = add_text("Customer");
  g_under = rep;
  GeoRect r = surface(rep);
  GeoPoint inside{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
  ASSERT_EQ(err_catch([&] { diag_begin_text_edit(v, &inside, 0); }), 0);
  EXPECT_FALSE(selected(rep)) << "the edited text is deselected";
  EXPECT_EQ(pl::window_text(editor()), "Customer");
  BdObjectKey kind = kind_of(rep);
  EXPECT_EQ(diag_text_being_edited(&kind), 1u) << "left out of repaints while the editor covers it";
  pl::SetWindowText(editor(), "Client");
  flush();
  EXPECT_EQ(diag_text_being_edited(&kind), 0u);
  EXPECT_EQ(text_of(rep), "Client");
  ASSERT_EQ(reps().size(), 1u);

  // g_under still names the text, so the empty string goes to an existing one and deletes it; over
  // empty space the same call would create nothing.
  edit(inside, "");
  EXPECT_TRUE(reps().empty()) << "an emptied text is deleted";
  EXPECT_EQ(partners(), 0u) << "with what it held";
  command(SHELL_CMD_UNDO);
  ASSERT_EQ(reps().size(), 1u) << "the deletion is one undo step";
  // The text is Client and not Customer, so the undo took back the deletion alone and left the
  // earlier replacement.
  EXPECT_EQ(text_of(last_rep()), "Client");
}

TEST_F(FreeTexts, APlacedTextIsCentredAtItsSizeAndFitMeasuresItsWidestLine) {
  BdObjectKey rep = add_text("ab\r\nabcdefgh\r\nabc");
  EXPECT_TRUE(selected(rep));
  EXPECT_NE(numero_of(rep), 0u);
  GeoRect r = surface(rep), w = gp_get_window_rect(v->port);
  // The halved sums are truncated, so the two centres may differ by one unit.
  EXPECT_LE(std::abs((r.x1 + r.x2) / 2 - (w.x1 + w.x2) / 2), 1);
  EXPECT_LE(std::abs((r.y1 + r.y2) / 2 - (w.y1 + w.y2) / 2), 1);

  GpFontSpec font = font_of(rep);
  // The port's font is changed for the measuring and put back before Fit runs, so Fit cannot get
  // the right font from this test's own setting.
  GpFontSpec kept{};
  gp_get_font(v->port, &kept);
  gp_set_font(v->port, &font);
  int32_t first = 0, widest = 0, h = 0;
  gp_text_extent(v->port, "ab", 2, &first, &h);
  gp_text_extent(v->port, "abcdefgh", 8, &widest, &h);
  gp_set_font(v->port, &kept);
  // Without this check a Fit that measured the first line alone could pass, if the lines had the
  // same width.
  ASSERT_GT(widest, first);
  EXPECT_EQ(r.x2 - r.x1, widest);
  EXPECT_EQ(r.y2 - r.y1, 3 * font.line_height);

  expect_committed([&] {
    bd_trans_begin();
    // A box 200 wide and 3000 high that does not come from the text. Its top-left corner is x1 and
    // y2, 1000 and -1000, because y grows upwards; those two must survive the Fit.
    shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{1000, -4000, 1200, -1000});
    bd_trans_end();
  });
  mdoc_batch_command(v, RG_MSG_FIT);
  GeoRect fitted = surface(rep);
  EXPECT_EQ(fitted.x1, 1000) << "Fit keeps the top-left corner";
  EXPECT_EQ(fitted.y2, -1000);
  EXPECT_EQ(fitted.x2 - fitted.x1, widest);
  EXPECT_EQ(fitted.y2 - fitted.y1, 3 * font.line_height);
}

TEST_F(FreeTexts, FreeTextFontWithNothingSelectedChangesTheFontOfTheNextText) {
  auto saved = rap_play_font_dialog;
  rap_play_font_dialog = [](GpFontSpec* spec) -> int16_t {
    gp_font_spec_set(spec, spec->face, 20, GP_STYLE_BOLD);
    return 1;
  };
  rap_playing = 1;
  ErrCode code = err_catch([&] { diag_free_text_font(v); });
  // err_catch gives an error back as a code, so these two lines run in either case. They come
  // before the ASSERT so that a failure does not leave the played dialog in place for later tests.
  rap_playing = 0;
  rap_play_font_dialog = saved;
  ASSERT_EQ(code, 0);
  EXPECT_EQ(v->general_font.size, 20);
  EXPECT_EQ(rg_free_text_font(v).size, 20) << "the diagram's free-text font is written";
  BdObjectKey rep = add_text("Next");
  EXPECT_EQ(font_of(rep).size, 20);
  EXPECT_EQ(font_of(rep).style, GP_STYLE_BOLD);
}

TEST_F(FreeTexts, TextsAndFacesLongerThanWhatHoldsThemAreReadWithinTheirBlocks) {
  BdObjectKey rep = add_text("placeholder");
  // A stored text that fills its block without a NUL, and a face name far
  // longer than a font's face field, as a damaged file could hold them.
  const std::string body(3000, 'x');
  // Exactly 3000 bytes, with no room for a NUL: a reader that looked for one would run past the
  // block, so the length has to come from the block's size.
  MmHandle text = mm_alloc(1, static_cast<uint32_t>(body.size()));
  std::memcpy(mm_deref(text, 1), body.data(), body.size());
  EXPECT_EQ(rg_text_length(text), body.size());
  FontValue font{val_text_new(std::string(60, 'F').c_str()), 12, 0};
  BdObjectKey partner = partner_of(rep);
  expect_committed([&] {
    bd_trans_begin();
    BdValueRoom value{};
    bd_value_set(&value, rg_attr("texte_libre", "texte")->type()->code(), &text);
    bd_op(bd_modifier, static_cast<const BdValue*>(&partner), rg_attr("texte_libre", "texte"),
          static_cast<BdValue*>(&value));
    bd_value_set(&value, VAL_FONTE, &font);
    bd_op(bd_modifier, static_cast<const BdValue*>(&partner), rg_attr("texte_libre", "fonte"),
          static_cast<BdValue*>(&value));
    bd_trans_end();
  });
  GpFontSpec read = font_of(rep);
  EXPECT_EQ(std::strlen(read.face), static_cast<size_t>(GP_FACE_SIZE - 1)) << "the face is cut to its field";
  mdoc_batch_command(v, RG_MSG_FIT);
  GeoRect r = surface(rep);
  EXPECT_GT(r.x2 - r.x1, 0);
  // Makes the window paint the text before it is edited, so that drawing reads the long block too.
  pl::InvalidateRect(v->window, nullptr, 1);
  driver->settle();
  g_under = rep;
  GeoPoint inside{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
  ASSERT_EQ(err_catch([&] { diag_begin_text_edit(v, &inside, 0); }), 0);
  EXPECT_EQ(pl::window_text(editor()), body) << "the editor gets the whole text and no more";
  // Nothing was typed before this flush, so the text should come through the edit unchanged; the
  // cut at 255 below is made by the buffer in text_of.
  flush();
  EXPECT_EQ(text_of(rep), body.substr(0, 255)) << "read back through a buffer of 256";
}

}  // namespace
}  // namespace shell_test
