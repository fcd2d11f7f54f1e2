// Value texts and the dump of occurrences: the builder's two forms, the
// texts by type, designations, and the dump file against a reviewed golden.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/trk.h"
#include "image_fixture.h"
#include "objectdb/dump.h"
#include "objectdb/val_db.h"

namespace {

// Checks how values and objects are turned into text, from single formatted values and
// designations up to a dump file of the whole base. SetUp replaces the save dialog with a function
// that checks the proposed name, counts its calls and answers with a path in the test's folder,
// where read_text then finds the dump. That function is a plain pointer and cannot capture the
// fixture, so the path and the counter are static and the counter is reset for each test. TearDown
// puts the former dialog back before the modules close.
class Dump : public ImageFixture {
 protected:
  void SetUp() override {
    ImageFixture::SetUp();
    trk_module_init();
    saved_dialog_ = strm_save_dialog_hook;
    path_ = in_dir(BD_DUMP_FILE_NAME);
    dialogs_ = 0;
    strm_save_dialog_hook = [](FileRef* out, const char*, const char* name, FileType) -> uint16_t {
      // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function
      // returning uint16_t does not allow.
      EXPECT_STREQ(name, BD_DUMP_FILE_NAME);
      ++dialogs_;
      *out = file_from_path(path_.c_str());
      return 1;
    };
  }
  void TearDown() override {
    strm_save_dialog_hook = saved_dialog_;
    trk_module_term();
    ImageFixture::TearDown();
  }
  // The result of bd_iter_next is not looked at, so the class must have at least one object, as
  // the classes asked for here do in the sample base.
  BdObjectKey first(const char* c) {
    BdIter it;
    BdObjectKey o{};
    bd_iter_open(&it, BD_IT_SCAN, nullptr, cls(c), &o);
    bd_iter_next(&it);
    bd_iter_close(&it);
    return o;
  }
  // The size may be lowered but must not exceed 242, the length of the local buffer.
  std::string text_of(const BdValue* v, const MetaAttributeRecord* a, uint16_t size = 242) {
    char buffer[242];
    bd_value_text(buffer, size, v, a, 1);
    return buffer;
  }

  static inline std::string path_;
  static inline int dialogs_ = 0;
  uint16_t (*saved_dialog_)(FileRef*, const char*, const char*, FileType) = nullptr;
};

// A hierarchical name as stored (its parts behind code 127, each member's
// part after its kind digit) shows its parts joined by the separator.
TEST(HierarchyText, TheDisplayFormLeavesTheKindsOut) {
  // The literals are split after "\x7f" because a hex escape swallows every hex digit that follows
  // it: "\x7f2" would be a single, too large character.
  struct Case {
    const char *stored, *separator, *shown;
  } cases[] = {
      {"ORDER\x7f" "2\x7f" "CUSTOMER\x7f" "1\x7f" "NAME", "/", "ORDER/CUSTOMER/NAME"},
      {"ORDER\x7f" "2\x7f" "CUSTOMER\x7f" "1\x7f" "NAME", ".", "ORDER.CUSTOMER.NAME"},
      {"ORDER", "/", "ORDER"},
      {"ORDER\x7f" "1\x7f" "2003", "/", "ORDER/2003"},  // a name may begin with a digit
      {"", "/", ""},
  };
  // In the first case the parts are ORDER, 2, CUSTOMER, 1, NAME; the lone digits are kinds and
  // drop out. In "ORDER", "1", "2003" only the 1 is a kind, so 2003 stays whole.
  for (const Case& c : cases) {
    char out[64];
    val_hierarchy_text(out, sizeof out, c.stored, c.separator);
    EXPECT_STREQ(out, c.shown) << c.shown;
  }
  char cut[8];
  val_hierarchy_text(cut, sizeof cut, "ORDER\x7f" "2\x7f" "CUSTOMER", "/");
  // Eight bytes hold seven characters and the terminator: "ORDER/" takes six, which leaves room
  // for the C alone.
  EXPECT_STREQ(cut, "ORDER/C");
}

TEST_F(Dump, TheWholeBaseDumpsToTheReviewedFile) {
  build_sample();
  bd_base_name_set(base_, val_text_new("Exemple"));
  std::vector<std::string> progress;
  // The hook cannot capture the local vector, so it reaches it through this static pointer.
  static std::vector<std::string>* seen;
  seen = &progress;
  bd_dump_progress_hook = [](uint16_t kind, const char* caption, uint32_t total, uint16_t step) {
    if (kind == 1) seen->push_back(std::string(caption) + " " + std::to_string(total) + "/" + std::to_string(step));
  };
  bd_dump_database(nullptr, 0, BD_DUMP_BASE | BD_DUMP_TO_FILE | BD_DUMP_PROGRESS, nullptr);
  // Replaced by a function that does nothing, because seen points to a vector that dies with this
  // test.
  bd_dump_progress_hook = [](uint16_t, const char*, uint32_t, uint16_t) {};
  EXPECT_EQ(progress, std::vector<std::string>{"Impression d\xD5une base 8/15"});
  image_test::expect_golden("bd_dump.txt", read_text(BD_DUMP_FILE_NAME));
}

TEST_F(Dump, NothingIsWrittenWithoutTheFileFlagOrForAClassWithoutOccurrences) {
  build_sample();
  bd_dump_database(nullptr, 0, BD_DUMP_BASE, nullptr);
  // Without BD_DUMP_TO_FILE the dialog is not even opened.
  EXPECT_EQ(dialogs_, 0);
  bd_trans_begin();
  BdObjectKey mot = first("mot");
  // Removes the sample's only mot, so the class dump below has no occurrence to write.
  bd_service<BD_SVC_DELETE>(&mot);
  bd_trans_end();
  bd_dump_database(nullptr, 0, BD_DUMP_CLASS | BD_DUMP_TO_FILE, cls("mot"));
  // The file is still asked for once, although the dump turns out empty.
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(read_text(BD_DUMP_FILE_NAME), "");
}

TEST_F(Dump, AnOccurrenceShowsItsDesignationAndEveryAttribute) {
  build_sample();
  BdObjectKey modele = first("modele");
  // The last argument depends on the flag: the address of an object's key here, a class record
  // with BD_DUMP_CLASS, null for the whole base.
  bd_dump_database(nullptr, 0, BD_DUMP_OCCURRENCE | BD_DUMP_TO_FILE, &modele);
  EXPECT_EQ(read_text(BD_DUMP_FILE_NAME),
            "\tocc:\tProjet \xC9t\xE9; M1\t\r\n"
            "\tmodele\tcle\t[1980080000000200002]\r\n"
            "\tmodele\tnom\t[M1]\r\n"
            "\tmodele\tle_projet\t[Projet \xC9t\xE9]\r\n"
            "\tmodele\tcle_projet\t[1980080000000100001]\r\n"
            "\tmodele\tles_valeurs\t[Projet \xC9t\xE9; M1; partag\xE9]\r\n");
}

TEST_F(Dump, ValuesOfTheFixedFormats) {
  BdValueOf<16> rect{};
  int32_t r[4] = {10, 20, 30, 40};
  bd_value_set(&rect, VAL_RECT, r);
  EXPECT_EQ(text_of(&rect, nullptr), "{g:10,b:20,d:30,h:40}");
  BdValueOf<8> point{};
  int32_t p[2] = {5, -7};
  bd_value_set(&point, VAL_POINT, p);
  EXPECT_EQ(text_of(&point, nullptr), "{x:5,y:-7}");
  BdValueOf<4> code{};
  MmHandle h = val_text_new("x");
  bd_value_set(&code, VAL_CODE, &h);
  // Eight asterisks for a text of one character: neither the content nor its length shows.
  EXPECT_EQ(text_of(&code, nullptr), "********");
  BdValueOf<4> print{};
  bd_value_set(&print, VAL_PRINT, &h);
  EXPECT_EQ(text_of(&print, nullptr), "format d'impression");
  // An HM block of an attribute of another name has no text.
  BdValueOf<4> hm{};
  bd_value_set(&hm, VAL_HM, &h);
  EXPECT_EQ(err_catch([&] { text_of(&hm, attr("valeurs", "v_hm")); }), VAL_ERR_NO_TO_TEXT);
  // The three values above were all set from this one block, so it is released once, after the
  // last of them has been used.
  mm_release(h, 0);
  BdObjectKey none{};
  bd_key_set(&none, 0);
  EXPECT_EQ(text_of(&none, nullptr), "");
}

TEST_F(Dump, BuildersKeepWhatFitsOrGrowByTheirStep) {
  build_sample();
  BdObjectKey modele = first("modele");
  char small[10];
  BdTextBuilder fixed;
  bd_textbuf_init(&fixed, small, sizeof small, 0, nullptr);
  EXPECT_EQ(bd_append_value_text(&fixed, &modele, nullptr), 0u);
  // Ten bytes keep nine characters and the terminator, so the name loses its last letter and the
  // model's part is cut off. The call returns 0, as a fixed buffer yields no block.
  EXPECT_STREQ(small, "Projet \xC9t");
  // Through bd_value_text the owner of class projet is left out.
  bd_value_text(small, sizeof small, &modele, nullptr, 1);
  EXPECT_STREQ(small, "M1");
  BdTextBuilder* b = bd_textbuf_new(0, 1, 0, nullptr);
  bd_textbuf_append(b, std::string(254, 'a').c_str());
  // 254 characters and the terminator fill the first 255 bytes exactly; one more character needs
  // 256, so the block grows by another 255 to 510. The length counts 255, without the terminator.
  EXPECT_EQ(mm_size(b->text), 255u);
  bd_textbuf_append(b, "b");
  EXPECT_EQ(mm_size(b->text), 510u);
  EXPECT_EQ(b->length, 255u);
  // A null link appended after other text adds the first separator.
  MmHandle text = bd_append_value_text(b, &modele, nullptr);
  ASSERT_NE(text, 0u);
  EXPECT_STREQ(mm_deref_as<const char>(text, 0), "Projet \xC9t\xE9; M1");
  // The block handed back holds only the designation, cut to its exact size, without the
  // characters appended earlier. The caller releases it apart from the builder.
  EXPECT_EQ(mm_size(text), std::strlen("Projet \xC9t\xE9; M1") + 1);
  mm_release(text, 0);
  bd_textbuf_free(b);
}

TEST_F(Dump, DesignationsFollowTheIdentifiersLinks) {
  build_sample();
  BdObjectKey valeurs = first("valeurs");
  char buffer[100] = "";
  val_designation(buffer, &valeurs, nullptr, 0, sizeof buffer);
  // The owner of class projet is left out of a designation reached through a link.
  EXPECT_STREQ(buffer, "partag\xE9, M1");
  // The routine appends to the text already in the buffer, so the buffer must hold a terminated
  // string beforehand; a separator is added because "deja" is not empty.
  char attr_text[100] = "deja";
  val_attribute_text(attr_text, &valeurs, attr("valeurs", "v_domaine"), 0, sizeof attr_text);
  EXPECT_STREQ(attr_text, "deja, valeurs");
  EXPECT_EQ(val_find_class_by_number(200), cls("projet"));
  EXPECT_EQ(val_find_attribute_by_number(attr("valeurs", "v_uint")->code()), attr("valeurs", "v_uint"));
  // An unknown number raises an error instead of giving a null record, so callers need no null
  // test but must expect the raise.
  EXPECT_EQ(err_catch([] { val_find_class_by_number(4); }), VAL_ERR_NO_RECORD);
  EXPECT_EQ(err_catch([] { val_find_enum_value_by_id(1); }), VAL_ERR_NO_RECORD);
}

TEST_F(Dump, TypedTokensGoThroughTheirTypesTextRoutines) {
  FileRef f = file_from_path(in_dir("tokens").c_str());
  // Larger than 65535, so a value cut to 16 bits on the way would show.
  uint32_t number = 70000;
  MetaTypeRecord* udint = bd_type(VAL_UDINT);
  // File and token routines report failure by raising, so the whole sequence runs under err_catch
  // and the test stops here if it fails.
  ASSERT_EQ(err_catch([&] {
              file_open(f, FILE_MODE_CREATE);
              val_write_typed(f, &number, udint);
              file_close(f);
            }), 0);
  // A token is a length byte followed by the text: 5, then the five digits of 70000.
  EXPECT_EQ(read_text("tokens"), std::string("\x05" "70000"));
  // Starts at 0 so that the comparison below can only succeed if the read really filled it.
  uint32_t back = 0;
  ASSERT_EQ(err_catch([&] {
              file_open(f, FILE_MODE_READ);
              val_read_typed(f, &back, udint);
              file_close(f);
            }), 0);
  EXPECT_EQ(back, 70000u);
  // A type without a to-text routine has no token.
  EXPECT_EQ(err_catch([&] { val_write_typed(f, &number, bd_type(VAL_HM)); }), VAL_ERR_NO_TO_TEXT);
  file_free(f);
}

}  // namespace
