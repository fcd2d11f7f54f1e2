// Text: drawing at the baseline, measuring, fitting with word breaks,
// ellipses, word-wrapped text boxes and multi-line text blocks.
//
// Widths are viewport units (hundredths of a millimetre of device size, not
// zoomed); the box routines convert them to world units with the port's
// ratios when they draw. Texts in an OEM font are converted (at most 241
// bytes) before they are measured or drawn. A picture port has no screen of
// its own: it measures on the reference port with the same font spec.
#include <cstring>
#include <string>

#include "graphics/gp.h"
#include "graphics/gp_internal.h"
#include "platform/font.h"
#include "platform/gdi_port_extra.h"
#include "platform/stock.h"

using namespace gp_detail;

namespace {

constexpr const char* kEllipsis = "...";
constexpr const char* kLineEnd = "\r\n";

// The DC holding the port's current font, or 2821.
pl::HDC text_dc(MmHandle port) {
  gp_ensure_font(port);
  return require_dc(port);
}

// The bytes of a text as the current font takes them: the text itself, or
// its conversion for an OEM font.
class FontBytes {
 public:
  FontBytes(bool oem, const char* text, int length) : data_(text), size_(std::max(length, 0)) {
    if (!oem) return;
    size_ = std::min(size_, GP_OEM_TEXT_MAX);
    pl::AnsiToOemBuff(text, converted_, size_);
    data_ = converted_;
  }
  FontBytes(const FontBytes&) = delete;
  FontBytes& operator=(const FontBytes&) = delete;
  const char* data() const { return data_; }
  int size() const { return size_; }

 private:
  const char* data_;
  int size_;
  char converted_[GP_OEM_TEXT_MAX];
};

// The reference port with a picture port's font, or 2821.
MmHandle measuring_port(MmHandle port) {
  MmHandle ref = gp_reference_port();
  if (!ref || ref == port) err_raise(GP_E_NO_DC);
  GpFontSpec s = rec(port).font;
  gp_set_font(ref, &s);
  return ref;
}

// Measures texts in the current font of a port (of the reference port for
// a picture port), as gp_text_extent does: what every measure needs is
// found once, for the many measures of one fitting, while nothing changes
// the port's font.
class Measurer {
 public:
  explicit Measurer(MmHandle port) {
    if (rec(port).kind == GP_PORT_PICTURE) port = measuring_port(port);
    dc_ = text_dc(port);
    const GraphicsPort& p = rec(port);
    hu_per_px_x_ = p.hu_per_px_x;
    line_height_ = p.font.line_height;
    oem_ = p.font.oem;
  }
  int32_t width(const char* text, int length) const {
    FontBytes s(oem_, text, length);
    int16_t px = pl::GetTabbedTextExtent(dc_, s.data(), s.size(), 0, nullptr).cx;
    return gp_fixmul(px + 1, hu_per_px_x_);
  }
  int32_t line_height() const { return line_height_; }

 private:
  pl::HDC dc_;
  int32_t hu_per_px_x_, line_height_;
  bool oem_;
};

int32_t width_of(MmHandle port, const char* text, int length) { return Measurer(port).width(text, length); }

bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Double-byte systems: prefix by prefix, remembering the last word end.
int fit_by_characters(const Measurer& m, const char* text, int length, int32_t max_width, int16_t mode) {
  const char* p = text;
  int fitted = 0, word_end = -1;
  while (p - text < length) {
    const char* next = pl::AnsiNext(p);
    if (next == p) break;
    int n = static_cast<int>(next - text);
    if (m.width(text, n) > max_width) break;
    if (*next == ' ' && *p != ' ') word_end = n;
    fitted = n;
    p = next;
  }
  if (mode == GP_FIT_ANYWHERE || word_end < 0) return fitted;
  if (mode == GP_FIT_WORD)
    while (word_end < length && text[word_end] == ' ') ++word_end;
  return word_end;
}

// The longest prefix that fits, by a secant search on measured widths.
int fit_prefix(const Measurer& m, const char* text, int length, int32_t max_width, int32_t whole) {
  int lo = 0, hi = length;
  int32_t wlo = 0, whi = whole;
  while (hi - lo > 1) {
    int32_t per = (whi - wlo) / (hi - lo);
    int guess = per != 0 ? lo + (max_width - wlo) / per : lo;
    guess = std::clamp(guess, lo + 1, hi - 1);
    int32_t w = m.width(text, guess);
    if (w > max_width) {
      hi = guess;
      whi = w;
    } else {
      lo = guess;
      wlo = w;
    }
  }
  return lo;
}

// Moves a break back to a word end.
int break_at_word(const char* text, int length, int low, int16_t mode) {
  int pos = low;
  if (mode == GP_FIT_WORD) {
    while (pos < length && is_blank(text[pos])) ++pos;
    while (pos > 0 && text[pos - 1] != ' ') --pos;
  } else {
    while (pos > 0 && text[pos] != ' ') --pos;
    while (pos > 0 && text[pos - 1] == ' ') --pos;
  }
  return pos == 0 ? low : pos;
}

int32_t to_world_x(MmHandle port, int32_t v) {
  int32_t vec[2] = {v, 0};
  gp_viewport_to_world_vector(port, vec);
  return vec[0];
}
int32_t to_world_y(MmHandle port, int32_t v) {
  int32_t vec[2] = {0, v};
  gp_viewport_to_world_vector(port, vec);
  return vec[1];
}
int32_t to_viewport_x(MmHandle port, int32_t v) {
  int32_t vec[2] = {v, 0};
  gp_world_to_viewport_vector(port, vec);
  return vec[0];
}

// What the box routines share: the geometry of the lines and a way to draw one.
struct BoxLines {
  int32_t ascent, line_height;  // world units when drawing
  bool convert;                 // widths between world and viewport units
  int16_t align;
  bool whole_words = false;     // a word longer than the line is not broken
};

// The end of the word a fitted line cuts into, when the line holds no word
// end before the cut: the word then takes the line whole.
int whole_word_length(const char* text, int rest, int n) {
  if (n >= rest || text[n] == ' ') return n;
  for (int i = 0; i < n; ++i)
    if (text[i] == ' ') return n;
  while (n < rest && text[n] != ' ') ++n;
  return n;
}

// Lays the text out in word-wrapped lines from r's top edge down; draw_line
// gets each line (start, count) with the pen at its baseline.
template <class DrawLine>
void box_lines(MmHandle port, const GeoRect& r, const char* text, const BoxLines& b, int32_t* y,
               DrawLine&& draw_line) {
  int length = static_cast<int>(std::strlen(text));
  int32_t width = r.x2 - r.x1;
  int32_t avail = b.convert ? to_viewport_x(port, width) : width;
  *y = r.y2;
  int pos = 0;
  for (int index = 0;; ++index) {
    while (pos < length && text[pos] == ' ') ++pos;
    if (index > 0 && pos >= length) return;
    int32_t indent = index > 0 && b.align != GP_ALIGN_CENTRE ? GP_TEXT_INDENT : 0;
    int rest = length - pos;
    int n = gp_text_fit_length(port, text + pos, rest, avail - indent, GP_FIT_WRAP);
    if (b.whole_words) n = whole_word_length(text + pos, rest, n);
    if (n < 1 && rest > 0) n = 1;
    int32_t w = width_of(port, text + pos, n);
    if (b.convert) w = to_world_x(port, w);
    int32_t x = b.align == GP_ALIGN_CENTRE ? r.x1 + (width - w) / 2
                : b.align == GP_ALIGN_LEFT ? r.x1 + indent
                                           : r.x2 - w - indent;
    gp_move_to(port, x, *y - b.ascent);
    draw_line(pos, n);
    *y -= b.line_height;
    pos += n;
  }
}

// The text of a block: up to its NUL or its end.
std::string block_text(MmHandle text) {
  const char* p = static_cast<const char*>(mm_deref(text, 0));
  return std::string(p, strnlen(p, mm_size(text)));
}

// Calls f(start, count) for each line of s split at the line-end string.
template <class F>
void each_line(const std::string& s, F&& f) {
  size_t at = 0;
  for (;;) {
    size_t end = s.find(kLineEnd, at);
    if (!f(at, (end == std::string::npos ? s.size() : end) - at)) return;
    if (end == std::string::npos) return;
    at = end + std::strlen(kLineEnd);
  }
}

}  // namespace

void gp_draw_text(MmHandle port, const char* text, int length) {
  pl::HDC dc = text_dc(port);
  const GraphicsPort& p = rec(port);
  FontBytes s(p.font.oem, text, length);
  int n = s.size();
  pl::POINT at;
  gp_world_to_device_point(port, p.pen_position, &at);
  int x = at.x, y = at.y - to_px_y(p, p.font.ascent);
  int advance;
  if (p.kind == GP_PORT_PICTURE) {
    pl::TextOut(dc, x, y, s.data(), n);
    pl::HDC ref = text_dc(measuring_port(port));
    advance = pl::GetTextExtent(ref, s.data(), n).cx;
  } else {
    if (p.kind == GP_PORT_PRINTER && p.back_mode == GP_BACK_OPAQUE) {
      pl::SIZE ext = pl::GetTabbedTextExtent(dc, s.data(), n, 0, nullptr);
      pl::RECT box = pl::make_rect(x, y, x + ext.cx, y + ext.cy);
      pl::HBRUSH back = pl::CreateSolidBrush(gp_colour_to_gdi(p.background));
      pl::FillRect(dc, &box, back);
      pl::DeleteObject(back);
    }
    advance = pl::TabbedTextOut(dc, x, y, s.data(), n, 0, nullptr, x).cx;
  }
  GeoPoint end;
  gp_device_to_world_point(port, {pl::clamp16(x + advance), at.y}, &end);
  gp_set_pen_position(port, {end.x, rec(port).pen_position.y});
}

void gp_text_extent(MmHandle port, const char* text, int length, int32_t* width, int32_t* height) {
  Measurer m(port);
  *width = m.width(text, length);
  *height = m.line_height();
}

int gp_text_fit_length(MmHandle port, const char* text, int length, int32_t max_width, int16_t mode) {
  length = std::max(length, 0);
  Measurer m(port);
  int32_t whole = m.width(text, length);
  if (whole <= max_width) return length;
  if (gp_non_ansi) return fit_by_characters(m, text, length, max_width, mode);
  int low = fit_prefix(m, text, length, max_width, whole);
  return mode == GP_FIT_ANYWHERE ? low : break_at_word(text, length, low, mode);
}

void gp_draw_text_ellipsis(MmHandle port, const char* text, int length, int32_t max_width) {
  if (width_of(port, text, length) <= max_width) return gp_draw_text(port, text, length);
  int32_t room = max_width - width_of(port, kEllipsis, 3);
  if (room < 0) return;
  gp_draw_text(port, text, gp_text_fit_length(port, text, length, room, GP_FIT_ANYWHERE));
  gp_draw_text(port, kEllipsis, 3);
}

void gp_text_box(MmHandle port, GeoRect* r, const char* text, const GpFontSpec& spec, int32_t* y, int16_t flags,
                 int16_t align) {
  if (flags & GP_BOX_SINGLE) {
    int32_t w, h;
    gp_text_extent(port, text, static_cast<int>(std::strlen(text)), &w, &h);
    if (flags & GP_BOX_AT_ORIGIN) {
      *r = {0, 0, w, h};
      return;
    }
    if (r->x2 - r->x1 < w) {
      int32_t centre = r->x1 + (r->x2 - r->x1) / 2;
      r->x1 = centre - w / 2;
      r->x2 = r->x1 + w;
    }
    r->y1 -= h / 2;
    r->y2 += h / 2;
    *y = r->y1;
    return;
  }
  bool draw = flags & GP_BOX_DRAW;
  BoxLines b{spec.ascent, spec.line_height, draw, align, (flags & GP_BOX_WHOLE_WORDS) != 0};
  if (draw) {
    b.ascent = to_world_y(port, spec.ascent);
    b.line_height = to_world_y(port, spec.line_height);
  }
  bool known = align == GP_ALIGN_CENTRE || align == GP_ALIGN_LEFT || align == GP_ALIGN_RIGHT;
  box_lines(port, *r, text, b, y, [&](int start, int n) {
    if (draw && known) gp_draw_text(port, text + start, n);
  });
}

void gp_text_box_marked(MmHandle port, GeoRect* r, const char* text, const GpFontSpec& spec, int32_t* y,
                        int mark_start, int mark_length, uint16_t mark_style, int16_t flags, int16_t align) {
  if (align != GP_ALIGN_CENTRE && align != GP_ALIGN_LEFT) return;
  bool draw = flags & GP_BOX_DRAW;
  BoxLines b{to_world_y(port, spec.ascent), to_world_y(port, spec.line_height), draw, align,
             (flags & GP_BOX_WHOLE_WORDS) != 0};
  GpFontSpec plain = spec, marked = spec;
  marked.style = mark_style;
  int mark_end = mark_length > 0 ? mark_start + mark_length : mark_start;
  bool switched = false;
  box_lines(port, *r, text, b, y, [&](int start, int n) {
    if (!draw) return;
    // Runs of the line that lie wholly inside or outside the marked range.
    int at = start, end = start + n;
    while (at < end) {
      bool in = at >= mark_start && at < mark_end;
      int stop = in ? std::min(end, mark_end) : (at < mark_start ? std::min(end, mark_start) : end);
      GpFontSpec f = in ? marked : plain;
      gp_set_font(port, &f);
      switched = switched || in;
      gp_draw_text(port, text + at, stop - at);
      at = stop;
    }
  });
  if (switched) {
    GpFontSpec f = plain;
    gp_set_font(port, &f);
  }
}

void gp_draw_text_block(MmHandle port, MmHandle text, const GpFontSpec& spec, const GeoRect& r) {
  std::string s = block_text(text);
  gp_push_state(port);
  try {
    GpFontSpec f = spec;
    gp_set_font(port, &f);
    gp_set_clip_rect(port, &r);
    GpColour fore = gp_get_fore_colour(port);
    gp_set_fore_colour(port, gp_get_back_colour(port));
    gp_paint_rect(port, r);
    gp_set_fore_colour(port, fore);
    int32_t width = to_viewport_x(port, r.x2 - r.x1);
    int32_t ascent = to_world_y(port, f.ascent), line = to_world_y(port, f.line_height);
    int32_t top = r.y2;
    each_line(s, [&](size_t start, size_t count) {
      const char* p = s.data() + start;
      int rest = static_cast<int>(count), pos = 0;
      do {
        int n = gp_text_fit_length(port, p + pos, rest - pos, width, GP_FIT_WORD);
        if (n < 1 && rest - pos > 0) n = 1;
        gp_move_to(port, r.x1, top - ascent);
        gp_draw_text(port, p + pos, n);
        top -= line;
        pos += n;
        if (top < r.y1) return false;
      } while (pos < rest);
      return true;
    });
  } catch (...) {
    gp_pop_state(port);
    throw;
  }
  gp_pop_state(port);
}

void gp_text_block_extent(MmHandle port, MmHandle text, const GpFontSpec& spec, GeoRect* out) {
  std::string s = block_text(text);
  GpFontSpec kept, f = spec;
  gp_get_font(port, &kept);
  gp_set_font(port, &f);
  int32_t widest = 0, height = 0;
  each_line(s, [&](size_t start, size_t count) {
    widest = std::max(widest, width_of(port, s.data() + start, static_cast<int>(count)));
    height += f.line_height;
    return true;
  });
  gp_set_font(port, &kept);
  *out = {0, 0, widest, height};
}
