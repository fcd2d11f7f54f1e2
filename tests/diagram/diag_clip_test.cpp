// Images and the clipboard of a diagram: Paste makes exactly one image or
// free text, centred, alone in the selection and undone in one step, taking
// whichever the clipboard lists first; what cannot be taken beeps; Fit puts
// an image back to its picture's own size; Copy puts a picture of the
// selection, with the text of a single free text and in place of the drawn
// picture the stored one of a single image.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "diagram/diag_clip.h"
#include "diagram/rg_image.h"
#include "diagram/rg_text.h"
#include "diagram/rg_title.h"
#include "graphics/gp_picture.h"
#include "tests/diagram/diag_fixture.h"

namespace shell_test {
namespace {

// A picture of a framed rectangle, w x h hundredths of a millimetre.
MmHandle make_picture(int32_t w, int32_t h) {
  // The port works on this request through its address, and the picture handle is read back from
  // it after gp_close_port, so the request must outlive the port. The caller gets the handle and
  // has to release it.
  GpPictureRequest request{GeoRect{0, 0, w, h}, 0};
  MmHandle port = 0;
  gp_open_port(&port, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&request));
  gp_frame_rect(port, GeoRect{0, 0, w, h});
  gp_close_port(&port);
  return request.picture;
}

// Copies by block size and not up to a zero byte, so binary picture data survives whole. A text
// block comes back with its terminating zero and whatever follows it, which is why a text is
// compared through c_str().
std::string bytes_of(MmHandle block) {
  return std::string(static_cast<const char*>(mm_deref(block, 0)), mm_size(block));
}

// Every paste in these tests starts from real clipboard contents placed by put. Putting a block
// does not end the caller's duty to it: each test still releases its own handle afterwards.
class Clipboard : public MeasuredView {
 protected:
  // Empties the clipboard and puts the blocks under their codes, in order.
  void put(std::initializer_list<std::pair<MmHandle, int16_t>> blocks) {
    // Emptying comes before the first put, so nothing from an earlier step can be pasted by
    // mistake. With an empty list this simply clears the clipboard.
    gp_clip_open();
    gp_clip_empty();
    for (const auto& [block, code] : blocks) EXPECT_NE(gp_clip_put(block, code), 0u);
    gp_clip_close();
  }
  // The clipboard's data of a code ("" and false when it has none).
  bool take(int16_t code, std::string* out) {
    gp_clip_open();
    MmHandle block = 0;
    bool got = gp_clip_get(&block, code) != 0;
    // The bytes are copied out before the data is freed, and both happen while the clipboard is
    // still open. When the code is absent, out keeps what it held before, so callers must test the
    // result first.
    if (got) {
      *out = bytes_of(block);
      gp_clip_free_data(block);
    }
    gp_clip_close();
    return got;
  }
  // Replaces the clipboard's contents with this one text and pastes it straight through
  // mdoc_paste, not through the menu command. The result is the last representation, so it is the
  // new text only if the paste succeeded.
  BdObjectKey add_text(const char* text) {
    MmHandle block = val_text_new(text);
    put({{block, GP_CLIP_TEXT}});
    mm_release(block, 1);
    mdoc_paste(v);
    return last_rep();
  }
  // A representation is the drawn object; its class says nothing of what it shows. The name
  // therefore comes from the kind object it stands for.
  static std::string class_of(const BdObjectKey& rep) {
    BdObjectKey kind = kind_of(rep);
    return bd_obj_class(&kind)->name();
  }
  GeoPoint window_centre() {
    GeoRect w = gp_get_window_rect(v->port);
    return GeoPoint{(w.x1 + w.x2) / 2, (w.y1 + w.y2) / 2};
  }
};

TEST_F(Clipboard, PastingAPictureMakesOneSelectedImageAtItsOwnSizeInOneStep) {
  // A figure already in the diagram lets the test see that the paste leaves it unselected and that
  // the undo takes away the image but not the figure.
  BdObjectKey figure = add_figure(RG_FIGURE_RECTANGLE, GeoRect{1000, -3000, 3000, -1000});
  MmHandle picture = make_picture(4000, 2000);
  GeoRect own{};
  // The bounds are read while the test still holds the picture, since the handle is released
  // before the paste.
  gp_picture_bounds(picture, &own);
  put({{picture, GP_CLIP_PICTURE}});
  mm_release(picture, 1);
  command(SHELL_CMD_PASTE);
  std::vector<BdObjectKey> all = reps();
  ASSERT_EQ(all.size(), 2u) << "exactly one representation more";
  BdObjectKey image = all.back();
  EXPECT_EQ(class_of(image), "rg_image");
  EXPECT_TRUE(selected(image));
  EXPECT_FALSE(selected(figure)) << "the image is alone in the selection";
  EXPECT_NE(numero_of(image), 0u);
  GeoRect r = surface(image);
  EXPECT_EQ(r.x2 - r.x1, own.x2 - own.x1);
  EXPECT_EQ(r.y2 - r.y1, own.y2 - own.y1);
  GeoPoint c = window_centre();
  // Both centres are halved in whole units, so an odd width or height can shift them by one. A
  // width of 4001 from 0 gives 2000, not 2000.5.
  EXPECT_LE(std::abs((r.x1 + r.x2) / 2 - c.x), 1);
  EXPECT_LE(std::abs((r.y1 + r.y2) / 2 - c.y), 1);
  BdObjectKey kind = kind_of(image), partner{};
  shell_read_link(&kind, rg_attr("rg_image", "le_image"), &partner);
  ASSERT_FALSE(partner.null);
  EXPECT_EQ(shell_read_number(&partner, rg_attr("image", "categorie"), nullptr), RG_IMAGE_PICTURE);
  GeoRect kept{};
  // The image object holds a rectangle of its own beside the representation's surface. Checking
  // two opposite corners shows that the paste wrote the same place to both.
  shell_read_rect(&kind, rg_attr("rg_image", "surf"), &kept);
  EXPECT_EQ(kept.x1, r.x1);
  EXPECT_EQ(kept.y2, r.y2);
  RgCodeMessage outline{RG_MSG_CAN_OUTLINE};
  EXPECT_EQ(rg_send(&kind, &outline), 0) << "images are never outlined";

  command(SHELL_CMD_UNDO);
  all = reps();
  ASSERT_EQ(all.size(), 1u) << "one undo removes the image";
  EXPECT_EQ(bd_key_handle(&all[0]), bd_key_handle(&figure));
}

TEST_F(Clipboard, FitPutsAResizedImageBackToItsPictureAroundTheSameCentre) {
  MmHandle picture = make_picture(3000, 1500);
  put({{picture, GP_CLIP_PICTURE}});
  mm_release(picture, 1);
  mdoc_paste(v);
  BdObjectKey image = last_rep();
  GeoRect natural = surface(image);
  expect_committed([&] {
    bd_trans_begin();
    // Makes the image 1000 by 4000, a shape unlike the picture's 2 to 1. Its centre is ((1000 +
    // 2000) / 2, (-5000 - 1000) / 2) = (1500, -3000), which Fit must keep while it restores the
    // size.
    shell_write_rect(&image, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{1000, -5000, 2000, -1000});
    bd_trans_end();
  });
  mdoc_batch_command(v, RG_MSG_FIT);
  GeoRect r = surface(image);
  EXPECT_EQ(r.x2 - r.x1, natural.x2 - natural.x1);
  EXPECT_EQ(r.y2 - r.y1, natural.y2 - natural.y1);
  EXPECT_EQ((r.x1 + r.x2) / 2, 1500);
  EXPECT_EQ((r.y1 + r.y2) / 2, -3000);
}

TEST_F(Clipboard, PasteTakesWhicheverTheClipboardListsFirst) {
  struct Case {
    bool text_first;
    const char* kind;
  } cases[] = {{true, "rg_text_libre"}, {false, "rg_image"}};
  // Both formats are on the clipboard in both rounds and just their order differs, so the outcome
  // can't come from one of them being absent. The first round's object stays in the diagram, hence
  // the count relative to before.
  for (const Case& c : cases) {
    MmHandle picture = make_picture(2000, 2000), text = val_text_new("Invoice");
    if (c.text_first) put({{text, GP_CLIP_TEXT}, {picture, GP_CLIP_PICTURE}});
    else put({{picture, GP_CLIP_PICTURE}, {text, GP_CLIP_TEXT}});
    mm_release(picture, 1);
    mm_release(text, 1);
    size_t before = reps().size();
    mdoc_paste(v);
    ASSERT_EQ(reps().size(), before + 1) << c.kind;
    EXPECT_EQ(class_of(last_rep()), c.kind);
  }
}

TEST_F(Clipboard, APastedTextIsNumberedCentredAndSelectedInOneStep) {
  BdObjectKey text = add_text("Order line");
  ASSERT_EQ(reps().size(), 1u);
  EXPECT_EQ(class_of(text), "rg_text_libre");
  EXPECT_TRUE(selected(text));
  EXPECT_NE(numero_of(text), 0u);
  GeoRect r = surface(text);
  GeoPoint c = window_centre();
  EXPECT_GT(r.x2 - r.x1, 0);
  EXPECT_LE(std::abs((r.x1 + r.x2) / 2 - c.x), 1);
  EXPECT_LE(std::abs((r.y1 + r.y2) / 2 - c.y), 1);
  command(SHELL_CMD_UNDO);
  EXPECT_TRUE(reps().empty()) << "one undo removes the pasted text";
}

// Pastes land where the user last clicked in the window, and a paste after
// a paste lies beside the one before: two pasted objects never lie on each
// other. A click outside the visible part is not taken.
TEST_F(Clipboard, PastesLandWhereTheUserClickedAndNeverOnEachOther) {
  // The halving matches window_centre, so both sides of a comparison round in the same way.
  auto centre_of = [](const GeoRect& r) { return GeoPoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2}; };
  win_activate(v->window);
  driver->settle();
  BdObjectKey first = add_text("Order line");
  GeoPoint c = window_centre();
  EXPECT_LE(std::abs(centre_of(surface(first)).x - c.x), 1) << "no click yet: the window's centre";
  BdObjectKey second = add_text("Order line");
  // The intersection's result is what counts here; overlap merely receives the rectangle and is
  // never read.
  GeoRect overlap{};
  EXPECT_FALSE(geo_rect_intersect(&overlap, surface(first), surface(second))) << "the second beside the first";

  GeoRect w = gp_get_window_rect(v->port);
  // A quarter of the way in from x1 and back from y2: in a window 8000 wide that is 2000 from the
  // edge, while the centre is at 4000. An image that ignored the click would miss this point by
  // far more than the tolerance of 1.
  GeoPoint clicked{w.x1 + (w.x2 - w.x1) / 4, w.y2 - (w.y2 - w.y1) / 4};
  click_at(clicked);
  MmHandle picture = make_picture(1000, 600);
  put({{picture, GP_CLIP_PICTURE}});
  mm_release(picture, 1);
  command(SHELL_CMD_PASTE);
  BdObjectKey image = last_rep();
  EXPECT_EQ(class_of(image), "rg_image");
  GeoPoint at = centre_of(surface(image));
  EXPECT_LE(std::abs(at.x - clicked.x), 1);
  EXPECT_LE(std::abs(at.y - clicked.y), 1);
  BdObjectKey after = add_text("Order line");
  EXPECT_FALSE(geo_rect_intersect(&overlap, surface(image), surface(after))) << "the next paste beside it";
  // Stepping aside from the previous paste must not push the object out of the window; a partial
  // overlap with the window is enough to pass.
  EXPECT_TRUE(geo_rect_intersect(&overlap, surface(after), w)) << "still in sight";
}

TEST_F(Clipboard, WhatCannotBeTakenBeepsAndChangesNothing) {
  // Ten characters past the limit make the text too long to take, and the empty text covers the
  // other end of the range.
  std::string big(GP_CLIP_MAX_BYTES + 10, 'x');
  MmHandle huge = val_text_new(big.c_str()), empty = val_text_new("");
  for (MmHandle block : {huge, empty}) {
    put({{block, GP_CLIP_TEXT}});
    // The count is taken anew for each block, so each refused paste must beep exactly once.
    unsigned beeps = driver->beeps();
    mdoc_paste(v);
    EXPECT_EQ(driver->beeps(), beeps + 1);
    EXPECT_TRUE(reps().empty());
  }
  mm_release(huge, 1);
  mm_release(empty, 1);
}

TEST_F(Clipboard, CopyPutsTheTextOfOneFreeTextAndOnlyAPictureOfTwo) {
  BdObjectKey first = add_text("Customer");
  command(SHELL_CMD_COPY);
  std::string text, picture;
  ASSERT_TRUE(take(GP_CLIP_TEXT, &text));
  EXPECT_EQ(std::string(text.c_str()), "Customer");
  EXPECT_TRUE(take(GP_CLIP_PICTURE, &picture));

  BdObjectKey second = add_text("Supplier");
  // Pasting the second text leaves it alone in the selection, so both have to be selected again
  // before the copy.
  set_selected({first, second}, true);
  command(SHELL_CMD_COPY);
  EXPECT_FALSE(take(GP_CLIP_TEXT, &text)) << "two texts give no text";
  ASSERT_TRUE(take(GP_CLIP_PICTURE, &picture));
  // The drawn strings stand as plain bytes in the picture data, so a byte search is enough to
  // prove that both texts were drawn.
  EXPECT_NE(picture.find("Customer"), std::string::npos) << "the picture draws both";
  EXPECT_NE(picture.find("Supplier"), std::string::npos);
  EXPECT_EQ(gp_port_kind(v->port), GP_PORT_WINDOW) << "the view has its own port back";
}

TEST_F(Clipboard, CopyOfOneImagePutsItsOwnPicture) {
  MmHandle picture = make_picture(2500, 1200);
  // The header is left out of the comparison, so the copy may carry a different one; the bytes
  // after it must match exactly.
  std::string own = bytes_of(picture).substr(GP_PICTURE_HEADER);
  put({{picture, GP_CLIP_PICTURE}});
  mm_release(picture, 1);
  mdoc_paste(v);
  // The pasted picture is still on the clipboard. Without clearing it, a copy that did nothing
  // would pass, because take would find the test's own block.
  put({});
  mdoc_copy_selection(v);
  std::string copied;
  ASSERT_TRUE(take(GP_CLIP_PICTURE, &copied));
  EXPECT_NE(copied.find(own), std::string::npos) << "the stored picture, not a redrawn one";
}

TEST_F(Clipboard, AnImageAFreeTextAndATitleBlockEachPaintThemselves) {
  // Settling first lets pending painting finish before the screenshot. The file's bytes are then
  // compared whole, so a difference shows that something new was painted, not what it looks like.
  auto screen = [&](const char* name) {
    driver->settle();
    std::string path = testing::TempDir() + name + ".png";
    EXPECT_TRUE(driver->screenshot(path));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  v->normal_size[0] = v->normal_size[1] = 1;
  std::string empty = screen("kinds_empty");
  MmHandle picture = make_picture(2500, 1500);
  put({{picture, GP_CLIP_PICTURE}});
  mm_release(picture, 1);
  mdoc_paste(v);
  std::string with_image = screen("kinds_image");
  EXPECT_NE(with_image, empty);
  BdObjectKey text = add_text("Free text\r\non two lines");
  expect_committed([&] {
    bd_trans_begin();
    // Gives the text a known area of 2800 by 1000.
    shell_write_rect(&text, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), GeoRect{600, -2400, 3400, -1400});
    bd_trans_end();
  });
  std::string with_text = screen("kinds_text");
  EXPECT_NE(with_text, with_image);
  GeoPoint at{6500, -7000};
  expect_committed([&] { rg_title_block_add(v, &at); });
  // Each screenshot is compared with the one just before it, so every object must change the
  // picture by itself; comparing with the empty screen would let the image's painting hide a later
  // one that draws nothing.
  EXPECT_NE(screen("kinds_title_block"), with_text);
}

}  // namespace
}  // namespace shell_test
