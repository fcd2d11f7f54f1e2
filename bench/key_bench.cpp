// Finding duplicate identifiers, against SQLite in memory and against a
// clean load, on the same work in the same run: a commit that creates
// N + 1 models of one name under one project (N duplicates of the
// identifier, every one recorded, the commit rolled back with 272), and the
// load of a saved image holding those models (the indexes rebuilt by
// sorting, N duplicates recorded, the load's commit rolled back). SQLite
// inserts the same rows in a transaction, lists every row that repeats an
// earlier one's (project, name) through its index, and rolls back; the
// clean load reads an image of the same size whose names all differ. Each
// line gives the best of a few runs, each from a fresh start of the
// database (its start and end are timed with it), and both checks (duplicates found, or
// objects loaded). N is the first argument (36,000 unless given), the number
// of runs the second (3).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_db.h"
#include "foundation/file.h"
#include "foundation/val.h"
#include "objectdb/bd_image.h"
#include "objectdb/integrity.h"
#include "objectdb/key.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"

namespace {

int g_runs = 3;

using Clock = std::chrono::steady_clock;

template <class F>
double best_of(F&& f) {
  double best = 1e30;
  for (int i = 0; i < g_runs; ++i) {
    Clock::time_point start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "m%d", i);
  return text;
}

// The object database's side.
struct Ours {
  MetaClassRecord *projet = nullptr, *modele = nullptr;
  MetaAttributeRecord *nom = nullptr, *le_projet = nullptr;
  BdObjectKey project{};
  MmHandle base = 0;

  void start() {
    base = bench_db_start();
    projet = bd_class_by_name("projet");
    modele = bd_class_by_name("modele");
    nom = bd_class_attr_by_name(modele, "nom");
    le_projet = bd_class_attr_by_name(modele, "le_projet");
    bd_trans_begin();
    bd_service<BD_SVC_CREATE>(&project, projet);
    write_text(&project, bd_class_attr_by_name(projet, "nom"), "P");
    bd_trans_end();
  }
  void write_text(const BdObjectKey* o, const MetaAttributeRecord* a, const std::string& s) {
    BdValueRoom v{};
    MmHandle h = val_text_new(s.c_str());
    bd_value_set(&v, a->type()->code(), &h);
    bd_service<BD_SVC_WRITE>(o, a, &v);
  }
  // n + 1 models under the project, all named alike or each its own name.
  void models(int n, bool alike) {
    for (int i = 0; i <= n; ++i) {
      BdObjectKey m{};
      bd_service<BD_SVC_CREATE>(&m, modele);
      write_text(&m, nom, alike ? "M" : numbered(i));
      BdObjectKey p = project;
      bd_service<BD_SVC_WRITE>(&m, le_projet, &p);
    }
  }
  // The duplicates the failed commit recorded; the list is freed after.
  uint32_t commit(int n) {
    ErrCode code = err_catch([&] {
      bd_trans_begin();
      models(n, true);
      bd_trans_end();
    });
    uint32_t found = code == BD_ERR_VIOLATIONS ? bd_violation_count() : 0;
    bd_violations_free();
    return found;
  }

  // An image of the project and its models, saved from a base of its own
  // with duplicates let through.
  static void let_through(MmHandle, const MetaClassRecord*, const MetaKeyRecord*, MmHandle) {}
  void save(const char* path, int n, bool alike) {
    MmHandle b = bd_base_open(0);
    BdKeyDuplicateHook recorder = bd_key_duplicate_hook;
    bd_key_duplicate_hook = let_through;
    bd_trans_begin();
    bd_service<BD_SVC_CREATE>(&project, projet);
    write_text(&project, bd_class_attr_by_name(projet, "nom"), "P");
    models(n, alike);
    bd_trans_end();
    bd_key_duplicate_hook = recorder;
    FileRef f = file_from_path(path);
    file_open(f, FILE_MODE_CREATE);
    bd_image_save(f, nullptr, 0);
    file_free(f);
    bd_base_close(b);
    bd_base_select(base);
  }
  // Loads the image into a new base: the duplicates recorded when the
  // load's commit failed, else the models loaded.
  uint32_t load(const char* path) {
    MmHandle b = bd_base_open(0);
    FileRef f = file_from_path(path);
    file_open(f, FILE_MODE_READ);
    ErrCode code = err_catch([&] { bd_image_load(f, nullptr, 0); });
    file_free(f);
    uint32_t out = code == BD_ERR_VIOLATIONS ? bd_violation_count()
                   : code                    ? 0
                                             : bd_count_related(nullptr, nullptr, modele, nullptr);
    bd_violations_free();
    bd_base_close(b);
    bd_base_select(base);
    return out;
  }

  void stop() { bench_db_stop(); }
};

// SQLite's side: the models in a table with an index on (project, name).
struct Theirs {
  sqlite3* db = nullptr;

  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void start() {
    sqlite3_open(":memory:", &db);
    exec("CREATE TABLE modele(id INTEGER PRIMARY KEY, nom TEXT, projet INT);"
         "CREATE INDEX modele_nom ON modele(projet, nom);");
  }
  int commit(int n) {
    exec("BEGIN");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO modele(nom, projet) VALUES('M', 1)", -1, &s, nullptr);
    for (int i = 0; i <= n; ++i) {
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db,
                       "SELECT a.id, (SELECT min(b.id) FROM modele b WHERE b.projet = a.projet AND b.nom = a.nom)"
                       " AS first FROM modele a WHERE a.id <> first",
                       -1, &s, nullptr);
    int found = 0;
    while (sqlite3_step(s) == SQLITE_ROW) ++found;
    sqlite3_finalize(s);
    exec("ROLLBACK");
    return found;
  }
  void stop() { sqlite3_close(db); }
};

void line(const char* work, const char* other, double ours, double theirs, long check_ours, long check_theirs) {
  std::printf("%-44s ours %9.4f s  %-10s %9.4f s  ratio %8.2f  (%ld / %ld)\n", work, ours, other, theirs,
              theirs > 0 ? ours / theirs : 0.0, check_ours, check_theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 36000;
  if (argc > 2) g_runs = std::max(1, std::atoi(argv[2]));
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string alike = dir + "/key_bench_alike.img", distinct = dir + "/key_bench_distinct.img";
  // Every timed run starts from a fresh memory manager and database, so
  // that no run pays for the blocks an earlier one freed.
  Ours ours;
  auto fresh = [&](auto&& work) {
    return [&] {
      ours.start();
      work();
      ours.stop();
    };
  };
  Theirs theirs;
  theirs.start();
  std::printf("%d duplicates of one identifier under one owner, best of %d runs\n", n, g_runs);
  uint32_t a = 0, c = 0;
  int b = 0;
  double t_ours = best_of(fresh([&] { a = ours.commit(n); }));
  double t_theirs = best_of([&] { b = theirs.commit(n); });
  line("commit: record every duplicate, roll back", "sqlite", t_ours, t_theirs, a, b);
  fresh([&] {
    ours.save(alike.c_str(), n, true);
    ours.save(distinct.c_str(), n, false);
  })();
  t_ours = best_of(fresh([&] { a = ours.load(alike.c_str()); }));
  t_theirs = best_of(fresh([&] { c = ours.load(distinct.c_str()); }));
  line("load: record every duplicate, roll back", "clean load", t_ours, t_theirs, a, c);
  std::remove(alike.c_str());
  std::remove(distinct.c_str());
  theirs.stop();
  return 0;
}
