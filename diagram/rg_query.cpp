#include "diagram/rg.h"

#include <cstring>

#include "objectdb/meta.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/value.h"

// The programs, by number. Arguments are bd_arg(n); a program that adds an
// object adds it into argument 0 and writes the listed attributes from the
// listed arguments (it runs to its end when its cursor opens); the others
// read into their out arguments.
//
// | #  | class           | from the arguments                                            |
// |----|-----------------|---------------------------------------------------------------|
// | 0  | rep_graphique   | le_repres_quills 1, le_diagramme 2, surf 3; est_cache false,   |
// |    |                 | est_evidence false, est_select true                           |
// | 1  | rg_ligne        | le_repres_quills 1, les_points 2, le_rep_graphique 3, le_ligne 4 |
// | 2  | ligne           | le_repres_quills 1, categorie 2                               |
// | 3  | (read)          | the rg_ligne 0's le_ligne's categorie into 1                  |
// | 4  | rg_figure       | le_repres_quills 1, le_rep_graphique 2, le_figure 3           |
// | 5  | figure          | le_repres_quills 1, categorie 2                               |
// | 6  | (read)          | the rg_figure 0's le_figure's categorie into 1                |
// | 7  | rg_cartouche    | le_repres_quills 1, le_rep_graphique 2, le_cartouche 3        |
// | 8  | cartouche       | le_repres_quills 1                                            |
// | 9  | (read)          | the represent 0's nom, createur, version, date_creation,     |
// |    |                 | date_modif into 1 to 5                                        |
// | 10 | (rows)          | the repres_quills 0's title blocks into 1, each one's         |
// |    |                 | le_rep_graphique into 2 and its surf into 3                   |
// | 11 | (read)          | the rg_text_libre 0's le_texte_libre into 1, its texte into 2 |
// |    |                 | and fonte into 3                                              |
// | 12 | texte_libre     | le_repres_quills 1, texte 2                                   |
// | 13 | rg_text_libre   | le_repres_quills 1, le_rep_graphique 2, le_texte_libre 3      |
// | 14 | image           | le_repres_quills 1, categorie 2                               |
// | 15 | rg_image        | le_repres_quills 1, le_rep_graphique 2, le_image 3, image 4,  |
// |    |                 | surf 5                                                        |

namespace {

MmHandle g_programs[RG_QUERY_COUNT] = {};

const MetaAttributeRecord* attr(const char* cls, const char* name) { return rg_attr(cls, name); }

BdTagged constant_bool(uint16_t b) {
  BdValueRoom v{};
  bd_value_set(&v, VAL_BOOL, &b);
  return bd_prog_const(&v);
}

// An add: the object into argument 0, then each named attribute from the
// next argument.
struct Add {
  const char* cls;
  const char* attrs[5];
};
constexpr Add kAdds[RG_QUERY_COUNT] = {
    {"rep_graphique", {"le_repres_quills", "le_diagramme", "surf"}},
    {"rg_ligne", {"le_repres_quills", "les_points", "le_rep_graphique", "le_ligne"}},
    {"ligne", {"le_repres_quills", "categorie"}},
    {},
    {"rg_figure", {"le_repres_quills", "le_rep_graphique", "le_figure"}},
    {"figure", {"le_repres_quills", "categorie"}},
    {},
    {"rg_cartouche", {"le_repres_quills", "le_rep_graphique", "le_cartouche"}},
    {"cartouche", {"le_repres_quills"}},
    {},
    {},
    {},
    {"texte_libre", {"le_repres_quills", "texte"}},
    {"rg_text_libre", {"le_repres_quills", "le_rep_graphique", "le_texte_libre"}},
    {"image", {"le_repres_quills", "categorie"}},
    {"rg_image", {"le_repres_quills", "le_rep_graphique", "le_image", "image", "surf"}},
};

void compile_add(const Add& add) {
  const MetaClassRecord* cls = bd_class_by_name(add.cls);
  if (!cls) err_raise(BD_ERR_INVALID);
  bd_op(bd_ajouter, bd_arg(0), cls);
  for (uint16_t i = 0; i < 5 && add.attrs[i]; ++i)
    bd_op(bd_modifier, bd_arg(0), attr(add.cls, add.attrs[i]), bd_arg(static_cast<uint16_t>(i + 1)));
}

// Reads the category of a kind object's partner.
void compile_category(const char* kind, const char* role, const char* partner) {
  bd_op(bd_consulter, bd_arg(0), attr(kind, role), bd_tmp(0));
  bd_op(bd_consulter, bd_tmp(0), attr(partner, "categorie"), bd_arg(1));
}

void compile(uint16_t n) {
  switch (n) {
    case 3: compile_category("rg_ligne", "le_ligne", "ligne"); return;
    case 6: compile_category("rg_figure", "le_figure", "figure"); return;
    case 9: {
      const char* names[] = {"nom", "createur", "version", "date_creation", "date_modif"};
      for (uint16_t i = 0; i < 5; ++i)
        bd_op(bd_consulter, bd_arg(0), attr("represent", names[i]), bd_arg(static_cast<uint16_t>(i + 1)));
      return;
    }
    case 10:
      bd_op(bd_join, bd_arg(0), attr("repres_quills", "les_rg_cartouche"), bd_arg(1));
      bd_op(bd_consulter, bd_arg(1), attr("rg_cartouche", "le_rep_graphique"), bd_arg(2));
      bd_op(bd_consulter, bd_arg(2), attr("rep_graphique", "surf"), bd_arg(3));
      return;
    case 11:
      bd_op(bd_consulter, bd_arg(0), attr("rg_text_libre", "le_texte_libre"), bd_arg(1));
      bd_op(bd_consulter, bd_arg(1), attr("texte_libre", "texte"), bd_arg(2));
      bd_op(bd_consulter, bd_arg(1), attr("texte_libre", "fonte"), bd_arg(3));
      return;
    default: break;
  }
  compile_add(kAdds[n]);
  if (n == 0) {
    bd_op(bd_modifier, bd_arg(0), attr("rep_graphique", "est_cache"), constant_bool(0));
    bd_op(bd_modifier, bd_arg(0), attr("rep_graphique", "est_evidence"), constant_bool(0));
    bd_op(bd_modifier, bd_arg(0), attr("rep_graphique", "est_select"), constant_bool(1));
  }
}

}  // namespace

MmHandle rg_query(uint16_t n) {
  if (n >= RG_QUERY_COUNT) err_raise(BD_ERR_INVALID);
  return bd_prog_cached(&g_programs[n], [n] { compile(n); });
}

uint16_t rg_partner_category(const BdObjectKey* kind, uint16_t query) {
  BdValueRoom category{};
  BdCursor c = bd_cursor_open(rg_query(query), kind, &category);
  ErrCode code = err_catch([&] {
    if (!bd_cursor_fetch(c)) category.null = 1;
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  uint16_t n = 0;
  if (!category.null) std::memcpy(&n, category.payload(), sizeof n);
  return n;
}

void rg_query_cache_clear() {
  for (MmHandle& p : g_programs) p = 0;
}
