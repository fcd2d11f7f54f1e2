// The interpreter: statements, scopes and macros, the report, and the
// limits that stop a script that never ends.

#include "devtools/rap_interp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devtools/rap_record.h"
#include "foundation/mm.h"
#include "tests/devtools/rap_fixture.h"
#include "windowing/rap.h"

namespace {

using rap_test::Scripts;

// What PRINT wrote: the report's lines, less the blank line it begins with.
std::string printed(const std::string& report) { return report.substr(report.find('\n') + 1); }

class RapInterpTest : public Scripts {};

TEST_F(RapInterpTest, StatementsComputeWhatScriptsPrint) {
  struct Case {
    const char* script;
    const char* printed;
  } cases[] = {
      {"SET x 1\nIF x\n SET y 1\nELSE\n SET y 2\nIF_END\nPRINT $y\n", "1 \n"},
      {"SET x\nIF x\n SET y 1\nELSE\n SET y 2\nIF_END\nPRINT $y\n", "2 \n"},
      {"IF missing\n SET y 1\nELSE\n SET y 2\nIF_END\nPRINT $y\n", "2 \n"},
      {"SET x\nIF_DEF x\n SET y 1\nIF_END\nPRINT $y\n", "1 \n"},
      // A skipped branch may name variables that do not exist.
      {"IF_DEF nothing\n PRINT $nothing\n IF inner\n IF_END\nIF_END\nPRINT done\n", "done \n"},
      {"EQ abc ABC r\nLT abc abd s\nNE a a t\nSTR_CAT < $r $s $t > v\nPRINT $v\n", "<11> \n"},
      {"ADD 7 -2 a\nSUB 7 9 b\nMUL 6 7 c\nDIV 7 2 d\nDIV -7 2 e\nDIV 7 0 f\nPRINT $a $b $c $d $e $f\n",
       "5 -2 42 3 -3 0 \n"},
      {"ADD 2147483647 1 w\nPRINT $w\n", "-2147483648 \n"},
      {"STR_CAT a b c v\nPRINT $v\n", "abc \n"},
      {"set n 0\nloop\n add $n 1 n\n eq $n 1000 done\n if done\n  break\n if_end\nloop_end\nprint $n\n", "1000 \n"},
      {"DEF m a b\n PRINT $a $b\nDEF_END\nm 1 2\nm\nPRINT after\n", "1 2 \n  \nafter \n"},
      {"DEF m a\n SET inner $a\n RETURN\nDEF_END\nm 5\nIF_DEF inner\n PRINT leaked\nIF_END\nIF_DEF a\n PRINT leaked\nIF_END\n", ""},
      // A macro sets a caller's variable through a "^" parameter, or through "^^".
      {"DEF setit ^v\n SET ^v changed\nDEF_END\nSET mine old\nsetit mine\nPRINT $mine\n", "changed \n"},
      {"DEF deep\n SET ^^mine deeper\nDEF_END\nSET mine old\ndeep\nPRINT $mine\n", "deeper \n"},
      {"DEF inside\n SET mine inner\n PRINT $mine\nDEF_END\nSET mine outer\ninside\nPRINT $mine\n", "inner \nouter \n"},
      {"PRINT a \"b c\" d # comment\nPRINT\n", "a b c d \n\n"},
      {"PRINT before\nDF\nPRINT after\n", "before \n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(play("s.txt", c.script), 0) << c.script << report();
    EXPECT_EQ(printed(report()), c.printed) << c.script;
  }
}

TEST_F(RapInterpTest, UsedFilesShareTheirVariables) {
  write("inc.txt", "SET shared from_use\nDEF greet\n PRINT hello\nDEF_END\n");
  ASSERT_EQ(play("main.txt", "USE inc.txt\nPRINT $shared\ngreet\n"), 0) << report();
  EXPECT_EQ(printed(report()), "from_use \nhello \n");
}

TEST_F(RapInterpTest, UnknownWordIsNotedAndSkipped) {
  ASSERT_EQ(play("s.txt", "PRINT one\nFROB a b c\nPRINT two\n"), 0);
  std::string r = report();
  EXPECT_NE(r.find("N'attendais pas 'FROB', saute par-dessus"), std::string::npos) << r;
  EXPECT_NE(r.find("two \n"), std::string::npos) << r;
}

// A script error names its line and shows the lines around it and the
// variables in view; it ends the play with the abort code.
TEST_F(RapInterpTest, MalformedLineIsRefusedWithItsLineNumber) {
  struct Case {
    const char* script;
    const char* message;
    const char* where;
  } cases[] = {
      {"SET a 1\nPRINT ok\nADD x 2 v\nPRINT never\n", "Nombre invalide 'x'", "Fichier 's.txt', ligne 3."},
      {"SET a 1\n\nPRINT $nothere\n", "Variable introuvable 'nothere'", "Fichier 's.txt', ligne 3."},
      {"FM 2 1A 10 text\n", "Fenetre invalide '1A'", "ligne 1."},
      {"LOOP_END\n", "N'attendais pas 'LOOP_END'", "ligne 1."},
      {"USE ../escape.txt\n", "Incapable d'ouvrir '../escape.txt'", "ligne 1."},
      {"USE a_name_that_is_far_too_long_for_a_script.txt\n", "Nom de fichier trop long", "ligne 1."},
      {"DEF m\nDEF_END\nDEF m\nDEF_END\n", "Une macro du m\xEAme nom existe d\xE9j\xE0 'm'", "ligne 3."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play("s.txt", c.script), RAP_E_ABORT) << c.script;
    std::string r = report();
    EXPECT_NE(r.find(std::string(20, '*') + c.message), std::string::npos) << r;
    EXPECT_NE(r.find(c.where), std::string::npos) << r;
    EXPECT_EQ(r.find("never \n"), std::string::npos) << r;
  }
  ASSERT_EQ(play("s.txt", "SET a 1\nPRINT ok\nADD x 2 v\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("-----------\nPRINT ok\nADD x 2 v\n-----------\n"), std::string::npos) << report();
  EXPECT_NE(report().find("Var Debut\na                              1\nVar Fin\nDump fin\n"), std::string::npos)
      << report();
  EXPECT_EQ(rap_playing, 0);
}

TEST_F(RapInterpTest, TenthScopeAbortsThePlay) {
  for (int i = 1; i <= 9; ++i) write("u" + std::to_string(i) + ".txt", "USE u" + std::to_string(i + 1) + ".txt\n");
  EXPECT_EQ(play("main.txt", "USE u1.txt\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("Nombre maximum de scope atteint."), std::string::npos);
  write("u9.txt", "PRINT deep\n");
  EXPECT_EQ(play("main.txt", "USE u2.txt\n"), 0) << report();
  EXPECT_NE(report().find("deep \n"), std::string::npos);
}

// A script that never ends stops at its step limit or its time limit.
TEST_F(RapInterpTest, EndlessScriptStopsAtItsLimits) {
  EXPECT_EQ(play("s.txt", "LIMIT 500 0\nLOOP\nLOOP_END\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("Limite de 500 instructions atteinte."), std::string::npos) << report();

  rap_set_limits(2000, 0);
  EXPECT_EQ(play("s.txt", "DEF again\n again\nDEF_END\nLOOP\nLOOP_END\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("Limite de 2000 instructions atteinte."), std::string::npos) << report();

  static int64_t now = 0;
  rap_clock = [] { return now += 1; };  // each reading one second later
  rap_set_limits(0, 30);
  EXPECT_EQ(play("s.txt", "LOOP\nLOOP_END\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("Limite de 30 secondes atteinte."), std::string::npos) << report();
  rap_clock = [] { return int64_t{0}; };
}

// The step limit lets a script of exactly that many statements run to its
// end, and stops it at the first statement past it.
TEST_F(RapInterpTest, StepLimitCountsTheStatementsThatRun) {
  const std::string three = "PRINT a\nPRINT b\nPRINT c\n";
  struct Case {
    uint32_t limit;
    ErrCode code;
    const char* printed;
  } cases[] = {{3, 0, "a \nb \nc \n"}, {2, RAP_E_ABORT, "a \nb \n"}, {4, 0, "a \nb \nc \n"}};
  for (const Case& c : cases) {
    rap_set_limits(c.limit, 0);
    EXPECT_EQ(play("s.txt", three), c.code) << c.limit << report();
    std::string r = printed(report());
    EXPECT_EQ(r.substr(0, std::strlen(c.printed)), c.printed) << c.limit;
    EXPECT_EQ(r.find("c \n") != std::string::npos, c.code == 0) << c.limit << r;
  }
}

// A token longer than a memory block holds is one script error at its
// start: nothing of its tail, nor anything after it, runs.
TEST_F(RapInterpTest, TooLongATokenStopsTheScriptAtItsStart) {
  const std::string longest(MM_MAX_BLOCK - 1, 'k');
  struct Case {
    std::string script;
    ErrCode code;
  } cases[] = {
      {"PRINT before\nSET v " + longest + "x" + "PRINT\nPRINT after\n", RAP_E_ABORT},
      {"PRINT before\nSET v \"" + longest + "x PRINT\"\nPRINT after\n", RAP_E_ABORT},
      {"PRINT before\nSET v " + longest + "\nPRINT after\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play("s.txt", c.script), c.code) << c.script.substr(c.script.size() - 30);
    std::string r = report();
    EXPECT_NE(r.find("before \n"), std::string::npos);
    if (c.code == 0) {
      EXPECT_NE(r.find("after \n"), std::string::npos);
      continue;
    }
    EXPECT_NE(r.find(std::string(20, '*') + "Mot trop long (64491 caract"), std::string::npos) << r.substr(0, 300);
    EXPECT_NE(r.find("Fichier 's.txt', ligne 2."), std::string::npos);
    EXPECT_EQ(r.find("after \n"), std::string::npos);
    EXPECT_EQ(r.find("PRINT \n"), std::string::npos) << "the token's tail ran";
  }
}

// What a variable may hold, and all of them together: past either, the
// script stops with the line it reached.
TEST_F(RapInterpTest, VariablesCannotTakeTheMachinesMemory) {
  rap_set_memory_limit(4000);
  EXPECT_EQ(play("s.txt", "SET x abcdefgh\nLOOP\n STR_CAT $x $x x\nLOOP_END\nPRINT never\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("Limite de 4000 octets de m"), std::string::npos) << report();
  EXPECT_NE(report().find("ligne 3."), std::string::npos) << report();
  // Many small variables add up the same way.
  EXPECT_EQ(play("s.txt", "SET n 0\nLOOP\n ADD $n 1 n\n STR_CAT v $n name\n SET $name 0123456789\nLOOP_END\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("Limite de 4000 octets de m"), std::string::npos) << report();
  // A macro's variables give their memory back when it returns.
  EXPECT_EQ(play("s.txt", "DEF m\n SET big " + std::string(3000, 'b') +
                              "\nDEF_END\nSET n 0\nLOOP\n ADD $n 1 n\n m\n EQ $n 50 done\n IF done\n  BREAK\n IF_END\n"
                              "LOOP_END\nPRINT $n\n"),
            0)
      << report();
  rap_set_memory_limit(RAP_DEFAULT_MEMORY_LIMIT);
  EXPECT_EQ(play("s.txt", "SET x abcdefgh\nLOOP\n STR_CAT $x $x x\nLOOP_END\n"), RAP_E_ABORT);
  EXPECT_NE(report().find("Valeur trop longue pour 'STR_CAT'"), std::string::npos) << report().substr(0, 300);
  EXPECT_EQ(play("s.txt", "SET x " + std::string(60000, 'x') + "\nSTR_CAT" + std::string(20, ' ') +
                              [] {
                                std::string many;
                                for (int i = 0; i < 20; ++i) many += " $x";
                                return many;
                              }() + " y\n"),
            RAP_E_ABORT);
  EXPECT_NE(report().find("Valeur trop longue pour 'STR_CAT'"), std::string::npos) << report().substr(0, 300);
}

// The report goes beside the script (or where the program says), made anew:
// a link of its name is replaced, never written through.
TEST_F(RapInterpTest, TheReportLiesBesideTheScriptAndNeverFollowsALink) {
  namespace fs = std::filesystem;
  fs::create_directory(folder.path("sub"));
  write("sub/s.txt", "PRINT here\n");
  ASSERT_EQ(play("sub/s.txt"), 0);
  EXPECT_EQ(read("sub/rap_err.txt"), "\nhere \n");
  EXPECT_FALSE(fs::exists(folder.path("rap_err.txt"))) << "not in the current folder";
  EXPECT_EQ(rap_last_report(), folder.path("sub/rap_err.txt"));

  write("precious.txt", "precious");
  fs::remove(folder.path("sub/rap_err.txt"));
  fs::create_symlink(folder.path("precious.txt"), folder.path("sub/rap_err.txt"));
  fs::create_symlink(folder.path("precious.txt"), folder.path("named.txt"));
  ASSERT_EQ(play("sub/s.txt"), 0);
  rap_set_report_path(folder.path("named.txt"));
  ASSERT_EQ(play("sub/s.txt"), 0);
  rap_set_report_path("");
  EXPECT_EQ(read("precious.txt"), "precious");
  for (const char* report : {"sub/rap_err.txt", "named.txt"}) {
    EXPECT_FALSE(fs::is_symlink(folder.path(report))) << report;
    EXPECT_EQ(read(report), "\nhere \n") << report;
  }
  for (const auto& e : fs::directory_iterator(folder.path("sub")))
    EXPECT_TRUE(e.path().filename() == "s.txt" || e.path().filename() == "rap_err.txt") << e.path();
}

}  // namespace
