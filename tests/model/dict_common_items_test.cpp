// The common items generator: which sources it takes, linking to an
// existing item or numbering a new one, and the "GEN_ITM" report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/mm.h"
#include "model/dict_struct.h"
#include "model/dict_tools.h"
#include "model/mod_util.h"
#include "tests/model/model_fixture.h"

namespace model_test {
namespace {

// Runs the common items generator over a small model's attributes or a project's data elements,
// and checks its report and the links it leaves behind. The fixture commits the objects first;
// generate then prepares a context, gathers the sources, runs over them and returns the report as
// text. Runs within one test build on each other, because the links made by one decide which
// sources a later partial run takes and which names are already used.
class CommonItems : public ModelDesk {
 protected:
  // A model of project "Sales" with an entity "Customer" holding the
  // attributes "Name" (length 30) and "NAME", and a relationship "Order"
  // holding "Date".
  void SetUp() override {
    ModelDesk::SetUp();
    work([&] {
      ASSERT_EQ(transaction([&] {
        project_ = create("projet");
        text(&project_, "projet", "nom", "Sales");
        model_ = create("repres_quills");
        link(&model_, "repres_quills", "le_projet", &project_);
        BdObjectKey customer = entity("Customer"), order = entity("Order");
        a_[0] = attribute(customer, "Name");
        // Only this attribute gets a length, so a 30 found on the shared item must have been
        // copied from it.
        number(&a_[0], "attribut", "longueur", 30);
        a_[1] = attribute(customer, "NAME");
        a_[2] = attribute(order, "Date");
      }), 0);
    });
  }
  BdObjectKey entity(const char* name) {
    BdObjectKey e = create("ent_ass");
    link(&e, "ent_ass", "le_repres_quills", &model_);
    text(&e, "ent_ass", "nom", name);
    return e;
  }
  // The attribute is linked to its owner and also directly to the model, which is the object
  // generate passes as its source.
  BdObjectKey attribute(const BdObjectKey& owner, const char* name) {
    BdObjectKey a = create("attribut");
    link(&a, "attribut", "le_ent_ass", &owner);
    link(&a, "attribut", "le_repres_quills", &model_);
    text(&a, "attribut", "nom", name);
    return a;
  }
  // Runs the generation over the model's attributes; answers the report.
  std::string generate(uint16_t complete, uint16_t link_only, uint16_t report_only,
                       uint16_t kind = GEN_ITEMS_ATTRIBUTES) {
    // Attributes are gathered from the model, the other kind of source from the project.
    const BdObjectKey& source = kind == GEN_ITEMS_ATTRIBUTES ? model_ : project_;
    StrmStream s;
    EXPECT_EQ(strm_open(s, STRM_KIND_MEMORY, 0, {}, nullptr), STRM_OK);
    GenItemsContext c{};
    gen_common_items_context(&c, &source, kind);
    // The options are set after the context is prepared, so the preparation cannot overwrite them.
    c.complete = complete;
    c.link_only = link_only;
    c.report_only = report_only;
    c.report = &s;
    EXPECT_EQ(err_catch([&] { gen_common_items_run(gen_common_items_sources(&source, kind), c); }), 0);
    StrmHandover out;
    strm_close(s, &out);
    // Closing the stream hands its text over as a handle. The text is copied before the handle is
    // released, and no handle gives an empty report.
    std::string text = out.text ? static_cast<const char*>(mm_deref(out.text, 0)) : "";
    if (out.text) mm_release(out.text, 0);
    return text;
  }
  std::string item_of(const BdObjectKey& a) {
    BdValueRoom i{};
    mod_read(&a, mod_attr("attribut", "le_item_commun"), &i);
    return i.null ? "<none>" : read_text(&i, "item_commun", "nom");
  }
  size_t item_count() { return mod_related(&project_, mod_attr("projet", "les_item_commun")).size(); }

  BdObjectKey project_{}, model_{}, a_[3]{};
};

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that cannot
// be opened gives an empty string and the comparison fails.
std::string golden(const char* name) {
  std::ifstream in(std::string(QUILL_TEST_DATA) + "/golden/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(CommonItems, AReportOnlyRunWritesTheFullReportAndChangesNothing) {
  // The clock is fixed so that any date in the report agrees with the stored text.
  set_clock(2026, 3, 14, 9);
  work([&] {
    std::string report = generate(0, 0, 1);
    if (std::getenv("QUILL_UPDATE_GOLDEN")) {
      // The temporary stream is closed at the end of this statement, so the comparison below
      // already reads the new file and agrees with it.
      std::ofstream(std::string(QUILL_TEST_DATA) + "/golden/GEN_ITM.txt", std::ios::binary) << report;
    }
    EXPECT_EQ(report, golden("GEN_ITM.txt"));
    EXPECT_EQ(item_count(), 0u);
    for (const BdObjectKey& a : a_) EXPECT_EQ(item_of(a), "<none>");
  });
}

TEST_F(CommonItems, LinkOnlyJoinsNamesAlikeAndOtherwiseTheSecondIsNumbered) {
  work([&] {
    // Name creates an item, NAME joins it and Date creates another: three attributes, two items.
    generate(0, 1, 0);
    EXPECT_EQ(item_of(a_[0]), "Name");
    EXPECT_EQ(item_of(a_[1]), "Name") << "named alike ignoring case";
    EXPECT_EQ(item_of(a_[2]), "Date");
    EXPECT_EQ(item_count(), 2u);
    BdValueRoom item{};
    mod_read(&a_[0], mod_attr("attribut", "le_item_commun"), &item);
    EXPECT_EQ(read_number(&item, "item_commun", "longueur"), 30) << "the length is copied";

    EXPECT_EQ(generate(0, 0, 0).find("Yes"), std::string::npos) << "a partial run skips linked sources";
    EXPECT_EQ(item_count(), 2u);

    std::string report = generate(1, 0, 0);
    // The two items from the first run stay and three are added. "Name" is taken, so the first
    // becomes Name.1; NAME then clashes with both, ignoring case, and becomes NAME.2.
    EXPECT_EQ(item_count(), 5u) << "a complete run makes a new item for every source";
    EXPECT_EQ(item_of(a_[0]), "Name.1");
    EXPECT_EQ(item_of(a_[1]), "NAME.2");
    EXPECT_NE(report.find("NAME.2\tYes, Ext N:\tCustomer/NAME"), std::string::npos) << report;
  });
}

// A data element is designated by its hierarchical name in display form:
// its parts joined by "/", the members' kinds left out.
TEST_F(CommonItems, ADataElementIsReportedByItsHierarchicalName) {
  work([&] {
    ASSERT_EQ(transaction([&] {
                BdObjectKey s{}, root{}, customer{}, name{};
                dict_create_structure_if_missing(&project_, "ORDER", &s);
                dict_ensure_root_node(&s, &root);
                ASSERT_EQ(dict_add_member(&project_, &root, 10, "CUSTOMER", DICT_KIND_SUBSTRUCTURE, &customer), 1);
                BdValueRoom node{};
                // Adding CUSTOMER answers the substructure, but members are added under a node, so
                // its node is read first and NAME goes below that.
                mod_read(&customer, mod_attr("sous_struct", "le_noeud_struct"), &node);
                ASSERT_FALSE(node.null);
                ASSERT_EQ(dict_add_member(&project_, &node, 10, "NAME", DICT_KIND_ELEMENT, &name), 1);
              }),
              0);
    std::string report = generate(0, 0, 1, GEN_ITEMS_DATA_ELEMENTS);
    EXPECT_NE(report.find("ORDER/CUSTOMER/NAME"), std::string::npos) << report;
    EXPECT_EQ(report.find("ORDER.2"), std::string::npos) << report;
  });
}

}  // namespace
}  // namespace model_test
