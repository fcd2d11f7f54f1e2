/*
 * Both directions rest on one shared index: position i in the letter table and entry i of the name
 * vector stand for the same element. Encoding searches the user's text for names and writes
 * letters, and decoding looks letters up and writes names. Printing instead walks the code part by
 * part, with the caller keeping the position between calls. No state is kept here, so the vector
 * must be in code order for both directions.
 */
#include "reports/rpt_template.h"

#include <cstring>

#include "foundation/msg.h"
#include "objectdb/val_db.h"
#include "reports/rpt.h"

const char kRptTemplateLetters[RPT_TEMPLATE_CODES + 1] = "c<>fmvahdpr";

namespace {

constexpr size_t kClassNameMax = 30;  // bytes of the class name in a display name
constexpr char kQuote = '"';

bool is_alignment(char c) { return c == 'c' || c == '<' || c == '>'; }

std::string element_value(char letter, const RptTemplateValues& v) {
  switch (letter) {
    case 'f': return v.file_name;
    case 'm': return v.model_name;
    case 'v': return v.version;
    case 'a': return v.creator;
    case 'h': return v.time;
    case 'd': return v.date;
    case 'p': return std::to_string(v.page);
    case 'r': return v.concept_caption;
    default: return std::string(1, letter);
  }
}

// The literal starting at code[*i] (the opening quote), up to the closing one.
std::string read_literal(const std::string& code, size_t* i) {
  std::string out;
  size_t p = *i + 1;
  while (p < code.size()) {
    if (code[p] == kQuote) {
      // A doubled quote stands for one quote and does not end the literal: "a""b" yields a"b.
      // Without a closing quote the literal runs to the end of the code.
      if (p + 1 < code.size() && code[p + 1] == kQuote) {
        out += kQuote;
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    out += code[p++];
  }
  *i = p;
  return out;
}

}  // namespace

std::vector<std::string> rpt_template_names() {
  const MetaClassRecord* cls = bd_class_by_name("repres_quills");
  char class_name[VAL_TEXT_BUFFER] = {};
  if (cls) val_class_display_name(cls, class_name, sizeof class_name);
  class_name[kClassNameMax] = 0;
  std::vector<std::string> names;
  for (uint16_t i = 0; i < RPT_TEMPLATE_CODES; ++i) {
    std::string item = rpt_list_item(RPT_LIST_TEMPLATE_NAMES, i);
    // Only the text before the bar is the name; without a bar, find answers npos and the whole
    // item is kept.
    item = item.substr(0, item.find('|'));
    char buffer[VAL_TEXT_BUFFER];
    msg_format(buffer, sizeof buffer, item.c_str(), static_cast<const char*>(class_name));
    names.emplace_back(buffer);
  }
  return names;
}

std::string rpt_template_decode(const std::string& code, const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < code.size();) {
    if (code[i] == kQuote) {
      out += read_literal(code, &i);
      continue;
    }
    // strchr also matches the table's terminating zero, so the test on code[i] below keeps a zero
    // byte from indexing one past the last letter.
    const char* at = std::strchr(kRptTemplateLetters, code[i]);
    if (code[i] && at) out += names[static_cast<size_t>(at - kRptTemplateLetters)];
    ++i;
  }
  return out;
}

std::string rpt_template_encode(const std::string& display, const std::vector<std::string>& names) {
  std::string out;
  size_t rest = 0;
  while (rest < display.size()) {
    // npos is the largest size_t, so a name that is not found never wins. The strict comparison
    // gives a tie at one position to the name with the lower index.
    size_t best = std::string::npos;
    size_t which = 0;
    for (size_t n = 0; n < names.size(); ++n) {
      // An empty name would match at once without moving rest forward, and the loop would not end.
      if (names[n].empty()) continue;
      size_t at = display.find(names[n], rest);
      if (at < best) {
        best = at;
        which = n;
      }
    }
    size_t literal_end = best == std::string::npos ? display.size() : best;
    if (literal_end > rest) {
      out += kQuote;
      for (size_t i = rest; i < literal_end; ++i) {
        if (display[i] == kQuote) out += kQuote;
        out += display[i];
      }
      out += kQuote;
    }
    if (best == std::string::npos) break;
    // With "<Page Number>" as the name of p, the text Page <Page Number> gives "Page " in quotes
    // followed by p.
    out += kRptTemplateLetters[which];
    rest = best + names[which].size();
  }
  return out;
}

bool rpt_template_next_part(const std::string& code, size_t* position, const RptTemplateValues& values,
                            char* alignment, std::string* text) {
  size_t i = *position;
  if (i >= code.size()) return false;
  *alignment = '<';
  // With page 3, c"A"p>d gives 'c' with A3, then '>' with the date. An alignment letter inside
  // quotes does not split, because read_literal consumes the whole literal.
  if (is_alignment(code[i])) *alignment = code[i++];
  text->clear();
  while (i < code.size() && !is_alignment(code[i])) {
    if (code[i] == kQuote) {
      *text += read_literal(code, &i);
    } else {
      *text += element_value(code[i], values);
      ++i;
    }
  }
  *position = i;
  return true;
}
