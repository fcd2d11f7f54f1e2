// The update engine on the whole program: two repository bases made from a
// model's project, changed apart, then evaluated and updated one from the
// other; the report is compared with a golden file whose date and elapsed
// time lines are masked.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/date.h"
#include "foundation/file.h"
#include "objectdb/base.h"
#include "objectdb/doc.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "graphics/gp.h"
#include "objectdb/trigger.h"
#include "windowing/alert.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "tests/expert/exp_fixture.h"
#include "tests/foundation/clock_fixture.h"
#include "tests/repository/repo_fixture.h"
#include "windowing/prog.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"
#include "windowing/win.h"

namespace repo_test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Copying the stream's buffer takes the text with its "\r\n" line ends, which some tests look
  // for. A file that cannot be opened reads as an empty string.
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report with its date and elapsed-time lines masked, line ends as "\n".
std::string masked(const std::string& text) {
  std::stringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    // getline stops at "\n" and leaves the "\r" of a Windows line end in the line, so it is taken
    // off before the line is compared or copied.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind with position 0 tests the start of the line alone; a "Date: " further in is kept, so
    // it still counts in the comparison.
    if (line.rfind("Date: ", 0) == 0) line = "Date: #";
    if (line.rfind("Elapsed time: ", 0) == 0) line = "Elapsed time: #";
    out += line + "\n";
  }
  return out;
}

void expect_golden(const std::string& report, const std::string& name) {
  std::string path = std::string(QUILL_TEST_DATA) + "/golden/" + name;
  // With the variable set, the golden file is written and nothing is compared. What is stored is
  // already masked, so the comparison below masks just the new report.
  if (std::getenv("QUILL_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << masked(report);
    return;
  }
  EXPECT_EQ(masked(report), read_file(path)) << "the report differs from " << path;
}

BdObjectKey first(const char* cls) {
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, repo_class(cls), &o);
  // The cursor was opened on the address of o and a fetch fills it. When the class has no object
  // in the current base, the key is marked null and the caller gets a null object.
  if (!bd_cursor_fetch(c)) o.null = 1;
  bd_cursor_close(c);
  return o;
}

std::string name_of(const BdObjectKey& o, const char* cls) {
  char text[VAL_TEXT_BUFFER] = "";
  shell_read_text(&o, repo_attr(cls, "nom"), text, sizeof text);
  return text;
}

// Gives an object a key made from a small number. The same number used in two bases gives the same
// key, and that is how the tests make an object of the source and one of the target count as the
// same: component 10 here is component 10 there.
void write_stamp(const BdObjectKey& o, const char* cls, uint16_t sequence) {
  BdValueRoom value{};
  uint8_t payload[DATE_STAMP_SIZE];
  date_stamp_write(payload, repo_fixed_stamp(sequence));
  bd_value_set(&value, VAL_TS, payload);
  bd_op(bd_modifier, static_cast<const BdValue*>(&o), repo_attr(cls, "cle"), static_cast<const BdValue*>(&value));
}

class Update : public exp_test::ExpertProgram {
 protected:
  void SetUp() override {
    ExpertProgram::SetUp();
    repo_bind_shell();
    start_model();
    // The model holds exactly one entity with one attribute. The test that updates a repository
    // from the model counts on this: it expects one component and one characteristic.
    attribute(entity("Customer"), "Name");
    model_ = view()->base;
    // The context is made on the program's thread, where the runs use it later; the test keeps the
    // pointer to set options and read them back.
    run_on_program([] { upd_context_create(); });
    context_ = upd_context();
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    for (MmHandle d : documents_) repo_doc_destroy(d);
    // The documents are gone by now, and a base may have been closed already, so each one is asked
    // whether it is still open before it is closed.
    for (MmHandle b : bases_)
      if (shell_base_is_open(b)) bd_service<BD_SVC_BASE_CLOSE>(b);
    // The parent's teardown starts with the model's base as the current one, as its setup left it.
    if (shell_base_is_open(model_)) bd_base_select(model_);
    ExpertProgram::TearDown();
  }
  // A base holding a copy of the model's project.
  // When a file name is given, the base is the repository document of that
  // file, as an opened repository is, so that reports name it.
  MmHandle repository(const char* file_name = nullptr) {
    // The calls below work on the current base, which is the new one until the model's base is
    // selected again at the end.
    MmHandle base = bd_service<BD_SVC_BASE_OPEN>(static_cast<uint32_t>(shell_current_desc->table_image));
    bases_.push_back(base);
    if (file_name)
      documents_.push_back(repo_doc_create(0, base, file_from_path((scratch + "/" + file_name).c_str()), 0, 0,
                                           REPO_KIND_DICTIONARY));
    bd_trans_begin();
    // Both repositories of a test are copied from the same model, so they hold the same project
    // and the engine can match their contents.
    mdoc_copy_projects(model_, base);
    bd_trans_end();
    // An outside representation: the update merges its components.
    bd_trans_begin();
    BdObjectKey represent = add("represent");
    // The numbers 40 and 41 are the same in each base made here, so the representations of source
    // and target match by key, and so do their roles.
    write_stamp(represent, "represent", 40);
    link(represent, "represent", "le_projet", first("projet"));
    shell_write_text(&represent, repo_attr("represent", "nom"), "Orders");
    BdObjectKey role = add("autre_repres");
    write_stamp(role, "autre_repres", 41);
    link(represent, "represent", "le_role", role);
    EXPECT_EQ(commit(), 0);
    // The steps that built the base are dropped from the log, so they cannot be undone and are not
    // mistaken for later changes.
    bd_service<BD_SVC_LOG_CLEAR>();
    bd_base_select(model_);
    return base;
  }
  // A characteristic of a component of the current base, inside its transaction.
  static void characteristic(const BdObjectKey& component, uint16_t key, const char* name, uint32_t sequence) {
    BdObjectKey ch = add("caract");
    write_stamp(ch, "caract", key);
    link(ch, "caract", "le_projet", first("projet"));
    link(ch, "caract", "le_composante", component);
    shell_write_text(&ch, repo_attr("caract", "nom"), name);
    // The sequence is the characteristic's place in its component. Two characteristics of one
    // component with the same sequence collide, which the test on duplicate identifiers uses.
    shell_write_number(&ch, repo_attr("caract", "sequence"), sequence);
  }
  // A characteristic added to the first component of a base.
  void characteristic(MmHandle base, uint16_t key, const char* name, uint32_t sequence) {
    ShellBaseScope scope(base);
    bd_trans_begin();
    // The characteristic goes to the component the cursor finds first, so a component must have
    // been added before. Tests that need a particular one add it first.
    characteristic(first("composante"), key, name, sequence);
    ASSERT_EQ(commit(), 0);
  }
  // A product component with one characteristic, under the entity category.
  void component(MmHandle base, uint16_t key, const char* name, const char* name_of_characteristic, uint16_t ckey) {
    ShellBaseScope scope(base);
    bd_trans_begin();
    BdObjectKey project = first("projet");
    BdObjectKey category{};
    repo_categ_comp_get(project, &category, 71500, 22722, 1);
    BdObjectKey c = add("composante");
    write_stamp(c, "composante", key);
    link(c, "composante", "le_projet", project);
    link(c, "composante", "le_categ_comp", category);
    // The component belongs to the outside representation made by repository(), whose components
    // the update merges: what the target has beyond the source is kept.
    link(c, "composante", "le_represent", first("represent"));
    shell_write_text(&c, repo_attr("composante", "nom"), name);
    // The characteristic joins the component's own transaction, so both are committed together. It
    // takes sequence 1, which leaves 2 free for those the tests add later.
    if (name_of_characteristic) characteristic(c, ckey, name_of_characteristic, 1);
    ASSERT_EQ(commit(), 0);
  }
  // A named object of the current base's project, inside its transaction.
  static BdObjectKey project_object(const char* cls, uint16_t key, const char* name) {
    BdObjectKey o = add(cls);
    write_stamp(o, cls, key);
    link(o, cls, "le_projet", first("projet"));
    shell_write_text(&o, repo_attr(cls, "nom"), name);
    return o;
  }
  // A user-defined field of the domains, and a value of it for a domain.
  void field(MmHandle base, uint16_t key, const char* name) {
    ShellBaseScope scope(base);
    bd_trans_begin();
    BdObjectKey f = project_object("caracter_cplt", key, name);
    // The field is tied to domains by the number of their class.
    shell_write_number(&f, repo_attr("caracter_cplt", "no_composante"), repo_class("domaine")->code());
    // The key number serves as the sequence too, so fields 80 and 83 get different places without
    // another parameter.
    shell_write_number(&f, repo_attr("caracter_cplt", "sequence"), key);
    ASSERT_EQ(commit(), 0);
  }
  void value(MmHandle base, uint16_t key, uint16_t field_key, const char* text) {
    ShellBaseScope scope(base);
    bd_trans_begin();
    BdObjectKey f = repo_no_object(), project = first("projet");
    // The field is found by reading the key of each field of the project and comparing the
    // sequence in its stamp with the number it was made with. For value(target, 82, 83, "Audit"),
    // field 83 is taken, which is "Reviewer". Without a match f stays the null object it started
    // as.
    for (const BdObjectKey& c : shell_related(&project, repo_attr("projet", "les_caracter_cplt"))) {
      BdValueRoom held{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&c), repo_attr("caracter_cplt", "cle"), static_cast<BdValue*>(&held));
      if (date_stamp_read(held.payload()).sequence == field_key) f = c;
    }
    BdObjectKey v = add("val_car_cplt");
    write_stamp(v, "val_car_cplt", key);
    link(v, "val_car_cplt", "le_projet", first("projet"));
    link(v, "val_car_cplt", "le_caracter_cplt", f);
    // The value is attached to the first domain of the base, so a domain has to exist before this
    // is called.
    link(v, "val_car_cplt", "le_choix", first("domaine"));
    shell_write_text(&v, repo_attr("val_car_cplt", "valeur"), text);
    ASSERT_EQ(commit(), 0);
  }
  static std::string text_of_value(const BdObjectKey& v) {
    char text[VAL_TEXT_BUFFER] = "";
    shell_read_text(&v, repo_attr("val_car_cplt", "valeur"), text, sizeof text);
    return text;
  }
  void domain(MmHandle base, uint16_t key, const char* name) {
    ShellBaseScope scope(base);
    bd_trans_begin();
    project_object("domaine", key, name);
    ASSERT_EQ(commit(), 0);
  }
  // Saves the base to a file and answers its bytes. Equal strings before and after a run show that
  // the base is unchanged, which covers more than comparing chosen attributes would. The tests use
  // different file names for the two saves, so neither overwrites the other.
  std::string saved(MmHandle base, const std::string& name) {
    ShellBaseScope scope(base);
    FileRef file = file_from_path((scratch + "/" + name).c_str());
    EXPECT_EQ(doc_save(&file, DOC_LIST_DICTIONARY_21, doc_appl_write_password, 0, nullptr), 1u);
    file_free(file);
    return read_file(scratch + "/" + name);
  }
  // Runs the engine on the program thread, answering its report's file
  // dialog and its closing message; answers the run's error.
  ErrCode run(MmHandle source, MmHandle target, uint8_t direction, uint8_t mode, const std::string& report,
              std::function<void()> during = nullptr) {
    context_->source = source;
    context_->target = target;
    context_->options.direction = direction;
    // The result is a member because the run is still going on when run_on_program returns: the
    // engine waits in its file dialog, which is answered further down. A mode captured by value is
    // valid that long too.
    code_ = 0;
    run_on_program([this, mode] {
      // An error raised inside the engine is turned into a code, so a cancelled run comes back as
      // PROG_E_CANCELLED instead of leaving the program's thread.
      code_ = err_catch([&] {
        // The report is opened before the run, and its file dialog is the first thing that waits
        // for an answer.
        upd_report_open(context_->report, mode);
        upd_run(context_, mode);
      });
    });
    answer_file_dialog(report);
    if (during) during();
    if (win_modal_depth() == 1) press(1);  // the closing message
    return code_;
  }
  // The stamps the target's triggers write do not move between runs.
  MovedClock clock_{DateTime{2024, 3, 1, 9, 0, 0, 0}};
  MmHandle model_ = 0;
  UpdContext* context_ = nullptr;
  ErrCode code_ = 0;
  std::vector<MmHandle> bases_;
  std::vector<MmHandle> documents_;  // repository documents, destroyed before the bases
};

TEST_F(Update, TheStepsOfTheProgressBarsAndTheCollationOfNames) {
  struct Case {
    uint32_t count;
    uint16_t step;
  } steps[] = {{0, 15}, {100, 15}, {101, 10}, {250, 10}, {251, 5}, {500, 5}, {501, 1}, {100000, 1}};
  // The counts stand on both sides of each limit: 100 still steps by 15 and 101 by 10, 250 by 10
  // and 251 by 5, 500 by 5 and 501 by 1. The upper limit belongs to the larger step.
  for (const Case& c : steps) EXPECT_EQ(upd_progress_step(c.count), c.step) << c.count;
  struct Names {
    const char* a;
    const char* b;
    int16_t order;
  } names[] = {{"A/B", "a;b", 0}, {"Customer", "customer", 0}, {"Cust", "Customer", -1}, {"B", "A", 1}, {"", "", 0}};
  for (const Names& n : names) {
    // Case makes no difference, "/" and ";" compare equal, and a name that is the beginning of
    // another comes before it.
    EXPECT_EQ(upd_name_compare(n.a, n.b), n.order) << n.a << " against " << n.b;
    // Swapping the names must turn the sign, so the order can be relied on whichever base a name
    // comes from.
    EXPECT_EQ(upd_name_compare(n.b, n.a), -n.order) << n.b << " against " << n.a;
  }
}

TEST_F(Update, TheRulesOfCommentsKeysAndPasswords) {
  const UpdCapability* notice = upd_capability_of(repo_attr("composante", "notice"));
  ASSERT_NE(notice, nullptr);
  // The mask holds three flags and the result must be zero, so not one of them may be set.
  EXPECT_FALSE(notice->flags & (UPD_C_TRANSFERABLE | UPD_C_WRITE_ADD | UPD_C_WRITE_MODIFY)) << "comments are off";
  EXPECT_FALSE(upd_capability_of(repo_attr("projet", "mot_passe_lec"))->flags & UPD_C_WRITE_MODIFY);
  EXPECT_FALSE(upd_capability_of(repo_attr("repres_quills", "mot_passe_maj"))->flags & UPD_C_WRITE_MODIFY);
  EXPECT_TRUE(upd_capability_of(repo_attr("domaine", "cle"))->flags & UPD_C_WRITE_MODIFY) << "keys rewritten";
  UpdDescriptorSet set{};
  set.set(48);
  set.set(60);
  EXPECT_FALSE(set.any()) << "bit numbers from 48 on never enter a set";
  // 47 is the highest number a set takes, so the boundary is tried from both sides.
  set.set(47);
  EXPECT_TRUE(set.test(47));
  // A product component follows the representation of the direction.
  const UpdConceptDescriptor* product = upd_concept_sub(context_->concepts, 5);
  ASSERT_NE(product, nullptr);
  // The direction's number is also the number of the sub-concept looked up: for direction d, the
  // parent of the product component must be the position of sub-concept d.
  for (uint8_t d = 0; d < 3; ++d) EXPECT_EQ(product->blocks[d].parent, upd_concept_sub(context_->concepts, d)->position);
}

TEST_F(Update, AnEvaluationChangesNothingAndTheUpdateAppliesWhatItReported) {
  MmHandle source = repository("SALES.HLB"), target = repository("CENTRAL.HLB");
  // "Invoice" and "Amount" have the same keys in both bases and need no change. "Obsolete" exists
  // in the target alone.
  component(source, 10, "Invoice", "Amount", 11);
  component(target, 10, "Invoice", "Amount", 11);
  component(target, 20, "Obsolete", nullptr, 0);
  domain(source, 30, "Text");
  domain(target, 30, "Text");
  // One category under two description modes: rejected.
  for (MmHandle base : {source, target}) {
    ShellBaseScope scope(base);
    bd_trans_begin();
    BdObjectKey c = add("categ_comp");
    write_stamp(c, "categ_comp", 50);
    link(c, "categ_comp", "le_projet", first("projet"));
    shell_write_text(&c, repo_attr("categ_comp", "nom"), "Screens");
    shell_write_bool(&c, repo_attr("categ_comp", "est_quillstar"), 0);
    // Both categories carry key 50 and the same name; struct_itc, 1 in the source and 0 in the
    // target, is what sets them apart.
    shell_write_number(&c, repo_attr("categ_comp", "struct_itc"), base == source ? 1 : 0);
    ASSERT_EQ(commit(), 0);
  }
  // "Discount" is given to the target's first component and is not in the source, so the update
  // has a deletion to report.
  characteristic(target, 12, "Discount", 2);
  {
    ShellBaseScope scope(source);
    bd_trans_begin();
    BdObjectKey text = first("domaine");
    // The domain keeps key 30 and changes its name in the source, so it counts as a modification
    // and not as a new domain.
    shell_write_text(&text, repo_attr("domaine", "nom"), "Label");
    // The common item exists in the source alone and is the addition the target receives.
    BdObjectKey item = add("item_commun");
    link(item, "item_commun", "le_projet", first("projet"));
    shell_write_text(&item, repo_attr("item_commun", "nom"), "Total");
    ASSERT_EQ(commit(), 0);
  }
  // The picture of the target is taken after its last change, so a difference found later comes
  // from the run.
  std::string before = saved(target, "before.hlb");

  // With both flags on, the report gives the values before and after. Those lines are the ones
  // whose wording differs between the two modes.
  context_->report.values = context_->report.old_new_values = 1;
  ASSERT_EQ(run(source, target, UPD_REPOSITORY_TO_REPOSITORY, UPD_EVALUATE, "evaluate.txt"), 0);
  EXPECT_EQ(saved(target, "after.hlb"), before) << "an evaluation leaves the target as it was";
  std::string evaluation = read_file(scratch + "/evaluate.txt");
  expect_golden(evaluation, "update_evaluate.txt");
  {
    ShellBaseScope scope(target);
    // The target was built by committed transactions that could have been undone; after the run
    // its log holds none of them.
    EXPECT_FALSE(bd_can_undo()) << "a run leaves nothing to undo";
  }

  ASSERT_EQ(run(source, target, UPD_REPOSITORY_TO_REPOSITORY, UPD_UPDATE, "update.txt"), 0);
  std::string update = read_file(scratch + "/update.txt");
  // The update lists the same changes in its own words.
  auto body = [](std::string r) {
    // The text is cut at "Additions" because the heading above it differs between the modes. The
    // position is looked up in the masked text, since masking shortens lines and moves what
    // follows.
    r = masked(r).substr(masked(r).find("Additions"));
    // The search starts again after each replacement and comes to an end because the new words do
    // not contain the old ones. Both reports end up with "Old value: " and "New value: ".
    for (auto [from, to] : {std::pair{"Actual value: ", "Old value: "}, std::pair{"Potential value: ", "New value: "}})
      for (size_t at = r.find(from); at != std::string::npos; at = r.find(from)) r.replace(at, std::strlen(from), to);
    return r;
  };
  EXPECT_EQ(body(update), body(evaluation));
  ShellBaseScope scope(target);
  EXPECT_FALSE(bd_can_undo());
  EXPECT_EQ(name_of(first("domaine"), "domaine"), "Label");
  EXPECT_EQ(count_of("item_commun"), 1u);
  // The target had "Amount" and "Discount" in the same component; "Amount" is left.
  EXPECT_EQ(count_of("caract"), 1u) << "the characteristic the source lacks is deleted";
  // "Invoice" and "Obsolete" are both there, although the source has no "Obsolete".
  EXPECT_EQ(count_of("composante"), 2u) << "an outside representation keeps what the source lacks";
}

TEST_F(Update, CancelDuringTheTransferLeavesTheTargetAsItWas) {
  MmHandle source = repository(), target = repository();
  // The source has a component the target lacks, so the transfer has to create something and the
  // hook below is reached.
  component(source, 10, "Invoice", "Amount", 11);
  std::string before = saved(target, "before.hlb");
  // Cancel is pressed as the transfer creates its first object.
  static pl::HWND progress = 0;
  static BdServiceFn<BD_SVC_CREATE> previous = nullptr;
  static MmHandle watched = 0;
  // The hook is a plain function and cannot capture, so the base to watch is handed over in a
  // static.
  watched = target;
  BdServiceFn<BD_SVC_CREATE> press_cancel = [](BdValue* out, const MetaClassRecord* cls) {
    // Creations in other bases are ignored, and once the progress window is recorded the button is
    // not pressed again.
    if (bd_base_current() == watched && progress == 0) {
      progress = pl::GetActiveWindow();
      // The click is posted, not sent: it waits in the queue until the progress window handles
      // messages, so the creation under way is finished first.
      pl::PostMessage(progress, pl::WM_COMMAND, static_cast<pl::WPARAM>(PROG_CANCEL_ID),
                      pl::MAKELPARAM(pl::GetDlgItem(progress, PROG_CANCEL_ID), pl::BN_CLICKED));
    }
    // The creation goes on to the service in either case; without this call no object would be
    // made.
    previous(out, cls);
  };
  bd_hook_install<BD_SVC_CREATE>(press_cancel, &previous);
  ErrCode code = run(source, target, UPD_REPOSITORY_TO_REPOSITORY, UPD_UPDATE, "cancel.txt");
  // The hook is removed as soon as the run is over, before the target is saved and compared.
  bd_hook_remove<BD_SVC_CREATE>(press_cancel);
  EXPECT_EQ(code, PROG_E_CANCELLED);
  // The first object had been created when Cancel arrived, so equal bytes mean that the transfer's
  // work was taken back.
  EXPECT_EQ(saved(target, "after.hlb"), before);
  std::string report = read_file(scratch + "/cancel.txt");
  EXPECT_NE(report.find("\r\n### Update canceled.\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("Additions"), std::string::npos) << "the cancelled run wrote no sections";
}

TEST_F(Update, DuplicateIdentifiersAtTheCommitAreRepairedOrRejected) {
  MmHandle source = repository(), target = repository();
  component(source, 10, "Invoice", "Amount", 11);
  component(target, 10, "Invoice", "Amount", 11);
  // The domains have one name and different keys, 61 and 60. They are not matched by key, so the
  // source's is added and collides with the other by name at the commit.
  domain(source, 61, "Code");
  domain(target, 60, "Code");
  // Two characteristics at the same place: their sequence is a part of a
  // key, which the repair resets.
  characteristic(source, 13, "Tax", 2);
  // "Tax" and "Rate" have different keys and both stand at sequence 2 of "Invoice".
  characteristic(target, 14, "Rate", 2);
  // Components merged: what the target has more stays.
  for (UpdConceptDescriptor& d : context_->concepts.d)
    if (d.sub_concept == 5) d.blocks[UPD_REPOSITORY_TO_REPOSITORY].replace = 0;
  ASSERT_EQ(run(source, target, UPD_REPOSITORY_TO_REPOSITORY, UPD_UPDATE, "duplicates.txt"), 0);
  std::string report = masked(read_file(scratch + "/duplicates.txt"));
  // The text is looked for from this position on, so a mention of "Code" among the additions does
  // not satisfy the check.
  size_t rejections = report.find("Rejections");
  ASSERT_NE(rejections, std::string::npos);
  EXPECT_NE(report.find("          Code\n               Descriptor(s) in conflict:\n                    Name\n"
                        "                         Source value: Code\n",
                        rejections),
            std::string::npos)
      << report;
  ShellBaseScope scope(target);
  EXPECT_EQ(count_of("domaine"), 1u) << "the second domain of the name was taken back";
  // The three are "Amount", which both bases had, the target's "Rate" and the source's "Tax".
  EXPECT_EQ(count_of("caract"), 3u) << "the characteristic whose sequence was reset is added";
}

TEST_F(Update, AModelUpdatesARepositoryAndStaysAsItWas) {
  MmHandle target = repository();
  // The model's change count is read before the run, since working on the model must not make it
  // look edited.
  uint32_t steps = mdoc_change_count(model_);
  ASSERT_EQ(run(model_, target, UPD_MODEL_TO_REPOSITORY, UPD_UPDATE, "model.txt"), 0);
  std::string report = masked(read_file(scratch + "/model.txt"));
  EXPECT_NE(report.find("Source Model:      "), std::string::npos) << report;
  EXPECT_NE(report.find("Include Current QUILLSTAR Representation: yes"), std::string::npos);
  {
    ShellBaseScope scope(model_);
    // The model is turned into components for the comparison; none of them may be left once the
    // run is over.
    EXPECT_EQ(count_of("composante"), 0u) << "the model's repository form was taken back";
    EXPECT_EQ(count_of("entite"), 1u);
    EXPECT_FALSE(bd_can_undo());
  }
  EXPECT_EQ(mdoc_change_count(model_), steps);
  ShellBaseScope scope(target);
  // "Customer" becomes the component and its attribute "Name" the characteristic.
  EXPECT_EQ(count_of("composante"), 1u) << "the model's entity is a component of the repository";
  EXPECT_EQ(count_of("caract"), 1u);
}

// The model's repository form is committed and taken back with the
// model's derived-value triggers suspended: what the commit's first pass
// sees of the model's new components, and nothing after the run.
std::vector<uint16_t> g_suspended_seen;
MmHandle g_watched_base = 0;
// The trigger is a plain function, so it reads its base from a global and leaves what it saw in
// another. Components are created in the target as well; those are left out by the base test.
void note_suspension(BdTriggerEvent*) {
  if (bd_base_current() == g_watched_base) g_suspended_seen.push_back(mod_stamping_off);
}

TEST_F(Update, TheModelsRepositoryFormIsMadeWithItsTriggersSuspended) {
  MmHandle target = repository();
  // The list is global and may hold entries from an earlier run of the test, so it is emptied
  // first.
  g_suspended_seen.clear();
  g_watched_base = model_;
  const MetaClassRecord* component[] = {repo_class("composante")};
  BdTriggerLists lists;
  lists.classes = component;
  lists.class_count = 1;
  MmHandle trigger = 0;
  {
    ShellBaseScope scope(model_);
    // The trigger answers the first pass of a commit for components just created, the moment at
    // which the suspension has to be in force.
    trigger = bd_trigger_add(BD_EVENT_OBJECT | BD_TRG_ON_CLASSES | BD_TRG_FIRST_PASS | BD_TRG_CREATED, note_suspension, lists);
  }
  ASSERT_EQ(run(model_, target, UPD_MODEL_TO_REPOSITORY, UPD_UPDATE, "model.txt"), 0);
  {
    ShellBaseScope scope(model_);
    bd_trigger_remove(trigger);
  }
  // An empty list would let the loop below pass without having checked anything.
  ASSERT_FALSE(g_suspended_seen.empty()) << "the model's components were committed";
  for (uint16_t seen : g_suspended_seen) EXPECT_EQ(seen, 1);
  EXPECT_EQ(mod_stamping_off, 0) << "and given back after the run";
}

TEST_F(Update, LinkingTwoProjectsGivesTheOtherTheReferencesKeyAndItsObjectsFollow) {
  MmHandle reference = repository();
  // This base gets no copy of the model's project. Its own project "Elsewhere" has a key of its
  // own, so the two bases start unrelated.
  MmHandle other = bd_service<BD_SVC_BASE_OPEN>(static_cast<uint32_t>(shell_current_desc->table_image));
  bases_.push_back(other);
  bd_trans_begin();
  BdObjectKey project = add("projet");
  shell_write_text(&project, repo_attr("projet", "nom"), "Elsewhere");
  ASSERT_EQ(commit(), 0);
  bd_base_select(model_);
  // The domain is made before the link, so it stores the key the project had then. The check at
  // the end shows that this stored key followed the change.
  domain(other, 70, "Money");
  EXPECT_EQ(upd_same_project(reference, other), 0u);
  upd_link_projects(reference, other);
  EXPECT_EQ(upd_same_project(reference, other), 1u);
  ShellBaseScope scope(other);
  BdObjectKey money = first("domaine");
  BdValueRoom held{}, key{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&money), repo_attr("domaine", "cle_projet"), static_cast<BdValue*>(&held));
  // The project's key is read after the link, so the domain is compared with the new key, not with
  // the one it was created under.
  BdObjectKey linked = first("projet");
  bd_op(bd_consulter, static_cast<const BdValue*>(&linked), repo_attr("projet", "cle"), static_cast<BdValue*>(&key));
  EXPECT_EQ(bd_value_compare(&held, &key), 0) << "the domain holds the project's new key";
}

TEST_F(Update, TheRepositoryMenuEvaluatesTheModelAgainstTheRepositoryThroughTheDialog) {
  run_on_program([] { repo_util_repository(win_frame()); });
  ASSERT_EQ(win_modal_depth(), 0u);
  command(REPO_CMD_UPDATE_IMPACTS);
  ASSERT_EQ(win_modal_depth(), 1u) << "the update dialog";
  pl::HWND dialog = pl::GetActiveWindow();
  EXPECT_EQ(text_of(pl::GetDlgItem(dialog, 1)), "Evaluate");
  EXPECT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(dialog, 1))) << "two bases: a source and a target";
  press(10);  // Report...: values too
  ASSERT_EQ(win_modal_depth(), 2u);
  pl::HWND report = pl::GetActiveWindow();
  // BM_SETCHECK changes the box without telling the dialog. The press that follows delivers the
  // click, and only then does the dialog enable or grey the box that depends on it.
  pl::SendMessage(pl::GetDlgItem(report, 6), pl::BM_SETCHECK, 0, 0);
  press(6);
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(report, 7))) << "no values without modifications";
  // Modifications are switched on again before the values box is checked, as the values cannot be
  // chosen without them.
  pl::SendMessage(pl::GetDlgItem(report, 6), pl::BM_SETCHECK, 1, 0);
  press(6);
  pl::SendMessage(pl::GetDlgItem(report, 7), pl::BM_SETCHECK, 1, 0);
  pl::SendMessage(pl::GetDlgItem(report, 9), pl::BM_SETCHECK, 0, 0);
  press(9);
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(report, 10))) << "no values in conflict without rejections";
  press(1);
  ASSERT_EQ(win_modal_depth(), 1u);
  EXPECT_EQ(context_->report.values, 1u);
  // Checking the one box, control 7, sets this option and the one above together.
  EXPECT_EQ(context_->report.old_new_values, 1u) << "one choice for the values and their texts";
  // Rejections were turned off with box 9, so the options on conflicts are stored as off too.
  EXPECT_EQ(context_->report.conflicts, 0u);
  EXPECT_EQ(context_->report.conflict_values, 0u);
  // These options are set again directly in the context, so the report of the run below includes
  // the rejections and conflicts.
  context_->report.rejections = context_->report.conflicts = context_->report.conflict_values = 1;
  press(1);
  answer_file_dialog("impacts.txt");
  ASSERT_EQ(win_modal_depth(), 1u) << "the closing message";
  press(1);
  EXPECT_EQ(win_modal_depth(), 0u);
  std::string text = read_file(scratch + "/impacts.txt");
  // The heading must be the very start of the file. The text is not masked, so the line still ends
  // in "\r\n".
  EXPECT_EQ(text.rfind("          Evaluation Report\r\n", 0), 0u) << text;
}

// The reference chooser names both bases, a title too wide for its radio
// cut with "...", and answers the radio chosen, or 2 for Cancel.
TEST_F(Update, TheReferenceChooserNamesBothBasesAndAnswersTheChoice) {
  MmHandle other = repository();
  {
    ShellBaseScope scope(model_);
    bd_trans_begin();
    // Eighty wide letters exceed the width of the radio whatever its exact size, so the title has
    // to be cut.
    shell_write_text(&view()->represent_key, repo_attr("represent", "nom"), std::string(80, 'W').c_str());
    ASSERT_EQ(commit(), 0);
  }
  struct Case {
    uint16_t radio;   // 0: none clicked
    uint16_t button;
    uint16_t answer;
  } cases[] = {{0, 1, 0}, {5, 1, 1}, {4, 1, 0}, {5, 2, 2}};
  // With no radio clicked, OK answers 0, so the first base is the default. Radio 5 answers 1 and
  // radio 4 answers 0. Cancel answers 2 even after radio 5 was clicked.
  for (const Case& c : cases) {
    // 99 is none of the possible answers, so a chooser that stored nothing would be noticed.
    uint16_t answer = 99;
    run_on_program([&] { answer = upd_choose_reference(model_, other); });
    ASSERT_EQ(win_modal_depth(), 1u) << "the reference chooser";
    pl::HWND dialog = pl::GetActiveWindow();
    std::string source = text_of(pl::GetDlgItem(dialog, 4));
    EXPECT_GE(source.size(), 4u);
    EXPECT_EQ(source.substr(source.size() - 3), "...") << source;
    EXPECT_LT(source.size(), 80u) << "cut to the radio's width";
    // The second radio shows the title of the other base, which was not lengthened, so it is just
    // required to have a text.
    EXPECT_FALSE(text_of(pl::GetDlgItem(dialog, 5)).empty());
    if (c.radio) press(c.radio);
    press(c.button);
    EXPECT_EQ(win_modal_depth(), 0u);
    EXPECT_EQ(answer, c.answer) << c.radio << "/" << c.button;
  }
}

// The report options: each box stores its choice on OK; Cancel keeps what
// was there; the title says which run the report is of.
TEST_F(Update, TheReportOptionsAreStoredOnOkAndKeptOnCancel) {
  struct Flags {
    // The options are remembered as found, so the test works whatever their defaults are.
    uint16_t parameters, additions, deletions;
  } before{context_->report.parameters, context_->report.additions, context_->report.deletions};
  for (uint8_t mode : {UPD_UPDATE, UPD_EVALUATE}) {
    run_on_program([&] { upd_report_dialog(context_, mode, win_frame()); });
    ASSERT_EQ(win_modal_depth(), 1u);
    pl::HWND dialog = pl::GetActiveWindow();
    // Controls 12 and 13 are the two titles; exactly one is visible, 12 for an update and 13 for
    // an evaluation.
    EXPECT_EQ(pl::IsWindowVisible(pl::GetDlgItem(dialog, 12)) != 0, mode == UPD_UPDATE);
    EXPECT_EQ(pl::IsWindowVisible(pl::GetDlgItem(dialog, 13)) != 0, mode == UPD_EVALUATE);
    // The box is set to the opposite of the stored option. Had Cancel stored it, the value would
    // differ from the one remembered.
    pl::SendMessage(pl::GetDlgItem(dialog, 5), pl::BM_SETCHECK, context_->report.additions ? 0 : 1, 0);
    press(2);
    EXPECT_EQ(context_->report.additions, before.additions) << "Cancel keeps the choices";
  }
  run_on_program([&] { upd_report_dialog(context_, UPD_UPDATE, win_frame()); });
  pl::HWND dialog = pl::GetActiveWindow();
  pl::SendMessage(pl::GetDlgItem(dialog, 4), pl::BM_SETCHECK, before.parameters ? 0 : 1, 0);
  // Two of the boxes are turned over and additions is left alone, so OK is seen to store each box
  // under its own option.
  pl::SendMessage(pl::GetDlgItem(dialog, 8), pl::BM_SETCHECK, before.deletions ? 0 : 1, 0);
  press(1);
  EXPECT_EQ(context_->report.parameters, before.parameters ? 0 : 1);
  EXPECT_EQ(context_->report.deletions, before.deletions ? 0 : 1);
  EXPECT_EQ(context_->report.additions, before.additions);
}

// OK first checks that the model's attributes are linked to common items:
// stopping at the question leaves the dialog open and runs nothing.
TEST_F(Update, OkChecksTheCommonItemsOfTheSourceFirst) {
  {
    ShellBaseScope scope(model_);
    exp_test::Node order = entity("Order");
    bd_trans_begin();
    // The attribute is created directly with its entity, representation and name, and no common
    // item is linked to it; this is what the question is about.
    BdObjectKey a = add("attribut");
    link(a, "attribut", "le_ent_ass", order.ea);
    link(a, "attribut", "le_repres_quills", view()->repres_key);
    shell_write_text(&a, repo_attr("attribut", "nom"), "Amount");
    ASSERT_EQ(commit(), 0);
  }
  run_on_program([] { repo_util_repository(win_frame()); });
  command(REPO_CMD_UPDATE_REPOSITORY);
  ASSERT_EQ(win_modal_depth(), 1u) << "the update dialog";
  pl::HWND dialog = pl::GetActiveWindow();
  press(16);  // Verifications...: the model's attributes are checked
  ASSERT_EQ(win_modal_depth(), 2u);
  // OK closes the options and keeps the verification chosen. The OK after it is the update
  // dialog's own and starts the check.
  press(1);
  ASSERT_EQ(win_modal_depth(), 1u);
  press(1);
  ASSERT_EQ(win_modal_depth(), 2u) << "the question on the attributes without common items";
  EXPECT_NE(alert_text().find("not linked to a common item"), std::string::npos) << alert_text();
  press(DLG_NO);
  EXPECT_EQ(win_modal_depth(), 1u);
  // The same window is active as before the question, so the dialog was kept and not opened anew.
  EXPECT_EQ(pl::GetActiveWindow(), dialog) << "the dialog stays for another choice";
  press(2);
  EXPECT_EQ(win_modal_depth(), 0u);
}

// The source offered first is the model whose window was activated last,
// even while the repository's window is the active one.
TEST_F(Update, TheModelActivatedLastIsTheDefaultSource) {
  pl::HWND first = view()->window;
  command(SHELL_CMD_NEW);
  ASSERT_EQ(model_windows().size(), 2u);
  // The order of the window list is not relied on: the second model is whichever window is not the
  // first.
  pl::HWND second = model_windows()[0] == first ? model_windows()[1] : model_windows()[0];
  run_on_program([&] { win_activate(second); });
  MdocView* v = mdoc_view_of_window(second);
  ASSERT_NE(v, nullptr);
  // The base is noted while the view is held, because the view is released before the base is used
  // again.
  MmHandle second_base = v->base;
  {
    ShellBaseScope scope(second_base);
    bd_trans_begin();
    // The second model gets a name of its own, so its title in the popup cannot be confused with
    // the first model's.
    shell_write_text(&v->represent_key, repo_attr("represent", "nom"), "Second");
    ASSERT_EQ(commit(), 0);
  }
  mdoc_view_release(v);
  char expected[REPO_NAME_MAX + 1] = "";
  // The expected text is made with the engine's own title function, so the test does not fix how a
  // title is put together.
  upd_base_title(expected, second_base);
  // The repository's window is opened after the second model was activated, so the active window
  // is no longer a model's when the dialog chooses its source.
  run_on_program([] { repo_util_repository(win_frame()); });
  command(REPO_CMD_UPDATE_REPOSITORY);
  ASSERT_EQ(win_modal_depth(), 1u);
  EXPECT_EQ(text_of(pl::GetDlgItem(pl::GetActiveWindow(), 5)), expected);
  press(2);
}

// The labels' column is as wide as its widest label in the bold dialog
// font; the popups and buttons stand right of it.
TEST_F(Update, TheDialogFitsItsLabels) {
  run_on_program([] { repo_util_repository(win_frame()); });
  command(REPO_CMD_UPDATE_REPOSITORY);
  ASSERT_EQ(win_modal_depth(), 1u);
  pl::HWND dialog = pl::GetActiveWindow();
  // The array is indexed by control number, so it has eight places although four are filled. 4 and
  // 6 are labels, 5 and 7 the popups beside them.
  GeoRect rects[8]{};
  for (uint16_t id : {4, 5, 6, 7}) dlg_get_item_rect(dialog, id, &rects[id]);
  EXPECT_EQ(rects[4].x2 - rects[4].x1, rects[6].x2 - rects[6].x1) << "one column of labels";
  MmHandle port = 0;
  win_get_port(dialog, &port);
  GpFontSpec kept{}, bold = gp_font_dialog_text;
  // The port's font is kept and put back after the measuring, since the dialog goes on drawing
  // with the same port.
  gp_get_font(port, &kept);
  gp_set_font(port, &bold);
  for (uint16_t id : {4, 6}) {
    std::string label = text_of(pl::GetDlgItem(dialog, id));
    int32_t w = 0, h = 0;
    // The label is measured in the bold font it is drawn with; measured in the port's other font,
    // a label that is cut on screen could seem to fit.
    gp_text_extent(port, label.c_str(), static_cast<int>(label.size()), &w, &h);
    EXPECT_LE(w, rects[id].x2 - rects[id].x1) << label;
  }
  gp_set_font(port, &kept);
  EXPECT_LE(rects[4].x2, rects[5].x1) << "the popup right of its label";
  EXPECT_LE(rects[6].x2, rects[7].x1);
  press(2);
}

TEST_F(Update, TheContentsDialogSetsWhatARunDoesPerConcept) {
  run_on_program([] { repo_util_repository(win_frame()); });
  command(REPO_CMD_UPDATE_IMPACTS);
  ASSERT_EQ(win_modal_depth(), 1u);
  pl::HWND update = pl::GetActiveWindow();
  // The repository (the second open base) as the source, the model as the target.
  for (auto [control, item] : {std::pair<uint16_t, uint16_t>{5, 1}, {7, 0}}) {
    // The event is the one a popup sends when an item is picked, with elements counted from 0:
    // element 1 of popup 5 makes the second base the source, element 0 of popup 7 the first base
    // the target.
    WinEvent e = win_event(FM_POPUP);
    e.popup.item = control;
    e.popup.elem = item;
    run_on_program([&] { win_send(update, &e); });
  }
  auto open_contents = [&] {
    press(9);
    ASSERT_EQ(win_modal_depth(), 2u);
  };
  auto select = [](pl::HWND dialog, std::initializer_list<int> rows) {
    pl::HWND list = pl::GetDlgItem(dialog, 15);
    // Row -1 stands for the whole list in LB_SETSEL, so the earlier selection is cleared before
    // the new rows are added.
    pl::SendMessage(list, pl::LB_SETSEL, 0, static_cast<pl::LPARAM>(-1));
    for (int row : rows) pl::SendMessage(list, pl::LB_SETSEL, 1, row);
    // LB_SETSEL sends no notice to the dialog, so the change of selection is reported by hand;
    // without it the boxes would still show the rows before.
    pl::SendMessage(dialog, pl::WM_COMMAND, 15, pl::MAKELPARAM(list, pl::LBN_SELCHANGE));
  };
  auto checked = [](pl::HWND dialog, int id) { return pl::SendMessage(pl::GetDlgItem(dialog, id), pl::BM_GETCHECK, 0, 0); };
  // The descriptors belong to the context, so reading them after the dialog closes shows what was
  // really stored.
  const UpdConceptDescriptor* base_type = upd_concept_of_class(context_->concepts, repo_class("type_base"));
  const UpdConceptDescriptor* domain = upd_concept_of_class(context_->concepts, repo_class("domaine"));

  open_contents();
  const uint8_t direction = context_->options.direction;
  EXPECT_EQ(direction, UPD_REPOSITORY_TO_MODEL) << "the pair's direction: the repository into the model";
  pl::HWND contents = pl::GetActiveWindow();
  select(contents, {0});
  EXPECT_EQ(checked(contents, 16), 1) << "the first row, base types, adds";
  EXPECT_FALSE(pl::IsWindowEnabled(pl::GetDlgItem(contents, 4))) << "nothing to modify yet";
  pl::SendMessage(pl::GetDlgItem(contents, 16), pl::BM_SETCHECK, 0, 0);
  // The click after the box was cleared tells the dialog of a difference from the row, which
  // enables Modify.
  press(16);
  EXPECT_TRUE(pl::IsWindowEnabled(pl::GetDlgItem(contents, 4)));
  press(4);
  // Modify had taken the change into the dialog's own settings; Cancel drops these, so the context
  // still says that base types are added.
  press(2);  // Cancel after Modify stores nothing
  ASSERT_EQ(win_modal_depth(), 1u);
  EXPECT_EQ(base_type->blocks[direction].add, 1u);

  open_contents();
  contents = pl::GetActiveWindow();
  select(contents, {0});
  pl::SendMessage(pl::GetDlgItem(contents, 16), pl::BM_SETCHECK, 0, 0);
  // This time the change is kept in the dialog: row 0 no longer adds while row 1 still does, which
  // gives the two rows that disagree.
  press(4);
  // Two rows that disagree leave the box as it was; Modify gives both its state.
  select(contents, {0, 1});
  EXPECT_EQ(checked(contents, 16), 0);
  // The box is now set the other way and the same rows are chosen again. It stays at 1, where it
  // was at 0 before, so its state does not come from either row.
  pl::SendMessage(pl::GetDlgItem(contents, 16), pl::BM_SETCHECK, 1, 0);
  select(contents, {0, 1});
  EXPECT_EQ(checked(contents, 16), 1) << "the rows disagree: the box keeps its state";
  pl::SendMessage(pl::GetDlgItem(contents, 17), pl::BM_SETCHECK, 0, 0);
  // Modify was not pressed after the last changes, yet OK stores the boxes for both selected rows:
  // adding on, modifying off.
  press(1);
  ASSERT_EQ(win_modal_depth(), 1u);
  EXPECT_EQ(base_type->blocks[direction].add, 1u);
  EXPECT_EQ(base_type->blocks[direction].modify, 0u);
  EXPECT_EQ(domain->blocks[direction].modify, 0u);
  EXPECT_EQ(pl::GetActiveWindow(), update);
  press(2);
  EXPECT_EQ(win_modal_depth(), 0u);
}

// The target's own triggers make objects in the transfer's commit: the log
// read back reports them as additions, an evaluation too (with the text
// they had before they were taken back).
MmHandle g_triggering = 0;
void base_type_with_each_domain(BdTriggerEvent*) {
  // The trigger acts in the target alone; a domain created in another base brings no base type
  // with it.
  if (bd_base_current() != g_triggering) return;
  BdObjectKey made{};
  bd_service<BD_SVC_CREATE>(&made, repo_class("type_base"));
  // The new base type is linked to the project of the current base, which is the target while the
  // commit runs.
  BdObjectKey project = first("projet");
  shell_write_link(&made, repo_attr("type_base", "le_projet"), &project);
  shell_write_text(&made, repo_attr("type_base", "nom"), "Generated");
}

TEST_F(Update, ObjectsTheTargetsTriggersMakeAreReportedAsAdditions) {
  MmHandle source = repository(), target = repository();
  domain(source, 30, "Text");
  const MetaClassRecord* domains[1] = {repo_class("domaine")};
  BdTriggerLists lists;
  lists.classes = domains;
  lists.class_count = 1;
  g_triggering = target;
  MmHandle trigger =
      bd_trigger_add(BD_EVENT_OBJECT | BD_TRG_CREATED | BD_TRG_FIRST_PASS, base_type_with_each_domain, lists);
  // The copied project may bring base types of its own, so the count before the runs is the
  // starting point for the checks.
  uint32_t base_types = 0;
  {
    ShellBaseScope scope(target);
    base_types = count_of("type_base");
  }
  // The evaluation comes first because it must leave the target without the domain; after an
  // update there would be nothing left to add.
  for (uint8_t mode : {UPD_EVALUATE, UPD_UPDATE}) {
    std::string name = mode == UPD_EVALUATE ? "evaluate.txt" : "update.txt";
    ASSERT_EQ(run(source, target, UPD_REPOSITORY_TO_REPOSITORY, mode, name), 0);
    std::string report = masked(read_file(scratch + "/" + name));
    // Two additions are expected from one domain in the source: "Text" itself and the "Generated"
    // base type the trigger made along with it.
    EXPECT_NE(report.find("Additions        (2 occurrences)\n\n     Base type:         (1 occurrence)\n\n"
                          "          Generated\n\n     Domain:         (1 occurrence)\n\n          Text\n"),
              std::string::npos)
        << report;
    ShellBaseScope scope(target);
    // The mode is used as a number: the evaluation adds 0 to the count and the update adds 1.
    EXPECT_EQ(count_of("type_base"), base_types + mode) << "an evaluation takes the trigger's work back";
  }
  bd_trigger_remove(trigger);
  g_triggering = 0;
}

// A value of a user-defined field of an occurrence being modified goes
// when the source does not have it.
TEST_F(Update, TheTargetsUserDefinedValuesTheSourceLacksAreDeleted) {
  MmHandle source = repository(), target = repository();
  // The two domains share key 30 and differ in name, so the target's occurrence is being modified,
  // the case in which its values are compared with the source's.
  domain(source, 30, "Label");
  domain(target, 30, "Text");
  for (MmHandle base : {source, target}) {
    field(base, 80, "Owner");
    field(base, 83, "Reviewer");
  }
  value(target, 82, 83, "Audit");
  // "Finance" is in the target alone and has to go. "Audit" has key 82 and field 83 in both bases
  // and has to stay.
  value(target, 81, 80, "Finance");
  value(source, 82, 83, "Audit");
  std::string before = saved(target, "before.hlb");
  ASSERT_EQ(run(source, target, UPD_REPOSITORY_TO_REPOSITORY, UPD_EVALUATE, "evaluate.txt"), 0);
  EXPECT_EQ(saved(target, "after.hlb"), before);
  std::string report = masked(read_file(scratch + "/evaluate.txt"));
  size_t deletions = report.find("Deletions"), rejections = report.find("Rejections");
  ASSERT_NE(deletions, std::string::npos) << report;
  // The deletions are cut out up to the next section, so "Audit" is looked for there and nowhere
  // else. If no rejections follow, substr takes the rest of the text.
  std::string deleted = report.substr(deletions, rejections - deletions);
  EXPECT_NE(deleted.find("User defined field value:         (1 occurrence)"), std::string::npos) << report;
  EXPECT_EQ(deleted.find("Audit"), std::string::npos) << "the source has that value";
  ASSERT_EQ(run(source, target, UPD_REPOSITORY_TO_REPOSITORY, UPD_UPDATE, "update.txt"), 0);
  ShellBaseScope scope(target);
  ASSERT_EQ(count_of("val_car_cplt"), 1u);
  // The value left is checked by its text, since a count of one would also fit if the wrong value
  // had been deleted.
  EXPECT_EQ(text_of_value(first("val_car_cplt")), "Audit");
  EXPECT_EQ(name_of(first("domaine"), "domaine"), "Label");
}

// The occurrences selected in a list of a data-entry screen are the scope
// of a run on the base they were selected in.
TEST_F(Update, TheScopeOfSelectedOccurrencesComesFromTheActiveScreen) {
  MmHandle source = repository(), target = repository();
  domain(source, 30, "Text");
  domain(source, 31, "Money");
  MmHandle instance = 0;
  run_on_program([&] {
    // The screen is opened with the source as the current base, so its list shows the source's
    // domains and the selection belongs to that base.
    ShellBaseScope scope(source);
    EcranScreen* screen = ecran_screen_by_name("e5domaines");
    BdObjectKey project = first("projet");
    ecran_open(&instance, win_frame(), screen, nullptr,
               EcranRun{ecran_block_by_name(screen, "t5projet"), 1, &project});
  });
  ASSERT_NE(instance, 0u);
  pl::HWND page = 0;
  uint16_t number = 0;
  ASSERT_EQ(ecran_find_active_page_window(&page, &number), 1u);
  UpdSelection& selection = context_->selection;
  selection.concepts = &context_->concepts;
  selection.direction = UPD_REPOSITORY_TO_REPOSITORY;
  EXPECT_EQ(upd_selection_from_screen(selection), 0u) << "nothing selected yet";
  run_on_program([&] {
    // Row -1 clears the whole list, so the selection does not depend on what the screen selected
    // when it opened.
    dlg_list_select(page, 40, -1, false);
    for (uint32_t row = 0; row < 2; ++row) {
      BdObjectKey k{};
      // The order of the rows is not assumed: each row's key is fetched and its domain's name
      // decides whether it is selected.
      ecran_window_list_row_key(page, 40, row, &k);
      ShellBaseScope scope(source);
      if (name_of(k, "domaine") == "Money") dlg_list_select(page, 40, static_cast<int32_t>(row), true);
    }
  });
  ASSERT_EQ(upd_selection_from_screen(selection), 1u);
  EXPECT_EQ(selection.selection_base, source);
  ASSERT_EQ(selection.selected.size(), 1u);
  selection.scope = 1;
  // Scope 1 limits the run to the selected occurrences. The source holds "Text" and "Money", and
  // the report may list "Money" alone.
  ASSERT_EQ(run(source, target, UPD_REPOSITORY_TO_REPOSITORY, UPD_EVALUATE, "selected.txt"), 0);
  // The scope and the collected keys are reset, so what the dialog offers below comes from the
  // screen, which is still open.
  selection.scope = 0;
  upd_selection_forget(selection);
  std::string report = masked(read_file(scratch + "/selected.txt"));
  EXPECT_NE(report.find("Selection Scope: selected occurrences"), std::string::npos);
  EXPECT_NE(report.find("Additions        (1 occurrence)\n\n     Domain:         (1 occurrence)\n\n          Money\n"),
            std::string::npos)
      << report;
  // The update dialog offers the selection only with its base as the source.
  run_on_program([] { repo_util_repository(win_frame()); });
  command(REPO_CMD_UPDATE_IMPACTS);
  ASSERT_EQ(win_modal_depth(), 1u);
  pl::HWND dialog = pl::GetActiveWindow();
  auto offered = [&] {
    pl::HMENU menu = 0;
    ctl_popup_get_menu(dialog, 13, &menu);
    // Element 1 of popup 13 is the scope of selected occurrences; it counts as offered when its
    // menu item is not greyed.
    return !(menu_get_item_state(menu, 1) & MENU_STATE_GREYED);
  };
  auto choose = [&](uint16_t control, uint16_t element) {
    run_on_program([&] {
      WinEvent e = win_event(FM_POPUP);
      e.popup.item = control;
      e.popup.elem = element;
      win_send(dialog, &e);
    });
  };
  // The source popup lists the open bases in the order of bd_base_at, so a base's index is also
  // the element to choose.
  uint16_t source_item = 0, target_item = 0;
  for (uint16_t i = 0; i < bd_base_count(); ++i) {
    if (bd_base_at(i) == source) source_item = i;
    if (bd_base_at(i) == target) target_item = i;
  }
  choose(5, source_item);
  EXPECT_TRUE(offered());
  // The scope is first set to the selected occurrences, so that its return to "All Occurrences"
  // can be seen when the source changes.
  choose(13, 1);
  choose(5, target_item);
  EXPECT_FALSE(offered()) << "another source greys the selected occurrences";
  EXPECT_EQ(text_of(pl::GetDlgItem(dialog, 13)), "All Occurrences") << "and turns the scope back to all";
  press(2);
  // The screen stayed open to keep its selection for the dialog and is closed last, on the
  // program's thread like its opening.
  run_on_program([&] { ecran_close_page_windows(mm_deref_as<EcranInstance>(instance, 0)); });
}

}  // namespace
}  // namespace repo_test
