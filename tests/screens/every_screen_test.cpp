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

}  // namespace
}  // namespace screens_test
