// The commit's checks on the program's own schema: a link is held to its
// cardinalities only, so an optional link left empty is no violation, while
// a value that may not be null still is.

#include <gtest/gtest.h>

#include "objectdb/integrity.h"
#include "objectdb/meta.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"

namespace shell_test {
namespace {

class SchemaRules : public Program {};

TEST_F(SchemaRules, AnOptionalLinkLeftEmptyIsNoViolation) {
  start();
  MdocView* v = view();
  ShellBaseScope scope(v->base);
  // An attribute of the model with no entity, domain or common item: each of
  // those links is 0..1.
  bd_trans_begin();
  BdObjectKey a = add("attribut");
  link(a, "attribut", "le_repres_quills", v->repres_key);
  shell_write_text(&a, bd_class_attr_by_name(bd_class_by_name("attribut"), "nom"), "CUSTOMER_NAME");
  EXPECT_EQ(commit(), 0);

  // A name that may not be null is still required.
  bd_trans_begin();
  BdObjectKey b = add("attribut");
  link(b, "attribut", "le_repres_quills", v->repres_key);
  EXPECT_EQ(err_catch(bd_trans_end), BD_ERR_VIOLATIONS);
  bool name_missing = false;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation x{};
    bd_violation_get(i, &x);
    EXPECT_EQ(x.code, BD_VIOL_NULL);
    EXPECT_FALSE(x.attribute && x.attribute->type()->is_link()) << x.attribute->name();
    name_missing = name_missing || (x.attribute && std::string(x.attribute->name()) == "nom");
  }
  EXPECT_TRUE(name_missing);
  mdoc_view_release(v);
}

}  // namespace
}  // namespace shell_test
