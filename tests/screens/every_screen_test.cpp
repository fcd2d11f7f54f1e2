// Every shipped screen on an occurrence of its class: a dictionary with one
// occurrence of every class (named where the class has a name, and a member
// of the project and of the model where the class has those roles, so that
// the list screens have a row), each screen opened on it, every page shown,
// and the screen closed again, with no error on the way. Each page's picture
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
    const BdObjectKey project = occurrence_[cls("projet")->code()];
    const BdObjectKey model = occurrence_[cls("repres_quills")->code()];
    for (MetaClassRecord* c : classes) {
      const BdObjectKey& o = occurrence_[c->code()];
      if (has(c, "nom")) write_text(o, c->name(), "nom", (std::string("A ") + c->name()).c_str());
      if (has(c, "le_projet")) write_link(o, c->name(), "le_projet", project);
      if (has(c, "le_repres_quills") && c != cls("repres_quills")) write_link(o, c->name(), "le_repres_quills", model);
    }
  }

  static bool has(MetaClassRecord* c, const char* a) { return bd_class_attr_by_name(c, a) != nullptr; }

  std::map<uint32_t, BdObjectKey> occurrence_;
};

TEST_F(EveryScreen, OpensOnItsClassShowsEveryPageAndCloses) {
  std::vector<EcranScreen*> screens;
  run([&] {
    for (uint16_t i = 0; i < meta_count(ECRAN_T_SCREEN); ++i) screens.push_back(ecran_record<EcranScreen>(i));
  });
  ASSERT_FALSE(screens.empty());
  for (EcranScreen* s : screens) {
    if (std::string(s->name()).starts_with("t_")) continue;  // the tests' own screens, opened by their tests
    SCOPED_TRACE(s->name());
    EcranBlock* main = nullptr;
    for (uint16_t i = 0; i < s->blocks().size(); ++i)
      if (s->blocks()[i]->is_main()) main = s->blocks()[i];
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
      run([&] {
        for (uint16_t i = 0; i < p->controls().size(); ++i)
          EXPECT_NE(pl::GetDlgItem(w, p->controls()[i]->id()), 0) << "control " << p->controls()[i]->id();
      });
      picture(std::string("page_") + s->name() + "_" + p->name());  // for people to look at
    }
    run([&] { code = err_catch([&] { ecran_close_page_windows(inst); }); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ecran_instance_count(), 0u) << "closing the last page frees the instance";
  }
}

}  // namespace
}  // namespace screens_test
