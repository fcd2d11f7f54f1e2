// File > Clone: the open model written to a new file under new identities.
//
// Every object of the model gets a new unique id, and every copy of an id
// that other objects keep (the key attribute that mirrors a link's target)
// follows it; the dates are renewed, the version gets " (CLONE)" (numbered
// when a model of that name and version exists already) and the windows'
// places are recorded. All of it happens in one transaction that is written
// to the file and then abandoned, so the open model keeps its ids, dates,
// version, change count and Save state.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coll.h"
#include "foundation/file.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"

namespace {

constexpr uint16_t kCloneTitle = 0, kCloneName = 1, kCloneDone = 2;
constexpr size_t kVersionCut = 230, kVersionMax = 240;

// The correspondence classes, whose objects hang from the model's represent.
constexpr const char* kRepresentClasses[] = {"repres_type", "repres_item_c", "repres_dom",
                                             "repres_struct", "repres_comp", "repres_rep"};

// A copy of a class's id kept by other objects: the role of the class that
// reaches them, and their attribute that holds the copy.
struct IdCopy {
  const MetaAttributeRecord* reach;
  const MetaAttributeRecord* copy;
};

// One class to renew.
struct CloneClass {
  const MetaClassRecord* cls;
  const BdValue* start;                  // the object its objects are reached from
  const MetaAttributeRecord* listing;    // null: the start object itself
  std::vector<IdCopy> copies;
  const MetaAttributeRecord* created;
  const MetaAttributeRecord* modified;
};

const MetaAttributeRecord* attr_named(const MetaClassRecord* cls, const char* name) {
  const MetaAttrNameRecord* n = bd_attr_name_find(name);
  return n ? bd_name_attr_for_class(cls, n) : nullptr;
}

// The role that lists a class's objects from their owner: the inverse of the
// class's link to owner_class.
const MetaAttributeRecord* listing_from(const MetaClassRecord* cls, const MetaClassRecord* owner_class) {
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaLinkRecord* l = attrs[i]->link();
    if (l && l->target() == owner_class && l->inverse()) return l->inverse()->attribute();
  }
  return nullptr;
}

// The copies of cls's id in the schema: every key attribute that mirrors a
// role whose target is cls.
std::vector<IdCopy> id_copies(const MetaClassRecord* cls) {
  std::vector<IdCopy> out;
  for (uint16_t i = 0; i < meta_count(META_T_ATTRIBUTE); ++i) {
    const MetaAttributeRecord* a = meta_record<MetaAttributeRecord>(i);
    const MetaAttributeRecord* role = a->keyed_link();
    const MetaLinkRecord* l = role ? role->link() : nullptr;
    if (!l || l->target() != cls || !l->inverse()) continue;
    out.push_back({l->inverse()->attribute(), a});
  }
  return out;
}

std::vector<CloneClass> clone_classes(const BdValue* repres, const BdValue* represent) {
  const MetaClassRecord* repres_class = mdoc_class(MDOC_C_REPRES_QUILLS);
  const MetaClassRecord* represent_class = mdoc_class(MDOC_C_REPRESENT);
  const MetaClassRecord* project_class = mdoc_class(MDOC_C_PROJET);
  std::vector<CloneClass> out;
  auto add = [&](const MetaClassRecord* cls, const BdValue* start, const MetaClassRecord* owner) {
    if (!cls) return;
    CloneClass c{cls, start, owner ? listing_from(cls, owner) : nullptr, id_copies(cls),
                 attr_named(cls, "date_creation"), attr_named(cls, "date_modif")};
    if (owner && !c.listing) return;  // a class the model cannot reach holds none of its objects
    out.push_back(std::move(c));
  };
  add(represent_class, represent, nullptr);
  add(repres_class, repres, nullptr);
  for (const char* name : kRepresentClasses) add(bd_class_by_name(name), represent, represent_class);
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    const MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
    if (cls == project_class || cls == repres_class || cls == represent_class || !cls->per_model()) continue;
    bool listed = false;
    for (const char* name : kRepresentClasses) listed = listed || std::strcmp(cls->name(), name) == 0;
    if (!listed) add(cls, repres, repres_class);
  }
  return out;
}

// The objects reached from an object through a role (gathered before any is written).
void renew(const CloneClass& c) {
  std::vector<BdObjectKey> objects;
  if (c.listing) {
    objects = mdoc_reached(c.start, c.listing);
  } else {
    BdObjectKey self{};
    std::memcpy(&self, c.start, sizeof self);
    objects.push_back(self);
  }
  const MetaAttributeRecord* uid = c.cls->unique_id();
  for (const BdObjectKey& o : objects) {
    if (uid) {
      BdValueRoom id{};
      bd_value_set(&id, uid->type()->code(), bd_new_unique_id());
      bd_op(bd_modifier, static_cast<const BdValue*>(&o), uid, static_cast<BdValue*>(&id));
      for (const IdCopy& copy : c.copies)
        for (const BdObjectKey& holder : mdoc_reached(&o, copy.reach)) {
          // A role of several classes reaches objects of each; only those of
          // the copy's class hold it.
          if (bd_obj_class(&holder) != copy.copy->owner_class()) continue;
          BdValueRoom kept = id;
          bd_op(bd_modifier, static_cast<const BdValue*>(&holder), copy.copy, static_cast<BdValue*>(&kept));
        }
    }
    if (c.created) mdoc_set_date_now(&o, c.created, 0);
    if (c.modified) mdoc_set_date_now(&o, c.modified, 0);
  }
}

// 1 when a represent other than this one has the name and the version.
bool version_taken(const BdValue* represent, const BdValue* name, const char* version) {
  BdValueRoom wanted{};
  uint8_t payload[BD_WIDEST] = {};
  str_to_ident(payload, version);
  bd_value_set(&wanted, mdoc_attr(MDOC_A_REPRESENT_VERSION)->type()->code(), payload);
  bool taken = false;
  BdObjectKey other{};
  BdValueRoom other_name{}, other_version{};
  BdCursor c = bd_cursor_open(bd_generic_table, mdoc_class(MDOC_C_REPRESENT), &other);
  ErrCode code = err_catch([&] {
    while (!taken && bd_cursor_fetch(c)) {
      if (bd_key_handle(&other) == bd_key_handle(represent)) continue;
      bd_op(bd_consulter, static_cast<const BdValue*>(&other), mdoc_attr(MDOC_A_REPRESENT_NOM),
            static_cast<BdValue*>(&other_name));
      bd_op(bd_consulter, static_cast<const BdValue*>(&other), mdoc_attr(MDOC_A_REPRESENT_VERSION),
            static_cast<BdValue*>(&other_version));
      taken = bd_value_compare(&other_name, name) == 0 && bd_value_compare(&other_version, &wanted) == 0;
    }
  });
  bd_cursor_close(c);
  bd_value_release(&wanted);
  if (code) err_raise(code);
  return taken;
}

void new_version(const BdValue* represent) {
  char version[VAL_TEXT_BUFFER] = "";
  shell_read_text(represent, mdoc_attr(MDOC_A_REPRESENT_VERSION), version, sizeof version);
  version[std::min(std::strlen(version), kVersionCut)] = '\0';
  char suffix[64] = "";
  res_list_string(suffix, sizeof suffix, MDOC_LIST_CLONE, kCloneName);
  std::string joined = std::string(version) + " (" + suffix + ")";
  joined.resize(std::min(joined.size(), kVersionMax));
  // An identifier's blanks: none at the ends, one of each inner run.
  char squeezed[kVersionMax + 1] = "";
  val_text_squeeze(squeezed, joined.c_str(), sizeof squeezed);
  std::string base = squeezed;
  BdValueRoom name{};  // the represent's own text, not a copy
  bd_op(bd_consulter, represent, mdoc_attr(MDOC_A_REPRESENT_NOM), static_cast<BdValue*>(&name));
  char candidate[kVersionMax + 1] = "";
  std::strcpy(candidate, base.c_str());
  for (uint32_t n = 1; version_taken(represent, &name, candidate); ++n) {
    candidate[0] = '\0';
    val_numbered_name(base.c_str(), candidate, n, kVersionMax);
    if (!candidate[0]) err_raise(VAL_ERR_NOT_POSSIBLE);  // every number is taken
  }
  shell_write_text(represent, mdoc_attr(MDOC_A_REPRESENT_VERSION), candidate);
}

}  // namespace

void mdoc_clone_prepare(const BdValue* repres) {
  BdObjectKey represent{};
  shell_read_link(repres, mdoc_attr(MDOC_A_REPRES_QUILLS_LE_REPRESENT), &represent);
  std::vector<CloneClass> classes = clone_classes(repres, &represent);
  bd_trans_begin();
  for (const CloneClass& c : classes) renew(c);
  shell_write_number(repres, mdoc_attr(MDOC_A_REPRES_QUILLS_NB_MODIF), 0);
  new_version(&represent);
  mdoc_record_window_places();
}

uint16_t mdoc_clone(MdocView* view) {
  mdoc_end_text_edits(view->base);
  ShellBaseScope scope(view->base);
  char title[VAL_TEXT_BUFFER] = "", name[FILE_NAME_MAX] = "";
  res_list_string(title, sizeof title, MDOC_LIST_CLONE, kCloneTitle);
  res_list_string(name, sizeof name, MDOC_LIST_CLONE, kCloneName);
  FileRef chosen = nullptr;
  if (!mdoc_choose_model_file(view, title, name, &chosen)) return 0;
  uint16_t saved = 0;
  ErrCode code = 0;
  {
    ShellCursorScope hourglass;
    code = err_catch([&] {
      mdoc_clone_prepare(&view->repres_key);
      saved = mdoc_clone_save(view, &chosen);
    });
    // Whatever happened, the open model keeps nothing of the clone.
    bd_service<BD_SVC_RESET>();
  }
  file_free(chosen);
  if (code) err_raise(code);
  if (!saved) return 0;
  char done[VAL_TEXT_BUFFER] = "";
  res_list_string(done, sizeof done, MDOC_LIST_CLONE, kCloneDone);
  dlg_alert(nullptr, done, DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
  return 1;
}

std::vector<BdObjectKey> mdoc_reached(const BdValue* from, const MetaAttributeRecord* role) {
  std::vector<BdObjectKey> out;
  // A list of an object is walked as a join over it walks it, without
  // compiling a program: triggers reach lists once per changed object.
  if (from && !from->null && role && bd_attr_in_slot(role)) {
    BdIter it{};
    BdObjectKey k{};
    bd_iter_open(&it, 0, from, role, &k);
    ErrCode code = err_catch([&] {
      while (bd_iter_next(&it)) {
        BdObjectKey copy{};
        bd_key_set(&copy, bd_key_handle(&k));
        out.push_back(copy);
      }
    });
    bd_iter_close(&it);
    if (code) err_raise(code);
    return out;
  }
  BdObjectKey o{};
  bd_prog_begin(nullptr);
  bd_op(bd_join, from, role, static_cast<BdValue*>(&o));
  BdCursor c = bd_prog_end();
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) out.push_back(o);
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return out;
}
