// Making compiled tables current: an action table without "_ajouter" is
// refused, since the block search adds through that action.
#include <gtest/gtest.h>

#include "foundation/arr.h"
#include "foundation/mm.h"
#include "foundation/res_image.h"
#include "objectdb/service.h"
#include "platform/resource.h"
#include "screens/ecran.h"

const pl::ResDirectory& no_add_resources();

namespace {

TEST(ScreenTables, ActionsWithoutTheAddActionAreRefused) {
  mm_module_init();
  res_image_module_init();
  ecran_module_init();
  const pl::ResDirectory* previous = pl::resource_install(&no_add_resources());
  EXPECT_EQ(err_catch([] { res_image_load(RES_HEADER_ID, nullptr, nullptr); }), ECRAN_ERR_TABLES);
  EXPECT_EQ(ecran_add_action(), nullptr);
  ecran_module_term();
  bd_hooks_reset();  // the engine's handler on the database's close, as the store's end does
  res_image_module_term();
  pl::resource_install(previous);
  mm_module_term();
}

}  // namespace
