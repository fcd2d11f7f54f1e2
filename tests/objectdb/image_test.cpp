// The saved image of a base inside a document: its bytes against a reviewed
// golden, the round trip of every value type and link kind, both byte
// orders, the version records, damaged files refused with nothing left open,
// and the atomic save.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "image_fixture.h"
#include "foundation/arr.h"
#include "objectdb/bd_image.h"
#include "objectdb/doc_convert.h"
#include "objectdb/key.h"
#include "objectdb/service.h"

namespace {

class Image : public ImageFixture {};

TEST_F(Image, TheSampleSavesToTheReviewedBytes) {
  build_sample();
  ASSERT_EQ(save("sample.dqm"), 1);
  image_test::expect_golden("sample.dqm", read_text("sample.dqm"));
}

TEST_F(Image, SavingTwiceWritesTheSameBytes) {
  build_sample();
  ASSERT_EQ(save("a.dqm"), 1);
  ASSERT_EQ(save("b.dqm"), 1);
  EXPECT_EQ(read_text("a.dqm"), read_text("b.dqm"));
}

TEST_F(Image, ALoadedBaseHoldsTheSameObjectsLinksAndValues) {
  build_sample();
  std::string before = dump();
  ASSERT_EQ(save("sample.dqm"), 1);
  MmHandle loaded = load("sample.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_TRUE(alerts.empty());
  // A value of the key type CLE is saved but never loaded.
  EXPECT_EQ(dump_of(loaded), without_cle(before));
  // The shared text has one block with two holders again.
  EXPECT_NE(before.find("'partag\\E9\\00'x2"), std::string::npos) << before;
}

// A module above the read service answers for the values a save writes, as
// it does for every other reader: this one doubles every v_uint.
BdReadFn g_read_below = nullptr;
void read_doubled_uint(const BdValue* object, const MetaAttributeRecord* attr, BdValue* out) {
  g_read_below(object, attr, out);
  if (out->null || std::strcmp(attr->name(), "v_uint") != 0) return;
  uint16_t v;
  std::memcpy(&v, out->payload(), sizeof v);
  v = static_cast<uint16_t>(2 * v);
  std::memcpy(out->payload(), &v, sizeof v);
}

TEST_F(Image, AModuleAboveTheReadServiceAnswersForTheSavedValues) {
  build_sample();
  std::string expected = without_cle(dump());
  // The sample's holders have 7, 8 and 9.
  const char* const values[][2] = {{"v_uint=\\07\\00", "v_uint=\\0E\\00"},
                                   {"v_uint=\\08\\00", "v_uint=\\10\\00"},
                                   {"v_uint=\\09\\00", "v_uint=\\12\\00"}};
  for (const auto& [from, to] : values) {
    size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << expected;
    expected.replace(at, std::strlen(from), to);
  }
  bd_hook_install<BD_SVC_READ>(read_doubled_uint, &g_read_below);
  ErrCode saved = err_catch([&] { EXPECT_EQ(save("sample.dqm"), 1); });
  bd_hook_remove<BD_SVC_READ>(read_doubled_uint);
  ASSERT_EQ(saved, 0);
  MmHandle loaded = load("sample.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(dump_of(loaded), expected);
}

}  // namespace

namespace {

// Offsets inside a saved document.
size_t image_at(const std::string& doc) { return doc.find(std::string("\x02" "DB", 3)) + 7; }
uint32_t u32_at(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint16_t u16_at(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
// The image's parts, from its header and its signature.
struct Layout {
  size_t image, types, classes, objects;
  uint16_t type_count, class_count;
};
Layout layout_of(const std::string& doc) {
  Layout l{};
  l.image = image_at(doc);
  l.type_count = u16_at(doc, l.image + 19);
  l.class_count = u16_at(doc, l.image + 21);
  l.types = l.image + 25;
  l.classes = l.types + 6u * l.type_count;
  l.objects = u16_at(doc, l.image + 17) + 4u * l.class_count;
  return l;
}
// The first object (the project): bitmap, id, then its name's size and text.
constexpr size_t kProjetName = 1 + 6;
constexpr size_t kModeleLink = 1 + 6 + 2 + 11 + 1 + 6 + 2 + 3;

TEST_F(Image, AnImageInTheOtherByteOrderLoads) {
  build_sample();
  std::string before = dump();
  MmHandle loaded = load_fixture("sample_swapped.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(dump_of(loaded), without_cle(before));
}

TEST_F(Image, AnotherProductKindOrReleaseIsRefusedWithItsMessage) {
  build_sample();
  ASSERT_EQ(save("sample.dqm"), 1);
  std::string doc = read_text("sample.dqm");
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"\x03" "DQM", "\x03" "DIC", "This file does not belong to QUILLSTAR-DQM"},
      {"\x05" "MODEL", "\x05" "OTHER", "This file is not a model"},
      {"\x03" "2.1", "\x03" "1.9", "File and application release numbers are not compatible."},
  };
  for (const Case& c : cases) {
    std::string bytes = doc;
    bytes.replace(bytes.find(c.from), std::strlen(c.from), c.to);
    write_text("other.dqm", bytes);
    alerts.clear();
    EXPECT_EQ(load("other.dqm"), 0u) << c.to;
    EXPECT_EQ(alerts, std::vector<std::string>{c.message}) << c.to;
    EXPECT_EQ(bd_base_count(), 1u);
  }
}

// Every damage leaves no base open, the fixture's base current and
// unchanged, and tells the user once.
class Damaged : public ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    build_sample();
    ASSERT_EQ(save("sample.dqm"), 1);
    doc_ = read_text("sample.dqm");
    before_ = dump();
  }
  void expect_refused(const std::string& bytes, const std::string& what,
                      const char* message = "This file is corrupted.") {
    write_text("damaged.dqm", bytes);
    alerts.clear();
    EXPECT_EQ(load("damaged.dqm"), 0u) << what;
    ASSERT_EQ(alerts.size(), 1u) << what;
    if (message) {
      EXPECT_EQ(alerts[0], message) << what;
    }
    EXPECT_EQ(bd_base_count(), 1u) << what;
    EXPECT_EQ(bd_base_current(), base_) << what;
    EXPECT_EQ(dump(), before_) << what;
  }
  std::string doc_, before_;
};

TEST_F(Damaged, AFileCutAfterItsApplicationSectionIsRefused) {
  expect_refused(doc_.substr(0, image_at(doc_) - 7), "no DB section");
}

TEST_F(Damaged, AFileCutAnywhereIsRefused) {
  size_t db = image_at(doc_) - 7;
  for (size_t n = 0; n < doc_.size(); ++n) {
    // Inside the version record the file reads as no model at all.
    expect_refused(doc_.substr(0, n), "cut at " + std::to_string(n),
                   n < db ? nullptr : "This file is corrupted.");
  }
}

TEST_F(Damaged, NumbersOutOfRangeAreRefused) {
  Layout l = layout_of(doc_);
  struct Case {
    const char* what;
    void (*patch)(std::string&, const Layout&);
  } cases[] = {
      {"format", [](std::string& d, const Layout& l) { d[l.image] = 3; }},
      {"byte-order mark", [](std::string& d, const Layout& l) { put32(d, l.image + 1, 0x11223344); }},
      {"no objects", [](std::string& d, const Layout& l) { put32(d, l.image + 5, 0); }},
      {"too many objects", [](std::string& d, const Layout& l) { put32(d, l.image + 5, 0x7FFFFFFF); }},
      {"more objects than the counts", [](std::string& d, const Layout& l) { put32(d, l.image + 5, 10); }},
      {"shared blocks beyond the file", [](std::string& d, const Layout& l) { put32(d, l.image + 9, 0xFFFFFF); }},
      {"a shared index beyond S", [](std::string& d, const Layout& l) { put32(d, l.image + 9, 0); }},
      {"more private blocks than P", [](std::string& d, const Layout& l) { put32(d, l.image + 13, 3); }},
      {"types beyond the file", [](std::string& d, const Layout& l) { put16(d, l.image + 19, 0xFFFF); }},
      {"no classes", [](std::string& d, const Layout& l) { put16(d, l.image + 21, 0); }},
      {"a type wider than any", [](std::string& d, const Layout& l) { put16(d, l.types + 4, 17 << 2); }},
      {"a block type of 2 bytes",
       [](std::string& d, const Layout& l) { put16(d, l.types + 6 * (VAL_CHAINE - 1) + 4, 2 << 2 | 2); }},
      {"attributes beyond the file", [](std::string& d, const Layout& l) { put16(d, l.classes + 4, 0xFFFF); }},
      {"an unknown type position",
       [](std::string& d, const Layout& l) { put32(d, l.classes + 6, u32_at(d, l.classes + 6) | 0x7E); }},
      {"class counts", [](std::string& d, const Layout& l) { put32(d, l.objects - 4u * l.class_count, 2); }},
      {"a link beyond N", [](std::string& d, const Layout& l) { put16(d, l.objects + kModeleLink, 0xFF); }},
      {"a text without its end",
       [](std::string& d, const Layout& l) { d[l.objects + kProjetName + 2 + 10] = 'X'; }},
      {"a block larger than any", [](std::string& d, const Layout& l) { put16(d, l.objects + kProjetName, 0xFFF0); }},
      {"a block beyond the file", [](std::string& d, const Layout& l) { put16(d, l.objects + kProjetName, 0x7000); }},
      {"an image shorter than its section", [](std::string& d, const Layout& l) {
         d += "x";
         put32(d, l.image - 4, static_cast<uint32_t>(d.size()));
       }},
  };
  for (const Case& c : cases) {
    std::string bytes = doc_;
    c.patch(bytes, l);
    expect_refused(bytes, c.what);
  }
}

}  // namespace

namespace {

// Renames a class of the image's signature to a code the schema lacks.
std::string with_class_code(std::string doc, uint32_t code, uint32_t replacement) {
  Layout l = layout_of(doc);
  std::string from = std::string(reinterpret_cast<const char*>(&code), 4);
  size_t at = doc.find(from, l.classes);
  put32(doc, at, replacement);
  return doc;
}

struct RawSeen {
  std::string names;
  uint16_t missing = 0;
};
// The caller's hook at the end of a load: the raw records of the renamed class.
uint16_t read_raw_words(uint16_t kind, uintptr_t context, const DocHookArgs&) {
  if (kind != DOC_HOOK_END) return 0;
  auto* seen = reinterpret_cast<RawSeen*>(reinterpret_cast<DocLoadContext*>(context)->arg);
  const BdFileClass* fc = bd_load_file_class_find(nullptr, 99999);
  if (!fc) return 0;
  seen->missing = fc->flags & BD_FC_MISSING;
  const BdFileAttr* name = bd_load_file_attr_find(fc, nullptr, bd_class_attr_by_name(bd_class_by_name("mot"), "nom")->code());
  BdLoadObjIter it;
  bd_load_obj_iter_init(&it, fc);
  while (const BdRawRecord* raw = bd_load_obj_iter_next(&it)) {
    BdValueRoom v{};
    bd_load_attr_read(raw, name, &v);
    BdObjectKey object{};
    EXPECT_EQ(bd_load_obj_ref(&object, raw), 0);
    seen->names += v.null ? "<null>" : mm_deref_as<const char>(bd_key_handle(&v), 0);
  }
  return 0;
}

TEST_F(Image, AClassTheSchemaLostLoadsIntoRawRecordsOnly) {
  build_sample();
  std::string before = dump();
  ASSERT_EQ(save("sample.dqm"), 1);
  write_text("lost.dqm", with_class_code(read_text("sample.dqm"), 83000, 99999));
  RawSeen seen;
  DocLoadContext context;
  context.hook = read_raw_words;
  context.arg = reinterpret_cast<uintptr_t>(&seen);
  MmHandle loaded = load("lost.dqm", &context);
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(seen.missing, BD_FC_MISSING);
  EXPECT_EQ(seen.names, "mot");
  std::string after = dump_of(loaded);
  EXPECT_EQ(after.find("mot cle"), std::string::npos);
  EXPECT_NE(after.find("projet cle"), std::string::npos);
}

// Loading a document whose commit finds violations, with Yes to the offer
// of the report.
class Reported : public ImageFixture {
 protected:
  // Answers the base, which must be 0; the questions asked are in alerts and
  // the report in report.txt.
  MmHandle load_saying_yes(const std::string& name) {
    static std::vector<std::string>* asked;
    static std::string report_path;
    asked = &alerts;
    report_path = in_dir("report.txt");
    auto saved_alert = file_alert_hook;
    auto saved_dialog = strm_save_dialog_hook;
    file_alert_hook = [](const char*, const char* text, uint16_t, uint16_t, uint16_t) -> uint16_t {
      asked->push_back(text);
      return 3;  // Yes
    };
    strm_save_dialog_hook = [](FileRef* out, const char*, const char* name, FileType) -> uint16_t {
      EXPECT_STREQ(name, "open");
      *out = file_from_path(report_path.c_str());
      return 1;
    };
    MmHandle loaded = load(name);
    file_alert_hook = saved_alert;
    strm_save_dialog_hook = saved_dialog;
    return loaded;
  }
  static constexpr const char* kOffer =
      "Errors have been detected while opening this model. Do you want an error report?";
};

TEST_F(Reported, ViolationsAtTheLoadsCommitRefuseItAndOfferTheReport) {
  build_sample();
  ASSERT_EQ(save("sample.dqm"), 1);
  // Without the project, every model misses its mandatory project.
  write_text("orphans.dqm", with_class_code(read_text("sample.dqm"), 200, 99999));
  EXPECT_EQ(load_saying_yes("orphans.dqm"), 0u);
  EXPECT_EQ(alerts, std::vector<std::string>{kOffer});
  EXPECT_NE(doc_load_report_base(), 0u);
  EXPECT_EQ(bd_base_count(), 1u);
  std::string report = read_text("report.txt");
  EXPECT_NE(report.find("modele"), std::string::npos) << report;
}

void ignore_duplicate(MmHandle, const MetaClassRecord*, const MetaKeyRecord*, MmHandle) {}

TEST_F(Reported, ManyDuplicateIdentifiersUnderOneOwnerAreReportedEachOnce) {
  // A file with 300 models of the same name in one project (whose
  // identifier names the project), written with duplicates let through.
  constexpr int kDuplicates = 300;
  BdKeyDuplicateHook recorder = bd_key_duplicate_hook;
  bd_key_duplicate_hook = ignore_duplicate;
  bd_trans_begin();
  BdObjectKey projet = make("projet", 1);
  put_text(projet, "projet", "nom", "P");
  for (int i = 0; i <= kDuplicates; ++i) {
    BdObjectKey m = make("modele", static_cast<uint16_t>(10 + i));
    put_text(m, "modele", "nom", "M");
    put_link(m, "modele", "le_projet", projet);
  }
  bd_trans_end();
  bd_key_duplicate_hook = recorder;
  ASSERT_EQ(save("duplicates.dqm"), 1);
  EXPECT_EQ(load_saying_yes("duplicates.dqm"), 0u);
  EXPECT_EQ(alerts, std::vector<std::string>{kOffer});
  EXPECT_EQ(bd_base_count(), 1u);
  std::string report = read_text("report.txt");
  int lines = 0;
  for (size_t at = 0; (at = report.find("277 modele", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, kDuplicates) << report.substr(0, 200);
}

// The save hook that fails in the middle of the write: a full disk, or
// memory running out.
ErrCode g_failure = 0;
uint16_t fail_select(uint16_t kind, uintptr_t, const DocHookArgs&) {
  if (kind != DOC_HOOK_SELECT) return 0;
  if (g_failure == FILE_ERR_DISK_FULL) {
    errno = ENOSPC;
    file_raise_error(nullptr);
  }
  err_raise(g_failure);
}

TEST_F(Image, AFailedSaveLeavesTheOriginalAndNoScratchFile) {
  build_sample();
  for (ErrCode failure : {FILE_ERR_DISK_FULL, MM_ERR_NO_MEMORY}) {
    g_failure = failure;
    write_text("model.dqm", "the original");
    alerts.clear();
    uint16_t saved = 9;
    ErrCode raised = err_catch([&] { saved = save("model.dqm", fail_select); });
    if (failure == FILE_ERR_DISK_FULL) {
      EXPECT_EQ(saved, 0);
      EXPECT_EQ(alerts.size(), 1u);
    } else {
      EXPECT_EQ(raised, MM_ERR_NO_MEMORY);
    }
    EXPECT_EQ(read_text("model.dqm"), "the original");
    EXPECT_EQ(files(), std::vector<std::string>{"model.dqm"});
    // A new file that fails is not left half written.
    err_catch([&] { save("new.dqm", fail_select); });
    EXPECT_EQ(files(), std::vector<std::string>{"model.dqm"});
  }
  ASSERT_EQ(save("model.dqm"), 1);
  EXPECT_EQ(files(), std::vector<std::string>{"model.dqm"});
  ASSERT_EQ(save("new.dqm"), 1);
  EXPECT_EQ(read_text("model.dqm"), read_text("new.dqm"));
}

}  // namespace

namespace {

TEST_F(Image, AFileOlderThanSectionsLoadsFromItsVersionStrings) {
  build_sample();
  std::string before = dump();
  MmHandle loaded = 0;
  write_text("legacy.dqm", image_test::slurp(std::string(QUILL_TEST_DATA) + "/corpus/legacy.dqm"));
  loaded = load("legacy.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(dump_of(loaded), without_cle(before));
}

// The fuzz target's corpus: every file loads or is refused, and nothing of
// a refused one stays open.
TEST_F(Image, TheLoadersCorpusIsLoadedOrRefused) {
  std::filesystem::path corpus = std::filesystem::path(QUILL_TEST_DATA) / "corpus";
  size_t files = 0, loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    ++files;
    write_text("input.dqm", image_test::slurp(entry.path().string()));
    alerts.clear();
    MmHandle base = load("input.dqm");
    if (base) {
      ++loaded;
      EXPECT_TRUE(alerts.empty()) << entry.path();
      bd_base_close(base);
      bd_base_select(base_);
    } else {
      EXPECT_EQ(alerts.size(), 1u) << entry.path();
    }
    EXPECT_EQ(bd_base_count(), 1u) << entry.path();
    doc_load_reset();
  }
  EXPECT_GE(files, 8u);
  EXPECT_EQ(loaded, 4u);
}

}  // namespace

namespace {

// Whether a paged array holds n elements on this build.
bool arrays_hold(uint32_t n) {
  MmHandle a = 0;
  ErrCode code = err_catch([&] { arr_create(&a, n, sizeof(MmHandle), 4096, 0); });
  if (!code) arr_destroy(a);
  return code == 0;
}

class Many : public ImageFixture {
 protected:
  // The size and the 64-bit FNV-1a hash of some bytes, as a line of text.
  static std::string fingerprint(const std::string& bytes) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001B3u;
    char line[64];
    std::snprintf(line, sizeof line, "%zu bytes, hash %016llx\n", bytes.size(), static_cast<unsigned long long>(hash));
    return line;
  }
  // n value holders under one model, each with its own text in v_chaine; the
  // first holder's text is also the note's, so that one block is shared.
  void build(uint32_t n) {
    bd_trans_begin();
    BdObjectKey projet = make("projet", 1);
    put_text(projet, "projet", "nom", "P");
    model_ = make("modele", 2);
    put_text(model_, "modele", "nom", "M");
    put_link(model_, "modele", "le_projet", projet);
    for (uint32_t i = 0; i < n; ++i) {
      BdObjectKey v = make_numbered("valeurs", i);
      put_link(v, "valeurs", "le_modele", model_);
      MmHandle text = val_text_new(name(i).c_str());
      if (i == 0) {
        BdObjectKey note = make_numbered("note", n);
        mm_add_ref(text);
        put(note, "note", "contenu", text);
        put_link(note, "note", "les_valeurs", v);
      }
      put(v, "valeurs", "v_chaine", text);
    }
    bd_trans_end();
  }
  BdObjectKey make_numbered(const char* c, uint32_t i) {
    BdObjectKey k{};
    bd_service<BD_SVC_CREATE>(&k, cls(c));
    BdValueOf<DATE_STAMP_SIZE> v{};
    bd_value_set(&v, VAL_TS, nullptr);
    v.null = 0;
    date_stamp_write(v.payload(), DateStamp{0x2B000000u + (i >> 16), static_cast<uint16_t>(i)});
    bd_service<BD_SVC_WRITE>(&k, cls(c)->unique_id(), &v);
    return k;
  }
  static std::string name(uint32_t i) { return "v" + std::to_string(i); }
  uint16_t found(uint32_t i) {
    BdValueRoom v{};
    MmHandle h = val_text_new(name(i).c_str());
    bd_value_set(&v, VAL_CHAINE, &h);
    BdObjectKey out{};
    uint16_t hit = bd_find_by_key(&model_, bd_class_identifier(cls("valeurs")), &out, &v);
    bd_value_release(&v);
    return hit;
  }

  BdObjectKey model_{};
};

// More objects in one class than 16 bits count: the extent, the model's
// slot list and its key index hold them all, undo and redo give them back,
// and the image writes 32-bit numbers that load into the same base. Runs
// once paged arrays hold more than 65,536 elements.
TEST_F(Many, AClassOfMoreThan65536ObjectsIsKeptUndoneSavedAndLoaded) {
  constexpr uint32_t kObjects = 70000;
  if (!arrays_hold(kObjects + 1)) GTEST_SKIP() << "paged arrays hold 65,536 elements at most";
  build(kObjects);
  const MetaClassRecord* valeurs = cls("valeurs");
  EXPECT_EQ(bd_count_related(nullptr, nullptr, valeurs, nullptr), kObjects);
  EXPECT_EQ(bd_count_related(&model_, attr("modele", "les_valeurs"), nullptr, nullptr), kObjects);
  for (uint32_t i : {0u, 65535u, 65536u, kObjects - 1}) EXPECT_EQ(found(i), 1) << i;
  bd_undo_step();
  EXPECT_EQ(bd_count_related(nullptr, nullptr, valeurs, nullptr), 0u);
  bd_redo_step();
  EXPECT_EQ(found(kObjects - 1), 1);
  const std::string before = dump();
  ASSERT_EQ(save("many.dqm"), 1);
  // Too big for a golden of its own: its size and fingerprint stand for
  // the bytes of an image with 32-bit numbers.
  image_test::expect_golden("many_image.txt", fingerprint(read_text("many.dqm")));
  MmHandle loaded = load("many.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(dump_of(loaded), before);
}

// An image of fewer than 65,535 objects writes its shared indexes in 16
// bits: a base whose values share more blocks than that is refused, not
// saved with wrapped indexes, and saves once they are no longer shared.
TEST_F(Many, MoreSharedBlocksThanTheImageCountsAreRefused) {
  const char* texts[] = {"v_chaine", "v_ident", "v_texte", "v_nocase", "v_hier"};
  constexpr uint32_t kPerObject = 5;
  constexpr uint32_t kObjects = (65536 + kPerObject) / kPerObject;  // above 65,536 blocks
  build(1);
  std::vector<MmHandle> held;
  bd_trans_begin();
  for (uint32_t i = 1; i <= kObjects; ++i) {
    BdObjectKey v = make_numbered("valeurs", i);
    put_link(v, "valeurs", "le_modele", model_);
    for (const char* a : texts) {
      MmHandle text = val_text_new((name(i) + a).c_str());
      mm_add_ref(text);  // held here too: every block has two holders
      held.push_back(text);
      put(v, "valeurs", a, text);
    }
  }
  bd_trans_end();
  ASSERT_GT(held.size(), 65536u);
  write_text("shared.dqm", "the original");
  EXPECT_EQ(err_catch([&] { save("shared.dqm"); }), BD_ERR_IMAGE_TOO_MANY);
  EXPECT_EQ(read_text("shared.dqm"), "the original");
  EXPECT_EQ(files(), std::vector<std::string>{"shared.dqm"});
  for (MmHandle h : held) mm_release(h, 0);
  EXPECT_EQ(save("shared.dqm"), 1);
}

}  // namespace
