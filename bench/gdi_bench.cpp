// The GDI against Cairo used directly, on the same 1024 x 768 framebuffer
// kind: 10,000 rectangles (outline and fill), 10,000 lines and 10,000 text
// runs each. Prints layer / Cairo for each; the goal is at most 1.5.
//
// Both sides must draw the same picture, or the times compare different
// work. Each benchmark starts from white and keeps what it drew; at the
// end the two pictures of each kind are compared pixel by pixel. Where
// they differ, the two sides place an edge differently: a one-pixel line
// steps from its start to its end on the layer and covers the pixels whose
// centres lie inside its stroke on Cairo, and the layer's text uses the
// font file's own glyphs at whole-pixel advances where Cairo could place
// a glyph itself. So the tolerance is one pixel of displacement: a pixel
// that differs must find its colour among its eight neighbours in the
// other picture. Measured: the rectangles and the texts are the same pixel
// for pixel; the lines differ in about 3 % of the pixels they ink, each
// within the one pixel. A kind that breaks the tolerance, or leaves a
// picture blank, is reported and fails the run.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/screen.h"
#include "platform/stock.h"

using namespace pl;

namespace {

constexpr int kCount = 10000;
constexpr int kW = 1024, kH = 768;
const char kText[] = "Entity Name 42";

int coord(int i, int m) { return (i * 7919) % m; }

struct Layer {
  Layer() {
    screen_configure({kW, kH, 96});
    std::string missing;
    font_startup(&missing);
    dc = screen_dc_open(0, 0, Region(0, 0, kW, kH));
    pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 128));
    brush = CreateSolidBrush(RGB(255, 240, 200));
    font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
  }
  HDC dc;
  HPEN pen;
  HBRUSH brush;
  HFONT font;
};

struct Direct {
  Direct() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
  }
  ~Direct() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

Layer& layer() {
  static Layer l;
  return l;
}
Direct& direct() {
  static Direct d;
  return d;
}

// What each benchmark drew, by name, in 0x00RRGGBB pixels.
using Picture = std::vector<uint32_t>;
std::map<std::string, Picture>& pictures() {
  static std::map<std::string, Picture> p;
  return p;
}

void clear_layer() {
  RECT all{0, 0, kW, kH};
  FillRect(layer().dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}
void keep_layer(const char* name) {
  Picture& p = pictures()[name];
  p.assign(screen_pixels(), screen_pixels() + kW * kH);
  for (uint32_t& px : p) px &= 0xFFFFFF;
}
void clear_direct() {
  cairo_t* cr = direct().cr;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_restore(cr);
}
void keep_direct(const char* name) {
  cairo_surface_t* s = direct().surface;
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  Picture& p = pictures()[name];
  p.resize(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    std::memcpy(&p[static_cast<size_t>(y) * kW], data + static_cast<ptrdiff_t>(y) * stride, kW * 4);
    for (int x = 0; x < kW; ++x) p[static_cast<size_t>(y) * kW + x] &= 0xFFFFFF;
  }
}

// How two pictures of one kind compare: pixels that differ, those of them
// whose ink (a colour other than white) is not among the other picture's
// 3 x 3 neighbours, and the pixels each inked.
struct Comparison {
  long differ = 0, beyond = 0, inked_a = 0, inked_b = 0;
};
bool near(const Picture& other, int x, int y, uint32_t colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < kW && ny < kH && other[static_cast<size_t>(ny) * kW + nx] == colour) return true;
    }
  return false;
}
Comparison compare(const Picture& a, const Picture& b) {
  Comparison c;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      size_t i = static_cast<size_t>(y) * kW + x;
      c.inked_a += a[i] != 0xFFFFFF;
      c.inked_b += b[i] != 0xFFFFFF;
      if (a[i] == b[i]) continue;
      ++c.differ;
      // Ink, not paper, is what must lie within a pixel of the other side's.
      c.beyond += (a[i] != 0xFFFFFF && !near(b, x, y, a[i])) || (b[i] != 0xFFFFFF && !near(a, x, y, b[i]));
    }
  return c;
}

void BM_LayerRects(benchmark::State& state) {
  HDC dc = layer().dc;
  clear_layer();
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      int x = coord(i, kW - 60), y = coord(i * 3, kH - 40);
      Rectangle(dc, x, y, x + 60, y + 40);
    }
  keep_layer("BM_LayerRects");
}

void BM_CairoRects(benchmark::State& state) {
  cairo_t* cr = direct().cr;
  clear_direct();
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      int x = coord(i, kW - 60), y = coord(i * 3, kH - 40);
      cairo_rectangle(cr, x + 1, y + 1, 58, 38);
      cairo_set_source_rgb(cr, 1, 240 / 255.0, 200 / 255.0);
      cairo_fill(cr);
      cairo_rectangle(cr, x + 0.5, y + 0.5, 59, 39);
      cairo_set_source_rgb(cr, 0, 0, 128 / 255.0);
      cairo_stroke(cr);
    }
  keep_direct("BM_CairoRects");
}

void BM_LayerLines(benchmark::State& state) {
  HDC dc = layer().dc;
  clear_layer();
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      MoveTo(dc, coord(i, kW), coord(i * 3, kH));
      LineTo(dc, coord(i * 5, kW), coord(i * 11, kH));
    }
  keep_layer("BM_LayerLines");
}

void BM_CairoLines(benchmark::State& state) {
  cairo_t* cr = direct().cr;
  cairo_set_source_rgb(cr, 0, 0, 0.5);
  clear_direct();
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      cairo_move_to(cr, coord(i, kW) + 0.5, coord(i * 3, kH) + 0.5);
      cairo_line_to(cr, coord(i * 5, kW) + 0.5, coord(i * 11, kH) + 0.5);
      cairo_stroke(cr);
    }
  keep_direct("BM_CairoLines");
}

void BM_LayerText(benchmark::State& state) {
  HDC dc = layer().dc;
  clear_layer();
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) TextOut(dc, coord(i, kW - 100), coord(i * 3, kH - 20), kText, sizeof kText - 1);
  keep_layer("BM_LayerText");
}

void BM_CairoText(benchmark::State& state) {
  cairo_t* cr = direct().cr;
  cairo_set_source_rgb(cr, 0, 0, 0);
  clear_direct();
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      cairo_move_to(cr, coord(i, kW - 100), coord(i * 3, kH - 20) + 10);
      cairo_show_text(cr, kText);
    }
  keep_direct("BM_CairoText");
}

BENCHMARK(BM_LayerRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoText)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) times[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int result = 0;
  for (const char* what : {"Rects", "Lines", "Text"}) {
    std::string ours_name = std::string("BM_Layer") + what, ref_name = std::string("BM_Cairo") + what;
    double ours = reporter.times[ours_name];
    double ref = reporter.times[ref_name];
    if (ours > 0 && ref > 0) std::printf("%-5s layer / cairo = %.2f (goal <= 1.5)\n", what, ours / ref);
    auto a = pictures().find(ours_name), b = pictures().find(ref_name);
    if (a == pictures().end() || b == pictures().end()) continue;  // filtered out
    Comparison c = compare(a->second, b->second);
    bool same = c.beyond == 0 && c.inked_a > 0 && c.inked_b > 0;
    std::printf("%-5s pixels: %ld inked by the layer, %ld by cairo, %ld differ (%.2f %% of the inked), %ld beyond one pixel%s\n",
                what, c.inked_a, c.inked_b, c.differ, c.inked_a ? 100.0 * c.differ / c.inked_a : 0.0, c.beyond,
                same ? "" : ": NOT THE SAME PICTURE");
    if (!same) result = 1;
  }
  benchmark::Shutdown();
  return result;
}
