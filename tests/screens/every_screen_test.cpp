// Every shipped screen on an occurrence of its class: a dictionary with one
// occurrence of every class, named where the class has a name and linked
// through every role to one to the occurrence of that role's class (so that
// paths reach values and the lists have a row), each screen opened on it,
// every page shown, and the screen closed again, with no error on the way. Each page's picture
// is left in the build folder.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/err.h"
#include "platform/dlg.h"
#include "tests/screens/screens_fixture.h"

namespace screens_test {
namespace {

class EveryScreen : public ScreenDesktop {
 protected:
  void SetUp() override {
    ScreenDesktop::SetUp();
    std::vector<MetaClassRecord*> classes;
    run([&] {
      for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) classes.push_back(meta_record<MetaClassRecord>(i));
    });
    for (MetaClassRecord* c : classes) occurrence_[c->code()] = make(c->name());
    for (MetaClassRecord* c : classes) {
      const BdObjectKey& o = occurrence_[c->code()];
      if (has(c, "nom")) write_text(o, c->name(), "nom", (std::string("A ") + c->name()).c_str());
      run([&] {
        MetaList<MetaAttributeRecord> attrs = c->attributes();
        for (uint16_t i = 0; i < attrs.size(); ++i) {
          const MetaLinkRecord* l = attrs[i]->link();
          if (!l || l->collection() || attrs[i]->type()->code() != VAL_CONN_1 || l->target() == c) continue;
          link(o, c->name(), attrs[i]->name(), occurrence_.at(l->target()->code()));
        }
      });
    }
  }

  static bool has(MetaClassRecord* c, const char* a) { return bd_class_attr_by_name(c, a) != nullptr; }
  static EcranBlock* main_of(EcranScreen* s) {
    for (uint16_t i = 0; i < s->blocks().size(); ++i)
      if (s->blocks()[i]->is_main()) return s->blocks()[i];
    return nullptr;
  }

  // Opens a screen on the occurrence of its main block's class and shows
  // the page of a DIALOG; answers its window (0 when the screen has no
  // such page).
  pl::HWND show(const char* screen_name, uint16_t dialog) {
    EcranScreen* s = screen(screen_name);
    EcranBlock* main = main_of(s);
    const BdObjectKey key = occurrence_.at(main->cls()->code());
    pl::HWND w = 0;
    run([&] {
      MmHandle h = 0;
      ecran_open(&h, frame, s, nullptr, EcranRun{main, 1, &key});
      EcranInstance* inst = instance(h);
      for (uint16_t n = 0; n < s->pages().size(); ++n)
        if (s->pages()[n]->dialog() == dialog) {
          ecran_show_page(inst, s->pages()[n], 0);
          w = ecran_page_window(inst, s->pages()[n]);
        }
    });
    return w;
  }

  std::map<uint32_t, BdObjectKey> occurrence_;
};

TEST_F(EveryScreen, OpensOnItsClassShowsEveryPageAndCloses) {
  std::vector<EcranScreen*> screens;
  run([&] {
    for (uint16_t i = 0; i < meta_count(ECRAN_T_SCREEN); ++i) screens.push_back(ecran_record<EcranScreen>(i));
  });
  ASSERT_FALSE(screens.empty());
  unsigned names_shown = 0;
  for (EcranScreen* s : screens) {
    if (std::string(s->name()).starts_with("t_")) continue;  // the tests' own screens, opened by their tests
    SCOPED_TRACE(s->name());
    EcranBlock* main = main_of(s);
    ASSERT_NE(main, nullptr) << "every screen has a main block";
    const BdObjectKey key = occurrence_.at(main->cls()->code());
    MmHandle h = 0;
    ErrCode code = 0;
    run([&] { code = err_catch([&] { ecran_open(&h, frame, s, nullptr, EcranRun{main, 1, &key}); }); });
    ASSERT_EQ(code, 0);
    ASSERT_NE(h, MmHandle{0});
    EcranInstance* inst = instance(h);
    for (uint16_t n = 0; n < s->pages().size(); ++n) {
      EcranPage* p = s->pages()[n];
      SCOPED_TRACE(p->name());
      run([&] { code = err_catch([&] { ecran_show_page(inst, p, 0); }); });
      EXPECT_EQ(code, 0);
      pl::HWND w = window_of(h, n);
      ASSERT_NE(w, 0);
      EXPECT_FALSE(caption_of(w).empty());
      // Every control is in the page's window; the main occurrence's name shows
      // in the edit of the main block's name.
      for (uint16_t i = 0; i < p->controls().size(); ++i) {
        EcranControl* c = p->controls()[i];
        EXPECT_NE(pl::GetDlgItem(w, c->id()), 0) << "control " << c->id();
        EcranField* f = c->type() == ECRAN_FT_EDIT ? ecran_param_field(c->type(), c->param()) : nullptr;
        if (f && f->block() == main && (!f->path() || f->path()->count == 0) &&
            std::string(f->attribute()->name()) == "nom") {
          EXPECT_EQ(text_of(w, c->id()), std::string("A ") + main->cls()->name()) << "control " << c->id();
          ++names_shown;
        }
      }
      picture(std::string("page_") + s->name() + "_" + p->name());  // for people to look at
    }
    run([&] { code = err_catch([&] { ecran_close_page_windows(inst); }); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ecran_instance_count(), 0u) << "closing the last page frees the instance";
  }
  EXPECT_GE(names_shown, 18u) << "the description screens show their occurrence's name";
}

// The page routines of particular screens work on controls of their pages by
// number: each page has them, of the class the routine expects.
TEST_F(EveryScreen, ThePagesHoldTheControlsTheirRoutinesRead) {
  struct Case {
    const char* screen;
    uint16_t dialog;
    std::vector<std::pair<uint16_t, const char*>> controls;  // id, window class
  } cases[] = {
      {"e25projet", 8340, {{10, "LISTBOX"}, {21, "STATIC"}, {22, "STATIC"}}},
      {"e53modele", 15090, {{3, "EDIT"}, {27, "STATIC"}, {28, "STATIC"}, {29, "LISTBOX"}}},
      {"e44attributs", 15010, {{6, "BUTTON"}, {7, "BUTTON"}, {8, "BUTTON"}, {15, "BUTTON"}, {17, "LISTBOX"}}},
      {"e45attribut", 15011,
       {{11, "BUTTON"}, {12, "BUTTON"}, {13, "BUTTON"}, {20, "BUTTON"}, {21, "BUTTON"}, {22, "BUTTON"}}},
      {"e47entite", 15031, {{16, "LISTBOX"}}},
      {"e49association", 15041, {{13, "LISTBOX"}}},
      {"e51mots", 15070, {{3, "EDIT"}, {8, "BUTTON"}, {9, "BUTTON"}, {10, "LISTBOX"}}},
      {"evkp_composante", 8331,
       {{24, "STATIC"}, {10, "EDIT"}, {11, "BUTTON"}, {12, "STATIC"}, {13, "EDIT"}}},
      {"evkp_structure", 8281,
       {{12, "STATIC"}, {13, "STATIC"}, {14, "STATIC"}, {15, "STATIC"}, {16, "STATIC"}, {17, "STATIC"}}},
      {"evkp_structure", 8285,
       {{5, "BUTTON"}, {6, "BUTTON"}, {7, "EDIT"}, {10, "EDIT"}, {11, "BUTTON"}, {12, "BUTTON"},
        {13, "BUTTON"}, {14, "BUTTON"}, {16, "BUTTON"}, {17, "BUTTON"}, {18, "BUTTON"}, {19, "BUTTON"},
        {20, "BUTTON"}, {21, "LISTBOX"}, {29, "STATIC"}, {30, "BUTTON"}, {25, "STATIC"}, {3, "STATIC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + std::to_string(c.dialog));
    pl::HWND w = show(c.screen, c.dialog);
    ASSERT_NE(w, 0);
    run([&] {
      for (const auto& [id, kind] : c.controls) {
        pl::HWND item = pl::GetDlgItem(w, id);
        char name[32] = "";
        if (item) pl::GetClassName(item, name, sizeof name);
        EXPECT_STRCASEEQ(name, kind) << "control " << id;
      }
    });
  }
}

}  // namespace
}  // namespace screens_test
