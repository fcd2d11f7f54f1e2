// Lookups of the current schema's classes and attributes by name for tests:
// a name the schema lacks fails the test that asked, and answers null.
#pragma once

#include <gtest/gtest.h>

#include "objectdb/meta.h"

namespace schema_test {

inline MetaClassRecord* cls(const char* name) {
  MetaClassRecord* c = bd_class_by_name(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

inline MetaAttributeRecord* attr(const char* c, const char* a) {
  MetaAttributeRecord* r = bd_class_attr_by_name(cls(c), a);
  EXPECT_NE(r, nullptr) << c << "." << a;
  return r;
}

}  // namespace schema_test
