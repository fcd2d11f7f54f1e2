// The update dialog (DIALOG 23101), in which the user picks the source and
// the target among the open bases, the scope and the match method, and
// starts a run; and its Report dialog (DIALOG 23104), which chooses what the
// report lists. The three update commands of the Repository menu open it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "graphics/gp.h"
#include "model/dict.h"
#include "screens/ecran_internal.h"
#include "objectdb/base.h"
#include "objectdb/val_db.h"
#include "platform/dlg.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kDialog = 23101, kReportDialog = 23104, kContentsDialog = 23105, kReferenceDialog = 23106;
// The first of these is a format that takes a class's display name; the others are shown as
// loaded.
constexpr uint16_t kStringLinkModel = 23101, kStringLinkRepositories = 23102, kStringNoRepresentations = 23103;
constexpr uint16_t kListScopes = 23106;  // item 1 "All Occurrences", item 2 "Selected Occurrences"
constexpr uint16_t kStringDeletionsOff = 23104;
// The value just past the three directions that index the option blocks and the title, label and
// filter tables. There is no entry for it anywhere, so code must test for it before using a
// direction as an index.
constexpr uint8_t kModelToModel = 3;

// Controls of DIALOG 23101.
enum : uint16_t {
  kEvaluateTitle = 3, kSourceLabel = 4, kSource = 5, kTargetLabel = 6, kTarget = 7, kContents = 9, kReport = 10,
  kOptions = 11, kKeysOnly = 12, kScope = 13, kScopeLabel = 14, kSelection = 15, kVerifications = 16,
  kTitleByModel = 17, kTitleModel = 18, kTitleByRepository = 19
};
// Controls of DIALOG 23104.
enum : uint16_t {
  kParameters = 4, kAdditions = 5, kModifications = 6, kValues = 7, kDeletions = 8, kRejections = 9,
  kConflictValues = 10, kUpdateTitle = 12, kEvaluationTitle = 13
};

// Controls of DIALOG 23105.
enum : uint16_t {
  kModify = 4, kToUpdate = 5, kProductReps = 6, kNonProduct = 7, kMerge = 8, kReplace = 9, kComments = 10,
  kNameColumn = 11, kRows = 15, kAddBox = 16, kModifyBox = 17, kDeleteBox = 18, kToCompare = 19,
  kOtherReps = 20, kCurrentRep = 21
};
constexpr int32_t kMarkShift = 108;  // world units right of a column box's left edge

// What the dialog hands the run.
struct RunBlock {
  UpdContext* context;
  uint8_t mode;
  // Starts as the command's direction, but is worked out again from the chosen pair when Contents
  // opens and when OK is accepted, since an evaluation can pair the bases differently.
  uint8_t direction;
  // 0 all occurrences, 1 the selected ones. It is also the position of the item in the scope
  // popup.
  uint8_t scope;
  uint16_t scope_hidden;
  uint16_t selection_offered;              // the active screen holds selected occurrences
  // Set as the last step of accept. Every other way out of the dialog leaves it 0, and upd_command
  // then starts no run.
  uint16_t confirmed;
  // The item id in a popup is the index into its vector, so menu and vector must be filled
  // together and in the same order.
  std::vector<MmHandle> sources, targets;  // the bases of the popups' items
  // 0 stands for no base chosen, which keeps OK and Contents disabled.
  MmHandle source, target;
  // One block per concept, in concept order, for the direction of the run only.
  std::vector<UpdOptionBlock> saved;       // the user's options, put back after the run
};

// The window holds a pointer to upd_command's local block, not a copy. It is there once FM_CREER
// has stored it, so the later events may dereference the result.
RunBlock* block_of(pl::HWND dialog) {
  RunBlock* b = nullptr;
  win_get_data(dialog, 0, sizeof b, &b);
  return b;
}

// Items count from 1, so callers with an index from 0 add one: scope 0 reads item 1.
std::string item(uint16_t list, uint16_t i) {
  char text[VAL_TEXT_BUFFER] = "";
  res_list_string(text, sizeof text, list, i);
  return text;
}

// 1 a repository dictionary, 2 any other base.
uint8_t doc_class(MmHandle base) { return repo_base_kind(base) == REPO_KIND_DICTIONARY ? 1 : 2; }

}  // namespace

// Classes 2 and 1 give model to repository, 1 and 2 the reverse, 1 and 1 repository to repository.
// What remains, 2 and 2, is a pair no run is offered for.
uint8_t upd_pair_direction(MmHandle source, MmHandle target) {
  uint8_t s = doc_class(source), t = doc_class(target);
  if (s == 2 && t == 1) return UPD_MODEL_TO_REPOSITORY;
  if (s == 1 && t == 2) return UPD_REPOSITORY_TO_MODEL;
  if (s == 1 && t == 1) return UPD_REPOSITORY_TO_REPOSITORY;
  return kModelToModel;
}

// With back 0 the blocks of one direction are saved, otherwise they are put back. Entries are
// matched by position alone, so concepts must not be reordered or inserted between the two calls,
// and both calls must name the same direction.
void upd_options_copy(UpdContext& c, uint8_t direction, std::vector<UpdOptionBlock>* saved, uint16_t back) {
  if (!back) saved->clear();
  for (size_t i = 0; i < c.concepts.d.size(); ++i) {
    UpdOptionBlock& b = c.concepts.d[i].blocks[direction];
    // Concepts past the end of the saved list keep their present block; restoring from an empty
    // list changes nothing.
    if (back && i < saved->size()) b = (*saved)[i];
    else if (!back) saved->push_back(b);
  }
}

// Shortens the text in place, measuring with whatever font the dialog's port has at the moment. A
// text that fits is left untouched.
void upd_fit_title(pl::HWND dialog, char* text, size_t size, int32_t width) {
  static const char kEllipsis[] = "...";
  MmHandle port = 0;
  win_get_port(dialog, &port);
  int32_t w = 0, h = 0;
  int length = static_cast<int>(std::strlen(text));
  gp_text_extent(port, text, length, &w, &h);
  if (w <= width) return;
  int32_t dots = 0;
  gp_text_extent(port, kEllipsis, 3, &dots, &h);
  // The prefix gets what the dots leave over: with a width of 100 and dots of 12, it may take 88.
  // If the dots alone are too wide nothing of the text is kept, and the result is the dots, still
  // wider than asked.
  int kept = dots > width ? 0 : gp_text_fit_length(port, text, length, width - dots, GP_FIT_ANYWHERE);
  // Cutting before the append puts the dots right after the kept prefix; the limit keeps the
  // terminator inside the buffer.
  text[std::min<size_t>(static_cast<size_t>(kept), size - 1)] = '\0';
  val_text_append(text, kEllipsis, size);
}

namespace {

// A base's title as the dialog shows it, cut to the control's width.
std::string shown_title(pl::HWND dialog, MmHandle base, int32_t width) {
  char title[REPO_NAME_MAX + 1] = "";
  upd_base_title(title, base);
  // A base without a title is shown under its document name, so that its popup item isn't blank.
  if (!title[0]) repo_doc_name(title, base);
  upd_fit_title(dialog, title, sizeof title, width);
  return title;
}

int32_t control_width(pl::HWND dialog, uint16_t id) {
  GeoRect r{};
  dlg_get_item_rect(dialog, id, &r);
  return r.x2 - r.x1;
}

// A popup of the open bases whose class is in the filter; "None" when none is.
void fill_popup(pl::HWND dialog, uint16_t id, uint8_t filter, std::vector<MmHandle>* bases, MmHandle chosen) {
  // The filter is a mask over doc_class: 1 takes repositories, 2 other bases, 3 both. The vector
  // is emptied first because its indices must match the new menu.
  bases->clear();
  pl::HMENU menu = 0;
  menu_create(&menu, 0);
  // Stays -1, with an empty caption, when bases are listed but the chosen one is not among them.
  int16_t checked = -1;
  std::string caption;
  for (uint32_t i = 0; i < bd_base_count(); ++i) {
    MmHandle base = bd_base_at(i);
    if (!(doc_class(base) & filter)) continue;
    // Both popups cut their titles to the source popup's width, and popup_choice does the same, so
    // a base reads alike wherever it appears. The later layout moves that control without changing
    // its width.
    std::string title = shown_title(dialog, base, control_width(dialog, kSource));
    if (base == chosen) {
      checked = static_cast<int16_t>(bases->size());
      caption = title;
    }
    // The id is the vector's size before the base is added, which is the index the base is about
    // to get. Swapping this with the push_back would shift every choice by one.
    menu_insert_item(menu, -1, static_cast<uint16_t>(bases->size()), MENU_ITEM_COMMAND, 0, title.c_str(), nullptr, 0);
    bases->push_back(base);
  }
  // The placeholder also has id 0, but the vector stays empty, so popup_choice rejects it by its
  // bounds check.
  if (bases->empty()) {
    caption = item(UPD_LIST_LABELS, 6);
    menu_insert_item(menu, -1, 0, MENU_ITEM_COMMAND, 0, caption.c_str(), nullptr, 0);
    checked = 0;
  }
  ctl_popup_set_menu(dialog, id, CTL_POPUP_CHECK, &menu, caption.c_str(), checked);
}

// The selected occurrences may be the scope only with the base they were
// selected in as the source.
bool selection_usable(const RunBlock& b) {
  return b.selection_offered && b.source && b.source == b.context->selection.selection_base;
}

void fill_scope(pl::HWND dialog, RunBlock& b) {
  // The scope falls back to all occurrences before the menu is built, so the checked item can't be
  // the greyed one.
  if (!selection_usable(b)) b.scope = 0;
  pl::HMENU menu = 0;
  menu_create(&menu, 0);
  for (uint16_t i = 0; i < 2; ++i)
    menu_insert_item(menu, -1, i, MENU_ITEM_COMMAND, i == 1 && !selection_usable(b) ? MENU_STATE_GREYED : 0,
                     item(kListScopes, static_cast<uint16_t>(i + 1)).c_str(), nullptr, 0);
  ctl_popup_set_menu(dialog, kScope, CTL_POPUP_CHECK, &menu, item(kListScopes, b.scope + 1).c_str(), b.scope);
}

// The first base of the list that is not the other one; 0 none.
MmHandle other_than(const std::vector<MmHandle>& bases, MmHandle other) {
  for (MmHandle b : bases)
    if (b != other) return b;
  return 0;
}

void fill_popups(pl::HWND dialog, RunBlock& b) {
  // Rows go by direction, columns are source and target, and the values are doc_class masks. An
  // update is thereby held to pairs of its own direction, while an evaluation lists every open
  // base on both sides.
  static constexpr uint8_t kFilters[3][2] = {{2, 1}, {1, 2}, {1, 1}};
  uint8_t source_filter = b.mode == UPD_UPDATE ? kFilters[b.direction][0] : 3;
  uint8_t target_filter = b.mode == UPD_UPDATE ? kFilters[b.direction][1] : 3;
  // The base of the model window activated last is preferred as the
  // source, else as the target; without one, the current base.
  MmHandle preferred = bd_base_current();
  // The active representation counts only if its key is not null and a base is found for it;
  // otherwise the current base stays preferred.
  BdObjectKey active{};
  if (mdoc_active_representation(&active) && !active.null)
    if (MmHandle base = mdoc_base_of_object(&active)) preferred = base;
  std::vector<MmHandle> sources, targets;
  for (uint32_t i = 0; i < bd_base_count(); ++i) {
    MmHandle base = bd_base_at(i);
    if (doc_class(base) & source_filter) sources.push_back(base);
    if (doc_class(base) & target_filter) targets.push_back(base);
  }
  // In a model to repository update with a model active, that model becomes the source and the
  // first repository the target. With a repository active, it can't be a source, so it becomes the
  // target and the first model the source.
  bool as_source = std::find(sources.begin(), sources.end(), preferred) != sources.end();
  b.source = as_source ? preferred : other_than(sources, preferred);
  b.target = as_source ? other_than(targets, preferred) : preferred;
  // The preferred base may fit neither side. Clearing the target then leaves the dialog without a
  // pair until the user picks one.
  if (std::find(targets.begin(), targets.end(), b.target) == targets.end()) b.target = 0;
  fill_popup(dialog, kSource, source_filter, &b.sources, b.source);
  fill_popup(dialog, kTarget, target_filter, &b.targets, b.target);
}

// A label's width: its text in the bold dialog font and twice that font's
// widest character.
int32_t label_width(pl::HWND dialog, uint16_t id) {
  MmHandle port = 0;
  win_get_port(dialog, &port);
  GpFontSpec kept{}, bold = gp_font_dialog_text;
  gp_get_font(port, &kept);
  gp_set_font(port, &bold);
  char text[VAL_TEXT_BUFFER] = "";
  dlg_get_item_text(dialog, id, text, sizeof text);
  int32_t w = 0, h = 0;
  gp_text_extent(port, text, static_cast<int>(std::strlen(text)), &w, &h);
  // The port's own font must come back, because upd_fit_title later measures titles with the font
  // it finds there.
  gp_set_font(port, &kept);
  return w + 2 * bold.max_char_width;
}

void move_right(pl::HWND dialog, uint16_t id, int32_t by) {
  // A control absent from the dialog is passed over, so callers can list ids freely. Both edges
  // move by the same amount, which keeps the width; a negative amount moves left.
  if (!pl::GetDlgItem(dialog, id)) return;
  GeoRect r{};
  dlg_get_item_rect(dialog, id, &r);
  r.x1 += by;
  r.x2 += by;
  dlg_set_item_rect(dialog, id, r);
}

// The labels' column takes the widest label; what lies right of it moves
// over and the dialog grows by as much, half on each side.
void layout(pl::HWND dialog, const RunBlock& b) {
  constexpr int32_t kLabelMargin = 27;
  // The label texts must be final by now, since the widths are measured from them. A hidden scope
  // label is left out so that it can't widen the column.
  int32_t w = std::max(label_width(dialog, kSourceLabel), label_width(dialog, kTargetLabel));
  if (!b.scope_hidden) w = std::max(w, label_width(dialog, kScopeLabel));
  // How much the column grows. If the widest label needs 400 and the source label is now 300 wide,
  // d is 400 + 27 - 300 = 127. It is negative when the labels need less room, and everything then
  // shrinks by the same arithmetic.
  const int32_t d = w + kLabelMargin - control_width(dialog, kSourceLabel);
  const uint16_t labels[] = {kSourceLabel, kTargetLabel, kScopeLabel};
  for (uint16_t id : labels) {
    if (!pl::GetDlgItem(dialog, id)) continue;
    GeoRect r{};
    dlg_get_item_rect(dialog, id, &r);
    r.x2 = r.x1 + w + kLabelMargin;
    dlg_set_item_rect(dialog, id, r);
  }
  const uint16_t right[] = {kSource, kTarget, kScope, DLG_CANCEL, DLG_OK, kContents, kReport, kOptions, kSelection,
                            kVerifications};
  for (uint16_t id : right) move_right(dialog, id, d);
  const uint16_t titles[] = {kEvaluateTitle, kTitleByModel, kTitleModel, kTitleByRepository};
  // The dialog widens by d, so moving the titles by half of it keeps their place relative to the
  // middle.
  for (uint16_t id : titles) move_right(dialog, id, d / 2);
  GeoRect r{};
  uint16_t state = 0;
  win_get_rect(dialog, WIN_RECT_WORLD, &r, &state);
  r.x1 -= d / 2;
  // The right edge takes the remainder of the halving: for d = 127 the left edge moves 63 and the
  // right 64, together exactly 127.
  r.x2 += d - d / 2;
  win_set_rect(dialog, WIN_RECT_WORLD, 0, &r);
}

void enable(pl::HWND dialog, const RunBlock& b) {
  // The handles are tested first, so the direction is asked only of two real bases. An update
  // needs no such test because its popup filters already exclude two models.
  bool ready = b.source && b.target && (b.mode == UPD_UPDATE || upd_pair_direction(b.source, b.target) != kModelToModel);
  // A base can't be run against itself. Contents stays available in that case, as it edits options
  // that depend only on the direction.
  dlg_enable_item(dialog, DLG_OK, ready && b.source != b.target);
  dlg_enable_item(dialog, kContents, ready);
}

// The order matters: the popups choose the source, which fill_scope needs to decide whether the
// selection is usable, and layout comes last because it measures the label texts set here.
void init(pl::HWND dialog, RunBlock& b) {
  dlg_show_item(dialog, kEvaluateTitle, b.mode == UPD_EVALUATE);
  static constexpr uint16_t kTitles[3] = {kTitleByModel, kTitleModel, kTitleByRepository};
  for (uint8_t d = 0; d < 3; ++d) dlg_show_item(dialog, kTitles[d], b.mode == UPD_UPDATE && b.direction == d);
  dlg_set_item_text(dialog, DLG_OK, item(UPD_LIST_LABELS, b.mode == UPD_EVALUATE ? 7 : 8).c_str());
  if (b.mode == UPD_UPDATE) {
    // Label items for source and target, one row per direction. An evaluation keeps the labels of
    // the dialog resource, since its direction isn't fixed in advance.
    static constexpr uint16_t kLabels[3][2] = {{2, 5}, {4, 3}, {4, 5}};
    dlg_set_item_text(dialog, kSourceLabel, item(UPD_LIST_LABELS, kLabels[b.direction][0]).c_str());
    dlg_set_item_text(dialog, kTargetLabel, item(UPD_LIST_LABELS, kLabels[b.direction][1]).c_str());
  }
  // Match method 0 means keys only; accept turns the box back into 0 or 1 the same way.
  dlg_set_check(dialog, kKeysOnly, b.context->options.match_method == 0);
  fill_popups(dialog, b);
  for (uint16_t id : {kOptions, kSelection}) dlg_show_item(dialog, id, false);
  // With no scope popup the user couldn't see or change a scope carried over from an earlier run,
  // so it is forced to all occurrences.
  if (b.scope_hidden) {
    dlg_show_item(dialog, kScope, false);
    dlg_show_item(dialog, kScopeLabel, false);
    b.scope = 0;
  } else {
    fill_scope(dialog, b);
  }
  layout(dialog, b);
}

// Handles all three popups. The new choice goes into the block first, then the check mark and the
// shown text are brought in line with it.
void popup_choice(pl::HWND dialog, RunBlock& b, uint16_t control, uint16_t element) {
  if (control == kScope) {
    b.scope = element ? 1 : 0;
    ctl_popup_check_item(dialog, kScope, b.scope);
    dlg_set_item_text_direct(dialog, kScope, item(kListScopes, b.scope + 1).c_str());
    return;
  }
  std::vector<MmHandle>& bases = control == kSource ? b.sources : b.targets;
  if (element >= bases.size()) return;
  (control == kSource ? b.source : b.target) = bases[element];
  ctl_popup_check_item(dialog, control, static_cast<int16_t>(element));
  dlg_set_item_text_direct(dialog, control, shown_title(dialog, bases[element], control_width(dialog, kSource)).c_str());
  // From here on only the scope's dependence on the source is left: a new target can't change
  // whether the selection is usable.
  if (control != kSource || b.scope_hidden || !b.selection_offered) return;
  // If the selection was the scope and no longer belongs to the source, the scope goes back to all
  // before its item is greyed. The call ends in the scope branch above, so it goes no deeper than
  // one level.
  if (!selection_usable(b) && b.scope == 1) popup_choice(dialog, b, kScope, 0);
  pl::HMENU menu = 0;
  ctl_popup_get_menu(dialog, kScope, &menu);
  menu_set_item_state(menu, 1, MENU_SET_GREY, selection_usable(b) ? 0 : MENU_STATE_GREYED);
}

// A scope limited to the selected occurrences allows no deletion; 1 stop.
uint16_t confirm_deletions(const RunBlock& b) {
  // The question comes up only if the scope is the selection and some concept has deletion on in
  // this direction. It is asked before any option is saved or changed, so a Cancel here leaves
  // nothing to undo.
  if (b.scope != 1 || !upd_any_deletion(b.context->concepts, b.direction)) return 0;
  char text[VAL_TEXT_BUFFER] = "";
  res_load_string(text, sizeof text, kStringDeletionsOff);
  return dlg_alert(nullptr, text, DLG_ICON_WARNING, DLG_BUTTONS_OK_CANCEL, DLG_OK) == DLG_CANCEL;
}

std::string loaded(uint16_t id) {
  char text[2 * VAL_TEXT_BUFFER] = "";
  res_load_string(text, sizeof text, id);
  return text;
}

// Two bases of different projects: link them, or run without the project
// and the representations. 1 go on.
uint16_t confirm_projects(UpdContext& c, MmHandle source, MmHandle target, uint8_t direction) {
  // Bases already in the same project need no question. Past this point the concept blocks may be
  // altered, even when the answer in the end is to stop, so the caller must have saved them and
  // must restore them on 0.
  if (upd_same_project(source, target)) return 1;
  std::string text;
  if (direction == UPD_REPOSITORY_TO_REPOSITORY) {
    text = loaded(kStringLinkRepositories);
  } else {
    char model[VAL_TEXT_BUFFER] = "", formatted[2 * VAL_TEXT_BUFFER] = "";
    val_class_display_name(repo_class("repres_quills"), model, sizeof model);
    msg_format(formatted, sizeof formatted, loaded(kStringLinkModel).c_str(), model);
    text = formatted;
  }
  uint16_t answer = dlg_alert(nullptr, text.c_str(), DLG_ICON_WARNING, DLG_BUTTONS_CANCEL_YES_NO, DLG_YES);
  if (answer == DLG_CANCEL) return 0;
  if (answer == DLG_YES) {
    // The first argument is the repository's base in both mixed directions: the target when a
    // model updates it, the source when it updates a model. Between two repositories it is the one
    // picked as reference.
    if (direction == UPD_MODEL_TO_REPOSITORY) upd_link_projects(target, source);
    else if (direction == UPD_REPOSITORY_TO_MODEL) upd_link_projects(source, target);
    else {
      uint16_t reference = upd_choose_reference(source, target);
      // 2 means the choice of reference was cancelled, which stops the run before anything is
      // linked.
      if (reference == 2) return 0;
      if (reference == 0) upd_link_projects(source, target);
      else upd_link_projects(target, source);
    }
    return 1;
  }
  // No: this run leaves the target's project and the representations alone.
  c.concepts.d[c.concepts.project].blocks[direction].modify = 0;
  // Two descriptors carry the representations: sub-concept 3, the non-product ones, and the one
  // whose sub-concept equals the direction.
  UpdConceptDescriptor* blocks[2] = {nullptr, nullptr};
  for (UpdConceptDescriptor& d : c.concepts.d) {
    if (d.sub_concept == 3) blocks[0] = &d;
    if (d.sub_concept == direction) blocks[1] = &d;
  }
  bool any = false;
  for (UpdConceptDescriptor* d : blocks)
    if (d) any |= d->blocks[direction].add || d->blocks[direction].modify || d->blocks[direction].del;
  // If the options left both untouched anyway, the run loses nothing and the second warning is
  // skipped.
  if (!any) return 1;
  if (dlg_alert(nullptr, loaded(kStringNoRepresentations).c_str(), DLG_ICON_WARNING, DLG_BUTTONS_OK_CANCEL,
                DLG_OK) == DLG_CANCEL)
    return 0;
  for (UpdConceptDescriptor* d : blocks)
    if (d) d->blocks[direction].add = d->blocks[direction].modify = d->blocks[direction].del = 0;
  return 1;
}

// Each check can send the user back to the open dialog. The context gets the pair, scope and match
// method only after all of them have passed, and the dialog closes only then.
void accept(pl::HWND dialog, RunBlock& b) {
  b.direction = upd_pair_direction(b.source, b.target);
  if (confirm_deletions(b)) return;
  // A repository's project alone; a model's with its representation.
  if (upd_check_common_items(b.source, b.direction != UPD_MODEL_TO_REPOSITORY)) return;
  UpdContext& c = *b.context;
  // Saved before confirm_projects, which may switch options off for this run alone. After a
  // confirmed run upd_command puts them back from the same list.
  upd_options_copy(c, b.direction, &b.saved, 0);
  // The report is opened only once the projects are settled. Either refusal restores the options,
  // so a second try starts from the user's own settings.
  if (!confirm_projects(c, b.source, b.target, b.direction) || !upd_report_open(c.report, b.mode)) {
    upd_options_copy(c, b.direction, &b.saved, 1);
    return;
  }
  c.source = b.source;
  c.target = b.target;
  c.options.direction = b.direction;
  c.selection.scope = b.scope;
  uint16_t keys_only = 0;
  dlg_get_check(dialog, kKeysOnly, &keys_only);
  c.options.match_method = keys_only ? 0 : 1;
  uint16_t rewrite = b.direction == UPD_MODEL_TO_REPOSITORY ? 0 : 1;
  // A changed key setting marks the concepts stale; an unchanged one leaves them as they are.
  if (rewrite != c.options.rewrite_keys) {
    c.options.rewrite_keys = rewrite;
    c.concepts.stale = 1;
  }
  b.confirmed = 1;
  win_close(dialog);
}

int16_t dialog_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      // The parameter is the address of the pointer handed to win_open_dialog, hence the double
      // indirection.
      RunBlock* b = *static_cast<RunBlock**>(event->creer.params);
      win_set_data(dialog, 0, sizeof b, &b);
      init(dialog, *b);
      enable(dialog, *b);
      return 1;
    }
    case FM_POPUP: {
      RunBlock& b = *block_of(dialog);
      popup_choice(dialog, b, event->popup.item, event->popup.elem);
      // A new pair may have become valid or invalid, so OK and Contents are judged again after
      // every choice.
      enable(dialog, b);
      return 1;
    }
    case FM_ACTION: {
      RunBlock& b = *block_of(dialog);
      switch (event->action.action) {
        case DLG_OK: accept(dialog, b); break;
        case DLG_CANCEL: win_close(dialog); break;
        case kReport: upd_report_dialog(b.context, b.mode, dialog); break;
        case kContents:
          b.direction = upd_pair_direction(b.source, b.target);
          // upd_contents_dialog takes its direction from the options, so this must be current
          // before the call. A pair of two models has no option blocks to show.
          b.context->options.direction = b.direction;
          if (b.direction < 3) upd_contents_dialog(b.context, b.mode, dialog);
          break;
        case kVerifications: dict_common_item_check_dialog(dialog); break;
        default: break;
      }
      return 1;
    }
    case FM_FERMER: win_close(dialog); return 1;
    default: return 0;
  }
}

// The Report dialog.

struct ReportChoice {
  // Points straight into the context. The boxes are written to it only on OK, so Cancel leaves the
  // earlier choices standing.
  UpdReport* report;
  uint8_t mode;
};

// Values go with Modifications, Values in Conflict with Rejections.
void report_dependents(pl::HWND dialog) {
  static constexpr uint16_t kPairs[2][2] = {{kModifications, kValues}, {kRejections, kConflictValues}};
  for (const auto& pair : kPairs) {
    uint16_t on = 0;
    dlg_get_check(dialog, pair[0], &on);
    dlg_enable_item(dialog, pair[1], on != 0);
    // Clearing the disabled box makes OK store 0 for it. Switching the main box on again enables
    // the dependent one but doesn't bring its check back.
    if (!on) dlg_set_check(dialog, pair[1], 0);
  }
}

int16_t report_handler(pl::HWND dialog, WinEvent* event) {
  // Paired by position with the fields that the lambda below returns. A new box needs its entry at
  // the same place in both lists.
  static constexpr uint16_t kBoxes[] = {kParameters, kAdditions, kModifications, kValues, kDeletions, kRejections,
                                        kConflictValues};
  auto flags = [](UpdReport& r) {
    return std::vector<uint16_t*>{&r.parameters, &r.additions, &r.modifications, &r.values,
                                  &r.deletions,  &r.rejections, &r.conflicts};
  };
  switch (event->code) {
    case FM_CREER: {
      ReportChoice* c = *static_cast<ReportChoice**>(event->creer.params);
      win_set_data(dialog, 0, sizeof c, &c);
      dlg_show_item(dialog, kUpdateTitle, c->mode == UPD_UPDATE);
      dlg_show_item(dialog, kEvaluationTitle, c->mode == UPD_EVALUATE);
      std::vector<uint16_t*> f = flags(*c->report);
      for (size_t i = 0; i < f.size(); ++i) dlg_set_check(dialog, kBoxes[i], *f[i]);
      report_dependents(dialog);
      return 1;
    }
    case FM_ACTION: {
      ReportChoice* c = nullptr;
      win_get_data(dialog, 0, sizeof c, &c);
      if (event->action.action == kModifications || event->action.action == kRejections) report_dependents(dialog);
      if (event->action.action == DLG_OK) {
        std::vector<uint16_t*> f = flags(*c->report);
        for (size_t i = 0; i < f.size(); ++i) dlg_get_check(dialog, kBoxes[i], f[i]);
        // One choice each for the values and for the values in conflict.
        c->report->old_new_values = c->report->values;
        c->report->conflict_values = c->report->conflicts;
      }
      if (event->action.action == DLG_OK || event->action.action == DLG_CANCEL) win_close(dialog);
      return 1;
    }
    case FM_FERMER: win_close(dialog); return 1;
    default: return 0;
  }
}

// The Contents dialog: per concept whether the run adds, modifies and
// deletes, and how representations and comments go.

struct ContentsRow {
  UpdConceptDescriptor* concept_row;
  // Working copies of the block's options. Edits stay here until contents_store writes them on OK,
  // so Cancel simply drops them.
  uint16_t flags[3];  // add, modify, delete
};

struct Contents {
  UpdContext* context;
  uint8_t mode;
  uint8_t direction;
  std::vector<ContentsRow> rows;
  // The one of three boxes that belongs to the direction; contents_init picks it and
  // contents_store reads it back.
  uint16_t representation_box;
  GeoRect name_column;
  int32_t columns[3];
};

Contents* contents_of(pl::HWND dialog) {
  Contents* c = nullptr;
  win_get_data(dialog, 0, sizeof c, &c);
  return c;
}

// In the order of ContentsRow::flags; the loops over k rely on both lists agreeing.
constexpr uint16_t kColumnBoxes[3] = {kAddBox, kModifyBox, kDeleteBox};

std::vector<int32_t> selected_rows(pl::HWND dialog) {
  std::vector<int32_t> rows;
  int32_t row = -1;
  while (dlg_list_next_selected(dialog, kRows, row, &row)) rows.push_back(row);
  return rows;
}

// Modify is enabled as soon as one box differs from one selected row. Without a selection nothing
// differs and it is disabled.
void contents_modify_state(pl::HWND dialog, Contents& c) {
  bool differs = false;
  for (int32_t row : selected_rows(dialog)) {
    for (int k = 0; k < 3; ++k) {
      uint16_t box = 0;
      dlg_get_check(dialog, kColumnBoxes[k], &box);
      if (c.rows[row].flags[k] != box) differs = true;
    }
  }
  dlg_enable_item(dialog, kModify, differs);
}

void contents_selection(pl::HWND dialog, Contents& c) {
  std::vector<int32_t> rows = selected_rows(dialog);
  for (int k = 0; k < 3; ++k) {
    size_t set = 0;
    for (int32_t row : rows) set += c.rows[row].flags[k] ? 1 : 0;
    // Mixed rows leave the box as it was: with three rows selected and two of them adding, Add is
    // neither checked nor cleared. Only all three or none of them set it.
    if (rows.empty() || set == 0) dlg_set_check(dialog, kColumnBoxes[k], 0);
    else if (set == rows.size()) dlg_set_check(dialog, kColumnBoxes[k], 1);
  }
  contents_modify_state(dialog, c);
}

void contents_apply_boxes(pl::HWND dialog, Contents& c) {
  for (int32_t row : selected_rows(dialog)) {
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
      uint16_t box = 0;
      dlg_get_check(dialog, kColumnBoxes[k], &box);
      changed |= c.rows[row].flags[k] != box;
      // The box's value replaces the flag in every selected row, so rows that were mixed become
      // alike. Only rows that changed are redrawn.
      c.rows[row].flags[k] = box;
    }
    if (changed) dlg_list_redraw_rows(dialog, kRows, row, row);
  }
  contents_modify_state(dialog, c);
}

UpdConceptDescriptor* sub_concept(UpdContext& c, int16_t sub) {
  for (UpdConceptDescriptor& d : c.concepts.d)
    if (d.sub_concept == sub) return &d;
  return nullptr;
}

void contents_store(pl::HWND dialog, Contents& c) {
  uint8_t dir = c.direction;
  for (ContentsRow& r : c.rows) {
    UpdOptionBlock& b = r.concept_row->blocks[dir];
    b.add = r.flags[0];
    b.modify = r.flags[1];
    b.del = r.flags[2];
  }
  uint16_t comments = 0;
  dlg_get_check(dialog, kComments, &comments);
  // A change of this option makes the concepts stale; storing the same value again doesn't.
  if (comments != c.context->options.include_comments) {
    c.context->options.include_comments = comments;
    c.context->concepts.stale = 1;
  }
  uint16_t product = 0, other = 0, slot = 0;
  dlg_get_check(dialog, c.representation_box, &product);
  dlg_get_check(dialog, kNonProduct, &other);
  dlg_get_radio(dialog, &slot, kMerge, kReplace);
  // The representation concept of this direction has one box for adding and modifying together.
  // Deletion follows it only from repository to model; in the other directions it is left as it
  // was.
  if (UpdConceptDescriptor* d = sub_concept(*c.context, dir)) {
    d->blocks[dir].add = d->blocks[dir].modify = product;
    if (dir == UPD_REPOSITORY_TO_MODEL) d->blocks[dir].del = product;
  }
  // Non-product representations, and their components with them.
  for (int16_t sub : {int16_t{3}, int16_t{4}}) {
    // This comes after the rows are stored and so has the last word on these concepts. Sub-concept
    // 3 never deletes and takes its box for add and modify; sub-concept 4 receives only the merge
    // or replace choice.
    UpdConceptDescriptor* d = sub_concept(*c.context, sub);
    if (!d) continue;
    if (sub == 3) {
      d->blocks[dir].add = d->blocks[dir].modify = other;
      d->blocks[dir].del = 0;
    }
    d->blocks[dir].replace = slot == kReplace ? 1 : 0;
  }
}

void contents_draw_row(pl::HWND dialog, const FmListeDessineParams& p) {
  Contents& c = *contents_of(dialog);
  // A row number beyond the list is ignored instead of being used as an index.
  if (p.elem >= c.rows.size()) return;
  MmHandle port = 0;
  win_get_port(dialog, &port);
  std::string name = upd_concept_name(*c.rows[p.elem].concept_row);
  gp_move_to(port, c.name_column.x1, p.point.y);
  gp_draw_text_ellipsis(port, name.c_str(), static_cast<int>(name.size()), c.name_column.x2 - c.name_column.x1);
  for (int k = 0; k < 3; ++k) {
    char mark[8] = "";
    boulet_to_str(mark, sizeof mark, &c.rows[p.elem].flags[k]);
    gp_move_to(port, c.columns[k], p.point.y);
    gp_draw_text_ellipsis(port, mark, static_cast<int>(std::strlen(mark)), kMarkShift);
  }
}

void contents_init(pl::HWND dialog, Contents& c) {
  uint8_t dir = c.direction;
  dlg_set_check(dialog, kComments, c.context->options.include_comments);
  dlg_list_set_count(dialog, kRows, static_cast<uint32_t>(c.rows.size()));
  const UpdConceptDescriptor* other = sub_concept(*c.context, 3);
  uint16_t other_on = other && (other->blocks[dir].add || other->blocks[dir].modify);
  dlg_set_check(dialog, kNonProduct, other_on);
  const UpdConceptDescriptor* component = sub_concept(*c.context, 4);
  // The component concept alone decides which radio is set, which suffices because contents_store
  // writes the same choice to both concepts.
  dlg_set_radio(dialog, component && component->blocks[dir].replace ? kReplace : kMerge, kMerge, kReplace);
  // Merge or replace has a meaning only if non-product representations take part, so the radios
  // follow that box, here and on each click.
  dlg_enable_item(dialog, kMerge, other_on);
  dlg_enable_item(dialog, kReplace, other_on);
  dlg_show_item(dialog, kToUpdate, c.mode == UPD_UPDATE);
  dlg_show_item(dialog, kToCompare, c.mode == UPD_EVALUATE);
  // Indexed by direction, which must therefore be below 3.
  static constexpr uint16_t kBoxes[3] = {kCurrentRep, kOtherReps, kProductReps};
  c.representation_box = kBoxes[dir];
  for (uint16_t box : kBoxes) dlg_show_item(dialog, box, box == c.representation_box);
  const UpdConceptDescriptor* product = sub_concept(*c.context, dir);
  dlg_set_check(dialog, c.representation_box, product && (product->blocks[dir].add || product->blocks[dir].modify));
  dlg_get_item_rect(dialog, kNameColumn, &c.name_column);
  for (int k = 0; k < 3; ++k) {
    GeoRect r{};
    dlg_get_item_rect(dialog, kColumnBoxes[k], &r);
    c.columns[k] = r.x1 + kMarkShift;
  }
  // Brings the three column boxes and the Modify button in line with the selection the list starts
  // with.
  contents_selection(dialog, c);
}

int16_t contents_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      Contents* c = *static_cast<Contents**>(event->creer.params);
      win_set_data(dialog, 0, sizeof c, &c);
      contents_init(dialog, *c);
      return 1;
    }
    case FM_LISTE_DESSINE: contents_draw_row(dialog, event->liste_dessine); return 1;
    case FM_LISTE_SELECT: contents_selection(dialog, *contents_of(dialog)); return 1;
    case FM_ACTION: {
      Contents& c = *contents_of(dialog);
      uint16_t id = event->action.action;
      // A click on a column box changes no row yet; it only decides whether Modify has something
      // to apply.
      if (id == kAddBox || id == kModifyBox || id == kDeleteBox) contents_modify_state(dialog, c);
      if (id == kModify) contents_apply_boxes(dialog, c);
      if (id == kNonProduct) {
        uint16_t on = 0;
        dlg_get_check(dialog, kNonProduct, &on);
        dlg_enable_item(dialog, kMerge, on);
        dlg_enable_item(dialog, kReplace, on);
      }
      if (id == DLG_OK) {
        // Box settings not yet applied with Modify count on OK too, so they must reach the rows
        // before the rows are stored.
        contents_apply_boxes(dialog, c);
        contents_store(dialog, c);
      }
      if (id == DLG_OK || id == DLG_CANCEL) win_close(dialog);
      return 1;
    }
    case FM_FERMER: win_close(dialog); return 1;
    default: return 0;
  }
}

}  // namespace

void upd_contents_dialog(UpdContext* context, uint8_t mode, pl::HWND parent) {
  // The direction is read from the options, so the caller must have set it, and to a value below
  // 3.
  Contents contents{context, mode, context->options.direction, {}, 0, {}, {}};
  std::vector<UpdConceptDescriptor*> listed;
  for (UpdConceptDescriptor& d : context->concepts.d)
    if (d.options_rank && d.blocks[contents.direction].compared) listed.push_back(&d);
  // Stable, so that concepts of equal rank stay in the order of the concept list.
  std::stable_sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->options_rank < b->options_rank; });
  for (UpdConceptDescriptor* d : listed) {
    const UpdOptionBlock& b = d->blocks[contents.direction];
    // Each row keeps a pointer into the concept list, which must not grow or shrink while the
    // dialog is open.
    contents.rows.push_back({d, {b.add, b.modify, b.del}});
  }
  Contents* p = &contents;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, kContentsDialog, WIN_DLG_MODAL, contents_handler, sizeof p, &p);
}

// Returns 0 for the source, 1 for the target and 2 if the user backs out.
uint16_t upd_choose_reference(MmHandle source, MmHandle target) {
  struct Choice {
    MmHandle bases[2];
    uint16_t result;
  } choice{{source, target}, 0};
  Choice* p = &choice;
  auto handler = [](pl::HWND dialog, WinEvent* event) -> int16_t {
    Choice* c = nullptr;
    if (event->code == FM_CREER) {
      c = *static_cast<Choice**>(event->creer.params);
      win_set_data(dialog, 0, sizeof c, &c);
      for (uint16_t i = 0; i < 2; ++i) {
        auto id = static_cast<uint16_t>(4 + i);
        constexpr int32_t kRadioBox = 1000;  // the radio's own box, left of its text
        dlg_set_item_text(dialog, id, shown_title(dialog, c->bases[i], control_width(dialog, id) - kRadioBox).c_str());
      }
      // The first radio starts selected, which agrees with the initial result of 0, so pressing OK
      // at once picks the source.
      dlg_set_radio(dialog, 4, 4, 5);
      return 1;
    }
    win_get_data(dialog, 0, sizeof c, &c);
    if (event->code == FM_ACTION) {
      uint16_t id = event->action.action;
      // Control 4 gives 0 and control 5 gives 1, the index into the bases. The result follows each
      // click, and Cancel or closing the window overwrites it with 2.
      if (id == 4 || id == 5) c->result = static_cast<uint16_t>(id - 4);
      if (id == DLG_CANCEL) c->result = 2;
      if (id == DLG_OK || id == DLG_CANCEL) win_close(dialog);
      return 1;
    }
    if (event->code == FM_FERMER) {
      c->result = 2;
      win_close(dialog);
      return 1;
    }
    return 0;
  };
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, win_frame(), kReferenceDialog, WIN_DLG_MODAL, handler, sizeof p, &p);
  return choice.result;
}

void upd_report_dialog(UpdContext* context, uint8_t mode, pl::HWND parent) {
  ReportChoice choice{&context->report, mode};
  ReportChoice* p = &choice;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, kReportDialog, WIN_DLG_MODAL, report_handler, sizeof p, &p);
}

void upd_command(UpdContext* context, uint8_t mode, uint8_t direction) {
  // Tested before anything in the context is changed, so a refused command has no effect on it.
  if (!win_slots_left()) {
    shell_alert_too_many_windows();
    return;
  }
  // The scope starts from the one used last. It is hidden for an update from repository to model,
  // whose source can't be the model the occurrences were selected in.
  RunBlock b{context, mode, direction, context->selection.scope,
             static_cast<uint16_t>(direction == UPD_REPOSITORY_TO_MODEL && mode == UPD_UPDATE), 0, 0, {}, {}, 0, 0, {}};
  RunBlock* p = &b;
  context->options.direction = direction;
  UpdSelection& selection = context->selection;
  selection.concepts = &context->concepts;
  selection.direction = direction;
  // Asked only when the scope can be shown, and after the concepts and direction have been put
  // into the selection. Otherwise selection_offered stays 0.
  if (!b.scope_hidden) b.selection_offered = upd_selection_from_screen(selection);
  ErrCode code = err_catch([&] {
    pl::HWND dialog = 0;
    win_open_dialog(&dialog, win_frame(), kDialog, WIN_DLG_MODAL, dialog_handler, sizeof p, &p);
    // Leaves only the lambda, so a cancelled dialog still reaches the cleanup below.
    if (!b.confirmed) return;
    // The inner catch holds the error back until the user's options are restored, then raises it
    // again for the outer one. Without it a failed run would leave this run's changes in the
    // options.
    ErrCode run = err_catch([&] { upd_run(context, mode); });
    upd_options_copy(*context, b.direction, &b.saved, 1);
    if (run) err_raise(run);
  });
  // Done on every path, whether the run succeeded, failed or was never started, and before a
  // failure is reported.
  upd_selection_forget(selection);
  if (code) upd_run_failed(code, mode);
}
