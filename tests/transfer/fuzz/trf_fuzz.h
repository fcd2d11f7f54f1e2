// What the two transfer fuzz targets share: the program's resources and the
// shipped meta-dictionary loaded once, one base with a project and a model,
// and each input written to a file in $TMPDIR, since the readers read files.
#pragma once


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/mm.h"
#include "foundation/msg.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/resource.h"
#include "tests/objectdb/fuzz/fuzz_db.h"
#include "transfer/trf_params.h"

const pl::ResDirectory& resources_program();

namespace trf_fuzz {

struct Boot {
  std::string input;     // the file each input is written to
  TrfParameters record;  // the defaults, with the keys of the project and the model
};

// The concepts an import input is read as: the project, words, entities and relationships.
inline bool imported_concept(const char* name) {
  for (const char* c : {"projet", "mot", "ent_ass", "entite"})
    if (!std::strcmp(name, c)) return true;
  return false;
}

inline void link(const BdObjectKey& o, const char* cls, const char* attr, const BdObjectKey& target) {
  bd_op(bd_modifier, static_cast<const BdValue*>(&o), bd_class_attr_by_name(bd_class_by_name(cls), attr),
        static_cast<const BdValue*>(&target));
}
inline void text(const BdObjectKey& o, const char* cls, const char* attr, const char* value) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(cls), attr);
  BdValueRoom v{};
  MmHandle h = val_text_new(value);
  bd_value_set(&v, a->type()->code(), &h);
  bd_op(bd_modifier, static_cast<const BdValue*>(&o), a, static_cast<const BdValue*>(&v));
}

inline Boot& boot() {
  static Boot b = [] {
    Boot out;
    out.input = fuzz_db::start(resources_program(), "trf-fuzz");
    bd_base_open(0);
    bd_trans_begin();
    bd_service<BD_SVC_CREATE>(&out.record.project, bd_class_by_name("projet"));
    bd_service<BD_SVC_CREATE>(&out.record.model, bd_class_by_name("repres_quills"));
    link(out.record.model, "repres_quills", "le_projet", out.record.project);
    BdObjectKey represent{};
    bd_service<BD_SVC_CREATE>(&represent, bd_class_by_name("represent"));
    link(out.record.model, "repres_quills", "le_represent", represent);
    link(represent, "represent", "le_projet", out.record.project);
    text(out.record.project, "projet", "nom", "P");
    text(represent, "represent", "nom", "M");
    // A model the schema refuses leaves nothing to import into: say why and stop.
    if (err_catch(bd_trans_end)) {
      for (uint32_t i = 0; i < bd_violation_count(); ++i) {
        BdViolation x{};
        bd_violation_get(i, &x);
        std::fprintf(stderr, "%d %s %s\n", x.code, x.cls->name(), x.attribute ? x.attribute->name() : "");
      }
      std::abort();
    }
    trf_params_defaults(&out.record);
    trf_contents_build(&out.record);
    return out;
  }();
  return b;
}

inline const std::string& write_input(const uint8_t* data, size_t size) {
  const std::string& path = boot().input;
  fuzz_db::write_input(path, data, size);
  return path;
}

}  // namespace trf_fuzz
