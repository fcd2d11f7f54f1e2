// rpt_template: header and footer templates, their two forms and their expansion.
//
// A template is a line of literal text and elements (page number, date,
// model name ...) with alignment marks. Its code form is what is stored and
// printed: one letter per element and literals in double quotes (a quote
// inside doubled). Its display form is what the user edits: each element by
// its display name ("<Page Number>"), literal text as typed. The letters,
// in code order 0-10: c < > f m v a h d p r. Encoding turns whatever is not
// a display name into literals, so any display text encodes; decoding drops
// a letter outside the table. The page header and footer cut the code form
// into parts at each alignment letter and expand each part. Start with
// rpt_template_encode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


constexpr uint16_t RPT_LIST_TEMPLATE_NAMES = 1104;
constexpr uint16_t RPT_LIST_TEMPLATE_CAPTIONS = 1002;  // "Header", "Footer"
constexpr int RPT_TEMPLATE_CODES = 11;
constexpr size_t RPT_TEMPLATE_MAX = 241;  // characters of a display text
extern const char kRptTemplateLetters[RPT_TEMPLATE_CODES + 1];  // "c<>fmvahdpr"

// The eleven display names, in code order, made for the model representation class.
std::vector<std::string> rpt_template_names();
std::string rpt_template_decode(const std::string& code, const std::vector<std::string>& names);
std::string rpt_template_encode(const std::string& display, const std::vector<std::string>& names);

// What the elements expand to in one generation.
struct RptTemplateValues {
  std::string file_name, model_name, version, creator, time, date, concept_caption;
  uint32_t page = 0;
};
// The next part of a code from *position: its alignment letter ("<" when the
// part has none) and its expanded text; *position moves past it. Answers
// false at the end of the code.
bool rpt_template_next_part(const std::string& code, size_t* position, const RptTemplateValues& values,
                            char* alignment, std::string* text);
