// Cleanup: the occurrences of a project or a model that nothing uses, found
// by rules and deleted after the user has seen them or all at once.
//
// Every run collects first and deletes afterwards, so that a deletion never
// makes another occurrence look useless within the same run.

#include <algorithm>
#include <cstring>
#include <numeric>

#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "graphics/gp.h"
#include "model/dict_cleanup.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "objectdb/val_db.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace {

constexpr size_t kTextMax = VAL_TEXT_BUFFER;
constexpr size_t kIdentifierMax = 240;

// Partners of an occurrence through one attribute: the count of a link to
// many, 1 for a link to one that is set.
uint32_t partners(const BdValue* x, const MetaAttributeRecord* attr) {
  MetaList<MetaLinkRecord> links = attr->owner_class()->links_out();
  bool many = false;
  for (uint16_t i = 0; i < links.size(); ++i)
    if (links[i]->attribute() == attr) many = links[i]->max() == META_CARD_MANY;
  // The link's maximum decides how to ask: a link to many is counted, while a link to one is read
  // and tested for being set. An attribute that matches no outgoing link is read as a link to one.
  if (many) return bd_count_related(x, attr, nullptr, nullptr);
  BdValueRoom v{};
  mod_read(x, attr, &v);
  return mod_is_set(&v);
}

void collect(CleanState* s, const BdObjectKey& x) {
  // The set of handles keeps an occurrence found by two rules to one row. The two vectors grow
  // together, so row i always describes occurrence i; clean_delete_rows relies on this.
  if (!s->collected.insert(bd_key_handle(&x)).second) return;
  CleanRow row{};
  row.cls = bd_obj_class(&x);
  clean_identifier_text(&x, row.text, sizeof row.text);
  s->occurrences.push_back(x);
  s->rows.push_back(row);
}

// The link of the owner's class whose role reaches the class: the owner's list of it.
const MetaAttributeRecord* owner_list_of(const BdValue* owner, const MetaClassRecord* cls) {
  MetaList<MetaLinkRecord> links = bd_obj_class(owner)->links_out();
  for (uint16_t i = 0; i < links.size(); ++i)
    if (links[i]->target() == cls && links[i]->max() == META_CARD_MANY) return links[i]->attribute();
  return nullptr;
}

bool is_project(const BdValue* owner) { return bd_obj_class(owner) == mod_class("projet"); }

// Link rules: the flagged links of the schema.
void collect_link(const CleanRule& rule, CleanState* s) {
  const MetaClassRecord* cls = rule.link->owner_class();
  // The candidates are the owner's whole list of the class that carries the flagged link, and
  // those with no partner through that link are collected. An owner without a list of that class
  // yields nothing.
  const MetaAttributeRecord* list = owner_list_of(&s->owner, cls);
  if (!list) return;
  for (const BdObjectKey& x : mod_related(&s->owner, list))
    if (!partners(&x, rule.link->attribute())) collect(s, x);
}

// The fixed rules' common test: no partner through any of the attributes.
void collect_unreferenced(CleanState* s, const std::vector<BdObjectKey>& rows,
                          const std::vector<const MetaAttributeRecord*>& empty) {
  for (const BdObjectKey& x : rows) {
    // Partners are summed over all the attributes, so a single partner through one of them is
    // enough to keep the occurrence.
    uint32_t n = 0;
    for (const MetaAttributeRecord* a : empty) n += partners(&x, a);
    if (!n) collect(s, x);
  }
}

// The attributes through which something uses an occurrence of the class:
// those named, and every link of the class into the model's own classes.
std::vector<const MetaAttributeRecord*> references(const char* cls, std::initializer_list<const char*> names) {
  const MetaClassRecord* c = mod_class(cls);
  std::vector<const MetaAttributeRecord*> out;
  for (const char* n : names) out.push_back(mod_attr(c, n));
  MetaList<MetaLinkRecord> links = c->links_out();
  for (uint16_t i = 0; i < links.size(); ++i) {
    const MetaAttributeRecord* a = links[i]->attribute();
    // Links to classes owned by the project count only when the caller names them, since most of
    // those just place the occurrence in its project. The search keeps a named attribute from
    // being added, and so counted, twice.
    if (a && std::strcmp(links[i]->target()->owner(), MOD_OWNER_PROJECT) != 0 &&
        std::find(out.begin(), out.end(), a) == out.end())
      out.push_back(a);
  }
  return out;
}

std::vector<BdObjectKey> project_list(const CleanState* s, const char* list) {
  return mod_related(&s->owner, mod_attr("projet", list));
}

// The occurrence a link to one leads to; null key when it is not set.
BdValueRoom target(const BdValue* x, const char* cls, const char* attr) {
  BdValueRoom v{};
  mod_read(x, mod_attr(cls, attr), &v);
  return v;
}

void entities_without_attributes(const CleanRule&, CleanState* s) {
  for (const BdObjectKey& e : mod_related(&s->owner, mod_attr("repres_quills", "les_entite"))) {
    // The attributes hang on the ent_ass occurrence behind the entity, not on the entity itself.
    // An entity whose link there is null is left alone, because nothing can be counted for it.
    BdValueRoom a = target(&e, "entite", "le_ent_ass");
    if (!a.null && !bd_count_related(&a, mod_attr("ent_ass", "les_attribut"), nullptr, nullptr)) collect(s, e);
  }
}

void low_dimension_relationships(const CleanRule&, CleanState* s) {
  for (const BdObjectKey& r : mod_related(&s->owner, mod_attr("repres_quills", "les_association"))) {
    BdValueRoom a = target(&r, "association", "le_ent_ass");
    // A dimension of 0 or 1 is collected and 2 or more is kept. A null link is tested first, as
    // there is no dimension to read behind it.
    if (!a.null && mod_read_number(&a, mod_attr("ent_ass", "dimension")) < 2) collect(s, r);
  }
}

void unused_common_items(const CleanRule&, CleanState* s) {
  collect_unreferenced(s, project_list(s, "les_item_commun"),
                       references("item_commun", {"les_caract", "les_sous_struct"}));
}

void unused_structures(const CleanRule&, CleanState* s) {
  collect_unreferenced(s, project_list(s, "les_structure"),
                       references("structure", {"les_composante", "les_sous_struct"}));
}

void empty_structures(const CleanRule&, CleanState* s) {
  for (const BdObjectKey& st : project_list(s, "les_structure")) {
    // Only a structure that has a root node can count as empty: it is collected when that root has
    // no children, and passed over when the root is null.
    BdValueRoom root = target(&st, "structure", "le_noeud_struct");
    if (!root.null && !bd_count_related(&root, mod_attr("noeud_struct", "les_sous_struct_fils"), nullptr, nullptr))
      collect(s, st);
  }
}

void unused_domains(const CleanRule&, CleanState* s) {
  collect_unreferenced(s, project_list(s, "les_domaine"),
                       references("domaine", {"les_caract", "les_item_commun", "les_sous_struct"}));
}

void representations_without_components(const CleanRule&, CleanState* s) {
  // type_role holds a class code that tells what le_role leads to. Only when it equals the code of
  // repres_quills can est_diagramme be read there, and a representation flagged so is kept even
  // without components.
  uint32_t model = mod_class("repres_quills")->code();
  for (const BdObjectKey& r : project_list(s, "les_represent")) {
    if (bd_count_related(&r, mod_attr("represent", "les_composante"), nullptr, nullptr)) continue;
    if (mod_read_number(&r, mod_attr("represent", "type_role")) == model) {
      BdValueRoom m = target(&r, "represent", "le_role");
      if (!m.null && mod_read_number(&m, mod_attr("repres_quills", "est_diagramme"))) continue;
    }
    collect(s, r);
  }
}

void bare_components(const CleanRule&, CleanState* s) {
  for (const BdObjectKey& c : project_list(s, "les_composante")) {
    BdValueRoom k = target(&c, "composante", "le_categ_comp");
    // A component with no category, or with one whose est_quills is set, is kept whatever else it
    // lacks. The others are collected only when they have neither a structure nor any les_caract.
    if (k.null || mod_read_number(&k, mod_attr("categ_comp", "est_quills"))) continue;
    BdValueRoom st = target(&c, "composante", "le_structure");
    if (!mod_is_set(&st) && !bd_count_related(&c, mod_attr("composante", "les_caract"), nullptr, nullptr))
      collect(s, c);
  }
}

void unused_component_categories(const CleanRule&, CleanState* s) {
  collect_unreferenced(s, project_list(s, "les_categ_comp"), references("categ_comp", {"les_composante"}));
}

void unused_correspondence_categories(const CleanRule&, CleanState* s) {
  collect_unreferenced(s, project_list(s, "les_categ_corresp"), references("categ_corresp", {"les_correspond"}));
}

// text_id is the string that the rule list shows, and watched names the class whose new
// occurrences can make the rule's result out of date. Table order is list order, after the link
// rules.
struct FixedRule {
  uint16_t text_id;
  CleanCollect collect;
  const char* watched;
};
constexpr FixedRule kProjectRules[] = {
    {8301, unused_common_items, "item_commun"},   {8302, unused_structures, "structure"},
    {8304, empty_structures, "structure"},        {8300, unused_domains, "domaine"},
    {8307, representations_without_components, "represent"},
    {8306, bare_components, "composante"},        {8305, unused_component_categories, "categ_comp"},
    {8303, unused_correspondence_categories, "categ_corresp"},
};
constexpr FixedRule kModelRules[] = {{4601, entities_without_attributes, "entite"},
                                     {4602, low_dimension_relationships, "association"}};

// The watch. A commit's notifications run the subscriptions, which only
// note that a watched occurrence was created; after them the open dialog,
// unless the commit was its own, searches again.
pl::HWND g_dialog = 0;
// g_changed passes news from the subscriptions to notify_hook, and g_own_commit silences the hook
// during the dialog's own deletions. Both are global because the callbacks get no state of the
// dialog.
uint16_t g_changed = 0, g_own_commit = 0;
void (*g_notify_previous)() = nullptr;

void change_seen(BdTriggerEvent* event) {
  if (event->kind == BD_CHANGE_CREATED) g_changed = 1;
}

void notify_hook() {
  // The flag is cleared before the previous hook runs, because the subscriptions set it during
  // that call; clearing it afterwards would lose the news. One commit that creates five watched
  // occurrences still causes a single new search.
  g_changed = 0;
  if (g_notify_previous) g_notify_previous();
  if (g_own_commit || !g_changed || !g_dialog) return;
  WinEvent show = win_event(FM_ACTION);
  show.action.action = CLEAN_ID_SHOW;
  win_send(g_dialog, &show);
}

// The dialog's own deletions do not make it search again.
class OwnCommit {
 public:
  OwnCommit() { g_own_commit = 1; }
  // The flag is a plain 0 or 1 and not a count, so these scopes must not be nested: the inner one
  // would end the silence for the outer one too.
  ~OwnCommit() { g_own_commit = 0; }
  OwnCommit(const OwnCommit&) = delete;
  OwnCommit& operator=(const OwnCommit&) = delete;
};

// The dialog.

CleanState* state_of(pl::HWND dialog) {
  // The window data holds only the address of the state, stored by FM_CREER; the state itself
  // belongs to clean_command.
  CleanState* s = nullptr;
  win_get_data(dialog, 0, sizeof s, &s);
  return s;
}

std::vector<uint32_t> selected_rows(pl::HWND dialog, uint16_t list) {
  std::vector<uint32_t> out;
  // Each call looks for the next selected row after the one given, so -1 starts the search before
  // row 0.
  int32_t row = -1;
  while (dlg_list_next_selected(dialog, list, row, &row)) out.push_back(static_cast<uint32_t>(row));
  return out;
}

// The rules selected in list 1, as indexes into the state's rules.
std::vector<uint16_t> selected_rules(pl::HWND dialog) {
  // The rule list shows s->rules in order, so a row number serves directly as the rule's index.
  std::vector<uint16_t> out;
  for (uint32_t r : selected_rows(dialog, CLEAN_ID_RULES)) out.push_back(static_cast<uint16_t>(r));
  return out;
}

void update_buttons(pl::HWND dialog) {
  CleanState* s = state_of(dialog);
  uint32_t rules = 0;
  dlg_list_selected_count(dialog, CLEAN_ID_RULES, &rules);
  dlg_enable_item(dialog, CLEAN_ID_NON_INTERACTIVE, rules > 0);
  dlg_enable_item(dialog, CLEAN_ID_SHOW, rules > 0);
  // One selected row that is not yet deleted is enough to enable Delete. Rows already deleted may
  // stay in the selection, as clean_delete_rows skips them.
  bool deletable = false;
  for (uint32_t r : selected_rows(dialog, CLEAN_ID_OCCURRENCES))
    if (r < s->rows.size() && !s->rows[r].deleted) deletable = true;
  dlg_enable_item(dialog, CLEAN_ID_DELETE, deletable);
}

void show_occurrences(pl::HWND dialog) {
  CleanState* s = state_of(dialog);
  std::vector<uint16_t> rules = selected_rules(dialog);
  // The subscriptions are renewed before the search, so that it is the watched rules whose results
  // are shown. This also runs when notify_hook asks for a new search, and then the old
  // subscriptions are replaced rather than added to.
  clean_watch(s, rules);
  clean_collect(s, rules);
  dlg_list_clear(dialog, CLEAN_ID_OCCURRENCES);
  dlg_list_set_count(dialog, CLEAN_ID_OCCURRENCES, static_cast<uint32_t>(s->rows.size()));
  // Every row found starts selected, so Delete takes them all unless the user first deselects
  // some.
  for (size_t i = 0; i < s->rows.size(); ++i) dlg_list_select(dialog, CLEAN_ID_OCCURRENCES, static_cast<int32_t>(i), true);
}

void draw_text_in(MmHandle port, const GeoRect& column, int32_t y, const char* text) {
  gp_move_to(port, column.x1, y);
  gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), column.x2 - column.x1);
}

void draw_row(pl::HWND dialog, const FmListeDessineParams& p) {
  CleanState* s = state_of(dialog);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  if (p.item == CLEAN_ID_RULES) {
    // The list may ask for a row that the state no longer has, so both lists check the index
    // before using it.
    if (p.elem >= s->rules.size()) return;
    char name[kTextMax];
    res_load_string(name, sizeof name, s->rules[p.elem].text_id);
    draw_text_in(port, s->columns[0], p.point.y, name);
    return;
  }
  if (p.elem >= s->rows.size()) return;
  const CleanRow& row = s->rows[p.elem];
  GpFontSpec font{};
  if (row.deleted) {
    gp_get_font(port, &font);
    GpFontSpec italic = font;
    // The style bit is toggled, not set, so a deleted row stands out even when the dialog font is
    // already italic. The saved font goes back at the end, or the next rows would be drawn in the
    // changed style.
    italic.style ^= GP_STYLE_ITALIC;
    gp_set_font(port, &italic);
  }
  char cls[kTextMax];
  val_class_display_name(row.cls, cls, sizeof cls);
  draw_text_in(port, s->columns[1], p.point.y, cls);
  draw_text_in(port, s->columns[2], p.point.y, row.text);
  if (row.deleted) gp_set_font(port, &font);
}

void set_title(pl::HWND dialog, const CleanState* s) {
  char tmpl[kTextMax], name[kTextMax], title[kTextMax];
  // The template is read from the title item itself, and the finished title then overwrites it.
  // The function can therefore fill in the name only once per dialog, which is why it runs in
  // FM_CREER alone.
  dlg_get_item_text(dialog, CLEAN_ID_TITLE, tmpl, 121);
  val_class_display_name(bd_obj_class(&s->owner), name, sizeof name);
  msg_format(title, sizeof title, tmpl, static_cast<const char*>(name));
  dlg_set_item_text(dialog, CLEAN_ID_TITLE, title);
  // The caption names what is cleaned up too ("Model Cleanup").
  win_set_text(dialog, title);
}

}  // namespace

// Texts.

void clean_identifier_text(const BdValue* x, char* buffer, size_t size) {
  buffer[0] = 0;
  const MetaKeyRecord* id = bd_class_identifier(bd_obj_class(x));
  if (!id) return;
  std::vector<const MetaKeyPartRecord*> parts;
  MetaList<MetaKeyPartRecord> list = id->parts();
  for (uint16_t i = 0; i < list.size(); ++i) parts.push_back(list[i]);
  // The parts are ordered by tag, not by their place in the schema list, and equal tags keep the
  // schema order.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const MetaKeyPartRecord* a, const MetaKeyPartRecord* b) { return a->tag() < b->tag(); });
  // The text is held to 240 characters and a NUL even in a larger buffer; a buffer of 100 bytes
  // keeps 100 as its limit.
  size_t room = size < kIdentifierMax + 1 ? size : kIdentifierMax + 1;
  for (const MetaKeyPartRecord* p : parts) {
    char part[kTextMax] = "";
    val_attribute_text(part, x, p->attribute(), 0, sizeof part);
    val_text_append(buffer, part, room);
    val_text_append(buffer, ", ", room);
  }
  size_t n = std::strlen(buffer);
  // Every part is followed by a separator, so the last one is cut here: "A, B, " becomes "A, B".
  // The ending is tested because a text that filled the room may stop elsewhere than at a
  // separator.
  if (n > 2 && buffer[n - 2] == ',' && buffer[n - 1] == ' ') buffer[n - 2] = 0;
}

// Rules.

void clean_register_link_rules(CleanState* s) {
  bool project = is_project(&s->owner);
  uint16_t n = meta_count(META_T_LINK);
  for (uint16_t i = 0; i < n; ++i) {
    const MetaLinkRecord* l = meta_record<MetaLinkRecord>(i);
    // Only links flagged for cleanup and not marked as extra make a rule. The comparison below
    // then gives a project the links of project-owned classes, and a model those of all other
    // classes.
    if (!l || !l->cleanup() || l->cleanup_extra()) continue;
    bool vkp = std::strcmp(l->owner_class()->owner(), MOD_OWNER_PROJECT) == 0;
    if (vkp == project) s->rules.push_back(CleanRule{l, l->display(), collect_link, nullptr});
  }
}

void clean_register_rules(CleanState* s) {
  for (const FixedRule& r : kProjectRules) s->rules.push_back(CleanRule{nullptr, r.text_id, r.collect, r.watched});
}

void clean_register_model_rules(CleanState* s) {
  for (const FixedRule& r : kModelRules) s->rules.push_back(CleanRule{nullptr, r.text_id, r.collect, r.watched});
}

void clean_state_init(CleanState* s, pl::HWND window, const BdValue* owner) {
  s->window = window;
  // The owner must be in place before the rules are registered, because clean_register_link_rules
  // reads it to choose between project and model. Clearing the rules first keeps a second call
  // from listing them twice.
  bd_key_set(&s->owner, bd_key_handle(owner));
  s->rules.clear();
  clean_discard(s);
  clean_register_link_rules(s);
  if (is_project(owner)) clean_register_rules(s);
  else clean_register_model_rules(s);
}

// Runs.

void clean_discard(CleanState* s) {
  s->occurrences.clear();
  s->rows.clear();
  s->collected.clear();
}

void clean_watch(CleanState* s, const std::vector<uint16_t>& rules) {
  clean_unwatch(s);
  g_changed = 0;
  for (uint16_t r : rules) {
    if (r >= s->rules.size()) continue;
    const CleanRule& rule = s->rules[r];
    // A link rule watches the class that carries the link, a fixed rule the class named in its
    // table. Two rules on one class, such as 8302 and 8304 on structure, make two subscriptions,
    // which only set the same flag.
    const MetaClassRecord* cls[1] = {rule.link ? rule.link->owner_class() : mod_class(rule.watched)};
    s->triggers.push_back(mod_subscribe(BD_EVENT_OBJECT | BD_TRG_CREATED, change_seen, cls, {}));
  }
}

void clean_unwatch(CleanState* s) {
  for (MmHandle t : s->triggers) bd_trigger_remove(t);
  s->triggers.clear();
}

uint16_t clean_change_pending() { return g_changed; }

void clean_collect(CleanState* s, const std::vector<uint16_t>& rules) {
  // Each run starts from nothing, and the rules then add to one shared result in the order given.
  // Indexes beyond the rule list are ignored.
  clean_discard(s);
  for (uint16_t r : rules)
    if (r < s->rules.size()) s->rules[r].collect(s->rules[r], s);
}

void clean_delete_rows(CleanState* s, const std::vector<uint32_t>& rows) {
  // The scope is declared before the transaction begins and ends after bd_trans_end, so the
  // notifications of this commit find g_own_commit set and start no new search.
  OwnCommit own;
  bd_trans_begin();
  for (uint32_t r : rows) {
    if (r >= s->rows.size() || s->rows[r].deleted) continue;
    // An occurrence may be gone by now, for instance through an earlier deletion in this loop, so
    // only live ones are destroyed. The row is marked in either case and stays in place, which
    // keeps the list's row numbers valid.
    if (bd_obj_is_live(&s->occurrences[r])) bd_op(bd_detruire, static_cast<const BdValue*>(&s->occurrences[r]));
    s->rows[r].deleted = 1;
  }
  bd_trans_end();
}

void clean_non_interactive(CleanState* s, const std::vector<uint16_t>& rules) {
  clean_collect(s, rules);
  std::vector<uint32_t> all(s->rows.size());
  std::iota(all.begin(), all.end(), 0u);
  // The error is held back until the collected rows are dropped, so that a failed run leaves no
  // half-processed result behind, and is then raised again.
  ErrCode code = err_catch([&] { clean_delete_rows(s, all); });
  clean_discard(s);
  if (code) err_raise(code);
}

// The dialog.

int16_t clean_dialog_event(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      CleanState* s = *static_cast<CleanState**>(event->creer.params);
      win_set_data(dialog, 0, sizeof s, &s);
      dlg_get_item_rect(dialog, CLEAN_ID_TYPE_LABEL, &s->columns[0]);
      dlg_get_item_rect(dialog, CLEAN_ID_CONCEPT_LABEL, &s->columns[1]);
      dlg_get_item_rect(dialog, CLEAN_ID_NAME_LABEL, &s->columns[2]);
      set_title(dialog, s);
      // The state is passed its own owner and window, which clean_command filled in beforehand.
      // The rules must exist before the list below is given their count.
      clean_state_init(s, s->window, &s->owner);
      g_dialog = dialog;
      // The hook that was there before is kept in g_notify_previous, and notify_hook calls it
      // first, so other users of the notifications still get theirs.
      bd_hook_install<BD_SVC_NOTIFY>(notify_hook, &g_notify_previous);
      dlg_list_set_count(dialog, CLEAN_ID_RULES, static_cast<uint32_t>(s->rules.size()));
      update_buttons(dialog);
      return 1;
    }
    case FM_ACTION: {
      uint16_t id = event->action.action;
      CleanState* s = state_of(dialog);
      if (id == DLG_CANCEL || id == CLEAN_ID_DONE) {
        win_close(dialog);
        return 1;
      }
      if (id != CLEAN_ID_NON_INTERACTIVE && id != CLEAN_ID_SHOW && id != CLEAN_ID_DELETE) return 1;
      {
        ShellCursorScope wait;
        if (id == CLEAN_ID_NON_INTERACTIVE) {
          // The list is emptied before the run, because the run replaces and then discards the
          // rows that the list draws from.
          dlg_list_clear(dialog, CLEAN_ID_OCCURRENCES);
          clean_non_interactive(s, selected_rules(dialog));
        } else if (id == CLEAN_ID_SHOW) {
          show_occurrences(dialog);
        } else {
          // The rows are redrawn even when the deletion failed, since some may already be marked
          // deleted; only then does the error pass on.
          ErrCode code = err_catch([&] { clean_delete_rows(s, selected_rows(dialog, CLEAN_ID_OCCURRENCES)); });
          dlg_list_redraw_rows(dialog, CLEAN_ID_OCCURRENCES, 0, static_cast<int32_t>(s->rows.size()));
          if (code) err_raise(code);
        }
      }
      update_buttons(dialog);
      return 1;
    }
    case FM_FERMER: {
      // Closing the window is turned into the Done action on a copy of the event, so both ways out
      // run the same code.
      WinEvent done = *event;
      done.code = FM_ACTION;
      done.action.action = CLEAN_ID_DONE;
      return clean_dialog_event(dialog, &done);
    }
    case FM_LISTE_DESSINE:
      draw_row(dialog, event->liste_dessine);
      return 1;
    case FM_DETRUIRE: {
      // The hook goes first and g_dialog is cleared after it, so no later commit sends a message
      // to a window that is gone. The subscriptions are removed here too, as they live longer than
      // a single search.
      bd_hook_remove<BD_SVC_NOTIFY>(notify_hook);
      g_dialog = 0;
      clean_unwatch(state_of(dialog));
      return 1;
    }
    case FM_LISTE_SELECT:
      if (event->liste.item == CLEAN_ID_RULES) {
        // A new choice of rules makes the found occurrences out of date, so the rows, the
        // subscriptions and the displayed list are dropped together. The user has to press Show
        // again.
        clean_discard(state_of(dialog));
        clean_unwatch(state_of(dialog));
        dlg_list_clear(dialog, CLEAN_ID_OCCURRENCES);
      }
      update_buttons(dialog);
      return 1;
    default:
      return 0;
  }
}

void clean_command(pl::HWND window, const BdValue* owner) {
  // The state lives in this frame and the dialog is handed only its address, so it must not
  // outlive the call; hence the modal mode. What is passed is the address of p, which FM_CREER
  // reads back as a pointer to a pointer.
  CleanState state{};
  state.window = window;
  bd_key_set(&state.owner, bd_key_handle(owner));
  CleanState* p = &state;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, window, CLEAN_DIALOG, WIN_DLG_MODAL, clean_dialog_event, sizeof p, &p);
}
