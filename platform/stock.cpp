/*
 * Makes the predefined objects on demand and remembers their handles: stock objects by index,
 * system cursors and icons by id, resource icons by instance and name. With instance 0, LoadCursor
 * and LoadIcon go to the built-in drawings; otherwise they go through icon_resource_hook. The
 * default hook and resource_bitmap both find, load and lock a resource, decode it into an image,
 * and then unlock and free it. Resource bitmaps are not remembered, so each call makes a new one.
 * Cursors and icons end up as a mask surface and an image surface in the icon table.
 */
#include "platform/stock.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/gdi_impl.h"
#include "platform/icontemplate.h"
#include "platform/resource.h"

namespace pl {

using namespace gdi;

namespace {

// The size of the handle array in stock_object, which refuses indexes outside 0 to 18; a higher
// index needs a larger count here.
constexpr int kStockCount = 19;

HGDIOBJ make_font(int height, int weight, uint8_t charset, uint8_t pitch, const char* face) {
  LOGFONT lf;
  lf.lfHeight = static_cast<int16_t>(height);
  lf.lfWeight = static_cast<int16_t>(weight);
  lf.lfCharSet = charset;
  lf.lfPitchAndFamily = pitch;
  // A face name too long for the field is cut and still gets its NUL.
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  return add_object({FontObj{lf}});
}

// The menu arrow as text art, 'X' black on white: a monochrome bitmap, so
// that a block transfer paints it in the destination's text colour.
constexpr int kMenuArrowWidth = 8;
constexpr std::array<const char*, 7> kMenuArrow = {"X", "XX", "XXX", "XXXX", "XXX", "XX", "X"};

HBITMAP menu_arrow_bitmap() {
  // Rows are padded to 16 bits: (8 + 15) / 16 = 1 word, so each row takes two bytes although its 8
  // pixels fill only one.
  constexpr int kRowWords = (kMenuArrowWidth + 15) / 16;
  std::array<uint8_t, kRowWords * 2 * kMenuArrow.size()> bits;
  // A set bit is white, so the art only has to clear bits, and the padding byte stays set.
  bits.fill(0xFF);
  // The leftmost pixel is the highest bit of its byte: the row "XXX" clears 0x80, 0x40 and 0x20
  // and leaves 0x1F.
  for (size_t y = 0; y < kMenuArrow.size(); ++y)
    for (int x = 0; kMenuArrow[y][x]; ++x)
      if (kMenuArrow[y][x] == 'X') bits[y * kRowWords * 2 + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  return CreateBitmap(kMenuArrowWidth, static_cast<int>(kMenuArrow.size()), 1, 1, bits.data());
}

HGDIOBJ make_stock(int index) {
  auto brush = [](COLORREF c) { return CreateSolidBrush(c); };
  switch (index) {
    case WHITE_BRUSH: return brush(RGB(255, 255, 255));
    case LTGRAY_BRUSH: return brush(RGB(192, 192, 192));
    case GRAY_BRUSH: return brush(RGB(128, 128, 128));
    case DKGRAY_BRUSH: return brush(RGB(64, 64, 64));
    case BLACK_BRUSH: return brush(RGB(0, 0, 0));
    case NULL_BRUSH: {
      LOGBRUSH lb;
      lb.lbStyle = BS_NULL;
      return CreateBrushIndirect(&lb);
    }
    case WHITE_PEN: return CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    case BLACK_PEN: return CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
    case NULL_PEN: return CreatePen(PS_NULL, 0, 0);
    case OEM_FIXED_FONT: return make_font(12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN, "Terminal");
    case ANSI_FIXED_FONT: return make_font(-13, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier");
    case ANSI_VAR_FONT: return make_font(-11, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "Helv");
    // The two indexes share one description, but stock_object keeps a separate handle for each.
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: return make_font(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System");
    case SYSTEM_FIXED_FONT: return make_font(-13, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier");
    case kStockDefaultBitmap: return CreateBitmap(1, 1, 1, 1, nullptr);
    case kStockMenuArrow: return menu_arrow_bitmap();
    // A 0 is not remembered as made, so stock_object comes here again at the next request for that
    // index.
    default: return 0;
  }
}

// Cursors as text art on a 32 x 32 canvas: '.' transparent, 'X' black,
// 'O' white, '~' inverts the screen.
struct Art {
  uint16_t id;
  int hot_x, hot_y;
  // An unused row must be written as "", because a row left out would be a null pointer and
  // icon_from_art reads the first character of each. A row may be shorter than the canvas; the
  // rest stays transparent.
  std::array<const char*, 20> rows;
};

const Art kCursors[] = {
    {32512, 0, 0, {"X", "XX", "XOX", "XOOX", "XOOOX", "XOOOOX", "XOOOOOX", "XOOOOOOX", "XOOOOOOOX",
                   "XOOOOOOOOX", "XOOOOOXXXXX", "XOOXOOX", "XOX.XOOX", "XX..XOOX", "X....XOOX",
                   ".....XOOX", "......XOOX", "......XOOX", ".......XX", ""}},
    {32513, 4, 8, {"XXX.XXX", "...X", "...X", "...X", "...X", "...X", "...X", "...X", "...X", "...X",
                   "...X", "...X", "...X", "...X", "...X", "XXX.XXX", "", "", "", ""}},
    {32514, 6, 9, {"XXXXXXXXXXXXX", "XOOOOOOOOOOOX", ".XOOOOOOOOOX", ".XOXOXOXOXOX", "..XOXOXOXOX",
                   "...XOXOXOX", "....XOXOX", ".....XOX", ".....XOX", "....XOOOX", "...XOOXOOX",
                   "..XOOOOOOOX", ".XOOOOXOOOOX", ".XOOOXOXOOOX", "XOOXOXOXOXOOX", "XXXXXXXXXXXXX",
                   "", "", "", ""}},
    {32515, 7, 7, {".......X", ".......X", ".......X", ".......X", ".......X", ".......X", ".......X",
                   "XXXXXXX.XXXXXXX", ".......X", ".......X", ".......X", ".......X", ".......X",
                   ".......X", ".......X", "", "", "", "", ""}},
};

constexpr int kIconSide = 32;

HICON icon_from_art(const Art& art) {
  // The starting surfaces, white mask and black image, leave the screen as it is. 'X' clears the
  // mask for black, 'O' clears it and whitens the image for white, and '~' whitens only the image,
  // which inverts the screen by exclusive or. Any other character changes nothing.
  auto mask = std::make_shared<Surface>(kIconSide, kIconSide, true, kWhitePixel);
  auto image = std::make_shared<Surface>(kIconSide, kIconSide, false, 0);
  for (int y = 0; y < static_cast<int>(art.rows.size()); ++y) {
    const char* row = art.rows[static_cast<size_t>(y)];
    for (int x = 0; row[x] && x < kIconSide; ++x) {
      char c = row[x];
      if (c == 'X' || c == 'O') mask->row(y)[x] = 0;
      if (c == 'O' || c == '~') image->row(y)[x] = kWhitePixel;
    }
  }
  return icons().add(IconObj{std::move(mask), std::move(image), art.hot_x, art.hot_y});
}

// The system icons are drawn with the layer's own figures: a disc or a
// triangle in the icon's colour and a white or black mark on it.
HICON system_icon(uint16_t id) {
  // Both bitmaps are drawn through one memory DC, which holds one of them at a time.
  HBITMAP image = CreateBitmap(kIconSide, kIconSide, 1, 24, nullptr);
  HBITMAP mask = CreateBitmap(kIconSide, kIconSide, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(0);
  // The null pen leaves out the outlines, so the figures are brush fill alone.
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  HBRUSH shape_brush;
  switch (id) {
    case 32513: shape_brush = CreateSolidBrush(RGB(255, 0, 0)); break;
    case 32514: shape_brush = CreateSolidBrush(RGB(0, 128, 0)); break;
    case 32515: shape_brush = CreateSolidBrush(RGB(255, 255, 0)); break;
    case 32516: shape_brush = CreateSolidBrush(RGB(0, 0, 255)); break;
    default: shape_brush = CreateSolidBrush(RGB(255, 255, 255)); break;
  }
  const POINT triangle[] = {{16, 1}, {31, 30}, {1, 30}};
  // One function draws the figure into the mask and into the image, so that the two cover the same
  // pixels. It puts the previous brush back, which leaves shape_brush unselected when it is
  // deleted below.
  auto shape = [&](HBRUSH brush) {
    HGDIOBJ old = SelectObject(dc, brush);
    if (id == 32515)
      Polygon(dc, triangle, 3);
    else if (id == 32512)
      Rectangle(dc, 2, 4, 31, 29);
    else
      Ellipse(dc, 1, 1, 32, 32);
    SelectObject(dc, old);
  };
  // The mask: white everywhere, black under the shape.
  SelectObject(dc, mask);
  PatBlt(dc, 0, 0, kIconSide, kIconSide, WHITENESS);
  shape(GetStockObject(BLACK_BRUSH));
  SelectObject(dc, image);
  shape(shape_brush);
  // Black marks go on the yellow triangle and the white window, white marks on the red, green and
  // blue discs.
  HBRUSH mark = GetStockObject(id == 32515 || id == 32512 ? BLACK_BRUSH : WHITE_BRUSH);
  // There is room for three bars. The question mark fills all three and draws its fourth part, the
  // stem, on its own further down.
  RECT bars[3];
  int n = 0;
  switch (id) {
    case 32513: bars[n++] = {9, 14, 23, 18}; break;
    case 32514: bars[n++] = {11, 7, 21, 10}, bars[n++] = {18, 10, 21, 17}, bars[n++] = {14, 22, 18, 26}; break;
    case 32515: bars[n++] = {14, 9, 18, 21}, bars[n++] = {14, 23, 18, 27}; break;
    case 32516: bars[n++] = {14, 7, 18, 11}, bars[n++] = {14, 13, 18, 26}; break;
    default: bars[n++] = {2, 4, 31, 9}; break;
  }
  for (int i = 0; i < n; ++i) FillRect(dc, &bars[i], mark);
  if (id == 32514) {
    RECT stem{14, 15, 18, 20};
    FillRect(dc, &stem, mark);
  }
  SelectObject(dc, old_pen);
  // The DC goes before the bitmaps, because image is still selected into it.
  DeleteDC(dc);
  DeleteObject(shape_brush);
  // The icon takes its own references to both surfaces, so the pixels outlive the bitmaps deleted
  // below. The hot spot is the centre, (16, 16).
  IconObj icon{object_as<BitmapObj>(mask)->surface, object_as<BitmapObj>(image)->surface, kIconSide / 2,
               kIconSide / 2};
  DeleteObject(mask);
  DeleteObject(image);
  return icons().add(std::move(icon));
}

// An icon or cursor from its resource bytes (icontemplate.h): the mask bit
// 1 keeps the screen, and the colour is then combined with it by exclusive
// or, exactly as the AND mask and XOR image of DrawIcon combine.
HICON icon_from_template(const IconImage& img) {
  auto mask = std::make_shared<Surface>(img.width, img.height, true, 0);
  auto image = std::make_shared<Surface>(img.width, img.height, false, 0);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      size_t i = static_cast<size_t>(y) * img.width + x;
      mask->row(y)[x] = img.mask[i] ? kWhitePixel : 0;
      // The AND holds the index at IMG_COLOUR_COUNT - 1 or below, whatever the resource contains.
      // It leaves valid indexes unchanged as long as that count is a power of two.
      image->row(y)[x] = kStandardColours[img.colour[i] & (IMG_COLOUR_COUNT - 1)];
    }
  return icons().add(IconObj{std::move(mask), std::move(image), img.hot_x, img.hot_y});
}

// Loads ICON and CURSOR resources, once each; 0 when the resource is missing.
HICON resource_icon_loader(HINSTANCE instance, const char* name, bool cursor) {
  static std::map<std::pair<std::string, bool>, HICON> loaded;
  // A numeric name is spelled as its "#id" text, so id 7 and the string "#7" of instance 3 share
  // the key "3:#7". The cursor flag is part of the map key because an icon and a cursor may have
  // the same name.
  std::string key = std::to_string(instance) + ":" +
                    (IS_INTRESOURCE(name) ? std::string("#").append(std::to_string(reinterpret_cast<uintptr_t>(name))) : name);
  // h refers to the map's own slot, so the assignment below also stores the result. The handle is
  // looked up in the icon table before it is reused, so an icon that has left the table is loaded
  // again.
  HICON& h = loaded[{key, cursor}];
  if (icons().get(h)) return h;
  HRSRC res = FindResource(instance, name, MAKEINTRESOURCE(cursor ? RT_CURSOR : RT_ICON));
  HGLOBAL mem = res ? LoadResource(instance, res) : 0;
  const auto* bytes = static_cast<const uint8_t*>(mem ? LockResource(mem) : nullptr);
  IconImage img;
  h = bytes && icon_template_read(bytes, SizeofResource(instance, res), img) ? icon_from_template(img) : 0;
  // Pairs with the load and lock above; without it the resource's use count would grow with each
  // icon read.
  if (mem) {
    UnlockResource(mem);
    FreeResource(mem);
  }
  return h;
}

HICON system_cursor_or_icon(const char* name, bool cursor) {
  // Turning the name into a number first lets MAKEINTRESOURCE(32512) and "#32512" share one
  // handle.
  uint16_t id = resource_numeric_id(name);
  if (!id) return 0;
  // The flag is needed in the key because the ranges overlap: 32513 is the I-beam as a cursor and
  // the red disc as an icon.
  static std::map<std::pair<uint16_t, bool>, HICON> made;
  auto it = made.find({id, cursor});
  if (it != made.end()) return it->second;
  HICON h = 0;
  if (cursor) {
    for (const Art& a : kCursors)
      if (a.id == id) h = icon_from_art(a);
  } else if (id >= 32512 && id <= 32516) {
    h = system_icon(id);
  }
  // Only successes are stored, so unknown ids do not fill the map.
  if (h) made[{id, cursor}] = h;
  return h;
}

// A BITMAP resource as a 24-bit bitmap; 0 when missing or damaged.
HBITMAP resource_bitmap(HINSTANCE instance, const char* name) {
  HRSRC res = FindResource(instance, name, MAKEINTRESOURCE(RT_BITMAP));
  if (!res) return 0;
  HGLOBAL loaded = LoadResource(instance, res);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
  BitmapImage img;
  bool ok = bytes && bitmap_template_read(bytes, SizeofResource(instance, res), img);
  UnlockResource(loaded);
  FreeResource(loaded);
  // The resource is released on both paths before this test, so a damaged bitmap leaves no use or
  // lock behind.
  if (!ok) return 0;
  // 24-bit rows (blue, green, red), each padded to 16 bits.
  size_t row = (img.width * 3u + 1) / 2 * 2;
  // A width of 5 needs 15 bytes and gets rows of 16; a width of 4 needs 12 and gets no padding.
  // Padding bytes stay 0.
  std::vector<uint8_t> bits(row * img.height);
  for (size_t y = 0; y < img.height; ++y)
    for (size_t x = 0; x < img.width; ++x) {
      uint32_t c = kStandardColours[img.colour[y * img.width + x] & (IMG_COLOUR_COUNT - 1)];
      uint8_t* px = &bits[y * row + x * 3];
      // The colour is a 0x00RRGGBB word, so its lowest byte is blue: 0x112233 is stored as 0x33,
      // 0x22, 0x11.
      px[0] = static_cast<uint8_t>(c);
      px[1] = static_cast<uint8_t>(c >> 8);
      px[2] = static_cast<uint8_t>(c >> 16);
    }
  return CreateBitmap(img.width, img.height, 1, 24, bits.data());
}

}  // namespace

// LoadCursor and LoadIcon call this without a null test, so a replacement must be a real function.
IconResourceLoader icon_resource_hook = resource_icon_loader;

HGDIOBJ gdi::stock_object(int index) {
  static std::array<HGDIOBJ, kStockCount> handles{};
  if (index < 0 || index >= kStockCount) return 0;
  HGDIOBJ& h = handles[static_cast<size_t>(index)];
  if (!h) {
    h = make_stock(index);
    // The mark is set once, as the object is made; later calls answer the kept handle and do not
    // touch the object.
    if (GdiObject* o = object(h)) o->stock = true;
  }
  return h;
}

HGDIOBJ GetStockObject(int index) {
  // The limit is tighter than in stock_object: indexes 17 and 18 pass there but are refused here,
  // so they stay within the layer.
  if (index < WHITE_BRUSH || index > SYSTEM_FIXED_FONT) return 0;
  return stock_object(index);
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
  if (instance == 0) return system_cursor_or_icon(name, true);
  return icon_resource_hook(instance, name, true);
}

HBITMAP LoadBitmap(HINSTANCE instance, const char* name) {
  // Only this one name is special. Any other name with instance 0 is looked up as a BITMAP
  // resource, just as with a real instance.
  if (instance == 0 && resource_numeric_id(name) == OBM_MNARROW) return stock_object(kStockMenuArrow);
  return resource_bitmap(instance, name);
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
  if (instance == 0) return system_cursor_or_icon(name, false);
  return icon_resource_hook(instance, name, false);
}

}  // namespace pl
