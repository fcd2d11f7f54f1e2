// Verify Dependencies: the two passes over the non-identifying
// attributes, the questions about what each depends on, and the moves
// their answers call for.

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_depend.h"
#include "expert/exp_depend_ask.h"
#include "expert/exp_dialog.h"
#include "expert/exp_normalize.h"
#include "expert/exp_relations.h"
#include "expert/exp_transfer.h"
#include "expert/exp_verify.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "shell/shell_hooks.h"
#include "windowing/alert.h"

namespace {

const ExpSchema& S() { return exp_schema; }
// Compares the objects the keys refer to, not the addresses of the two values.
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

constexpr uint16_t kBanner = 14;  // list 25531: "Verify Dependencies"
constexpr uint16_t kListExplanations = 25935;
constexpr uint16_t kNotStabilized = 21;  // list 25935

const MetaAttributeRecord* model_attributes() { return bd_class_attr_by_name(S().c_repres_quills, "les_attribut"); }

// How the questions about one owner ended.
enum class Outcome { kDone, kNo, kMoved, kStopped };

struct Participant {
  BdObjectKey ea;
  std::string name;
};

// The entities a relationship (its ent_ass) joins, in its arcs' order.
std::vector<Participant> participants(const BdValue* relationship) {
  std::vector<Participant> out;
  // The way leads from the relationship to its role, to each arc, to the entity at the arc's end
  // and back to that entity's ent_ass. An entity joined by two arcs is listed twice; ends that are
  // no longer live are skipped.
  BdObjectKey role = exp_link(relationship, S().ea.le_role);
  for (const BdObjectKey& arc : exp_related(&role, S().ass.les_arc)) {
    BdObjectKey part = exp_link(&arc, S().arc.le_entite);
    BdObjectKey ea = exp_ent_ass_of_role(&part);
    if (exp_live(&ea)) out.push_back({ea, exp_text(&ea, S().ea.nom)});
  }
  return out;
}

std::vector<std::string> names_of(const std::vector<Participant>& ps) {
  std::vector<std::string> out;
  for (const Participant& p : ps) out.push_back(p.name);
  return out;
}

void write_flags(const BdValue* a, uint16_t stable, uint16_t repetitive) {
  // Both flags change in one transaction, so a question's answer is stored as a whole.
  bd_trans_begin();
  exp_write_bool(a, S().att.stable, stable);
  exp_write_bool(a, S().att.repetitive, repetitive);
  bd_trans_end();
}

void mark_stable(const BdValue* a) {
  bd_trans_begin();
  exp_write_bool(a, S().att.stable, 1);
  bd_trans_end();
}

bool identifying(const BdValue* a) {
  return exp_bool(a, S().att.code_ident) || exp_bool(a, S().att.code_alter1) || exp_bool(a, S().att.code_alter2);
}

// Puts the questions for one attribute at a time. The methods share a_, which is replaced whenever
// the attribute moves, so each later question and write concerns the attribute in its present
// place.
class Pass {
 public:
  Pass(MdocView* view) : view_(view), model_(exp_key_value(&view->repres_key)) {}
  // false once the user stopped.
  bool attribute(BdObjectKey a);

 private:
  uint16_t ask(ExpDependencyQuestion* q) {
    // Read again for each question, because a move can change the attribute's name. The caller
    // fills in the rest of the record.
    q->attribute = exp_text(&a_, S().att.nom);
    return exp_dependency_ask(view_->window, q);
  }
  Outcome arcs(const BdObjectKey& x, bool many);
  Outcome necessary(const BdObjectKey& owner, const BdObjectKey& r, bool relationship_mode);
  Outcome candidate(const BdObjectKey& x);
  // The old key must not be used after this: the move can merge the attribute into another, and
  // only the returned key stands for the result. exp_move_attribute_to() also marks it stable.
  void move_to(const BdObjectKey& target) { a_ = exp_move_attribute_to(&a_, &target); }

  MdocView* view_;
  BdObjectKey model_;
  BdObjectKey a_{};  // the attribute asked about, where it now is
};

// Questions 1 and 2 for each relationship of X that the arcs' connectivities
// name, until one's questions end on something other than No.
Outcome Pass::arcs(const BdObjectKey& x, bool many) {
  BdObjectKey part = exp_link(&x, S().ea.le_role);
  std::string x_name = exp_text(&x, S().ea.nom);
  for (const BdObjectKey& arc : exp_related(&part, S().ent.les_arc)) {
    std::string min = exp_text(&arc, S().arc.conn_min), max = exp_text(&arc, S().arc.conn_max);
    // With many values, only relationships where X can take part more than once are asked about.
    // With a single value, only those with connectivities 0 and 1 are: an arc 0,1 is asked about,
    // an arc 1,1 is passed over.
    bool asked = many ? exp_connectivity_of(max, EXP_CONN_MAXIMUM) > 1 : min == "0" && max == "1";
    BdObjectKey role = exp_link(&arc, S().arc.le_association);
    BdObjectKey r = exp_ent_ass_of_role(&role);
    if (!asked || !exp_live(&r)) continue;
    std::vector<Participant> others = participants(&r);
    // Only the first entry for X is removed. In a relationship that joins X to itself, X therefore
    // remains once among the others.
    for (size_t i = 0; i < others.size(); ++i)
      if (same(&others[i].ea, &x)) {
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    ExpDependencyQuestion q;
    q.question = EXP_DQ_DEPENDS_ON;
    q.owner = x_name;
    q.relationship = exp_text(&r, S().ea.nom);
    q.names = names_of(others);
    uint16_t answer = ask(&q);
    if (answer == EXP_DQ_STOP) return Outcome::kStopped;
    // No moves on to the next relationship, as does a kNo from necessary() below. Any other
    // outcome ends the search.
    if (answer == EXP_DQ_NO) continue;
    if (answer != EXP_DQ_YES) return Outcome::kDone;
    Outcome o = necessary(x, r, false);
    if (o != Outcome::kNo) return o;
  }
  return Outcome::kNo;
}

Outcome Pass::necessary(const BdObjectKey& owner, const BdObjectKey& r, bool relationship_mode) {
  // Unlike the list in arcs(), this one keeps the owner, as the question is about all the
  // participants together.
  std::vector<Participant> ps = participants(&r);
  ExpDependencyQuestion q;
  q.question = EXP_DQ_NECESSARY;
  q.owner = exp_text(&owner, S().ea.nom);
  q.relationship = exp_text(&r, S().ea.nom);
  q.names = names_of(ps);
  uint16_t answer = ask(&q);
  switch (answer) {
    case EXP_DQ_STOP: return Outcome::kStopped;
    case EXP_DQ_YES:
      // In relationship mode the attribute already belongs to r, so Yes confirms its place.
      // Otherwise it depends on the whole relationship and moves there.
      if (relationship_mode) {
        mark_stable(&a_);
        return Outcome::kDone;
      }
      move_to(r);
      return Outcome::kMoved;
    case EXP_DQ_NO: break;
    default:
      mark_stable(&a_);
      return Outcome::kDone;
  }
  // Question 3 is needed only with a real choice. With participants X and Y and owner X, the
  // attribute goes straight to Y. If no participant differs from the owner, there is nowhere to
  // move it.
  if (!relationship_mode && ps.size() <= 2) {
    // Of two participants, the other one is what the value depends on.
    for (const Participant& p : ps)
      if (!same(&p.ea, &owner)) {
        move_to(p.ea);
        return Outcome::kMoved;
      }
    return Outcome::kNo;
  }
  for (const Participant& p : ps) {
    // The owner is left out because the attribute is already there. With X, Y and Z and owner X,
    // the user is asked about Y, then Z, and the first Yes decides.
    if (!relationship_mode && same(&p.ea, &owner)) continue;
    ExpDependencyQuestion s;
    s.question = EXP_DQ_SUFFICIENT;
    // Here the field holds the entity being asked about, not the attribute's owner.
    s.owner = p.name;
    uint16_t a = ask(&s);
    if (a == EXP_DQ_STOP) return Outcome::kStopped;
    if (a == EXP_DQ_NO) continue;
    if (a != EXP_DQ_YES) return Outcome::kDone;
    move_to(p.ea);
    return Outcome::kMoved;
  }
  return Outcome::kNo;
}

// Question 4: another attribute of X that determines A; A then goes with it
// into an entity of its own.
Outcome Pass::candidate(const BdObjectKey& x) {
  uint32_t attr_idents = exp_number(&x, S().ea.nb_attr_ident), idents = exp_number(&x, S().ea.nb_ident);
  // Identifying attributes are withheld when at most one exists and either the identifier count
  // differs from nb_arc_uo or equals the number of identifying attributes. Counts of 1 attribute,
  // 1 identifier and 0 arcs withhold it; two identifying attributes are both offered; 1, 2 and 2
  // also offer it.
  bool leave_identifiers = attr_idents <= 1 && (idents != exp_number(&x, S().ea.nb_arc_uo) || idents == attr_idents);
  std::vector<BdObjectKey> candidates;
  ExpDependencyQuestion q;
  q.question = EXP_DQ_CANDIDATE;
  q.owner = exp_text(&x, S().ea.nom);
  for (const BdObjectKey& s : exp_related(&x, S().ea.les_attribut)) {
    if (same(&s, &a_) || exp_bool(&s, S().att.code_alter1) || exp_bool(&s, S().att.code_alter2)) continue;
    if (exp_bool(&s, S().att.code_ident) && leave_identifiers) continue;
    // The two lists grow together, so the selected row is an index into both.
    candidates.push_back(s);
    q.names.push_back(exp_text(&s, S().att.nom));
  }
  if (candidates.empty()) return Outcome::kNo;
  uint16_t answer = ask(&q);
  if (answer == EXP_DQ_STOP) return Outcome::kStopped;
  if (answer != EXP_DQ_YES || q.selected < 0) return Outcome::kNo;
  // The determining attribute is made into an entity first, because the transfer below finds its
  // target by that entity's name.
  BdObjectKey entity = exp_normalize_repetitive_attribute_in(&model_, &candidates[static_cast<size_t>(q.selected)], 1);
  if (!exp_live(&entity)) return Outcome::kNo;
  BdObjectKey result = exp_transfer_to_entity(&model_, &a_, exp_text(&entity, S().ea.nom));
  // The key is replaced only by a live result; otherwise a_ keeps referring to the attribute as it
  // was.
  if (exp_live(&result)) {
    a_ = result;
    mark_stable(&a_);
  }
  return Outcome::kDone;
}

bool Pass::attribute(BdObjectKey a) {
  a_ = a;
  bool postponed = false;
  // Each move starts another turn, with the owner read afresh. An attribute moved into a
  // relationship gets question 2 next; one moved into an entity starts again at question 0. Any
  // other outcome leaves the loop.
  for (;;) {
    // A vanished attribute or owner ends this attribute only. True lets the caller go on to the
    // next one; false is kept for Stop.
    if (!exp_live(&a_)) return true;
    BdObjectKey x = exp_link(&a_, S().att.le_ent_ass);
    if (!exp_live(&x)) return true;
    Outcome o = Outcome::kDone;
    if (exp_is_relationship(&x)) {
      o = necessary(x, x, true);
    } else {
      ExpDependencyQuestion q;
      q.question = EXP_DQ_MANY_VALUES;
      q.owner = exp_text(&x, S().ea.nom);
      q.repetitive = exp_bool(&a_, S().att.repetitive);
      uint16_t answer = ask(&q);
      if (answer == EXP_DQ_STOP) return false;
      if (answer == EXP_DQ_POSTPONE) {
        // Leaves before any flag is written, and the flag also skips the final step below.
        postponed = true;
        break;
      }
      bool many = answer == EXP_DQ_YES;
      // One value is stored as stable and not repetitive, many values as the reverse. This happens
      // before the further questions, so it stands even if the user stops at one of them.
      write_flags(&a_, many ? 0 : 1, many ? 1 : 0);
      o = arcs(x, many);
      // Other attributes are considered only for a single value, and only once no relationship has
      // claimed it.
      if (!many && o == Outcome::kNo) o = candidate(x);
    }
    if (o == Outcome::kStopped) return false;
    if (o != Outcome::kMoved) break;
  }
  if (postponed || !exp_live(&a_) || exp_bool(&a_, S().att.stable)) return true;
  // An attribute still repetitive after the questions is normalized out of its owner; any other
  // that isn't stable only gets a message.
  if (exp_bool(&a_, S().att.repetitive)) {
    exp_normalize_repetitive_attribute_in(&model_, &a_, 1);
  } else {
    std::string text = exp_question_text(exp_list_text(kListExplanations, kNotStabilized),
                                         {exp_text(&a_, S().att.nom).c_str()});
    dlg_alert(nullptr, text.c_str(), DLG_ICON_NONE, DLG_BUTTONS_OK, 0);
  }
  return true;
}

}  // namespace

BdObjectKey exp_move_attribute_to(const BdValue* attribute, const BdValue* target) {
  // Role and name are read before the move, while the attribute is still in its old place. Without
  // a role the optional stays empty.
  std::optional<std::string> role;
  if (!exp_is_null(attribute, S().att.nom_role)) role = exp_text(attribute, S().att.nom_role);
  std::string name = exp_name_without_role(exp_text(attribute, S().att.nom), role);
  BdObjectKey result = exp_move_or_merge_attribute(attribute, target, name, 0, nullptr);
  bd_trans_begin();
  // The attribute doesn't keep an identifying part in its new owner. The three identifying flags
  // and nom_signif are cleared and it is marked stable, in one transaction.
  for (const MetaAttributeRecord* f : {S().att.nom_signif, S().att.code_ident, S().att.code_alter1, S().att.code_alter2})
    exp_write_bool(&result, f, 0);
  exp_write_bool(&result, S().att.stable, 1);
  bd_trans_end();
  return result;
}

uint16_t exp_verify_attribute_dependencies(MdocView* view, const ExpDependencyScope& scope, uint16_t relationships) {
  BdObjectKey model = exp_key_value(&view->repres_key);
  // The list is complete before the first question is asked, because the answers move attributes
  // and create entities in the model being walked.
  std::vector<BdObjectKey> asked;
  for (const BdObjectKey& a : exp_related(&model, model_attributes())) {
    if (identifying(&a) || exp_bool(&a, S().att.est_detruit)) continue;
    BdObjectKey owner = exp_link(&a, S().att.le_ent_ass);
    // A call handles one kind of owner: 1 takes the attributes of relationships, 0 those of
    // entities.
    if (!exp_live(&owner) || exp_is_relationship(&owner) != relationships) continue;
    // Stable attributes count as verified, so the scope's two choices decide between them and the
    // rest.
    if (!(exp_bool(&a, S().att.stable) ? scope.verified : scope.not_verified)) continue;
    asked.push_back(a);
  }
  Pass pass(view);
  for (const BdObjectKey& a : asked) {
    // Checked again, since the answers about earlier attributes may have changed or removed this
    // one.
    if (!exp_live(&a) || identifying(&a)) continue;
    if (!pass.attribute(a)) return 1;
  }
  return 0;
}

void exp_verify_dependencies(MdocView* view) {
  // The flag is off while the questions run and gets its old value back on each way out. An early
  // return leaves only the lambda, and an error is held until the flag is restored, then raised
  // again.
  uint16_t warnings = exp_active_flag;
  exp_active_flag = 0;
  ErrCode code = err_catch([&] {
    if (!exp_names_analysed_or_analyse(view)) return;
    ExpDependencyScope scope;
    if (!exp_verify_scope(view->window, EXP_DIALOG_DEPENDENCY_SCOPE, kBanner, &scope.not_verified, &scope.verified))
      return;
    // Stopping in the relationships' pass skips the entities' pass. The second call builds its own
    // list, so an attribute just moved into an entity can appear there; being stable by then, it
    // does so only if verified ones are in scope.
    if (exp_verify_attribute_dependencies(view, scope, 1)) return;
    exp_verify_attribute_dependencies(view, scope, 0);
  });
  exp_active_flag = warnings;
  if (code) err_raise(code);
}
