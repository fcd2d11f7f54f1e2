/*
 * Recomputes the counters and flags stored on entities, relationships and words from the links
 * they summarise, and either reports or corrects the differences. One table, kFields, drives
 * everything: each row knows which objects it covers, where its value is stored and how to compute
 * it. The report walks the table for every model and writes nothing to the objects, while the
 * correction rewrites what differs. Row order matters, because the computation for dem_entite
 * reads stored entity counters that earlier rows have to put right first.
 */
#include "expert/exp_validate.h"

#include <vector>

#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "expert/exp_words.h"
#include "foundation/msg.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "windowing/alert.h"

namespace {

const ExpSchema& S() { return exp_schema; }

// The recomputed values.

std::vector<BdObjectKey> role_arcs(const BdValue* ea) {
  // The attribute listing the arcs depends on the kind of role, so it is asked of the role. An
  // object without a live role has no arcs, and its counts come out as 0.
  BdObjectKey role = exp_link(ea, S().ea.le_role);
  return exp_live(&role) ? exp_related(&role, exp_role_arcs(&role)) : std::vector<BdObjectKey>{};
}

uint32_t identifier_attributes(const BdValue* ea) {
  uint32_t n = 0;
  for (const BdObjectKey& a : exp_related(ea, S().ea.les_attribut)) n += exp_bool(&a, S().att.code_ident);
  return n;
}

uint32_t nb_attr(const BdValue* ea) { return exp_count(ea, S().ea.les_attribut); }
uint32_t dimension(const BdValue* ea) { return static_cast<uint32_t>(role_arcs(ea).size()); }

// For a relationship every arc counts; for an entity only the 1,1 ones. An entity with arcs 1,1,
// 0,N and 1,1 gives 2.
uint32_t nb_arc_uo(const BdValue* ea) {
  std::vector<BdObjectKey> arcs = role_arcs(ea);
  if (exp_is_relationship(ea)) return static_cast<uint32_t>(arcs.size());
  uint32_t n = 0;
  for (const BdObjectKey& a : arcs) n += exp_arc_is_one_one(&a);
  return n;
}

// An entity's identifiers are its identifier attributes plus its arcs that are both 1,1 and
// identifying: two such attributes, one identifying 1,1 arc and one plain 1,1 arc give 3. A
// relationship counts all its arcs.
uint32_t nb_ident(const BdValue* ea) {
  std::vector<BdObjectKey> arcs = role_arcs(ea);
  if (exp_is_relationship(ea)) return static_cast<uint32_t>(arcs.size());
  uint32_t n = identifier_attributes(ea);
  for (const BdObjectKey& a : arcs) n += exp_arc_is_one_one(&a) && exp_bool(&a, S().arc.code_ident);
  return n;
}

// A relationship needs at least two arcs. An entity must pass the identifier check and also have
// something counted by it, so an empty identifier is not valid.
uint32_t id_valide(const BdValue* ea) {
  if (exp_is_relationship(ea)) return role_arcs(ea).size() > 1;
  ExpIdentifierCheck check;
  uint16_t valid = exp_identifier_validity(ea, &check, EXP_CHECK_ONLY, EXP_ADJUST_NONE);
  return valid && check.count > 0;
}

uint32_t lie_ent_ass(const BdValue* w) {
  BdObjectKey ea = exp_link(w, S().mot.le_ent_ass);
  return exp_live(&ea);
}

uint32_t has_uses(const BdValue* w) { return exp_count(w, S().mot.les_mot_attr) > 0; }

// A word without an entity gives 0, and one with uses gives 1. Otherwise its object must have
// several arcs, all counted in nb_arc_uo, and no identifier attribute: 3 arcs with 3 counted gives
// 1, with 2 counted gives 0. These are the stored counters, not recomputed ones.
uint32_t dem_entite(const BdValue* w) {
  if (!lie_ent_ass(w)) return 0;
  if (has_uses(w)) return 1;
  BdObjectKey ea = exp_link(w, S().mot.le_ent_ass);
  uint32_t d = exp_number(&ea, S().ea.dimension);
  return d > 1 && d == exp_number(&ea, S().ea.nb_arc_uo) && exp_number(&ea, S().ea.nb_attr_ident) == 0;
}

uint32_t utilise(const BdValue* w) { return lie_ent_ass(w) || has_uses(w); }
uint32_t lie_abrev(const BdValue* w) { return exp_count(w, S().mot.les_abreviation) > 0; }
uint32_t elide(const BdValue* w) { return exp_word_is_elided(exp_text(w, S().mot.nom)); }

// The eleven sections, in their order.
enum FieldKind : uint8_t { kCounter, kSmallCounter, kFlag };
// The attribute is a function so that the schema is read at each use; a plain pointer would be
// taken when the table is initialised.
struct Field {
  const char* section;
  bool of_words;
  FieldKind kind;
  const MetaAttributeRecord* (*attribute)();
  uint32_t (*compute)(const BdValue* object);
  const char* object_line;
};

// The order serves the report, the correction and the numbering in exp_wrong_counts. Entity rows
// must stay ahead of the word rows that depend on them.
const Field kFields[EXP_FIELD_COUNT] = {
    {"NB_ATTR", false, kCounter, [] { return S().ea.nb_attr; }, nb_attr,
     "Le nombre d'attributs pour l'Ent/Ass: ^<aU>0 est invalide.$n"},
    {"DIMENSION", false, kCounter, [] { return S().ea.dimension; }, dimension,
     "Le nombre d'arcs pour l'Ent/Ass: ^<aU>0 est invalide.$n"},
    {"NB_ARC_UO", false, kCounter, [] { return S().ea.nb_arc_uo; }, nb_arc_uo,
     "Le nombre d'arcs 1,1 pour l'Ent/Ass: ^<aU>0 est invalide.$n"},
    {"NB_IDENT", false, kCounter, [] { return S().ea.nb_ident; }, nb_ident,
     "Le nombre d'identifiants pour l'Ent/Ass: ^<aU>0 est invalide.$n"},
    {"NB_ATTR_IDENT", false, kSmallCounter, [] { return S().ea.nb_attr_ident; }, identifier_attributes,
     "Le nombre d'attributs identifiants pour l'Ent/Ass: ^<aU>0 est invalide.$n"},
    {"ID_VALIDE", false, kFlag, [] { return S().ea.id_valide; }, id_valide,
     "Le flag identifiant valide pour l'Ent/Ass: ^<aU>0 est invalide.$n"},
    {"LIE_ENT_ASS", true, kFlag, [] { return S().mot.lie_ent_ass; }, lie_ent_ass,
     "Le flag liee a une ent_ass pour le Mot: ^<aU>0 est invalide.$n"},
    {"DEM_ENTITE", true, kFlag, [] { return S().mot.dem_entite; }, dem_entite,
     "Le flag demeurer une entite pour le Mot: ^<aU>0 est invalide.$n"},
    {"UTILISE", true, kFlag, [] { return S().mot.utilise; }, utilise,
     "Le flag utilise par l'expert pour le Mot: ^<aU>0 est invalide.$n"},
    {"NB_ABREV", true, kFlag, [] { return S().mot.lie_abrev; }, lie_abrev,
     "Le flag liee a une abreviation pour le Mot: ^<aU>0 est invalide.$n"},
    {"ELIDE", true, kFlag, [] { return S().mot.elide; }, elide, "Le flag elide pour le Mot: ^<aU>0 est invalide.$n"},
};

const char* truth(uint32_t b) { return b ? "VRAI" : "FAUX"; }

std::vector<BdObjectKey> objects_of(const BdValue* model, const Field& f) {
  return exp_related(model, f.of_words ? S().rq.les_mot : S().rq.les_ent_ass);
}

// Collects every key before answering, so callers work on a finished list with the iterator
// closed. The iterator reuses k, hence a copy at each step.
std::vector<BdObjectKey> class_extent(const MetaClassRecord* cls) {
  std::vector<BdObjectKey> out;
  BdIter it{};
  BdObjectKey k{};
  bd_iter_open(&it, 0, nullptr, cls, &k);
  while (bd_iter_next(&it)) out.push_back(exp_key_value(&k));
  bd_iter_close(&it);
  return out;
}

// One section of one model; answers the objects reported.
uint32_t validate_section(StrmStream& s, const BdValue* model, const Field& f) {
  strm_printf(s, "$n *** Validation du champ %0 *** $n$n", f.section);
  uint32_t reported = 0;
  for (const BdObjectKey& o : objects_of(model, f)) {
    const MetaAttributeRecord* a = f.attribute();
    uint16_t present = 0;
    uint32_t stored = exp_number(&o, a, &present);
    uint32_t real = f.compute(&o);
    // A null value is always reported. Flags are compared by truth, so a stored 2 agrees with 1;
    // counters must be equal.
    if (present && (f.kind == kFlag ? (stored != 0) == (real != 0) : stored == real)) continue;
    ++reported;
    BdValueRoom name{}, value{};
    bd_op(bd_consulter, &o, f.of_words ? S().mot.nom : S().ea.nom, static_cast<BdValue*>(&name));
    bd_op(bd_consulter, &o, a, static_cast<BdValue*>(&value));
    strm_printf(s, f.object_line, static_cast<const BdValue*>(&name));
    const char* who = f.of_words ? "Mot" : "Ent/Ass";
    char line[EXP_MESSAGE_MAX + 1];
    // Each format must match the width of its argument, which is why small counters are narrowed
    // to 16 bits. A null value is printed as a word, since there is no number to show.
    if (f.kind == kFlag) {
      msg_format(line, sizeof line, "%0: %1    Reel: %2$n$n", who, present ? truth(stored) : "NULL", truth(real));
    } else if (!present) {
      msg_format(line, sizeof line, "%0: %1    Reel: %udi2$n$n", who, "NULL", real);
    } else if (f.kind == kSmallCounter) {
      msg_format(line, sizeof line, "%0: ^1    Reel: %ui2$n$n", who, static_cast<const BdValue*>(&value),
                 static_cast<uint16_t>(real));
    } else {
      msg_format(line, sizeof line, "%0: ^1    Reel: %udi2$n$n", who, static_cast<const BdValue*>(&value), real);
    }
    strm_write(s, line);
  }
  if (!reported) strm_printf(s, "       Aucune erreur detectee $n$n");
  return reported;
}

// Writes one field of one object when it differs.
void correct_field(const BdValue* o, const Field& f) {
  const MetaAttributeRecord* a = f.attribute();
  uint16_t present = 0;
  uint32_t stored = exp_number(o, a, &present);
  // Without a known entity flag, dem_entite is left alone, and a null utilise stays null.
  if (f.of_words && a == S().mot.dem_entite && exp_is_null(o, S().mot.lie_ent_ass)) return;
  if (f.of_words && a == S().mot.utilise && !present) return;
  // A null counter is compared as EXP_NULL_STORED, so it is written unless the computed count
  // equals that value. A null flag is always written.
  if (!present) stored = EXP_NULL_STORED;
  uint32_t real = f.compute(o);
  if (f.kind == kFlag ? present && (stored != 0) == (real != 0) : stored == real) return;
  if (f.kind == kFlag) exp_write_bool(o, a, static_cast<uint16_t>(real));
  else exp_write_number(o, a, real);
}

}  // namespace

std::vector<ExpWrongCount> exp_wrong_counts(const BdValue* ea) {
  std::vector<ExpWrongCount> out;
  uint16_t counter = 0;
  for (const Field& f : kFields) {
    if (f.of_words || f.kind == kFlag) continue;
    // The number advances for every counter, right or wrong, so it identifies the field: NB_ATTR
    // is 0 and NB_ATTR_IDENT is 4 even when the ones between are correct.
    ExpWrongCount c{counter++, 0, 0, 0};
    c.stored = exp_number(ea, f.attribute(), &c.present);
    c.real = f.compute(ea);
    if (!c.present || c.stored != c.real) out.push_back(c);
  }
  return out;
}

// Covers all models of the class, whereas exp_correct_fields takes only diagram models reached
// from a project; a reported difference may therefore remain after a correction.
uint32_t exp_validate_write(StrmStream& s) {
  strm_printf(s, " ----------- VALIDATION DES CHAMPS UTILISES PAR L'EXPERT  ----------- $n$n$n");
  uint32_t reported = 0;
  for (const BdObjectKey& model : class_extent(S().c_repres_quills))
    for (const Field& f : kFields) reported += validate_section(s, &model, f);
  return reported;
}

void exp_validate_fields() {
  StrmStream stream;
  StrmData data;
  data.default_name = "err.out";
  if (strm_open(stream, STRM_KIND_FILE, STRM_MODE_ASK | FILE_MODE_WRITE, data, "Nom du fichier de validation:") !=
      STRM_OK)
    return;
  uint32_t reported = 0;
  // The error is held back until the stream is closed, then raised again. The message appears only
  // when something was reported.
  ErrCode code = err_catch([&] { reported = exp_validate_write(stream); });
  strm_close(stream, nullptr);
  if (code) err_raise(code);
  if (reported)
    dlg_alert("Resultat", "Certaines erreurs ont ete trouvees. Veuillez consulter le fichier d'erreur.",
              DLG_ICON_WARNING, DLG_BUTTONS_OK, DLG_OK);
}

void exp_correct_fields() {
  // The hook is cleared before the first write, so it is not set during the corrections.
  bd_commit_cycle_hook = nullptr;
  for (const BdObjectKey& project : class_extent(S().c_projet)) {
    for (const BdObjectKey& model : exp_related(&project, S().projet.les_repres_quills)) {
      if (!exp_bool(&model, S().rq.est_diagramme)) continue;
      // One field is finished for all objects of the model before the next begins, so later rows
      // read corrected counters.
      for (const Field& f : kFields)
        for (const BdObjectKey& o : objects_of(&model, f)) correct_field(&o, f);
    }
  }
}

// Unknown numbers do nothing. The correction is the only command that asks first, as it writes to
// the model.
void exp_hidden_command(uint16_t number) {
  switch (number) {
    case 1: exp_validate_fields(); break;
    case 2:
      if (dlg_alert("Correction", "Desirez-vous rendre le modele integre?", DLG_ICON_WARNING, DLG_BUTTONS_YES_NO,
                    DLG_YES) == DLG_YES)
        exp_correct_fields();
      break;
    case 3: exp_show_normalize_steps = !exp_show_normalize_steps; break;
    default: break;
  }
}
