// Printing: the end of a page, the abort procedure, the document name, and
// the page loop of a diagram.
#include <cstring>

#include "foundation/msg.h"
#include "graphics/gp_internal.h"
#include "graphics/prn.h"
#include "platform/print.h"

namespace {

// The port whose NEWFRAME is running, so that PRINTPROC can reach its job; 0 otherwise.
MmHandle g_printing_port = 0;

// These defaults fill every slot of prn_diagram_services, so the calls below test no pointer for
// null. With no_pages answering 0 by 0, print_pages makes no pass through its loops and still
// returns true.
void no_view(void*) {}
bool no_colour(void*) { return false; }
MmHandle no_printer(void*) { return 0; }
void no_store(void*, MmHandle, int32_t, int32_t) {}
void no_text(char* buffer, size_t size, void*) {
  if (size) buffer[0] = '\0';
}
void no_pages(void*, int32_t* across, int32_t* down) { *across = *down = 0; }
void no_port(void*, MmHandle) {}
void no_representations(void*, const GeoRect&, PrnRepVisit, void*) {}
void no_draw(uint32_t, const RgDrawMessage&) {}
void* no_diagram_view(const void*) { return nullptr; }
void program_font_slots(void*, PrnFontSlots* slots) {
  *slots = {PRN_FONT_FIRST_SLOT, PRN_FONT_SLOT_NAMES, PRN_FONT_NO_SLOT};
}

bool ask_cancel(const GraphicsPort& p) { return p.cancel && p.cancel(p.cancel_context) != 0; }

// The OR puts the SP_NOTREPORTED bit back where a driver has cleared it, so one case serves both
// forms of a code. SP_OUTOFDISK, -4, is 0xFFFC; with the bit cleared it is 0xBFFC, and the OR
// gives 0xFFFC again.
uint16_t failure_text(int16_t result) {
  switch (static_cast<int16_t>(result | pl::SP_NOTREPORTED)) {
    case pl::SP_OUTOFDISK: return PRN_S_OUT_OF_DISK;
    case pl::SP_OUTOFMEMORY: return PRN_S_OUT_OF_MEMORY;
    default: return PRN_S_CANCELED;
  }
}

// What one page draws: each representation of the page's rectangle through its class handler.
struct PageDraw {
  MmHandle port;
  void* view;
  bool colour;
};

void draw_representation(void* context, const PrnRepresentation& rep) {
  const auto& page = *static_cast<const PageDraw*>(context);
  // The message carries pointers, so the substitute colours are static and outlive the call. A
  // stored colour is used only when colour printing is on and the colour is not null; otherwise
  // lines and text go black and the fill white.
  static const GpColour kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};
  RgDrawMessage m;
  m.code = RG_MSG_DRAW;
  m.port = page.port;
  m.rect = &rep.rect;
  m.line = page.colour && rep.line ? rep.line : &kBlack;
  m.fill = page.colour && rep.fill ? rep.fill : &kWhite;
  m.text = page.colour && rep.text ? rep.text : &kBlack;
  m.value = &rep.value;
  m.view = page.view;
  prn_diagram_services.draw(rep.object, m);
}

// The pages of every copy, down each column first; false when the job stopped.
bool print_pages(const PrnJob& job, MmHandle port, void* view, int32_t w, int32_t h) {
  int32_t across = 0, down = 0;
  prn_diagram_services.pages(view, &across, &down);
  PageDraw page{port, view, prn_diagram_services.colour_printing(view)};
  // World y falls going down the diagram, so the first sheet lies between -h and 0. With w 20300
  // and h 25400, column 1 and row 2 shift it by 20300 and -50800, to x 20300..40600 and y
  // -76200..-50800.
  const GeoRect sheet{0, -h, w, 0};
  // Read as unsigned, the default last page -1 becomes 65535 and sets no practical limit, while a
  // first page of 0 lets page 1 through.
  auto first = static_cast<uint16_t>(job.first_page), last = static_cast<uint16_t>(job.last_page);
  for (int copy = 0; copy < job.copies; ++copy) {
    uint32_t number = 1;
    for (int32_t c = 0; c < across; ++c) {
      // The number advances in the loop header, so pages skipped by the range still count. With 2
      // across and 3 down, page 4 is the top of the second column.
      for (int32_t r = 0; r < down; ++r, ++number) {
        if (number < first || number > last) continue;
        prn_start_page(port);
        GeoRect shown = sheet;
        geo_rect_offset(&shown, c * w, -r * h);
        gp_set_window_rect(port, shown);
        prn_diagram_services.each_representation(view, shown, draw_representation, &page);
        if (prn_end_page(port)) return false;
      }
    }
  }
  return true;
}

}  // namespace

PrnDiagramServices prn_diagram_services = {
    no_view, no_colour, no_printer, no_store, no_text, no_text, no_pages, no_view, no_port, no_view,
    no_representations, no_draw, no_diagram_view, program_font_slots, no_text,
};

// Pages.

void prn_start_page(MmHandle) {}

int16_t prn_end_page(MmHandle port) {
  // The port's objects are off the DC while NEWFRAME runs and come back before the next page
  // draws. g_printing_port is set for that call alone, since PRINTPROC takes 0 to mean there is no
  // job to ask.
  gp_release_objects(port);
  g_printing_port = port;
  int result = pl::Escape(gp_port_data(port)->dc, pl::NEWFRAME, 0, nullptr, nullptr);
  g_printing_port = 0;
  gp_attach_objects(port);
  GraphicsPort& p = *gp_port_data(port);
  auto r16 = static_cast<int16_t>(result);
  // A negative result means that the page failed. The user gets a message only if the
  // SP_NOTREPORTED bit says that nobody has told them yet. After a page that went out, the cancel
  // procedure is asked, and a yes also drops the document with ABORTDOC.
  if (r16 < 0) {
    p.abort |= 1;
    if (r16 & pl::SP_NOTREPORTED) prn_message(failure_text(r16), "", PRN_ICON_STOP);
  } else if (ask_cancel(p)) {
    GraphicsPort& q = *gp_port_data(port);
    q.abort |= 1;
    pl::Escape(q.dc, pl::ABORTDOC, 0, nullptr, nullptr);
  }
  return gp_port_data(port)->abort & 1;
}

pl::BOOL PRINTPROC(pl::HDC, int16_t code) {
  if (!g_printing_port) return 1;
  // The abort bit is only ever set here, not cleared, so once a job is stopped each later call
  // during the page answers 0 too.
  if (code != 0 || ask_cancel(*gp_port_data(g_printing_port))) gp_port_data(g_printing_port)->abort |= 1;
  return !(gp_port_data(g_printing_port)->abort & 1);
}

// Printing a diagram.

void prn_document_name(char out[PRN_DOC_NAME_SIZE], void* view) {
  char title[PRN_DOC_NAME_SIZE * 4], number[MSG_WORK_BUFFER];
  prn_diagram_services.window_title(title, sizeof title, view);
  prn_diagram_services.number_text(number, sizeof number, view);
  msg_format(out, PRN_DOC_NAME_SIZE, "%0[%1]", title, number);
}

int16_t prn_print_diagram_pages(PrnJob* job, void* view, bool take_stored) {
  prn_diagram_services.end_text_edits(view);
  prn_diagram_services.save_view(view);
  if (take_stored) {
    // The stored record is fetched before the job's own is freed, and the job then owns it in
    // place of the old one.
    MmHandle stored = prn_diagram_services.stored_printer(view);
    prn_free_printer(job->printer);
    job->printer = stored;
  }
  int32_t w = 0, h = 0;
  prn_page_size(job->printer, &w, &h);
  MmHandle port = 0;
  bool finished = false;
  ErrCode code = err_catch([&] {
    prn_document_name(job->document, view);
    gp_open_port(&port, GP_PORT_PRINTER, reinterpret_cast<uintptr_t>(job));
    prn_diagram_services.measure_on(view, port);
    finished = print_pages(*job, port, view, w, h);
  });
  if (port) {
    // A document that an error interrupted is dropped, not ended.
    if (code) gp_port_data(port)->abort |= 1;
    gp_close_port(&port);
  }
  prn_diagram_services.restore_view(view);
  if (code == GP_E_PRINTER_OPEN) return 1;
  if (code) err_raise(code);
  return finished ? 0 : 1;
}
