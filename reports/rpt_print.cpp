/*
 * Runs one report generation from start to end and keeps the page cycle that the body code draws
 * through. A shared frame resets the module-wide state, reads the header values, has the scope
 * code fill the occurrence lists, opens the output, prints the copies, closes the output and drops
 * the lists. Printer and text output differ in the open and close callables given to that frame
 * and in the RPT_P_TEXT flag. A stop flag in the state carries the end of a page range, or a stop
 * reported at a page's end, up to the loops over occurrences, concepts and copies.
 */
#include "reports/rpt_print.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/app.h"
#include "foundation/coll.h"
#include "foundation/file.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/val_db.h"
#include "reports/rpt_body.h"
#include "reports/rpt_scope.h"
#include "reports/rpt_text.h"
#include "shell/mdoc_doc.h"
#include "windowing/alert.h"
#include "windowing/prn_dialog.h"
#include "windowing/win.h"

namespace {

RptPrintState g_state;

constexpr int32_t kWorldPerCentimetre = 1000;
constexpr int32_t kWorldPerInch = 2540;
constexpr uint16_t kNoLastPage = 0xFFFF;    // a job's last page when the range is all
constexpr int32_t kTitleRise = 1500;        // the header page's title above the middle

// Reading the model's header values.
std::string text_of(MmHandle object, const char* cls, const char* attr) {
  const MetaClassRecord* c = bd_class_by_name(cls);
  const MetaAttributeRecord* a = c ? bd_class_attr_by_name(c, attr) : nullptr;
  if (!object || !a) return {};
  BdObjectKey k{};
  bd_key_set(&k, object);
  char buffer[VAL_TEXT_BUFFER] = {};
  val_attribute_text(buffer, &k, a, 0, sizeof buffer);
  return buffer;
}

// Answers 0 for a missing object, class or attribute as well as for an empty link, so calls can be
// chained: text_of() turns that 0 into an empty string.
MmHandle first_related(MmHandle object, const char* cls, const char* attr) {
  const MetaClassRecord* c = bd_class_by_name(cls);
  const MetaAttributeRecord* a = c ? bd_class_attr_by_name(c, attr) : nullptr;
  if (!object || !a) return 0;
  std::vector<MmHandle> r = rpt_related(object, a);
  return r.empty() ? 0 : r.front();
}

// Takes the date once per generation, so the page headers and the header page show the same moment
// however long the printing takes. The page number and the concept caption are left for
// page_header(), since they change from page to page.
void read_header_values(RptPrintState& s) {
  MmHandle rq = bd_key_handle(&s.record->representation);
  MmHandle model = first_related(rq, "repres_quills", "le_represent");
  MmHandle project = first_related(rq, "repres_quills", "le_projet");
  s.values = RptTemplateValues{};
  s.values.model_name = text_of(model, "represent", "nom");
  s.values.version = text_of(model, "represent", "version");
  s.values.creator = text_of(model, "represent", "createur");
  s.organisation = text_of(project, "projet", "organisation");
  uint32_t index = 0;
  FileRef file = nullptr;
  if (mdoc_file_list_find(bd_base_current(), &index, &file) && file) {
    char name[FILE_NAME_MAX];
    file_get_name(file, name, sizeof name);
    s.values.file_name = name;
  }
  date_now(&s.date);
  char buffer[VAL_TEXT_BUFFER];
  char picture[APP_INTL_PICTURES_SIZE];
  app_intl_picture(picture, 1);
  date_format(buffer, sizeof buffer, s.date, picture);
  s.values.date = buffer;
  app_intl_picture(picture, 2);
  date_format(buffer, sizeof buffer, s.date, picture);
  s.values.time = buffer;
}

// Both bits are needed, so the comparison is with the whole mask; a plain nonzero test would also
// accept a concept that has just one of them.
bool concept_printable(const RptConceptEntry& c) {
  return (c.flags & (RPT_C_PRINTED | RPT_C_IN_SCOPE)) == (RPT_C_PRINTED | RPT_C_IN_SCOPE);
}

void stop_alert(uint16_t string) {
  char text[VAL_TEXT_BUFFER];
  res_load_string(text, sizeof text, string);
  dlg_alert(nullptr, text, 1, 1, 1);
}

// Page header and footer: the template's parts by their alignment.
void draw_template(const std::string& code, const GpFontSpec& font, int32_t baseline) {
  RptPrintState& s = g_state;
  size_t at = 0;
  char alignment = '<';
  std::string part;
  while (rpt_template_next_part(code, &at, s.values, &alignment, &part)) {
    if (part.empty()) continue;
    int32_t w = rpt_text_width(font, part);
    // With left 1000, right 19000 and width 18000, a part 4000 wide starts at 15000 for '>', at
    // 1000 + 14000 / 2 = 8000 for 'c' and at 1000 otherwise.
    int32_t x = alignment == '>' ? s.right - w : alignment == 'c' ? s.left + (s.width - w) / 2 : s.left;
    gp_move_to(s.port, x, baseline);
    gp_draw_text(s.port, part.data(), static_cast<int>(part.size()));
  }
}

void page_header() {
  RptPrintState& s = g_state;
  GpFontSpec f = rpt_set_font(s.record->header_font);
  int32_t y = s.top - f.line_height;
  s.values.page = s.page;
  s.values.concept_caption = s.current ? rpt_concept_caption(s.current->cls) : std::string();
  draw_template(s.record->header_code, f, y + f.descent);
  rpt_rule(s.left, s.right, y);
}

void page_footer() {
  RptPrintState& s = g_state;
  GpFontSpec f = rpt_set_font(s.record->footer_font);
  rpt_rule(s.left, s.right, s.bottom + s.line_gap + f.line_height);
  s.values.page = s.page;
  draw_template(s.record->footer_code, f, s.bottom + f.descent);
}

// A label in normal style and a value in bold, centred as a whole but not
// left of the left margin, the value cut at the right margin.
void header_page_line(const std::string& label, const std::string& value, int32_t y) {
  RptPrintState& s = g_state;
  GpFontSpec normal = s.record->header_page_font;
  // The bold bit is taken off here and not just added for the value, so a header page font that is
  // already bold still gives a normal label.
  normal.style = static_cast<uint16_t>(normal.style & ~GP_STYLE_BOLD);
  GpFontSpec bold = normal;
  bold.style |= GP_STYLE_BOLD;
  int32_t lw = rpt_text_width(normal, label), vw = rpt_text_width(bold, value);
  // With margins at 2000 and 19000, a label 2000 wide and a value 6000 wide start at 10500 - 4000
  // = 6500, which leaves the value 19000 - 6500 - 2000 = 10500.
  int32_t x = std::max(s.left, (s.left + s.right) / 2 - (lw + vw) / 2);
  // Measuring leaves the port in the font measured last, so each part sets its own font before it
  // is drawn.
  rpt_set_font(normal);
  gp_move_to(s.port, x, y);
  gp_draw_text(s.port, label.data(), static_cast<int>(label.size()));
  rpt_set_font(bold);
  gp_move_to(s.port, x + lw, y);
  gp_draw_text_ellipsis(s.port, value.data(), static_cast<int>(value.size()), s.right - x - lw);
}

// Draws the page that precedes a concept's body. It does not advance s.page, so the first body
// page keeps the number it would have without a header page.
void header_page() {
  RptPrintState& s = g_state;
  if (!rpt_page_in_range()) return;
  prn_start_page(s.port);
  GpFontSpec bold = s.record->header_page_font;
  bold.style |= GP_STYLE_BOLD;
  bold = rpt_set_font(bold);
  std::string title = rpt_concept_caption(s.current->cls);
  int32_t tw = rpt_text_width(bold, title);
  int32_t y = (s.bottom + s.top) / 2 + kTitleRise;
  gp_move_to(s.port, (s.left + s.right) / 2 - tw / 2, y);
  gp_draw_text(s.port, title.data(), static_cast<int>(title.size()));
  char label[VAL_TEXT_BUFFER];
  char model[VAL_TEXT_BUFFER] = {};
  if (const MetaClassRecord* c = bd_class_by_name("repres_quills")) val_class_display_name(c, model, sizeof model);
  msg_format(label, sizeof label, rpt_list_item(RPT_LIST_HEADER_PAGE, 0).c_str(), static_cast<const char*>(model));
  // y points up, so going down the page subtracts: the model line lies four line heights below the
  // title and the date line two more.
  y -= 4 * bold.line_height;
  header_page_line(std::string(label) + "  ", s.values.model_name, y);
  char date[VAL_TEXT_BUFFER];
  char pictures[APP_INTL_PICTURES_SIZE];
  app_intl_picture(pictures, 3);
  date_format(date, sizeof date, s.date, pictures);
  y -= 2 * bold.line_height;
  header_page_line(rpt_list_item(RPT_LIST_HEADER_PAGE, 1) + "  ", date, y);
  rpt_set_font(bold);
  char product[VAL_TEXT_BUFFER];
  res_load_string(product, sizeof product, RPT_STRING_PRODUCT_NAME);
  gp_move_to(s.port, s.left, s.bottom + bold.descent);
  gp_draw_text(s.port, product, static_cast<int>(std::strlen(product)));
  int32_t ow = rpt_text_width(bold, s.organisation);
  gp_move_to(s.port, s.right - ow, s.bottom + bold.descent);
  gp_draw_text(s.port, s.organisation.data(), static_cast<int>(s.organisation.size()));
  if (prn_end_page(s.port)) s.flags |= RPT_P_STOP;
}

// Sets current before the page starts because page_header() takes its caption from it, and clears
// table so that a page break cannot repeat a table heading of the previous concept.
void print_concept(RptConceptEntry& c) {
  RptPrintState& s = g_state;
  s.current = &c;
  s.table = nullptr;
  bool text = s.flags & RPT_P_TEXT;
  if (!text && s.record->header_page) header_page();
  rpt_page_start();
  rpt_body_layout(c);
  if (c.flags & RPT_C_COLUMNS) {
    rpt_concept_heading(c);
    for (MmHandle o : c.occurrences) {
      rpt_table_row(c, o);
      if (s.flags & RPT_P_STOP) break;
    }
  } else {
    for (MmHandle o : c.occurrences) {
      rpt_record(c, o);
      if (s.flags & RPT_P_STOP) break;
    }
  }
  // After a stop this draws no footer, as rpt_page_in_range() is already false; it just counts the
  // page.
  rpt_page_end();
}

// Nothing to print: the alert of why, and false.
bool has_work(RptParameters* r) {
  // Two counts tell two causes apart: no concept is both printed and in scope, or some are but
  // none has an occurrence. Three printable concepts with empty lists give the second alert.
  size_t printable = 0, listed = 0;
  for (const RptConceptEntry& c : r->concepts) {
    if (!concept_printable(c)) continue;
    ++printable;
    if (c.has_occurrences) ++listed;
  }
  if (printable == 0) stop_alert(RPT_STRING_NOTHING);
  else if (listed == 0) stop_alert(RPT_STRING_NO_MATCH);
  return listed != 0;
}

// Prints the whole report once per copy, restarting the page number each time. A stop has two
// meanings: with RPT_P_RANGE_END it ends this copy alone, without it the whole run.
void print_copies(RptParameters* r, int16_t copies) {
  RptPrintState& s = g_state;
  for (int16_t copy = 0; copy < copies; ++copy) {
    s.page = r->first_page;
    for (RptConceptEntry& c : r->concepts) {
      if (!concept_printable(c) || !c.has_occurrences) continue;
      print_concept(c);
      if (s.flags & RPT_P_STOP) break;
    }
    if (!(s.flags & RPT_P_STOP)) continue;
    if (!(s.flags & RPT_P_RANGE_END)) break;
    // Both bits must go before the next copy, or rpt_page_in_range() would refuse all its pages.
    s.flags = static_cast<uint16_t>(s.flags & ~(RPT_P_STOP | RPT_P_RANGE_END));
  }
}

// The generation around an opened output: lists, header values, copies.
template <class Open, class Close>
int16_t generate(RptParameters* r, uint16_t flags, Open open, Close close) {
  RptPrintState& s = g_state;
  s = RptPrintState{};
  s.record = r;
  s.flags = flags;
  read_header_values(s);
  rpt_scope_send(r, r->scope, RPT_SCOPE_BUILD_LISTS);
  int16_t done = 0;
  // An error from checking, opening or printing is held here until the lists are dropped, then
  // raised again.
  ErrCode code = err_catch([&] {
    if (!has_work(r)) return;
    int16_t copies = open();
    if (copies <= 0) return;
    // Printing has a catch of its own so that close still runs after an error and learns of it. An
    // open that answers 0 copies is not followed by close.
    ErrCode inner = err_catch([&] { print_copies(r, copies); });
    close(inner != 0);
    if (inner) err_raise(inner);
    done = 1;
  });
  rpt_scope_send(r, r->scope, RPT_SCOPE_DROP_LISTS);
  s.current = nullptr;
  if (code) err_raise(code);
  return done;
}

// Opens the printer side: the progress dialog, the port, the page geometry.
int16_t open_printer(RptParameters* r, PrnJob* job, pl::HWND* dialog) {
  RptPrintState& s = g_state;
  *dialog = prn_open_cancel_dialog(job, RPT_DIALOG_PRINTING);
  std::string name = s.values.model_name.substr(0, PRN_DOC_NAME_SIZE - 1);
  std::memcpy(job->document, name.c_str(), name.size() + 1);
  if (err_catch([&] { gp_open_port(&s.port, GP_PORT_PRINTER, reinterpret_cast<uintptr_t>(job)); })) {
    // Answering 0 makes generate() skip its close callable, so the dialog has to be closed here.
    s.port = 0;
    if (win_exists(*dialog)) win_close(*dialog);
    return 0;
  }
  // The record gets a copy of its own, because the job's printer stays with the caller and
  // rpt_print_report() frees it. When both already hold the same handle, freeing the record's
  // would take the job's away too.
  if (job->printer != r->printer) {
    MmHandle chosen = prn_new_printer();
    prn_copy_printer(chosen, job->printer);
    prn_free_printer(r->printer);
    r->printer = chosen;
  }
  s.job = *job;
  int32_t u = r->unit == RPT_UNIT_INCH ? kWorldPerInch : kWorldPerCentimetre;
  int32_t pw = 0, ph = 0;
  prn_page_size(job->printer, &pw, &ph);
  // Margins are in the record's unit: 2 cm give 2 * 1000 = 2000 world units, 1 inch gives 2540.
  // Left and bottom count from the page's origin, right and top back from its far edges.
  s.left = static_cast<int32_t>(u * r->left);
  s.bottom = static_cast<int32_t>(u * r->bottom);
  s.right = pw - static_cast<int32_t>(u * r->right);
  s.top = ph - static_cast<int32_t>(u * r->top);
  s.body_top = s.top - rpt_set_font(r->header_font).line_height - RPT_COLUMN_GAP;
  s.body_bottom = rpt_set_font(r->footer_font).line_height + s.bottom + RPT_COLUMN_GAP;
  s.width = s.right - s.left;
  int32_t gap[2] = {0, 100};
  gp_round_vector_to_device(s.port, gap);
  s.line_gap = gap[1];
  // The port is open: the document is printed at least once.
  return std::max<int16_t>(job->copies, 1);
}

}  // namespace

RptPrintState& rpt_print_state() { return g_state; }

// Generations.

int16_t rpt_print_on_job(RptParameters* r, PrnJob* job) {
  // Captured by reference: open_printer() fills it in later, and the close callable needs the
  // handle stored then.
  pl::HWND dialog = 0;
  return generate(
      r, 0, [&] { return open_printer(r, job, &dialog); },
      [&](bool) {
        gp_close_port(&g_state.port);
        if (dialog && win_exists(dialog)) win_close(dialog);
      });
}

// Starts with RPT_P_LINE_START set so that the first cell written gets no tab before it.
int16_t rpt_save_text(RptParameters* r, FileRef target) {
  return generate(
      r, RPT_P_TEXT | RPT_P_LINE_START | RPT_P_TABLE_ROW, [&] { return rpt_text_open(target); },
      [&](bool failed) { rpt_text_close(failed); });
}

// The job works on a copy of the printer record, so leaving either dialog early keeps the report's
// own. The copy is freed after an error too, before the error is raised again.
void rpt_print_report(pl::HWND, RptParameters* r) {
  PrnJob job;
  job.printer = prn_new_printer();
  prn_copy_printer(job.printer, r->printer);
  ErrCode code = err_catch([&] {
    if (prn_printer_dialog(&job, PRN_KIND_PAGES) != 0) return;
    char source[FILE_PATH_MAX] = "";
    if (r->file) file_get_path(r->file, source, sizeof source, 1);
    std::string folder, name;
    prn_document_file_for(source, r->document_name.c_str(), &folder, &name);
    if (!prn_choose_document_file(&job, folder.c_str(), name.c_str())) return;
    if (rpt_print_on_job(r, &job)) prn_tell_printed(&job);
  });
  prn_free_printer(job.printer);
  if (code) err_raise(code);
}

void rpt_save_report_as(pl::HWND, RptParameters* r) {
  FileRef target = nullptr;
  if (!rpt_text_choose_file(&target)) return;
  ErrCode code = err_catch([&] { rpt_save_text(r, target); });
  file_free(target);
  if (code) err_raise(code);
}

// The page cycle.

bool rpt_page_in_range() {
  // Tests the lower bound alone; rpt_page_end() keeps the upper one by setting the stop flag. With
  // first_page 3, pages 1 and 2 answer false but are still laid out and counted.
  const RptPrintState& s = g_state;
  if (s.flags & RPT_P_STOP) return false;
  if (s.flags & RPT_P_TEXT) return true;
  return s.page >= static_cast<uint16_t>(s.job.first_page);
}

void rpt_page_start() {
  RptPrintState& s = g_state;
  if (s.flags & RPT_P_TEXT) {
    rpt_text_line_ends(3);
    return;
  }
  if (rpt_page_in_range()) {
    prn_start_page(s.port);
    page_header();
  }
  // Also set for pages out of range, so that lines and breaks fall as if the page were drawn and
  // the later pages keep their content.
  s.y = s.body_top;
}

void rpt_page_end() {
  RptPrintState& s = g_state;
  if (s.flags & RPT_P_TEXT) return;
  if (rpt_page_in_range()) {
    page_footer();
    if (prn_end_page(s.port)) s.flags |= RPT_P_STOP;
    // 65535 (-1 as the job holds it) is no limit; page numbers run past 16 bits.
    auto last = static_cast<uint16_t>(s.job.last_page);
    // With a last page of 5, page 5 is drawn and then sets both flags, which tells print_copies()
    // that the copy is complete and the next may start.
    if (last != kNoLastPage && s.page >= last) s.flags |= RPT_P_STOP | RPT_P_RANGE_END;
  }
  ++s.page;
}

// Ends the page and starts the next, repeating the headings that the coming rows need. With y
// still at body_top it does nothing, which prevents blank pages.
void rpt_page_break() {
  RptPrintState& s = g_state;
  if ((s.flags & RPT_P_TEXT) || s.y == s.body_top) return;
  // The page header and the repeated headings may change the font and the line measures while the
  // caller is in the middle of its own text, so they are saved here and put back at the end.
  int32_t height = s.line_height, offset = s.line_offset;
  GpFontSpec font;
  gp_get_font(s.port, &font);
  rpt_page_end();
  rpt_page_start();
  if (s.current && (s.current->flags & RPT_C_COLUMNS)) rpt_column_headings(*s.current);
  if (s.table) rpt_table_heading(*s.table);
  rpt_set_font(font);
  s.line_height = height;
  s.line_offset = offset;
}

void rpt_line_advance(int32_t n, int32_t m) {
  RptPrintState& s = g_state;
  if (s.flags & RPT_P_TEXT) {
    rpt_text_line_ends(n);
    return;
  }
  if (s.y == s.body_top) return;
  s.y -= n * s.line_height;
  // With y 5000, line_height 400 and body_bottom 4000, n = 1 and m = 2 give y 4600; two more lines
  // would reach 3800, so the page breaks. With m = 1 the test value is 4200 and it does not.
  if (s.y - m * s.line_height < s.body_bottom) rpt_page_break();
}

// Moves without testing for the end of the page, unlike rpt_line_advance(). In text output the
// distance counts as one line end, whatever its size.
void rpt_move_down(int32_t h) {
  RptPrintState& s = g_state;
  if (s.flags & RPT_P_TEXT) {
    rpt_text_line_ends(1);
    return;
  }
  s.y -= h;
}

void rpt_rule(int32_t x1, int32_t x2, int32_t y) {
  RptPrintState& s = g_state;
  if ((s.flags & RPT_P_TEXT) || !rpt_page_in_range()) return;
  gp_move_to(s.port, x1, y);
  gp_line_to_rule(s.port, x2, y);
}

void rpt_draw_cell(const std::string& text, int32_t x, int32_t width) {
  RptPrintState& s = g_state;
  if (s.flags & RPT_P_TEXT) {
    // The tab goes before a cell and not after it, and is left out at a line start, so a row has
    // no trailing tab.
    if ((s.flags & RPT_P_TABLE_ROW) && !(s.flags & RPT_P_LINE_START)) rpt_text_write("\t");
    rpt_text_write(text);
    return;
  }
  if (!rpt_page_in_range()) return;
  gp_move_to(s.port, x, s.y + s.line_offset);
  if (!text.empty()) gp_draw_text_ellipsis(s.port, text.data(), static_cast<int>(text.size()), width);
}

GpFontSpec rpt_set_font(const GpFontSpec& font) {
  RptPrintState& s = g_state;
  GpFontSpec f = font;
  if (s.port) gp_set_font(s.port, &f);
  return f;
}

// Leaves the font set on the port unless it returns early with 0, so a caller that draws next in
// another font must set that one again.
int32_t rpt_text_width(const GpFontSpec& font, const std::string& text) {
  RptPrintState& s = g_state;
  if (!s.port || text.empty()) return 0;
  rpt_set_font(font);
  int32_t w = 0, h = 0;
  gp_text_extent(s.port, text.data(), static_cast<int>(text.size()), &w, &h);
  return w;
}

