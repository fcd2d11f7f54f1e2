// The update report: the run's parameters, then concept by concept the
// occurrences added, modified, deleted and rejected, written to the text
// file the user named before the run. A failed run adds one last line.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "foundation/date.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/val_db.h"
#include "objectdb/dump.h"
#include "repository/repo.h"
#include "repository/upd.h"
#include "windowing/prog.h"

namespace {

constexpr uint16_t kIndent = 10;

// Items of list 23110.
enum : uint16_t {
  kAdditions = 0, kModifications = 1, kRejections = 2, kDeletions = 3, kScope = 4, kMatchKeys = 5,
  kMatchBoth = 6, kDeletion = 7, kAddition = 8, kModification = 9, kPerConcept = 11, kComments = 12,
  kSourceValue = 13, kTargetValue = 14, kInConflict = 15, kYes = 16, kNo = 17, kFileName = 18,
  kElapsed = 19, kDate = 20, kColon = 21, kNoneDeleted = 22, kNoneAdded = 23, kNotShown = 25,
  kNonProduct = 26, kReplace = 27, kMerge = 28, kOption = 29, kProductReps = 30, kOtherReps = 31,
  kCurrentRep = 32, kSeparator = 33, kAll = 34, kSelected = 35, kMark = 36, kErrorNo = 37, kCount = 39,
  kOccurrence = 40, kOccurrences = 41
};
// Items of the wording lists.
enum : uint16_t { kTitle = 0, kOptionsHeading = 1, kOldValue = 2, kNewValue = 3, kCanceled = 4 };

std::string item(uint16_t list, uint16_t i) {
  char text[VAL_TEXT_BUFFER] = "";
  res_list_string(text, sizeof text, list, i);
  return text;
}
std::string report_item(uint16_t i) { return item(UPD_LIST_REPORT, i); }

// Each piece of the report passes through here. A failed write raises UPD_ERR_REPORT_WRITE at
// once, so the functions that build on it need no checks of their own.
void put(UpdReport& r, const std::string& text) {
  if (strm_write(r.stream, text.c_str()) != STRM_OK) err_raise(UPD_ERR_REPORT_WRITE);
}
void line(UpdReport& r, uint16_t blanks, const std::string& text) { put(r, std::string(blanks, ' ') + text + "\r\n"); }
void empty_lines(UpdReport& r, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) put(r, "\r\n");
}

// Goes byte by byte; the cast to unsigned char keeps bytes above 127 from reaching toupper and
// tolower as negative numbers. With rest_lower "UNIT PRICE" becomes "Unit price"; without it only
// the first byte can change.
std::string capitalised(std::string text, bool rest_lower) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    text[i] = static_cast<char>(i == 0 ? std::toupper(c) : rest_lower ? std::tolower(c) : c);
  }
  return text;
}

// Whole days between two dates of the proleptic Gregorian calendar.
int32_t day_number(const DateTime& d) {
  int32_t y = d.year, m = d.month;
  // January and February count as months 13 and 14 of the year before, so a leap day falls at the
  // very end of the counted year and the month term needs no leap case.
  if (m <= 2) {
    --y;
    m += 12;
  }
  // The result has a meaning only as a difference. 28 February 2024 gives 739250 and 1 March 2024
  // gives 739252, two days apart because of the 29th.
  return 365 * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + d.day;
}

std::string elapsed_text(const DateTime& start, const DateTime& end) {
  int32_t days = day_number(end) - day_number(start);
  int32_t seconds = (end.hour * 3600 + end.minute * 60 + end.second) -
                    (start.hour * 3600 + start.minute * 60 + start.second);
  // From 23:59:50 to 00:00:05 of the next day the differences are 1 day and -86385 seconds;
  // borrowing the day leaves 0 days and 15 seconds, printed as 00:00:15.
  if (seconds < 0) {
    --days;
    seconds += 86400;
  }
  std::string text;
  if (days) text = std::to_string(days) + " " + item(UPD_LIST_LABELS, days == 1 ? 1 : 0) + " ";
  char hms[16];
  std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text + hms;
}

std::string count_text(uint32_t n) {
  char text[VAL_TEXT_BUFFER] = "";
  std::string unit = report_item(n > 1 ? kOccurrences : kOccurrence);
  msg_format(text, sizeof text, report_item(kCount).c_str(), std::to_string(n).c_str(), unit.c_str());
  return text;
}

// The section filters.
bool is_retained(const UpdOccurrence& o) { return (o.flags & UPD_F_RETAINED) != 0; }
// An addition is listed only if the transfer kept it: apply_record clears UPD_F_RETAINED when it
// does not create the object.
bool in_additions(const UpdOccurrence& o) {
  return o.action() == UPD_ADD && !o.conflicts && !o.reason && (o.flags & UPD_F_ADD) && is_retained(o);
}
// Needs at least one differing value, since a matched occurrence that is the same on both sides is
// also in state UPD_MODIFY.
bool in_modifications(const UpdOccurrence& o) {
  return o.action() == UPD_MODIFY && !o.conflicts && o.differences.any() && !o.reason &&
         (o.flags & UPD_F_MODIFY) && is_retained(o);
}
// Deletion records get no UPD_F_RETAINED, so this filter does not ask for it.
bool in_deletions(const UpdOccurrence& o) { return o.action() == UPD_DELETE && (o.flags & UPD_F_DELETE); }
// The three NOT_DONE reasons mark work that was planned but not carried out. Records with them are
// kept out here and, through the test for no reason, out of the additions and modifications too.
bool in_rejections(const UpdOccurrence& o) {
  return (o.conflicts || o.reason) && o.action() != UPD_DELETE && o.reason != UPD_R_ADD_NOT_DONE &&
         o.reason != UPD_R_MODIFY_NOT_DONE && o.reason != UPD_R_DELETE_NOT_DONE;
}
using Filter = bool (*)(const UpdOccurrence&);
// The position in this array is the section number. kTitles, kEmptyTexts and the details arrays
// follow the same order, and write_sections tests for 1 and 3 by number, so a change of order must
// reach them all.
constexpr Filter kFilters[4] = {in_additions, in_modifications, in_deletions, in_rejections};
constexpr uint16_t kTitles[4] = {kAdditions, kModifications, kDeletions, kRejections};
constexpr uint16_t kEmptyTexts[4] = {kNoneAdded, kNoneDeleted, kNoneDeleted, kNoneAdded};

// The first filter that accepts the record decides. 4 means that no section shows it;
// upd_report_write still counts such records under that number but does not list them.
int16_t section_of(const UpdOccurrence& o) {
  for (int16_t i = 0; i < 4; ++i)
    if (kFilters[i](o)) return i;
  return 4;
}

// A stored text is returned as it is; otherwise the object is read now, which needs its own base
// on top of the base stack.
std::string occurrence_text(const UpdContext& c, const UpdOccurrence& o) {
  // A deletion, or what the target made itself, was read before it could go.
  if (o.action() == UPD_DELETE || o.source.null) return o.text;
  bool from_source = !o.source.null;
  upd_base_push(from_source ? c.source : c.target);
  char text[VAL_TEXT_BUFFER] = "";
  // The error is caught and raised again after the pop, so a failed read does not leave the extra
  // base on the stack.
  ErrCode code = err_catch([&] { bd_value_text(text, sizeof text, from_source ? &o.source : &o.target, nullptr, 0); });
  upd_base_pop();
  if (code) err_raise(code);
  return text;
}

void write_header(UpdContext& c) {
  UpdReport& r = c.report;
  std::string title = item(r.wording, kTitle);
  line(r, 10, title);
  line(r, 10, std::string(title.size(), '='));
  empty_lines(r, 2);
  static constexpr uint16_t kLabels[3][2] = {{2, 5}, {4, 3}, {4, 5}};
  std::string source = item(UPD_LIST_LABELS, kLabels[c.options.direction][0]);
  std::string target = item(UPD_LIST_LABELS, kLabels[c.options.direction][1]);
  // Pads both labels to the longer one plus a blank so that the base names line up: labels of 6
  // and 9 letters get 4 and 1 blanks.
  size_t width = std::max(source.size(), target.size()) + 1;
  char name[REPO_NAME_MAX + 1] = "";
  upd_base_title(name, c.source);
  line(r, 0, source + std::string(width - source.size(), ' ') + name);
  upd_base_title(name, c.target);
  line(r, 0, target + std::string(width - target.size(), ' ') + name);
  empty_lines(r, 1);
  line(r, 0, report_item(c.options.match_method == 1 ? kMatchBoth : kMatchKeys));
  empty_lines(r, 1);
  char date[VAL_TEXT_BUFFER] = "";
  date_to_str(date, sizeof date, &c.options.started);
  line(r, 0, report_item(kDate) + report_item(kColon) + date);
  empty_lines(r, 1);
  line(r, 0, report_item(kElapsed) + report_item(kColon) + elapsed_text(c.options.started, c.options.ended));
  empty_lines(r, 1);
}

std::string yes_no(bool yes) { return report_item(yes ? kYes : kNo); }

void write_options(UpdContext& c) {
  UpdReport& r = c.report;
  uint8_t dir = c.options.direction;
  line(r, 0, item(r.wording, kOptionsHeading));
  empty_lines(r, 1);
  line(r, 5, report_item(kScope) + report_item(c.selection.scope == 1 ? kSelected : kAll));
  static constexpr uint16_t kRepsItem[3] = {kCurrentRep, kOtherReps, kProductReps};
  const UpdConceptDescriptor* product = upd_concept_sub(c.concepts, dir);
  const UpdOptionBlock* pb = product ? &product->blocks[dir] : nullptr;
  // Deletion counts towards a yes in the repository-to-model direction alone.
  bool product_yes = pb && (pb->add || pb->modify || (dir == UPD_REPOSITORY_TO_MODEL && pb->del));
  line(r, 5, report_item(kRepsItem[dir]) + yes_no(product_yes));
  const UpdConceptDescriptor* other = upd_concept_sub(c.concepts, 3);
  const UpdOptionBlock* ob = other ? &other->blocks[dir] : nullptr;
  bool other_yes = ob && (ob->add || ob->modify);
  line(r, 5, report_item(kNonProduct) + yes_no(other_yes));
  if (other_yes) line(r, 10, report_item(kOption) + report_item(ob->replace ? kReplace : kMerge));
  line(r, 5, report_item(kComments) + yes_no(c.options.include_comments));
  empty_lines(r, 1);
  line(r, 5, report_item(kPerConcept));
  empty_lines(r, 1);
  std::vector<const UpdConceptDescriptor*> listed;
  for (const UpdConceptDescriptor& d : c.concepts.d)
    if (d.options_rank && d.blocks[dir].compared) listed.push_back(&d);
  std::stable_sort(listed.begin(), listed.end(),
                   [](auto* a, auto* b) { return a->options_rank < b->options_rank; });
  for (const UpdConceptDescriptor* d : listed) {
    const UpdOptionBlock& b = d->blocks[dir];
    std::string actions;
    auto add = [&](bool on, uint16_t i) {
      if (!on) return;
      if (!actions.empty()) actions += report_item(kSeparator);
      actions += report_item(i);
    };
    add(b.add, kAddition);
    add(b.modify, kModification);
    // A selective run lists no deletion, even where the option is on.
    add(b.del && c.selection.scope == 0, kDeletion);
    if (actions.empty()) {
      actions = report_item(kNoneDeleted);
      actions[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(actions[0])));
    }
    line(r, 10, upd_concept_name(*d) + report_item(kColon) + actions);
  }
  empty_lines(r, 2);
}

// The values come in threes, as upd_compare stored them: name, target text, source text. The bound
// i + 2 stops before an incomplete triple and also holds for an empty list.
void write_modification(UpdContext& c, const UpdOccurrence& o, uint16_t indent) {
  UpdReport& r = c.report;
  if (!r.values) return;
  for (size_t i = 0; i + 2 < o.values.size(); i += 3) {
    const std::string& old_text = o.values[i + 1];
    const std::string& new_text = o.values[i + 2];
    // A text made of the single byte 1 marks an attribute whose value is not to be displayed; its
    // name is then printed even though both texts are equal.
    bool hidden = old_text == "\x01" || new_text == "\x01";
    if (!hidden && old_text == new_text) continue;
    line(r, indent + 5, capitalised(o.values[i], true));
    if (!r.old_new_values) continue;
    std::string not_shown = report_item(kNotShown);
    line(r, indent + 10, item(r.wording, kOldValue) + (hidden ? not_shown : old_text));
    line(r, indent + 10, item(r.wording, kNewValue) + (hidden ? not_shown : new_text));
  }
}

// Conflicts come before the reason: the reason is printed if the record has no conflict or if the
// conflict details are switched off.
void write_rejection(UpdContext& c, const UpdOccurrence& o, uint16_t indent) {
  UpdReport& r = c.report;
  if (o.conflicts && r.conflicts) {
    line(r, indent + 5, report_item(kInConflict));
    const UpdConceptDescriptor& d = c.concepts.d[o.descriptor];
    // In the conflicts, the value 1 stands for the internal key and the value 2 for the
    // identifier, so position k in this array belongs to 1 << k.
    const MetaKeyRecord* keys[2] = {d.internal_key, d.ident};
    for (int k = 0; k < 2; ++k) {
      if (!(o.conflicts & (1u << k)) || !keys[k]) continue;
      for (uint16_t p = 0; p < keys[k]->parts().size(); ++p) {
        const MetaAttributeRecord* a = keys[k]->parts()[p]->attribute();
        const UpdCapability* cap = a ? upd_capability_of(a) : nullptr;
        if (!cap || !(cap->a & UPD_A_COMPARED) || (cap->flags & UPD_C_LINK) || a->keyed_link()) continue;
        char name[VAL_TEXT_BUFFER] = "";
        val_attr_display_name(a, name, sizeof name);
        line(r, indent + 10, capitalised(name, true));
        if (!r.conflict_values) continue;
        upd_base_push(c.source);
        BdValueRoom v{};
        char text[VAL_TEXT_BUFFER] = "";
        bd_op(bd_consulter, static_cast<const BdValue*>(&o.source), a, static_cast<BdValue*>(&v));
        bd_value_text(text, sizeof text, &v, a, 0);
        upd_base_pop();
        line(r, indent + 15, report_item(kSourceValue) + text);
      }
    }
  } else if (o.reason) {
    line(r, indent + 5, item(UPD_LIST_REASONS, o.reason));
  }
}

void write_sections(UpdContext& c, std::vector<const UpdOccurrence*>& sorted) {
  UpdReport& r = c.report;
  uint16_t* details[4] = {&r.additions, &r.modifications, &r.deletions, &r.rejections};
  for (int16_t sec = 0; sec < 4; ++sec) {
    UpdReportSection& section = r.sections[sec];
    empty_lines(r, 1);
    // Written without a line end: the count follows on the same line or, when the section is
    // empty, the first of the two line ends closes it.
    put(r, report_item(kTitles[sec]));
    if (section.count == 0) {
      empty_lines(r, 2);
      line(r, 5, report_item(kEmptyTexts[sec]));
      empty_lines(r, 1);
      continue;
    }
    line(r, 0, count_text(section.count));
    bool detail = *details[sec] != 0;
    if (!detail) empty_lines(r, 1);
    int16_t previous = -1;
    for (const UpdOccurrence* o : sorted) {
      if (section_of(*o) != sec) continue;
      prog_call(PROG_ADVANCE, 1);
      const UpdConceptDescriptor& d = c.concepts.d[o->descriptor];
      // A heading appears at each change of concept, which gives one heading per concept because
      // the list is sorted by concept first.
      if (o->descriptor != previous) {
        if (detail) empty_lines(r, 1);
        line(r, 5, upd_concept_name(d) + report_item(kColon) + count_text(section.per_concept[o->descriptor]));
        if (detail) empty_lines(r, 1);
        previous = o->descriptor;
      }
      if (!detail) continue;
      line(r, kIndent, occurrence_text(c, *o));
      if (sec == 1) write_modification(c, *o, kIndent);
      if (sec == 3) write_rejection(c, *o, kIndent);
    }
    empty_lines(r, 1);
  }
}

}  // namespace

void upd_report_init(UpdReport& r, uint16_t concept_count) {
  r = UpdReport{};
  for (UpdReportSection& s : r.sections) s.per_concept.assign(concept_count, 0);
  // The pointers lead into r itself, so the report must stay where it is after this call; a copy
  // would still point at the fields of the first one.
  uint16_t* details[4] = {&r.additions, &r.modifications, &r.deletions, &r.rejections};
  for (int i = 0; i < 4; ++i) r.sections[i].detail = details[i];
}

// Asks the user for the file. On refusal or failure r.open is 0, and upd_report_write and
// upd_report_error then return at once, so their callers need no test.
uint16_t upd_report_open(UpdReport& r, uint8_t mode) {
  r.mode = mode;
  r.wording = mode == UPD_UPDATE ? UPD_LIST_UPDATE : UPD_LIST_EVALUATE;
  std::string name = report_item(kFileName);
  std::string caption = item(r.wording, kTitle);
  StrmData data;
  data.default_name = name.c_str();
  r.open = strm_open(r.stream, STRM_KIND_FILE, STRM_MODE_ASK | STRM_MODE_QUIET | FILE_MODE_WRITE, data,
                     caption.c_str()) == STRM_OK;
  return r.open;
}

void upd_report_write(UpdContext& c) {
  UpdReport& r = c.report;
  if (!r.open) return;
  for (UpdReportSection& s : r.sections) {
    s.count = 0;
    std::fill(s.per_concept.begin(), s.per_concept.end(), 0);
  }
  // Holds pointers into the selection's array, so that array must not grow or be sorted until the
  // report is written.
  std::vector<const UpdOccurrence*> sorted;
  for (const UpdOccurrence& o : c.selection.occurrences) {
    const UpdConceptDescriptor& d = c.concepts.d[o.descriptor];
    if (!d.in_report) continue;
    int16_t sec = section_of(o);
    ++r.sections[sec].count;
    ++r.sections[sec].per_concept[o.descriptor];
    if (sec < 4) sorted.push_back(&o);
  }
  write_header(c);
  uint32_t total = r.sections[0].count + r.sections[1].count + r.sections[2].count + r.sections[3].count;
  prog_call(PROG_NEXT_BAR, total, upd_progress_step(total));
  // Report order: concepts by display name, then their occurrences by name,
  // deletions after the rest.
  std::map<const UpdOccurrence*, std::pair<std::string, std::string>> keys;
  // The names and texts are read once per record before the sort; otherwise each comparison would
  // have to read them from the base again.
  for (const UpdOccurrence* o : sorted)
    keys[o] = {upd_concept_name(c.concepts.d[o->descriptor]), occurrence_text(c, *o)};
  std::stable_sort(sorted.begin(), sorted.end(), [&](const UpdOccurrence* a, const UpdOccurrence* b) {
    int16_t n = upd_name_compare(keys[a].first.c_str(), keys[b].first.c_str());
    if (n) return n < 0;
    // Two concepts may share a display name; the descriptor then keeps their occurrences apart,
    // which the headings in write_sections depend on.
    if (a->descriptor != b->descriptor) return a->descriptor < b->descriptor;
    bool da = a->action() == UPD_DELETE, db = b->action() == UPD_DELETE;
    if (da != db) return db;
    return upd_name_compare(keys[a].second.c_str(), keys[b].second.c_str()) < 0;
  });
  if (r.parameters) write_options(c);
  write_sections(c, sorted);
  prog_call(PROG_FILL);
  // Cleared before the close, so that upd_report_error does not write to this stream if the close
  // raises.
  r.open = 0;
  if (strm_close(r.stream, nullptr) == STRM_WRITE_FAILED) err_raise(UPD_ERR_REPORT_CLOSE);
}

void upd_report_error(UpdReport& r, ErrCode code, uint8_t mode) {
  // Codes 3072 to 3327, those with 12 in the high byte, add no last line and leave the stream as
  // it is.
  if (!r.open || (code >= 3072 && code <= 3327)) return;
  // A failure while writing this last line is caught and dropped, so that it does not take the
  // place of the error being reported.
  err_catch([&] {
    std::string text;
    uint16_t wording = mode == UPD_UPDATE ? UPD_LIST_UPDATE : UPD_LIST_EVALUATE;
    if (code == PROG_E_CANCELLED) {
      text = item(wording, kCanceled);
    } else if (code == 1026 || code == 1027 || code == 1031) {
      char memory[VAL_TEXT_BUFFER] = "";
      res_load_string(memory, sizeof memory, UPD_STRING_NO_MEMORY);
      text = memory;
    } else {
      char number[VAL_TEXT_BUFFER] = "";
      // The code is printed as its high and its low byte: 1030 becomes 4 and 6.
      msg_format(number, sizeof number, report_item(kErrorNo).c_str(), std::to_string(code >> 8).c_str(),
                 std::to_string(code & 0xFF).c_str());
      text = item(wording, kCanceled) + " " + number;
    }
    empty_lines(r, 1);
    line(r, 0, report_item(kMark) + text);
  });
  r.open = 0;
  strm_close(r.stream, nullptr);
}
