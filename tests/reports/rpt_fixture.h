// The reports' test desktop: the window manager's desktop with the database
// and the screen engine in the module table, the program's own resources
// and compiled tables, one base open with its commit checks off, the printer
// drivers of a WIN.INI of the test's own writing into a folder of the test's
// own, and alerts answered and counted instead of shown. A small model is
// built on request: a project with two representations, entities with
// attributes and comments, and graphical representations of which one is
// selected.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "objectdb/value.h"
#include "reports/rpt.h"
#include "tests/objectdb/schema_lookup.h"
#include "tests/windowing/win_fixture.h"

namespace rpt_test {

using schema_test::attr;
using schema_test::cls;

struct Model {
  BdObjectKey project{}, model{}, representation{}, other_representation{};
  std::vector<BdObjectKey> entities;  // of the representation, in creation order
  std::vector<BdObjectKey> commons;   // their ent_ass parts
  BdObjectKey foreign_entity{};       // of the other representation
  std::vector<BdObjectKey> graphics;  // rep_graphique of entities 0 and 1; 0 is selected
  BdObjectKey amount{}, text{};       // the domains of the attributes "code" and "label"
};

class ReportDesk : public win_test::Desktop {
 public:
  static inline int alerts = 0;  // alerts answered since SetUp

 protected:
  void SetUp() override;
  void TearDown() override;

  // Occurrences (on the program thread, each write its own transaction).
  BdObjectKey make(const char* class_name);
  void set_text(const BdObjectKey& o, const char* c, const char* a, const char* text);
  void set_number(const BdObjectKey& o, const char* c, const char* a, uint16_t n);
  void set_link(const BdObjectKey& o, const char* c, const char* a, const BdObjectKey& target);
  void write(const BdObjectKey& o, const char* c, const char* a, const void* payload);
  // An entity named name of the representation, its attributes (name,
  // sequence) and its comment; its ent_ass part in *common. An attribute
  // named "code" takes the domain amount_ (8 digits, 2 decimals), "label"
  // the domain text_ (30 characters), when build_model made them.
  BdObjectKey entity(BdObjectKey* common, const BdObjectKey& representation, const char* name,
                     const std::vector<std::pair<const char*, uint16_t>>& attributes, const char* comment);
  // The model described above, with `count` entities named "E1" ...
  Model build_model(int count);

  // A new record on the model's representation (centimetres), and freeing it.
  RptParameters* record(const Model& m);
  // Prints only the concept of the class with the named descriptors (all when empty).
  static void print_only(RptParameters* r, const char* class_name, std::vector<std::string> descriptors,
                         bool columns = false);

  std::filesystem::path dir;  // the test's folder; out/ receives printed documents
  BdObjectKey amount_{}, text_{};
  std::vector<std::string> printed() const;  // the files in out/, sorted
  MmHandle base_ = 0;
};

// The desk with the model of three entities and a new record on it.
class ModelReport : public ReportDesk {
 protected:
  void SetUp() override;
  void TearDown() override;
  Model model;
  RptParameters* r = nullptr;
};

std::string read_file(const std::filesystem::path& p);
// Compares bytes with tests/reports/golden/<name> (QUILL_UPDATE_GOLDEN=1 writes it).
void expect_golden(const std::string& name, const std::string& bytes);

}  // namespace rpt_test
