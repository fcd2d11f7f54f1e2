// The Expert's test desktop: the whole program with the Expert bound into
// the shell, its first model window open, and a small builder of model
// fixtures through the database (entities, relationships, attributes and
// arcs, each step its own transaction unless the test opens one).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "graphics/geo.h"
#include "objectdb/value.h"
#include "shell/mdoc_view.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"

namespace exp_test {

// An entity or a relationship: its ent_ass and its role object.
struct Node {
  BdObjectKey ea;
  BdObjectKey role;
};

class ExpertProgram : public shell_test::Program {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the program (English texts unless said) and makes the first
  // model's base current.
  void start_model();
  const BdObjectKey& model() const { return view_->repres_key; }
  // Saves the model under a name of the test's folder, closes it and opens
  // it again; its base becomes current.
  void save_close_and_open(const char* name);
  // Saves the model under a name of the test's folder and closes it.
  void save_and_close(const char* name);
  // Lets go of the model's window and base (before a command that closes it),
  // and takes the first model window's again (after one that opened it).
  void release_model();
  void adopt_opened();
  MdocView* view() const { return view_; }

  // Building the model; each is one transaction unless one is open.
  Node entity(const char* name);
  Node relationship(const char* name);
  BdObjectKey attribute(const Node& owner, const char* name, bool identifier = false);
  BdObjectKey arc(const Node& entity, const Node& relationship, const char* min, const char* max,
                  bool identifier = false, const char* name = nullptr);
  BdObjectKey word(const char* name);
  // A generated model of n entities, built in one transaction: every
  // entity has a date; an even one has a name, an address and a number of
  // a customer of its own, an odd one a number of its own. Names are not
  // analysed yet; each is confirmed.
  std::vector<Node> generated_model(uint32_t n);
  // Such a model with relationships as a drawn model has them: 1.4 n
  // relationships "Rel" k, each joining entity k mod n, (0,N), with entity
  // 7k + 3 mod n, (1,1) for every fourth relationship and (0,N) otherwise
  // (2.8 n arcs), in one transaction.
  void related_model(uint32_t n);
  // Entity k of such a model with its attributes (one transaction unless one is open).
  Node generated_entity(uint32_t k);
  static std::string generated_name(const char* stem, uint32_t k);  // the stem and k in letters
  // Runs Analyze Names on the model without its scope dialog and closes
  // its progress window.
  void analyse_names();
  // Reading.
  static uint32_t number(const BdValue* o, const MetaAttributeRecord* a) { return exp_number(o, a); }
  static uint16_t flag(const BdValue* o, const MetaAttributeRecord* a) { return exp_bool(o, a); }
  // The model as people read it: entities with their attributes, then
  // relationships with their arcs, each in name order; "*" marks an
  // identifier attribute, "?" one that may be null, ",id" an identifier arc.
  std::string model_dump() const;
  // Writes in one transaction; the commit's error code.
  static ErrCode in_transaction(const std::function<void()>& f);
  // Starts work on the program's thread, from the frame's message loop;
  // it returns when the work is done or waits in a dialog it opened.
  void run_on_program(std::function<void()> work);
  // Writes the validator's report of the model to a file of the test's
  // folder; the number of faults it found.
  uint32_t validator_faults(const std::string& name);
  // The connectivities of the first entity's arcs to relationships that
  // reach the second (ent_ass keys), each as "min,max;".
  static std::string connectivities(const BdObjectKey& from, const BdObjectKey& to);
  // Selects exactly these rows of a multiple-selection list of the dialog
  // on top, as the user would.
  void select_rows(uint16_t list, std::initializer_list<int> rows);
  // The text of a dialog's control.
  static std::string control_text(pl::HWND dialog, int id);
  // The text of the alert on top; empty when none is.
  std::string alert_text() const;
  // A file of the test's folder, read back.
  std::string read(const std::string& name) const;

  // Binds the diagram editor: the model is drawn as it is made, and the
  // test ends with every diagram of the model checked (diagram_faults).
  void bind_diagram();
  // Diagrams (the diagram editor bound by the test). A further diagram of
  // the model; its view is made on first use.
  BdObjectKey add_diagram();
  // A symbol of the entity (its role object) over the box on the diagram.
  BdObjectKey draw_entity(const BdObjectKey& diagram, const Node& entity, GeoRect box);
  // What every diagram of the model draws: one line per object, in handle
  // order, with its place, its flags, what it draws and where an arc runs.
  std::string diagram_picture() const;
  // What is unsound on the model's diagrams, one line a fault: a
  // representation or a symbol drawing nothing live, or an arc symbol that
  // does not run between symbols of its own entity and relationship on its
  // own diagram. Empty when every diagram is sound.
  std::string diagram_faults() const;

 private:
  Node node(const char* role_class, const char* name);
  void dictionary();
  uint32_t arcs_ = 0;        // arcs named by the fixture
  uint32_t attributes_ = 0;  // attributes, each with its own sequence
  BdObjectKey domain_{}, item_{};  // null until the first attribute
  MdocView* view_ = nullptr;
  bool drawn_ = false;  // the diagram editor is bound
  std::unique_ptr<ShellBaseScope> scope_;
};

}  // namespace exp_test
