// The validator's report on a sound model and on one whose derived fields
// were damaged, the corrector's repair, and the hidden commands.

#include <gtest/gtest.h>

#include <string>

#include "expert/exp.h"
#include "expert/exp_validate.h"
#include "foundation/file.h"
#include "foundation/strm.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "windowing/win.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Writes wrong values into derived fields, runs the validator into a report file and checks both
// its fault count and its French text, then lets the corrector recompute the fields and validates
// again. This helper counts a phrase in such a report, moving on one character after each hit. The
// damage is written directly inside a transaction, and exp_correct_fields is run in one too. The
// later tests reach the same work through the hidden commands, with the Save As dialog replaced by
// a hook.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Validate : public ExpertProgram {
 protected:
  // The expected values below come from this model: Person has one attribute and one arc, Car two
  // attributes and one arc, and with Owns that makes three objects in les_ent_ass. Changing it
  // changes the "Reel" numbers in the reports.
  void sound_model() {
    Node person = entity("Person"), car = entity("Car"), owns = relationship("Owns");
    attribute(person, "name", true);
    attribute(car, "plate", true);
    attribute(car, "colour");
    arc(person, owns, "0", "N");
    arc(car, owns, "1", "1", true);
    // This word's elide flag is true when sound, which the damage test relies on.
    word("hour");
  }
};

TEST_F(Validate, ASoundModelHasNoErrorInAnyOfTheElevenSections) {
  start_model();
  sound_model();
  EXPECT_EQ(validator_faults("err.out"), 0u);
  std::string text = read("err.out");
  // Searching backwards from position 0 can match only at the start, so this tests how the report
  // begins.
  EXPECT_EQ(text.rfind(" ----------- VALIDATION DES CHAMPS UTILISES PAR L'EXPERT  ----------- \r\n\r\n\r\n", 0), 0u);
  for (const char* section : {"NB_ATTR", "DIMENSION", "NB_ARC_UO", "NB_IDENT", "NB_ATTR_IDENT", "ID_VALIDE",
                              "LIE_ENT_ASS", "DEM_ENTITE", "UTILISE", "NB_ABREV", "ELIDE"})
    EXPECT_EQ(occurrences(text, std::string("\r\n *** Validation du champ ") + section + " *** \r\n\r\n"), 1u)
        << section;
  // The phrase must occur once per checked field, so a section that reported an error or lost its
  // closing line would lower the count.
  EXPECT_EQ(occurrences(text, "       Aucune erreur detectee \r\n\r\n"), EXP_FIELD_COUNT);
}

TEST_F(Validate, DamagedFieldsAreReportedThenRepairedByTheCorrector) {
  start_model();
  sound_model();
  // The corrector passes over models without this flag, so the repair below would prove nothing if
  // it were off.
  ASSERT_TRUE(exp_bool(&model(), exp_schema.rq.est_diagramme));
  Node person{}, car{};
  // The nodes made by sound_model are local to it, so the objects are found again by name.
  for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass)) {
    std::string name = exp_text(&ea, exp_schema.ea.nom);
    if (name == "Person") person.ea = ea;
    if (name == "Car") car.ea = ea;
  }
  BdObjectKey hour{};
  for (const BdObjectKey& w : exp_related(&model(), exp_schema.rq.les_mot))
    if (exp_text(&w, exp_schema.mot.nom) == "hour") hour = w;
  ASSERT_EQ(in_transaction([&] {
              // Three fields of three objects are damaged, each giving one fault: 7 attributes
              // where there is 1, dimension 3 where there is 1 arc, and a cleared elide flag.
              exp_write_number(&person.ea, exp_schema.ea.nb_attr, 7);
              exp_write_number(&car.ea, exp_schema.ea.dimension, 3);
              exp_write_bool(&hour, exp_schema.mot.elide, 0);
            }),
            0);
  EXPECT_EQ(validator_faults("damaged.out"), 3u);
  std::string text = read("damaged.out");
  // The report prints the name in capitals, then the stored value, then the one counted from the
  // model.
  EXPECT_NE(text.find("Le nombre d'attributs pour l'Ent/Ass: PERSON est invalide.\r\nEnt/Ass: 7    Reel: 1\r\n\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Le nombre d'arcs pour l'Ent/Ass: CAR est invalide.\r\nEnt/Ass: 3    Reel: 1\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Le flag elide pour le Mot: HOUR est invalide.\r\nMot: FAUX    Reel: VRAI\r\n\r\n"),
            std::string::npos);
  ASSERT_EQ(in_transaction([] { exp_correct_fields(); }), 0);
  EXPECT_EQ(number(&person.ea, exp_schema.ea.nb_attr), 1u);
  EXPECT_EQ(number(&car.ea, exp_schema.ea.dimension), 1u);
  EXPECT_TRUE(flag(&hour, exp_schema.mot.elide));
  EXPECT_EQ(validator_faults("repaired.out"), 0u);
}

TEST_F(Validate, NullFieldsAreReportedAsNullAndFilledByTheCorrector) {
  start_model();
  sound_model();
  BdObjectKey person{};
  for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass))
    if (exp_text(&ea, exp_schema.ea.nom) == "Person") person = ea;
  BdValueRoom null_value{};
  null_value.null = 1;
  // The null takes its type from the attribute it replaces.
  null_value.type = exp_schema.ea.nb_attr->type()->code();
  ASSERT_EQ(in_transaction([&] { bd_op(bd_modifier, &person, exp_schema.ea.nb_attr, static_cast<BdValue*>(&null_value)); }), 0);
  EXPECT_EQ(validator_faults("null.out"), 1u);
  // A null is reported as NULL and not as 0, so the two kinds of damage can be told apart.
  EXPECT_NE(read("null.out").find("Ent/Ass: NULL    Reel: 1\r\n\r\n"), std::string::npos);
  ASSERT_EQ(in_transaction([] { exp_correct_fields(); }), 0);
  EXPECT_EQ(number(&person, exp_schema.ea.nb_attr), 1u);
}

TEST_F(Validate, TheCorrectorLeavesModelsThatAreNoDiagramsAlone) {
  start_model();
  sound_model();
  BdObjectKey person{};
  for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass))
    if (exp_text(&ea, exp_schema.ea.nom) == "Person") person = ea;
  ASSERT_EQ(in_transaction([&] {
              exp_write_number(&person, exp_schema.ea.nb_attr, 9);
              // The flag goes off in the same transaction as the damage, so the corrector meets a
              // wrong count in a model it must skip.
              exp_write_bool(&model(), exp_schema.rq.est_diagramme, 0);
            }),
            0);
  ASSERT_EQ(in_transaction([] { exp_correct_fields(); }), 0);
  EXPECT_EQ(number(&person, exp_schema.ea.nb_attr), 9u);
  EXPECT_EQ(validator_faults("not-diagram.out"), 1u) << "the validator still reports it";
}

TEST_F(Validate, ASavedModelOpensAgainWithItsFieldsAndItsMode) {
  start_model();
  sound_model();
  command(EXP_CMD_MODE);
  save_close_and_open("sound.dqm");
  // The mode is checked both as the number saved in the model and, on the next line, as the
  // setting the program answers with after loading.
  EXPECT_EQ(exp_number(&model(), exp_schema.rq.s_mode), 1u);
  EXPECT_EQ(exp_trigger_warnings(), 1);
  EXPECT_EQ(exp_count(&model(), exp_schema.rq.les_ent_ass), 3u);
  EXPECT_EQ(validator_faults("reopened.out"), 0u) << read("reopened.out");
  command(EXP_CMD_MODE);
}

// Holds the file the replaced dialog will hand out; it must be set before each command that saves.
FileRef g_answer = nullptr;
uint16_t answer_save(FileRef* out, const char*, const char*, FileType) {
  *out = g_answer;
  // A result of 1 tells the caller that a file was chosen.
  return 1;
}

// The hidden commands on the desktop: the validator asks its file and says
// when it found something; the corrector asks first.
TEST_F(Validate, TheHiddenCommandsValidateAndCorrectTheOpenModels) {
  start_model();
  sound_model();
  // The hook is shared by the whole program, so the previous one is kept and put back at the end.
  auto saved = strm_save_dialog_hook;
  strm_save_dialog_hook = answer_save;
  g_answer = file_from_path((scratch + "/clean.out").c_str());
  run_on_program([] { exp_hidden_command(1); });
  EXPECT_EQ(win_modal_depth(), 0) << "no message on a clean model";
  EXPECT_NE(read("clean.out").find("Aucune erreur detectee"), std::string::npos);

  BdObjectKey person{};
  for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass))
    if (exp_text(&ea, exp_schema.ea.nom) == "Person") person = ea;
  ASSERT_EQ(in_transaction([&] { exp_write_number(&person, exp_schema.ea.nb_attr, 5); }), 0);
  // A second file keeps this report apart from the clean one.
  g_answer = file_from_path((scratch + "/found.out").c_str());
  run_on_program([] { exp_hidden_command(1); });
  // The message is still open when the command returns, so it has to be answered before the next
  // command is run.
  EXPECT_EQ(win_modal_depth(), 1) << "the result message";
  press(1);
  EXPECT_NE(read("found.out").find("Ent/Ass: 5    Reel: 1"), std::string::npos);

  run_on_program([] { exp_hidden_command(2); });
  ASSERT_EQ(win_modal_depth(), 1) << "the question";
  press(4);  // No
  // Refusing the question leaves the damaged value in place.
  EXPECT_EQ(number(&person, exp_schema.ea.nb_attr), 5u);
  // The command is run afresh because the first answer closed the question.
  run_on_program([] { exp_hidden_command(2); });
  ASSERT_EQ(win_modal_depth(), 1);
  press(3);  // Yes
  EXPECT_EQ(number(&person, exp_schema.ea.nb_attr), 1u);
  strm_save_dialog_hook = saved;
}

TEST_F(Validate, TheThirdHiddenCommandTogglesTheNormalisationSteps) {
  start_model();
  uint16_t before = exp_show_normalize_steps;
  exp_hidden_command(3);
  EXPECT_NE(exp_show_normalize_steps, before);
  // The second call restores the value found at the start, so the setting does not leak into other
  // tests.
  exp_hidden_command(3);
  EXPECT_EQ(exp_show_normalize_steps, before);
  // A number without a command of its own must leave the setting unchanged.
  exp_hidden_command(0);
  EXPECT_EQ(exp_show_normalize_steps, before);
}

}  // namespace
}  // namespace exp_test
