// The Transfer Contents dialog and the domain dialog: the concepts and
// descriptors of a record, their flags, extensions, lengths, headers,
// footers, prefixes and suffixes, and the texts of enumerated values.
#include <cstdint>
#include <cstdio>
#include <vector>
#include <cstring>

#include "foundation/coll.h"
#include "foundation/val.h"
#include "graphics/gp.h"
#include "objectdb/val_db.h"
#include "transfer/trf_token.h"
#include "transfer/trf_window.h"
#include "windowing/dlg.h"
#include "windowing/val_ctl.h"

namespace {

// Runs two modal dialogs that edit a TrfParameters record in place: one for its concepts and their
// descriptors, one for the enumerated values of a descriptor. Each opener hands its handler a
// pointer to a state on the stack, which the handler stores in the window at FM_CREER and fetches
// again for later events. The lists are given row counts, and their rows are drawn from the record
// on request. In the contents dialog a new selection goes through show_concept or show_descriptor,
// which remember the row and fill the controls, and then through enable_contents, which relies on
// that row.
constexpr size_t kText = 256;

// Controls of DIALOG 2010.
constexpr uint16_t kConcepts = 1, kCancel = 2, kHeader = 3, kFooter = 4, kExtension = 5, kConceptOn = 6,
                   kPrefix = 7, kSuffix = 8, kDomain = 9, kLength = 10, kDescriptorOn = 11, kModify = 12,
                   kOk = 13, kDescrTr = 15, kDescrLen = 16, kDescrName = 17, kConceptTr = 18, kConceptExt = 19,
                   kConceptName = 20, kDescriptors = 22, kMarks = 23;
// Controls of DIALOG 2020.
constexpr uint16_t kValues = 1, kValueOn = 3, kValueModify = 4, kValueOk = 5, kValueTr = 7, kValueText = 8,
                   kValueName = 9, kValueCaption = 10, kValueEdit = 12;

// Both rows are indexes into vectors of the record, so they have to be read from the lists again
// whenever entries move. descriptor_row counts within the concept at concept_row and means nothing
// without it.
struct TrfContentsState {
  TrfParameters* record;
  int32_t concept_row = -1;    // the one selected concept, -1 none or several
  int32_t descriptor_row = -1;  // the one selected descriptor of it
};

// The window data holds a pointer to the state, not the state itself, so T must be the type that
// the same dialog stored at FM_CREER.
template <class T>
T* state_of(pl::HWND dialog) {
  T* s = nullptr;
  win_get_data(dialog, 0, sizeof s, &s);
  return s;
}

std::vector<int32_t> selected(pl::HWND dialog, uint16_t list) {
  std::vector<int32_t> rows;
  // The search starts before row 0, and each row found is the starting point of the next call.
  int32_t row = -1;
  while (dlg_list_next_selected(dialog, list, row, &row)) rows.push_back(row);
  return rows;
}

// Draws one row's texts at the left edges of its column headings.
void draw_columns(pl::HWND dialog, const WinEvent* event, std::initializer_list<std::pair<uint16_t, std::string>> cells,
                  bool underline = false) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->liste_dessine);
  GeoPoint pen;
  // A byte copy works whatever alignment the point has inside the event.
  std::memcpy(&pen, raw + offsetof(FmListeDessineParams, point), sizeof pen);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  if (underline) {
    GpFontSpec font{};
    gp_font_spec_set(&font, "Helv", 8, GP_STYLE_UNDERLINE);
    gp_set_font(port, &font);
  }
  // All rectangles are gathered before drawing, because a column ends where the next heading
  // begins.
  std::vector<GeoRect> rects;
  for (const auto& cell : cells) {
    GeoRect r{};
    dlg_get_item_rect(dialog, cell.first, &r);
    rects.push_back(r);
  }
  size_t i = 0;
  for (const auto& cell : cells) {
    // The cells must therefore come in the order of their headings from left to right. With
    // headings starting at 10 and 110, the first text may be 110 - 2 - 10 = 98 wide; the last one
    // runs to the right edge of its own heading.
    int32_t right = i + 1 < rects.size() ? rects[i + 1].x1 - 2 : rects[i].x2;
    gp_move_to(port, rects[i].x1, pen.y);
    gp_draw_text_ellipsis(port, cell.second.c_str(), static_cast<int>(cell.second.size()), right - rects[i].x1);
    ++i;
  }
}

std::string bullet(uint16_t on) { return on ? std::string(1, static_cast<char>(coll_bullet_char())) : ""; }

// The marks of a descriptor with the additional information on.
std::string marks_of(const MetaAttributeRecord* a) {
  std::string out;
  if (trf_attr_import_required(a)) out += "*";
  if (a->keyed_link() || a->type()->is_link()) out += static_cast<char>(coll_marker_char());
  const MetaClassRecord* c = a->owner_class();
  MetaList<MetaKeyRecord> keys = c->keys();
  uint16_t others = 0;
  for (uint16_t k = 0; k < keys.size(); ++k) {
    const MetaKeyRecord* key = keys[k];
    if (key->kind() < META_KEY_IDENTIFIER) continue;
    bool part = false;
    MetaList<MetaKeyPartRecord> parts = key->parts();
    for (uint16_t p = 0; p < parts.size(); ++p) part = part || parts[p]->attribute() == a;
    char text[16];
    if (key->kind() == META_KEY_IDENTIFIER) {
      // The identifier of rank 1 gets no mark, so the numbers start with the second one: rank 2
      // shows as <1>.
      if (part && key->rank() > 1) {
        std::snprintf(text, sizeof text, "<%u>", static_cast<unsigned>(key->rank() - 1));
        out += text;
      }
    } else {
      // Counted for each such key of the class, even when the attribute is not part of it, so that
      // a number means the same key on all rows of the concept. An attribute that is only in the
      // third one shows [3].
      ++others;
      if (part) {
        std::snprintf(text, sizeof text, "[%u]", static_cast<unsigned>(others));
        out += text;
      }
    }
  }
  // The blank separates the marks from the name; a row without marks gets it too.
  return out + " ";
}

// Decides whether a row is underlined while the marks are shown. A class without an identifier
// gives false.
bool in_primary_identifier(const MetaAttributeRecord* a) {
  const MetaKeyRecord* id = bd_class_identifier(a->owner_class());
  if (!id) return false;
  MetaList<MetaKeyPartRecord> parts = id->parts();
  for (uint16_t p = 0; p < parts.size(); ++p)
    if (parts[p]->attribute() == a) return true;
  return false;
}

// Null when no concept or several are selected. The result points into the contents vector, so it
// must not be kept across a move of entries.
TrfConceptEntry* one_concept(TrfContentsState* s) {
  return s->concept_row >= 0 ? &s->record->contents[static_cast<size_t>(s->concept_row)] : nullptr;
}
// Asks for the concept first, since the descriptor row has to be looked up in that concept's own
// vector.
TrfDescriptorEntry* one_descriptor(TrfContentsState* s) {
  TrfConceptEntry* c = one_concept(s);
  return c && s->descriptor_row >= 0 ? &c->descriptors[static_cast<size_t>(s->descriptor_row)] : nullptr;
}

std::string edit_text(pl::HWND dialog, uint16_t id) {
  char text[kText];
  dlg_get_item_text(dialog, id, text, sizeof text);
  return text;
}

// Every row of a list drawn again.
void redraw_rows(pl::HWND d, uint16_t list) { dlg_list_redraw_rows(d, list, 0, INT32_MAX); }

// Whether the controls of the one selected concept or descriptor differ
// from its entry: a change the user made and has not applied yet.
bool controls_differ(pl::HWND d, TrfContentsState* s) {
  bool differs = false;
  if (TrfConceptEntry* c = one_concept(s)) {
    uint16_t on = 0;
    dlg_get_check(d, kConceptOn, &on);
    differs = on != c->transferred || edit_text(d, kExtension) != c->extension;
  }
  if (TrfDescriptorEntry* e = one_descriptor(s)) {
    uint16_t on = 0;
    dlg_get_check(d, kDescriptorOn, &on);
    // The length is compared as text, so an empty field or 08 counts as different from a length of
    // 8.
    differs = differs || on != e->transferred || edit_text(d, kLength) != std::to_string(e->length);
  }
  return differs;
}

void enable_contents(pl::HWND d, TrfContentsState* s) {
  // The counts come fresh from the lists, but the entries come from the remembered rows, so
  // show_concept or show_descriptor has to run first after a change of selection.
  size_t concepts = selected(d, kConcepts).size(), descriptors = selected(d, kDescriptors).size();
  dlg_enable_item(d, kModify, concepts > 1 || descriptors > 1 || controls_differ(d, s));
  dlg_enable_item(d, kHeader, concepts == 1);
  dlg_enable_item(d, kFooter, concepts == 1);
  dlg_enable_item(d, kPrefix, descriptors == 1);
  dlg_enable_item(d, kSuffix, descriptors == 1);
  // The domain button needs exactly one descriptor, and one that has enumerated values.
  TrfDescriptorEntry* e = descriptors == 1 ? one_descriptor(s) : nullptr;
  dlg_enable_item(d, kDomain, e && !e->domain.empty());
}

void show_concept(pl::HWND d, TrfContentsState* s) {
  std::vector<int32_t> rows = selected(d, kConcepts);
  s->concept_row = rows.size() == 1 ? rows[0] : -1;
  // The old descriptor row belonged to the list of the former concept; kept, it could name an
  // unrelated entry of the new one or lie past its end.
  s->descriptor_row = -1;
  TrfConceptEntry* c = one_concept(s);
  // The descriptor list stays empty unless exactly one concept is selected, because it can show
  // the descriptors of just one.
  dlg_list_set_count(d, kDescriptors, c ? static_cast<uint32_t>(c->descriptors.size()) : 0);
  dlg_set_item_text(d, kExtension, c ? c->extension.c_str() : "");
  dlg_set_check(d, kConceptOn, c ? c->transferred : 0);
  dlg_set_item_text(d, kLength, "");
  dlg_set_check(d, kDescriptorOn, 0);
}

void show_descriptor(pl::HWND d, TrfContentsState* s) {
  std::vector<int32_t> rows = selected(d, kDescriptors);
  s->descriptor_row = rows.size() == 1 ? rows[0] : -1;
  TrfDescriptorEntry* e = one_descriptor(s);
  dlg_set_item_text(d, kLength, e ? std::to_string(e->length).c_str() : "");
  // Saved after the new length is set, so that a bad entry in this field is later put back to the
  // length of this descriptor and not of the one before.
  val_control_text_save(d, kLength);
  dlg_set_check(d, kDescriptorOn, e ? e->transferred : 0);
}

// Writes the controls into the selected entries. The concept flag goes to all selected concepts,
// while the extension and the descriptors are touched only when a single concept is selected.
void modify_contents(pl::HWND d, TrfContentsState* s) {
  s->record->modified = 1;
  uint16_t on = 0;
  dlg_get_check(d, kConceptOn, &on);
  std::vector<int32_t> concepts = selected(d, kConcepts);
  for (int32_t row : concepts) s->record->contents[static_cast<size_t>(row)].transferred = on;
  // The entry comes from concept_row, which agrees with the list because each selection event runs
  // show_concept.
  if (TrfConceptEntry* c = concepts.size() == 1 ? one_concept(s) : nullptr) {
    c->extension = edit_text(d, kExtension);
    dlg_get_check(d, kDescriptorOn, &on);
    int16_t length = 0;
    std::string typed = edit_text(d, kLength);
    bool valid = valid_int(typed.c_str()) != 0;
    if (valid) str_to_int(&length, typed.c_str());
    for (int32_t row : selected(d, kDescriptors)) {
      TrfDescriptorEntry& e = c->descriptors[static_cast<size_t>(row)];
      e.transferred = on;
      // A text that is no number, or a negative one such as -5, leaves the lengths as they were,
      // though the flag above is still applied. A valid number goes to each selected descriptor.
      if (valid && length >= 0) e.length = length;
    }
  }
  redraw_rows(d, kConcepts);
  redraw_rows(d, kDescriptors);
}

// The editor writes into a separate string, so when it returns false both the text and the
// modified flag stay untouched.
void edit_piece(pl::HWND d, std::string* text, uint16_t list, uint16_t caption, TrfParameters* r) {
  std::string out;
  if (!trf_token_editor(d, *text, list, caption, &out)) return;
  *text = out;
  r->modified = 1;
}

// Here to is the index the row has afterwards, in both directions. With A B C D, moving 0 to 2
// first leaves B C D and then gives B C A D; moving 3 to 1 gives A D B C. An index out of range,
// or a move onto itself, changes nothing.
template <class T>
void move_row(std::vector<T>* rows, uint32_t from, uint32_t to) {
  if (from >= rows->size() || to >= rows->size() || from == to) return;
  T moved = std::move((*rows)[from]);
  rows->erase(rows->begin() + from);
  rows->insert(rows->begin() + to, std::move(moved));
}

// A row dropped at another place: the entry moves there and is the one selected.
void dropped(pl::HWND d, TrfContentsState* s, const WinEvent* event) {
  uint16_t list = event->liste_depl.item;
  uint32_t from = event->liste_depl.elem, to = event->liste_depl.a;
  if (list == kConcepts) {
    move_row(&s->record->contents, from, to);
  } else if (TrfConceptEntry* c = one_concept(s)) {
    move_row(&c->descriptors, from, to);
  } else {
    return;
  }
  s->record->modified = 1;
  // The old selection is cleared first, so that the moved row ends up as the single selected one.
  dlg_list_select(d, list, -1, false);
  dlg_list_select(d, list, static_cast<int32_t>(to), true);
  redraw_rows(d, list);
  // The remembered row still holds the index from before the move, where another entry may now
  // stand, so it is read from the list again before the buttons are set.
  if (list == kConcepts)
    show_concept(d, s);
  else
    show_descriptor(d, s);
  enable_contents(d, s);
}

int16_t contents_handler(pl::HWND d, WinEvent* event) {
  // At FM_CREER the window holds no state yet; the pointer comes with the event instead.
  TrfContentsState* s = event->code == FM_CREER ? nullptr : state_of<TrfContentsState>(d);
  switch (event->code) {
    case FM_CREER: {
      s = *static_cast<TrfContentsState**>(event->creer.params);
      // Stored before the lists get their counts, since drawing a row fetches the state from the
      // window.
      win_set_data(d, 0, sizeof s, &s);
      dlg_list_set_count(d, kConcepts, static_cast<uint32_t>(s->record->contents.size()));
      dlg_list_set_count(d, kDescriptors, 0);
      dlg_set_check(d, kMarks, 0);
      enable_contents(d, s);
      return 1;
    }
    case FM_LISTE_DESSINE: {
      uint32_t row = event->liste_dessine.elem;
      if (event->liste_dessine.item == kConcepts && row < s->record->contents.size()) {
        const TrfConceptEntry& c = s->record->contents[row];
        char name[VAL_TEXT_BUFFER];
        val_class_display_name(c.cls, name, sizeof name);
        draw_columns(d, event, {{kConceptName, name}, {kConceptExt, c.extension}, {kConceptTr, bullet(c.transferred)}});
      } else if (event->liste_dessine.item == kDescriptors && one_concept(s) &&
                 row < one_concept(s)->descriptors.size()) {
        const TrfDescriptorEntry& e = one_concept(s)->descriptors[row];
        uint16_t marks = 0;
        // Read at each draw, so a click on the marks control needs no more than a redraw of the
        // descriptors.
        dlg_get_check(d, kMarks, &marks);
        char name[VAL_TEXT_BUFFER];
        val_attr_display_name(e.attribute, name, sizeof name);
        std::string shown = marks ? marks_of(e.attribute) + name : std::string(name);
        draw_columns(d, event,
                     {{kDescrName, shown}, {kDescrLen, std::to_string(e.length)}, {kDescrTr, bullet(e.transferred)}},
                     marks && in_primary_identifier(e.attribute));
      }
      return 1;
    }
    // show_concept comes before enable_contents, which would otherwise judge the buttons by the
    // former row.
    case FM_LISTE_SELECT:
      if (event->liste.item == kConcepts) show_concept(d, s);
      if (event->liste.item == kDescriptors) show_descriptor(d, s);
      enable_contents(d, s);
      return 1;
    case FM_LISTE_DEPL_DEBUT: return event->liste_depl_debut.item == kConcepts || event->liste_depl_debut.item == kDescriptors;
    case FM_LISTE_DEPL_VALIDE: return 0;
    // The entries change place only here, once the drag has ended.
    case FM_LISTE_DEPL_FIN: dropped(d, s, event); return 1;
    case FM_LISTE_EXEC:
      // Running a row opens the domain dialog under the same condition that enables its button:
      // one descriptor with a domain that is not empty.
      if (event->liste.item == kDescriptors && one_descriptor(s) && !one_descriptor(s)->domain.empty())
        trf_domain_dialog(d, s->record, one_descriptor(s));
      return 1;
    case FM_VALIDCAR:
      if (event->validcar.item != kLength) return 0;
      // The answer is 1 for a character that valid_int_car refuses and 0 for one it accepts; other
      // controls get 0 as well.
      return valid_int_car(event->validcar.car) ? 0 : 1;
    case FM_ACTION: {
      uint16_t id = event->action.action;
      // Both pointers stay good through the branches below, because none of them adds, removes or
      // moves concepts or descriptors.
      TrfConceptEntry* c = one_concept(s);
      TrfDescriptorEntry* e = one_descriptor(s);
      if (id == kLength) {
        // A valid or empty text becomes the new one to fall back on; anything else is replaced by
        // the last one saved.
        if (valid_int(edit_text(d, kLength).c_str()) || edit_text(d, kLength).empty())
          val_control_text_save(d, kLength);
        else
          val_control_text_restore(d, kLength);
      }
      if (id == kModify) modify_contents(d, s);
      if (id == kHeader && c) edit_piece(d, &c->header, TRF_LIST_HEADER_TABLE, 0, s->record);
      if (id == kFooter && c) edit_piece(d, &c->footer, TRF_LIST_HEADER_TABLE, 1, s->record);
      if (id == kPrefix && e) edit_piece(d, &e->prefix, TRF_LIST_SEPARATOR_TABLE, 2, s->record);
      if (id == kSuffix && e) edit_piece(d, &e->suffix, TRF_LIST_SEPARATOR_TABLE, 3, s->record);
      if (id == kDomain && e) trf_domain_dialog(d, s->record, e);
      if (id == kMarks) redraw_rows(d, kDescriptors);
      // OK keeps what the controls show of the one selected row, as Modify would.
      if (id == kOk && controls_differ(d, s)) modify_contents(d, s);
      // Earlier uses of Modify, the token editor and dropped rows have already written to the
      // record, so Cancel gives up only what the controls show unapplied. The return skips
      // enable_contents, which would address a closed dialog.
      if (id == kOk || id == kCancel) {
        val_control_text_free(d, kLength);
        win_close(d);
        return 1;
      }
      enable_contents(d, s);
      return 1;
    }
    default: return 0;
  }
}

// The domain dialog.

struct TrfDomainState {
  TrfParameters* record;
  // Points into the descriptors of a concept, which must not be moved while this dialog is open.
  TrfDescriptorEntry* descriptor;
};

// An entry without a value stands for the null value and takes its caption from a list of its own.
std::string possible_value(const TrfDomainEntry& e) {
  return e.value ? trf_list_item(e.value->caption_list(), 0) : trf_list_item(TRF_LIST_NULL_ENTRY, 0);
}

// Modify is available for several rows at once, or for a single row whose flag or text differs
// from its entry. With no row selected it is off.
void enable_domain(pl::HWND d, TrfDomainState* s) {
  std::vector<int32_t> rows = selected(d, kValues);
  bool differs = false;
  if (rows.size() == 1) {
    const TrfDomainEntry& e = s->descriptor->domain[static_cast<size_t>(rows[0])];
    uint16_t on = 0;
    dlg_get_check(d, kValueOn, &on);
    differs = on != e.transferred || edit_text(d, kValueEdit) != e.text;
  }
  dlg_enable_item(d, kValueModify, rows.size() > 1 || differs);
}

int16_t domain_handler(pl::HWND d, WinEvent* event) {
  TrfDomainState* s = event->code == FM_CREER ? nullptr : state_of<TrfDomainState>(d);
  switch (event->code) {
    case FM_CREER: {
      s = *static_cast<TrfDomainState**>(event->creer.params);
      win_set_data(d, 0, sizeof s, &s);
      char name[VAL_TEXT_BUFFER];
      val_attr_display_name(s->descriptor->attribute, name, sizeof name);
      dlg_set_item_text(d, kValueCaption, name);
      dlg_list_set_count(d, kValues, static_cast<uint32_t>(s->descriptor->domain.size()));
      enable_domain(d, s);
      return 1;
    }
    case FM_LISTE_DESSINE: {
      uint32_t row = event->liste_dessine.elem;
      if (row >= s->descriptor->domain.size()) return 1;
      const TrfDomainEntry& e = s->descriptor->domain[row];
      draw_columns(d, event, {{kValueName, possible_value(e)}, {kValueText, e.text}, {kValueTr, bullet(e.transferred)}});
      return 1;
    }
    case FM_LISTE_SELECT: {
      std::vector<int32_t> rows = selected(d, kValues);
      const TrfDomainEntry* e = rows.size() == 1 ? &s->descriptor->domain[static_cast<size_t>(rows[0])] : nullptr;
      // A text can be shown for a single row only, so the field is emptied for none or several;
      // the flag control then keeps its last state.
      dlg_set_item_text(d, kValueEdit, e ? e->text.c_str() : "");
      if (e) dlg_set_check(d, kValueOn, e->transferred);
      enable_domain(d, s);
      return 1;
    }
    case FM_ACTION: {
      uint16_t id = event->action.action;
      if (id == kValueModify) {
        s->record->modified = 1;
        uint16_t on = 0;
        dlg_get_check(d, kValueOn, &on);
        std::vector<int32_t> rows = selected(d, kValues);
        for (int32_t row : rows) s->descriptor->domain[static_cast<size_t>(row)].transferred = on;
        // The flag above goes to all selected rows, but the text to a single one, so that several
        // values never end up with the same text by one click.
        if (rows.size() == 1) s->descriptor->domain[static_cast<size_t>(rows[0])].text = edit_text(d, kValueEdit);
        redraw_rows(d, kValues);
      }
      if (id == kValueOk || id == kCancel) {
        win_close(d);
        return 1;
      }
      enable_domain(d, s);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

void trf_contents_dialog(pl::HWND window, TrfParameters* record) {
  TrfContentsState state{record};
  TrfContentsState* s = &state;
  pl::HWND dialog = 0;
  // The handler gets the address of s, hence the double pointer it reads at FM_CREER. The state
  // can live on this stack because the dialog is modal and is done with it when the call returns.
  win_open_dialog(&dialog, window, TRF_DIALOG_CONTENTS, WIN_DLG_MODAL, contents_handler, sizeof s, &s);
}

// Called from the contents dialog by its button or by running a descriptor row. The descriptor is
// edited in place, so the caller sees the new flags and texts on return.
void trf_domain_dialog(pl::HWND window, TrfParameters* record, TrfDescriptorEntry* descriptor) {
  TrfDomainState state{record, descriptor};
  TrfDomainState* s = &state;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, window, TRF_DIALOG_DOMAIN, WIN_DLG_MODAL, domain_handler, sizeof s, &s);
}
