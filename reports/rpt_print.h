// rpt_print: one report generation, its output, and the page cycle.
//
// A generation runs over the model of a record's representation: it builds
// the occurrence lists of the record's scope, then for each copy prints every
// concept that is printed, available and has occurrences, each starting on a
// new page, and finally drops the lists. The output is a printer document
// (a print job on a printer port, pages before the job's first page composed
// but not drawn) or a text file (rpt_text.cpp), where pages, fonts and
// positions do not apply and every drawing step writes text instead. Both
// go through the same page cycle below, in world units (1/100 mm, y up). The
// body of a concept is rpt_body.cpp. One generation at a time: the state is
// module-wide. Start with rpt_generate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/intl.h"
#include "graphics/prn.h"
#include "reports/rpt.h"
#include "reports/rpt_template.h"

// Flags of the state.
constexpr uint16_t RPT_P_TEXT = 1;
constexpr uint16_t RPT_P_STOP = 2;
constexpr uint16_t RPT_P_LINE_START = 4;  // text: nothing written since the last line end
constexpr uint16_t RPT_P_TABLE_ROW = 8;   // text: cells are preceded by a tab
constexpr uint16_t RPT_P_RANGE_END = 16;  // the last page of the job was output

constexpr int32_t RPT_COLUMN_GAP = 500;  // between columns, and under headers and above footers
constexpr uint16_t RPT_STRING_NOTHING = 1109;     // "Nothing has been specified ..."
constexpr uint16_t RPT_STRING_NO_MATCH = 1110;    // "There are no occurrences ..."
constexpr uint16_t RPT_STRING_FILE_PROMPT = 1108; // "File name "
constexpr uint16_t RPT_STRING_PRODUCT_NAME = 3020;
constexpr uint16_t RPT_LIST_HEADER_PAGE = 1102;   // "%<T>0:", "Date:"
constexpr uint16_t RPT_DIALOG_PRINTING = 1500;

struct RptPrintState {
  RptParameters* record = nullptr;
  int32_t left = 0, right = 0, bottom = 0, top = 0;
  int32_t body_top = 0, body_bottom = 0, width = 0;
  int32_t y = 0;
  int32_t line_height = 0, line_offset = 0;
  int32_t line_gap = 100;
  uint32_t page = 0;
  DateTime date{};
  RptConceptEntry* current = nullptr;  // the concept being printed
  RptDescriptor* table = nullptr;  // the to-many link whose table is printed
  RptTemplateValues values;        // the header values of this generation
  std::string organisation;
  PrnJob job;
  MmHandle port = 0;
  FileRef output = nullptr, scratch = nullptr;
  uint16_t flags = 0;
};
RptPrintState& rpt_print_state();

// Generations.
// To the printer on a job (pages, copies, printer); answers 1 when something
// was output, 0 when nothing was to be printed or the port did not open.
// The job's printer record becomes the record's.
int16_t rpt_print_on_job(RptParameters* record, PrnJob* job);
// To a text file: written through a scratch file that replaces target only
// when complete; target is the caller's and stays so. 1 written.
int16_t rpt_save_text(RptParameters* record, FileRef target);
// The commands: the printer dialog (kind 2) then rpt_print_on_job; the Save
// As dialog then rpt_save_text.
void rpt_print_report(pl::HWND window, RptParameters* record);
void rpt_save_report_as(pl::HWND window, RptParameters* record);

// The page cycle, for the body.
void rpt_page_start();
void rpt_page_end();
void rpt_page_break();
void rpt_line_advance(int32_t n, int32_t m);  // skip n lines; break when m more would not fit
void rpt_move_down(int32_t h);
void rpt_rule(int32_t x1, int32_t x2, int32_t y);
void rpt_draw_cell(const std::string& text, int32_t x, int32_t width);
bool rpt_page_in_range();
// Sets the font on the port; answers it with its metrics (none in text output).
GpFontSpec rpt_set_font(const GpFontSpec& font);
int32_t rpt_text_width(const GpFontSpec& font, const std::string& text);  // 0 in text output

// Text output.
void rpt_text_write(const std::string& text);
void rpt_text_line_ends(int32_t n);
