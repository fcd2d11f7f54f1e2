/*
 * Checks the current image's screen tables against the built-in layouts, then turns names into
 * records and records into table positions. The lookups scan linearly and return pointers into the
 * image itself, so results hold only while that image stays current. The add action is searched
 * once and kept for later calls.
 */
#include "screens/ecran_tables.h"

#include <cstring>

#include "screens/ecran.h"

namespace {

EcranAction* g_add_action = nullptr;

constexpr uint16_t kScreenTables[] = {
    ECRAN_T_BUTTON, ECRAN_T_COLUMN, ECRAN_T_EDIT, ECRAN_T_RADIO, ECRAN_T_LINK_STEP,
    ECRAN_T_PATH_STEP, ECRAN_T_SCREEN, ECRAN_T_FIELD, ECRAN_T_CONTROL, ECRAN_T_TEMPLATE,
    ECRAN_T_LIST, ECRAN_T_ACTION, ECRAN_T_PAGE, ECRAN_T_POPUP, ECRAN_T_PAGE_LINK, ECRAN_T_CHECK,
    ECRAN_T_BLOCK, ECRAN_T_TITLE_PART, ECRAN_T_DRAWN, ECRAN_T_PARENT_LINK, ECRAN_T_NESTED,
    ECRAN_T_LONG_TEXT, ECRAN_T_BINDING, ECRAN_T_CLAUSE};

}  // namespace

int16_t ecran_tables_match() {
  const ResImage& image = res_image_current();
  // The count test must come first: it keeps the table numbers below within the image's array.
  if (!image.tables || image.table_count != RES_TABLE_COUNT) return 0;
  for (uint16_t k : kScreenTables) {
    const ResTableDesc& d = image.tables[k];
    const ResTableLayout& l = kResTableLayouts[k];
    // Equal field counts let the kind loop index both arrays by one bound.
    if (d.field_count != l.field_count || d.record_size != l.record_size) return 0;
    for (uint16_t f = 0; f < l.field_count; ++f)
      if (d.fields[f].kind != l.fields[f].kind) return 0;
  }
  return 1;
}

uint16_t ecran_record_index(const void* record, uint16_t table) {
  const ResTableDesc& d = res_image_current().tables[table];
  auto offset = static_cast<const ResCell*>(record) - d.first;
  // Cells divided by cells per record: with a stride of 5, cell 12 gives record 2. The record must
  // belong to the current image.
  return static_cast<uint16_t>(offset / d.stride);
}

EcranScreen* ecran_screen_by_name(const char* name) {
  for (uint16_t i = 0; i < meta_count(ECRAN_T_SCREEN); ++i) {
    EcranScreen* s = ecran_record<EcranScreen>(i);
    if (std::strcmp(s->name(), name) == 0) return s;
  }
  return nullptr;
}

EcranBlock* ecran_block_by_name(const EcranScreen* screen, const char* name) {
  EcranList<EcranBlock> blocks = screen->blocks();
  for (uint16_t i = 0; i < blocks.size(); ++i)
    if (std::strcmp(blocks[i]->name(), name) == 0) return blocks[i];
  return nullptr;
}

EcranAction* ecran_add_action() { return g_add_action; }

// The add action is found by a byte-exact comparison of the names.
void ecran_find_add_action() {
  // Cleared first so that a failed search leaves null, not a record of the previous tables.
  g_add_action = nullptr;
  uint16_t n = meta_count(ECRAN_T_ACTION);
  for (uint16_t i = 0; i < n && !g_add_action; ++i) {
    EcranAction* a = ecran_record<EcranAction>(i);
    if (std::strcmp(a->name(), "_ajouter") == 0) g_add_action = a;
  }
  if (!g_add_action && n) err_raise(ECRAN_ERR_TABLES);
}
