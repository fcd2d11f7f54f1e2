// The object database against SQLite in memory on the same work, in pairs
// (bench_pair.h): for N objects (10,000, 100,000 and 1,000,000), half of
// them projects with their names and half models with their names, their
// frames and their link to the first project, all in one class each:
//
// - create: the N objects in one transaction, into an empty base;
// - find: every object by its key, checked by the name of the object found;
// - join: the first project's models over the link, with their names;
// - undo_redo: the creating transaction undone and redone, the counts read
//   in between and after;
// - undo_again: the same after one untimed undo and redo, so that the
//   objects stand where a redo leaves them;
// - close: the base of N objects closed;
// - save: the N objects written to a new file (ours the base's saved
//   image, SQLite the two tables copied into a new database file);
// - load: that file read back into a new, empty base (ours the image
//   loaded, its keys built again; SQLite the rows copied into new tables
//   of an in-memory database, their unique indexes built again).
//
// SQLite runs with foreign keys on and journal_mode=OFF; its undo and redo
// are its own trigger-based undo log: triggers on insert, update and delete
// of both tables fill an undo table with the kind of each change and the
// values that reverse it, which are replayed backwards through statements
// prepared once (the replay's own triggers filling the log of the way back)
// and the replayed ones dropped. Beside each pair's
// times are each side's peak memory during the step over what it held
// before, and after a create the memory it holds per object. A size whose
// classes the paged arrays cannot hold is skipped with a message.
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_pair.h"
#include "foundation/arr.h"
#include "foundation/file.h"
#include "foundation/val.h"
#include "objectdb/bd_image.h"
#include "objectdb/key.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/kernel.h"

namespace {

constexpr int64_t kSizes[] = {10000, 100000, 1000000};

std::string numbered(char letter, uint32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%u", letter, i);
  return text;
}
std::string model_name(uint32_t i) { return numbered('m', i); }
std::string project_name(uint32_t i) { return numbered('p', i); }

// The check of a find: how many were found with the name searched, and
// where they stand in the order searched.
uint64_t found_check(uint64_t sum, uint32_t i, bool right) { return right ? sum + 1 + (uint64_t(i) << 20) : sum; }

// What one side held before a step and at most during it.
struct Memory {
  size_t before = 0, peak = 0;
};

// The object database's side.
struct Ours {
  uint32_t per_class;
  MetaClassRecord *projet = nullptr, *modele = nullptr;
  MetaAttributeRecord *nom = nullptr, *cadre = nullptr, *le_projet = nullptr, *les_modele = nullptr,
                      *projet_nom = nullptr;
  MetaKeyRecord *identifier = nullptr, *project_identifier = nullptr;
  MmHandle base = 0;
  BdObjectKey project{};
  MmHandle join_program = 0;
  Memory memory;

  explicit Ours(uint32_t n) : per_class(n) {
    base = bench_db_start();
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
  ~Ours() { bench_db_stop(); }
  Ours(const Ours&) = delete;
  Ours& operator=(const Ours&) = delete;

  static size_t held() { return pl::GlobalBytesInUse(); }
  void measure_from() { memory = Memory{held(), held()}; }
  void measure() { memory.peak = std::max(memory.peak, held()); }

  static void text(BdValueRoom* v, const MetaAttributeRecord* a, const std::string& s) {
    MmHandle h = val_text_new(s.c_str());
    bd_value_set(v, a->type()->code(), &h);
  }

  void open() {
    if (!base) base = bd_base_open(0);
  }
  void close() {
    if (base) bd_base_close(base);
    base = 0;
  }

  void create() {
    bd_trans_begin();
    for (uint32_t i = 0; i < per_class; ++i) {
      BdObjectKey p{};
      bd_service<BD_SVC_CREATE>(&p, projet);
      BdValueRoom v{};
      text(&v, projet_nom, project_name(i));
      bd_service<BD_SVC_WRITE>(&p, projet_nom, &v);
      if (i == 0) project = p;
    }
    for (uint32_t i = 0; i < per_class; ++i) {
      BdObjectKey m{};
      bd_service<BD_SVC_CREATE>(&m, modele);
      BdValueRoom v{};
      text(&v, nom, model_name(i));
      bd_service<BD_SVC_WRITE>(&m, nom, &v);
      int32_t rect[4] = {int32_t(i), int32_t(i) + 1, int32_t(i) + 2, int32_t(i) + 3};
      BdValueRoom r{};
      bd_value_set(&r, cadre->type()->code(), rect);
      bd_service<BD_SVC_WRITE>(&m, cadre, &r);
      BdObjectKey to = project;
      bd_service<BD_SVC_WRITE>(&m, le_projet, &to);
    }
    bd_trans_end();
  }

  uint64_t counts() const {
    return bd_count_related(nullptr, nullptr, projet, nullptr) +
           (uint64_t(bd_count_related(nullptr, nullptr, modele, nullptr)) << 32);
  }

  // The name of an object read back, compared with the one searched.
  static bool named(const BdObjectKey& o, const MetaAttributeRecord* a, const std::string& want) {
    BdValueRoom v{};
    bd_service<BD_SVC_READ>(&o, a, &v);
    return !v.null && want == static_cast<const char*>(mm_deref(bd_key_handle(&v), 0));
  }

  uint64_t find() {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < per_class; ++i) {
      std::string name = project_name(i);
      BdValueRoom v{};
      text(&v, projet_nom, name);
      BdObjectKey out{};
      bool hit = bd_find_by_key(nullptr, project_identifier, &out, &v);
      bd_value_release(&v);
      sum = found_check(sum, i, hit && named(out, projet_nom, name));
    }
    for (uint32_t i = 0; i < per_class; ++i) {
      std::string name = model_name(i);
      BdValueRoom v{};
      text(&v, nom, name);
      BdObjectKey out{};
      bool hit = bd_find_by_key(&project, identifier, &out, &v);
      bd_value_release(&v);
      sum = found_check(sum, i, hit && named(out, nom, name));
    }
    return sum;
  }

  uint64_t join() {
    bd_prog_cached(&join_program, [this] {
      bd_op(bd_join, bd_arg(0), les_modele, bd_arg(1));
      bd_op(bd_consulter, bd_arg(1), nom, bd_arg(2));
    });
    BdValueRoom name{};
    BdObjectKey m{};
    uint64_t rows = 0, letters = 0;
    BdCursor c = bd_cursor_open(join_program, &project, &m, &name);
    while (bd_cursor_fetch(c)) {
      ++rows;
      letters += std::strlen(static_cast<const char*>(mm_deref(bd_key_handle(&name), 0)));
    }
    bd_cursor_close(c);
    return rows + (letters << 32);
  }

  uint64_t undo_redo() {
    bd_undo_step();
    uint64_t undone = counts();
    bd_redo_step();
    return undone;
  }

  // The saved image in a file of its own; answers its size.
  uint64_t save(const std::string& path) {
    FileRef f = file_from_path(path.c_str());
    file_open(f, FILE_MODE_CREATE);
    bd_image_save(f, nullptr, 0);
    uint64_t size = static_cast<uint64_t>(file_seek(f, 0, FILE_SEEK_END));
    file_close(f);
    file_free(f);
    return size;
  }
  // The image read back into a new base.
  void load(const std::string& path) {
    close();
    open();
    FileRef f = file_from_path(path.c_str());
    file_open(f, FILE_MODE_READ);
    bd_image_load(f, nullptr, 0);
    file_close(f);
    file_free(f);
  }
};

// SQLite's side: the same rows in two tables, unique indexes on the keys.
struct Theirs {
  uint32_t per_class;
  static constexpr int kReverseOps = 6;
  sqlite3* db = nullptr;
  sqlite3_int64 project = 0;
  Memory memory;
  sqlite3_stmt* reverses[kReverseOps] = {};
  sqlite3_stmt* read_log = nullptr;
  sqlite3_stmt* drop_log = nullptr;

  explicit Theirs(uint32_t n) : per_class(n) {}
  ~Theirs() { close(); }
  Theirs(const Theirs&) = delete;
  Theirs& operator=(const Theirs&) = delete;

  static size_t held() { return static_cast<size_t>(sqlite3_memory_used()); }
  void measure_from() {
    memory = Memory{held(), held()};
    sqlite3_memory_highwater(1);
  }
  void measure() { memory.peak = std::max(memory.peak, static_cast<size_t>(sqlite3_memory_highwater(0))); }

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s in %.60s\n", error ? error : "?", sql);
      sqlite3_free(error);
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return s;
  }
  int64_t one_number(const char* sql) {
    sqlite3_stmt* s = prepare(sql);
    int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    return n;
  }

  void open() {
    if (db) return;
    sqlite3_open(":memory:", &db);
    exec("PRAGMA foreign_keys=ON; PRAGMA journal_mode=OFF;"
         "CREATE TABLE projet(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT);"
         "CREATE TABLE modele(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT, x1 INT, y1 INT, x2 INT, y2 INT,"
         " projet INT REFERENCES projet(id), cle_projet BLOB);"
         "CREATE UNIQUE INDEX projet_nom ON projet(nom COLLATE NOCASE);"
         "CREATE UNIQUE INDEX modele_nom ON modele(projet, nom);"
         "CREATE TABLE undolog(seq INTEGER PRIMARY KEY, op INT, id INT, cle BLOB, nom TEXT, x1 INT, y1 INT,"
         " x2 INT, y2 INT, projet INT, cle_projet BLOB);"
         "CREATE TRIGGER projet_i AFTER INSERT ON projet BEGIN INSERT INTO undolog(op, id)"
         " VALUES(0, new.id); END;"
         "CREATE TRIGGER projet_u AFTER UPDATE ON projet BEGIN INSERT INTO undolog(op, id, cle, nom)"
         " VALUES(1, old.id, old.cle, old.nom); END;"
         "CREATE TRIGGER projet_d BEFORE DELETE ON projet BEGIN INSERT INTO undolog(op, id, cle, nom)"
         " VALUES(2, old.id, old.cle, old.nom); END;"
         "CREATE TRIGGER modele_i AFTER INSERT ON modele BEGIN INSERT INTO undolog(op, id)"
         " VALUES(3, new.id); END;"
         "CREATE TRIGGER modele_u AFTER UPDATE ON modele BEGIN INSERT INTO undolog"
         " VALUES(NULL, 4, old.id, old.cle, old.nom, old.x1, old.y1, old.x2, old.y2, old.projet, old.cle_projet);"
         " END;"
         "CREATE TRIGGER modele_d BEFORE DELETE ON modele BEGIN INSERT INTO undolog"
         " VALUES(NULL, 5, old.id, old.cle, old.nom, old.x1, old.y1, old.x2, old.y2, old.projet, old.cle_projet);"
         " END;");
    // The statement that reverses each kind of logged change, by its op,
    // prepared once, as an application keeping its own undo log would.
    static const char* const reverse[kReverseOps] = {
        "DELETE FROM projet WHERE id=?1",
        "UPDATE projet SET cle=?2, nom=?3 WHERE id=?1",
        "INSERT INTO projet(id, cle, nom) VALUES(?1, ?2, ?3)",
        "DELETE FROM modele WHERE id=?1",
        "UPDATE modele SET cle=?2, nom=?3, x1=?4, y1=?5, x2=?6, y2=?7, projet=?8, cle_projet=?9 WHERE id=?1",
        "INSERT INTO modele(id, cle, nom, x1, y1, x2, y2, projet, cle_projet)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"};
    for (int op = 0; op < kReverseOps; ++op) reverses[op] = prepare(reverse[op]);
    read_log = prepare("SELECT op, id, cle, nom, x1, y1, x2, y2, projet, cle_projet FROM undolog"
                       " WHERE seq <= ? ORDER BY seq DESC");
    drop_log = prepare("DELETE FROM undolog WHERE seq <= ?");
  }
  void close() {
    for (sqlite3_stmt*& st : reverses) {
      sqlite3_finalize(st);
      st = nullptr;
    }
    sqlite3_finalize(read_log);
    sqlite3_finalize(drop_log);
    read_log = drop_log = nullptr;
    if (db) sqlite3_close(db);
    db = nullptr;
  }

  void create() {
    exec("BEGIN");
    exec("DELETE FROM undolog");  // a new step: the previous one can no longer be undone
    sqlite3_stmt* s = prepare("INSERT INTO projet(cle, nom) VALUES(?,?)");
    for (uint32_t i = 0; i < per_class; ++i) {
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
    s = prepare("INSERT INTO modele(cle, nom, x1, y1, x2, y2, projet, cle_projet) VALUES(?,?,?,?,?,?,?,?)");
    for (uint32_t i = 0; i < per_class; ++i) {
      std::string n = model_name(i);
      uint8_t id[6] = {};
      std::memcpy(id, &i, sizeof i);
      sqlite3_bind_blob(s, 1, id, sizeof id, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, n.c_str(), -1, SQLITE_TRANSIENT);
      for (int k = 0; k < 4; ++k) sqlite3_bind_int64(s, 3 + k, int64_t(i) + k);
      sqlite3_bind_int64(s, 7, project);
      sqlite3_bind_blob(s, 8, &project, 6, SQLITE_TRANSIENT);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    exec("COMMIT");
  }

  uint64_t counts() {
    return uint64_t(one_number("SELECT count(*) FROM projet")) +
           (uint64_t(one_number("SELECT count(*) FROM modele")) << 32);
  }

  uint64_t find() {
    uint64_t sum = 0;
    auto search = [&](sqlite3_stmt* s, std::string (*name)(uint32_t), bool by_project) {
      for (uint32_t i = 0; i < per_class; ++i) {
        std::string n = name(i);
        int at = 1;
        if (by_project) sqlite3_bind_int64(s, at++, project);
        sqlite3_bind_text(s, at, n.c_str(), -1, SQLITE_TRANSIENT);
        bool hit = sqlite3_step(s) == SQLITE_ROW;
        sum = found_check(sum, i, hit && n == reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
        sqlite3_reset(s);
      }
      sqlite3_finalize(s);
    };
    search(prepare("SELECT id, nom FROM projet WHERE nom = ? COLLATE NOCASE"), project_name, false);
    search(prepare("SELECT id, nom FROM modele WHERE projet = ? AND nom = ?"), model_name, true);
    return sum;
  }

  uint64_t join() {
    sqlite3_stmt* s = prepare("SELECT m.nom FROM projet p JOIN modele m ON m.projet = p.id WHERE p.id = ?");
    sqlite3_bind_int64(s, 1, project);
    uint64_t rows = 0, letters = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      letters += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    return rows + (letters << 32);
  }

  // Replays the whole undo log backwards: the statements' own triggers log
  // the way back, which the next replay takes. The rows are read first, as
  // the reversing statements add rows to the log they are read from.
  void replay() {
    struct Row {
      int op;
      sqlite3_int64 id;
      std::string cle, nom, cle_projet;
      sqlite3_int64 n[5];
    };
    auto blob = [](sqlite3_stmt* st, int col) {
      const void* b = sqlite3_column_blob(st, col);
      return b ? std::string(static_cast<const char*>(b), sqlite3_column_bytes(st, col)) : std::string();
    };
    exec("BEGIN");
    int64_t last = one_number("SELECT max(seq) FROM undolog");
    std::vector<Row> rows;
    sqlite3_bind_int64(read_log, 1, last);
    while (sqlite3_step(read_log) == SQLITE_ROW) {
      Row r{sqlite3_column_int(read_log, 0), sqlite3_column_int64(read_log, 1), blob(read_log, 2), {}, {}, {}};
      if (const unsigned char* t = sqlite3_column_text(read_log, 3)) r.nom = reinterpret_cast<const char*>(t);
      for (int k = 0; k < 5; ++k) r.n[k] = sqlite3_column_int64(read_log, 4 + k);
      r.cle_projet = blob(read_log, 9);
      rows.push_back(std::move(r));
    }
    sqlite3_reset(read_log);
    for (const Row& r : rows) {
      sqlite3_stmt* st = reverses[r.op];
      sqlite3_bind_int64(st, 1, r.id);
      if (r.op % 3 != 0) {  // an update or a deletion gives back the values
        sqlite3_bind_blob(st, 2, r.cle.data(), static_cast<int>(r.cle.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.nom.c_str(), -1, SQLITE_STATIC);
      }
      if (r.op >= 4) {  // and a model's frame and project
        for (int k = 0; k < 5; ++k) sqlite3_bind_int64(st, 4 + k, r.n[k]);
        sqlite3_bind_blob(st, 9, r.cle_projet.data(), static_cast<int>(r.cle_projet.size()), SQLITE_STATIC);
      }
      if (sqlite3_step(st) != SQLITE_DONE) std::fprintf(stderr, "sqlite: %s in a replay\n", sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    sqlite3_bind_int64(drop_log, 1, last);
    sqlite3_step(drop_log);
    sqlite3_reset(drop_log);
    exec("COMMIT");
  }

  uint64_t undo_redo() {
    replay();
    uint64_t undone = counts();
    replay();
    return undone;
  }

  // The two tables' rows in a new database file; answers its size.
  uint64_t save(const std::string& path) {
    std::remove(path.c_str());
    std::string attach = "ATTACH DATABASE '" + path + "' AS saved";
    exec(attach.c_str());
    // The store writes its file without syncing it, and so does SQLite here.
    exec("PRAGMA saved.synchronous=OFF; PRAGMA saved.journal_mode=OFF;");
    exec("BEGIN;"
         "CREATE TABLE saved.projet(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT);"
         "CREATE TABLE saved.modele(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT, x1 INT, y1 INT, x2 INT, y2 INT,"
         " projet INT, cle_projet BLOB);"
         "INSERT INTO saved.projet SELECT * FROM projet;"
         "INSERT INTO saved.modele SELECT * FROM modele;"
         "COMMIT;"
         "DETACH DATABASE saved");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    uint64_t size = static_cast<uint64_t>(std::ftell(f));
    std::fclose(f);
    return size;
  }
  // The rows read back into new tables of a new in-memory database, with
  // their unique indexes (the store builds its keys again the same way).
  void load(const std::string& path) {
    close();
    sqlite3_open(":memory:", &db);
    std::string attach = "ATTACH DATABASE '" + path + "' AS saved";
    exec("PRAGMA journal_mode=OFF;");
    exec(attach.c_str());
    exec("BEGIN;"
         "CREATE TABLE projet(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT);"
         "CREATE TABLE modele(id INTEGER PRIMARY KEY, cle BLOB, nom TEXT, x1 INT, y1 INT, x2 INT, y2 INT,"
         " projet INT REFERENCES projet(id), cle_projet BLOB);"
         "CREATE UNIQUE INDEX projet_nom ON projet(nom COLLATE NOCASE);"
         "CREATE UNIQUE INDEX modele_nom ON modele(projet, nom);"
         "INSERT INTO projet SELECT * FROM saved.projet;"
         "INSERT INTO modele SELECT * FROM saved.modele;"
         "COMMIT;"
         "DETACH DATABASE saved");
  }
};

// Whether a class extent holds n objects on this build.
bool arrays_hold(uint32_t n) {
  MmHandle a = 0;
  if (err_catch([&] { arr_create(&a, n, sizeof(MmHandle), 4096, 0); })) return false;
  arr_destroy(a);
  return true;
}

// A staged side of a pair: the step with its setup and its check, and the
// side's memory measured around the step.
template <class Side, class Prepare, class Run, class Check>
struct Step {
  Side& side;
  Prepare before;
  Run work;
  Check read_back;
  uint64_t answer = 0;
  void prepare() {
    before(side);
    side.measure_from();
  }
  void run() { answer = work(side); }
  uint64_t check() {
    side.measure();
    return answer + read_back(side);
  }
  void finish() {}
};

// Each side's peak over what it held before the step, in all and per
// object, and our time per object.
void object_counters(benchmark::State& state, const Memory& ours, const Memory& theirs, uint32_t objects) {
  if (state.counters.count("ours_us")) state.counters["ours_ns_obj"] = state.counters["ours_us"].value * 1e3 / objects;
  state.counters["ours_peak_MB"] = double(ours.peak - ours.before) / 1e6;
  state.counters["theirs_peak_MB"] = double(theirs.peak - theirs.before) / 1e6;
  state.counters["ours_B_obj"] = double(ours.peak - ours.before) / objects;
  state.counters["theirs_B_obj"] = double(theirs.peak - theirs.before) / objects;
}

// The file a side saves to and loads from, one per side and process.
template <class Side>
std::string saved_path(const Side&) {
  return std::string("/tmp/db_bench_") + (std::is_same_v<Side, Ours> ? "ours_" : "theirs_") +
         std::to_string(getpid()) + ".db";
}

// The pairs of one size: both sides started, filled when the step needs a
// full base, and the step timed on each.
enum class Line { create, find, join, undo_redo, undo_again, close, save, load };

void run_line(benchmark::State& state, Line line, uint32_t objects) {
  uint32_t per_class = objects / 2;
  Ours ours(per_class);
  if (!arrays_hold(per_class + 1)) {
    state.SkipWithError("paged arrays hold too few elements for one class of this size");
    for (auto _ : state) {
    }
    return;
  }
  Theirs theirs(per_class);
  auto fill = [](auto& s) {
    s.open();
    s.create();
  };
  auto fresh = [](auto& s) {
    s.close();
    s.open();
  };
  auto counts = [](auto& s) { return s.counts(); };
  auto pair = [&](auto prepare, auto work, auto check) {
    Step<Ours, decltype(prepare), decltype(work), decltype(check)> a{ours, prepare, work, check};
    Step<Theirs, decltype(prepare), decltype(work), decltype(check)> b{theirs, prepare, work, check};
    bench_pair_staged(state, a, b);
  };
  switch (line) {
    case Line::create:
      pair(fresh, [](auto& s) { return s.create(), uint64_t(0); }, counts);
      break;
    case Line::close:
      pair(fill, [](auto& s) { return s.close(), uint64_t(0); }, [](auto&) { return uint64_t(0); });
      break;
    case Line::save:
      fill(ours);
      fill(theirs);
      pair([](auto&) {},
           [](auto& s) { return s.save(saved_path(s)) > 0 ? uint64_t(1) : uint64_t(0); },
           [](auto& s) { return s.counts(); });
      break;
    case Line::load:
      fill(ours);
      fill(theirs);
      pair([](auto& s) { s.save(saved_path(s)); },
           [](auto& s) { return s.load(saved_path(s)), uint64_t(0); },
           [](auto& s) {
             uint64_t n = s.counts();
             std::remove(saved_path(s).c_str());
             return n;
           });
      break;
    case Line::undo_again:
      fill(ours);
      fill(theirs);
      pair([](auto& s) { s.undo_redo(); }, [](auto& s) { return s.undo_redo(); }, counts);
      break;
    default:
      fill(ours);
      fill(theirs);
      pair([](auto&) {},
           [line](auto& s) { return line == Line::find ? s.find() : line == Line::join ? s.join() : s.undo_redo(); },
           counts);
  }
  object_counters(state, ours.memory, theirs.memory, objects);
}

const char* line_name(Line line) {
  switch (line) {
    case Line::create: return "create";
    case Line::find: return "find";
    case Line::join: return "join";
    case Line::undo_redo: return "undo_redo";
    case Line::undo_again: return "undo_again";
    case Line::close: return "close";
    case Line::save: return "save";
    case Line::load: return "load";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, double>> goals;
  for (int64_t n : kSizes) {
    for (Line line : {Line::create, Line::find, Line::join, Line::undo_redo, Line::undo_again, Line::close, Line::save,
                      Line::load}) {
      std::string name = std::string(line_name(line)) + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(name.c_str(), run_line, line, static_cast<uint32_t>(n))
          ->Iterations(1)
          ->Repetitions(kPairRepetitions)
          ->Unit(benchmark::kMillisecond);
      bool goal = n >= 100000 && line != Line::close && line != Line::save && line != Line::load;
      goals.emplace_back(name, goal ? 1.0 : 0.0);
    }
  }
  return bench_pair_main(argc, argv, goals);
}
