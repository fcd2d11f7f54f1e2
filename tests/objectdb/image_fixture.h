// A fixture for the saved-image tests: the file fixture of the foundation
// tests over the document schema (fixture/doc), with the whole database
// started on it and one base open; a sample base holding a value of every
// type and a link of every kind, with fixed unique ids so that its image is
// always the same bytes; and a full dump of a base (every object, every
// stored value, links by their target's id, blocks with their holder count)
// to compare a loaded base with the one that was saved.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "../foundation/file_fixture.h"
#include "doc_fixture.h"
#include "foundation/date.h"
#include "foundation/strm.h"
#include "foundation/res_image.h"
#include "foundation/val.h"
#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/doc.h"
#include "objectdb/meta.h"
#include "objectdb/module.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/resource.h"
#include "tests/objectdb/schema_lookup.h"

namespace image_test {

inline std::string golden_path(const char* name) { return std::string(QUILL_TEST_DATA) + "/golden/" + name; }
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Compares bytes with a golden file; writes the golden instead when
// QUILL_UPDATE_GOLDEN is set, for review.
inline void expect_golden(const char* name, const std::string& bytes) {
  std::string path = golden_path(name);
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << bytes;
    return;
  }
  std::string golden = slurp(path);
  ASSERT_FALSE(golden.empty()) << path;
  size_t at = 0;
  while (at < golden.size() && at < bytes.size() && golden[at] == bytes[at]) ++at;
  EXPECT_TRUE(golden == bytes) << name << " differs at byte " << at << " (golden " << golden.size()
                               << " bytes, written " << bytes.size() << ")";
}

constexpr uint16_t kModelLists[] = {DOC_LIST_MODEL_21, DOC_LIST_MODEL_205, DOC_LIST_MODEL_20, 0};

}  // namespace image_test

class ImageFixture : public FoundationFileFixture {
 protected:
  void SetUp() override {
    previous_resources_ = pl::resource_install(&doc_resources());
    FoundationFileFixture::SetUp();
    res_image_module_init();
    bd_module_init();
    schema_ = res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
    base_ = bd_base_open(0);
  }
  void TearDown() override {
    doc_load_reset();
    bd_module_term();
    res_image_module_term();
    FoundationFileFixture::TearDown();
    pl::resource_install(previous_resources_);
  }

  static MetaClassRecord* cls(const char* name) { return schema_test::cls(name); }
  static MetaAttributeRecord* attr(const char* c, const char* a) { return schema_test::attr(c, a); }

  // Changes, inside the caller's transaction.
  BdObjectKey make(const char* c, uint16_t id) {
    BdObjectKey k{};
    bd_service<BD_SVC_CREATE>(&k, cls(c));
    DateStamp stamp{0x2A000000u + id, id};
    BdValueOf<DATE_STAMP_SIZE> v{};
    bd_value_set(&v, VAL_TS, nullptr);
    v.null = 0;
    date_stamp_write(v.payload(), stamp);
    bd_service<BD_SVC_WRITE>(&k, cls(c)->unique_id(), &v);
    return k;
  }
  template <class T>
  void put(const BdObjectKey& o, const char* c, const char* a, const T& payload) {
    MetaAttributeRecord* at = attr(c, a);
    BdValueRoom v{};
    bd_value_set(&v, at->type()->code(), &payload);
    bd_service<BD_SVC_WRITE>(&o, at, &v);
  }
  // A block value; the write takes the block's reference.
  void put_block(const BdObjectKey& o, const char* c, const char* a, const void* bytes, uint32_t size) {
    MmHandle h = 0;
    val_handle_from_bytes(&h, bytes, size);
    put(o, c, a, h);
  }
  void put_text(const BdObjectKey& o, const char* c, const char* a, const char* text) {
    put(o, c, a, val_text_new(text));
  }
  void put_link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target) {
    BdObjectKey v = target;
    bd_service<BD_SVC_WRITE>(&o, attr(c, a), &v);
  }

  // The sample: a project, two models, three value holders with every type
  // (one text block shared by two holders), a note and two words.
  void build_sample() {
    bd_trans_begin();
    BdObjectKey projet = make("projet", 1);
    put_text(projet, "projet", "nom", "Projet \xC9t\xE9");
    BdObjectKey m[2] = {make("modele", 2), make("modele", 3)};
    put_text(m[0], "modele", "nom", "M1");
    put_text(m[1], "modele", "nom", "M2");
    for (auto& k : m) put_link(k, "modele", "le_projet", projet);
    MmHandle shared = val_text_new("partag\xE9");
    for (uint16_t i = 0; i < 3; ++i) {
      BdObjectKey v = make("valeurs", static_cast<uint16_t>(10 + i));
      put_link(v, "valeurs", "le_modele", m[i % 2]);
      put(v, "valeurs", "v_uint", static_cast<uint16_t>(7 + i));
      put(v, "valeurs", "v_int", static_cast<int16_t>(-3 - i));
      put(v, "valeurs", "v_udint", static_cast<uint32_t>(70000 + i));
      put(v, "valeurs", "v_dint", static_cast<int32_t>(-70000 - i));
      if (i == 2) continue;  // the third holder keeps the rest null
      put(v, "valeurs", "v_bool", static_cast<uint16_t>(1));
      double d = 2.5 + i;
      put(v, "valeurs", "v_dreal", d);
      float r = 1.5f;
      uint8_t real[8] = {};
      std::memcpy(real, &r, 4);
      put(v, "valeurs", "v_real", real);
      put(v, "valeurs", "v_uchar", static_cast<uint8_t>('u'));
      put(v, "valeurs", "v_char", static_cast<uint8_t>('c'));
      mm_add_ref(shared);
      put(v, "valeurs", "v_chaine", shared);
      put_text(v, "valeurs", "v_ident", i ? "ID_B" : "ID_A");
      put_text(v, "valeurs", "v_texte", "ligne 1\r\nligne 2");
      DateTime when{1994, 3, 17, 14, 5, 9, 0};
      put(v, "valeurs", "v_date", when);
      put(v, "valeurs", "v_domaine", static_cast<uint32_t>(81000));
      const int32_t points[4] = {10, -20, 300, 40000};
      put_block(v, "valeurs", "v_hm", points, sizeof points);
      put_text(v, "valeurs", "v_nocase", "Casse");
      put_block(v, "valeurs", "v_print", "\x01\x02\x03", 3);
      put_text(v, "valeurs", "v_hier", "a\x7F" "b\x7F" "c");
      DatePacked packed = 0;
      date_pack(packed, when);
      put(v, "valeurs", "v_pkdate", packed);
      char code[] = "secret";
      val_scramble_text(code);
      put_block(v, "valeurs", "v_code", code, sizeof code);
      put(v, "valeurs", "v_cle", static_cast<uint32_t>(99));
      put(v, "valeurs", "cadre_g", static_cast<int32_t>(10));
      put(v, "valeurs", "cadre_b", static_cast<int32_t>(20));
      put(v, "valeurs", "cadre_d", static_cast<int32_t>(30));
      put(v, "valeurs", "cadre_h", static_cast<int32_t>(40));
      put(v, "valeurs", "point_x", static_cast<int32_t>(5));
      put(v, "valeurs", "point_y", static_cast<int32_t>(-7));
      if (i == 0) {
        BdObjectKey note = make("note", 20);
        put_text(note, "note", "contenu", "une note");
        put_link(note, "note", "les_valeurs", v);
      }
    }
    mm_release(shared, 0);
    BdObjectKey mot = make("mot", 30);
    put_text(mot, "mot", "nom", "mot");
    bd_trans_end();
  }

  // Every object of the current base, class by class in extent order.
  std::string dump() {
    std::string out;
    for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
      const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
      BdIter it;
      BdObjectKey o{};
      bd_iter_open(&it, BD_IT_SCAN, nullptr, c, &o);
      while (bd_iter_next(&it)) out += dump_object(c, o);
      bd_iter_close(&it);
    }
    return out;
  }
  std::string dump_object(const MetaClassRecord* c, const BdObjectKey& o) {
    std::string out = c->name();
    MetaList<MetaAttributeRecord> attrs = c->attributes();
    for (uint16_t k = 0; k < attrs.size(); ++k) {
      const MetaAttributeRecord* a = attrs[k];
      out += std::string(" ") + a->name() + "=";
      if (!bd_attr_stored(a)) {
        out += "[" + std::to_string(bd_count_related(&o, a, nullptr, nullptr)) + "]";
        continue;
      }
      BdValueRoom v{};
      bd_attr_read_raw(&o, a, &v);
      if (v.null) {
        out += "-";
      } else if (a->type()->is_link()) {
        out += "@" + std::string(bd_obj_class(&v)->name()) + ":" + id_text(&v);
      } else if (a->type()->by_reference()) {
        MmHandle h = bd_key_handle(&v);
        out += "'" + escaped(mm_deref_as<const uint8_t>(h, 0), mm_size(h)) + "'x" + std::to_string(mm_ref_count(h));
      } else {
        out += escaped(v.payload(), a->type()->width());
      }
    }
    return out + "\n";
  }
  static std::string id_text(const BdValue* key) {
    char text[32];
    DateStamp s = *bd_obj_unique_id(key);
    std::snprintf(text, sizeof text, "%08X.%u", s.date, s.sequence);
    return text;
  }
  static std::string escaped(const uint8_t* p, uint32_t n) {
    std::string s;
    char hex[8];
    for (uint32_t i = 0; i < n; ++i) {
      if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\' && p[i] != '\'') {
        s += static_cast<char>(p[i]);
      } else {
        std::snprintf(hex, sizeof hex, "\\%02X", p[i]);
        s += hex;
      }
    }
    return s;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A dump as it loads: values of the key type CLE are saved but never loaded.
  static std::string without_cle(std::string d) {
    const std::string cle = "v_cle=c\\00\\00\\00";
    for (size_t at; (at = d.find(cle)) != std::string::npos;) d.replace(at, cle.size(), "v_cle=-");
    return d;
  }

  // Documents.
  uint16_t save(const std::string& name, DocHook hook = nullptr, uintptr_t arg = 0) {
    FileRef f = file_from_path(in_dir(name).c_str());
    DocSaveContext context{hook, arg};
    uint16_t saved = doc_save(&f, DOC_LIST_MODEL_21, doc_appl_write_password, 0, &context);
    file_free(f);
    return saved;
  }
  MmHandle load(const std::string& name, DocLoadContext* context = nullptr) {
    FileRef f = file_from_path(in_dir(name).c_str());
    MmHandle base = doc_load(f, 0, doc_test::kProductString, image_test::kModelLists, doc_appl_read_password, 0,
                             context);
    file_free(f);
    return base;
  }
  // A document of fixture/image, loaded from where it lies.
  MmHandle load_fixture(const std::string& name) {
    write_text(name, image_test::slurp(std::string(QUILL_TEST_DATA) + "/fixture/image/" + name));
    return load(name);
  }
  // The dump of another base, the current one restored after.
  std::string dump_of(MmHandle base) {
    MmHandle was = bd_base_select(base);
    std::string d = dump();
    bd_base_select(was);
    return d;
  }

  const pl::ResDirectory* previous_resources_ = nullptr;
  MmHandle schema_ = 0;
  MmHandle base_ = 0;
};
