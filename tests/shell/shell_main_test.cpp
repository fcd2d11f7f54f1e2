// The model module's start and end: the frame and a new model at start-up,
// the class messages in order, the module loop's recovery from errors, and
// File > Exit ending the run.

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "foundation/err.h"
#include "objectdb/meta.h"
#include "platform/win.h"
#include "schema/meta_codes.h"
#include "screens/ecran.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "shell/mdoc_doc.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "shell/shell_main.h"
#include "shell/shell_registry.h"
#include "tests/shell/shell_fixture.h"
#include "windowing/alert.h"
#include "windowing/rap.h"

namespace shell_test {
namespace {

using MainRun = Program;

TEST_F(MainRun, StartsWithTheFrameAndANewModelWindow) {
  start();
  std::vector<pl::HWND> windows = model_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(text_of(windows[0]), "Project1 Model1 1.0");
  EXPECT_EQ(text_of(win_frame()), "QUILLSTAR-DQM");
  expect_screen_golden("startup");
}

// The pane open at start lies below the frame's menu bar and is wide enough
// for its whole name.
TEST_F(MainRun, ThePaneOpenAtStartClearsTheMenuBarAndShowsItsWholeName) {
  start();
  pl::HWND pane = mdoc_module_desc.panes[0].window;
  ASSERT_TRUE(pane && pl::IsWindowVisible(pane));
  pl::RECT r;
  pl::GetWindowRect(pane, &r);
  pl::POINT client_top{0, 0};
  pl::ClientToScreen(win_frame(), &client_top);
  EXPECT_GE(r.top, client_top.y) << "below the menu bar";
  GeoRect outer;
  win_get_rect(pane, 0, &outer, nullptr);
  EXPECT_GE(outer.x2 - outer.x1, win_caption_width(pane)) << "the name is not cut";
}

TEST_F(MainRun, ExitEndsTheRunWithCodeZero) {
  start();
  command(SHELL_CMD_EXIT);
  EXPECT_TRUE(driver->finished());
  EXPECT_EQ(driver->exit_code(), 0);
}

// Every class's behaviour is replaced by a logger that knows the class's
// number, so the log shows who received which message in which order.
std::vector<std::pair<uint16_t, uint16_t>> g_messages;
template <uint16_t I>
uint16_t log_message(const BdObjectKey*, void* message) {
  g_messages.push_back({static_cast<ShellClassMessage*>(message)->code, I});
  return 0;
}
template <uint16_t... I>
constexpr std::array<ResRoutine, sizeof...(I)> loggers(std::integer_sequence<uint16_t, I...>) {
  return {reinterpret_cast<ResRoutine>(log_message<I>)...};
}
constexpr uint16_t kMaxClasses = 64;

TEST_F(MainRun, ClassesGetTheStartMessageFirstToLastAndTheEndMessageLastToFirst) {
  start();
  uint16_t n = meta_count(META_T_CLASS);
  ASSERT_LE(n, kMaxClasses);
  auto log = loggers(std::make_integer_sequence<uint16_t, kMaxClasses>());
  std::vector<ResRoutine> saved;
  for (uint16_t i = 0; i < n; ++i) {
    ResCell& cell = meta_record<MetaClassRecord>(i)->behaviour()->field[meta_field<META_T_ROUTINE, 44>()];
    saved.push_back(cell.routine);
    cell.routine = log[i];
  }
  g_messages.clear();
  shell_send_class_message(RG_MSG_CLASS_INIT, &mdoc_module_desc);
  shell_send_class_message(RG_MSG_CLASS_TERM, &mdoc_module_desc);
  for (uint16_t i = 0; i < n; ++i)
    meta_record<MetaClassRecord>(i)->behaviour()->field[meta_field<META_T_ROUTINE, 44>()].routine = saved[i];
  ASSERT_EQ(g_messages.size(), 2u * n);
  for (uint16_t i = 0; i < n; ++i) {
    EXPECT_EQ(g_messages[i], std::make_pair(RG_MSG_CLASS_INIT, i));
    EXPECT_EQ(g_messages[n + i], std::make_pair(RG_MSG_CLASS_TERM, static_cast<uint16_t>(n - 1 - i)));
  }
}

// An error that no handler catches reaches the module loop. The event
// journal, which win_send calls before the handler, raises it once at the
// next menu command, so the command itself never runs.
ErrCode g_escaping = 0;
void raise_at_next_command(pl::HWND, const WinEvent* event) {
  if (event->code != FM_MENU || g_escaping == 0) return;
  ErrCode code = g_escaping;
  g_escaping = 0;
  err_raise(code);
}

class ModuleLoop : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    saved_journal_ = rap_record_message;
    rap_record_message = raise_at_next_command;
    rap_recording = 1;
  }
  void TearDown() override {
    Program::TearDown();
    rap_recording = 0;
    rap_record_message = saved_journal_;
  }
  // Lets code escape into the loop through File > New.
  void escape(ErrCode code) {
    g_escaping = code;
    command(SHELL_CMD_NEW);
  }
  // The alert that is open: its text and its icon control (0 none).
  static std::pair<std::string, uint16_t> alert() {
    DlgAlertBlock* b = nullptr;
    if (win_modal_depth() == 0) return {"", 0};
    win_get_data(pl::GetActiveWindow(), 0, sizeof b, &b);
    return {b && b->text ? b->text : "", b ? b->icon_id : 0};
  }
  void (*saved_journal_)(pl::HWND, const WinEvent*) = nullptr;
};

TEST_F(ModuleLoop, MemoryAndWindowErrorsAreShownAndTheLoopGoesOn) {
  struct Case {
    ErrCode code;
    const char* message;
  };
  const char* memory =
      "You are nearly out of memory.\r\nEither close some windows or\r\nsave your work, and restart the "
      "application.\r\n";
  const Case cases[] = {{2248, "There are too many opened windows."}, {1026, memory}, {1027, memory}};
  start();
  for (const Case& c : cases) {
    escape(c.code);
    EXPECT_EQ(g_escaping, 0) << c.code << ": raised";
    EXPECT_EQ(alert(), std::make_pair(std::string(c.message), uint16_t{0})) << c.code;
    press(1);
    ASSERT_FALSE(driver->finished()) << c.code;
    EXPECT_EQ(win_modal_depth(), 0) << c.code;
    EXPECT_EQ(model_windows().size(), 1u) << c.code << ": New did not run";
  }
  command(SHELL_CMD_NEW);
  EXPECT_EQ(model_windows().size(), 2u) << "the loop takes commands again";
}

// A test script's error has its message in the script's report: the loop
// shows nothing of it and goes on.
TEST_F(ModuleLoop, AScriptsAbortShowsNoAlert) {
  start();
  escape(RAP_E_ABORT);
  EXPECT_EQ(alert(), std::make_pair(std::string(), uint16_t{0}));
  ASSERT_FALSE(driver->finished());
  command(SHELL_CMD_NEW);
  EXPECT_EQ(model_windows().size(), 2u) << "the loop takes commands again";
}

TEST_F(ModuleLoop, AnyOtherErrorIsShownWithItsReferenceAndEndsTheRun) {
  start();
  unsigned beeps = driver->beeps();
  escape(2560);
  std::pair<std::string, uint16_t> shown = alert();
  EXPECT_EQ(shown.first.rfind("An application error has occurred.\r\n", 0), 0u) << shown.first;
  const std::string reference = "\r\n\r\nTechnical Support Reference (10,0)";
  ASSERT_GE(shown.first.size(), reference.size());
  EXPECT_EQ(shown.first.substr(shown.first.size() - reference.size()), reference);
  EXPECT_NE(shown.second, 0) << "the stop icon";
  press(1);
  ASSERT_TRUE(driver->finished());
  EXPECT_EQ(driver->exit_code(), 2560);
  EXPECT_EQ(driver->window_tree(), "") << "the frame the error left goes with the window manager";
  EXPECT_EQ(driver->beeps(), beeps + 1) << "the last box, \"Erreur 10 0\"";
}

// An error inside a command must not lose a model the user has not saved:
// the message is shown and the run goes on with the model as it was.
TEST_F(ModuleLoop, AnyOtherErrorWithAModelUnsavedIsShownAndTheRunKeepsTheModel) {
  start();
  command(SHELL_CMD_NEW);
  ASSERT_EQ(model_windows().size(), 2u);
  MdocView* v = mdoc_view_of_window(model_windows()[0]);
  ASSERT_NE(v, nullptr);
  BdObjectKey entity{};
  {
    ShellBaseScope scope(v->base);
    bd_trans_begin();
    entity = add("ent_ass");
    link(entity, "ent_ass", "le_repres_quills", v->repres_key);
    shell_write_text(&entity, bd_class_attr_by_name(bd_class_by_name("ent_ass"), "nom"), "Customer");
    BdObjectKey role = add("entite");
    link(role, "entite", "le_ent_ass", entity);
    link(role, "entite", "le_repres_quills", v->repres_key);
    ASSERT_EQ(commit(), 0);
  }
  ASSERT_EQ(mdoc_is_modified(v), 1u) << "the model holds unsaved work";
  escape(2560);
  EXPECT_EQ(alert().first.rfind("An application error has occurred.\r\n", 0), 0u) << alert().first;
  press(1);
  ASSERT_FALSE(driver->finished()) << "the run goes on";
  EXPECT_EQ(win_modal_depth(), 0);
  EXPECT_EQ(model_windows().size(), 2u) << "both models are still open";
  {
    ShellBaseScope scope(v->base);
    EXPECT_EQ(bd_obj_is_live(&entity), 1) << "the unsaved entity is still there";
  }
  EXPECT_EQ(mdoc_is_modified(v), 1u);
  mdoc_view_release(v);
  command(SHELL_CMD_NEW);
  EXPECT_EQ(model_windows().size(), 3u) << "the loop takes commands again";
}

// After the load of the tables, every field of a word's category and gender
// is a popup choice with a new word's default, and so is every control that
// shows it; no edit text of them is left.
TEST_F(MainRun, TheWordsCategoryAndGenderArePopupChoicesWithTheirDefaults) {
  start();
  struct Case {
    uint32_t attribute;
    uint16_t init_string;
  } cases[] = {{META_ATTR_mot_categorie, SHELL_STR_WORD_CATEGORY},
               {META_ATTR_mot_genre, SHELL_STR_WORD_GENDER}};
  for (const Case& c : cases) {
    unsigned choices = 0;
    for (uint16_t i = 0; i < meta_count(ECRAN_T_FIELD); ++i) {
      EcranField* f = ecran_record<EcranField>(i);
      if (!f->attribute() || f->attribute()->code() != c.attribute) continue;
      ASSERT_EQ(f->type(), ECRAN_FT_CHOICE) << c.attribute;
      EXPECT_EQ(f->init_string(), c.init_string) << c.attribute;
      EcranList<EcranControl> controls = reinterpret_cast<EcranEditParams*>(f->param())->controls();
      ASSERT_GT(controls.size(), 0u) << c.attribute;
      for (uint16_t k = 0; k < controls.size(); ++k) EXPECT_EQ(controls[k]->type(), ECRAN_FT_CHOICE);
      ++choices;
    }
    EXPECT_GT(choices, 0u) << c.attribute;
  }
}

}  // namespace
}  // namespace shell_test
