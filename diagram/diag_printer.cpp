// The diagram's side of printing: the default printer's page, and the
// services through which the printing layer reads a view's diagram and
// draws its objects on a printer's pages. Kept apart: the printing layer's
// own records of a class handler's draw message must not meet the editor's,
// so the objects are fetched and drawn through diag_paint.h.
#include <cstdio>
#include <cstring>
#include <vector>

#include "diagram/diag_paint.h"
#include "diagram/diag_view.h"
#include "graphics/prn.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

namespace {

MdocView* view_of(void* view) { return static_cast<MdocView*>(view); }

const MetaAttributeRecord* stored_printer_attr() { return mdoc_attr_named(MDOC_C_DIAGRAMME, "format_imp"); }

void end_text_edits(void* view) { mdoc_end_text_edits(view_of(view)->base); }

bool colour_printing(void* view) {
  ShellBaseScope scope(view_of(view)->base);
  return shell_read_bool(&view_of(view)->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_S_COULEUR_IMP));
}

MmHandle stored_printer(void* view) {
  if (!view) return 0;
  ShellBaseScope scope(view_of(view)->base);
  return mdoc_diagram_printer(view_of(view)->diagram_key);
}

// The chosen printer (a copy the diagram owns) and its page size, one undo step.
void store_page_setup(void* view, MmHandle record, int32_t width, int32_t height) {
  MdocView* v = view_of(view);
  ShellBaseScope scope(v->base);
  MmHandle copy = prn_new_printer();
  prn_copy_printer(copy, record);
  bd_trans_begin();
  BdValueRoom value{};
  bd_value_set(&value, stored_printer_attr()->type()->code(), &copy);
  bd_op(bd_modifier, static_cast<const BdValue*>(&v->diagram_key), stored_printer_attr(),
        static_cast<BdValue*>(&value));
  shell_write_point(&v->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "page"), width, height);
  bd_trans_end();
}

void window_title(char* buffer, size_t size, void* view) { mdoc_window_title(buffer, size, view_of(view)); }

void number_text(char* buffer, size_t size, void* view) {
  ShellBaseScope scope(view_of(view)->base);
  uint16_t present = 0;
  uint32_t number =
      shell_read_number(&view_of(view)->diagram_key, mdoc_attr_named(MDOC_C_DIAGRAMME, "numero"), &present);
  if (present) std::snprintf(buffer, size, "%u", static_cast<unsigned>(number));
  else if (size) buffer[0] = 0;
}

void pages(void* view, int32_t* across, int32_t* down) {
  ShellBaseScope scope(view_of(view)->base);
  int32_t page[2], count[2], zoom[2];
  diag_page_geometry(view_of(view), page, count, zoom);
  *across = count[0];
  *down = count[1];
}

// The view as printing found it: the pages are measured on the printer at 1:1.
std::vector<MdocView> g_saved_views;

void save_view(void* view) { g_saved_views.push_back(*view_of(view)); }

void measure_on(void* view, MmHandle port) {
  view_of(view)->port = port;
  view_of(view)->zoom[0] = view_of(view)->zoom[1] = 1;
}

void restore_view(void* view) {
  if (g_saved_views.empty()) return;
  *view_of(view) = g_saved_views.back();
  g_saved_views.pop_back();
}

struct Visit {
  PrnRepVisit visit;
  void* context;
};

void visit_object(void* context, uint32_t kind, const GeoRect& surface, int16_t outlined, const GpColour* line,
                  const GpColour* fill, const GpColour* text) {
  const auto& v = *static_cast<const Visit*>(context);
  PrnRepresentation rep{kind, surface, static_cast<uint32_t>(static_cast<uint16_t>(outlined)), line, fill, text};
  v.visit(v.context, rep);
}

void each_representation(void* view, const GeoRect& area, PrnRepVisit visit, void* context) {
  ShellBaseScope scope(view_of(view)->base);
  Visit v{visit, context};
  diag_each_printed_object(view_of(view), area, visit_object, &v);
}

void draw(uint32_t object, const RgDrawMessage& m) {
  ShellBaseScope scope(view_of(m.view)->base);
  diag_draw_printed_object(object, m.port, m.rect, m.line, m.fill, m.text, static_cast<int16_t>(*m.value),
                           view_of(m.view));
}

}  // namespace

void diag_default_page_size(int32_t page[2]) {
  page[0] = DIAG_LETTER_WIDTH;
  page[1] = DIAG_LETTER_HEIGHT;
  MmHandle printer = 0;
  prn_default_printer(&printer);
  if (printer) prn_page_size(printer, &page[0], &page[1]);
  prn_free_printer(printer);
}

void diag_bind_printing() {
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
}
