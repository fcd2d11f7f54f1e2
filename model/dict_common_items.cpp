// The common items generator: the project's common items made from the
// model's attributes, the project's data elements or the characteristics of
// its non-QL components, each source linked to its item, with a report.
//
// A report-only run makes every change and writes every line, then abandons
// its transaction, so that the report says exactly what a real run would do.

#include <cstring>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "model/dict.h"
#include "model/dict_struct.h"
#include "model/dict_tools.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "objectdb/val_db.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace {

// Gives each source occurrence a common item of the project and links the two, writing a tabbed
// report line as it goes. The dialog's generate step opens the report, reads the options, fills a
// GenItemsContext and hands the gathered sources to gen_common_items_run, which works in one
// transaction. There a source is skipped, linked to an item of the same name or given a new item,
// depending on the options and its present link. The context carries the class and attributes
// derived from the kind as well as the report, so it must be complete before the run starts.
constexpr size_t kTextMax = VAL_TEXT_BUFFER;
constexpr uint16_t kNameWidth = 241;

void list_text(char* buffer, uint16_t list, uint16_t index) {
  res_list_string(buffer, static_cast<uint16_t>(kTextMax), list, index);
}

// The title and the linked column's title of the kind.
void kind_text(char* buffer, uint16_t list, uint16_t string, uint16_t kind) {
  // The list serves data elements and characteristics, with the kind as the index; attributes have
  // a separate string resource instead.
  if (kind == GEN_ITEMS_ATTRIBUTES) res_load_string(buffer, static_cast<uint16_t>(kTextMax), string);
  else list_text(buffer, list, kind);
}

// The source's designation in the report.
void designation(const GenItemsContext& c, const BdValue* source, char* out, size_t size) {
  char name[kTextMax], owner[kTextMax];
  mod_read_text(source, c.nom, name, sizeof name);
  if (c.kind == GEN_ITEMS_DATA_ELEMENTS) {
    BdValueRoom node{};
    mod_read(source, mod_attr("sous_struct", "le_noeud_struct"), &node);
    char hier[kTextMax] = "";
    if (!node.null) mod_read_text(&node, mod_attr("noeud_struct", "nom_hierar"), hier, sizeof hier);
    // A data element is shown by the hierarchical name of its node, and by its own name when it
    // has no node or that text is empty.
    val_text_copy(out, hier[0] ? dict_hier_name_display(hier, "/").c_str() : name, size);
    return;
  }
  const char* link = c.kind == GEN_ITEMS_CHARACTERISTICS ? "le_composante" : "le_ent_ass";
  const char* cls = c.kind == GEN_ITEMS_CHARACTERISTICS ? "composante" : "ent_ass";
  BdValueRoom parent{};
  mod_read(source, mod_attr(c.source_class, link), &parent);
  owner[0] = 0;
  if (!parent.null) mod_read_text(&parent, mod_attr(cls, "nom"), owner, sizeof owner);
  out[0] = 0;
  // Gives Commande/Date for the attribute Date of Commande. Without a parent the owner part is
  // empty and the slash remains, as in /Date.
  val_text_append(out, owner, size);
  val_text_append(out, "/", size);
  val_text_append(out, name, size);
}

void write_header(const GenItemsContext& c) {
  StrmStream& s = *c.report;
  char t[kTextMax], u[kTextMax];
  kind_text(t, GEN_LIST_ITEMS_TITLES, GEN_STRING_ITEMS_TITLE, c.kind);
  strm_printf(s, "%0$n$n", static_cast<const char*>(t));
  list_text(t, GEN_LIST_ITEMS_TEXTS, 10);
  mod_read_text(&c.project, mod_attr("projet", "nom"), u, sizeof u);
  strm_printf(s, "%0 %1$n", static_cast<const char*>(t), static_cast<const char*>(u));
  list_text(t, GEN_LIST_ITEMS_TEXTS, 11);
  BdValueRoom now{};
  mod_now(&now);
  pkdate_to_str(u, sizeof u, now.payload());
  strm_printf(s, "%0 %1$n", static_cast<const char*>(t), static_cast<const char*>(u));
  list_text(t, GEN_LIST_ITEMS_TEXTS, 12);
  strm_printf(s, "%0 $n", static_cast<const char*>(t));
  list_text(t, GEN_LIST_ITEMS_TEXTS, c.complete ? 14 : 13);
  strm_printf(s, "          - %0$n", static_cast<const char*>(t));
  if (c.report_only) {
    list_text(t, GEN_LIST_ITEMS_TEXTS, 15);
    strm_printf(s, "          - %0$n", static_cast<const char*>(t));
  }
  list_text(t, GEN_LIST_ITEMS_TEXTS, c.link_only ? 16 : 17);
  strm_printf(s, "          - %0$n$n", static_cast<const char*>(t));
  list_text(t, GEN_LIST_ITEMS_TEXTS, 6);
  strm_printf(s, "%0 $n$n", static_cast<const char*>(t));
  // Legend of the second column: texts 7 to 9 are the marks that new_item appends, each printed
  // here beside its text from 0 to 2.
  for (uint16_t i = 0; i < 3; ++i) {
    list_text(t, GEN_LIST_ITEMS_TEXTS, static_cast<uint16_t>(7 + i));
    list_text(u, GEN_LIST_ITEMS_TEXTS, i);
    strm_printf(s, "%0 %1$n", static_cast<const char*>(t), static_cast<const char*>(u));
  }
  strm_printf(s, "$n");
  char a[kTextMax], b[kTextMax];
  list_text(a, GEN_LIST_ITEMS_TEXTS, 3);
  list_text(b, GEN_LIST_ITEMS_TEXTS, 4);
  kind_text(t, GEN_LIST_ITEMS_LINKED, GEN_STRING_ITEMS_LINKED, c.kind);
  strm_printf(s, "%0\t%1\t%2$n$n", static_cast<const char*>(a), static_cast<const char*>(b),
              static_cast<const char*>(t));
}

// The project's common item named like the source, ignoring case and accents.
bool existing_item(const GenItemsContext& c, const char* name, BdObjectKey* out) {
  const MetaAttributeRecord* nom = mod_attr("item_commun", "nom");
  // The list is read again at each call and the first match wins; an item without a name cannot
  // match.
  for (const BdObjectKey& i : mod_related(&c.project, mod_attr("projet", "les_item_commun"))) {
    char t[kTextMax];
    if (mod_read_text(&i, nom, t, sizeof t) && mod_same_name(t, name)) {
      *out = i;
      return true;
    }
  }
  return false;
}

void copy_value(const BdValue* from, const MetaAttributeRecord* a, const BdValue* to, const MetaAttributeRecord* b) {
  BdValueRoom v{};
  mod_read(from, a, &v);
  mod_write(to, b, &v);
}

// A new common item from the source, its names made unique; the text of the
// report's "Generated?" column.
BdObjectKey new_item(const GenItemsContext& c, const BdValue* source, const DictNameContext names[3],
                     char* generated, size_t size) {
  const MetaClassRecord* item_class = mod_class("item_commun");
  BdObjectKey item = mod_create(item_class);
  // These attributes bear the same names in the source class and in item_commun, so one name
  // serves both lookups. A further kind of source would need all four of them.
  for (const char* a : {"longueur", "nb_decimale", "notice", "le_domaine"})
    copy_value(source, mod_attr(c.source_class, a), &item, mod_attr(item_class, a));
  mod_write(&item, mod_attr(item_class, "le_projet"), &c.project);
  list_text(generated, GEN_LIST_ITEMS_TEXTS, 5);
  const char* attrs[3] = {"nom", "nom_code", "alias"};
  for (uint16_t i = 0; i < 3; ++i) {
    BdValueRoom v{};
    mod_read(source, mod_attr(c.source_class, attrs[i]), &v);
    // names must be in the order of attrs, as the run prepares them. A nonzero result adds that
    // name's mark to the column, after the text 5 that a new item starts with.
    if (!dict_make_unique_name(&names[i], &item, &v)) continue;
    char ext[kTextMax];
    list_text(ext, GEN_LIST_ITEMS_TEXTS, static_cast<uint16_t>(7 + i));
    val_text_append(generated, ", ", size);
    val_text_append(generated, ext, size);
  }
  return item;
}

}  // namespace

// Sources.

std::vector<BdObjectKey> gen_common_items_sources(const BdValue* source_key, uint16_t kind) {
  std::vector<BdObjectKey> out;
  if (kind == GEN_ITEMS_ATTRIBUTES) return mod_related(source_key, mod_attr("repres_quills", "les_attribut"));
  if (kind == GEN_ITEMS_DATA_ELEMENTS) {
    for (const BdObjectKey& m : mod_related(source_key, mod_attr("projet", "les_sous_struct")))
      if (mod_read_number(&m, mod_attr("sous_struct", "categorie")) == 1) out.push_back(m);
    return out;
  }
  for (const BdObjectKey& x : mod_related(source_key, mod_attr("projet", "les_caract"))) {
    BdValueRoom comp{}, categ{};
    mod_read(&x, mod_attr("caract", "le_composante"), &comp);
    if (comp.null) continue;
    mod_read(&comp, mod_attr("composante", "le_categ_comp"), &categ);
    // A component without a category is left out like a QL one, and so is a characteristic without
    // a component above, since nothing shows either to be non-QL.
    if (categ.null || mod_read_number(&categ, mod_attr("categ_comp", "est_quills"))) continue;
    out.push_back(x);
  }
  return out;
}

void gen_common_items_context(GenItemsContext* c, const BdValue* source_key, uint16_t kind) {
  // Indexed by the kind, so its order must agree with the GEN_ITEMS constants, as must that of
  // kTitleIds.
  static const char* const kClasses[] = {"sous_struct", "caract", "attribut"};
  c->kind = kind;
  c->source_class = mod_class(kClasses[kind]);
  c->nom = mod_attr(c->source_class, "nom");
  c->item_link = mod_attr(c->source_class, "le_item_commun");
  if (kind == GEN_ITEMS_ATTRIBUTES) {
    BdValueRoom p{};
    mod_read(source_key, mod_attr("repres_quills", "le_projet"), &p);
    // A model without a project leaves handle 0 here. The option flags and the report are not set
    // in this function but by its caller.
    bd_key_set(&c->project, p.null ? 0 : bd_key_handle(&p));
  } else {
    bd_key_set(&c->project, bd_key_handle(source_key));
  }
}

// The run.

void gen_common_items_run(const std::vector<BdObjectKey>& sources, const GenItemsContext& c) {
  const MetaClassRecord* item_class = mod_class("item_commun");
  DictNameContext names[3]{};
  const char* attrs[3] = {"nom", "nom_code", "alias"};
  // Prepared once, before the transaction starts, and then shared by all the sources of the run.
  for (uint16_t i = 0; i < 3; ++i)
    dict_name_context_prepare(mod_attr(item_class, attrs[i]), &c.project, kNameWidth, ".", &names[i]);
  bd_trans_begin();
  // An error is held here so that the transaction can be abandoned before the error is raised
  // again. The lines already written stay in the report.
  ErrCode code = err_catch([&] {
    write_header(c);
    for (const BdObjectKey& s : sources) {
      BdValueRoom linked{};
      mod_read(&s, c.item_link, &linked);
      // A partial run leaves linked sources alone. A complete run goes on and can replace the
      // link, by a new item or by one of the same name; the item linked before is not deleted.
      if (!linked.null && !c.complete) continue;
      char name[kTextMax], desig[kTextMax], generated[kTextMax];
      mod_read_text(&s, c.nom, name, sizeof name);
      designation(c, &s, desig, sizeof desig);
      BdObjectKey item{};
      if (c.link_only && existing_item(c, name, &item)) {
        // A source already linked to this item gets no line. For a changed link the line leaves
        // the second column empty, since no item was generated, and begins with the source's own
        // name.
        if (linked.null || bd_key_handle(&linked) != bd_key_handle(&item)) {
          mod_write(&s, c.item_link, &item);
          strm_printf(*c.report, "%0\t\t%1$n", static_cast<const char*>(name), static_cast<const char*>(desig));
        }
        continue;
      }
      item = new_item(c, &s, names, generated, sizeof generated);
      mod_write(&s, c.item_link, &item);
      // Read back from the item, because making the name unique may have changed it from the
      // source's.
      char item_name[kTextMax];
      mod_read_text(&item, mod_attr(item_class, "nom"), item_name, sizeof item_name);
      strm_printf(*c.report, "%0\t%1\t%2$n", static_cast<const char*>(item_name),
                  static_cast<const char*>(generated), static_cast<const char*>(desig));
    }
  });
  if (code || c.report_only) {
    bd_trans_reset();
    if (code) err_raise(code);
    return;
  }
  bd_trans_end();
}

// The dialog.

namespace {

constexpr uint16_t kTitleIds[] = {GEN_ID_ITEMS_TITLE_DATA, GEN_ID_ITEMS_TITLE_CHARACTERISTICS,
                                  GEN_ID_ITEMS_TITLE_ATTRIBUTES};
constexpr uint16_t kHiddenTitleIds[] = {GEN_ID_ITEMS_TITLE_COLUMNS, GEN_ID_ITEMS_TITLE_BLANK};

GenItemsRequest* request_of(pl::HWND dialog) {
  GenItemsRequest* r = nullptr;
  // The window data holds the pointer itself and not a copy of the request, so the size asked for
  // is that of a pointer.
  win_get_data(dialog, 0, sizeof r, &r);
  return r;
}

// Generate: the report's name first; Cancel there keeps the dialog open.
void generate(pl::HWND dialog) {
  GenItemsRequest* r = request_of(dialog);
  char name[kTextMax], prompt[kTextMax];
  list_text(name, GEN_LIST_ITEMS, 0);
  list_text(prompt, GEN_LIST_ITEMS, 1);
  StrmData data;
  data.default_name = name;
  StrmStream report;
  if (strm_open(report, STRM_KIND_FILE, GEN_ITEMS_REPORT_MODE, data, prompt) != STRM_OK) return;
  GenItemsContext c{};
  ErrCode code = err_catch([&] {
    ShellCursorScope wait;
    dlg_get_check(dialog, GEN_ID_ITEMS_COMPLETE, &c.complete);
    dlg_get_check(dialog, GEN_ID_ITEMS_LINK_ONLY, &c.link_only);
    dlg_get_check(dialog, GEN_ID_ITEMS_REPORT_ONLY, &c.report_only);
    gen_common_items_context(&c, &r->source, r->kind);
    c.report = &report;
    gen_common_items_run(gen_common_items_sources(&r->source, r->kind), c);
  });
  // The report is closed after a failed run too, and only then is the error raised again, which
  // skips both the message and the closing of the dialog.
  uint16_t closed = strm_close(report, nullptr);
  if (code) err_raise(code);
  // A failed close drops the completion message, but the dialog closes all the same.
  if (closed == STRM_OK) {
    char done[kTextMax];
    list_text(done, GEN_LIST_ITEMS, 2);
    dlg_alert("", done, DLG_ICON_NONE, DLG_BUTTONS_OK, DLG_OK);
  }
  win_close(dialog);
}

}  // namespace

int16_t gen_common_items_event(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      // params is the address of the pointer that gen_common_items_command passed, hence the
      // double indirection.
      GenItemsRequest* r = *static_cast<GenItemsRequest**>(event->creer.params);
      win_set_data(dialog, 0, sizeof r, &r);
      for (uint16_t i = 0; i < 3; ++i) dlg_show_item(dialog, kTitleIds[i], i == r->kind);
      for (uint16_t id : kHiddenTitleIds) dlg_show_item(dialog, id, false);
      // Partial, like new item below, is checked only to show the default: generate reads neither,
      // and takes complete and link only as off when they are unchecked.
      dlg_set_check(dialog, GEN_ID_ITEMS_PARTIAL, 1);
      dlg_set_check(dialog, GEN_ID_ITEMS_REPORT_ONLY, 0);
      dlg_set_check(dialog, GEN_ID_ITEMS_NEW_ITEM, 1);
      return 1;
    }
    case FM_ACTION:
      if (event->action.action == DLG_OK) generate(dialog);
      else if (event->action.action == DLG_CANCEL) win_close(dialog);
      return 1;
    case FM_FERMER:
      win_close(dialog);
      return 1;
    default:
      return 0;
  }
}

void gen_common_items_command(const BdValue* source, uint16_t kind) {
  // The request lives in this stack frame while the dialog keeps its address. That holds because
  // the dialog is modal and is closed before this function returns.
  GenItemsRequest request{};
  bd_key_set(&request.source, bd_key_handle(source));
  request.kind = kind;
  GenItemsRequest* p = &request;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, win_frame(), GEN_DIALOG_ITEMS, WIN_DLG_MODAL, gen_common_items_event, sizeof p, &p);
}
