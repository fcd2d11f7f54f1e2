// More commands of the program at the size of a large model, in the same
// executable as model_scale_bench.cpp and on the same desktop: the
// Expert's question walks, Cleanup, the report and the repository update,
// each measured at 1,000 and 10,000 entities. The model is the Expert's
// related model (n generated entities with their attributes and name
// words, 1.4 n relationships of two arcs each, every fourth one (1,1) on
// one side), built outside the clock; each line times the command alone,
// answers its questions with a fixed answerer, and checks what it left.
//
// verify_connectivities: every question answered Yes; the check: every
// question of every arc asked once and every arc verified both ways.
// verify_connectivities_hub: the same on n generated entities each joined
// to one more entity by a relationship of its own (the hub's arc first),
// as a model where one entity takes part in most relationships has them.
// search_identifiers: every identifier dialog given its first suggestion
// and continued; the check: every entity offered once and identified.
// verify_identifiers: an identifier on every entity (its first attribute,
// outside the clock), every question answered Yes (unique, minimal); the
// check: every entity asked about and verified.
// verify_dependencies: the names analysed (outside the clock), every
// question answered No (one value, depends on nothing else); the check:
// every attribute asked about and stable, nothing moved.
// cleanup: Model > Cleanup with every rule selected, non-interactive; the
// model holds a tenth more entities with neither arcs nor attributes
// (found by two rules) and as many relationships of one arc; the check:
// exactly those deleted.
// model_report: Util > Report over the whole model printed to PDF, each
// occurrence on a page of its own; the check: a page for every entity.
// update_repository: the model carried into a repository holding only its
// project (update mode, report written); the check: a component in the
// repository for every entity and relationship.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_scale.h"
#include "bench/bench_schema.h"
#include "expert/exp.h"
#include "expert/exp_conn.h"
#include "expert/exp_depend.h"
#include "expert/exp_depend_ask.h"
#include "expert/exp_dialog.h"
#include "expert/exp_ident.h"
#include "model/dict_cleanup.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "windowing/win.h"

namespace {

const ExpSchema& S() { return exp_schema; }

// The whole program with the diagram editor, the model semantics, the
// transfer and the repository bound, as model_scale_bench.cpp's lines run
// (the repository module's end lets go of the update's context, which
// belongs to the program run it was made in).
class Desk : public SchemaDesk {
 public:
  void SetUp() override {
    SchemaDesk::SetUp();
    repo_bind_shell();
  }
  void open() { SchemaDesk::open(false); }
  using ExpertProgram::generated_name;
  using ExpertProgram::press;
  using ExpertProgram::run_on_program;
  using ExpertProgram::view;

  using Clock = std::chrono::steady_clock;
  static double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
  pl::HWND top() { return pl::GetActiveWindow(); }
  bool modal_with(uint16_t control) { return win_modal_depth() > 0 && pl::GetDlgItem(top(), control); }
  void choose(uint16_t control, uint16_t item) {
    pl::PostMessage(pl::GetDlgItem(top(), control), pl::WM_COMMAND, item, 0);
    driver->settle();
  }

  // The related model, in the model's base.
  void build(uint32_t n) {
    ShellBaseScope scope(view()->base);
    related_model(n);
  }
  // The objects of a list of the model.
  uint64_t count(const MetaAttributeRecord* list) {
    ShellBaseScope scope(view()->base);
    return exp_related(&model(), list).size();
  }
  // The objects of the model's list with the flag set.
  uint64_t flagged(const MetaAttributeRecord* list, const MetaAttributeRecord* f) {
    ShellBaseScope scope(view()->base);
    uint64_t k = 0;
    for (const BdObjectKey& o : exp_related(&model(), list)) k += exp_bool(&o, f) != 0;
    return k;
  }
  // The model's entities (not relationships) whose number is nonzero.
  uint64_t entities_with(const MetaAttributeRecord* number) {
    ShellBaseScope scope(view()->base);
    uint64_t k = 0;
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
      k += !exp_is_relationship(&ea) && exp_number(&ea, number) != 0;
    return k;
  }

  // Starts a command of the Expert, answers its scope dialog (a scope
  // control to press first, then the button that goes on), and answers
  // every question the way answer() says while the dialog on top has
  // the question's control; the seconds it took and the questions asked.
  // A dialog of another kind ends the walk: *left tells it stayed open.
  double walk(uint16_t command, uint16_t scope_control, uint16_t go, uint16_t question_control,
              const std::function<void()>& answer, uint64_t* asked, bool* left) {
    auto t0 = Clock::now();
    run_on_program([this, command] { exp_menu_dispatch(view(), command); });
    if (!modal_with(scope_control)) {
      *left = true;
      return seconds_since(t0);
    }
    press(go);
    *asked = 0;
    while (modal_with(question_control)) {
      answer();
      ++*asked;
    }
    double took = seconds_since(t0);
    *left = win_modal_depth() > 0;
    return took;
  }

  // n generated entities, each joined to one hub entity by a relationship
  // of its own, the hub's arc made first, in one transaction.
  void hub(uint32_t n) {
    ShellBaseScope scope(view()->base);
    std::vector<exp_test::Node> entities = generated_model(n);
    bd_trans_begin();
    exp_test::Node centre = entity("Hub");
    for (uint32_t k = 0; k < n; ++k) {
      exp_test::Node r = relationship(generated_name("Rel", k).c_str());
      arc(centre, r, "0", "N");
      arc(entities[k], r, "0", "N");
    }
    ASSERT_EQ(commit(), 0);
  }
  // An identifier on every entity: its first attribute, made mandatory.
  void identify_every_entity() {
    ShellBaseScope scope(view()->base);
    ASSERT_EQ(in_transaction([&] {
                for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass)) {
                  if (exp_is_relationship(&ea)) continue;
                  std::vector<BdObjectKey> attributes = exp_related(&ea, S().ea.les_attribut);
                  if (attributes.empty()) continue;
                  exp_write_bool(&attributes[0], S().att.null_poss, 0);
                  exp_write_bool(&attributes[0], S().att.code_ident, 1);
                }
              }),
              0);
  }
  // Every attribute's name counts as analysed.
  void names_analysed() {
    ShellBaseScope scope(view()->base);
    const MetaAttributeRecord* all = bd_class_attr_by_name(S().c_repres_quills, "les_attribut");
    ASSERT_EQ(in_transaction([&] {
                for (const BdObjectKey& a : exp_related(&model(), all)) exp_write_bool(&a, S().att.analyse, 1);
              }),
              0);
  }

  // A tenth more entities with neither arcs nor attributes, and as many
  // relationships of one arc, in one transaction.
  void useless(uint32_t n) {
    ShellBaseScope scope(view()->base);
    std::vector<BdObjectKey> roles = exp_related(&model(), S().rq.les_entite);
    bd_trans_begin();
    for (uint32_t k = 0; k < n / 10; ++k) {
      entity(generated_name("Lone", k).c_str());
      exp_test::Node r = relationship(generated_name("Half", k).c_str());
      arc(exp_test::Node{{}, roles[k * 10 % roles.size()]}, r, "0", "N");
    }
    ASSERT_EQ(commit(), 0);
  }
  // Model > Cleanup, every rule selected, the non-interactive cleanup,
  // Done; the seconds from the press to the end of the cleanup.
  double cleanup() {
    command(CLEAN_CMD_MODEL);
    if (!modal_with(CLEAN_ID_RULES)) return -1;
    auto rules = static_cast<int>(pl::SendMessage(pl::GetDlgItem(top(), CLEAN_ID_RULES), pl::LB_GETCOUNT, 0, 0));
    pl::HWND list = pl::GetDlgItem(top(), CLEAN_ID_RULES);
    for (int r = 0; r < rules; ++r) pl::SendMessage(list, pl::LB_SETSEL, 1, r);
    pl::PostMessage(top(), pl::WM_COMMAND, CLEAN_ID_RULES, pl::MAKELPARAM(list, pl::LBN_SELCHANGE));
    driver->settle();
    auto t0 = Clock::now();
    press(CLEAN_ID_NON_INTERACTIVE);
    double took = seconds_since(t0);
    press(CLEAN_ID_DONE);
    return win_modal_depth() == 0 ? took : -1;
  }

  // The model carried into a new repository holding only its project;
  // the seconds the run took, -1 when it failed.
  double update_repository() {
    MmHandle model_base = view()->base;
    repository_ = bd_service<BD_SVC_BASE_OPEN>(static_cast<uint32_t>(shell_current_desc->table_image));
    {
      ShellBaseScope scope(repository_);
      bd_trans_begin();
      mdoc_copy_projects(model_base, repository_);
      bd_trans_end();
      bd_service<BD_SVC_LOG_CLEAR>();
    }
    run_on_program([] { upd_context_create(); });
    UpdContext* c = upd_context();
    if (!c) return -1;
    c->source = model_base;
    c->target = repository_;
    c->options.direction = UPD_MODEL_TO_REPOSITORY;
    ErrCode code = 0;
    auto t0 = Clock::now();
    run_on_program([&] {
      code = err_catch([&] {
        upd_report_open(c->report, UPD_UPDATE);
        upd_run(c, UPD_UPDATE);
      });
    });
    answer_file_dialog("update.txt");
    closing_ = alert_text();
    if (win_modal_depth() == 1) press(1);  // the closing message
    double took = seconds_since(t0);
    return code || win_modal_depth() > 0 ? -1 : took;
  }
  // What the run's closing message said.
  const std::string& closing() const { return closing_; }
  // The components of the repository.
  uint64_t components() {
    ShellBaseScope scope(repository_);
    uint64_t k = 0;
    BdObjectKey o{};
    BdCursor c = bd_cursor_open(bd_generic_table, repo_class("composante"), &o);
    while (bd_cursor_fetch(c)) ++k;
    bd_cursor_close(c);
    return k;
  }
  void close() {
    if (repository_ && shell_base_is_open(repository_)) bd_service<BD_SVC_BASE_CLOSE>(repository_);
    repository_ = 0;
    SchemaDesk::close();
  }

 private:
  MmHandle repository_ = 0;
  std::string closing_;
};

// The Expert's question walks run without the diagram editor, as the
// Expert's own benchmarks run them: a drawn model of generated objects has
// its symbols over each other, and the repaint under every closed question
// would time the drawing of the whole pile instead of the command.
class ExpertDesk : public Desk {
 public:
  void open() {
    SetUp();
    mod_bind_shell();
    start_model();
  }
};

// Verify Connectivities on the related model or on the hub's.
void connectivities(benchmark::State& state, bool hub) {
  bench_at_scale<ExpertDesk>(state, "command_ms", [hub](ExpertDesk& desk, uint32_t n, std::string* fault) {
    if (hub)
      desk.hub(n);
    else
      desk.build(n);
    uint64_t arcs = hub ? 2u * n : 2u * (n * 7 / 5), asked = 0;
    bool left = false;
    double took = desk.walk(EXP_CMD_VERIFY_CONNECTIVITIES, EXP_CS_AGAIN, EXP_CS_VERIFY, EXP_CQ_ACTIONS,
                            [&] { desk.press(EXP_CQ_YES); }, &asked, &left);
    if (left || asked != 2 * arcs || desk.flagged(S().rq.les_arc, S().arc.sta_conn_min) != arcs ||
        desk.flagged(S().rq.les_arc, S().arc.sta_conn_max) != arcs)
      *fault = "the walk did not ask and verify every arc once: " + std::to_string(asked) + " questions";
    return took;
  });
}

void verify_connectivities(benchmark::State& state) { connectivities(state, false); }
void verify_connectivities_hub(benchmark::State& state) { connectivities(state, true); }

void search_identifiers(benchmark::State& state) {
  bench_at_scale<ExpertDesk>(state, "command_ms", [](ExpertDesk& desk, uint32_t n, std::string* fault) {
    desk.build(n);
    uint64_t asked = 0;
    auto t0 = Desk::Clock::now();
    desk.run_on_program([&desk] { exp_menu_dispatch(desk.view(), EXP_CMD_SEARCH_IDENTIFIERS); });
    while (desk.modal_with(EXP_ID_LIST)) {
      desk.choose(EXP_ID_ACTIONS, EXP_ID_SUGGEST);
      desk.press(EXP_ID_CONTINUE);
      ++asked;
    }
    double took = Desk::seconds_since(t0);
    if (win_modal_depth() > 0 || asked != n || desk.entities_with(S().ea.nb_ident) != n)
      *fault = "the search did not offer and identify every entity: " + std::to_string(asked) + " offered";
    return took;
  });
}

void verify_identifiers(benchmark::State& state) {
  bench_at_scale<ExpertDesk>(state, "command_ms", [](ExpertDesk& desk, uint32_t n, std::string* fault) {
    desk.build(n);
    desk.identify_every_entity();
    uint64_t asked = 0;
    bool left = false;
    if (desk.entities_with(S().ea.nb_ident) != n) {
      *fault = "the model was not identified";
      return 0.0;
    }
    double took = desk.walk(EXP_CMD_VERIFY_IDENTIFIERS, EXP_SCOPE_VERIFIED, EXP_SCOPE_VERIFY, EXP_DQ_ACTIONS,
                            [&] { desk.press(EXP_DQ_YES); }, &asked, &left);
    if (left || asked < n || desk.entities_with(S().ea.id_verifie) != n)
      *fault = "the walk did not verify every identifier: " + std::to_string(asked) + " questions";
    return took;
  });
}

void verify_dependencies(benchmark::State& state) {
  bench_at_scale<ExpertDesk>(state, "command_ms", [](ExpertDesk& desk, uint32_t n, std::string* fault) {
    desk.build(n);
    desk.names_analysed();
    const MetaAttributeRecord* all = bd_class_attr_by_name(S().c_repres_quills, "les_attribut");
    uint64_t attributes = desk.count(all);
    uint64_t asked = 0;
    bool left = false;
    double took = desk.walk(EXP_CMD_VERIFY_DEPENDENCIES, EXP_SCOPE_VERIFIED, EXP_SCOPE_VERIFY, EXP_DQ_ACTIONS,
                            [&] { desk.press(EXP_DQ_NO); }, &asked, &left);
    if (left || asked < attributes || desk.flagged(all, S().att.stable) != attributes ||
        desk.count(all) != attributes || desk.count(S().rq.les_entite) != n)
      *fault = "the walk did not stabilise every attribute in place: " + std::to_string(asked) + " questions";
    return took;
  });
}

void cleanup(benchmark::State& state) {
  bench_at_scale<Desk>(state, "command_ms", [](Desk& desk, uint32_t n, std::string* fault) {
    desk.build(n);
    desk.useless(n);
    if (desk.count(S().rq.les_entite) != n + n / 10) {
      *fault = "the useless objects were not made";
      return 0.0;
    }
    double took = desk.cleanup();
    if (took < 0 || desk.count(S().rq.les_entite) != n || desk.count(S().rq.les_association) != n * 7 / 5)
      *fault = "the cleanup did not delete exactly the useless objects";
    return took;
  });
}

void model_report(benchmark::State& state) {
  bench_at_scale<Desk>(state, "command_ms", [](Desk& desk, uint32_t n, std::string* fault) {
    desk.build(n);
    uint32_t pages = 0;
    std::string text;
    double took = desk.report(&pages, &text) / 1e3;
    std::string last = Desk::generated_name("Ord", n - 1);
    if (took < 0 || pages < n || text.find(last) == std::string::npos)
      *fault = "the report did not print every entity: " + std::to_string(pages) + " pages";
    return took;
  });
}

void update_repository(benchmark::State& state) {
  bench_at_scale<Desk>(state, "command_ms", [](Desk& desk, uint32_t n, std::string* fault) {
    desk.build(n);
    double took = desk.update_repository();
    if (took < 0 || desk.components() < n + n * 7 / 5)
      *fault = "the repository did not receive the model: " + std::to_string(desk.components()) +
               " components after \"" + desk.closing() + "\"";
    return took;
  });
}

}  // namespace

BENCHMARK(verify_connectivities)->Apply(scale_sizes);
BENCHMARK(verify_connectivities_hub)->Apply(scale_sizes);
BENCHMARK(search_identifiers)->Apply(scale_sizes);
BENCHMARK(verify_identifiers)->Apply(scale_sizes);
BENCHMARK(verify_dependencies)->Apply(scale_sizes);
BENCHMARK(cleanup)->Apply(scale_sizes);
BENCHMARK(model_report)->Apply(scale_sizes);
BENCHMARK(update_repository)->Apply(scale_sizes);
