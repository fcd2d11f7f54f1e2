// What printing needs of a model window: the view's diagram, its stored
// printer and page, its pages, and its objects drawn by their class handlers
// on the printer's port. The page loop itself is the printing layer's
// (graphics/prn.h); the Print and Page Setup commands reach it from here.

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "diagram/diag_paint.h"
#include "diagram/diag_print.h"
#include "graphics/prn.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/prn_dialog.h"

namespace {

MdocView* view_of(void* view) { return static_cast<MdocView*>(view); }

const MetaAttributeRecord* diagram_attr(const char* name) { return mdoc_attr_named(MDOC_C_DIAGRAMME, name); }

// The view's measuring port and zoom while a page loop borrows them.
struct SavedView {
  MdocView* view = nullptr;
  MmHandle port = 0;
  int32_t zoom[2] = {1, 1};
};
SavedView g_saved;

// While a page loop runs, the rows of query 1 over the whole drawing are
// read once and every page of the view's grid handed the rows that meet
// it, in the same order: a page no longer walks every object of the
// diagram. A rectangle that is not one page of the grid is queried as before.
struct PageRow {
  uint32_t kind;
  GeoRect surface;
  int16_t outlined;
  uint8_t has[3];
  GpColour colour[3];
};

struct PageRows {
  MdocView* view = nullptr;
  int32_t width = 0, height = 0, across = 0, down = 0;
  std::vector<PageRow> rows;
  std::vector<std::vector<uint32_t>> on_page;   // column by column, down each column
};
PageRows g_page_rows;

void end_text_edits(void* view) { mdoc_end_text_edits(view_of(view)->base); }

bool colour_printing(void* view) {
  MdocView* v = view_of(view);
  ShellBaseScope base(v->base);
  return shell_read_bool(&v->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_S_COULEUR_IMP)) != 0;
}

// A copy of diagramme.format_imp, else the default printer's record.
MmHandle stored_printer(void* view) {
  MdocView* v = view_of(view);
  ShellBaseScope base(v->base);
  return mdoc_diagram_printer(v->diagram_key);
}

// The chosen printer and its page, in one transaction. The base keeps a
// copy of its own, whose reference the write takes: the job's record stays
// the job's.
void store_page_setup(void* view, MmHandle record, int32_t width, int32_t height) {
  MdocView* v = view_of(view);
  ShellBaseScope base(v->base);
  MmHandle copy = prn_new_printer();
  if (ErrCode code = err_catch([&] { prn_copy_printer(copy, record); })) {
    prn_free_printer(copy);
    err_raise(code);
  }
  const MetaAttributeRecord* format = diagram_attr("format_imp");
  BdValueRoom value{};
  bd_value_set(&value, format->type()->code(), &copy);
  bd_trans_begin();
  bd_op(bd_modifier, static_cast<const BdValue*>(&v->diagram_key), format, static_cast<BdValue*>(&value));
  shell_write_point(&v->diagram_key, diagram_attr("page"), width, height);
  bd_trans_end();
}

void window_title(char* buffer, size_t size, void* view) { mdoc_window_title(buffer, size, view_of(view)); }

void model_file(char* buffer, size_t size, void* view) {
  if (size) buffer[0] = '\0';
  uint32_t index = 0;
  FileRef file = nullptr;
  if (!mdoc_file_list_find(view_of(view)->base, &index, &file) || !file) return;
  char path[FILE_PATH_MAX];
  file_get_path(file, path, sizeof path, 1);
  std::snprintf(buffer, size, "%s", path);
}

void number_text(char* buffer, size_t size, void* view) {
  MdocView* v = view_of(view);
  ShellBaseScope base(v->base);
  uint16_t present = 0;
  uint32_t number = shell_read_number(&v->diagram_key, mdoc_attr(MDOC_A_DIAGRAMME_NUMERO), &present);
  std::string text = present ? std::to_string(number) : std::string();
  std::snprintf(buffer, size, "%s", text.c_str());
}

void pages(void* view, int32_t* across, int32_t* down) {
  *across = view_of(view)->pages[0];
  *down = view_of(view)->pages[1];
}

void save_view(void* view) {
  MdocView* v = view_of(view);
  g_saved = SavedView{v, v->port, {v->zoom[0], v->zoom[1]}};
  g_page_rows = PageRows{};
}

void measure_on(void* view, MmHandle port) {
  MdocView* v = view_of(view);
  v->port = port;
  v->zoom[0] = v->zoom[1] = 1;
}

void restore_view(void* view) {
  MdocView* v = view_of(view);
  if (g_saved.view != v) return;
  v->port = g_saved.port;
  v->zoom[0] = g_saved.zoom[0];
  v->zoom[1] = g_saved.zoom[1];
  g_saved = SavedView{};
  g_page_rows = PageRows{};
}

// Query 1 over the page: the visible objects meeting it, in drawing order.
struct PageVisit {
  PrnRepVisit visit;
  void* context;
};

void query_page(MdocView* v, const GeoRect& r, PrnRepVisit visit, void* context) {
  PageVisit page{visit, context};
  diag_each_object(
      v, r, 1,
      [](void* c, uint32_t kind, const GeoRect& surface, int16_t outlined, const GpColour* fore, const GpColour* back,
         const GpColour* text) {
        const auto* p = static_cast<const PageVisit*>(c);
        p->visit(p->context, PrnRepresentation{kind, surface, static_cast<uint32_t>(outlined), fore, back, text});
      },
      &page);
}


int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void read_page_rows(MdocView* v, int32_t width, int32_t height) {
  PageRows& p = g_page_rows;
  p = PageRows{v, width, height, std::max(v->pages[0], 1), std::max(v->pages[1], 1), {}, {}};
  const GeoRect all{INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX};
  diag_each_object(
      v, all, 1,
      [](void*, uint32_t kind, const GeoRect& surface, int16_t outlined, const GpColour* fore, const GpColour* back,
         const GpColour* text) {
        PageRow row{kind, surface, outlined, {}, {}};
        const GpColour* colours[3] = {fore, back, text};
        for (int i = 0; i < 3; ++i)
          if (colours[i]) {
            row.has[i] = 1;
            row.colour[i] = *colours[i];
          }
        g_page_rows.rows.push_back(row);
      },
      nullptr);
  p.on_page.assign(static_cast<size_t>(p.across) * p.down, {});
  for (uint32_t i = 0; i < p.rows.size(); ++i) {
    const GeoRect& s = p.rows[i].surface;
    // A page meets the surface when their closed rectangles meet: one page
    // more on every side, the exact test made when the page is drawn.
    const int64_t c0 = std::max<int64_t>(0, floor_div(s.x1, width) - 1);
    const int64_t c1 = std::min<int64_t>(p.across - 1, floor_div(s.x2, width));
    const int64_t r0 = std::max<int64_t>(0, floor_div(-int64_t{s.y2}, height) - 1);
    const int64_t r1 = std::min<int64_t>(p.down - 1, floor_div(-int64_t{s.y1}, height));
    for (int64_t c = c0; c <= c1; ++c)
      for (int64_t r = r0; r <= r1; ++r) p.on_page[static_cast<size_t>(c * p.down + r)].push_back(i);
  }
}

bool meets(const GeoRect& s, const GeoRect& r) { return !(s.x2 < r.x1 || s.x1 > r.x2 || s.y2 < r.y1 || s.y1 > r.y2); }

void each_representation(void* view, const GeoRect& r, PrnRepVisit visit, void* context) {
  MdocView* v = view_of(view);
  ShellBaseScope base(v->base);
  const int32_t width = r.x2 - r.x1, height = r.y2 - r.y1;
  if (g_saved.view != v || width <= 0 || height <= 0 || r.x1 % width != 0 || r.y2 % height != 0) {
    query_page(v, r, visit, context);
    return;
  }
  PageRows& p = g_page_rows;
  if (p.view != v || p.width != width || p.height != height) read_page_rows(v, width, height);
  const int64_t c = r.x1 / width, row = -int64_t{r.y2} / height;
  if (c < 0 || c >= p.across || row < 0 || row >= p.down) {
    query_page(v, r, visit, context);
    return;
  }
  for (uint32_t i : p.on_page[static_cast<size_t>(c * p.down + row)]) {
    const PageRow& o = p.rows[i];
    if (!meets(o.surface, r)) continue;
    visit(context, PrnRepresentation{o.kind, o.surface, static_cast<uint32_t>(o.outlined),
                                     o.has[0] ? &o.colour[0] : nullptr, o.has[1] ? &o.colour[1] : nullptr,
                                     o.has[2] ? &o.colour[2] : nullptr});
  }
}

void draw(uint32_t object, const RgDrawMessage& m) {
  diag_draw_kind(object, m.port, *m.rect, static_cast<int16_t>(*m.value), *m.line, *m.fill, *m.text,
                 static_cast<MdocView*>(m.view));
}

}  // namespace

void diag_install_print_services() {
  PrnDiagramServices& s = prn_diagram_services;
  s.end_text_edits = end_text_edits;
  s.colour_printing = colour_printing;
  s.stored_printer = stored_printer;
  s.store_page_setup = store_page_setup;
  s.window_title = window_title;
  s.number_text = number_text;
  s.pages = pages;
  s.save_view = save_view;
  s.measure_on = measure_on;
  s.restore_view = restore_view;
  s.each_representation = each_representation;
  s.draw = draw;
  s.model_file = model_file;
}

int16_t diag_print_command(MdocView* view, uint16_t id) {
  switch (id) {
    case DIAG_CMD_PAGE_SETUP: prn_diagram_printer_setup(view, PRN_KIND_PAGE_SETUP); return 1;
    case DIAG_CMD_PRINT: prn_print_diagram(view); return 1;
    default: return 0;
  }
}
