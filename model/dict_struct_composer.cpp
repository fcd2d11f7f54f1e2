// The Data Structure Composition page: its rows, their painting, the edit
// area, and the Add, Modify, Delete and drag operations on the members.

#include "model/dict_struct_composer.h"

#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/intl.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "graphics/gp.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "platform/dlg.h"
#include "screens/choose.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

// Runs one composition page per window: a data structure's members, flattened depth first into a
// list, above an edit area that serves both new and existing members. Messages enter through
// dict_structure_composition_screen, which finds the page's state in g_pages and hands on actions,
// selections, painting and drags. An operation writes to the database, has the rows built again
// and usually selects the member through the list's own select message, so that selection_changed
// refills the edit area. Commit subscriptions, held from the first page opened to the last one
// closed, refresh the open pages. FM_CREER must come first, because it creates the state the other
// messages need.
uint16_t dict_composer_details = 0;
// Both settings outlive a page and are shared by the open ones. A page copies them into its check
// boxes when it is created; after that add reads its own box, while paint reads the shared
// dict_composer_details.
uint16_t dict_composer_automatic = 0;

namespace {

// An entry lives from FM_CREER to FM_DETRUIRE. A std::map keeps its elements in place, so pointers
// and references to a page's state stay valid while other pages open or close.
std::map<pl::HWND, DictComposerState> g_pages;
// The refresh subscriptions, held while a page is open.
void watch_changes();
void stop_watching();

const MetaAttributeRecord* ss(const char* name) { return mod_attr("sous_struct", name); }

// A null pointer, a null value, a zero handle and a deleted object all count as not live, so
// callers can pass a link just read without testing it first.
uint16_t live(const BdValue* k) { return k && !k->null && bd_key_handle(k) && bd_obj_is_live(k) == 1; }
// Both sides must be live: two null links, or two keys of one deleted object, do not compare as
// the same.
uint16_t same(const BdValue* a, const BdValue* b) { return live(a) && live(b) && bd_key_handle(a) == bd_key_handle(b); }

uint16_t kind_of(const BdValue* m) { return static_cast<uint16_t>(mod_read_number(m, ss("categorie"))); }

std::string item_text(pl::HWND w, uint16_t id) {
  char text[256];
  dlg_get_item_text(w, id, text, sizeof text);
  return text;
}

// Names are compared, validated and stored in this squeezed form. The raw text from item_text
// serves elsewhere only to tell whether a field is empty.
std::string squeezed(pl::HWND w, uint16_t id) {
  std::string raw = item_text(w, id);
  char out[256];
  val_text_squeeze(out, raw.c_str(), sizeof out);
  return out;
}

uint16_t checked(pl::HWND w, uint16_t id) {
  uint16_t state = 0;
  dlg_get_check(w, id, &state);
  return state;
}

void enable(pl::HWND w, std::initializer_list<uint16_t> ids, bool on) {
  for (uint16_t id : ids) dlg_enable_item(w, id, on);
}

// Automatic mode hides the link field with its button, mark and label, and shows DICT_C_LINK_SHOWN
// in their place. set_link_text writes both fields, so the text is the same whichever one is
// visible.
void show_link_controls(pl::HWND w, uint16_t automatic) {
  for (uint16_t id : {DICT_C_LINK, DICT_C_LINK_PICK, DICT_C_LINK_MARK, DICT_C_LINK_LABEL})
    dlg_show_item(w, id, !automatic);
  dlg_show_item(w, DICT_C_LINK_SHOWN, automatic);
}

void set_link_text(pl::HWND w, const char* text) {
  dlg_set_item_text(w, DICT_C_LINK, text);
  dlg_set_item_text(w, DICT_C_LINK_SHOWN, text);
}

// The position 0x7FFF lies beyond any text these 256-byte buffers handle, so the caret lands
// behind the last character.
void caret_at_end(pl::HWND w) {
  dlg_focus_item(w, DICT_C_NAME);
  dlg_set_edit_selection(w, DICT_C_NAME, 0x7FFF, 0x7FFF);
}

// The rows.

uint16_t state_of(const BdValue* member, BdObjectKey* linked) {
  // The kind decides which link counts: a substructure looks only at le_structure, any other
  // member only at le_item_commun. A link that is null or points to a deleted object gives
  // DICT_ROW_OWN or DICT_ROW_FREE, and *linked then still holds that key, so callers must go by
  // the returned state.
  BdObjectKey reused = mod_read_link(member, ss("le_structure")), item = mod_read_link(member, ss("le_item_commun"));
  if (kind_of(member) == DICT_KIND_SUBSTRUCTURE) {
    *linked = reused;
    return live(&reused) ? DICT_ROW_REUSES : DICT_ROW_OWN;
  }
  *linked = item;
  return live(&item) ? DICT_ROW_ITEM : DICT_ROW_FREE;
}

// Walks depth first, so a member's subtree follows it directly with greater depths; subtree_end
// and the selection groups depend on that order. The set of met nodes is shared by the whole walk.
// It stops a structure that contains itself, and it also means that a structure reused twice lists
// its members only under the first use.
void visit(DictComposerState* st, const BdValue* node, uint16_t depth, uint16_t inherited, std::set<MmHandle>& met) {
  if (!live(node) || !met.insert(bd_key_handle(node)).second) return;
  for (const BdObjectKey& m : dict_node_members(node)) {
    if (!live(&m)) continue;  // deleted in the commit being announced
    DictComposerRow row{m, depth, inherited, {}, 0};
    row.state = state_of(&m, &row.linked);
    // Clears a dead link left by state_of, so that a set row.linked means a real link to paint and
    // on_name_committed.
    if (row.state != DICT_ROW_REUSES && row.state != DICT_ROW_ITEM) bd_key_set(&row.linked, 0);
    st->rows.push_back(row);
    if (row.state == DICT_ROW_OWN) {
      BdObjectKey own = mod_read_link(&m, ss("le_noeud_struct"));
      // The member's own node passes the inherited flag on unchanged: below a reused structure
      // everything stays inherited, while the page's own groups stay editable.
      visit(st, &own, static_cast<uint16_t>(depth + 1), inherited, met);
    } else if (row.state == DICT_ROW_REUSES) {
      BdObjectKey root = mod_read_link(&row.linked, mod_attr("structure", "le_noeud_struct"));
      // From here down the rows belong to another structure. They are marked inherited, and
      // selection, lookup and dragging treat them as part of the member that reuses it.
      visit(st, &root, static_cast<uint16_t>(depth + 1), 1, met);
    }
  }
}

// Replaces every row, so row indexes and references taken before this call no longer hold. Callers
// find a member again with row_of.
void rebuild(pl::HWND w, DictComposerState* st) {
  uint32_t count = 0;
  dict_composer_build_rows(st, &count);
  dlg_list_set_count(w, DICT_C_ROWS, count);
}

// Inherited rows are passed over, so the result is a row that can be edited on this page, or -1
// when the member has none.
int32_t row_of(const DictComposerState* st, const BdValue* member) {
  for (size_t i = 0; i < st->rows.size(); ++i)
    if (!st->rows[i].inherited && same(&st->rows[i].member, member)) return static_cast<int32_t>(i);
  return -1;
}

// The first row after a row's subtree.
uint32_t subtree_end(const DictComposerState* st, uint32_t row) {
  // With depths 1, 2, 3, 2, 1 the subtree of row 0 ends at 4 and that of row 1 at 3. For a last
  // row the result is the row count, so callers must check it before using it as an index.
  uint32_t j = row + 1;
  while (j < st->rows.size() && st->rows[j].depth > st->rows[row].depth) ++j;
  return j;
}

// Painting: "+" in front of a member with a comment, the depth, then the
// member indented by its depth: in the full form its prefix part, name and
// suffix part (the connectivities, bullets for "Identifier" and
// "Dependent", the prefix and suffix texts), in the compact form the name
// alone; last the name of what it is linked to. Every text is cut to its
// width and the pen moves on by the smaller of that width and its extent.
struct RowPainter {
  MmHandle port;
  int32_t y;
  int32_t x = 0;

  void text(const std::string& t, int32_t width) {
    gp_move_to(port, x, y);
    gp_draw_text_ellipsis(port, t.c_str(), static_cast<int>(t.size()), width);
    int32_t extent = 0, height = 0;
    gp_text_extent(port, t.c_str(), static_cast<int>(t.size()), &extent, &height);
    x += std::min(width, extent);
  }
  // Reads the current font and replaces only its style, so typeface and size stay as the list set
  // them.
  void style(uint16_t base, uint16_t extra) {
    GpFontSpec f;
    gp_get_font(port, &f);
    f.style = static_cast<uint16_t>(base | extra);
    gp_set_font(port, &f);
  }
  // A connectivity pair and its bullet: min "," max, then "," and the bullet.
  void bounds(const std::optional<std::string>& min, const std::optional<std::string>& max, bool bullet,
              int32_t width) {
    // One bound is enough to draw the pair: the missing one becomes empty text and the comma still
    // appears, so a minimum of 1 without a maximum reads "1,".
    bool conn = min || max;
    if (conn) {
      text(min.value_or(""), width);
      text(",", width);
      x += 200;
      text(max.value_or(""), width);
    }
    if (bullet) {
      if (conn) {
        text(",", width);
        x += 200;
      }
      text(std::string(1, static_cast<char>(coll_bullet_char())), width);
      // A bullet moves the pen by 400 on top of its own width, and by 200 more after a comma. The
      // 600 that paint gives back to the name for an unset bullet matches this.
      x += 400;
    } else if (conn) {
      x += 200;
    }
  }
};

// Keeps null apart from empty: a null attribute gives its width to the name in paint, whereas an
// empty text still counts as present.
std::optional<std::string> optional_text(const BdValue* member, const char* attr) {
  BdValueRoom v{};
  mod_read(member, ss(attr), &v);
  if (v.null) return std::nullopt;
  return mod_read_text(member, ss(attr));
}

void paint(pl::HWND w, const DictComposerState* st, const WinEvent* event) {
  uint32_t r = event->liste_dessine.elem;
  // The list may ask for a row beyond those held here; nothing is drawn then.
  if (r >= st->rows.size()) return;
  const DictComposerRow& row = st->rows[r];
  const BdValue* m = &row.member;
  GeoPoint pen;
  // Copies the bytes of the point, so the read does not depend on how the event aligns it.
  std::memcpy(&pen, reinterpret_cast<const uint8_t*>(&event->liste_dessine) + offsetof(FmListeDessineParams, point),
              sizeof pen);
  // The columns come from guide items in the dialog, so moving a guide there moves the column
  // without a change here.
  GeoRect level{}, prefix{}, name_guide{}, conn{}, link_column{};
  dlg_get_item_rect(w, DICT_C_GUIDE_LEVEL, &level);
  dlg_get_item_rect(w, DICT_C_GUIDE_PREFIX, &prefix);
  dlg_get_item_rect(w, DICT_C_GUIDE_NAME, &name_guide);
  dlg_get_item_rect(w, DICT_C_GUIDE_CONN, &conn);
  dlg_get_item_rect(w, DICT_C_GUIDE_LINK, &link_column);
  RowPainter p{0, pen.y};
  win_get_port(w, &p.port);
  GpFontSpec saved;
  gp_get_font(p.port, &saved);
  uint16_t base = kind_of(m) == DICT_KIND_SUBSTRUCTURE ? GP_STYLE_BOLD : 0;
  p.style(saved.style, 0);
  if (!mod_read_text(m, ss("notice")).empty()) {
    p.x = pen.x;
    p.text("+", level.x1 - pen.x);
  }
  p.x = level.x1;
  p.text(std::to_string(row.depth), level.x2 - level.x1);
  // Indentation starts at depth 2. At depth 3, d is 2: the text starts 1000 further right, each
  // prefix or suffix part loses 200 of its width and the name loses 600.
  int32_t d = row.depth - 1, w_conn = conn.x2 - conn.x1;
  p.x = prefix.x1 + 500 * d;
  int32_t ps_width = prefix.x2 - prefix.x1 - 100 * d;
  int32_t name_width = name_guide.x2 - name_guide.x1 - 300 * d;
  std::string name = mod_read_text(m, ss("nom"));
  // Deep rows run out of room. Once the name or the prefix part is narrower than one connectivity,
  // the row falls back to the compact form even when details are on.
  if (!dict_composer_details || name_width < w_conn || ps_width < w_conn) {
    p.style(base, 0);
    p.text(name, link_column.x1 - p.x - 200);
  } else {
    std::optional<std::string> pmin = optional_text(m, "prefix_min"), pmax = optional_text(m, "prefix_max"),
                               smin = optional_text(m, "suffix_min"), smax = optional_text(m, "suffix_max"),
                               pre = optional_text(m, "prefixe"), suf = optional_text(m, "suffixe");
    bool ident = mod_read_number(m, ss("prefix_ident")) != 0, dep = mod_read_number(m, ss("suffix_dep")) != 0;
    // Parts that are absent leave their width to the name. With both prefix bounds null and no
    // identifier bullet, the name gains twice w_conn plus 600.
    for (const auto* t : {&pmin, &pmax, &smin, &smax})
      if (!*t) name_width += w_conn;
    for (const auto* t : {&pre, &suf})
      if (!*t) name_width += ps_width + 200;
    if (!ident) name_width += 600;
    if (!dep) name_width += 600;
    p.style(base, GP_STYLE_UNDERLINE);
    p.bounds(pmin, pmax, ident, w_conn);
    p.text(pre.value_or(""), ps_width);
    p.x += 200;
    p.style(base, 0);
    p.text(name, name_width);
    p.x += 200;
    p.style(base, GP_STYLE_UNDERLINE);
    p.text(suf.value_or(""), ps_width);
    p.x += 200;
    p.bounds(smin, smax, dep, w_conn);
  }
  // The link column uses the list's own style, and the port is left with the font style it came
  // with.
  p.style(saved.style, 0);
  if (live(&row.linked)) {
    p.x = link_column.x1;
    p.text(mod_read_text(&row.linked, mod_attr(bd_obj_class(&row.linked), "nom")), link_column.x2 - link_column.x1);
  }
}

// The edit area.

uint16_t input_valid(pl::HWND w) {
  // The name is required and must be a valid identifier; the link name may be empty but must be
  // valid when given.
  std::string name = squeezed(w, DICT_C_NAME), link_name = squeezed(w, DICT_C_LINK);
  return valid_ident(name.c_str()) && (link_name.empty() || valid_ident(link_name.c_str()));
}

MemberEditState typed_state(pl::HWND w) {
  MemberEditState t;
  val_text_copy(t.name, squeezed(w, DICT_C_NAME).c_str(), sizeof t.name);
  val_text_copy(t.link_name, squeezed(w, DICT_C_LINK).c_str(), sizeof t.link_name);
  t.is_substructure = checked(w, DICT_C_SUBSTRUCTURE);
  return t;
}

// Compares the fields with st->edit, the values load_row stored, so it means something only while
// a member is loaded. Typing a change and then undoing it gives false again.
bool differs(pl::HWND w, const DictComposerState* st) {
  MemberEditState t = typed_state(w);
  return std::strcmp(t.name, st->edit.name) != 0 || std::strcmp(t.link_name, st->edit.link_name) != 0 ||
         t.is_substructure != st->edit.is_substructure;
}

// Add needs only valid input. Modify also needs a loaded member that differs from its stored
// values; with nothing loaded its state is left alone.
void update_buttons(pl::HWND w, DictComposerState* st) {
  st->input_valid = input_valid(w);
  if (!st->input_valid) {
    enable(w, {DICT_C_ADD, DICT_C_MODIFY}, false);
    return;
  }
  dlg_enable_item(w, DICT_C_ADD, true);
  if (st->loaded) dlg_enable_item(w, DICT_C_MODIFY, differs(w, st));
}

// Fills the edit area and records the same values in st->edit, against which differs and modify
// later compare. A link name the user typed beforehand survives if this member has no link, so one
// can type a name, then choose the member to give it to.
void load_row(pl::HWND w, DictComposerState* st, const BdValue* member) {
  uint16_t sub = kind_of(member) == DICT_KIND_SUBSTRUCTURE;
  dlg_set_check(w, DICT_C_ELEMENT, !sub);
  dlg_set_check(w, DICT_C_SUBSTRUCTURE, sub);
  st->edit.is_substructure = sub;
  std::string name = mod_read_text(member, ss("nom"));
  dlg_set_item_text(w, DICT_C_NAME, name.c_str());
  val_text_copy(st->edit.name, name.c_str(), sizeof st->edit.name);
  BdObjectKey linked{};
  uint16_t state = state_of(member, &linked);
  if (state == DICT_ROW_REUSES || state == DICT_ROW_ITEM) {
    std::string link_name = mod_read_text(&linked, mod_attr(bd_obj_class(&linked), "nom"));
    set_link_text(w, link_name.c_str());
    // The member's own link replaces what was typed, so link_typed is dropped and later selections
    // may overwrite the field.
    val_text_copy(st->edit.link_name, link_name.c_str(), sizeof st->edit.link_name);
    st->link_typed = 0;
  } else {
    st->edit.link_name[0] = 0;
    if (!st->link_typed) set_link_text(w, "");
  }
  dlg_enable_item(w, DICT_C_MODIFY, false);
  dlg_enable_item(w, DICT_C_ADD, true);
  // A typed link name that was kept already differs from the empty stored one, so Modify is
  // offered at once if the input is valid; otherwise Add is withdrawn too.
  if (st->link_typed) {
    st->input_valid = input_valid(w);
    if (st->input_valid) dlg_enable_item(w, DICT_C_MODIFY, true);
    else dlg_enable_item(w, DICT_C_ADD, false);
  } else {
    st->input_valid = 1;
  }
  // Inserting within is possible only for a substructure with its own composition. A reused one
  // has its members in another structure, and an element has none here, so both fall back to
  // inserting after.
  bool within = state == DICT_ROW_OWN;
  dlg_enable_item(w, DICT_C_WITHIN, within);
  dlg_set_check(w, DICT_C_WITHIN, within);
  dlg_set_check(w, DICT_C_AFTER, !within);
  st->loaded = 1;
  st->name_typed = st->kind_chosen = 0;
}

// Empties only what came from a loaded member: a name, link or kind the user entered stays, as
// told by the three flags. With several members selected, Add and the two pickers are disabled,
// since there is no single insertion place.
void reset_edit(pl::HWND w, DictComposerState* st, bool several) {
  dlg_enable_item(w, DICT_C_MODIFY, false);
  st->loaded = 0;
  if (!st->name_typed) {
    dlg_set_item_text(w, DICT_C_NAME, "");
    dlg_enable_item(w, DICT_C_ADD, false);
    st->input_valid = 0;
  } else if (!several && st->input_valid) {
    dlg_enable_item(w, DICT_C_ADD, true);
  }
  if (!st->link_typed) set_link_text(w, "");
  if (!st->kind_chosen) {
    dlg_set_check(w, DICT_C_ELEMENT, 1);
    dlg_set_check(w, DICT_C_SUBSTRUCTURE, 0);
  }
  if (several) {
    enable(w, {DICT_C_ADD, DICT_C_STRUCTURES, DICT_C_ITEMS}, false);
  } else {
    dlg_set_check(w, DICT_C_AFTER, 1);
    dlg_set_check(w, DICT_C_WITHIN, 0);
    dlg_enable_item(w, DICT_C_WITHIN, false);
    enable(w, {DICT_C_STRUCTURES, DICT_C_ITEMS}, true);
  }
}

void clear_selection(pl::HWND w, DictComposerState* st) {
  st->selection.clear();
  dlg_enable_item(w, DICT_C_DELETE, false);
  // With no current row, insertion_point falls back to the end of the structure's top level.
  st->edit.current = 0;
  reset_edit(w, st, false);
}

// The screen's member block shows the selected members, so that the
// screen's other pages follow the selection.
void give_selection_to_block(pl::HWND w, const DictComposerState* st) {
  EcranInstance* inst = ecran_window_instance(w);
  EcranBlock* block = inst ? ecran_block_by_name(inst->screen, "tvkpst_sous_struct") : nullptr;
  if (!block) return;
  auto n = static_cast<uint32_t>(st->selection.size());
  if (n <= 1) {
    // The form of the last argument depends on the count: the key itself for one member, a handle
    // to an array of keys for several.
    ecran_window_set_occurrences(w, block, n, n ? &st->selection[0] : nullptr);
    return;
  }
  MmHandle members = 0;
  arr_create(&members, n, sizeof(BdObjectKey), 16, 4);
  for (uint32_t i = 0; i < n; ++i) arr_put(members, i, &st->selection[i], 1);
  ecran_window_set_occurrences(w, block, n, &members);
}

// Selection: a member that reuses a structure selects with the rows of
// its composition, as one group.
void selection_changed(pl::HWND w, DictComposerState* st) {
  std::set<MmHandle> before;
  // The earlier selection is needed to tell a click that selects a group from one that deselects
  // it, since the list reports only the resulting state.
  for (const BdObjectKey& m : st->selection) before.insert(bd_key_handle(&m));
  std::vector<bool> selected(st->rows.size(), false);
  for (int32_t r = -1; dlg_list_next_selected(w, DICT_C_ROWS, r, &r);) selected[static_cast<size_t>(r)] = true;
  for (uint32_t r = 0; r < st->rows.size(); ++r) {
    if (!selected[r]) continue;
    // A group is a page row plus the inherited rows after it; a row with none forms a group of one
    // and is complete as soon as it is selected.
    uint32_t owner = r;
    while (owner > 0 && st->rows[owner].inherited) --owner;
    uint32_t end = owner + 1;
    while (end < st->rows.size() && st->rows[end].inherited) ++end;
    bool all = true;
    for (uint32_t i = owner; i < end; ++i) all = all && selected[i];
    if (!all) {
      // A partly selected group is made whole one way or the other. Say row 4 reuses a structure
      // shown in rows 5 and 6: selecting row 5 turns all three on if the member was not selected
      // before, and all three off if it was.
      bool on = !before.count(bd_key_handle(&st->rows[owner].member));
      for (uint32_t i = owner; i < end; ++i) {
        selected[i] = on;
        dlg_list_select(w, DICT_C_ROWS, static_cast<int32_t>(i), on);
      }
    }
    // Continues behind the group, so that it is not decided a second time from its next row.
    r = end - 1;
  }
  st->selection.clear();
  int32_t last = -1;
  for (uint32_t r = 0; r < st->rows.size(); ++r)
    if (selected[r] && !st->rows[r].inherited) {
      // Only the page's own members enter the selection, in row order. Delete, Modify and the
      // other operations therefore never receive an inherited member from it.
      st->selection.push_back(st->rows[r].member);
      last = static_cast<int32_t>(r);
    }
  // Done before the empty case returns, so the block is also told when nothing is selected any
  // more.
  give_selection_to_block(w, st);
  if (st->selection.empty()) {
    clear_selection(w, st);
    return;
  }
  st->edit.current = 1;
  st->edit.row = static_cast<uint32_t>(last);
  dlg_enable_item(w, DICT_C_DELETE, true);
  if (st->selection.size() == 1) {
    load_row(w, st, &st->selection[0]);
    enable(w, {DICT_C_STRUCTURES, DICT_C_ITEMS}, true);
    caret_at_end(w);
  } else {
    reset_edit(w, st, true);
  }
}

void select_member(pl::HWND w, DictComposerState* st, const BdValue* member) {
  dlg_list_select(w, DICT_C_ROWS, -1, false);
  int32_t r = row_of(st, member);
  if (r >= 0) dlg_list_select(w, DICT_C_ROWS, r, true);
  // Sends the message the list sends after a click, so selection_changed updates the selection,
  // the buttons and the edit area along one path. If the member has no row, that path finds
  // nothing selected and clears the area.
  WinEvent e = win_event(FM_LISTE_SELECT);
  e.liste.item = DICT_C_ROWS;
  win_send(w, &e);
  dlg_list_show_selection(w, DICT_C_ROWS);
}

// Where Add inserts: the parent node and the sequence (0: after the last).
void insertion_point(pl::HWND w, const DictComposerState* st, BdObjectKey* parent, uint32_t* sequence) {
  *sequence = 0;
  // Without a current row, or with one beyond the rows, the new member goes to the end of the
  // structure's root node.
  if (!st->edit.current || st->edit.row >= st->rows.size()) {
    *parent = mod_read_link(&st->structure, mod_attr("structure", "le_noeud_struct"));
    return;
  }
  const DictComposerRow& cur = st->rows[st->edit.row];
  if (checked(w, DICT_C_WITHIN)) {
    *parent = mod_read_link(&cur.member, ss("le_noeud_struct"));
    return;
  }
  *parent = mod_read_link(&cur.member, ss("le_noeud_struct_pere"));
  // The neighbour is the row after the whole subtree, not the next row. With depths 1, 2, 2, 1 and
  // row 0 current, it is row 3 and the member goes between the two. With row 2 current, row 3 is
  // shallower, so the sequence stays 0 and the member goes last in its parent.
  uint32_t next = subtree_end(st, st->edit.row);
  if (next < st->rows.size() && st->rows[next].depth == cur.depth)
    *sequence = dict_insert_sequence(parent, &cur.member, &st->rows[next].member);
}

uint16_t link_new_member(const BdValue* member, uint16_t state, const std::string& link_name, uint16_t automatic,
                         const BdValue* project) {
  BdObjectKey target{};
  if (state == DICT_ROW_ITEM) {
    uint16_t created = dict_create_common_item_if_missing(project, link_name.c_str(), &target);
    // The user is asked only about a surprise: a typed name that matched nothing and created an
    // object, or an automatic name that met an existing one. A refusal returns 0, which fails the
    // transaction begun in add.
    if (created && !automatic && !dict_struct_confirm(DICT_MSG_CREATE_ITEM)) return 0;
    if (!created && automatic && !dict_struct_confirm(DICT_MSG_LINK_ITEM)) return 0;
    dict_link_common_item(member, &target);
    // Values are copied only from a target that existed before, as a newly created one has none of
    // its own to give.
    if (!created) dict_copy_linked_values(&target, member, 21);
    return 1;
  }
  uint16_t created = dict_create_structure_if_missing(project, link_name.c_str(), &target);
  if (created && !automatic && !dict_struct_confirm(DICT_MSG_CREATE_STRUCTURE)) return 0;
  if (!created && automatic && !dict_struct_confirm(DICT_MSG_LINK_STRUCTURE)) return 0;
  // The link can be refused, which is reported as a recursive structure; the 0 then fails the
  // whole addition.
  if (!dict_link_structure(member, &target, !created)) {
    dict_struct_message(DICT_MSG_RECURSIVE, DLG_ICON_STOP, DLG_BUTTONS_OK);
    return 0;
  }
  if (!created) dict_copy_linked_values(&target, member, 20);
  return 1;
}

void add(pl::HWND w, DictComposerState* st) {
  uint16_t automatic = checked(w, DICT_C_AUTOMATIC);
  std::string link_typed = squeezed(w, DICT_C_LINK);
  bool link_wanted = !link_typed.empty() || automatic;
  uint16_t kind = checked(w, DICT_C_SUBSTRUCTURE) ? DICT_KIND_SUBSTRUCTURE : DICT_KIND_ELEMENT;
  uint16_t state = kind == DICT_KIND_SUBSTRUCTURE ? (link_wanted ? DICT_ROW_REUSES : DICT_ROW_OWN)
                                                  : (link_wanted ? DICT_ROW_ITEM : DICT_ROW_FREE);
  std::string name = squeezed(w, DICT_C_NAME);
  // Shows the squeezed name, so the field matches what is stored.
  dlg_set_item_text(w, DICT_C_NAME, name.c_str());
  // In automatic mode the member's own name is also the name of the item or structure it links to,
  // and any typed link name is ignored.
  std::string link_name = automatic ? name : link_typed;
  BdObjectKey parent{}, member{};
  uint32_t sequence = 0;
  // Settled before the transaction, while the rows, the current row and the Within box still
  // describe what the user sees.
  insertion_point(w, st, &parent, &sequence);
  uint16_t ok = dict_in_transaction([&]() -> uint16_t {
    if (!dict_add_member(&st->project, &parent, sequence, name.c_str(), kind, &member)) {
      dict_struct_message(kind == DICT_KIND_ELEMENT ? DICT_MSG_SAME_ELEMENT : DICT_MSG_SAME_SUBSTRUCTURE,
                          DLG_ICON_STOP, DLG_BUTTONS_OK);
      return 0;
    }
    if (state == DICT_ROW_ITEM || state == DICT_ROW_REUSES)
      return link_new_member(&member, state, link_name, automatic, &st->project);
    return 1;
  });
  if (!ok) return;
  // The input has been used. With the flags down, selecting the new member may overwrite all the
  // fields; after a failure they stay, and so does the typed text.
  st->name_typed = st->link_typed = st->kind_chosen = 0;
  rebuild(w, st);
  select_member(w, st, &member);
  caret_at_end(w);
}

void modify(pl::HWND w, DictComposerState* st) {
  if (st->selection.size() != 1) return;
  ShellCursorScope cursor;
  BdObjectKey member = st->selection[0];
  // Works on copies, because a refresh caused by the commit may load st->edit and the selection
  // again.
  MemberEditState stored = st->edit, typed = typed_state(w);
  uint16_t kind = typed.is_substructure ? DICT_KIND_SUBSTRUCTURE : DICT_KIND_ELEMENT;
  // A change of the link alone skips the name check. Otherwise the new name and kind are checked
  // within the same parent, with the member itself passed along.
  if (std::strcmp(typed.name, stored.name) != 0 || typed.is_substructure != stored.is_substructure) {
    BdObjectKey parent = mod_read_link(&member, ss("le_noeud_struct_pere"));
    if (!dict_member_name_free(typed.name, kind, &parent, &member)) return;
  }
  uint16_t code = dict_member_change_code(&stored, &typed);
  uint16_t ok = dict_in_transaction([&]() -> uint16_t {
    mod_write_number(&member, ss("categorie"), kind);
    // A link change that fails ends the transaction with 0 before the name is written, and the
    // page keeps the typed values.
    if (!dict_apply_member_change(&member, code, typed.link_name, &st->project)) return 0;
    mod_write_text(&member, ss("nom"), typed.name);
    dict_clear_member_fields(&member, code);
    return 1;
  });
  if (!ok) return;
  rebuild(w, st);
  select_member(w, st, &member);
}

void remove_selected(pl::HWND w, DictComposerState* st) {
  int32_t top = 0;
  dlg_list_get_top(w, DICT_C_ROWS, &top);
  // A copy, since refreshes may change st->selection while the deletions are committed.
  std::vector<BdObjectKey> doomed = st->selection;
  dict_in_transaction([&]() -> uint16_t {
    for (const BdObjectKey& m : doomed)
      if (live(&m)) bd_op(bd_detruire, &m);
    return 1;
  });
  rebuild(w, st);
  // Puts the list back to the scroll position it had, so it does not jump after the rows are
  // rebuilt.
  dlg_list_set_top(w, DICT_C_ROWS, top, false);
  clear_selection(w, st);
}

// Drag and drop within one level.

// The target row in the rows as they stand, from the row the list proposes.
uint32_t drop_row(const DictComposerState* st, uint32_t proposed) {
  // The proposed row counts as if the dragged rows were taken out. With three rows dragged from
  // row 2, a proposal of 4 means row 7 of the present list, while a proposal of 1 stays 1.
  return proposed > st->drag_start ? proposed + st->drag_count : proposed;
}

// The nearest row before the target, outside the dragged rows, at the
// dragged depth or shallower; -1 for none.
int32_t row_before(const DictComposerState* st, uint32_t target, uint16_t depth) {
  for (int32_t i = static_cast<int32_t>(target) - 1; i >= 0; --i) {
    auto u = static_cast<uint32_t>(i);
    // The dragged rows are still in the list and must not serve as their own neighbour.
    if (u >= st->drag_start && u < st->drag_start + st->drag_count) continue;
    // A shallower row ends the search as well: it means that no row of the dragged level comes
    // before the target under this parent. Callers compare the depth to tell the two apart.
    if (st->rows[u].depth <= depth) return i;
  }
  return -1;
}

// Only the order among siblings may change. A target at the dragged depth must have the same
// parent, and a deeper one is refused as it lies inside another member. At a shallower row or the
// end of the list, the nearest earlier row at that depth must be a sibling, which allows a drop
// after the last one.
bool drop_allowed(const DictComposerState* st, uint32_t target) {
  if (st->drag_start >= st->rows.size()) return false;
  const DictComposerRow& dragged = st->rows[st->drag_start];
  BdObjectKey parent = mod_read_link(&dragged.member, ss("le_noeud_struct_pere"));
  auto same_parent = [&](const DictComposerRow& r) {
    BdObjectKey p = mod_read_link(&r.member, ss("le_noeud_struct_pere"));
    return !r.inherited && same(&p, &parent);
  };
  if (target < st->rows.size() && st->rows[target].depth == dragged.depth) return same_parent(st->rows[target]);
  if (target < st->rows.size() && st->rows[target].depth > dragged.depth) return false;
  int32_t before = row_before(st, target, dragged.depth);
  return before >= 0 && st->rows[static_cast<uint32_t>(before)].depth == dragged.depth &&
         same_parent(st->rows[static_cast<uint32_t>(before)]);
}

void drop(pl::HWND w, DictComposerState* st, uint32_t proposed) {
  if (st->selection.size() == 1) {
    // Forgets the single selection, so that selection_changed sees the dropped member as newly
    // selected and turns its group on rather than off.
    st->selection.clear();
    st->loaded = 0;
  }
  uint32_t target = drop_row(st, proposed);
  if (!drop_allowed(st, target)) return;
  // A copy, because the rows it comes from are replaced by the rebuild below.
  DictComposerRow dragged = st->rows[st->drag_start];
  BdObjectKey parent = mod_read_link(&dragged.member, ss("le_noeud_struct_pere"));
  int32_t before = row_before(st, target, dragged.depth);
  bool has_before = before >= 0 && st->rows[static_cast<uint32_t>(before)].depth == dragged.depth;
  BdObjectKey prev{}, next{};
  if (has_before) prev = st->rows[static_cast<uint32_t>(before)].member;
  bool has_next = target < st->rows.size() && st->rows[target].depth == dragged.depth;
  if (has_next) next = st->rows[target].member;
  dict_in_transaction([&]() -> uint16_t {
    uint32_t a = has_before ? mod_read_number(&prev, ss("sequence")) : 0;
    // With no next sibling, b lies two steps past a, so the midpoint comes out one full step after
    // the previous member.
    uint32_t b = has_next ? mod_read_number(&next, ss("sequence")) : a + 2 * DICT_SEQUENCE_STEP;
    uint32_t sequence = (a + b) / 2;
    // Whole numbers can run out of room: between 100 and 104 the midpoint is 102, but between 100
    // and 101 it is 100 again. The siblings are then renumbered, and the previous member's number
    // is read again before half a step is added.
    if (sequence == a) {
      dict_renumber_members(&parent);
      if (has_before) a = mod_read_number(&prev, ss("sequence"));
      sequence = a + DICT_SEQUENCE_STEP / 2;
    }
    mod_write_number(&dragged.member, ss("sequence"), sequence);
    return 1;
  });
  rebuild(w, st);
  select_member(w, st, &dragged.member);
}

// Picking: among the project's common items or data structures.
ChooseListSpec project_list(bool structures) {
  ChooseListSpec spec{};
  spec.cls = "projet";
  spec.link = structures ? "les_structure" : "les_item_commun";
  return spec;
}

void pick_link(pl::HWND w, DictComposerState* st) {
  BdObjectKey chosen{};
  const BdValue* args[] = {&st->project};
  if (!choose_one(&chosen, project_list(checked(w, DICT_C_SUBSTRUCTURE)), args)) return;
  std::string name = mod_read_text(&chosen, mod_attr(bd_obj_class(&chosen), "nom"));
  set_link_text(w, name.c_str());
  // With nothing loaded, or a loaded member without a link, the picked name counts as typed and
  // survives a later selection of an unlinked member. For a member that already has a link the
  // flag is left as it is.
  if (!st->loaded) st->link_typed = 1;
  else if (!st->edit.link_name[0]) st->link_typed = !name.empty();
  update_buttons(w, st);
}

// Members for several picked objects, each in a transaction of its own.
void add_picked(pl::HWND w, DictComposerState* st, bool structures) {
  MmHandle picked = 0;
  const BdValue* args[] = {&st->project};
  if (!choose_several(&picked, project_list(structures), args)) return;
  BdObjectKey parent{};
  uint32_t sequence = 0;
  insertion_point(w, st, &parent, &sequence);
  // An error is held back until the picked array is destroyed and the rows are rebuilt, then
  // raised again. Members added before it thus appear in the list.
  ErrCode code = err_catch([&] {
    for (uint32_t i = 0; i < arr_count(picked); ++i) {
      MmHandle h = 0;
      arr_get(picked, i, &h, 1);
      BdObjectKey object{};
      bd_key_set(&object, h);
      dict_add_member_for_object(&parent, &object);
    }
  });
  arr_destroy(picked);
  rebuild(w, st);
  if (code) err_raise(code);
}

void open_member(pl::HWND w, const DictComposerState* st) {
  // Needs exactly one loaded member; with none or several the double click does nothing.
  if (!st->loaded || st->selection.size() != 1) return;
  EcranScreen* screen = ecran_screen_by_name("evkp_sous_struct");
  EcranBlock* block = screen ? ecran_block_by_name(screen, "tvkpss_sous_struct") : nullptr;
  if (!block) err_raise(ECRAN_ERR_TABLES);
  MmHandle h = 0;
  ecran_open(&h, pl::GetParent(w), screen, nullptr, EcranRun{block, 1, &st->selection[0]});
}

void created(pl::HWND w) {
  // The test must come before the next line, which adds this page to the map and would make it
  // false.
  if (g_pages.empty()) watch_changes();
  DictComposerState& st = g_pages[w];
  // The structure comes first: its project and the rows are both read from it.
  ecran_window_main_occurrence(w, &st.structure);
  st.project = mod_read_link(&st.structure, mod_attr("structure", "le_projet"));
  dlg_set_check(w, DICT_C_DETAILS, dict_composer_details);
  dlg_set_check(w, DICT_C_AUTOMATIC, dict_composer_automatic);
  show_link_controls(w, dict_composer_automatic);
  dlg_set_check(w, DICT_C_ELEMENT, 1);
  dlg_set_check(w, DICT_C_AFTER, 1);
  enable(w, {DICT_C_WITHIN, DICT_C_DELETE, DICT_C_ADD, DICT_C_MODIFY}, false);
  enable(w, {DICT_C_AFTER, DICT_C_ELEMENT, DICT_C_SUBSTRUCTURE, DICT_C_STRUCTURES, DICT_C_ITEMS}, true);
  rebuild(w, &st);
  dlg_focus_item(w, DICT_C_NAME);
  dlg_set_edit_selection(w, DICT_C_NAME, 0, 0);
}

int16_t action(pl::HWND w, DictComposerState* st, WinEvent* event) {
  switch (event->action.action) {
    case 1:
      // Valid changes still waiting in the edit area are applied before the action goes on to the
      // page's general handling.
      if (st->loaded && st->input_valid && differs(w, st)) modify(w, st);
      return ecran_page_exec(w, event);
    case DICT_C_ELEMENT:
    case DICT_C_SUBSTRUCTURE:
      // Without a loaded member the choice is remembered, so reset_edit keeps it. With one, it
      // only decides whether Modify has something to do.
      if (!st->loaded) st->kind_chosen = 1;
      else if (st->input_valid) dlg_enable_item(w, DICT_C_MODIFY, differs(w, st));
      return 1;
    case DICT_C_NAME:
      if (!st->loaded) st->name_typed = !item_text(w, DICT_C_NAME).empty();
      update_buttons(w, st);
      return 1;
    case DICT_C_LINK:
      if (st->loaded && st->edit.link_name[0]) return 1;
      st->link_typed = !item_text(w, DICT_C_LINK).empty();
      update_buttons(w, st);
      return 1;
    case DICT_C_LINK_PICK: pick_link(w, st); return 1;
    case DICT_C_ITEMS: add_picked(w, st, false); return 1;
    case DICT_C_STRUCTURES: add_picked(w, st, true); return 1;
    case DICT_C_ADD: add(w, st); return 1;
    case DICT_C_MODIFY: modify(w, st); return 1;
    case DICT_C_DELETE: remove_selected(w, st); return 1;
    case DICT_C_AUTOMATIC:
      dict_composer_automatic = checked(w, DICT_C_AUTOMATIC);
      show_link_controls(w, dict_composer_automatic);
      return 1;
    case DICT_C_DETAILS:
      dict_composer_details = checked(w, DICT_C_DETAILS);
      // Only the painting depends on this setting, so the rows are redrawn and not built again.
      dlg_list_redraw_rows(w, DICT_C_ROWS, 0, -1);
      return 1;
    default: return ecran_page_exec(w, event);
  }
}

// Refreshing: while Composition pages are open, a committed change of a
// member, or of the name of a structure or common item, reads the rows of
// the pages of its project again and selects the same members again.
std::vector<MmHandle> g_refresh;

// Restores the highlight on the new rows without sending the select message, so the edit area is
// not loaded again and text being typed is kept. Each member's inherited rows are selected with
// it, to keep its group whole.
void reselect(pl::HWND w, DictComposerState* st) {
  dlg_list_select(w, DICT_C_ROWS, -1, false);
  std::vector<BdObjectKey> kept;
  for (const BdObjectKey& m : st->selection) {
    int32_t r = row_of(st, &m);
    if (r < 0) {
      // One missing member drops the whole selection. The return must follow at once, as
      // clear_selection empties the vector this loop is walking.
      clear_selection(w, st);
      return;
    }
    kept.push_back(m);
    dlg_list_select(w, DICT_C_ROWS, r, true);
    for (auto i = static_cast<uint32_t>(r) + 1; i < st->rows.size() && st->rows[i].inherited; ++i)
      dlg_list_select(w, DICT_C_ROWS, static_cast<int32_t>(i), true);
  }
  st->selection = kept;
}

// A page shows an object when it is the page's structure or the member of
// one of its rows (a reused structure's rows included).
bool shows(const DictComposerState& st, const BdValue* object) {
  if (same(object, &st.structure)) return true;
  for (const DictComposerRow& r : st.rows)
    if (same(&r.member, object)) return true;
  return false;
}

// The pages of the project (any project without one) that show the object
// (any page without one) are rebuilt and reselected, and the one whose edit
// area holds the changed member loads it again.
void refresh_project(const BdValue* project, const BdValue* shown, const BdValue* changed) {
  for (auto& [w, st] : g_pages) {
    if (project && !same(project, &st.project)) continue;
    if (!live(&st.structure)) continue;
    // Tested against the rows as they were before the rebuild, so a page that still displays the
    // object is found even if the change removes it.
    if (shown && !shows(st, shown)) continue;
    rebuild(w, &st);
    reselect(w, &st);
    if (changed && st.loaded && st.selection.size() == 1 && same(&st.selection[0], changed))
      load_row(w, &st, changed);
  }
}

// Without the additional information the rows do not show these.
bool prefix_or_suffix(const MetaAttributeRecord* a) {
  for (const char* name : {"prefixe", "prefix_min", "prefix_max", "prefix_ident", "suffixe", "suffix_min",
                           "suffix_max", "suffix_dep"})
    if (a == ss(name)) return true;
  return false;
}

// A new member shows under its parent node's owner; a changed or deleted
// one where it was shown.
void on_member_committed(BdTriggerEvent* event) {
  // Spares a rebuild when the changed attribute is not painted in the compact form.
  if (event->attribute && !dict_composer_details && prefix_or_suffix(event->attribute)) return;
  BdObjectKey m = mod_event_object(event);
  if (!live(&m)) {
    // A deleted member's project and rows are gone with it: every page looks.
    refresh_project(nullptr, nullptr, nullptr);
    return;
  }
  BdObjectKey project = mod_read_link(&m, ss("le_projet"));
  if (event->kind == BD_CHANGE_CREATED && !event->attribute) {
    BdObjectKey parent = mod_read_link(&m, ss("le_noeud_struct_pere"));
    // A new member is in no page's rows yet, so the pages are found through the object its parent
    // node belongs to. Without such an owner every page of the project is refreshed.
    BdObjectKey owner = parent.null ? parent : mod_read_link(&parent, mod_attr("noeud_struct", "le_role"));
    refresh_project(&project, owner.null ? nullptr : &owner, nullptr);
    return;
  }
  refresh_project(&project, &m, &m);
}

// A structure or common item renamed: the pages that show it among their
// rows, not the one whose own structure it is.
void on_name_committed(BdTriggerEvent* event) {
  BdObjectKey o = mod_event_object(event);
  if (!live(&o)) return;
  BdObjectKey project = mod_read_link(&o, mod_attr(bd_obj_class(&o), "le_projet"));
  for (auto& [w, st] : g_pages) {
    if (!same(&project, &st.project) || !live(&st.structure) || same(&o, &st.structure)) continue;
    bool shown = false;
    // Inherited rows count too, as their link column also shows names of linked objects.
    for (const DictComposerRow& r : st.rows) shown = shown || (!r.linked.null && same(&r.linked, &o));
    if (!shown) continue;
    rebuild(w, &st);
    reselect(w, &st);
  }
}

void watch_changes() {
  const MetaClassRecord* member[1] = {mod_class("sous_struct")};
  std::vector<const MetaAttributeRecord*> attrs;
  // The attributes whose change can alter a row, its place or its link; sequence is among them
  // because drop writes only that.
  for (const char* a : {"nom", "categorie", "sequence", "prefixe", "prefix_min", "prefix_max", "prefix_ident",
                        "suffixe", "suffix_min", "suffix_max", "suffix_dep", "notice", "le_item_commun",
                        "le_structure"})
    attrs.push_back(ss(a));
  g_refresh.push_back(mod_subscribe(0xA001, on_member_committed, member, {}));
  g_refresh.push_back(mod_subscribe(0xA002, on_member_committed, member, {}));
  // Subscribed by attribute, where the two above go by class. All three end in
  // on_member_committed, which sorts the cases by the event's kind and attribute.
  g_refresh.push_back(mod_subscribe(0x5008, on_member_committed, nullptr, attrs));
  g_refresh.push_back(mod_subscribe(0x5008, on_name_committed, nullptr,
                                    {mod_attr("structure", "nom"), mod_attr("item_commun", "nom")}));
}

void stop_watching() {
  for (MmHandle t : g_refresh) bd_trigger_remove(t);
  // Emptied as well, so the next first page starts a fresh list and no subscription is removed
  // twice.
  g_refresh.clear();
}

}  // namespace

void dict_composer_build_rows(DictComposerState* state, uint32_t* count) {
  state->rows.clear();
  BdObjectKey root = mod_read_link(&state->structure, mod_attr("structure", "le_noeud_struct"));
  std::set<MmHandle> met;
  // The structure's direct members are at depth 1, and the root node itself gets no row. If the
  // root is not live, the list stays empty.
  visit(state, &root, 1, 0, met);
  *count = static_cast<uint32_t>(state->rows.size());
}

// Gives nullptr for a window that is not an open composition page. The pointer holds until that
// page's FM_DETRUIRE.
DictComposerState* dict_composer_state(pl::HWND window) {
  auto it = g_pages.find(window);
  return it == g_pages.end() ? nullptr : &it->second;
}

uint16_t dict_composer_windows_open() { return static_cast<uint16_t>(g_pages.size()); }

int16_t dict_structure_composition_screen(pl::HWND window, WinEvent* event) {
  if (event->code == FM_CREER) {
    // The general handling runs first, and created then asks the window for its main occurrence.
    int16_t result = ecran_page_exec(window, event);
    created(window);
    return result;
  }
  DictComposerState* st = dict_composer_state(window);
  if (!st) return ecran_page_exec(window, event);
  switch (event->code) {
    case FM_ACTION: return action(window, st, event);
    case FM_VALIDCAR:  // the names take what an identifier takes (printable characters)
      if (event->validcar.item != DICT_C_NAME && event->validcar.item != DICT_C_LINK) break;
      // Here 0 lets the character through and 1 keeps it out, after a beep.
      if (valid_chaine_car(event->validcar.car)) return 0;
      app_beep();
      return 1;
    case FM_LISTE_DESSINE:
      if (event->liste_dessine.item != DICT_C_ROWS) break;
      paint(window, st, event);
      return 1;
    case FM_LISTE_SELECT:
      if (event->liste.item != DICT_C_ROWS) break;
      selection_changed(window, st);
      return 1;
    case FM_LISTE_EXEC:
      if (event->liste.item != DICT_C_ROWS) break;
      open_member(window, st);
      return 1;
    case FM_LISTE_DEPL_DEBUT: {
      if (event->liste_depl_debut.item != DICT_C_ROWS || event->liste_depl_debut.elem >= st->rows.size()) break;
      // A drag begun on an inherited row takes hold of the member that reuses the structure, and
      // the whole subtree moves with it. With depths 1, 2, 2, 1 and a drag from row 0, drag_count
      // is 3. The values are kept for the validation and the drop, and written back to the event
      // for the list.
      uint32_t r = event->liste_depl_debut.elem;
      while (r > 0 && st->rows[r].inherited) --r;
      st->drag_start = r;
      st->drag_count = subtree_end(st, r) - r;
      event->liste_depl_debut.elem = r;
      event->liste_depl_debut.nb_elem = st->drag_count;
      return 1;
    }
    case FM_LISTE_DEPL_VALIDE:
      if (event->liste_depl.item != DICT_C_ROWS) break;
      // As with characters, 0 accepts the place and 1 refuses it. The row is converted by drop_row
      // exactly as in drop, so both judge the same target.
      return drop_allowed(st, drop_row(st, event->liste_depl.a)) ? 0 : 1;
    case FM_LISTE_DEPL_FIN:
      if (event->liste_depl.item != DICT_C_ROWS) break;
      drop(window, st, event->liste_depl.a);
      return 1;
    case FM_DETRUIRE:
      // From here on st no longer points to anything; what follows uses only the window and the
      // event.
      g_pages.erase(window);
      if (g_pages.empty()) stop_watching();
      break;
    default: break;
  }
  return ecran_page_exec(window, event);
}
