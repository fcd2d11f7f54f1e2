// Transfer parameters: the defaults of the shipped meta-dictionary, the
// parameter file they save to (byte for byte), its reading back, files of
// the older release, and damaged files.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <string>

#include "foundation/res.h"
#include "objectdb/doc.h"
#include "tests/transfer/trf_fixture.h"
#include "transfer/trf_token.h"

namespace trf_test {
namespace {

using Params = TransferTest;

// Finds a concept by the exact name of its class, or gives null. The pointer points into the
// record's own contents, so it lasts only as long as the record does and while that list is not
// changed.
const TrfConceptEntry* concept_named(const TrfParameters& r, const char* name) {
  for (const TrfConceptEntry& c : r.contents)
    if (!std::strcmp(c.cls->name(), name)) return &c;
  return nullptr;
}
// The same search among the descriptors of one concept, by attribute name. Callers dereference the
// concept first, so a class name missing from the record fails there and not in this search.
const TrfDescriptorEntry* descriptor_named(const TrfConceptEntry& c, const char* name) {
  for (const TrfDescriptorEntry& d : c.descriptors)
    if (!std::strcmp(d.attribute->name(), name)) return &d;
  return nullptr;
}

TEST_F(Params, TheDefaultsComeFromTheirListAndTheMetaDictionary) {
  TrfParameters r = defaults();
  EXPECT_EQ(r.name, "Transfer Parameters");
  EXPECT_EQ(r.fixed_length, 0);
  EXPECT_EQ(r.single_file, 1);
  EXPECT_EQ(r.position_unit, TRF_UNIT_PIXEL);
  EXPECT_EQ(r.ratio_x, 30);
  EXPECT_EQ(r.field_separator, "<Tab>");
  EXPECT_EQ(r.record_separator, "<Carriage Return>");
  ASSERT_EQ(r.contents.size(), 38u);
  const char* order[] = {"projet", "type_base", "domaine"};
  // The first three and the last class pin both ends of the list, so a reordering there fails even
  // though the count stays 38.
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(r.contents[i].cls->name(), order[i]);
  EXPECT_STREQ(r.contents.back().cls->name(), "rg_ligne");
  const TrfConceptEntry* ent = concept_named(r, "entite");
  ASSERT_TRUE(ent);
  EXPECT_EQ(ent->extension, "ENT");
  // An enumerated attribute whose nulls are allowed ends its domain with the null entry.
  const TrfDescriptorEntry* cat = descriptor_named(*concept_named(r, "sous_struct"), "categorie");
  ASSERT_TRUE(cat);
  ASSERT_FALSE(cat->domain.empty());
  // The two sides must agree: the last domain entry has a null value exactly when number<96>() of
  // the attribute is 0.
  EXPECT_EQ(cat->domain.back().value == nullptr, cat->attribute->number<96>() == 0);
  // The keys an import gives itself are not required of the file.
  const TrfConceptEntry* prj = concept_named(r, "projet");
  EXPECT_FALSE(trf_attr_import_required(descriptor_named(*prj, "nom")->attribute));
  EXPECT_TRUE(trf_attr_import_required(descriptor_named(*ent, "cle_ent_ass")->attribute));
}

TEST_F(Params, TheDefaultsSaveToTheGoldenFileAndOpenAndSaveGivesTheSameBytes) {
  TrfParameters r = defaults();
  ASSERT_EQ(trf_params_save(&r, path("default.dzp").c_str()), 1);
  EXPECT_EQ(r.has_file, 1);
  // Saving renames the record after its file, so "Transfer Parameters" becomes "default.dzp".
  EXPECT_EQ(r.name, "default.dzp");
  std::string bytes = read_file(path("default.dzp"));
  expect_golden("default.dzp", bytes);
  // The version record of the current release comes first.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x07VERSION", 8));
  // The literals are split after \x03 and \x05 because a hex escape takes every hex digit that
  // follows: "\x03DQM" would start with the escape \x03D. Each piece starts with its length byte,
  // such as \x0f for the 15 characters of PARAM TRANSFERT.
  EXPECT_NE(bytes.find(std::string("\x03" "DQM\x05" "2.1.1\x0fPARAM TRANSFERT\x03" "2.1\x03WIN")), std::string::npos);

  TrfParameters back;
  ASSERT_EQ(trf_params_open(&back, path("default.dzp").c_str()), 1);
  EXPECT_EQ(back.modified, 0);
  EXPECT_EQ(back.contents.size(), r.contents.size());
  // Saving the opened record under another name and comparing bytes covers every field the file
  // stores, including those this test never names.
  ASSERT_EQ(trf_params_save(&back, path("again.dzp").c_str()), 1);
  EXPECT_EQ(read_file(path("again.dzp")), bytes);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(Params, EditedTokensAndEntriesSurviveASaveAndAnOpen) {
  TrfParameters r = defaults();
  r.field_separator = "<Null>";
  // Two bytes above ASCII, two known names, an unknown name and an unclosed bracket: the text must
  // come back exactly, with the last two kept as plain characters.
  r.file_header = "\xe9t\xe9 <Number of Occurrences> <Date> <no such name> <unclosed";
  r.contents[0].transferred = 0;
  r.contents[1].descriptors[0].prefix = "(";
  r.contents[1].descriptors[0].length = 5;
  r.fixed_length = 1;
  r.ratio_y = 2.5;
  ASSERT_EQ(trf_params_save(&r, path("edited.dzp").c_str()), 1);
  TrfParameters back;
  ASSERT_EQ(trf_params_open(&back, path("edited.dzp").c_str()), 1);
  EXPECT_EQ(back.field_separator, "<Null>");
  EXPECT_EQ(back.file_header, r.file_header);
  EXPECT_EQ(back.contents[0].transferred, 0);
  EXPECT_EQ(back.contents[1].descriptors[0].prefix, "(");
  EXPECT_EQ(back.contents[1].descriptors[0].length, 5);
  EXPECT_EQ(back.fixed_length, 1);
  // An exact comparison works because 2.5 has an exact binary form; a ratio such as 0.1 could
  // depend on the width of the type.
  EXPECT_EQ(back.ratio_y, 2.5);
}

// A file of release 2.1: its version record, an INT after the ratios, and
// domain values as UINT ids with 0 for the null entry.
std::string pstr(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
// Builds the bytes by hand, with one concept, one descriptor and two domain entries. Each value is
// a text behind its length byte, numbers included, so 30 is stored as \x02, '3', '0'. Only the end
// offset in the version record is binary.
std::string old_release_file(const MetaAttributeRecord* categorie, uint16_t id) {
  std::string version = pstr("DQM") + pstr("2.1") + pstr("PARAM TRANSFERT") + pstr("2.1") + pstr("WIN");
  // The offset at which the version record ends: 8 bytes for the prefixed VERSION, 4 for this
  // number itself and 32 for the five texts, which makes 44.
  uint32_t end = static_cast<uint32_t>(8 + 4 + version.size());
  std::string out = pstr("VERSION") + std::string(reinterpret_cast<const char*>(&end), 4) + version;
  // The last value, 7, is the additional INT that follows the two ratios of 30.
  out += pstr("0") + pstr("1") + pstr("2") + pstr("30") + pstr("30") + pstr("7");
  out += pstr("") + pstr("") + pstr("\x1c") + pstr("\r") + pstr("\t") + pstr("\x02") + pstr("\x03");
  out += pstr("1") + pstr(std::to_string(categorie->owner_class()->code())) + pstr("") + pstr("") + pstr("SUB") +
         pstr("1");
  out += pstr("1") + pstr(std::to_string(categorie->code())) + pstr("") + pstr("") + pstr("30") + pstr("1");
  // The domain count, then its two entries: the given id with text D, and id 0 with text NULL.
  out += pstr("2") + pstr(std::to_string(id)) + pstr("D") + pstr("1") + pstr("0") + pstr("NULL") + pstr("1");
  return out;
}

TEST_F(Params, AnOlderReleaseOpensWithItsNoticeMarkedModifiedAndSavesInTheCurrentForm) {
  // The record from defaults() is a temporary that dies at the end of this statement, so only the
  // attribute pointer is taken out of it, not the descriptor.
  const MetaAttributeRecord* categorie = descriptor_named(*concept_named(defaults(), "sous_struct"), "categorie")->attribute;
  // The older form identifies an enumerated value by this id, and opening must turn it back into
  // the same enum_values()[0].
  uint16_t id = categorie->enum_values()[0]->caption_list();
  write_file(path("old.dzp"), old_release_file(categorie, id));
  TrfParameters r;
  ASSERT_EQ(trf_params_open(&r, path("old.dzp").c_str()), 1);
  // Exactly one alert: the notice about the release, with no read error beside it.
  ASSERT_EQ(alerts().size(), 1u);
  char notice[256];
  res_load_string(notice, sizeof notice, TRF_STRING_OLD_RELEASE);
  EXPECT_EQ(alerts()[0], notice);
  // Opening a file of the current form leaves this flag at 0. Here it is 1, since the file on disk
  // is still in the older form, until the save below clears it.
  EXPECT_EQ(r.modified, 1);
  ASSERT_EQ(r.contents.size(), 1u);
  ASSERT_EQ(r.contents[0].descriptors[0].domain.size(), 2u);
  EXPECT_EQ(r.contents[0].descriptors[0].domain[0].value, categorie->enum_values()[0]);
  EXPECT_EQ(r.contents[0].descriptors[0].domain[1].value, nullptr);
  ASSERT_EQ(trf_params_save(&r, path("old.dzp").c_str()), 1);
  EXPECT_EQ(r.modified, 0);
  std::string saved = read_file(path("old.dzp"));
  expect_golden("old_saved.dzp", saved);
  EXPECT_NE(saved.find(std::string("\x05" "2.1.1")), std::string::npos);
  // The null entry, stored as id 0 in the older form, is now written as X.
  EXPECT_NE(saved.find(pstr("X") + pstr("NULL")), std::string::npos);
}

TEST_F(Params, ADamagedFileIsRefusedWithItsMessageAndTheRecordKept) {
  TrfParameters r = defaults();
  ASSERT_EQ(trf_params_save(&r, path("good.dzp").c_str()), 1);
  std::string good = read_file(path("good.dzp"));
  char read_error[256];
  res_load_string(read_error, sizeof read_error, TRF_STRING_READ_ERROR);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"a byte more", good + "x"},
      {"a huge concept count", [&] {
         std::string b = good;
         // The first prefixed "38" is taken as the concept count. It fills three bytes, the length
         // and two digits, and its replacement still fits in 32 bits, so the count parses as a
         // number but far exceeds what the file holds.
         size_t at = b.find(pstr("38"));
         return b.replace(at, 3, pstr("4000000000"));
       }()},
      {"an unknown class", [&] {
         std::string b = good;
         // The search starts at byte 60 so that a short class code cannot match one of the
         // prefixed numbers near the start of the file.
         size_t at = b.find(pstr(std::to_string(r.contents[0].cls->code())), 60);
         return b.replace(at, 1 + std::to_string(r.contents[0].cls->code()).size(), pstr("99999999"));
       }()},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that an alert of the case before cannot satisfy the checks below.
    alerts().clear();
    write_file(path("bad.dzp"), c.bytes);
    TrfParameters kept = defaults();
    // A name that none of the files contains shows whether a failed open touched the caller's
    // record.
    kept.name = "kept";
    EXPECT_EQ(trf_params_open(&kept, path("bad.dzp").c_str()), 0) << c.what;
    EXPECT_EQ(kept.name, "kept") << c.what;
    ASSERT_FALSE(alerts().empty()) << c.what;
    // Only the last alert is compared, so a more specific one may come before it.
    EXPECT_EQ(alerts().back(), read_error) << c.what;
  }
  // A folder, and an empty file: one alert, which says so.
  std::filesystem::create_directory(path("folder.dzp"));
  write_file(path("empty.dzp"), "");
  for (const auto& [name, message] : {std::pair{"folder.dzp", "folder.dzp is a folder, not a file."},
                                      std::pair{"empty.dzp", "empty.dzp is empty."}}) {
    alerts().clear();
    TrfParameters kept = defaults();
    EXPECT_EQ(trf_params_open(&kept, path(name).c_str()), 0) << name;
    // The whole list is compared, so a general read error added to the specific message would
    // fail.
    EXPECT_EQ(alerts(), std::vector<std::string>{message}) << name;
  }
}

TEST_F(Params, ASaveThatFailsLeavesTheTargetAndNoScratchFile) {
  TrfParameters r = defaults();
  ASSERT_EQ(trf_params_save(&r, path("keep.dzp").c_str()), 1);
  std::string before = read_file(path("keep.dzp"));
  // 255 plain characters stand for 255 bytes, one more than the 254 a token text may have. The
  // first save succeeded, so there is a good target for the failing one to spoil.
  r.file_footer = std::string(255, 'x');
  EXPECT_EQ(trf_params_save(&r, path("keep.dzp").c_str()), 0);
  EXPECT_EQ(read_file(path("keep.dzp")), before);
  EXPECT_TRUE(read_file(path("SCRATCH.0")).empty());
  char message[256];
  res_load_string(message, sizeof message, TRF_STRING_TOKEN_TOO_LONG);
  ASSERT_FALSE(alerts().empty());
  EXPECT_EQ(alerts().back(), message);
}

}  // namespace
}  // namespace trf_test
