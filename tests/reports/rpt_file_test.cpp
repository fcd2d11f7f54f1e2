// Report parameter files: the default record's bytes, reading them back,
// files of another meta-dictionary, damaged and refused files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/file.h"
#include "reports/rpt_file.h"
#include "reports/rpt_scope.h"
#include "tests/reports/rpt_fixture.h"

namespace {

using rpt_test::attr;
using rpt_test::cls;
using rpt_test::ReportDesk;
namespace fs = std::filesystem;

// Writes report parameter records to files in the test's folder, reads them back and compares
// bytes, fields and error codes. A file is a run of tokens, each a length byte followed by its
// text, so "DQM" takes 4 bytes; the tests build such files by hand or damage a good one taken from
// bytes_of. read_bytes calls the plain reader and answers its error code, while the test of
// damaged files goes through rpt_file_load, which also tells the user.
std::string pstring(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

class ParameterFiles : public rpt_test::ModelReport {
 protected:
  // The bytes the record writes.
  std::string bytes_of(RptParameters* rec) {
    // The body writer expects an open file and leaves closing to its caller, so the record's own
    // file and flags take no part.
    fs::path p = dir / "written.dqp";
    run([&] {
      FileRef f = file_from_path(p.c_str());
      file_open(f, FILE_MODE_WRITE);
      rpt_file_write_body(f, *rec);
      file_close(f);
      file_free(f);
    });
    return rpt_test::read_file(p);
  }
  // Reads bytes into the record; answers the error code.
  ErrCode read_bytes(RptParameters* rec, const std::string& bytes) {
    fs::path p = dir / "read.dqp";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the file.
    std::ofstream(p, std::ios::binary) << bytes;
    ErrCode code = 0;
    run([&] {
      FileRef f = file_from_path(p.c_str());
      code = err_catch([&] { rpt_file_read(f, rec); });
      // A successful read leaves the file with the record, so it is freed here only after an
      // error.
      if (code) file_free(f);
    });
    return code;
  }
  // The class must be one the record lists, because the index found is used directly. The
  // reference holds as long as the list of concepts is not resized.
  RptConceptEntry& concept_of(RptParameters* rec, const char* name) {
    return rec->concepts[static_cast<size_t>(rpt_concept_find(rec, cls(name)))];
  }
};

TEST_F(ParameterFiles, TheDefaultRecordSavesToTheGoldenFileAndReadsBackEqual) {
  std::string bytes = bytes_of(r);
  rpt_test::expect_golden("default.dqp", bytes);
  // The five tokens take 4 + 4 + 14 + 4 + 4 = 30 bytes. The damaged files below rely on the same
  // length to swap this head for another.
  EXPECT_EQ(bytes.substr(0, 30), pstring("DQM") + pstring("2.1") + pstring("PARAM RAPPORT") + pstring("2.1") +
                                     pstring("WIN"))
      << "the version record of the report kind";

  // The second record is made to differ in its header, top margin and printed classes, so equal
  // bytes afterwards show that the reader replaced the values and did not just leave defaults
  // standing.
  RptParameters* again = record(model);
  again->header_code = "\"changed\"";
  again->top = 9;
  for (RptConceptEntry& c : again->concepts) c.flags |= RPT_C_PRINTED;
  ASSERT_EQ(read_bytes(again, bytes), 0);
  EXPECT_EQ(bytes_of(again), bytes);
  EXPECT_EQ(again->header_code, "cr");
  // Half an inch is 0.5 * 2.54 = 1.27 cm.
  EXPECT_FLOAT_EQ(again->top, 1.27f) << "the inch default in centimetres";
  EXPECT_EQ(again->flags & (RPT_MODIFIED | RPT_UNTITLED), 0);
  EXPECT_EQ(again->document_name, "read.dqp");
  run([&] { rpt_free_parameters(again); });
}

TEST_F(ParameterFiles, ClassesAndDescriptorsTheSchemaLacksAreSkipped) {
  // A descriptor is named in the file by two codes, its attribute's and that of the link leading
  // to it, so both are taken from the schema.
  const uint32_t name_code = attr("ent_ass", "nom")->code();
  const uint32_t link_code = attr("entite", "le_ent_ass")->code();
  std::string font = pstring("Arial 8 2");
  auto descriptor = [&](uint32_t number, uint32_t parent) {
    return pstring("1") + pstring(std::to_string(number)) + pstring(std::to_string(parent)) + font + font +
           pstring("0") + pstring("1");
  };
  // After the general settings comes the number of classes, 2. Each class gives its code, three
  // switches (printed, new page, columns) and its number of descriptors, then the descriptors. The
  // reader must still consume all tokens of the unknown class 99999, or the entity's would be read
  // from the wrong place.
  std::string file = pstring("DQM") + pstring("2.1") + pstring("PARAM RAPPORT") + pstring("2.1") +
                     pstring("WIN") + pstring("3") + pstring("Report Parameters") + pstring("cr") +
                     pstring("cd") + font + font + font + pstring("1") + pstring("1") + pstring("1") +
                     pstring("1") + pstring("0") + pstring("1") + pstring("60") + pstring("0") +
                     pstring("2") +
                     // A class this schema does not have, with one descriptor.
                     pstring("99999") + pstring("1") + pstring("0") + pstring("0") + pstring("1") +
                     descriptor(name_code, link_code) +
                     // The entity, listing one descriptor and one this schema lacks.
                     pstring("71500") + pstring("1") + pstring("0") + pstring("1") + pstring("2") +
                     descriptor(99998, 0) + descriptor(name_code, link_code);
  ASSERT_EQ(read_bytes(r, file), 0);
  EXPECT_EQ(r->first_page, 3);
  EXPECT_EQ(r->line_width, 60);
  EXPECT_EQ(r->carriage_return, 1);
  RptConceptEntry& e = concept_of(r, "entite");
  EXPECT_EQ(e.flags & (RPT_C_PRINTED | RPT_C_NEW_PAGE | RPT_C_COLUMNS), RPT_C_PRINTED | RPT_C_COLUMNS);
  // The skipped class used up index 0, so the entity keeps 1; the orders are not closed up.
  EXPECT_EQ(e.scope_order[0], 1) << "its index in the file";
  ASSERT_GT(e.descriptors.size(), 2u);
  EXPECT_EQ(e.descriptors[0].attribute, attr("ent_ass", "nom")) << "the listed descriptor comes first";
  EXPECT_EQ(e.descriptors[0].flags, RPT_D_PRINTED);
  for (size_t i = 1; i < e.descriptors.size(); ++i)
    EXPECT_EQ(e.descriptors[i].flags & RPT_D_PRINTED, 0) << "descriptors the file does not list stay unprinted";
  // The file does not mention this class, so reading leaves it unprinted.
  EXPECT_EQ(concept_of(r, "projet").flags & RPT_C_PRINTED, 0);
}

TEST_F(ParameterFiles, ADamagedOrRefusedFileLeavesTheRecordAsItWas) {
  std::string good = bytes_of(r);
  // These changes are made after the good bytes were taken, so a reader that stored even part of a
  // damaged file would overwrite one of them.
  r->header_code = "\"kept\"";
  r->line_width = 33;
  concept_of(r, "entite").flags |= RPT_C_PRINTED;
  // The first cut, at 60, leaves the 30 byte version head whole and breaks what follows it. The
  // last case has the head of another kind of file before a sound body, so only the kind can cause
  // the refusal.
  struct Case {
    const char* what;
    std::string bytes;
    ErrCode code;
  } cases[] = {
      {"cut inside the parameters", good.substr(0, 60), FILE_ERR_BAD_STRING},
      {"cut inside the contents", good.substr(0, good.size() / 2), FILE_ERR_BAD_STRING},
      {"cut before the last token", good.substr(0, good.size() - 1), FILE_ERR_BAD_STRING},
      {"a transfer parameter file", pstring("DQM") + pstring("2.1") + pstring("PARAM TRANSFERT") +
                                        pstring("2.1") + pstring("WIN") + good.substr(30),
       RPT_ERR_REFUSED},
  };
  for (const Case& c : cases) {
    int before = alerts;
    EXPECT_EQ(read_bytes(r, c.bytes), c.code) << c.what;
    EXPECT_EQ(r->header_code, "\"kept\"") << c.what;
    EXPECT_EQ(r->line_width, 33) << c.what;
    EXPECT_TRUE(concept_of(r, "entite").flags & RPT_C_PRINTED) << c.what;
    EXPECT_EQ(r->file, nullptr) << c.what;
    if (c.code == RPT_ERR_REFUSED) {
      EXPECT_EQ(alerts, before + 1) << "the version message";
    }
  }
}

// Every refusal of a damaged file tells the user, once: each cut of the
// file, each changed byte, a folder and an empty file.
TEST_F(ParameterFiles, EveryRefusedFileShowsOneMessage) {
  std::string good = bytes_of(r);
  std::vector<std::pair<std::string, std::string>> files;
  // The first 80 bytes, with the head and the start of the settings, are cut at each position;
  // beyond them every 29th is enough and keeps the run short.
  for (size_t n = 0; n < good.size(); n += n < 80 ? 1 : 29) files.emplace_back("cut to " + std::to_string(n), good.substr(0, n));
  files.emplace_back("cut before the last byte", good.substr(0, good.size() - 1));
  for (size_t at = 0; at < good.size(); at += at < 80 ? 1 : 37)
    for (char with : {'\xFF', '\x00'}) {
      std::string changed = good;
      // The byte already has this value, so the file would be sound and would test nothing.
      if (changed[at] == with) continue;
      changed[at] = with;
      files.emplace_back("byte " + std::to_string(at) + " changed", changed);
    }
  fs::path p = dir / "damaged.dqp";
  int refused = 0;
  for (const auto& [what, bytes] : files) {
    std::ofstream(p, std::ios::binary) << bytes;
    int before = alerts;
    uint16_t read = 0;
    run([&] {
      FileRef f = file_from_path(p.c_str());
      read = rpt_file_load(f, r);
      // rpt_file_load answers 0 for a refusal and the file stays with the caller. After a success
      // the record refers to it too, so that reference is cleared before the file is freed.
      if (!read) file_free(f);
      else r->file = nullptr, file_free(f);
    });
    if (!read) ++refused;
    // A changed byte inside a text can still give a readable file, so the expected number of
    // messages follows the result: none for a file read, one for a refusal.
    EXPECT_EQ(alerts, before + (read ? 0 : 1)) << what;
  }
  // The cuts at 0 to 79 alone give 80 refusals, so the bound also needs one from further on.
  EXPECT_GT(refused, 80) << "every cut is refused";
  fs::remove(p);
  // The folder takes the path of the file just removed, so opening it as a file has to fail.
  fs::create_directory(p);
  std::ofstream(dir / "empty.dqp", std::ios::binary).flush();
  for (const fs::path& bad : {p, dir / "empty.dqp"}) {
    int before = alerts;
    run([&] {
      FileRef f = file_from_path(bad.c_str());
      EXPECT_EQ(rpt_file_load(f, r), 0) << bad;
      file_free(f);
    });
    EXPECT_EQ(alerts, before + 1) << bad;
  }
}

TEST_F(ParameterFiles, SavingReplacesTheFileWholeAndLeavesNoScratchFile) {
  fs::path target = dir / "params.dqp";
  std::ofstream(target, std::ios::binary) << "old";
  run([&] {
    // rpt_file_write saves to the file the record holds, and that file already has older contents
    // to replace.
    r->file = file_from_path(target.c_str());
    r->flags = RPT_MODIFIED | RPT_UNTITLED;
    rpt_file_write(r);
  });
  EXPECT_EQ(rpt_test::read_file(target), bytes_of(r));
  EXPECT_EQ(r->flags & (RPT_MODIFIED | RPT_UNTITLED), 0);
  // Searching backwards from position 0 can match only at the start of the name, so this tests for
  // a prefix.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind("SCRATCH", 0), std::string::npos) << e.path();
}

TEST_F(ParameterFiles, CharacteristicsFollowTheirNamesFromFileToFile) {
  // Adds a characteristic of the entity class to the project. Weight is made before Colour, so the
  // alphabetical order expected below cannot come from the order of creation.
  auto characteristic = [&](const char* name) {
    BdObjectKey c = make("caracter_cplt");
    set_text(c, "caracter_cplt", "nom", name);
    uint32_t number = cls("entite")->code();
    write(c, "caracter_cplt", "no_composante", &number);
    set_link(c, "caracter_cplt", "le_projet", model.project);
    return c;
  };
  BdObjectKey weight = characteristic("Weight");
  BdObjectKey colour = characteristic("Colour");
  auto names = [&](RptParameters* rec) {
    std::vector<std::string> out;
    for (const RptDescriptor& d : concept_of(rec, "entite").descriptors)
      if (d.kind == RPT_K_CHARACTERISTIC) out.push_back(d.text + ((d.flags & RPT_D_PRINTED) ? "" : " (not printed)"));
    return out;
  };
  RptParameters* before = record(model);
  EXPECT_EQ(names(before), (std::vector<std::string>{"Colour", "Weight"})) << "in the order of their names, printed";
  std::string bytes = bytes_of(before);
  // The saved bytes still say "Colour". The record made after the renaming knows "Hue" instead, so
  // only Weight finds its match in the file.
  set_text(colour, "caracter_cplt", "nom", "Hue");
  RptParameters* after = record(model);
  ASSERT_EQ(read_bytes(after, bytes), 0);
  EXPECT_EQ(names(after), (std::vector<std::string>{"Weight", "Hue (not printed)"}))
      << "the renamed one finds no match and follows the listed ones";
  run([&] {
    rpt_free_parameters(before);
    rpt_free_parameters(after);
  });
  (void)weight;
}

TEST_F(ParameterFiles, TheCorpusOfTheFuzzTargetReadsWithoutFault) {
  for (const auto& e : fs::directory_iterator(fs::path(QUILL_TEST_DATA) / "corpus")) {
    ErrCode code = read_bytes(r, rpt_test::read_file(e.path()));
    // A corpus file may be read or refused, but the code must be an expected one. The group of an
    // error is in the bits above the low 8, so the shift accepts any error of the file group.
    EXPECT_TRUE(code == 0 || code == RPT_ERR_REFUSED || (code >> 8) == FILE_ERR_GROUP || code == 366)
        << e.path() << " " << code;
  }
}

}  // namespace
