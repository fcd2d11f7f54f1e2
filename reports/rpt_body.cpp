/*
 * Lays out and prints the body of one concept's occurrences, either as records of captioned lines
 * or as rows of a table, drawn as cells at measured positions or written as tabbed text.
 * rpt_body_layout runs first: it measures captions and values, and leaves the results in the
 * concept entry, its descriptors and g_new_page. For a table, rpt_concept_heading then writes the
 * column headings and rpt_table_row prints each occurrence; rpt_record calls the heading itself
 * for each occurrence. The current position, line metrics and output mode live in the shared print
 * state, so the order of font, line height and movement calls matters.
 */
#include "reports/rpt_body.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/val.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/val_db.h"
#include "reports/rpt_print.h"
#include "reports/rpt_scope.h"
#include "reports/rpt_text.h"

namespace {

constexpr int32_t kColonGap = 200;   // between the label column and ":"
// Counted from the end of the caption and colon widths together, so it already contains kColonGap:
// the value starts 200 units after the colon's own width, not 400.
constexpr int32_t kValueGap = 400;   // between ":" and the value
constexpr const char* kColon = ":";
constexpr const char* kLineEnd = "\r\n";

// Whether the concept breaks the page before each occurrence in this generation.
bool g_new_page = false;

bool text_output() { return rpt_print_state().flags & RPT_P_TEXT; }
bool printed(const RptDescriptor& d) { return d.flags & RPT_D_PRINTED; }

// Handle 0 stands for "no occurrence" throughout; the readers of attributes, comments and
// characteristics turn it into an empty text. When the link leads to several occurrences, the
// first one is taken.
MmHandle first_related(MmHandle object, const MetaAttributeRecord* link) {
  std::vector<MmHandle> r = rpt_related(object, link);
  return r.empty() ? 0 : r.front();
}

// The occurrence a descriptor's value is read from.
MmHandle value_key(const RptDescriptor& d, MmHandle occurrence) {
  return d.parent ? first_related(occurrence, d.parent) : occurrence;
}

BdObjectKey key_of(MmHandle h) {
  BdObjectKey k{};
  bd_key_set(&k, h);
  return k;
}

// The result is limited by the fixed buffer of VAL_TEXT_BUFFER bytes. Long texts of type VAL_TEXTE
// therefore go through comment_text in a record, which has no such buffer.
std::string attribute_text(MmHandle object, const MetaAttributeRecord* a, uint16_t flags) {
  if (!object || !a) return {};
  BdObjectKey k = key_of(object);
  char buffer[VAL_TEXT_BUFFER] = {};
  val_attribute_text(buffer, &k, a, flags, sizeof buffer);
  return buffer;
}

// Unlike attribute_text, this does not test for handle 0, so the caller must pass an existing
// occurrence.
std::string designation(MmHandle object, uint16_t flags) {
  BdObjectKey k = key_of(object);
  char buffer[VAL_TEXT_BUFFER] = {};
  val_designation(buffer, &k, nullptr, flags, sizeof buffer);
  return buffer;
}

// Accepts a null class and answers null, so a class lookup can be nested in the call and one test
// of the attribute covers both a missing class and a missing attribute.
const MetaAttributeRecord* attr_of(const MetaClassRecord* cls, const char* name) {
  return cls ? bd_class_attr_by_name(cls, name) : nullptr;
}

// Reads the first two bytes of the value, so the attribute must be a 16-bit number. A null value
// counts as 0 and thus sorts before every positive sequence.
uint16_t sequence_of(MmHandle object, const MetaAttributeRecord* sequence) {
  BdObjectKey k = key_of(object);
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&k), sequence, static_cast<BdValue*>(&v));
  uint16_t n = 0;
  if (!v.null) std::memcpy(&n, v.payload(), sizeof n);
  return n;
}

// The related occurrences of a to-many link, in ascending "sequence" when
// the linked class keeps one, else in the link's own order.
std::vector<MmHandle> related_in_order(MmHandle object, const MetaAttributeRecord* link) {
  std::vector<MmHandle> r = object ? rpt_related(object, link) : std::vector<MmHandle>{};
  const MetaAttributeRecord* seq = link->link() ? attr_of(link->link()->target(), "sequence") : nullptr;
  // Each sequence is read once into a pair, not again at each comparison of the sort. The sort is
  // stable, so equal numbers keep the link's order: sequences 20, 10, 10 on occurrences A, B, C
  // give B, C, A.
  if (seq) {
    std::vector<std::pair<uint16_t, MmHandle>> keyed;
    for (MmHandle h : r) keyed.emplace_back(sequence_of(h, seq), h);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < r.size(); ++i) r[i] = keyed[i].second;
  }
  return r;
}

// The value of a complementary characteristic for an occurrence: its
// val_car_cplt whose caracter_cplt bears the name.
std::string characteristic_value(const RptDescriptor& d, MmHandle object) {
  if (!object) return {};
  BdObjectKey k = key_of(object);
  const MetaClassRecord* cls = bd_obj_class(&k);
  const MetaAttributeRecord* values = attr_of(cls, "les_val_car_cplt");
  const MetaClassRecord* vc = bd_class_by_name("val_car_cplt");
  const MetaAttributeRecord* to_char = attr_of(vc, "le_caracter_cplt");
  const MetaAttributeRecord* value = attr_of(vc, "valeur");
  const MetaAttributeRecord* name = attr_of(bd_class_by_name("caracter_cplt"), "nom");
  // A base whose meta-dictionary lacks one of these classes or attributes yields an empty value
  // instead of an error.
  if (!values || !to_char || !value || !name) return {};
  for (MmHandle v : rpt_related(object, values)) {
    MmHandle c = first_related(v, to_char);
    // The first value whose characteristic has exactly this name wins; a later one of the same
    // name is not looked at.
    if (c && attribute_text(c, name, 0) == d.text) return attribute_text(v, value, 0);
  }
  return {};
}

// Tells which values a record prints over several lines through draw_comment. The attribute
// nom_hierar of noeud_struct has the text type too, but is excepted and printed as a single cell.
// A descriptor without an attribute, such as a characteristic, is not a comment.
bool is_comment(const RptDescriptor& d) {
  const MetaAttributeRecord* a = d.attribute;
  if (!a || !a->type() || a->type()->code() != VAL_TEXTE) return false;
  return !(std::strcmp(a->name(), "nom_hierar") == 0 && std::strcmp(a->owner_class()->name(), "noeud_struct") == 0);
}

std::string comment_text(MmHandle object, const MetaAttributeRecord* a) {
  if (!object) return {};
  BdObjectKey k = key_of(object);
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&k), a, static_cast<BdValue*>(&v));
  if (v.null) return {};
  MmHandle h = 0;
  // The payload of such a value is not the text but a memory handle to it. The text is copied into
  // the returned string, so the caller does not depend on the handle.
  std::memcpy(&h, v.payload(), sizeof h);
  return h ? static_cast<const char*>(mm_deref(h, 0)) : "";
}

// One line of a data structure: a substructure, what it uses (the
// structure of a category-2 substructure, else its common item) and its depth.
struct StructureRow {
  // A target of 0 means that the substructure uses nothing; its line is still printed, without a
  // right-hand name.
  MmHandle sub = 0, target = 0;
  uint16_t category = 0, depth = 0;
};

constexpr uint16_t kCategoryStructure = 2;
constexpr size_t kStructureTextMax = 241 - 3;

// sequence_of reads any 16-bit number, so it serves here for the category. A missing attribute
// gives 0, which is not kCategoryStructure, and the substructure is then handled as one that uses
// a common item.
uint16_t number_of(MmHandle object, const MetaAttributeRecord* a) {
  return a ? sequence_of(object, a) : 0;
}

// The substructures under a node, depth first in ascending sequence; a
// category-2 substructure is followed by the lines of the structure it
// uses. A node met twice (a structure that contains itself) is not walked again.
void walk_node(MmHandle node, uint16_t depth, std::vector<MmHandle>* seen, std::vector<StructureRow>* out) {
  const MetaClassRecord* ns = bd_class_by_name("noeud_struct");
  const MetaClassRecord* ss = bd_class_by_name("sous_struct");
  const MetaClassRecord* st = bd_class_by_name("structure");
  const MetaAttributeRecord* children = attr_of(ns, "les_sous_struct_fils");
  if (!node || !children || std::find(seen->begin(), seen->end(), node) != seen->end()) return;
  // The node must be entered before its children are walked, otherwise a structure that contains
  // itself would recurse without end. It also stays in the list afterwards: a structure used by
  // two substructures has its lines under the first, while the second gets just its own line.
  seen->push_back(node);
  for (MmHandle child : related_in_order(node, children)) {
    StructureRow row;
    row.sub = child;
    row.depth = depth;
    row.category = number_of(child, attr_of(ss, "categorie"));
    bool structure = row.category == kCategoryStructure;
    row.target = first_related(child, attr_of(ss, structure ? "le_structure" : "le_item_commun"));
    out->push_back(row);
    if (!structure) continue;
    MmHandle below = row.target ? first_related(row.target, attr_of(st, "le_noeud_struct")) : 0;
    // When no structure is linked, or the linked one has no node, the walk goes on from the
    // substructure's own node. If that is missing too, the call below receives 0 and returns at
    // once.
    if (!below) below = first_related(child, attr_of(ss, "le_noeud_struct"));
    walk_node(below, static_cast<uint16_t>(depth + 1), seen, out);
  }
}

std::vector<StructureRow> structure_rows(MmHandle structure) {
  std::vector<StructureRow> rows;
  std::vector<MmHandle> seen;
  const MetaAttributeRecord* root = attr_of(bd_class_by_name("structure"), "le_noeud_struct");
  // Depth starts at 1 for the substructures directly under the root node. Callers count on this:
  // cell_rows subtracts 1 to put them flush left, and draw_structure indents them by one step.
  if (structure && root) walk_node(first_related(structure, root), 1, &seen, &rows);
  return rows;
}

std::string structure_text(const StructureRow& row) {
  std::string text = attribute_text(row.sub, attr_of(bd_class_by_name("sous_struct"), "nom"), 0);
  return text.substr(0, kStructureTextMax);
}

// The category decides which class the target belongs to, so the name attribute must be looked up
// in that same class, as walk_node did when it chose the link.
std::string target_name(const StructureRow& row) {
  if (!row.target) return {};
  const char* cls = row.category == kCategoryStructure ? "structure" : "item_commun";
  return attribute_text(row.target, attr_of(bd_class_by_name(cls), "nom"), 0);
}

// Four blanks a level: a row of depth 3 gets 8 blanks in a table cell, which passes depth - 1, and
// 12 in the text output of a record, which passes the depth itself.
std::string blanks(uint16_t levels) { return std::string(4u * levels, ' '); }

// The texts of a table cell: one row for most descriptors, one per related
// occurrence of a to-many link, named by its designation or, for a class
// without an identifier, by the first column of the link's table.
std::vector<std::string> cell_rows(const RptDescriptor& d, MmHandle occurrence) {
  MmHandle key = value_key(d, occurrence);
  switch (d.kind) {
    case RPT_K_LINK_MANY: {
      std::vector<std::string> rows;
      for (MmHandle h : related_in_order(key, d.attribute)) {
        std::string name = designation(h, VAL_DESIG_CODED);
        // The sub-list's first column stands in when the designation is empty, so that the row
        // does not come out blank for a class that has no identifier.
        if (name.empty() && !d.sub.empty()) name = attribute_text(h, d.sub.front().attribute, VAL_DESIG_CODED);
        rows.push_back(name);
      }
      return rows;
    }
    case RPT_K_CHARACTERISTIC: return {characteristic_value(d, key)};
    case RPT_K_STRUCTURE: {
      std::vector<std::string> rows;
      for (const StructureRow& row : structure_rows(key))
        rows.push_back(blanks(static_cast<uint16_t>(row.depth - 1)) + structure_text(row));
      return rows;
    }
    default: return {attribute_text(key, d.attribute, VAL_DESIG_CODED)};
  }
}

// Table layout: natural widths, then the fitted columns.
void layout_table(RptConceptEntry& c) {
  RptPrintState& s = rpt_print_state();
  // The heights are maxima over the printed descriptors, so they restart from zero; otherwise a
  // larger font of an earlier generation would still count.
  c.value_height = c.value_descent = c.label_height = c.label_descent = 0;
  std::vector<RptDescriptor*> shown;
  std::vector<int32_t> natural;
  for (RptDescriptor& d : c.descriptors) {
    if (!printed(d)) continue;
    GpFontSpec v = rpt_set_font(d.value_font), l = rpt_set_font(d.label_font);
    c.value_height = std::max(c.value_height, v.line_height);
    c.value_descent = std::max(c.value_descent, v.descent);
    c.label_height = std::max(c.label_height, l.line_height);
    c.label_descent = std::max(c.label_descent, l.descent);
    shown.push_back(&d);
    natural.push_back(rpt_text_width(d.label_font, rpt_descriptor_caption(d, true)));
  }
  // Every cell of every occurrence is measured, so the occurrence list must be filled before the
  // layout. The texts are built here and again in rpt_table_row, through the same cell_rows, which
  // keeps the measured and the printed text alike.
  for (MmHandle o : c.occurrences) {
    for (size_t i = 0; i < shown.size(); ++i)
      for (const std::string& t : cell_rows(*shown[i], o))
        natural[i] = std::max(natural[i], rpt_text_width(shown[i]->value_font, t));
  }
  RptFittedColumns fit = rpt_fit_columns(natural, s.left, s.width);
  for (size_t i = 0; i < shown.size(); ++i) {
    shown[i]->x = fit.x[i];
    // Width -1 marks a column that lies beyond the right edge. in_table tests for it, so headings
    // and rows leave out the same columns. Text output has no layout and ignores the width.
    shown[i]->width = fit.printed[i] ? fit.width[i] : -1;
  }
}

void layout_record(RptConceptEntry& c) {
  RptPrintState& s = rpt_print_state();
  g_new_page = c.flags & RPT_C_NEW_PAGE;
  c.caption_width = c.colon_width = 0;
  for (RptDescriptor& d : c.descriptors) {
    if (!printed(d)) continue;
    // One printed descriptor that asks for a new page also makes each occurrence of the concept
    // start on a new page.
    if (d.flags & RPT_D_NEW_PAGE) g_new_page = true;
    c.caption_width = std::max(c.caption_width, rpt_text_width(d.label_font, rpt_descriptor_caption(d, false)));
    c.colon_width = std::max(c.colon_width, rpt_text_width(d.label_font, kColon));
    GpFontSpec l = rpt_set_font(d.label_font), v = rpt_set_font(d.value_font);
    d.line_height = std::max(l.line_height, v.line_height);
    d.descent = std::max(l.descent, v.descent);
  }
  // The caption column takes at most a third of the line, so that a long caption leaves room for
  // the values: with a width of 9000, a caption of 4200 is held to 3000.
  c.caption_width = std::min(c.caption_width, s.width / 3);
}

// In a table row the cells follow the columns; a column that did not fit is left out.
bool in_table(const RptDescriptor& d) { return printed(d) && (text_output() || d.width >= 0); }

// Moves down to the new line and leaves the position there, so that the value drawn next stands on
// the same line. The label font remains selected; the caller must select the value font itself.
void draw_label_line(RptConceptEntry& c, RptDescriptor& d) {
  RptPrintState& s = rpt_print_state();
  rpt_move_down(s.line_height);
  rpt_set_font(d.label_font);
  rpt_draw_cell(rpt_descriptor_caption(d, false), s.left, c.caption_width);
  rpt_draw_cell(kColon, s.left + c.caption_width + kColonGap, c.colon_width);
}

int32_t value_x(const RptConceptEntry& c) {
  return rpt_print_state().left + c.caption_width + c.colon_width + kValueGap;
}

// A comment: its segments cut into chunks that fit the value column (or the
// line width in text output), the first on the label line.
void draw_comment(RptConceptEntry& c, const std::string& text) {
  RptPrintState& s = rpt_print_state();
  int32_t x = value_x(c), width = s.right - x;
  bool first = true;
  for (const std::string& segment : rpt_text_segments(text)) {
    std::vector<std::string> chunks;
    if (text_output()) {
      chunks = rpt_text_chunks(segment, s.record->line_width, s.record->carriage_return);
    } else {
      size_t at = 0;
      // Without this empty chunk the loop below would produce nothing for an empty segment, and a
      // blank line inside the comment would disappear.
      if (segment.empty()) chunks.emplace_back();
      while (at < segment.size()) {
        int n = gp_text_fit_length(s.port, segment.data() + at, static_cast<int>(segment.size() - at), width,
                                   GP_FIT_WORD);
        // When not even one character fits, one byte is taken all the same, otherwise the loop
        // would never advance. Blanks after the cut are skipped, so a continuation line does not
        // start with them.
        size_t take = n > 0 ? static_cast<size_t>(n) : 1;
        chunks.push_back(segment.substr(at, take));
        at += take;
        while (at < segment.size() && segment[at] == ' ') ++at;
      }
    }
    for (const std::string& chunk : chunks) {
      // The first chunk goes on the line that draw_label_line has already opened. Later chunks
      // open their own line, and in text output two tabs take the place of the caption column.
      if (!first) {
        rpt_line_advance(0, 1);
        rpt_move_down(s.line_height);
        if (text_output()) {
          rpt_text_write("\t\t" + chunk);
          continue;
        }
      }
      rpt_draw_cell(chunk, x, width);
      first = false;
    }
  }
}

// A data structure: the heading of its right column on the label line, then
// one line per substructure, indented by its depth, with what it uses.
void draw_structure(RptDescriptor& d, MmHandle key) {
  RptPrintState& s = rpt_print_state();
  std::string heading = rpt_list_item(RPT_LIST_STRUCTURE, 0);
  int32_t hw = rpt_text_width(d.label_font, heading);
  // The right column is the heading's width plus a sixth and ends at the right margin: a heading
  // 1200 wide gives a column of 1400. The substructure texts get what is left between their indent
  // and column_x.
  int32_t column_width = hw + hw / 6, column_x = s.right - column_width;
  if (text_output()) {
    rpt_text_write("\t\t\t" + heading);
  } else {
    rpt_set_font(d.label_font);
    rpt_draw_cell(heading, column_x, column_width);
  }
  rpt_set_font(d.value_font);
  for (const StructureRow& row : structure_rows(key)) {
    rpt_line_advance(0, 1);
    rpt_move_down(s.line_height);
    std::string target = target_name(row);
    if (text_output()) {
      rpt_text_write(blanks(row.depth) + structure_text(row) + (row.target ? "\t\t\t" + target : std::string()));
      continue;
    }
    int32_t x = s.left + row.depth * RPT_COLUMN_GAP;
    rpt_draw_cell(structure_text(row), x, column_x - x);
    if (row.target) rpt_draw_cell(target, column_x, column_width);
  }
}

// rpt_table_heading must come before the rows, since it computes the x and width of each column
// that the rows are drawn with. It also selects the label font, hence the change to the value font
// after it.
void draw_many_link(RptDescriptor& d, MmHandle key) {
  RptPrintState& s = rpt_print_state();
  rpt_line_advance(1, 4);
  rpt_table_heading(d);
  // The print state refers to this descriptor just while its rows are printed; it is set after the
  // heading is out and reset below, so that no later line counts as part of the table.
  s.table = &d;
  rpt_set_font(d.value_font);
  for (MmHandle h : related_in_order(key, d.attribute)) {
    rpt_line_advance(0, 1);
    rpt_move_down(s.line_height);
    if (text_output()) {
      for (size_t i = 0; i < d.sub.size(); ++i) {
        if (i) rpt_text_write("\t");
        rpt_text_write(attribute_text(h, d.sub[i].attribute, 0));
      }
      continue;
    }
    for (const RptColumn& col : d.sub) rpt_draw_cell(attribute_text(h, col.attribute, 0), col.x, col.width);
  }
  s.table = nullptr;
}

}  // namespace

// Pure helpers.

RptFittedColumns rpt_fit_columns(const std::vector<int32_t>& natural, int32_t left, int32_t printable) {
  RptFittedColumns out;
  const int32_t n = static_cast<int32_t>(natural.size());
  if (n == 0) return out;
  // Takes the gaps between columns off the width, but keeps at least one gap's width per column.
  // On a very narrow page the columns may then exceed the printable width, and the test at the end
  // marks those that do.
  int32_t available = std::max(printable - (n - 1) * RPT_COLUMN_GAP, n * RPT_COLUMN_GAP);
  int32_t share = available / n;
  // Columns narrower than the equal share keep their natural width, and what they leave is divided
  // among the others. With 900 available and widths 100, 350 and 900, the share is 300, then 800 /
  // 2 = 400, which now admits 350, then 450: the result is 100, 350, 450. Each further pass admits
  // at least one more column, so the loop ends.
  for (;;) {
    int64_t sum = 0;
    int32_t fit = 0, narrowest = INT32_MAX;
    for (int32_t w : natural) {
      if (w <= share) {
        sum += w;
        ++fit;
      } else {
        narrowest = std::min(narrowest, w);
      }
    }
    if (fit == n) break;
    share = static_cast<int32_t>((available - sum) / (n - fit));
    if (share <= narrowest) break;
  }
  int32_t x = left;
  for (int32_t w : natural) {
    int32_t width = std::min(w, share);
    out.x.push_back(x);
    out.width.push_back(width);
    // Computed in 64 bits so that a large position plus a width cannot overflow. A column is
    // printed if its right edge does not pass the printable width, the edge itself included.
    out.printed.push_back(int64_t{x} + width <= int64_t{left} + printable);
    x += width + RPT_COLUMN_GAP;
  }
  return out;
}

// Yields one segment more than there are line ends, so the result is never empty: an empty text
// gives one empty segment, and "a\r\n" gives "a" and an empty one.
std::vector<std::string> rpt_text_segments(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t end = text.find(kLineEnd, at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

// Cuts after the last blank that fits, or at line_width when there is none. The blank stays with
// the chunk before it and may stand just past the limit: "aaa bbb ccc" at width 7 gives "aaa bbb "
// with 8 characters, then "ccc". "abcdefgh" at width 3 gives "abc", "def", "gh".
std::vector<std::string> rpt_text_chunks(const std::string& segment, uint16_t line_width, bool cut) {
  if (!cut || line_width == 0 || segment.size() <= line_width) return {segment};
  std::vector<std::string> out;
  size_t at = 0;
  while (segment.size() - at > line_width) {
    size_t limit = at + line_width;
    size_t blank = std::string::npos;
    // Starts at limit itself, which is a valid index because more than line_width characters
    // remain. A blank found at the chunk's own start still moves the end forward by one, so the
    // outer loop progresses.
    for (size_t i = limit + 1; i-- > at;) {
      if (segment[i] == ' ') {
        blank = i;
        break;
      }
    }
    size_t end = blank == std::string::npos ? limit : blank + 1;
    out.push_back(segment.substr(at, end - at));
    at = end;
  }
  // Nothing remains when the last cut fell after a final blank, as with "aaa bbb " at width 7; the
  // test avoids an empty extra chunk.
  if (at < segment.size()) out.push_back(segment.substr(at));
  return out;
}

// The body.

void rpt_body_layout(RptConceptEntry& c) {
  g_new_page = c.flags & RPT_C_NEW_PAGE;
  if (text_output()) {
    for (const RptDescriptor& d : c.descriptors)
      if (printed(d) && (d.flags & RPT_D_NEW_PAGE)) g_new_page = true;
    return;
  }
  if (c.flags & RPT_C_COLUMNS) layout_table(c);
  else layout_record(c);
}

// A drawn table gets its column headings without the concept's caption; text output writes the
// caption in both forms. A drawn record gets the caption over a double rule and leaves the header
// font's metrics in the print state, which rpt_record replaces for each descriptor.
void rpt_concept_heading(RptConceptEntry& c) {
  RptPrintState& s = rpt_print_state();
  bool table = c.flags & RPT_C_COLUMNS;
  if (text_output()) {
    rpt_text_line_ends(1);
    rpt_text_write(rpt_concept_caption(c.cls));
    rpt_text_line_ends(1);
  } else if (!table) {
    GpFontSpec f = rpt_set_font(s.record->header_font);
    s.line_height = f.line_height;
    s.line_offset = f.descent;
    rpt_move_down(s.line_height);
    rpt_draw_cell(rpt_concept_caption(c.cls), s.left, s.width);
    rpt_rule(s.left, s.right, s.y);
    rpt_rule(s.left, s.right, s.y - s.line_gap);
    rpt_move_down(2 * s.line_gap);
  }
  if (table) rpt_column_headings(c);
}

// Drawn headings rely on the label height and the column positions set by layout_table, so the
// layout must have run. The state's line height is left at the label's; rpt_table_row sets the
// value's.
void rpt_column_headings(RptConceptEntry& c) {
  RptPrintState& s = rpt_print_state();
  if (text_output()) {
    rpt_text_line_ends(1);
    bool first = true;
    for (RptDescriptor& d : c.descriptors) {
      if (!printed(d)) continue;
      if (!first) rpt_text_write("\t");
      rpt_text_write(rpt_descriptor_caption(d, true));
      first = false;
    }
    rpt_text_line_ends(1);
    return;
  }
  s.line_height = c.label_height;
  s.line_offset = c.label_descent;
  rpt_move_down(s.line_height);
  for (RptDescriptor& d : c.descriptors) {
    if (!in_table(d)) continue;
    rpt_set_font(d.label_font);
    rpt_draw_cell(rpt_descriptor_caption(d, true), d.x, d.width);
  }
  rpt_rule(s.left, s.right, s.y);
  rpt_move_down(s.line_gap);
}

void rpt_table_heading(RptDescriptor& d) {
  RptPrintState& s = rpt_print_state();
  if (text_output()) {
    rpt_text_line_ends(1);
    rpt_text_write(rpt_descriptor_caption(d, false));
    rpt_text_line_ends(2);
    for (size_t i = 0; i < d.sub.size(); ++i) {
      if (i) rpt_text_write("\t");
      // A temporary descriptor carries the column's attribute and kind, because
      // rpt_descriptor_caption takes descriptors and not columns.
      RptDescriptor column;
      column.attribute = d.sub[i].attribute;
      column.kind = d.sub[i].kind;
      rpt_text_write(rpt_descriptor_caption(column, true));
    }
    rpt_text_line_ends(1);
    return;
  }
  rpt_move_down(s.line_height);
  rpt_set_font(d.label_font);
  std::string caption = rpt_descriptor_caption(d, false);
  int32_t w = rpt_text_width(d.label_font, caption);
  // Centres the caption: with a width of 9000 and a caption of 1000 it starts 4000 from the left
  // margin.
  rpt_draw_cell(caption, s.left + (s.width - w) / 2, s.width);
  rpt_rule(s.left, s.right, s.y);
  rpt_move_down(s.line_height + s.line_gap);
  int32_t columns = static_cast<int32_t>(d.sub.size());
  int32_t available = s.right - s.left - (columns > 0 ? columns - 1 : 0) * RPT_COLUMN_GAP;
  int32_t x = s.left;
  for (RptColumn& col : d.sub) {
    col.x = x;
    // The percentage applies to the width without the gaps, so columns whose percentages add up to
    // 100 fill the line exactly, apart from rounding down. Position and width are stored for the
    // rows of draw_many_link.
    col.width = col.percent * available / 100;
    RptDescriptor column;
    column.attribute = col.attribute;
    column.kind = col.kind;
    rpt_draw_cell(rpt_descriptor_caption(column, true), col.x, col.width);
    x += col.width + RPT_COLUMN_GAP;
  }
  rpt_rule(s.left, s.right, s.y);
  rpt_move_down(s.line_gap);
}

void rpt_record(RptConceptEntry& c, MmHandle occurrence) {
  RptPrintState& s = rpt_print_state();
  if (g_new_page && !text_output()) {
    rpt_page_break();
  } else {
    s.line_height = rpt_set_font(s.record->header_font).line_height;
    rpt_line_advance(2, 3);
  }
  rpt_concept_heading(c);
  bool after_table = false;
  for (RptDescriptor& d : c.descriptors) {
    if (!printed(d)) continue;
    if (d.flags & RPT_D_NEW_PAGE) rpt_page_break();
    if (after_table) rpt_line_advance(1, 1);
    after_table = false;
    // Each descriptor has its own fonts, so its metrics must be in the state before any line of it
    // is opened; the heading or the previous descriptor left others there.
    s.line_height = d.line_height;
    s.line_offset = d.descent;
    MmHandle key = value_key(d, occurrence);
    // A to-many link has no label line, since its table heading bears the caption. The flag set
    // here makes the next printed descriptor advance first, so that it stands apart from the
    // table.
    if (d.kind == RPT_K_LINK_MANY) {
      draw_many_link(d, key);
      after_table = true;
      continue;
    }
    draw_label_line(c, d);
    if (d.kind == RPT_K_STRUCTURE) {
      draw_structure(d, key);
      continue;
    }
    rpt_set_font(d.value_font);
    int32_t x = value_x(c);
    if (is_comment(d)) draw_comment(c, comment_text(key, d.attribute));
    else if (d.kind == RPT_K_CHARACTERISTIC) rpt_draw_cell(characteristic_value(d, key), x, s.right - x);
    else rpt_draw_cell(attribute_text(key, d.attribute, 0), x, s.right - x);
  }
}

// Prints one occurrence as a block as high as its tallest cell. Cells of 1, 3 and 0 rows make
// three lines, the shorter cells being blank where they have no text; the count starts at 1, so an
// occurrence without any values still takes a line.
void rpt_table_row(RptConceptEntry& c, MmHandle occurrence) {
  RptPrintState& s = rpt_print_state();
  size_t rows = 1;
  for (RptDescriptor& d : c.descriptors) {
    d.cell_rows.clear();
    if (!in_table(d)) continue;
    d.cell_rows = cell_rows(d, occurrence);
    rows = std::max(rows, d.cell_rows.size());
  }
  s.line_height = c.value_height;
  s.line_offset = c.value_descent;
  for (size_t row = 0; row < rows; ++row) {
    rpt_line_advance(0, 1);
    rpt_move_down(s.line_height);
    bool first = true;
    for (RptDescriptor& d : c.descriptors) {
      if (!in_table(d)) continue;
      std::string cell = row < d.cell_rows.size() ? d.cell_rows[row] : std::string();
      if (text_output()) {
        // The tab is written for a blank cell as well, otherwise the cells after it would shift to
        // the left under the wrong headings.
        rpt_text_write((first ? "" : "\t") + cell);
      } else {
        rpt_set_font(d.value_font);
        rpt_draw_cell(cell, d.x, d.width);
      }
      first = false;
    }
  }
  if (text_output()) rpt_text_line_ends(1);
  else rpt_move_down(s.line_gap);
  // The cell texts belong to this occurrence alone, so they are released once the block is
  // printed.
  for (RptDescriptor& d : c.descriptors) d.cell_rows.clear();
}
