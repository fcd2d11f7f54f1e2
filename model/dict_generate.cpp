// The base types and domains generator: the types of a chosen database
// system become base types of the project, and optionally domains of the
// same name; what the project already has is left as it is.

#include <cstring>

#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "model/dict_tools.h"
#include "model/mod_util.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace {

// The text buffers here share this size, so a text read into one fits into another; only the
// result template, which joins two texts, is twice as long.
constexpr uint16_t kEntryMax = VAL_TEXT_BUFFER;

// The occurrence of the list whose attribute bears the text.
bool find_named(const std::vector<BdObjectKey>& list, const MetaAttributeRecord* attr, const char* text,
                BdObjectKey* out) {
  for (const BdObjectKey& o : list) {
    char t[kEntryMax];
    // An occurrence whose text can't be read counts as no match. The first match wins; out may be
    // null when only the answer matters, and it stays untouched when nothing matches.
    if (mod_read_text(&o, attr, t, sizeof t) && mod_same_name(t, text)) {
      if (out) *out = o;
      return true;
    }
  }
  return false;
}

// One occurrence of a project's list: type_base or domaine.
struct Kind {
  const MetaClassRecord* cls;
  const MetaAttributeRecord *list, *project, *nom, *nom_code, *uniform;
};
Kind kind_of(const char* cls, const char* list) {
  const MetaClassRecord* c = mod_class(cls);
  // The list is an attribute of projet, which reaches the occurrences; the other four belong to
  // the occurrence's own class. Mixing the two owners would look up attributes on the wrong class.
  return Kind{c, mod_attr("projet", list), mod_attr(c, "le_projet"), mod_attr(c, "nom"), mod_attr(c, "nom_code"),
              mod_attr(c, "valeur_unif")};
}

// Adds the occurrence; the coded name is the name unless another occurrence
// of the project holds it already.
BdObjectKey add(const Kind& k, const BdValue* project, const char* name, uint16_t uniform) {
  // Asked before the new occurrence exists, so it can't be found as the holder of its own code.
  bool code_taken = find_named(mod_related(project, k.list), k.nom_code, name, nullptr);
  BdObjectKey o = mod_create(k.cls);
  mod_write(&o, k.project, project);
  mod_write_text(&o, k.nom, name);
  // A taken code is not numbered as the names in dict_names.cpp are: no text is passed, and the
  // name alone identifies the occurrence.
  mod_write_text(&o, k.nom_code, code_taken ? nullptr : name);
  mod_write_number(&o, k.uniform, uniform);
  return o;
}

// The dialog's record travels as a pointer in the window's user data.
GenBaseTypesOptions* options_of(pl::HWND dialog) {
  // The window holds a copy of the pointer, not of the options, so what the event handler writes
  // through it reaches the structure of the dialog's caller.
  GenBaseTypesOptions* o = nullptr;
  win_get_data(dialog, 0, sizeof o, &o);
  return o;
}

// The name of a system's entry, and its number.
void dbms_entry(uint16_t index, char* name, size_t size, uint16_t* number) {
  char entry[kEntryMax];
  res_list_string(entry, sizeof entry, GEN_LIST_DBMS, index);
  const char* semi = std::strchr(entry, ';');
  // An entry reads as a name, a semicolon and a number: "Abc;12" gives "Abc" and 12. Without a
  // semicolon the whole entry is the name and the number is 0. A name that doesn't fit is cut to
  // size - 1 characters, which leaves room for the terminator.
  size_t n = semi ? static_cast<size_t>(semi - entry) : std::strlen(entry);
  if (n >= size) n = size - 1;
  std::memcpy(name, entry, n);
  name[n] = 0;
  *number = semi ? static_cast<uint16_t>(std::strtoul(semi + 1, nullptr, 10)) : 0;
}

// The name of the system of that number; empty when the list has none.
void dbms_name(uint16_t number, char* name, size_t size) {
  uint16_t count = 0;
  res_list_count(&count, GEN_LIST_DBMS);
  name[0] = 0;
  // The number comes from the entry's text and need not equal its position in the list, hence the
  // scan. The first entry bearing the number wins.
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t n = 0;
    char text[kEntryMax];
    dbms_entry(i, text, sizeof text, &n);
    if (n == number) {
      val_text_copy(name, text, size);
      return;
    }
  }
}

}  // namespace

// Entries.

void gen_base_type_entry(const char* entry, uint16_t abbreviated, char* name, size_t size, uint16_t* uniform) {
  // Brackets mark the part an abbreviation leaves out. "INT[EGER];1" gives "INT" when abbreviated
  // and "INTEGER" otherwise, both with uniform 1. The full form stops at the closing bracket, so
  // text after it belongs to neither form. Uniform is 1 only when the character right after the
  // semicolon is '1'.
  const char* semi = std::strchr(entry, ';');
  size_t end = semi ? static_cast<size_t>(semi - entry) : std::strlen(entry);
  size_t n = 0;
  bool inside = false;
  // The bound n + 1 < size keeps one place for the terminator; a longer name is cut without
  // notice.
  for (size_t i = 0; i < end && n + 1 < size; ++i) {
    char c = entry[i];
    if (c == '[') {
      if (abbreviated) break;
      inside = true;
      continue;
    }
    if (c == ']' && inside) break;
    name[n++] = c;
  }
  name[n] = 0;
  *uniform = semi && semi[1] == '1' ? 1 : 0;
}

// The run.

GenBaseTypesCounts gen_base_types_run(const BdValue* project, const GenBaseTypesOptions& options) {
  Kind types = kind_of("type_base", "les_type_base");
  Kind domains = kind_of("domaine", "les_domaine");
  const MetaAttributeRecord* domain_type = mod_attr(domains.cls, "le_type_base");
  // Each system has its own resource list of types, found by adding the system's number to the
  // base: system 3 reads list GEN_LIST_TYPES_BASE + 3. Changing a number in the systems' list
  // therefore means moving its types list too.
  uint16_t list = static_cast<uint16_t>(GEN_LIST_TYPES_BASE + options.dbms);
  uint16_t count = 0;
  res_list_count(&count, list);
  GenBaseTypesCounts counts{};
  // One transaction spans the whole list, so the types and domains of a run are ended together
  // rather than entry by entry.
  bd_trans_begin();
  for (uint16_t i = 0; i < count; ++i) {
    char entry[kEntryMax], name[kEntryMax];
    uint16_t uniform = 0;
    res_list_string(entry, sizeof entry, list, i);
    gen_base_type_entry(entry, options.abbreviated, name, sizeof name, &uniform);
    BdObjectKey type{};
    // The project's list is read again for each entry, so that a type added earlier in the run
    // counts as present when two entries shorten to the same name. When the type is found, its key
    // is still needed for the domain's link below.
    if (!find_named(mod_related(project, types.list), types.nom, name, &type)) {
      type = add(types, project, name, uniform);
      ++counts.types;
    }
    // Domains are tested apart from types: a type the project already had can still receive a new
    // domain, while an existing domain keeps whatever base type it is linked to.
    if (!options.domains || find_named(mod_related(project, domains.list), domains.nom, name, nullptr)) continue;
    BdObjectKey domain = add(domains, project, name, uniform);
    mod_write(&domain, domain_type, &type);
    ++counts.domains;
  }
  bd_trans_end();
  return counts;
}

void gen_base_types_result_text(char* buffer, size_t size, const GenBaseTypesCounts& counts, uint16_t domains) {
  char tmpl[2 * kEntryMax];
  // Strings 0 to 2 speak of none, one or several types, strings 3 to 5 likewise of domains. With 1
  // type and 4 domains, string 1 is read here and string 3 + 2 = 5 is appended to it.
  res_list_string(tmpl, kEntryMax, GEN_LIST_RESULTS, static_cast<uint16_t>(counts.types < 2 ? counts.types : 2));
  if (domains) {
    char second[kEntryMax];
    res_list_string(second, sizeof second, GEN_LIST_RESULTS,
                    static_cast<uint16_t>(3 + (counts.domains < 2 ? counts.domains : 2)));
    val_text_append(tmpl, second, sizeof tmpl);
  }
  // Both counts are passed in every case, types first, so the texts in the resource must use them
  // in that order.
  msg_format(buffer, size, tmpl, counts.types, counts.domains);
}

// The dialog.

void gen_fill_dbms_menu(pl::HMENU menu, uint16_t first) {
  uint16_t count = 0;
  res_list_count(&count, GEN_LIST_DBMS);
  for (uint16_t i = 0; i < count; ++i) {
    char name[kEntryMax];
    uint16_t number = 0;
    dbms_entry(i, name, sizeof name, &number);
    // The item's identifier is first plus the system's number, not its position. The dialog passes
    // 0 as first, so the identifier a popup event brings back is the number itself.
    menu_insert_item(menu, -1, static_cast<uint16_t>(first + number), MENU_ITEM_COMMAND, 0, name, nullptr, 0);
  }
}

int16_t gen_base_types_event(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      // The creation parameter is the address of the bytes given to win_open_dialog, and those
      // bytes are themselves a pointer: hence the double indirection.
      GenBaseTypesOptions* o = *static_cast<GenBaseTypesOptions**>(event->creer.params);
      win_set_data(dialog, 0, sizeof o, &o);
      pl::HMENU menu = 0;
      menu_create(&menu, 0);
      gen_fill_dbms_menu(menu, 0);
      char name[kEntryMax];
      dbms_name(o->dbms, name, sizeof name);
      ctl_popup_set_menu(dialog, GEN_ID_DBMS, CTL_POPUP_CHECK, &menu, name, static_cast<int16_t>(o->dbms));
      dlg_set_check(dialog, GEN_ID_ABBREVIATED, o->abbreviated);
      dlg_set_check(dialog, GEN_ID_DOMAINS, o->domains);
      return 1;
    }
    case FM_POPUP: {
      GenBaseTypesOptions* o = options_of(dialog);
      // Events of other items, and a choice of the system already selected, are answered as
      // handled without touching anything.
      if (event->popup.item != GEN_ID_DBMS || event->popup.elem == o->dbms) return 1;
      char name[kEntryMax];
      dbms_name(event->popup.elem, name, sizeof name);
      // A number no entry bears gives an empty name; the former choice then stays, so dbms keeps
      // pointing at a listed system.
      if (!name[0]) return 1;
      o->dbms = event->popup.elem;
      dlg_set_item_text(dialog, GEN_ID_DBMS, name);
      ctl_popup_check_item(dialog, GEN_ID_DBMS, static_cast<int16_t>(o->dbms));
      return 1;
    }
    case FM_ACTION: {
      GenBaseTypesOptions* o = options_of(dialog);
      if (event->action.action == DLG_OK) {
        // The check boxes are read only on OK, whereas the system is stored as soon as it is
        // chosen. After a cancel the options may thus hold a new system, and the caller must heed
        // cancelled before using them.
        dlg_get_check(dialog, GEN_ID_ABBREVIATED, &o->abbreviated);
        dlg_get_check(dialog, GEN_ID_DOMAINS, &o->domains);
        win_close(dialog);
      } else if (event->action.action == DLG_CANCEL) {
        o->cancelled = 1;
        win_close(dialog);
      }
      return 1;
    }
    case FM_FERMER: {
      // Closing the window by other means than its buttons counts as a cancel.
      options_of(dialog)->cancelled = 1;
      win_close(dialog);
      return 1;
    }
    default:
      return 0;
  }
}

uint16_t gen_base_types_dialog(GenBaseTypesOptions* options) {
  GenBaseTypesOptions* p = options;
  pl::HWND dialog = 0;
  // The dialog is modal, so the call returns once it is closed; that is why a pointer to a local
  // can be passed and cancelled read right after. The handler only ever sets cancelled, so the
  // caller must hand it over as 0.
  win_open_dialog(&dialog, win_frame(), GEN_DIALOG_BASE_TYPES, WIN_DLG_MODAL, gen_base_types_event, sizeof p, &p);
  return options->cancelled ? 0 : 1;
}

void gen_base_types_command(pl::HWND, const BdValue* project, uint16_t dbms) {
  GenBaseTypesOptions options{dbms, 0, 0, 0};
  if (!gen_base_types_dialog(&options)) return;
  GenBaseTypesCounts counts{};
  {
    // The inner block ends the wait cursor before the alert opens, which waits for the user.
    ShellCursorScope wait;
    counts = gen_base_types_run(project, options);
  }
  char text[kEntryMax];
  gen_base_types_result_text(text, sizeof text, counts, options.domains);
  dlg_alert("", text, DLG_ICON_NONE, DLG_BUTTONS_OK, DLG_OK);
}
