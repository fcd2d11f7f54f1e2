// The object database against SQLite in memory on the same work, in the same
// run: creating 100,000 objects in one transaction over two classes (50,000
// projects with their names, 50,000 models with their attributes and their
// link to the first project), finding each of them by its key, a join over
// the link, and undoing and redoing the whole transaction. Each line prints
// both times and our time over SQLite's. A class extent is one paged array,
// which holds fewer than 65,536 objects: hence two classes.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_db.h"
#include "foundation/val.h"
#include "objectdb/key.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"

namespace {

constexpr int kPerClass = 50000;
constexpr int kObjects = 2 * kPerClass;

using Clock = std::chrono::steady_clock;

template <class F>
double seconds(F&& f) {
  Clock::time_point start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string numbered(char letter, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%d", letter, i);
  return text;
}
std::string model_name(int i) { return numbered('m', i); }
std::string project_name(int i) { return numbered('p', i); }


// The object database's side.
struct Ours {
  MetaClassRecord* projet = nullptr;
  MetaClassRecord* modele = nullptr;
  MetaAttributeRecord *nom = nullptr, *cadre = nullptr, *le_projet = nullptr, *les_modele = nullptr,
                      *projet_nom = nullptr;
  MetaKeyRecord* identifier = nullptr;
  MetaKeyRecord* project_identifier = nullptr;
  BdObjectKey project{};

  void start() {
    bench_db_start();
    projet = bd_class_by_name("projet");
    modele = bd_class_by_name("modele");
    nom = bd_class_attr_by_name(modele, "nom");
    cadre = bd_class_attr_by_name(modele, "cadre");
    le_projet = bd_class_attr_by_name(modele, "le_projet");
    les_modele = bd_class_attr_by_name(projet, "les_modele");
    projet_nom = bd_class_attr_by_name(projet, "nom");
    identifier = bd_class_identifier(modele);
    project_identifier = bd_class_identifier(projet);
  }

  void text(BdValueRoom* v, uint16_t type, const std::string& s) {
    MmHandle h = val_text_new(s.c_str());
    bd_value_set(v, type, &h);
  }

  void create() {
    bd_trans_begin();
    for (int i = 0; i < kPerClass; ++i) {
      BdObjectKey p{};
      bd_service<BD_SVC_CREATE>(&p, projet);
      BdValueRoom pn{};
      text(&pn, projet_nom->type()->code(), project_name(i));
      bd_service<BD_SVC_WRITE>(&p, projet_nom, &pn);
      if (i == 0) project = p;
    }
    for (int i = 0; i < kPerClass; ++i) {
      BdObjectKey m{};
      bd_service<BD_SVC_CREATE>(&m, modele);
      BdValueRoom v{};
      text(&v, nom->type()->code(), model_name(i));
      bd_service<BD_SVC_WRITE>(&m, nom, &v);
      int32_t rect[4] = {i, i + 1, i + 2, i + 3};
      BdValueRoom r{};
      bd_value_set(&r, cadre->type()->code(), rect);
      bd_service<BD_SVC_WRITE>(&m, cadre, &r);
      BdObjectKey p = project;
      bd_service<BD_SVC_WRITE>(&m, le_projet, &p);
    }
    bd_trans_end();
  }

  int find() {
    int found = 0;
    BdValueRoom v{};
    for (int i = 0; i < kPerClass; ++i) {
      text(&v, projet_nom->type()->code(), project_name(i));
      BdObjectKey out{};
      found += bd_find_by_key(nullptr, project_identifier, &out, &v);
      bd_value_release(&v);
    }
    for (int i = 0; i < kPerClass; ++i) {
      text(&v, nom->type()->code(), model_name(i));
      BdObjectKey out{};
      found += bd_find_by_key(&project, identifier, &out, &v);
      bd_value_release(&v);
    }
    return found;
  }

  int join() {
    static MmHandle program = 0;
    BdValueRoom name{};
    BdObjectKey m{};
    if (bd_prog_stale(program)) {
      bd_prog_begin(&program);
      bd_op(bd_join, bd_arg(0), les_modele, bd_arg(1));
      bd_op(bd_consulter, bd_arg(1), nom, bd_arg(2));
      bd_prog_end();
    }
    int rows = 0;
    BdCursor c = bd_cursor_open(program, &project, &m, &name);
    while (bd_cursor_fetch(c)) ++rows;
    bd_cursor_close(c);
    return rows;
  }

  int projects() { return static_cast<int>(bd_count_related(nullptr, nullptr, projet, nullptr)); }

  void stop() { bench_db_stop(); }
};

// SQLite's side: the same rows in two tables, a unique index on the key.
struct Theirs {
  sqlite3* db = nullptr;
  sqlite3_int64 project = 0;

  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void start() {
    sqlite3_open(":memory:", &db);
    exec("CREATE TABLE projet(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT);"
         "CREATE TABLE modele(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT, x1 INT, y1 INT, x2 INT, y2 INT,"
         " projet INT REFERENCES projet(id), cle_projet BLOB);"
         "CREATE UNIQUE INDEX projet_nom ON projet(nom COLLATE NOCASE);"
         "CREATE UNIQUE INDEX modele_nom ON modele(projet, nom);");
  }
  void insert_all() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO projet(cle, nom) VALUES(?,?)", -1, &s, nullptr);
    for (int i = 0; i < kPerClass; ++i) {
      std::string n = project_name(i);
      uint8_t id[6] = {};
      std::memcpy(id, &i, sizeof i);
      sqlite3_bind_blob(s, 1, id, sizeof id, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, n.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(s);
      sqlite3_reset(s);
      if (i == 0) project = sqlite3_last_insert_rowid(db);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO modele(cle, nom, x1, y1, x2, y2, projet, cle_projet) VALUES(?,?,?,?,?,?,?,?)",
                       -1, &s, nullptr);
    for (int i = 0; i < kPerClass; ++i) {
      std::string n = model_name(i);
      uint8_t id[6] = {};
      std::memcpy(id, &i, sizeof i);
      sqlite3_bind_blob(s, 1, id, sizeof id, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, n.c_str(), -1, SQLITE_TRANSIENT);
      for (int k = 0; k < 4; ++k) sqlite3_bind_int(s, 3 + k, i + k);
      sqlite3_bind_int64(s, 7, project);
      sqlite3_bind_blob(s, 8, &project, 6, SQLITE_TRANSIENT);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }
  void create() {
    exec("BEGIN");
    insert_all();
    exec("COMMIT");
  }
  int find() {
    sqlite3_stmt* s = nullptr;
    int found = 0;
    sqlite3_prepare_v2(db, "SELECT id FROM projet WHERE nom = ? COLLATE NOCASE", -1, &s, nullptr);
    for (int i = 0; i < kPerClass; ++i) {
      std::string n = project_name(i);
      sqlite3_bind_text(s, 1, n.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW) ++found;
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "SELECT id FROM modele WHERE projet = ? AND nom = ?", -1, &s, nullptr);
    for (int i = 0; i < kPerClass; ++i) {
      std::string n = model_name(i);
      sqlite3_bind_int64(s, 1, project);
      sqlite3_bind_text(s, 2, n.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW) ++found;
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    return found;
  }
  int join() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT m.nom FROM projet p JOIN modele m ON m.projet = p.id WHERE p.id = ?", -1, &s,
                       nullptr);
    sqlite3_bind_int64(s, 1, project);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) ++rows;
    sqlite3_finalize(s);
    return rows;
  }
  // Undo: the transaction's rows go; redo: they come back.
  void undo() {
    exec("BEGIN");
    exec("DELETE FROM modele");
    exec("DELETE FROM projet");
    exec("COMMIT");
  }
  void redo() { create(); }
  int projects() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM projet", -1, &s, nullptr);
    int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
    sqlite3_finalize(s);
    return n;
  }
  void stop() { sqlite3_close(db); }
};

void line(const char* work, double ours, double theirs, int check_ours, int check_theirs) {
  std::printf("%-34s ours %8.4f s  sqlite %8.4f s  ratio %.2f  (%d / %d)\n", work, ours, theirs,
              theirs > 0 ? ours / theirs : 0.0, check_ours, check_theirs);
}

}  // namespace

int main() {
  Ours ours;
  Theirs theirs;
  ours.start();
  theirs.start();
  line("create 100,000 in one transaction", seconds([&] { ours.create(); }), seconds([&] { theirs.create(); }),
       kObjects, kObjects);
  int f1 = 0, f2 = 0;
  double a = seconds([&] { f1 = ours.find(); }), b = seconds([&] { f2 = theirs.find(); });
  line("find 100,000 by key", a, b, f1, f2);
  a = seconds([&] { f1 = ours.join(); });
  b = seconds([&] { f2 = theirs.join(); });
  line("join over the link", a, b, f1, f2);
  a = seconds([&] {
    bd_undo_step();
    bd_redo_step();
  });
  b = seconds([&] {
    theirs.undo();
    theirs.redo();
  });
  line("undo and redo the transaction", a, b, ours.join() + ours.projects(), theirs.join() + theirs.projects());
  ours.stop();
  theirs.stop();
  return 0;
}
