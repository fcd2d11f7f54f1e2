// The common-item verification: its options, its dialog and the check.

#include <cstring>

#include "foundation/msg.h"
#include "foundation/res.h"
#include "model/dict.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/op.h"
#include "shell/shell_desc.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace {

// The options of the run, with their defaults until first set.
struct Options {
  // Until the setter runs, only the model kind check is on, so a verification asks nothing about
  // data elements or characteristics.
  uint16_t data_elements = 0;
  uint16_t characteristics = 0;
  uint16_t model_kind = 1;
};
// Shared by the dialog, which shows and updates it, and by dict_verify_common_items, which reads
// it to choose its checks; the values last until the next set.
Options g_options;

// What the dialog answers: 0 cancelled, 1 confirmed.
struct DialogState {
  uint16_t answer;
};

constexpr size_t kLabelMax = VAL_TEXT_MAX;

// The question for one kind: 1 to go on.
uint16_t ask(const MetaClassRecord* cls, bool members) {
  char name[VAL_TEXT_BUFFER], variant[VAL_TEXT_BUFFER], tmpl[256], text[512];
  // Members are named by a string of their own, because the display name of their class would also
  // cover the sous_struct occurrences that are not data elements.
  if (members) res_load_string(name, sizeof name, DICT_STRING_DATA_ELEMENT);
  else res_list_string(name, sizeof name, cls->display(), 0);
  // Entry 7 of the class's display list picks the ending passed to the message: the text "0" gives
  // "e", anything else gives nothing.
  res_list_string(variant, sizeof variant, cls->display(), 7);
  res_load_string(tmpl, sizeof tmpl, DICT_STRING_NOT_LINKED);
  msg_format(text, sizeof text, tmpl, std::strcmp(variant, "0") == 0 ? "e" : "", static_cast<const char*>(name));
  // Only an explicit No stops the run; every other answer of the alert counts as going on.
  return dlg_alert("", text, DLG_ICON_WARNING, DLG_BUTTONS_YES_NO, DLG_YES) != DLG_NO;
}

// Null gives 0, and so does any number but 1: a stored 2 is refused like a null.
uint16_t is_one(const BdValue* v) {
  uint16_t n = 0;
  if (!v->null) std::memcpy(&n, v->payload(), sizeof n);
  return !v->null && n == 1;
}

// A data element without a common item: a member (categorie 1) of the project.
bool member_without_item(const BdValue* project) {
  const MetaClassRecord* ss = mod_class("sous_struct");
  for (const BdObjectKey& m : mod_related(project, mod_attr("projet", "les_sous_struct"))) {
    BdValueRoom item{}, kind{};
    mod_read(&m, mod_attr(ss, "le_item_commun"), &item);
    mod_read(&m, mod_attr(ss, "categorie"), &kind);
    // The first match settles the answer, since the question is asked once per kind and not per
    // occurrence.
    if (item.null && is_one(&kind)) return true;
  }
  return false;
}

// A characteristic without a common item whose component's category is not the product's own.
bool characteristic_without_item(const BdValue* project) {
  const MetaClassRecord* caract = mod_class("caract");
  for (const BdObjectKey& c : mod_related(project, mod_attr("projet", "les_caract"))) {
    BdValueRoom item{}, comp{}, categ{}, flag{};
    mod_read(&c, mod_attr(caract, "le_item_commun"), &item);
    if (!item.null) continue;
    mod_read(&c, mod_attr(caract, "le_composante"), &comp);
    // A characteristic with no component, or whose component has no category, is passed over: its
    // category can't be tested, so it raises no question.
    if (comp.null) continue;
    mod_read(&comp, mod_attr("composante", "le_categ_comp"), &categ);
    if (categ.null) continue;
    mod_read(&categ, mod_attr("categ_comp", "est_quillstar"), &flag);
    if (!mod_is_set(&flag)) return true;
  }
  return false;
}

// The list is the role read on the representation to reach the occurrences, and the link is the
// role read on each of them to reach its common item.
bool model_kind_without_item(const BdValue* representation, const MetaAttributeRecord* link,
                             const MetaAttributeRecord* list) {
  for (const BdObjectKey& o : mod_related(representation, list)) {
    BdValueRoom item{};
    mod_read(&o, link, &item);
    if (item.null) return true;
  }
  return false;
}

}  // namespace

// Options.

void dict_common_item_options_get(uint16_t* data_elements, uint16_t* characteristics, uint16_t* model_kind) {
  *data_elements = g_options.data_elements;
  *characteristics = g_options.characteristics;
  *model_kind = g_options.model_kind;
}

void dict_common_item_options_set(uint16_t data_elements, uint16_t characteristics, uint16_t model_kind) {
  g_options = Options{data_elements, characteristics, model_kind};
}

// The model kind.

uint16_t dict_model_kind_of_common_items(char* name, uint16_t size, const MetaAttributeRecord** link,
                                         const MetaAttributeRecord** list_role) {
  // Finds the model kind from the schema instead of naming it: a class that item_commun links to
  // many times and that itself has a single link to repres_quills. The first match wins, and the
  // outputs are written only when 1 is returned.
  const MetaClassRecord* item = bd_class_by_name("item_commun");
  const MetaClassRecord* model = bd_class_by_name("repres_quills");
  if (!item || !model) return 0;
  MetaList<MetaLinkRecord> links = item->links_out();
  for (uint16_t i = 0; i < links.size(); ++i) {
    const MetaLinkRecord* l = links[i];
    const MetaAttributeRecord* role = l->attribute();
    // Roles with the project owner code are skipped, which leaves out the project's own classes
    // such as data elements and characteristics.
    if (l->max() != META_CARD_MANY || !role || std::strcmp(role->owner(), MOD_OWNER_PROJECT) == 0) continue;
    if (!l->inverse() || !l->inverse()->attribute()) continue;
    const MetaClassRecord* kind = l->target();
    MetaList<MetaLinkRecord> out = kind->links_out();
    for (uint16_t k = 0; k < out.size(); ++k) {
      const MetaLinkRecord* m = out[k];
      // The link to the model must be single and have an inverse, because that inverse supplies
      // the list role used to walk from a model to its occurrences.
      if (m->target() != model || m->max() == META_CARD_MANY || !m->inverse()) continue;
      *link = l->inverse()->attribute();
      *list_role = m->inverse()->attribute();
      res_list_string(name, size, role->display(), 0);
      return 1;
    }
  }
  return 0;
}

// The dialog.

int16_t dict_common_item_dialog_event(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      // The creation parameters hold the address of the caller's pointer; keeping that pointer in
      // the window data lets later events write the answer into the caller's record.
      DialogState* s = *static_cast<DialogState**>(event->creer.params);
      win_set_data(dialog, 0, sizeof s, &s);
      dlg_set_check(dialog, DICT_ID_DATA_ELEMENTS, g_options.data_elements);
      dlg_set_check(dialog, DICT_ID_CHARACTERISTICS, g_options.characteristics);
      char kind[VAL_TEXT_BUFFER];
      const MetaAttributeRecord *link = nullptr, *list = nullptr;
      if (!dict_model_kind_of_common_items(kind, sizeof kind, &link, &list)) {
        // Without a model kind in the schema the box is hidden, and its visibility later tells the
        // OK branch not to read it.
        dlg_show_item(dialog, DICT_ID_MODEL_KIND, false);
        return 1;
      }
      char label[kLabelMax + 1];
      dlg_get_item_text(dialog, DICT_ID_MODEL_KIND, label, sizeof label);
      // The kind's name is appended to the label's own text, cut so that the whole stays within
      // kLabelMax characters plus the terminator.
      std::strncat(label, kind, kLabelMax - std::strlen(label));
      dlg_set_item_text(dialog, DICT_ID_MODEL_KIND, label);
      dlg_set_check(dialog, DICT_ID_MODEL_KIND, g_options.model_kind);
      return 1;
    }
    case FM_ACTION: {
      DialogState* s = nullptr;
      win_get_data(dialog, 0, sizeof s, &s);
      if (event->action.action == DLG_OK) {
        // The model kind starts from the current option, so a hidden box leaves it unchanged.
        uint16_t d = 0, c = 0, m = g_options.model_kind;
        dlg_get_check(dialog, DICT_ID_DATA_ELEMENTS, &d);
        dlg_get_check(dialog, DICT_ID_CHARACTERISTICS, &c);
        if (dlg_item_is_visible(dialog, DICT_ID_MODEL_KIND)) dlg_get_check(dialog, DICT_ID_MODEL_KIND, &m);
        dict_common_item_options_set(d, c, m);
        s->answer = 1;
        win_close(dialog);
      } else if (event->action.action == DLG_CANCEL) {
        s->answer = 0;
        win_close(dialog);
      }
      return 1;
    }
    case FM_FERMER:
      win_close(dialog);
      return 1;
    default:
      return 0;
  }
}

uint16_t dict_common_item_check_dialog(pl::HWND owner) {
  DialogState s{1};
  DialogState* p = &s;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, owner, DICT_DIALOG_COMMON_ITEMS, WIN_DLG_MODAL, dict_common_item_dialog_event,
                  sizeof p, &p);
  return s.answer;
}

// The verification.

uint16_t dict_verify_common_items(const BdValue* project, const BdValue* representation) {
  // Each check runs in the order option, search, question: the user is asked only when the option
  // is on and an unlinked occurrence exists. The first No returns 0 and skips the remaining
  // checks.
  if (g_options.data_elements && member_without_item(project) && !ask(mod_class("sous_struct"), true)) return 0;
  if (g_options.characteristics && characteristic_without_item(project) && !ask(mod_class("caract"), false))
    return 0;
  // Without a representation there is nothing to walk for the model kind, so the verification
  // succeeds on the project checks alone.
  if (!g_options.model_kind || !representation || representation->null) return 1;
  char kind[VAL_TEXT_BUFFER];
  const MetaAttributeRecord *link = nullptr, *list = nullptr;
  if (!dict_model_kind_of_common_items(kind, sizeof kind, &link, &list)) return 1;
  if (model_kind_without_item(representation, link, list) && !ask(link->owner_class(), false)) return 0;
  return 1;
}
