// The import: a model's own export read back into it and into a new model,
// user-defined values matched by their field and occurrence, invalid files
// and files refused at commit with their Transfer Logs, one undo step,
// separators that overlap their own bytes, and the checks before an import
// starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/res.h"
#include "objectdb/trans.h"
#include "screens/ecran_cc.h"
#include "tests/transfer/trf_model.h"
#include "transfer/trf_export.h"
#include "transfer/trf_import.h"

namespace trf_test {
namespace {

// Runs exports and imports on the fixture's open model and compares the files they write. A
// typical test exports the model, may edit the bytes, imports the file into the same model or a
// new one, and exports again. Within one model the raw text can be compared, keys included; across
// two models the keys differ, so both sides go through keys_numbered first. After an import, the
// outcome is read from three places: the returned number, the recorded alerts and Transfer.txt.
// Switching models replaces model_ and base_, so a file meant to come from the first model has to
// be written before the switch.
class Import : public ModelTest {
 protected:
  // The model's export under the small record, keys numbered.
  std::string exported(const std::string& name) {
    TrfParameters r = small_record();
    trf_export_write(&r, path(name).c_str());
    // Returns the bytes as written, with their full 19-digit keys. Tests that edit a file need the
    // real keys, and tests that compare two models call keys_numbered themselves.
    return read_file(path(name));
  }
  // Takes the record by value, so nothing an import does to it reaches the caller. Clearing the
  // alerts first means that alerts() afterwards holds only what this import raised. The result is
  // 1 for an import that was carried out and 0 for one that was refused.
  uint16_t import(const std::string& file, TrfParameters r) {
    alerts().clear();
    return trf_import_run(&r, path(file).c_str(), path("Transfer.txt").c_str());
  }
  // Opens a new model (File > New) and makes it the one imported into and exported.
  void switch_to_new_model() {
    command(513);
    // A failed ASSERT leaves only this helper, not the test that called it, and the scope below is
    // then not replaced.
    ASSERT_TRUE(mdoc_active_representation(&model_));
    // Ends the old scope before the new one is built. With the assignment alone, the new scope
    // would be constructed first and the old one destroyed after it, so the two would overlap.
    base_.reset();
    base_ = std::make_unique<ShellBaseScope>(mdoc_base_of_object(&model_));
  }
  // Numbering starts again at #1 on each call, so the log can be compared with a golden although
  // the real keys change from run to run.
  std::string log() { return keys_numbered(read_file(path("Transfer.txt"))); }
  // Loads the program's own message text, so the tests compare an alert with the resource and not
  // with a copy of its wording.
  std::string string_of(uint16_t id) {
    char text[256];
    res_load_string(text, sizeof text, id);
    return text;
  }
};

// A record that failed to find its own object would be created a second time and show up as an
// extra record in the second export.
TEST_F(Import, AModelsOwnExportReadBackDoublesNothing) {
  std::string before = exported("own.txt");
  ASSERT_EQ(import("own.txt", small_record()), 1) << log();
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(keys_numbered(exported("after.txt")), keys_numbered(before));
  expect_golden("own_log.txt", log());
}

TEST_F(Import, ExportImportIntoANewModelAndExportAgainGivesTheSameFile) {
  std::string before = exported("own.txt");
  switch_to_new_model();
  std::string empty = exported("empty.txt");
  ASSERT_EQ(import("own.txt", small_record()), 1) << log();
  EXPECT_EQ(keys_numbered(exported("again.txt")), keys_numbered(before));
  // The whole import is one step: one undo takes it back.
  ASSERT_TRUE(bd_can_undo());
  bd_undo_step();
  // Compared without numbering: the undo happens in the same model, so even the keys must be those
  // from before the import.
  EXPECT_EQ(exported("undone.txt"), empty);
}

// User-defined fields: one of the entities and one of the project, with a
// value for each entity and for the project, exported with the small
// record's concepts.
class UserFieldImport : public Import {
 protected:
  // Builds a text type, a domain on it, two fields on the domain and three values, all in one
  // transaction. The order matters, because each link needs the key of an object added before it.
  // The commit must return 0, or the tests would start from a model without these fields.
  void SetUp() override {
    Import::SetUp();
    // A value is identified by its field and its occurrence, as the
    // model's start makes it.
    ecran_cc_rewire_value_attribute();
    BdObjectKey project{};
    shell_read_link(&model_, attr_of("repres_quills", "le_projet"), &project);
    bd_trans_begin();
    BdObjectKey type = add("type_base");
    link(type, "type_base", "le_projet", project);
    shell_write_text(&type, attr_of("type_base", "nom"), "Text");
    BdObjectKey domain = add("domaine");
    link(domain, "domaine", "le_projet", project);
    link(domain, "domaine", "le_type_base", type);
    shell_write_text(&domain, attr_of("domaine", "nom"), "Label");
    BdObjectKey owner = definition("Owner", bd_class_by_name("entite")->code(), project, domain);
    BdObjectKey budget = definition("Budget", bd_class_by_name("projet")->code(), project, domain);
    value(owner, entities_[0], "Sales", project);
    value(owner, entities_[1], "Billing", project);
    value(budget, project, "North", project);
    ASSERT_EQ(commit(), 0);
  }
  // The class code stored in no_composante says whose occurrences the field describes: "Owner"
  // gets the code of entite and "Budget" that of projet.
  static BdObjectKey definition(const char* name, uint32_t class_code, const BdObjectKey& project,
                                const BdObjectKey& domain) {
    BdObjectKey d = add("caracter_cplt");
    link(d, "caracter_cplt", "le_domaine", domain);
    shell_write_text(&d, attr_of("caracter_cplt", "nom"), name);
    shell_write_number(&d, attr_of("caracter_cplt", "no_composante"), class_code);
    link(d, "caracter_cplt", "le_projet", project);
    return d;
  }
  // Links the value to its field through le_caracter_cplt and to the described occurrence through
  // le_choix. This pair identifies a value: "Sales" and "Billing" share the field Owner and differ
  // only in their entity.
  static void value(const BdObjectKey& definition, const BdObjectKey& of, const char* text,
                    const BdObjectKey& project) {
    BdObjectKey v = add("val_car_cplt");
    link(v, "val_car_cplt", "le_caracter_cplt", definition);
    link(v, "val_car_cplt", "le_choix", of);
    shell_write_text(&v, attr_of("val_car_cplt", "valeur"), text);
    link(v, "val_car_cplt", "le_projet", project);
  }
  // The small record with the definitions, their domain, and the values,
  // dates left out.
  TrfParameters record() {
    // Starts from the small record and changes four concepts, leaving the others as they were. The
    // type and the domain keep only their name and the descriptors whose names begin with "cle";
    // the fields and values keep everything except names beginning with "date_". Each descriptor
    // of the four is set either way, so no earlier choice survives.
    TrfParameters r = small_record();
    for (TrfConceptEntry& c : r.contents) {
      const char* n = c.cls->name();
      if (!std::strcmp(n, "type_base") || !std::strcmp(n, "domaine")) {
        c.transferred = 1;
        for (TrfDescriptorEntry& d : c.descriptors)
          d.transferred = !std::strncmp(d.attribute->name(), "cle", 3) || !std::strcmp(d.attribute->name(), "nom");
      } else if (!std::strcmp(n, "caracter_cplt") || !std::strcmp(n, "val_car_cplt")) {
        c.transferred = 1;
        for (TrfDescriptorEntry& d : c.descriptors)
          d.transferred = std::strncmp(d.attribute->name(), "date_", 5) != 0;
      }
    }
    return r;
  }
  // Numbers the keys only in the returned text. The file on disk keeps the real ones, so it can be
  // imported, and a test that wants to edit it must read it again.
  std::string exported_all(const std::string& name) {
    TrfParameters r = record();
    trf_export_write(&r, path(name).c_str());
    return keys_numbered(read_file(path(name)));
  }
};

TEST_F(UserFieldImport, ValuesAreMatchedByTheirFieldAndOccurrence) {
  std::string before = exported_all("own.txt");
  for (const char* text : {"Sales", "Billing", "North", "Owner", "Budget"})
    ASSERT_NE(before.find(text), std::string::npos) << text << " is exported\n" << before;
  // Read back into its own model: every value finds itself, nothing doubles.
  ASSERT_EQ(import("own.txt", record()), 1) << log();
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(exported_all("after.txt"), before);
  // A changed value read back replaces the one it matches.
  std::string changed = read_file(path("own.txt"));
  size_t at = changed.find("Billing");
  ASSERT_NE(at, std::string::npos);
  // Only the text changes; the record's keys stay, so the import has to find the existing value
  // and overwrite it. The same replacement in the numbered text gives the expected export, since
  // numbering alters no letters.
  changed.replace(at, 7, "Account");
  write_file(path("changed.txt"), changed);
  ASSERT_EQ(import("changed.txt", record()), 1) << log();
  std::string expected = before;
  expected.replace(expected.find("Billing"), 7, "Account");
  EXPECT_EQ(exported_all("changed_after.txt"), expected);
  // Into a new model, whose project has no fields yet: the export of what
  // came in is the file read.
  switch_to_new_model();
  // Reads own.txt and not changed.txt, so the expected text is the first export, with "Billing" in
  // it.
  ASSERT_EQ(import("own.txt", record()), 1) << log();
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(exported_all("again.txt"), before);
  // The values now belong to objects that the previous import created, so this run checks that
  // those can be matched as well.
  ASSERT_EQ(import("own.txt", record()), 1) << log();
  EXPECT_EQ(exported_all("twice.txt"), before) << "a second import doubles nothing";
}

TEST_F(Import, FilesPerConceptAndFixedLengthFieldsReadBackAsTheyWereWritten) {
  // The same change is applied to the record that writes a file and to the one that reads it,
  // because the reader learns the layout from its record.
  struct Case {
    const char* what;
    void (*change)(TrfParameters*);
  } cases[] = {
      {"a file per concept", [](TrfParameters* r) { r->single_file = 0; }},
      {"fixed length, prefixes and suffixes", [](TrfParameters* r) {
         r->fixed_length = 1;
         for (TrfConceptEntry& c : r->contents)
           for (TrfDescriptorEntry& d : c.descriptors) {
             // The length covers prefix, value and suffix together, and what exceeds it is cut.
             // With 26, a value may have 24 characters: a 19-digit key takes 21 with its brackets
             // and is padded with 5 blanks.
             d.length = 26;
             d.prefix = "[";
             d.suffix = "]";
           }
       }},
      {"CR LF records and footers", [](TrfParameters* r) {
         r->record_separator = "<Carriage Return><LF>";
         for (TrfConceptEntry& c : r->contents) {
           c.header = "<Number of Occurrences> of them<Carriage Return><LF>";
           // The footer begins with the same CR LF that separates records, so the reader has to
           // tell the end of a block from the start of another record.
           c.footer = "<Carriage Return><LF>done";
         }
       }},
  };
  std::string before = exported("own.txt");
  // All the files are written while the first model is still current, and the index in the name
  // pairs each one with its case in the loop below.
  for (size_t i = 0; i < std::size(cases); ++i) {
    TrfParameters r = small_record();
    cases[i].change(&r);
    trf_export_write(&r, path("case" + std::to_string(i) + ".txt").c_str());
  }
  switch_to_new_model();
  std::string empty = exported("empty.txt");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TrfParameters r = small_record();
    c.change(&r);
    ASSERT_EQ(import("case" + std::to_string(i) + ".txt", r), 1) << c.what << "\n" << log();
    EXPECT_EQ(keys_numbered(exported("again.txt")), keys_numbered(before)) << c.what << "\n" << log();
    // Takes the import back, so the next case also starts from the untouched new model and not
    // from one that already holds the records.
    bd_undo_step();
    EXPECT_EQ(exported("undone.txt"), empty) << c.what;
  }
}

TEST_F(Import, AnImportedDiagramIsMergedIntoTheFirstDiagramOfTheModel) {
  // Builds a fresh record on each call, so the exports before and after the switch and the import
  // use the same choice of concepts without sharing a record.
  auto with_diagrams = [this] {
    TrfParameters r = small_record();
    for (TrfConceptEntry& c : r.contents)
      if (!std::strcmp(c.cls->name(), "diagramme")) {
        c.transferred = 1;
        for (TrfDescriptorEntry& d : c.descriptors) d.transferred = 1;
      }
    return r;
  };
  TrfParameters r = with_diagrams();
  trf_export_write(&r, path("diagrams.txt").c_str());
  switch_to_new_model();
  TrfParameters mine = with_diagrams();
  trf_export_write(&mine, path("mine.txt").c_str());
  std::string file = read_file(path("mine.txt"));
  size_t diagrams_before = std::count(file.begin(), file.end(), '\x1c');
  // The text after the last concept separator is the last block, here the diagrams. It must not be
  // empty, or there would be no diagram to merge into.
  ASSERT_FALSE(file.substr(file.rfind('\x1c') + 1).empty()) << "the new model has its diagram";
  ASSERT_EQ(import("diagrams.txt", with_diagrams()), 1) << log();
  TrfParameters after = with_diagrams();
  trf_export_write(&after, path("after.txt").c_str());
  std::string text = read_file(path("after.txt"));
  // The same number of concept blocks, and one diagram record in the last
  // block (diagrams come after words in the transfer order).
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\x1c')), diagrams_before);
  std::string diagrams = text.substr(text.rfind('\x1c') + 1);
  EXPECT_FALSE(diagrams.empty());
  // Separators stand between records, so one record has no CR in its block; a diagram added beside
  // the existing one would bring a CR with it.
  EXPECT_EQ(std::count(diagrams.begin(), diagrams.end(), '\r'), 0) << diagrams;
}

TEST_F(Import, AnInvalidFieldLeavesTheModelAsItWasAndTheLogSaysWhy) {
  std::string before = exported("own.txt");
  // The second word's key is not a key.
  std::string bad = before;
  size_t at = bad.find("\tOrder\t\x02\x03\t");
  ASSERT_NE(at, std::string::npos);
  // The pattern is 10 bytes long: tab, five letters, tab, the two marks around an empty comment,
  // and tab. Position at + 10 is therefore the first digit of the next field, and the replacement
  // has 19 characters, just like the key it covers.
  bad.replace(at + 10, 19, "not a key at all!!!");
  write_file(path("bad.txt"), bad);
  EXPECT_EQ(import("bad.txt", small_record()), 0);
  EXPECT_EQ(exported("after.txt"), before);
  ASSERT_FALSE(alerts().empty());
  EXPECT_EQ(alerts().back(), string_of(TRF_STRING_INVALID_FILE));
  std::string text = log();
  expect_golden("invalid_log.txt", text);
  // The closing line has 27 characters and must be the very end of the log, with no line break
  // after it.
  EXPECT_EQ(text.substr(text.size() - 27), "*** Import was aborted. ***");
}

TEST_F(Import, AFileThatViolatesIntegrityAtCommitChangesNothing) {
  std::string before = exported("own.txt");
  // Two names the same in one model: the identifier is violated at commit.
  std::string bad = before;
  size_t at = bad.find("\tOrder\t");
  bad.replace(at + 1, 5, "Client");
  // The first "Order" is already gone, so searching from the start again reaches the next record
  // with that name, which is renamed too.
  size_t again = bad.find("\tOrder\t");
  ASSERT_NE(again, std::string::npos);
  bad.replace(again + 1, 5, "Client");
  write_file(path("clash.txt"), bad);
  switch_to_new_model();
  std::string empty = exported("empty.txt");
  EXPECT_EQ(import("clash.txt", small_record()), 0);
  EXPECT_EQ(exported("after.txt"), empty);
  expect_golden("violation_log.txt", log());
  std::string text = log();
  EXPECT_EQ(text.substr(text.size() - 27), "*** Import was aborted. ***") << text;
  ASSERT_FALSE(alerts().empty());
  // This is not the message for an invalid field: here the fields can be read, and it is the
  // commit that refuses the result.
  EXPECT_EQ(alerts().back(), string_of(TRF_STRING_IMPORT_FAILED));
}

TEST_F(Import, AnOccurrenceNamingAKeyNoRecordCarriesIsRemovedAndReported) {
  std::string before = exported("own.txt");
  switch_to_new_model();
  // The second entity names a relationship-or-entity that the file does not hold.
  std::string file = before;
  // Steps to the field to damage: past the first concept separator to the entity block, past the
  // first CR to its second record, and past the first tab to that record's second field, whose 19
  // digits are then replaced.
  size_t entities = file.find('\x1c') + 1;
  size_t second = file.find('\r', entities) + 1;
  size_t key = file.find('\t', second) + 1;
  file.replace(key, 19, "1234567");
  write_file(path("dangling.txt"), file);
  // The import still counts as done: an unresolved occurrence is dropped and reported, and the
  // rest is kept.
  ASSERT_EQ(import("dangling.txt", small_record()), 1) << log();
  ASSERT_FALSE(alerts().empty());
  EXPECT_EQ(alerts()[0], string_of(TRF_STRING_UNRESOLVED));
  std::string text = log();
  // Only runs of 19 digits become "#n", so the "#" shows that the log names the occurrence by its
  // own full key and not by the 7-digit one it refers to.
  EXPECT_NE(text.find("Occurrences not imported since these could not be resolved:\r\n"
                      "    Concept: \"entity\", key:  #"),
            std::string::npos)
      << text;
  // Its relationship-or-entity, left without the role it must have, goes
  // too and is reported the same way; the words stay.
  EXPECT_NE(text.find("    Concept: \"entity or relationship\", key:  #"), std::string::npos) << text;
  std::string after = keys_numbered(exported("after.txt"));
  // Two records are gone, one entity and one relationship-or-entity. Each block goes from two
  // records to one and so loses its one separator, which makes two CRs fewer.
  EXPECT_EQ(std::count(after.begin(), after.end(), '\r'), std::count(before.begin(), before.end(), '\r') - 2) << after;
  EXPECT_EQ(after.find("\tOrder\t\x02"), std::string::npos) << after;
}

TEST_F(Import, ASecondProjectIsCountedButOnlyTheFirstIsTaken) {
  std::string file = exported("own.txt");
  size_t end = file.find('\x1c');
  // Inserted before the first concept separator, the copy stays inside the project's block and
  // becomes its second record.
  file.insert(end, "\r" + file.substr(0, end));  // the project's record twice
  write_file(path("two.txt"), file);
  ASSERT_EQ(import("two.txt", small_record()), 1) << log();
  std::string text = log();
  EXPECT_NE(text.find("   2     occurrence(s) for concept: project\r\n"
                      "      Only the first occurrence for concept \"project\" will be considered.\r\n"),
            std::string::npos)
      << text;
}

TEST_F(Import, AHeaderDatedWithAnotherLengthThanTodaysIsStillSkipped) {
  TrfParameters r = small_record();
  r.file_header = "Exported <Date> (<Number of Occurrences>)<Carriage Return><LF>";
  r.file_footer = "<Carriage Return><LF>End <Date>";
  trf_export_write(&r, path("dated.txt").c_str());
  std::string file = read_file(path("dated.txt"));
  std::string today = "2026-03-04 05:06:07";
  // The new date has 16 characters and today's has 19, so a header measured with the current clock
  // would end three bytes too far. The loop ends because the replacement does not contain the text
  // searched for.
  for (size_t at = file.find(today); at != std::string::npos; at = file.find(today)) file.replace(at, today.size(), "2025-1-2 3:04:05");
  write_file(path("dated.txt"), file);
  ASSERT_EQ(import("dated.txt", r), 1) << log();
  EXPECT_NE(log().find("File reading terminated."), std::string::npos);
}

// These refusals come from trf_import_prepare, before a file is read. Each case breaks one thing
// in a fresh record and expects exactly one alert.
TEST_F(Import, TheChecksBeforeAnImportRefuseWithTheirMessages) {
  struct Case {
    const char* what;
    void (*change)(TrfParameters*);
    uint16_t message;
  } cases[] = {
      {"nothing transferred", [](TrfParameters* r) { for (TrfConceptEntry& c : r->contents) c.transferred = 0; },
       TRF_STRING_NOTHING},
      {"same field and record separators", [](TrfParameters* r) { r->record_separator = r->field_separator; },
       TRF_STRING_BAD_SEPARATORS},
      {"no concept separator in one file", [](TrfParameters* r) { r->concept_separator = ""; },
       TRF_STRING_BAD_SEPARATORS},
      {"concept separator equal to the record separator",
       [](TrfParameters* r) { r->concept_separator = r->record_separator; }, TRF_STRING_BAD_SEPARATORS},
      {"concept separator equal to the field separator",
       [](TrfParameters* r) { r->concept_separator = r->field_separator; }, TRF_STRING_BAD_SEPARATORS},
  };
  for (const Case& c : cases) {
    TrfParameters r = small_record();
    c.change(&r);
    alerts().clear();
    EXPECT_EQ(trf_import_prepare(r), 0) << c.what;
    ASSERT_EQ(alerts().size(), 1u) << c.what;
    EXPECT_EQ(alerts()[0], string_of(c.message)) << c.what;
  }
  // A required descriptor left out names its concept and descriptor.
  TrfParameters r = small_record();
  for (TrfConceptEntry& c : r.contents)
    for (TrfDescriptorEntry& d : c.descriptors)
      if (!std::strcmp(c.cls->name(), "entite") && !std::strcmp(d.attribute->name(), "cle_ent_ass")) d.transferred = 0;
  alerts().clear();
  EXPECT_EQ(trf_import_prepare(r), 0);
  ASSERT_EQ(alerts().size(), 1u);
  // The alert uses the displayed name "entity", not the class name "entite" by which the
  // descriptor was picked above.
  EXPECT_NE(alerts()[0].find("Concept: entity"), std::string::npos) << alerts()[0];
}

TEST_F(Import, ARecordSeparatorAfterItsOwnFirstByteIsStillFound) {
  // CR LF records, and a name that ends in CR: "CR CR LF" ends the record.
  TrfParameters r = small_record();
  r.record_separator = "<Carriage Return><LF>";
  std::string before = exported("crlf.txt");
  (void)before;
  // Overwrites the file that exported() has just written under the same name, this time with CR LF
  // between records.
  trf_export_write(&r, path("crlf.txt").c_str());
  std::string text = read_file(path("crlf.txt"));
  size_t at = text.find("\tOrder\t");
  ASSERT_NE(at, std::string::npos);
  // Offset 6 skips the tab and the five letters, so the CR lands just before the tab that ends the
  // field. The reader meets the first byte of its separator without the second, and must keep it
  // as data and go on looking for a full CR LF.
  text.insert(at + 6, "\r");  // "Order\r"
  write_file(path("crlf.txt"), text);
  ASSERT_EQ(import("crlf.txt", r), 1) << log();
  // A count of 2 shows that the lone CR did not split the record in two.
  EXPECT_NE(log().find("   2     occurrence(s) for concept: entity or relationship"), std::string::npos) << log();
}

TEST_F(Import, DamagedFilesAreInvalidNeverACrash) {
  std::string good = exported("own.txt");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"header only", good.substr(0, 3)},
      {"no separators at all", std::string(5000, 'x')},
      {"control bytes", std::string("\x1c\x1c\x1c\t\t\r\r\x02\x03\x02", 10)},
  };
  for (const Case& c : cases) {
    write_file(path("damaged.txt"), c.bytes);
    import("damaged.txt", small_record());
    // The import's result is not checked, only that it returns and leaves the model alone. The
    // cases run on one model without an undo between them, so a change made by one would also show
    // in those that follow.
    EXPECT_EQ(exported("after.txt"), good) << c.what;
  }
}

}  // namespace
}  // namespace trf_test
