// File > Clone: the copy opens with new ids and "(CLONE)" after its version;
// the open model stays exactly as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/val_util.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_password.h"
#include "shell/shell_services.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/win.h"

namespace shell_test {
namespace {

namespace fs = std::filesystem;

// What must not change in the open model, and what the clone must change.
struct Snapshot {
  // The order is fixed by snapshot(): index 0 is the project, which a clone keeps, and the later
  // entries are expected to change.
  std::vector<std::string> ids;  // of project, represent, model and diagram
  uint32_t date_created = 0;
  std::string version;
  uint32_t changes = 0;
  uint16_t modified = 0;

  // Memberwise comparison, so one EXPECT_EQ covers the ids, creation date, version, change count
  // and modified flag. A field added to the struct joins that check by itself.
  bool operator==(const Snapshot&) const = default;
};

// The tests drive the Clone command through its dialogs, open the written file beside the
// original, and compare Snapshots of the two windows. Each view taken is released again by the
// code that took it.
class Clone : public Program {
 protected:
  // Takes the raw bytes of the stamp with an explicit length, because a zero byte among them must
  // not end the string. The result is meant for comparing, not for printing.
  static std::string id_of(const BdObjectKey& k) {
    const DateStamp* id = bd_obj_unique_id(&k);
    return std::string(reinterpret_cast<const char*>(id), DATE_STAMP_SIZE);
  }
  // Reads under the base of the view passed in, which matters once the original and its copy are
  // open together. The result holds copies only, so it stays valid after the view is released.
  Snapshot snapshot(MdocView* v) {
    ShellBaseScope scope(v->base);
    Snapshot s;
    BdObjectKey diagram = v->diagram_key;
    for (const BdObjectKey* k : {&v->project_key, &v->represent_key, &v->repres_key, &diagram})
      s.ids.push_back(id_of(*k));
    s.date_created = shell_read_number(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_DATE_CREATION), nullptr);
    char version[256] = "";
    shell_read_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_VERSION), version, sizeof version);
    s.version = version;
    s.changes = mdoc_change_count(v->base);
    s.modified = mdoc_is_modified(v);
    return s;
  }
  Snapshot snapshot_of_window(size_t i) {
    MdocView* v = mdoc_view_of_window(model_windows()[i]);
    Snapshot s = snapshot(v);
    mdoc_view_release(v);
    return s;
  }
  // Expects two modal steps in turn: the file dialog, then a closing message that must be
  // dismissed before another command is sent. A failed ASSERT returns from this helper only, so
  // the calling test still runs on.
  void clone_to(const std::string& name) {
    command(SHELL_CMD_CLONE);
    ASSERT_EQ(win_modal_depth(), 1u) << "the file dialog";
    answer_file_dialog(name);
    ASSERT_EQ(win_modal_depth(), 1u) << "the closing message";
    press(1);
    ASSERT_TRUE(fs::exists(scratch + "/" + name));
  }
  // Checks nothing after the dialog is answered, since a file with an Open password leaves another
  // dialog up instead of a new window. Callers assert the outcome they expect.
  void open(const std::string& name) {
    command(SHELL_CMD_OPEN);
    answer_file_dialog(name);
  }
};

TEST_F(Clone, TheCopyHasNewIdsAndVersionAndTheModelStaysAsItWas) {
  start();
  {
    // A change not yet saved: the model must stay modified, with the same count.
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_NOM), "Orders");
    mdoc_view_release(v);
  }
  // Taken after the unsaved rename, so the later comparison also proves that cloning neither saves
  // the model nor resets its change count.
  const Snapshot before = snapshot_of_window(0);
  ASSERT_EQ(before.modified, 1u);
  clone_to("orders.dqm");
  EXPECT_EQ(snapshot_of_window(0), before);

  open("orders.dqm");
  ASSERT_EQ(model_windows().size(), 2u);
  // The copy is found by its title, so the test doesn't depend on the order in which windows are
  // listed.
  size_t copy = text_of(model_windows()[0]).find("CLONE") != std::string::npos ? 0 : 1;
  EXPECT_EQ(text_of(model_windows()[copy]), "Project1 Orders 1.0 (CLONE)");
  Snapshot cloned = snapshot_of_window(copy);
  EXPECT_EQ(cloned.version, "1.0 (CLONE)");
  EXPECT_EQ(cloned.modified, 0u);
  ASSERT_EQ(cloned.ids.size(), before.ids.size());
  EXPECT_EQ(cloned.ids[0], before.ids[0]) << "the project keeps its id";
  // Starts at 1 because the project, at index 0, has just been checked to keep its id.
  for (size_t i = 1; i < cloned.ids.size(); ++i) EXPECT_NE(cloned.ids[i], before.ids[i]) << "object " << i;
  // The copies of ids that linked objects keep follow the new ids.
  MdocView* v = mdoc_view_of_window(model_windows()[copy]);
  ShellBaseScope scope(v->base);
  BdObjectKey diagram = v->diagram_key;
  struct Kept {
    const BdObjectKey* holder;
    const char* cls;
    const char* attr;
    const BdObjectKey* target;
  };
  // Each holder stores the id of its target as a value beside the real link. If cloning renewed
  // the target's id but not this value, the two would disagree: cle_represent in the model must
  // equal the new id of the representation.
  for (const Kept& k : {Kept{&v->repres_key, "repres_quills", "cle_represent", &v->represent_key},
                        Kept{&diagram, "diagramme", "cle_repres_quills", &v->repres_key}}) {
    BdValueRoom kept{};
    bd_op(bd_consulter, static_cast<const BdValue*>(k.holder),
          bd_class_attr_by_name(bd_class_by_name(k.cls), k.attr), static_cast<BdValue*>(&kept));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.payload()), DATE_STAMP_SIZE), id_of(*k.target)) << k.attr;
  }
  mdoc_view_release(v);
}

// The clone's version is an identifier: blanks at its ends go and inner
// runs of blanks become one.
TEST_F(Clone, TheNewVersionHasItsBlanksSqueezed) {
  start();
  {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    // One blank leads, three stand in the middle and one trails. The clone's version is then
    // expected as "2.0 beta (CLONE)", with single blanks throughout.
    shell_write_text(&v->represent_key, mdoc_attr(MDOC_A_REPRESENT_VERSION), " 2.0   beta ");
    mdoc_view_release(v);
  }
  clone_to("beta.dqm");
  open("beta.dqm");
  ASSERT_EQ(model_windows().size(), 2u);
  // Both windows are read and either may match, since the window order is not what this test is
  // about.
  std::vector<std::string> versions = {snapshot_of_window(0).version, snapshot_of_window(1).version};
  EXPECT_NE(std::find(versions.begin(), versions.end(), "2.0 beta (CLONE)"), versions.end())
      << versions[0] << " / " << versions[1];
}

TEST_F(Clone, ATakenVersionGetsANumberAndCancelWritesNothing) {
  start();
  {
    // Another model of the project already has the clone's version.
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    // The second representation, its role object and their links go into one transaction, so the
    // commit sees them complete. It must return 0, or the version would not be taken and the
    // numbering below would prove nothing.
    bd_trans_begin();
    BdObjectKey other = add("represent");
    BdObjectKey role = add("autre_repres");
    link(other, "represent", "le_projet", v->project_key);
    link(role, "autre_repres", "le_projet", v->project_key);
    link(role, "autre_repres", "le_represent", other);
    shell_write_text(&other, mdoc_attr(MDOC_A_REPRESENT_NOM), "Model1");
    shell_write_text(&other, mdoc_attr(MDOC_A_REPRESENT_VERSION), "1.0 (CLONE)");
    ASSERT_EQ(commit(), 0);
    mdoc_view_release(v);
  }
  // Cancelling comes first, while the scratch folder is still empty: is_empty then shows that no
  // file was left, and a modal depth of 0 that no closing message followed.
  command(SHELL_CMD_CLONE);
  press(2);  // Cancel in the file dialog
  EXPECT_EQ(win_modal_depth(), 0u);
  EXPECT_TRUE(fs::is_empty(scratch));

  clone_to("numbered.dqm");
  open("numbered.dqm");
  ASSERT_EQ(model_windows().size(), 2u);
  std::vector<std::string> versions = {snapshot_of_window(0).version, snapshot_of_window(1).version};
  // With "1.0 (CLONE)" taken, the number 1 goes directly after the closing bracket, without a
  // blank.
  EXPECT_NE(std::find(versions.begin(), versions.end(), "1.0 (CLONE)1"), versions.end());
}

TEST_F(Clone, TheCopyKeepsTheOpenPassword) {
  start();
  std::string stored;
  {
    MdocView* v = view();
    ShellBaseScope scope(v->base);
    char text[16] = "tiger";
    // Scrambles the buffer in place. The attribute receives the scrambled text, while the dialog
    // below is given the plain word.
    val_scramble_text(text);
    shell_write_text(&v->repres_key, mdoc_attr(MDOC_A_REPRES_QUILLS_MOT_PASSE_LEC), text);
    mdoc_view_release(v);
  }
  clone_to("locked.dqm");
  open("locked.dqm");
  ASSERT_EQ(win_modal_depth(), 1u) << "the Open password is asked";
  EXPECT_EQ(text_of(pl::GetDlgItem(pl::GetActiveWindow(), SHELL_PW_ID_TEXT)), "Enter the Open password");
  driver->type("tiger");
  press(SHELL_PW_ID_OK);
  // The second window shows that the copy accepted the original's password; until OK is pressed,
  // only the question is up.
  EXPECT_EQ(model_windows().size(), 2u);
}

}  // namespace
}  // namespace shell_test
