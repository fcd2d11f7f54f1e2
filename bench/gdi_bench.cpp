// The GDI against Cairo used directly, on the same 1024 x 768 framebuffer
// kind: 10,000 rectangles (outline and fill), 10,000 lines and 10,000 text
// runs each. Prints layer / Cairo for each; the goal is at most 1.5.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <map>
#include <string>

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

void BM_LayerRects(benchmark::State& state) {
  HDC dc = layer().dc;
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      int x = coord(i, kW - 60), y = coord(i * 3, kH - 40);
      Rectangle(dc, x, y, x + 60, y + 40);
    }
}

void BM_CairoRects(benchmark::State& state) {
  cairo_t* cr = direct().cr;
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      int x = coord(i, kW - 60), y = coord(i * 3, kH - 40);
      cairo_rectangle(cr, x + 1, y + 1, 58, 38);
      cairo_set_source_rgb(cr, 1, 0.94, 0.78);
      cairo_fill(cr);
      cairo_rectangle(cr, x + 0.5, y + 0.5, 59, 39);
      cairo_set_source_rgb(cr, 0, 0, 0.5);
      cairo_stroke(cr);
    }
}

void BM_LayerLines(benchmark::State& state) {
  HDC dc = layer().dc;
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      MoveTo(dc, coord(i, kW), coord(i * 3, kH));
      LineTo(dc, coord(i * 5, kW), coord(i * 11, kH));
    }
}

void BM_CairoLines(benchmark::State& state) {
  cairo_t* cr = direct().cr;
  cairo_set_source_rgb(cr, 0, 0, 0.5);
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      cairo_move_to(cr, coord(i, kW) + 0.5, coord(i * 3, kH) + 0.5);
      cairo_line_to(cr, coord(i * 5, kW) + 0.5, coord(i * 11, kH) + 0.5);
      cairo_stroke(cr);
    }
}

void BM_LayerText(benchmark::State& state) {
  HDC dc = layer().dc;
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) TextOut(dc, coord(i, kW - 100), coord(i * 3, kH - 20), kText, sizeof kText - 1);
}

void BM_CairoText(benchmark::State& state) {
  cairo_t* cr = direct().cr;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) {
      cairo_move_to(cr, coord(i, kW - 100), coord(i * 3, kH - 20) + 10);
      cairo_show_text(cr, kText);
    }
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
  for (const char* what : {"Rects", "Lines", "Text"}) {
    double ours = reporter.times[std::string("BM_Layer") + what];
    double ref = reporter.times[std::string("BM_Cairo") + what];
    if (ours > 0 && ref > 0) std::printf("%-5s layer / cairo = %.2f (goal <= 1.5)\n", what, ours / ref);
  }
  benchmark::Shutdown();
  return 0;
}
