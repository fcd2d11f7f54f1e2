// Verify Integrity: the report of three fixture models (correct, warnings
// only, errors) against golden files, the rules one by one, the reading of
// connectivity texts, and the command with its dialog and closing message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "expert/exp.h"
#include "expert/exp_verify.h"
#include "foundation/file.h"
#include "foundation/strm.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "objectdb/service.h"
#include "objectdb/integrity.h"
#include "platform/msg.h"
#include "shell/shell_desc.h"
#include "platform/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

std::string golden_text(const std::string& name) {
  std::ifstream in(std::string(QUILL_TEST_DATA) + "/golden/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Verify : public ExpertProgram {
 protected:
  // Writes the report of the model into a file of the test's folder.
  uint16_t report(const std::string& name) {
    StrmStream s;
    StrmData data;
    data.file = file_from_path((scratch + "/" + name).c_str());
    EXPECT_EQ(strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr), STRM_OK);
    uint16_t result = exp_verify_write(s, &model());
    strm_close(s, nullptr);
    return result;
  }
  // The report compared with its golden (QUILL_UPDATE_GOLDEN=1 writes it).
  void expect_golden(const std::string& name) {
    std::string written = read(name);
    if (std::getenv("QUILL_UPDATE_GOLDEN")) {
      std::ofstream(std::string(QUILL_TEST_DATA) + "/golden/" + name, std::ios::binary) << written;
      return;
    }
    EXPECT_EQ(written, golden_text(name)) << name;
  }
  // A sound pair of entities, each identified by an attribute, linked by a
  // relationship.
  void sound_pair() {
    Node person = entity("Person"), car = entity("Car"), owns = relationship("Owns");
    attribute(person, "Person name", true);
    attribute(car, "Plate", true);
    arc(person, owns, "0", "N", false, "owner");
    arc(car, owns, "1", "1", false, "owned");
  }
};

TEST_F(Verify, ACorrectModelClosesWithItsOkMessage) {
  start_model();
  sound_pair();
  EXPECT_EQ(report("correct.txt"), EXP_VERIFY_CORRECT);
  expect_golden("correct.txt");
  EXPECT_EQ(exp_verify_closing_item(EXP_VERIFY_CORRECT), 0);
}

TEST_F(Verify, WarningsOnlyCloseWithTheWarningMessage) {
  start_model();
  sound_pair();
  Node loner = entity("Loner");
  attribute(loner, "Code", true);
  Node empty = entity("Empty");
  Node part = relationship("Has");
  arc(empty, part, "0", "N", false, "whole");
  Node piece = entity("Piece");
  attribute(piece, "Piece number", true);
  arc(piece, part, "1", "1", false, "part");
  attribute(part, "Since");
  EXPECT_EQ(report("warnings.txt"), EXP_VERIFY_WARNINGS);
  expect_golden("warnings.txt");
  EXPECT_EQ(exp_verify_closing_item(EXP_VERIFY_WARNINGS), 22);
}

TEST_F(Verify, ErrorsCloseWithTheErrorMessage) {
  start_model();
  Node a = entity("Order"), b = entity("Customer"), c = entity("Line");
  for (const Node* n : {&a, &b, &c}) attribute(*n, (exp_text(&n->ea, exp_schema.ea.nom) + " id").c_str(), true);
  Node places = relationship("Places"), single = relationship("Single"), parent = relationship("Parent");
  Node triple = relationship("Triple");
  arc(b, places, "0", "0", false, "no maximum");
  arc(a, places, "2", "1", false, "minimum above maximum");
  arc(c, single, "1", "1", false, "alone");
  arc(a, parent, "1", "1", true, "child");
  arc(a, parent, "0", "N", false, "parent");
  arc(a, triple, "0", "1", true, "dependent");
  arc(b, triple, "0", "N", false, "second");
  arc(c, triple, "x", "n", false, "third");
  Node note = entity("Note"), about = relationship("About");
  attribute(note, "Text");
  arc(note, about, "1", "1", true, "noted");
  arc(b, about, "0", "N", false, "noting");
  EXPECT_EQ(report("errors.txt"), EXP_VERIFY_ERRORS);
  expect_golden("errors.txt");
  EXPECT_EQ(exp_verify_closing_item(EXP_VERIFY_ERRORS), 1);
}

TEST_F(Verify, AnEmptyModelWritesTheThreeTitlesAndIsCorrect) {
  start_model();
  EXPECT_EQ(report("empty.txt"), EXP_VERIFY_CORRECT);
  EXPECT_EQ(read("empty.txt"), "ENTITY ANALYSIS\r\n\r\n\r\nARC ANALYSIS\r\n\r\n\r\nRELATIONSHIP ANALYSIS\r\n\r\n\r\n");
}

TEST_F(Verify, AnEntityWithoutArcGivesOneWarning) {
  start_model();
  Node e = entity("Alone");
  attribute(e, "Alone id", true);
  EXPECT_EQ(report("alone.txt"), EXP_VERIFY_WARNINGS);
  EXPECT_EQ(read("alone.txt"),
            "ENTITY ANALYSIS\r\n\r\n    Alone\r\n        is not involved in any relationship (warning)\r\n\r\n\r\n"
            "ARC ANALYSIS\r\n\r\n\r\nRELATIONSHIP ANALYSIS\r\n\r\n\r\n");
}

// The rule of a dependent arc: alone in its entity's identifier, the other
// arc's maximum must be 1; beside an identifying attribute, it must be more.
TEST_F(Verify, ADependentArcsOtherMaximumFollowsWhetherItIsAloneInTheIdentifier) {
  struct Case {
    bool alone;
    const char* other_max;
    bool reported;
  } cases[] = {{true, "1", false}, {true, "N", true}, {false, "N", false}, {false, "1", true}, {false, "2", false}};
  const std::string message = "has a dependence and its associated arc has an invalid maximum connectivity";
  start_model();
  int n = 0;
  for (const Case& c : cases) {
    std::string k = std::to_string(++n);
    Node line = entity(("Line " + k).c_str()), order = entity(("Order " + k).c_str());
    Node of = relationship(("Of " + k).c_str());
    attribute(order, ("Order id " + k).c_str(), true);
    attribute(line, ("Line number " + k).c_str(), !c.alone);
    arc(line, of, "1", "1", true, ("of order " + k).c_str());
    arc(order, of, "0", c.other_max, false, ("lines " + k).c_str());
  }
  report("dependent.txt");
  std::string text = read("dependent.txt");
  n = 0;
  for (const Case& c : cases) {
    std::string k = std::to_string(++n);
    size_t at = text.find("Line " + k + ", Of " + k + ", of order " + k + "\r\n");
    std::string messages;
    if (at != std::string::npos) {
      messages = text.substr(at);
      size_t next = messages.find("\r\n    L", 1);
      if (next != std::string::npos) messages.resize(next);
    }
    EXPECT_EQ(messages.find(message) != std::string::npos, c.reported)
        << (c.alone ? "alone, " : "beside an attribute, ") << c.other_max << "\n" << text;
  }
}

// An arc that lost its relationship or its entity, as a damaged file can
// leave it, is an error of its own, named as far as it can be.
TEST_F(Verify, AnArcWithoutItsRelationshipOrEntityIsAnError) {
  start_model();
  sound_pair();
  Node stray = entity("Stray"), gone = relationship("Gone"), lost = entity("Lost");
  attribute(stray, "Stray id", true);
  attribute(lost, "Lost id", true);
  BdObjectKey no_relationship = arc(stray, gone, "0", "N", false, "no relationship");
  BdObjectKey no_entity = arc(lost, gone, "0", "N", false, "no entity");
  BdObjectKey none{};
  bd_key_set(&none, 0);
  bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
  bd_trans_begin();
  link(no_relationship, "arc", "le_association", none);
  link(no_entity, "arc", "le_entite", none);
  ErrCode code = commit();
  bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(report("orphans.txt"), EXP_VERIFY_ERRORS);
  std::string text = read("orphans.txt");
  EXPECT_NE(text.find("    Stray, , no relationship\r\n        is not part of any relationship\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("    , Gone, no entity\r\n        is not attached to any entity\r\n"), std::string::npos) << text;
}

// What no rule of the method should ever find is an error all the same:
// derived counts the model contradicts (a doubled import, a damaged file),
// and an attribute left without its entity.
TEST_F(Verify, WrongCountsAndAttributesWithoutOwnerAreErrors) {
  start_model();
  sound_pair();
  Node person{}, car{};
  for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass)) {
    std::string name = exp_text(&ea, exp_schema.ea.nom);
    if (name == "Person") person.ea = ea;
    if (name == "Car") car.ea = ea;
  }
  BdObjectKey colour = attribute(car, "Colour");
  ASSERT_EQ(in_transaction([&] {
              BdObjectKey none{};
              none.null = 1;
              bd_op(bd_modifier, &colour, exp_schema.att.le_ent_ass, static_cast<const BdValue*>(&none));
              exp_write_number(&person.ea, exp_schema.ea.nb_attr, 2);
              exp_write_number(&person.ea, exp_schema.ea.nb_ident, 2);
              exp_write_number(&person.ea, exp_schema.ea.nb_attr_ident, 2);
            }),
            0);
  EXPECT_EQ(report("faults.txt"), EXP_VERIFY_ERRORS);
  EXPECT_EQ(read("faults.txt"),
            "ENTITY ANALYSIS\r\n\r\n    Person\r\n"
            "        keeps a wrong count of attributes: 2 where the model has 1\r\n"
            "        keeps a wrong count of identifier components: 2 where the model has 1\r\n"
            "        keeps a wrong count of identifier attributes: 2 where the model has 1\r\n\r\n\r\n"
            "ARC ANALYSIS\r\n\r\n\r\nRELATIONSHIP ANALYSIS\r\n\r\n\r\n"
            "ATTRIBUTE ANALYSIS\r\n\r\n    Colour\r\n        belongs to no entity or relationship\r\n\r\n\r\n");
  // Once the counts are right and the attribute has an owner again, the
  // model is as correct as before.
  ASSERT_EQ(in_transaction([&] {
              exp_write_link(&colour, exp_schema.att.le_ent_ass, &car.ea);
              exp_write_number(&person.ea, exp_schema.ea.nb_attr, 1);
              exp_write_number(&person.ea, exp_schema.ea.nb_ident, 1);
              exp_write_number(&person.ea, exp_schema.ea.nb_attr_ident, 1);
            }),
            0);
  EXPECT_EQ(report("mended.txt"), EXP_VERIFY_CORRECT) << read("mended.txt");
}

TEST(Connectivities, TextsReadAsMinimaAndMaxima) {
  struct {
    const char* text;
    int32_t minimum, maximum;
  } cases[] = {
      {"0", 0, -1},     {"1", 1, 1},         {"+7", 7, 7},         {"N", -1, 999999999}, {"n", -1, 999999999},
      {"", -1, -1},     {"-1", -1, -1},      {"1.5", -1, -1},      {"NN", -1, -1},       {"12", 12, 12},
      {"4294967295", 2147483647, 2147483647}, {"4294967296", -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exp_connectivity_of(c.text, EXP_CONN_MINIMUM), c.minimum) << c.text;
    EXPECT_EQ(exp_connectivity_of(c.text, EXP_CONN_MAXIMUM), c.maximum) << c.text;
  }
}

// The command: its dialog, the file asked in the Save As dialog and the
// closing message.
FileRef g_answer = nullptr;
uint16_t answer_save(FileRef* out, const char*, const char*, FileType) {
  *out = g_answer;
  return 1;
}

TEST_F(Verify, TheCommandAsksTheFileAndShowsTheClosingMessage) {
  start_model();
  sound_pair();
  auto saved = strm_save_dialog_hook;
  g_answer = file_from_path((scratch + "/VERIFY.TXT").c_str());
  strm_save_dialog_hook = answer_save;
  command(1550);
  pl::HWND dialog = pl::GetActiveWindow();
  EXPECT_EQ(text_of(dialog), "Verify Integrity");
  press(1);
  pl::HWND alert = pl::GetActiveWindow();
  EXPECT_NE(alert, dialog);
  press(1);
  strm_save_dialog_hook = saved;
  EXPECT_EQ(read("VERIFY.TXT"), golden_text("correct.txt"));
}

}  // namespace
}  // namespace exp_test

namespace exp_test {
namespace {

// A saved model whose arc lost its relationship or its entity (one changed
// byte does it) is refused on open, with the offer of the violation report
// that names what is wrong, as for any other damage the load's checks find.
TEST_F(Verify, AModelWithAnArcWithoutItsRelationshipIsRefusedOnOpen) {
  struct Case {
    const char* link;
    const char* reported;
  };
  const Case cases[] = {
      {"le_association", "\r\n    The arc \"dangling\" is not part of any relationship.\r\n"},
      {"le_entite", "\r\n    The arc \"dangling\" is not attached to any entity.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    start_model();
    Node person = entity("Person"), owns = relationship("Owns"), car = entity("Car");
    arc(car, owns, "1", "1", false, "owned");
    BdObjectKey dangling = arc(person, owns, "0", "N", false, "dangling");
    BdObjectKey none{};
    bd_key_set(&none, 0);
    bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
    bd_trans_begin();
    link(dangling, "arc", "le_association", none);
    link(dangling, "arc", "le_entite", none);
    if (std::string(c.link) == "le_association") link(dangling, "arc", "le_entite", person.role);
    else link(dangling, "arc", "le_association", owns.role);
    ErrCode code = commit();
    bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check);
    ASSERT_EQ(code, 0);
    save_and_close("dangling.dqm");
    command(SHELL_CMD_OPEN);
    answer_file_dialog("dangling.dqm");
    ASSERT_NE(alert_text().find("report"), std::string::npos) << "the refusal is told: " << alert_text();
    driver->key(pl::VK_RETURN);  // Yes, the report
    answer_file_dialog("dangling.txt");
    EXPECT_EQ(mdoc_view_count(), 0u) << "the damaged model is not opened";
    std::string report = read("dangling.txt");
    EXPECT_NE(report.find(c.reported), std::string::npos) << report;
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace exp_test
