// The update engine on the whole program, headless: a repository of 1,000
// or 10,000 project-level objects (domains, and common items of those
// domains) evaluated against and applied to a model that holds only their
// project. The reference does the same work by hand: it reads every object
// of the source and makes it in the target with its name and its links,
// committed for the update and taken back for the evaluation. Every iteration starts from a
// new target on both sides; both answer the number of objects the target
// gained (the update) or the engine reports as additions (the evaluation),
// which must agree. The counters give each side's time per run and the heap
// the program holds after the run (the C library's count, empty in a
// sanitized build, which keeps its own).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>
#include <string>
#include <unordered_map>
#include <vector>
#include <cstring>

#include "bench/bench_pair.h"
#include "foundation/app.h"
#include "foundation/strm.h"
#include "graphics/gp.h"
#include "objectdb/base.h"
#include "objectdb/module.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/backends/headless/driver.h"
#include "platform/msg.h"
#include "platform/resource.h"
#include "platform/win.h"
#include "repository/repo.h"
#include "repository/repo_internal.h"
#include "repository/upd.h"
#include "resources/resources.h"
#include "screens/ecran.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_main.h"
#include "windowing/win.h"

namespace {

// The program, started once for every benchmark.

pl::HeadlessDriver* g_driver = nullptr;
std::function<void()> g_work;
constexpr pl::UINT kTimer = 91;

void on_timer(pl::HWND hwnd, pl::UINT, pl::UINT id, pl::DWORD) {
  pl::KillTimer(hwnd, id);
  g_work();
}

// Runs the work on the program's thread, pressing OK on a closing message.
void on_program(std::function<void()> work) {
  g_work = std::move(work);
  pl::SetTimer(win_frame(), kTimer, 1, on_timer);
  g_driver->advance(2);
  g_driver->settle();
  while (win_modal_depth() > 0) {
    pl::PostMessage(pl::GetActiveWindow(), pl::WM_COMMAND, 1, 0);
    g_driver->settle();
  }
}

void start_program() {
  static std::string folder = std::filesystem::temp_directory_path() / ("update_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  pl::resource_install(&resources_program());
  app_modules_reset();
  app_module_bind(APP_MOD_GRAPHICS, gp_startup, gp_shutdown);
  app_module_bind(APP_MOD_DATABASE, bd_module_init, bd_module_term);
  app_module_bind(APP_MOD_WINDOWS, win_module_init, win_module_term);
  app_module_bind(APP_MOD_SHELL, mdoc_module_init, mdoc_module_term);
  app_module_bind(APP_MOD_SCREENS, ecran_module_init, ecran_module_term);
  win_install_class_procs();
  shell_main_run_hook = shell_main_run;
  repo_bind_shell();
  g_driver = new pl::HeadlessDriver;
  g_driver->start([] { return WinMain(1, 0, "", 1); });
}

// The bases.

MmHandle model_base() {
  MdocView* view = mdoc_view_lock(mdoc_view_at(0));
  MmHandle base = view->base;
  mdoc_view_release(view);
  return base;
}

MmHandle new_base() { return bd_service<BD_SVC_BASE_OPEN>(static_cast<uint32_t>(shell_current_desc->table_image)); }

BdObjectKey first_project() {
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, repo_class("projet"), &o);
  if (!bd_cursor_fetch(c)) o.null = 1;
  bd_cursor_close(c);
  return o;
}

uint32_t gained() {
  uint32_t n = 0;
  for (const char* cls : {"domaine", "item_commun"}) {
    BdObjectKey o{};
    BdCursor c = bd_cursor_open(bd_generic_table, repo_class(cls), &o);
    while (bd_cursor_fetch(c)) ++n;
    bd_cursor_close(c);
  }
  return n;
}

// A base with the model's project only, made current.
MmHandle project_only() {
  MmHandle base = new_base();
  bd_trans_begin();
  mdoc_copy_projects(model_base(), base);
  bd_trans_end();
  bd_service<BD_SVC_LOG_CLEAR>();
  return base;
}

// The repository: the model's project and n objects, half domains, half
// common items each of one of the domains; current when made.
MmHandle repository_of(uint32_t n) {
  MmHandle base = project_only();
  bd_trans_begin();
  BdObjectKey project = first_project();
  BdObjectKey domain{};
  for (uint32_t i = 0; i < n; ++i) {
    bool is_domain = i % 2 == 0;
    const char* cls = is_domain ? "domaine" : "item_commun";
    BdObjectKey o{};
    bd_service<BD_SVC_CREATE>(&o, repo_class(cls));
    shell_write_link(&o, repo_attr(cls, "le_projet"), &project);
    std::string name = std::string(is_domain ? "Domain " : "Item ") + std::to_string(i);
    shell_write_text(&o, repo_attr(cls, "nom"), name.c_str());
    if (is_domain) domain = o;
    else shell_write_link(&o, repo_attr(cls, "le_domaine"), &domain);
  }
  bd_trans_end();
  bd_service<BD_SVC_LOG_CLEAR>();
  return base;
}

size_t heap_in_use() { return mallinfo2().uordblks; }

// One side of a pair: a new target before the timed run, closed after it.
struct Side {
  MmHandle source;
  uint8_t mode;
  bool engine;
  MmHandle target = 0;
  uint64_t answer = 0;
  size_t heap = 0;
  void prepare() {
    on_program([this] {
      MmHandle previous = bd_base_current();
      target = project_only();
      bd_base_select(previous);
    });
  }
  void run() {
    on_program([this] {
      if (engine) run_engine();
      else run_copy();
    });
  }
  void run_engine() {
    UpdContext* c = upd_context_create();
    c->source = source;
    c->target = target;
    c->options.direction = UPD_REPOSITORY_TO_MODEL;
    UpdReport& r = c->report;
    r.mode = mode;
    r.wording = mode == UPD_UPDATE ? UPD_LIST_UPDATE : UPD_LIST_EVALUATE;
    StrmData data;
    data.file = file_from_path("updt_rep.txt");
    r.open = strm_open(r.stream, STRM_KIND_FILE, FILE_MODE_WRITE, data, "") == STRM_OK;
    upd_run(c, mode);
    heap = heap_in_use();
    answer = mode == UPD_UPDATE ? gained_in(target) : r.sections[0].count;
  }
  // The reference: every domain and common item read from the source, then
  // made in the target with its name and its links, a domain before its items.
  void run_copy() {
    struct Row {
      const char* cls;
      std::string name;
      uint32_t domain;  // the source handle of an item's domain
      uint32_t self;
    };
    auto handle = [](const BdObjectKey& k) {
      uint32_t h = 0;
      std::memcpy(&h, k.payload(), sizeof h);
      return h;
    };
    std::vector<Row> rows;
    MmHandle previous = bd_base_select(source);
    for (const char* cls : {"domaine", "item_commun"}) {
      BdObjectKey o{};
      BdCursor c = bd_cursor_open(bd_generic_table, repo_class(cls), &o);
      while (bd_cursor_fetch(c)) {
        char name[VAL_TEXT_BUFFER] = "";
        shell_read_text(&o, repo_attr(cls, "nom"), name, sizeof name);
        BdObjectKey domain{};
        domain.null = 1;
        if (cls[0] == 'i') shell_read_link(&o, repo_attr(cls, "le_domaine"), &domain);
        rows.push_back({cls, name, domain.null ? 0 : handle(domain), handle(o)});
      }
      bd_cursor_close(c);
    }
    bd_base_select(target);
    std::unordered_map<uint32_t, BdObjectKey> made;
    bd_trans_begin();
    BdObjectKey project = first_project();
    for (const Row& r : rows) {
      BdObjectKey o{};
      bd_service<BD_SVC_CREATE>(&o, repo_class(r.cls));
      shell_write_link(&o, repo_attr(r.cls, "le_projet"), &project);
      shell_write_text(&o, repo_attr(r.cls, "nom"), r.name.c_str());
      if (r.domain) shell_write_link(&o, repo_attr(r.cls, "le_domaine"), &made[r.domain]);
      made[r.self] = o;
    }
    answer = gained();
    if (mode == UPD_UPDATE) bd_trans_end();
    else bd_trans_reset();
    bd_service<BD_SVC_LOG_CLEAR>();
    heap = heap_in_use();
    bd_base_select(previous);
  }
  static uint64_t gained_in(MmHandle base) {
    MmHandle previous = bd_base_select(base);
    uint64_t n = gained();
    bd_base_select(previous);
    return n;
  }
  uint64_t check() const { return answer; }
  void finish() {
    on_program([this] { bd_service<BD_SVC_BASE_CLOSE>(target); });
  }
};

void update_pair(benchmark::State& state, uint8_t mode) {
  static std::map<uint32_t, MmHandle> sources;
  uint32_t n = static_cast<uint32_t>(state.range(0));
  if (!sources.count(n)) on_program([n] { sources[n] = repository_of(n); });
  Side ours{sources[n], mode, true}, theirs{sources[n], mode, false};
  bench_pair_staged(state, ours, theirs);
  state.counters["ours_heap_kb"] = static_cast<double>(ours.heap) / 1024;
  state.counters["theirs_heap_kb"] = static_cast<double>(theirs.heap) / 1024;
}

void BM_UpdateEvaluate(benchmark::State& state) { update_pair(state, UPD_EVALUATE); }
void BM_UpdateApply(benchmark::State& state) { update_pair(state, UPD_UPDATE); }

BENCHMARK(BM_UpdateEvaluate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kPairRepetitions);
BENCHMARK(BM_UpdateApply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(kPairRepetitions);

}  // namespace

int main(int argc, char** argv) {
  start_program();
  return bench_pair_main(argc, argv, {{"BM_UpdateEvaluate", 0}, {"BM_UpdateApply", 0}});
}
