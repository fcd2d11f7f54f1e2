// The object database's test fixture: the memory manager, the fixture schema
// of tests/objectdb/fixture loaded as the current image with the value
// routines bound, and the store started on top of it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture_codes.h"
#include "foundation/mm.h"
#include "foundation/res_image.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/value.h"
#include "platform/resource.h"
#include "tests/objectdb/schema_lookup.h"

const pl::ResDirectory& fixture_resources();

namespace bd_test {

// 1034 when the handle names no block any more, else 0.
inline ErrCode handle_gone(MmHandle h) {
  return err_catch([&] { mm_size(h); });
}

class BdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    res_image_module_init();
    previous_ = pl::resource_install(&fixture_resources());
    bd_store_init();
    schema_ = res_image_load(RES_HEADER_ID, bd_value_routine, nullptr);
  }
  void TearDown() override {
    bd_store_term();
    res_image_module_term();
    pl::resource_install(previous_);
    mm_module_term();
  }

  static MetaClassRecord* cls(const char* name) { return schema_test::cls(name); }
  static MetaAttributeRecord* attr(const char* c, const char* a) { return schema_test::attr(c, a); }

  // A new object of the class.
  BdObjectKey add(const char* class_name) {
    BdObjectKey k{};
    bd_obj_create(&k, cls(class_name));
    return k;
  }
  // Writes a text (the write takes the block's reference).
  void set_text(const BdObjectKey& o, const char* c, const char* a, const char* text) {
    MetaAttributeRecord* at = attr(c, a);
    BdValueRoom v{};
    MmHandle h = val_text_new(text);
    bd_value_set(&v, at->type()->code(), &h);
    bd_attr_write(&o, at, &v);
  }
  std::string text(const BdObjectKey& o, const char* c, const char* a) {
    BdValueRoom v{};
    bd_attr_read_raw(&o, attr(c, a), &v);
    if (v.null) return "<null>";
    MmHandle h;
    std::memcpy(&h, v.payload(), sizeof h);
    return static_cast<const char*>(mm_deref(h, 0));
  }
  void link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target) {
    BdObjectKey v = target;
    bd_attr_write(&o, attr(c, a), &v);
  }
  void unlink(const BdObjectKey& o, const char* c, const char* a) {
    BdObjectKey v{};
    bd_key_set(&v, 0);
    bd_attr_write(&o, attr(c, a), &v);
  }
  MmHandle target(const BdObjectKey& o, const char* c, const char* a) {
    BdObjectKey v{};
    bd_attr_read_raw(&o, attr(c, a), &v);
    return bd_key_handle(&v);
  }
  uint32_t related(const BdObjectKey& o, const char* c, const char* a) {
    return bd_count_related(&o, attr(c, a), nullptr, nullptr);
  }
  uint32_t extent(const char* c) { return bd_count_related(nullptr, nullptr, cls(c), nullptr); }

  const pl::ResDirectory* previous_ = nullptr;
  MmHandle schema_ = 0;
};

}  // namespace bd_test
