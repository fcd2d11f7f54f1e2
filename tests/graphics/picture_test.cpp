// Pictures: recording, playing, bounds by mapping mode, damaged blocks; and
// the clipboard with its two format codes, its order and its size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/gp_picture.h"
#include "platform/clip.h"
#include "platform/kernel.h"
#include "platform/metafile.h"
#include "tests/graphics/gp_fixture.h"

using gp_test::Desktop;

namespace {

// Copies the whole block into a vector, so two blocks can be compared byte by byte. The handle
// stays with the caller, who still has to release it.
std::vector<uint8_t> bytes_of(MmHandle h) {
  const auto* b = static_cast<const uint8_t*>(mm_deref(h, 0));
  return {b, b + mm_size(h)};
}

// Makes a new block holding exactly these bytes. The caller owns it and releases it with
// mm_release.
MmHandle block_of(const std::vector<uint8_t>& bytes) {
  MmHandle h = mm_alloc(1, static_cast<uint32_t>(bytes.size()));
  std::memcpy(mm_deref(h, 1), bytes.data(), bytes.size());
  return h;
}

// The closing zero is part of the block: "x" gives two bytes, 'x' and 0.
MmHandle text_block(const std::string& text) {
  return block_of(std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1));
}

// A picture of 20 x 10 mm: a black box over its left half.
MmHandle record_picture() {
  // Coordinates are hundredths of a millimetre, so 2000 by 1000 is the 20 x 10 mm frame and the
  // box painted to x = 1000 ends at its middle.
  GpPictureRequest req{{0, 0, 2000, 1000}, 0};
  MmHandle p = 0;
  // The port gets the address of req as an integer. req must therefore outlive the port, and its
  // picture handle is read only after the port has been closed.
  gp_open_port(&p, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&req));
  gp_paint_rect(p, {0, 0, 1000, 1000});
  gp_close_port(&p);
  return req.picture;
}

// A picture header without bits, as another program might store one.
MmHandle header_only(int16_t mode, int16_t x, int16_t y) {
  // The header is three little-endian words, mode, x and y, and two bytes left zero. Only the low
  // byte of the mode is stored, which is enough for mapping modes up to 8; x and y are written
  // with both bytes.
  std::vector<uint8_t> b(8, 0);
  b[0] = static_cast<uint8_t>(mode);
  b[2] = static_cast<uint8_t>(x);
  b[3] = static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8);
  b[4] = static_cast<uint8_t>(y);
  b[5] = static_cast<uint8_t>(static_cast<uint16_t>(y) >> 8);
  return block_of(b);
}

// Puts data on the clipboard as another program would.
void put_raw(pl::UINT format, const void* data, uint32_t size) {
  // The clipboard must already be open when this is called. The block is filled and unlocked
  // before it is handed over, and it is not freed here, since the clipboard takes it.
  pl::HGLOBAL g = pl::GlobalAlloc(pl::GMEM_MOVEABLE, size);
  std::memcpy(pl::GlobalLock(g), data, size);
  pl::GlobalUnlock(g);
  // A failed assertion returns from this helper only; the calling test goes on.
  ASSERT_NE(pl::SetClipboardData(format, g), 0);
}

class Pictures : public Desktop {
 protected:
  // Empties the clipboard while the desktop still stands, so that what one test put there is not
  // found by the next.
  void TearDown() override {
    gp_clip_open();
    gp_clip_empty();
    gp_clip_close();
    Desktop::TearDown();
  }
};

}  // namespace

TEST_F(Pictures, ARecordedPictureHasItsSizeAndPlaysIntoAnyRectangle) {
  MmHandle pic = record_picture();
  std::vector<uint8_t> b = bytes_of(pic);
  // The header takes 8 bytes, so a picture with anything recorded in it has to be longer.
  ASSERT_GT(b.size(), 8u);
  EXPECT_EQ(b[0], 8) << "MM_ANISOTROPIC";
  GeoRect bounds;
  gp_picture_bounds(pic, &bounds);
  EXPECT_TRUE(geo_rect_equal(bounds, {0, 0, 2000, 1000}));
  // Played at twice its size from the window's bottom-left corner.
  EXPECT_EQ(gp_draw_picture(port, pic, {0, 0, 4000, 2000}), 1);
  // At double size the box is 20 mm wide and 20 mm high. 20 / 25.4 * 96 is 75.6 pixels, hence 76
  // for both the right edge and the height, with a little room for rounding.
  pl::RECT inked = ink(0, 0, gp_test::kScreenW, gp_test::kScreenH);
  EXPECT_NEAR(inked.left, 0, 1);
  EXPECT_NEAR(inked.right, 76, 2) << "the left half of 40 mm at 96 dpi";
  EXPECT_NEAR(inked.bottom - inked.top, 76, 2);
  mm_release(pic, 1);
}

TEST_F(Pictures, PicturesAreNotNestedAndNeedADC) {
  MmHandle pic = record_picture();
  GpPictureRequest req{{0, 0, 1000, 1000}, 0};
  MmHandle rec = 0;
  // The picture port is open while another picture is drawn into it. The call answers 0 instead of
  // raising an error, and the recording can still be closed and its own picture released.
  gp_open_port(&rec, GP_PORT_PICTURE, reinterpret_cast<uintptr_t>(&req));
  EXPECT_EQ(gp_draw_picture(rec, pic, {0, 0, 1000, 1000}), 0);
  gp_close_port(&rec);
  mm_release(req.picture, 1);
  // This port is on the same window but has no device context selected, so drawing raises
  // GP_E_NO_DC, which err_catch turns into a value.
  MmHandle bare = 0;
  gp_open_port(&bare, GP_PORT_WINDOW, window);
  EXPECT_EQ(err_catch([&] { gp_draw_picture(bare, pic, {0, 0, 1000, 1000}); }), GP_E_NO_DC);
  gp_close_port(&bare);
  mm_release(pic, 1);
}

TEST_F(Pictures, DamagedBlocksDrawNothing) {
  // One block is cut inside its header, one ends right after it, and one has nine bytes behind it
  // that are no metafile. The last two have a valid mode and size, so the header alone must not be
  // enough to accept a block.
  std::vector<MmHandle> blocks = {block_of({8, 0, 10}), header_only(8, 100, 100),
                                  block_of({8, 0, 100, 0, 100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9})};
  for (MmHandle b : blocks) {
    GpMetafilePict pict;
    EXPECT_FALSE(gp_picture_to_metafile(b, &pict));
    EXPECT_EQ(gp_draw_picture(port, b, {0, 0, 1000, 1000}), 0);
    mm_release(b, 1);
  }
  // The desktop is searched for black, the colour the recorded box would have left.
  EXPECT_EQ(count(pl::RGB(0, 0, 0)), 0);
}

TEST_F(Pictures, BoundsFollowTheMappingMode) {
  struct Case {
    int16_t mode, x, y;
    int32_t w, h;
  };
  // Sizes in the header's mode turn into hundredths of a millimetre, and an inch is 2540 of them.
  // 1440 twips, 100 LOENGLISH units, 1000 HIENGLISH units and 96 pixels at 96 dpi are each one
  // inch; 100 LOMETRIC units are 10 mm, so 1000. HIMETRIC and anisotropic sizes pass through
  // unchanged.
  const Case cases[] = {
      {pl::MM_TWIPS, 1440, 1440, 2540, 2540}, {pl::MM_LOMETRIC, 100, 50, 1000, 500},
      {pl::MM_HIMETRIC, 123, 456, 123, 456},  {pl::MM_LOENGLISH, 100, 100, 2540, 2540},
      {pl::MM_HIENGLISH, 1000, 1000, 2540, 2540}, {pl::MM_TEXT, 96, 96, 2540, 2540},
      {pl::MM_ANISOTROPIC, 700, 300, 700, 300},
  };
  for (const Case& c : cases) {
    MmHandle b = header_only(c.mode, c.x, c.y);
    GeoRect r;
    gp_picture_bounds(b, &r);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y1, 0);
    EXPECT_NEAR(r.x2, c.w, 1) << "mode " << c.mode;
    EXPECT_NEAR(r.y2, c.h, 1) << "mode " << c.mode;
    mm_release(b, 1);
  }
}

TEST_F(Pictures, APictureAndATextGoThroughTheClipboard) {
  MmHandle pic = record_picture(), text = text_block("Entity: Client");
  gp_clip_open();
  gp_clip_empty();
  // Both blocks stay with the test after they are put: they are compared with what comes back and
  // released at the end.
  EXPECT_NE(gp_clip_put(pic, GP_CLIP_PICTURE), 0);
  EXPECT_NE(gp_clip_put(text, GP_CLIP_TEXT), 0);
  EXPECT_EQ(gp_clip_put(text, 3), 0) << "no format for other codes";
  gp_clip_close();
  EXPECT_TRUE(gp_clip_has_format(GP_CLIP_PICTURE));
  EXPECT_TRUE(gp_clip_has_format(GP_CLIP_TEXT));
  EXPECT_FALSE(gp_clip_has_format(0));

  gp_clip_open();
  // The listing needs the clipboard open and goes on until the call answers 0. Both formats have
  // to turn up, and nothing else.
  std::vector<int16_t> codes;
  for (int16_t code; gp_clip_next_format(&code);) codes.push_back(code);
  EXPECT_EQ(codes.size(), 2u);
  MmHandle got_pic = 0, got_text = 0;
  ASSERT_EQ(gp_clip_get(&got_pic, GP_CLIP_PICTURE), 1);
  ASSERT_EQ(gp_clip_get(&got_text, GP_CLIP_TEXT), 1);
  gp_clip_close();
  // The round trip keeps every byte, the length and the text's closing zero included.
  EXPECT_EQ(bytes_of(got_pic), bytes_of(pic));
  EXPECT_EQ(bytes_of(got_text), bytes_of(text));
  gp_clip_free_data(got_pic);
  gp_clip_free_data(got_text);
  mm_release(pic, 1);
  mm_release(text, 1);
}

TEST_F(Pictures, TheClipboardListsItsFormatsInItsOwnOrder) {
  MmHandle pic = record_picture(), text = text_block("x");
  // Text goes first here, the reverse of the test before.
  gp_clip_open();
  gp_clip_empty();
  gp_clip_put(text, GP_CLIP_TEXT);
  gp_clip_put(pic, GP_CLIP_PICTURE);
  gp_clip_close();
  // Another program's format between them is passed over.
  gp_clip_open();
  const char other[] = "rich";
  // The clipboard is opened again without being emptied, so this format joins the two already
  // there.
  put_raw(2, other, sizeof other);
  // The expected order comes from the platform's own enumeration, filtered to the two known
  // formats, so the test holds the codes to that order without fixing one itself.
  std::vector<int16_t> expect;
  for (pl::UINT f = pl::EnumClipboardFormats(0); f; f = pl::EnumClipboardFormats(f))
    if (f == pl::CF_TEXT || f == pl::CF_METAFILEPICT) expect.push_back(f == pl::CF_TEXT ? GP_CLIP_TEXT : GP_CLIP_PICTURE);
  std::vector<int16_t> codes;
  for (int16_t code; gp_clip_next_format(&code);) codes.push_back(code);
  gp_clip_close();
  EXPECT_EQ(expect.size(), 2u);
  EXPECT_EQ(codes, expect);
  mm_release(pic, 1);
  mm_release(text, 1);
}

TEST_F(Pictures, TextOverTheLimitIsRefused) {
  // The limit itself is still accepted and one byte more is not. The closing zero counts towards
  // the size.
  for (uint32_t size : {GP_CLIP_MAX_BYTES, GP_CLIP_MAX_BYTES + 1}) {
    std::vector<char> text(size, 'a');
    text.back() = '\0';
    gp_clip_open();
    gp_clip_empty();
    put_raw(pl::CF_TEXT, text.data(), size);
    MmHandle got = 0;
    int16_t taken = gp_clip_get(&got, GP_CLIP_TEXT);
    gp_clip_close();
    EXPECT_EQ(taken, size <= GP_CLIP_MAX_BYTES ? 1 : 0) << size;
    if (taken) {
      EXPECT_EQ(mm_size(got), size);
      gp_clip_free_data(got);
    }
  }
}

TEST_F(Pictures, ClipboardPicturesWithoutADefiniteSizeAreRefused) {
  MmHandle pic = record_picture();
  GpMetafilePict pict;
  struct Case {
    int16_t mode, x, y;
    int16_t taken;
  };
  // In the isotropic and anisotropic modes a negative extent gives a ratio and not a size, and a
  // zero extent gives no area. One bad extent is enough: 50 by -1 is refused, while isotropic 100
  // by 100 has a definite size and is taken.
  const Case cases[] = {
      {pl::MM_ISOTROPIC, -100, -100, 0}, {pl::MM_ANISOTROPIC, 0, 50, 0}, {pl::MM_ANISOTROPIC, 50, -1, 0},
      {pl::MM_ISOTROPIC, 100, 100, 1},
  };
  for (const Case& c : cases) {
    // Each round converts the picture anew, because the metafile of the round before went to the
    // clipboard along with its record.
    ASSERT_TRUE(gp_picture_to_metafile(pic, &pict));
    pl::METAFILEPICT mfp{c.mode, c.x, c.y, pict.metafile};
    gp_clip_open();
    gp_clip_empty();
    put_raw(pl::CF_METAFILEPICT, &mfp, sizeof mfp);
    MmHandle got = 0;
    EXPECT_EQ(gp_clip_get(&got, GP_CLIP_PICTURE), c.taken) << c.mode << " " << c.x << " " << c.y;
    gp_clip_close();
    // This runs after refused rounds too, where got was set to 0 beforehand.
    gp_clip_free_data(got);
  }
  // A picture record shorter than its header is refused too.
  gp_clip_open();
  gp_clip_empty();
  // The mode and x are there, but y and the metafile handle are missing.
  uint8_t four[4] = {8, 0, 1, 0};
  put_raw(pl::CF_METAFILEPICT, four, sizeof four);
  MmHandle got = 0;
  EXPECT_EQ(gp_clip_get(&got, GP_CLIP_PICTURE), 0);
  gp_clip_close();
  mm_release(pic, 1);
}
