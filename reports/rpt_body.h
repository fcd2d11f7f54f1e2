// rpt_body: the body of one printed concept, as records or as a table.
//
// Inside the page cycle (rpt_print.h) the occurrences of a concept are laid
// out either as records (per occurrence the concept's heading, then one line
// per printed descriptor: caption, ":" and value) or, for a concept marked
// "Col.", as a table (one column per printed descriptor, one row block per
// occurrence). A to-many link is a sub-table of the related occurrences, a
// comment text is wrapped over lines, a complementary characteristic shows
// the occurrence's value for it. In text output the same steps write text,
// tabs and line ends. Start with rpt_record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reports/rpt.h"

// Layout of a concept before its first occurrence (fonts, widths, columns).
void rpt_body_layout(RptConceptEntry& entry);
void rpt_concept_heading(RptConceptEntry& entry);
void rpt_column_headings(RptConceptEntry& entry);  // a table concept's
void rpt_table_heading(RptDescriptor& link);         // a to-many link's
void rpt_record(RptConceptEntry& entry, MmHandle occurrence);
void rpt_table_row(RptConceptEntry& entry, MmHandle occurrence);

// Column fitting: the natural widths of n columns on a printable width ->
// each column's width and x from left (500 between columns); a column whose
// right edge passes left + printable is not printed (false in printed).
struct RptFittedColumns {
  std::vector<int32_t> x, width;
  std::vector<bool> printed;
};
RptFittedColumns rpt_fit_columns(const std::vector<int32_t>& natural, int32_t left, int32_t printable);

// Comment texts: the chunks of one segment in text output; cut at the line
// width after the last blank at or before it (or at the width when there is
// none) when cut is set, else the segment whole.
std::vector<std::string> rpt_text_chunks(const std::string& segment, uint16_t line_width, bool cut);
// The segments of a text between its line ends.
std::vector<std::string> rpt_text_segments(const std::string& text);
