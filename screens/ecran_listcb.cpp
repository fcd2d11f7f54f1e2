#include "screens/ecran_listcb.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/base.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "screens/ecran_api.h"
#include "screens/ecran_internal.h"

namespace {

constexpr uint16_t kRowsPerPage = 4096;
constexpr uint16_t kRowsGrowth = 4;

}  // namespace

MmHandle ecran_project_representation_rows(EcranInstance*, ResCell*, void*, EcranFieldState* fs) {
  const BdValue* project = &fs->current;
  if (project->null || !bd_obj_is_live(project)) return 0;
  // The compiled schema keeps no index of the representations within their
  // project, so they are read through the link and put in name and version
  // order here.
  struct Row {
    BdObjectKey represent;
    BdValueRoom nom, version;
  };
  // Every representation is listed, a model that is a diagram too: the
  // project's description counts them all, and the representation's own
  // rules keep a diagram's model from being deleted here.
  std::vector<Row> listed_rows;
  Row row{};
  bd_prog_begin(nullptr);
  bd_op(bd_join, project, ecran_schema_attr("projet", "les_represent"), static_cast<BdValue*>(&row.represent));
  bd_op(bd_consulter, static_cast<BdValue*>(&row.represent), ecran_schema_attr("represent", "nom"),
        static_cast<BdValue*>(&row.nom));
  bd_op(bd_consulter, static_cast<BdValue*>(&row.represent), ecran_schema_attr("represent", "version"),
        static_cast<BdValue*>(&row.version));
  BdCursor cursor = bd_prog_end();
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(cursor)) listed_rows.push_back(row);
  });
  bd_cursor_close(cursor);
  if (code) err_raise(code);
  if (listed_rows.empty()) return 0;
  std::stable_sort(listed_rows.begin(), listed_rows.end(), [](const Row& a, const Row& b) {
    int16_t c = bd_value_compare(&a.nom, &b.nom);
    return c != 0 ? c < 0 : bd_value_compare(&a.version, &b.version) < 0;
  });
  MmHandle rows = 0;
  arr_create(&rows, 0, sizeof(uint32_t), kRowsPerPage, kRowsGrowth);
  code = err_catch([&] {
    for (const Row& r : listed_rows) {
      uint32_t h = bd_key_handle(&r.represent);
      arr_insert(rows, ARR_END, &h, 1);
    }
  });
  if (code) {
    arr_destroy(rows);
    err_raise(code);
  }
  return rows;
}

void ecran_install_list_callbacks() {
  EcranScreen* screen = ecran_screen_by_name("e11representations");
  EcranBlock* block = screen ? ecran_block_by_name(screen, "tvkpre_represent") : nullptr;
  if (!block) err_raise(ECRAN_ERR_TABLES);
  ecran_set_list_row_routine(block, ecran_schema_attr("represent", "le_projet"), ecran_project_representation_rows);
}
