// The fixture of the queries and transactions: the object store's fixture,
// but with the whole database started through its module entry (triggers,
// integrity checks, programs, store) and one base open; plus helpers that
// change data the way callers do, through bd_op and transactions, and a full
// dump of the base to compare states.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bd_fixture.h"
#include "objectdb/integrity.h"
#include "objectdb/module.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"

namespace db_test {

class DbTest : public bd_test::BdTest {
 protected:
  void SetUp() override {
    mm_module_init();
    res_image_module_init();
    previous_ = pl::resource_install(&fixture_resources());
    bd_module_init();
    schema_ = res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
    base_ = bd_base_open(0);
  }
  void TearDown() override {
    bd_module_term();
    res_image_module_term();
    pl::resource_install(previous_);
    mm_module_term();
  }

  // A new object, in its own transaction unless one is open.
  BdObjectKey make(const char* class_name) {
    BdObjectKey k{};
    bd_trans_begin();
    bd_service<BD_SVC_CREATE>(&k, cls(class_name));
    bd_trans_end();
    return k;
  }
  void write_text(const BdObjectKey& o, const char* c, const char* a, const char* text) {
    MetaAttributeRecord* at = attr(c, a);
    BdValueRoom v{};
    MmHandle h = val_text_new(text);
    bd_value_set(&v, at->type()->code(), &h);
    bd_op(bd_modifier, &o, at, &v);
  }
  void write_link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& t) {
    BdObjectKey v = t;
    bd_op(bd_modifier, &o, attr(c, a), &v);
  }
  void write_uint(const BdObjectKey& o, const char* c, const char* a, uint16_t n) {
    BdValueRoom v{};
    bd_value_set(&v, attr(c, a)->type()->code(), &n);
    bd_op(bd_modifier, &o, attr(c, a), &v);
  }
  // A text value for comparisons (the caller releases nothing: the value owns its block).
  BdValueRoom text_value(const char* text) {
    BdValueRoom v{};
    MmHandle h = val_text_new(text);
    bd_value_set(&v, VAL_CHAINE, &h);
    return v;
  }

  // Every object of every class with each stored attribute formatted and
  // each slot's count, sorted (an undo may revive objects in another extent
  // order): what undo and redo must give back.
  std::string dump() {
    std::vector<std::string> lines;
    for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
      const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
      BdObjectKey o{};
      BdCursor cur = bd_cursor_open(bd_generic_table, c, &o);
      while (bd_cursor_fetch(cur)) {
        std::string out = c->name();
        MetaList<MetaAttributeRecord> attrs = c->attributes();
        for (uint16_t k = 0; k < attrs.size(); ++k) {
          const MetaAttributeRecord* a = attrs[k];
          char text[128];
          if (bd_attr_stored(a)) {
            BdValueRoom v{};
            bd_attr_read_raw(&o, a, &v);
            bd_value_format(text, sizeof text, &v, 0);
            if (a->type()->is_link() && !v.null) std::snprintf(text, sizeof text, "#%u", bd_key_handle(&v));
            if (a->type()->by_reference() && !v.null)
              std::snprintf(text, sizeof text, "'%s'", static_cast<const char*>(mm_deref(bd_key_handle(&v), 0)));
            else if (std::string(text) == "???") {
              std::string hex;
              for (uint16_t b = 0; b < bd_value_width(&v); ++b) hex += std::to_string(v.payload()[b]) + ".";
              std::snprintf(text, sizeof text, "%s", hex.c_str());
            }
          } else {
            std::snprintf(text, sizeof text, "[%u]", bd_count_related(&o, a, nullptr, nullptr));
          }
          out += std::string(" ") + a->name() + "=" + text;
        }
        lines.push_back(out + "\n");
      }
      bd_cursor_close(cur);
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
  }

  MmHandle base_ = 0;
};

}  // namespace db_test

namespace db_test {

// A small model: a project, a model in it, three entities in the model, each
// with the arc its cardinality asks for, and a text on the first entity.
struct Model {
  BdObjectKey projet, modele, e[3], arc[3], texte;
};

class ModelTest : public DbTest {
 protected:
  Model build() {
    Model m{};
    bd_trans_begin();
    m.projet = make("projet");
    write_text(m.projet, "projet", "nom", "P");
    m.modele = make("modele");
    write_text(m.modele, "modele", "nom", "M");
    write_link(m.modele, "modele", "le_projet", m.projet);
    const char* names[3] = {"e1", "e2", "e3"};
    for (int i = 0; i < 3; ++i) {
      m.e[i] = make("entite");
      write_text(m.e[i], "entite", "nom", names[i]);
      write_link(m.e[i], "entite", "le_modele", m.modele);
      m.arc[i] = make("arc");
      write_link(m.arc[i], "arc", "l_entite", m.e[i]);
    }
    m.texte = make("texte");
    write_link(m.texte, "texte", "l_entite", m.e[0]);
    bd_trans_end();
    return m;
  }
  std::string name_of(const BdObjectKey& o, const char* c) {
    BdValueRoom v{};
    bd_op(bd_consulter, &o, attr(c, "nom"), &v);
    if (v.null) return "<null>";
    return static_cast<const char*>(mm_deref(bd_key_handle(&v), 0));
  }
};

}  // namespace db_test
