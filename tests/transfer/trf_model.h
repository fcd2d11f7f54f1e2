// A small fixture model for the export and import tests: two entities with
// their names, one with a comment, in the new model of the program, and the
// transfer contents cut down to the project, the entities and their names.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/shell_desc.h"
#include "tests/transfer/trf_fixture.h"
#include "transfer/trf_export.h"

namespace trf_test {

inline const MetaAttributeRecord* attr_of(const char* cls, const char* name) {
  return bd_class_attr_by_name(bd_class_by_name(cls), name);
}

class ModelTest : public TransferTest {
 protected:
  // The fixture model: "Client" with a comment of two lines, and "Order".
  void SetUp() override {
    TransferTest::SetUp();
    add_entity("Client", "Buys\r\nthings");
    add_entity("Order");
    trf_abort = trf_user_cancel = 0;
  }
  void TearDown() override {
    trf_progress_hook = saved_progress_;
    trf_abort = trf_user_cancel = 0;
    TransferTest::TearDown();
  }
  // Adds an entity of that name (and comment) to the model, in its own transaction.
  void add_entity(const char* name, const char* notice = nullptr) {
    bd_trans_begin();
    BdObjectKey er = add("ent_ass");
    link(er, "ent_ass", "le_repres_quills", model_);
    shell_write_text(&er, attr_of("ent_ass", "nom"), name);
    if (notice) shell_write_text(&er, attr_of("ent_ass", "notice"), notice);
    BdObjectKey word = add("mot");
    link(word, "mot", "le_repres_quills", model_);
    shell_write_text(&word, attr_of("mot", "nom"), name);
    link(er, "ent_ass", "le_mot", word);
    BdObjectKey e = add("entite");
    link(e, "entite", "le_repres_quills", model_);
    link(e, "entite", "le_ent_ass", er);
    entities_.push_back(e);
    ASSERT_EQ(commit(), 0);
  }
  // The record of the model: the project, the entities and their names only.
  TrfParameters small_record() {
    TrfParameters r = defaults();
    r.model = model_;
    shell_read_link(&model_, attr_of("repres_quills", "le_projet"), &r.project);
    for (TrfConceptEntry& c : r.contents) {
      const char* n = c.cls->name();
      c.transferred = !std::strcmp(n, "projet") || !std::strcmp(n, "mot") || !std::strcmp(n, "ent_ass") ||
                      !std::strcmp(n, "entite");
      for (TrfDescriptorEntry& d : c.descriptors) {
        const char* a = d.attribute->name();
        d.transferred = !std::strncmp(a, "cle", 3) || !std::strcmp(a, "nom") ||
                        (!std::strcmp(n, "ent_ass") && !std::strcmp(a, "notice"));
      }
    }
    return r;
  }
  void (*saved_progress_)(const char*, uint32_t) = trf_progress_hook;
  std::vector<BdObjectKey> entities_;  // in the order they were added

  // Every file of the export, named, in one text.
  std::string files(const std::string& base, const char* const* extensions) {
    std::string all;
    for (; *extensions; ++extensions)
      all += std::string("== ") + *extensions + "\n" + read_file(path(base + "." + *extensions));
    return all;
  }
};

}  // namespace trf_test
