// Imported data structure lines: a file of parent and child lines becomes
// the project's structures when the import completes, the lines are
// consumed, and a line without a kind abandons the whole import.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/dict_struct.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "tests/transfer/trf_model.h"
#include "transfer/trf_export.h"
#include "transfer/trf_import.h"

namespace trf_test {
namespace {

// Takes structure lines through a full round trip. write_lines creates them, exports them and
// deletes them, import reads the file back with a fresh record of the same contents, and structure
// and names then look at what was built in the dictionary. The export and the import both take
// their record from lines_record, so the file's layout and the reader's expectation stay equal.
class StructureLines : public ModelTest {
 protected:
  BdObjectKey project() {
    BdObjectKey p{};
    shell_read_link(&model_, attr_of("repres_quills", "le_projet"), &p);
    return p;
  }
  // The record of the project and its structure lines, every field.
  TrfParameters lines_record() {
    TrfParameters r = defaults();
    r.model = model_;
    r.project = project();
    for (TrfConceptEntry& c : r.contents) {
      const char* n = c.cls->name();
      c.transferred = !std::strcmp(n, "projet") || !std::strcmp(n, "struct_ext");
      // Every field of struct_ext is flagged, while the other concepts keep only their keys and
      // names. Of those others only projet is transferred, so the flags have no effect elsewhere.
      for (TrfDescriptorEntry& d : c.descriptors)
        d.transferred = !std::strcmp(n, "struct_ext") || !std::strncmp(d.attribute->name(), "cle", 3) ||
                        !std::strcmp(d.attribute->name(), "nom");
    }
    return r;
  }
  // Writes the lines (parent, child, kind; kind 0 for none), exports them
  // and deletes them again, so that only the file holds them.
  void write_lines(const std::vector<std::tuple<const char*, const char*, uint16_t>>& lines, const char* file) {
    std::vector<BdObjectKey> made;
    bd_trans_begin();
    for (const auto& [parent, child, kind] : lines) {
      BdObjectKey l = add("struct_ext");
      BdObjectKey p = project();
      link(l, "struct_ext", "le_projet", p);
      // The line is added to made only further down, so the numbers run 1, 2, 3 in the order
      // given.
      shell_write_number(&l, attr_of("struct_ext", "numero"), static_cast<uint32_t>(made.size() + 1));
      shell_write_text(&l, attr_of("struct_ext", "pere_nom"), parent);
      shell_write_text(&l, attr_of("struct_ext", "fils_nom"), child);
      // Kind 0 leaves categorie unwritten instead of storing a zero.
      if (kind) shell_write_number(&l, attr_of("struct_ext", "categorie"), kind);
      made.push_back(l);
    }
    ASSERT_EQ(commit(), 0);
    TrfParameters r = lines_record();
    trf_export_write(&r, path(file).c_str());
    // The deletion needs its own transaction after the export, which must still find the lines in
    // the model.
    bd_trans_begin();
    for (const BdObjectKey& l : made) bd_op(bd_detruire, &l);
    ASSERT_EQ(commit(), 0);
  }
  // Returns the result of the import, 1 when it completes and 0 when it is abandoned. Alerts are
  // cleared first, so those left afterwards belong to this import.
  uint16_t import(const char* file) {
    alerts().clear();
    TrfParameters r = lines_record();
    return trf_import_run(&r, path(file).c_str(), path("Transfer.txt").c_str());
  }
  static std::vector<std::string> names(const BdValue* node) {
    std::vector<std::string> out;
    for (const BdObjectKey& m : dict_node_members(node)) out.push_back(mod_read_text(&m, attr_of("sous_struct", "nom")));
    return out;
  }
  // The key starts at zero and stays so when no structure has the name; callers detect that by a
  // null bd_obj_class. If several had the name, the last would be returned.
  BdObjectKey structure(const char* name) {
    BdObjectKey s{};
    bd_key_set(&s, 0);
    for (const BdObjectKey& o : mod_all(bd_class_by_name("structure")))
      if (mod_read_text(&o, attr_of("structure", "nom")) == name) s = o;
    return s;
  }
  static size_t lines_left() { return mod_all(bd_class_by_name("struct_ext")).size(); }
};

TEST_F(StructureLines, TheImportBuildsTheTreeOfItsLinesAndConsumesThem) {
  // LINE is a child in the first line and a parent in the second, so the tree is ORDER with LINE
  // and DATE, and NUMBER under LINE.
  write_lines({{"ORDER", "LINE", 2}, {"LINE", "NUMBER", 1}, {"ORDER", "DATE", 1}}, "lines.txt");
  ASSERT_EQ(lines_left(), 0u);
  ASSERT_EQ(import("lines.txt"), 1) << read_file(path("Transfer.txt"));
  EXPECT_TRUE(alerts().empty());
  BdObjectKey order = structure("ORDER");
  ASSERT_TRUE(bd_obj_class(&order));
  BdObjectKey root{};
  shell_read_link(&order, attr_of("structure", "le_noeud_struct"), &root);
  EXPECT_EQ(names(&root), (std::vector<std::string>{"LINE", "DATE"}));
  BdObjectKey line = dict_node_members(&root)[0];
  BdObjectKey own{};
  shell_read_link(&line, attr_of("sous_struct", "le_noeud_struct"), &own);
  EXPECT_EQ(names(&own), (std::vector<std::string>{"NUMBER"}));
  EXPECT_EQ(lines_left(), 0u) << "the lines are consumed";
}

TEST_F(StructureLines, ALineWithoutAKindAbandonsTheImport) {
  // The first line is complete and could build ORDER by itself, so the missing structure below
  // shows that the whole import is undone, not just the faulty line.
  write_lines({{"ORDER", "LINE", 2}, {"LINE", "NUMBER", 0}}, "nokind.txt");
  EXPECT_EQ(import("nokind.txt"), 0);
  BdObjectKey order = structure("ORDER");
  EXPECT_EQ(bd_obj_class(&order), nullptr);
  EXPECT_EQ(lines_left(), 0u) << "nothing of the import stays";
  ASSERT_FALSE(alerts().empty());
}

}  // namespace
}  // namespace trf_test
