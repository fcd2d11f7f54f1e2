// The conversion of models of releases 2.0 and 2.0.5. The old models are
// written here by hand, byte by byte, in the saved-image layout of
// objectdb/bd_image.cpp, with the old class and attribute codes: small
// enough to read, and each carrying what one fix-up converts.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/file.h"
#include "model/mod.h"
#include "model/mod_util.h"
#include "objectdb/base.h"
#include "objectdb/doc.h"
#include "objectdb/op.h"
#include "objectdb/service.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "tests/model/model_fixture.h"
#include "windowing/alert.h"

namespace model_test {
namespace {

// One value of an old object: none, a number of the attribute's width, a
// text, a link to another old object (class index, object index) or a date.
struct Old {
  // The kind decides which of the fields below counts. NONE writes no bytes for the value and is
  // recorded only as a bit in the object's null map.
  enum Kind { NONE, NUMBER, TEXT, LINK, DATE } kind = NONE;
  uint32_t number = 0;
  std::string text;
  // Zero-based positions in the list given to old_image, not codes or object numbers; old_image
  // turns them into the number used in the image.
  uint16_t cls = 0, object = 0;
  DateTime date{};
};
Old num(uint32_t n) { return {Old::NUMBER, n, ""}; }
Old txt(const char* t) { return {Old::TEXT, 0, t}; }
Old to(uint16_t cls, uint16_t object) { return {Old::LINK, 0, "", cls, object}; }
// The hour is fixed at 12, which is why the converted creation date is compared with packed(1994,
// 5, 6, 12).
Old date(uint16_t year, uint8_t month, uint8_t day) {
  Old o{Old::DATE, 0, ""};
  o.date = DateTime{year, month, day, 12, 0, 0, 0};
  return o;
}

struct OldAttr {
  uint32_t code;
  uint16_t type;  // VAL_*
};
// Each object needs exactly as many values as attrs has entries, because old_image reads them by
// the same index. A class without attributes still has objects: {{}} is one object with no values.
struct OldClass {
  uint32_t code;
  std::vector<OldAttr> attrs;
  std::vector<std::vector<Old>> objects;  // one value per attribute
};

// The types the old images use, in signature order: code, width, by reference.
struct OldType {
  uint16_t code, width;
  bool byref;
};
// The order matters: an attribute refers to its type by position in this table, so VAL_IDENT is 0
// and VAL_BOOL is 3. The same table gives the width with which numbers are written.
const OldType kTypes[] = {{VAL_IDENT, 4, true}, {VAL_CHAINE, 4, true}, {VAL_DATE, 8, false},
                          {VAL_BOOL, 2, false}, {VAL_UINT, 2, false},  {VAL_CONN_1, 4, false},
                          {VAL_DINT, 4, false}};

uint16_t type_position(uint16_t code) {
  for (uint16_t i = 0; i < std::size(kTypes); ++i)
    if (kTypes[i].code == code) return i;
  // Marks the test as failed but goes on with position 0, so the image is still built to its end.
  ADD_FAILURE() << "no old type " << code;
  return 0;
}

// Collects the image with the low byte first whatever the machine: u16(0x1234) appends 34 and then
// 12. The comma operators fix the order of the two halves.
struct Bytes {
  std::string s;
  void u8(uint8_t v) { s.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { u8(static_cast<uint8_t>(v)), u8(static_cast<uint8_t>(v >> 8)); }
  void u32(uint32_t v) { u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16)); }
};

// The saved image of the old classes (format 2, every block private).
std::string old_image(const std::vector<OldClass>& classes) {
  // Holds the number of each class's first object, counted through all classes from 1. In
  // model_205 the counts 1, 1, 2, 1, 1, 2 and so on give 1, 2, 3, 5, 6, 7, 9. Links need these
  // numbers before any object is written, hence the separate first pass.
  std::vector<uint32_t> first;
  uint32_t objects = 0, texts = 0, attrs = 0;
  for (const OldClass& c : classes) {
    first.push_back(objects + 1);
    objects += static_cast<uint32_t>(c.objects.size());
    attrs += static_cast<uint32_t>(c.attrs.size());
    for (const auto& o : c.objects)
      for (const Old& v : o) texts += v.kind == Old::TEXT;
  }
  Bytes b;
  b.u8(2);
  b.u32(0x12345678);
  // One more than the highest object number, as numbering starts at 1: the four objects of
  // model_20 give 5.
  b.u32(objects + 1);
  b.u32(0);
  b.u32(texts);
  b.u16(0);
  b.u16(static_cast<uint16_t>(std::size(kTypes)));
  b.u16(static_cast<uint16_t>(classes.size()));
  b.u16(static_cast<uint16_t>(attrs));
  for (const OldType& t : kTypes) {
    b.u32(BD_TYPE_FILE_BASE + t.code);
    // The width sits above two low bits, and the by-reference flag is the value 2. VAL_IDENT gives
    // 4 << 2 | 2 = 18, VAL_BOOL gives 2 << 2 = 8.
    b.u16(static_cast<uint16_t>(t.width << 2 | (t.byref ? 2 : 0)));
  }
  for (const OldClass& c : classes) {
    b.u32(c.code);
    b.u16(static_cast<uint16_t>(c.attrs.size()));
    // Packs the code above the low 8 bits, the type position from bit 1 and a set lowest bit.
    // Attribute 507 of type VAL_BOOL, at position 3, becomes 507 * 256 + 6 + 1 = 129799.
    for (const OldAttr& a : c.attrs) b.u32(a.code << 8 | type_position(a.type) << 1 | 1);
  }
  // All object counts come before the first object's data. An object without attributes adds no
  // bytes later on, so its count is the only trace of it in the image.
  for (const OldClass& c : classes) b.u32(static_cast<uint32_t>(c.objects.size()));
  for (const OldClass& c : classes) {
    for (const auto& o : c.objects) {
      // One bit per attribute, rounded up to whole bytes: four attributes take 1 byte, none take
      // 0.
      std::vector<uint8_t> nulls((c.attrs.size() + 7) / 8, 0);
      // Bits run from the highest down: attribute 0 is 0x80 of the first byte, attribute 9 is 0x40
      // of the second.
      for (size_t i = 0; i < c.attrs.size(); ++i)
        if (o[i].kind == Old::NONE) nulls[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
      for (uint8_t n : nulls) b.u8(n);
      for (size_t i = 0; i < c.attrs.size(); ++i) {
        const Old& v = o[i];
        uint16_t width = kTypes[type_position(c.attrs[i].type)].width;
        switch (v.kind) {
          case Old::NONE: break;
          // The class's first number plus the position in the class: in model_205 to(9, 0) is
          // written as 12. A link takes 16 bits here although its type's width is 4.
          case Old::LINK: b.u16(static_cast<uint16_t>(first[v.cls] + v.object)); break;
          case Old::TEXT:
            // The length counts the closing zero, so "Sales" is written as 6, its five letters and
            // a 0.
            b.u16(static_cast<uint16_t>(v.text.size() + 1));
            b.s += v.text;
            b.u8(0);
            break;
          // Copies the struct's bytes as they lie in memory, so sizeof(DateTime) has to equal the
          // width 8 given for VAL_DATE in kTypes.
          case Old::DATE: b.s.append(reinterpret_cast<const char*>(&v.date), sizeof v.date); break;
          case Old::NUMBER:
            if (width == 2) b.u16(static_cast<uint16_t>(v.number));
            else b.u32(v.number);
            break;
        }
      }
    }
  }
  return b.s;
}

// A global because the section writer is a plain function and cannot capture the image; write_old
// fills it before the database section is written.
std::string g_image;
void write_image(FileRef file, uintptr_t) { file_write(file, g_image.data(), static_cast<uint32_t>(g_image.size())); }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Convert : public ModelDesk {
 protected:
  void SetUp() override {
    ModelDesk::SetUp();
    // The process id and the test's name keep the files of parallel runs apart.
    path_ = testing::TempDir() + "model_convert_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".dqm";
  }
  void TearDown() override {
    // The loaded base is closed first, then the desk's own base is made current again before
    // ModelDesk::TearDown runs. loaded_ is 0 when a load was stopped or none took place.
    if (loaded_) work([&] { bd_service<BD_SVC_BASE_CLOSE>(loaded_); });
    work([&] { bd_base_select(base_); });
    // Harmless for a test that wrote no document: removing a path that does not exist is not an
    // error.
    std::filesystem::remove(path_);
    ModelDesk::TearDown();
  }
  // Writes a model document of the release list with the old classes.
  void write_old(uint16_t release_list, const std::vector<OldClass>& classes) {
    g_image = old_image(classes);
    work([&] {
      FileRef f = file_from_path(path_.c_str());
      file_open(f, FILE_MODE_CREATE);
      // The release list determines the release recorded in the version section, and so which
      // conversion the load goes through.
      DocVersion v{};
      doc_version_build(&v, release_list);
      doc_section_write(f, DOC_SECTION_VERSION, doc_version_write, reinterpret_cast<uintptr_t>(&v));
      doc_section_write(f, DOC_SECTION_CVT, doc_cvt_write, 0);
      doc_section_write(f, DOC_SECTION_APPL, doc_appl_write_password, 0);
      doc_section_write(f, DOC_SECTION_DB, write_image, 0);
      file_close(f);
      file_free(f);
    });
  }
  // Starts loading the document as the shell does; it may wait in a question.
  void start_load() {
    // Both are cleared before the load, so a value seen afterwards comes from this load and not
    // from an earlier one.
    loaded_ = 0;
    done_ = false;
    run([&] {
      FileRef f = file_from_path(path_.c_str());
      // Lives in the running function, which stays suspended in doc_load while a question is open,
      // so the pointer passed below remains valid.
      DocLoadContext context;
      context.hook = mdoc_convert_hook;
      context.arg = reinterpret_cast<uintptr_t>(&mdoc_module_desc);
      // The code is 0 both after a successful load and after one the user stopped; only loaded_
      // tells the two apart.
      load_code_ = err_catch([&] {
        loaded_ = doc_load(f, static_cast<uint32_t>(image_), MDOC_STRING_PRODUCT, mdoc_module_desc.model_versions,
                           doc_appl_read_password, 0, &context);
      });
      file_free(f);
      // Reached only when doc_load is over. While an alert waits, run has returned and this is
      // still false.
      done_ = true;
    });
  }
  // Loads the document, answering Yes to the question (which says what);
  // the loaded base, when there is one, is made current.
  void load_agreeing(const char* question) {
    start_load();
    EXPECT_NE(alert_text().find(question), std::string::npos) << alert_text();
    press(DLG_YES);
    // A failed ASSERT leaves only this helper, not the test that called it, so the callers check
    // loaded_ again before they read the base.
    ASSERT_TRUE(done_);
    ASSERT_EQ(load_code_, 0);
    if (loaded_) work([&] { bd_base_select(loaded_); });
  }
  static std::vector<BdObjectKey> all(const char* cls) { return mod_all(bd_class_by_name(cls)); }
  // Reads a link and returns the handle it holds; two links lead to the same object when their
  // handles are equal.
  static MmHandle target(const BdObjectKey& o, const char* cls, const char* attr) {
    BdObjectKey k{};
    bd_op(bd_consulter, static_cast<const BdValue*>(&o), bd_class_attr_by_name(bd_class_by_name(cls), attr),
          static_cast<BdValue*>(&k));
    return bd_key_handle(&k);
  }

  std::string path_;
  MmHandle loaded_ = 0;
  ErrCode load_code_ = 0;
  bool done_ = false;
};

// A release-2.0 model: a project, the model's own object with its data, a
// component (of the old class "source", whose attribute codes are not
// known: it holds no value) and a uniform base type.
std::vector<OldClass> model_20() {
  return {
      {1200, {{1202, VAL_IDENT}}, {{txt("Sales")}}},
      {1100,
       {{1110, VAL_IDENT}, {1115, VAL_CHAINE}, {1107, VAL_CHAINE}, {1104, VAL_DATE}},
       {{txt("Orders"), txt("2.0"), txt("DQN"), date(1994, 5, 6)}}},
      {100, {}, {{}}},
      {500, {{507, VAL_BOOL}}, {{num(1)}}},
  };
}

TEST_F(Convert, AReleaseTwoModelGetsItsSourcesAndOpens) {
  write_old(DOC_LIST_MODEL_20, model_20());
  // Set before the load because the old component carries no date: its creation date must come out
  // as the time of the conversion.
  set_clock(2024, 7, 8, 9);
  load_agreeing("Release 2.0 wrote this model.");
  ASSERT_NE(loaded_, 0u);
  work([&] {
    std::vector<BdObjectKey> reps = all("represent");
    BdObjectKey orders{}, sources{};
    // Both keys start as null, so the ASSERT_FALSE checks further down catch a name that the loop
    // did not find.
    bd_key_set(&orders, 0);
    bd_key_set(&sources, 0);
    for (const BdObjectKey& r : reps) {
      std::string n = read_text(&r, "represent", "nom");
      if (n == "Orders") orders = r;
      if (n == "Sources") sources = r;
    }
    ASSERT_FALSE(orders.null) << "the model's representation";
    EXPECT_EQ(read_text(&orders, "represent", "version"), "2.0");
    EXPECT_EQ(read_text(&orders, "represent", "formalisme"), "DQN");
    EXPECT_EQ(read_number(&orders, "represent", "date_creation"), packed(1994, 5, 6, 12));
    std::vector<BdObjectKey> models = all("repres_quills");
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(target(models[0], "repres_quills", "le_represent"), bd_key_handle(&orders));

    ASSERT_FALSE(sources.null) << "the representation Sources";
    // The image has no object named Sources; the conversion creates it, with the formalism DIC and
    // the model's release.
    EXPECT_EQ(read_text(&sources, "represent", "formalisme"), "DIC");
    EXPECT_EQ(read_text(&sources, "represent", "version"), "2.0");
    std::vector<BdObjectKey> categories = all("categ_comp");
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(read_text(&categories[0], "categ_comp", "nom"), "Source");
    std::vector<BdObjectKey> components = all("composante");
    ASSERT_EQ(components.size(), 1u);
    for (const BdObjectKey& c : components) {
      EXPECT_EQ(target(c, "composante", "le_represent"), bd_key_handle(&sources));
      EXPECT_EQ(target(c, "composante", "le_categ_comp"), bd_key_handle(&categories[0]));
      EXPECT_EQ(read_number(&c, "composante", "date_creation"), packed(2024, 7, 8, 9));
    }
    std::vector<BdObjectKey> types = all("type_base");
    ASSERT_EQ(types.size(), 1u);
    // The image holds 1 for attribute 507 and 0 is expected here, so the value is not carried over
    // as it stands.
    EXPECT_EQ(read_number(&types[0], "type_base", "valeur_unif"), 0);
    EXPECT_EQ(read_text(&all("projet")[0], "projet", "nom"), "Sales");
  });
}

// A release-2.0.5 model: a data structure, an arc with its static
// connectivity codes, two abbreviations of one word, the word flags of an
// entity, an arc line's points and an attribute's link to a common item;
// the arc joins an entity to a relationship, as every arc does.
std::vector<OldClass> model_205() {
  // The numbers in to() are positions in this list: to(4, 0) is the first object of class 11500,
  // to(9, 0) the entity and to(10, 0) the relationship. Inserting a class before the end shifts
  // them.
  return {
      {1600, {{1602, VAL_IDENT}}, {{txt("ADDRESS")}}},
      {10700, {{70413, VAL_UINT}, {70414, VAL_UINT}, {70115, VAL_CONN_1}, {70117, VAL_CONN_1}},
       {{num(1), num(3), to(9, 0), to(10, 0)}}},
      {70000, {{70002, VAL_IDENT}, {70004, VAL_IDENT}}, {{txt("CUST"), txt("customer")}, {txt("CLT"), txt("Customer")}}},
      {71700, {{71702, VAL_IDENT}, {71704, VAL_BOOL}, {71705, VAL_BOOL}, {71710, VAL_BOOL}},
       {{txt("ORDER"), num(1), num(0), num(1)}}},
      {11500, {}, {{}}},
      {10100, {{10108, VAL_CONN_1}, {10104, VAL_DINT}, {10106, VAL_DINT}, {10107, VAL_UINT}},
       {{to(4, 0), num(30), num(40), num(2)}, {to(4, 0), num(10), num(20), num(1)}}},
      {200, {}, {{}}},
      {10800, {}, {{}}},
      {10900, {{10905, VAL_CONN_1}, {10907, VAL_CONN_1}}, {{to(6, 0), to(7, 0)}}},
      {10300, {}, {{}}},  // the arc's entity
      {11000, {}, {{}}},  // and its relationship
  };
}

TEST_F(Convert, AReleaseTwoFiveModelIsConvertedAfterTheUserAgrees) {
  write_old(DOC_LIST_MODEL_205, model_205());
  load_agreeing("its data structures are deleted");
  ASSERT_NE(loaded_, 0u);
  work([&] {
    EXPECT_TRUE(all("structure").empty()) << "the data structures are gone";
    std::vector<BdObjectKey> arcs = all("arc");
    ASSERT_EQ(arcs.size(), 1u);
    // The image holds the codes 1 and 3, while 1 and 0 are expected, so the codes are translated
    // and not copied.
    EXPECT_EQ(read_number(&arcs[0], "arc", "sta_conn_max"), 1) << "3 was stored under 70113";
    EXPECT_EQ(read_number(&arcs[0], "arc", "sta_conn_min"), 0);
    std::vector<BdObjectKey> abbreviations = all("abreviation");
    ASSERT_EQ(abbreviations.size(), 2u);
    // The texts were "customer" and "Customer", so words that differ only in case must be merged
    // into one object.
    EXPECT_EQ(target(abbreviations[0], "abreviation", "le_mot"), target(abbreviations[1], "abreviation", "le_mot"))
        << "one word for both";
    std::vector<BdObjectKey> words = all("mot");
    // The merged word and ORDER; without the merge there would be three.
    ASSERT_EQ(words.size(), 2u);
    BdObjectKey order{};
    bd_key_set(&order, 0);
    for (const BdObjectKey& w : words)
      if (read_text(&w, "mot", "nom") == "ORDER") order = w;
    ASSERT_FALSE(order.null);
    // The flags were stored as 1, 0, 1. The zero in the middle shows that each one lands in its
    // own attribute.
    EXPECT_EQ(read_number(&order, "mot", "dev_entite"), 1);
    EXPECT_EQ(read_number(&order, "mot", "lie_ent_ass"), 0);
    EXPECT_EQ(read_number(&order, "mot", "dem_entite"), 1);
    std::vector<BdObjectKey> lines = all("rg_arc");
    ASSERT_EQ(lines.size(), 1u);
    BdValueRoom points{};
    bd_op(bd_consulter, static_cast<const BdValue*>(&lines[0]),
          bd_class_attr_by_name(bd_class_by_name("rg_arc"), "les_points"), static_cast<BdValue*>(&points));
    ASSERT_FALSE(points.null);
    MmHandle block = bd_key_handle(&points);
    // Two points of two 32-bit coordinates make 16 bytes. This has to hold before four integers
    // are read from the block.
    ASSERT_EQ(mm_size(block), 16u);
    const int32_t* p = static_cast<const int32_t*>(mm_deref(block, 0));
    // The image lists the point (30, 40) first with 2 under 10107, then (10, 20) with 1. The
    // result must follow those numbers and not the order of the objects.
    EXPECT_EQ(std::vector<int32_t>(p, p + 4), (std::vector<int32_t>{10, 20, 30, 40})) << "in their order";
    std::vector<BdObjectKey> attributes = all("attribut");
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(target(attributes[0], "attribut", "le_item_commun"), bd_key_handle(&all("item_commun")[0]));
  });
}

TEST_F(Convert, StoppingAtTheQuestionOpensNothingAndLeavesTheFile) {
  write_old(DOC_LIST_MODEL_205, model_205());
  // Taken before the load, so that the last check can compare the file byte for byte.
  std::string before = slurp(path_);
  start_load();
  EXPECT_NE(alert_text(), "");
  press(DLG_NO);
  EXPECT_EQ(alert_text(), "");
  ASSERT_TRUE(done_);
  EXPECT_EQ(load_code_, 0) << "a quiet end of the load";
  EXPECT_EQ(loaded_, 0u);
  EXPECT_EQ(slurp(path_), before);
}

TEST_F(Convert, ValuesWithNoPlaceInTheNewReleaseRefuseTheFile) {
  std::vector<OldClass> classes = model_20();
  // Gives the component class an attribute with a value. The objects are replaced in the next line
  // so that the one object again has one value per attribute.
  classes[2].attrs.push_back({102, VAL_IDENT});
  classes[2].objects = {{txt("Invoices")}};
  write_old(DOC_LIST_MODEL_20, classes);
  start_load();
  press(DLG_YES);
  // This second alert appears only after the Yes to the question. It names class 2400, although
  // the image wrote the class under code 100.
  EXPECT_EQ(alert_text(),
            "This model cannot be converted: values of the older release (class, attribute: 2400, 102) have no "
            "place in release 2.1. The file has not been changed.");
  // The load waits in this alert too; done_ becomes true only after it has been closed.
  press(DLG_OK);
  ASSERT_TRUE(done_);
  EXPECT_EQ(load_code_, 0);
  EXPECT_EQ(loaded_, 0u);
}

TEST_F(Convert, AReleaseTwoOneModelPassesThroughUnchanged) {
  DocVersion expected{}, file{};
  std::strcpy(expected.release, "2.1");
  std::strcpy(file.release, "2.1");
  // The hook is called directly, with no document. The record keeps pointers to both versions, so
  // the later change to expected is seen without rebuilding it.
  MdocConvHook record{mod_convert_21_model, 0, &file, &expected};
  EXPECT_EQ(mod_convert_21_model(1, &record), 0);
  EXPECT_EQ(mod_convert_21_model(2, &record), 0);
  // The releases now differ, and kind 3 must still be answered with 0.
  std::strcpy(expected.release, "2.0.5");
  EXPECT_EQ(mod_convert_21_model(3, &record), 0) << "a kind other than 1 and 2";
}

}  // namespace
}  // namespace model_test
