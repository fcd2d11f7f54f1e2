/*
 * Drives the whole program from a test: it builds models directly in the object database, runs
 * work on the program's message loop, and reads models, reports and diagrams back as text. A test
 * takes a model with start_model or adopt_opened before it builds or reads, because view_ supplies
 * the model's key and scope_ makes its base current. Builders open and commit their own
 * transaction, and a caller that wants several steps in one commit opens an outer one around them.
 * TearDown inspects a drawn model while it is still held and only then lets it go. The dumps are
 * sorted or keyed by handle, so that equal models give equal text.
 */
#include "tests/expert/exp_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diagram/diag.h"
#include "diagram/diag_create.h"
#include "diagram/rg_pts.h"
#include "expert/exp_analyze.h"
#include "expert/exp_validate.h"
#include "foundation/err.h"
#include "foundation/file.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "windowing/alert.h"
#include "windowing/win.h"
#include "shell/shell_desc.h"

namespace exp_test {

namespace {

constexpr pl::UINT kProgramTimer = 77;
// Holds the work until the timer fires, as the callback has no parameter to carry it. There is one
// slot: a second run_on_program before the first timer fires would replace the waiting work.
std::function<void()> g_on_program;

void on_program_timer(pl::HWND hwnd, pl::UINT, pl::UINT id, pl::DWORD) {
  // A timer repeats until it is killed. It goes before the work runs, because the work may sit in
  // a dialog that pumps messages, and the same timer would then start it again.
  pl::KillTimer(hwnd, id);
  g_on_program();
}

const MetaAttributeRecord* attr_of(const char* cls, const char* name) {
  return bd_class_attr_by_name(bd_class_by_name(cls), name);
}
// The attribute is looked up by name in cls, so cls has to be the class of o for the record to fit
// the object.
BdObjectKey link_of(const BdObjectKey& o, const char* cls, const char* name) {
  return exp_link(&o, attr_of(cls, name));
}
// Compares handles only and does not ask whether either object is live; callers that care test
// exp_live first.
bool same(const BdObjectKey& a, const BdObjectKey& b) { return bd_key_handle(&a) == bd_key_handle(&b); }
std::string handle(const BdObjectKey& o) { return exp_live(&o) ? "#" + std::to_string(bd_key_handle(&o)) : "none"; }
const char* class_of(const BdObjectKey& o) {
  const MetaClassRecord* c = exp_live(&o) ? bd_obj_class(&o) : nullptr;
  return c ? c->name() : "none";
}
// The name of an entity or relationship part, or of an arc, for the faults.
std::string name_of(const BdObjectKey& o) {
  if (!exp_live(&o)) return "(none)";
  if (bd_obj_class(&o) == exp_schema.c_arc) return exp_text(&o, exp_schema.arc.nom);
  // Arcs carry their own name and were dealt with above. Other objects are taken as role objects,
  // whose name lies on their ent_ass; an object that leads to no live ent_ass is shown by its
  // handle.
  BdObjectKey ea = exp_ent_ass_of_role(&o);
  return exp_live(&ea) ? exp_text(&ea, exp_schema.ea.nom) : handle(o);
}
std::string rect_text(const GeoRect& r) {
  return std::to_string(r.x1) + " " + std::to_string(r.y1) + " " + std::to_string(r.x2) + " " + std::to_string(r.y2);
}
std::string points_text(const BdObjectKey& rg_arc) {
  uint32_t n = 0;
  // The points arrive as a memory block with their number in n. They are copied into the text
  // before the block is dropped, so p must not be used after that. Two points give " (10,20)
  // (30,20)"; no block gives an empty text.
  MmHandle block = rg_pts_read(&rg_arc, attr_of("rg_arc", "les_points"), &n);
  if (!block) return "";
  std::string out;
  const auto* p = static_cast<const GeoPoint*>(mm_deref(block, 0));
  for (uint32_t i = 0; i < n; ++i) out += " (" + std::to_string(p[i].x) + "," + std::to_string(p[i].y) + ")";
  rg_pts_drop(block);
  return out;
}
BdObjectKey diagram_of(const BdObjectKey& symbol) {
  // Goes from the symbol to its representation and from there to the diagram. When the
  // representation is not live, that key itself is returned, so a caller's exp_live test fails for
  // a missing representation as for a missing diagram.
  BdObjectKey rep = exp_link(&symbol, attr_of(bd_obj_class(&symbol)->name(), "le_rep_graphique"));
  return exp_live(&rep) ? link_of(rep, "rep_graphique", "le_diagramme") : rep;
}

}  // namespace

void ExpertProgram::run_on_program(std::function<void()> work) {
  g_on_program = std::move(work);
  // The timer is due after 1 and the driver then advances by 2, which carries it past the due
  // time; settle lets the messages that follow run out.
  pl::SetTimer(win_frame(), kProgramTimer, 1, on_program_timer);
  driver->advance(2);
  driver->settle();
}

void ExpertProgram::SetUp() {
  Program::SetUp();
  exp_bind_shell();
}

void ExpertProgram::TearDown() {
  // The final check needs both bind_diagram and a model still held, so a test that ends after
  // release_model gets none. It stands before the release below because its readers go through
  // view_ and the current base.
  if (drawn_ && view_) {
    EXPECT_EQ(diagram_faults(), "") << diagram_picture();
    EXPECT_EQ(validator_faults("counts.out"), 0u) << "the derived counts are current\n" << read("counts.out");
  }
  // The scope was made from view_->base, so it ends before the view is released. release_model and
  // the start of a new scope keep the same order.
  scope_.reset();
  if (view_) mdoc_view_release(view_);
  view_ = nullptr;
  Program::TearDown();
}

void ExpertProgram::start_model() {
  start();
  view_ = mdoc_view_lock(mdoc_view_at(0));
  // A failed ASSERT leaves the method, so view_->base below is read only from a view that exists.
  ASSERT_NE(view_, nullptr);
  scope_ = std::make_unique<ShellBaseScope>(view_->base);
}

void ExpertProgram::release_model() {
  scope_.reset();
  if (view_) mdoc_view_release(view_);
  // With the pointer null, a second release_model or the TearDown after it does not release the
  // same view twice.
  view_ = nullptr;
}

void ExpertProgram::save_and_close(const char* name) {
  // The fixture lets go first, so that it holds neither view nor base when the close command takes
  // the window away.
  release_model();
  command(SHELL_CMD_SAVE);
  answer_file_dialog(name);
  command(SHELL_CMD_CLOSE);
  // The count must reach zero, so this works only for a test with a single model open.
  ASSERT_EQ(mdoc_view_count(), 0u);
}

void ExpertProgram::adopt_opened() {
  view_ = mdoc_view_lock(mdoc_view_at(0));
  ASSERT_NE(view_, nullptr);
  scope_ = std::make_unique<ShellBaseScope>(view_->base);
  // The kept keys belong to the base that was closed. Nulling them makes dictionary() create a new
  // domain and item in the opened base at the next attribute.
  domain_ = item_ = BdObjectKey{};
}

void ExpertProgram::save_close_and_open(const char* name) {
  save_and_close(name);
  command(SHELL_CMD_OPEN);
  answer_file_dialog(name);
  adopt_opened();
}

ErrCode ExpertProgram::in_transaction(const std::function<void()>& f) {
  bd_trans_begin();
  // An error raised by f comes back as a code and the transaction is reset, so none of f's writes
  // are committed. Without an error the result is the commit's own code, which is how tests see a
  // refused commit.
  ErrCode code = err_catch([&] { f(); });
  if (code) {
    bd_trans_reset();
    return code;
  }
  return commit();
}

Node ExpertProgram::node(const char* role_class, const char* name) {
  Node n{};
  bd_trans_begin();
  n.ea = add("ent_ass");
  n.role = add(role_class);
  // The role is linked to its ent_ass, and both are linked to the model, because the readers start
  // from the model's lists: model_dump walks the ent_ass objects, diagram_faults the relationship
  // roles.
  link(n.role, role_class, "le_ent_ass", n.ea);
  link(n.ea, "ent_ass", "le_repres_quills", model());
  link(n.role, role_class, "le_repres_quills", model());
  exp_write_text(&n.ea, exp_schema.ea.nom, name);
  EXPECT_EQ(commit(), 0) << name;
  return n;
}

Node ExpertProgram::entity(const char* name) { return node("entite", name); }
Node ExpertProgram::relationship(const char* name) { return node("association", name); }

// Every attribute needs a domain and a common item of the project: one of
// each serves the whole test.
void ExpertProgram::dictionary() {
  // Runs its body once for each model: after the first attribute the key is set and later calls
  // return here.
  if (!domain_.null && bd_key_handle(&domain_)) return;
  bd_trans_begin();
  // The three objects are made in the order of their links: the domain points to the type, and the
  // item points to the domain.
  BdObjectKey type = add("type_base");
  link(type, "type_base", "le_projet", view_->project_key);
  exp_write_text(&type, bd_class_attr_by_name(bd_class_by_name("type_base"), "nom"), "Text");
  domain_ = add("domaine");
  link(domain_, "domaine", "le_projet", view_->project_key);
  link(domain_, "domaine", "le_type_base", type);
  exp_write_text(&domain_, bd_class_attr_by_name(bd_class_by_name("domaine"), "nom"), "Label");
  item_ = add("item_commun");
  link(item_, "item_commun", "le_projet", view_->project_key);
  link(item_, "item_commun", "le_domaine", domain_);
  exp_write_text(&item_, bd_class_attr_by_name(bd_class_by_name("item_commun"), "nom"), "Item");
  ASSERT_EQ(commit(), 0);
}

BdObjectKey ExpertProgram::attribute(const Node& owner, const char* name, bool identifier) {
  // Comes before the transaction below opens, so that on its own the shared domain and item are
  // committed apart from the attribute and survive if the attribute is refused.
  dictionary();
  bd_trans_begin();
  BdObjectKey a = add("attribut");
  link(a, "attribut", "le_domaine", domain_);
  link(a, "attribut", "le_item_commun", item_);
  link(a, "attribut", "le_ent_ass", owner.ea);
  link(a, "attribut", "le_repres_quills", model());
  exp_write_text(&a, exp_schema.att.nom, name);
  exp_write_bool(&a, exp_schema.att.code_ident, identifier);
  // The counter runs over all owners: the first attribute of the test gets 10, the next 20, even
  // on another entity, so no two share a sequence.
  exp_write_number(&a, bd_class_attr_by_name(exp_schema.c_attribut, "sequence"), 10 * ++attributes_);
  EXPECT_EQ(commit(), 0) << name;
  return a;
}

BdObjectKey ExpertProgram::arc(const Node& entity, const Node& relationship, const char* min, const char* max,
                               bool identifier, const char* name) {
  bd_trans_begin();
  BdObjectKey a = add("arc");
  link(a, "arc", "le_repres_quills", model());
  link(a, "arc", "le_entite", entity.role);
  link(a, "arc", "le_association", relationship.role);
  // Only arcs without a given name advance the counter, so the unnamed ones read "link 1", "link
  // 2" with no gaps.
  std::string own = name ? name : "link " + std::to_string(++arcs_);
  exp_write_text(&a, exp_schema.arc.nom, own.c_str());
  exp_write_text(&a, exp_schema.arc.conn_min, min);
  exp_write_text(&a, exp_schema.arc.conn_max, max);
  exp_write_bool(&a, exp_schema.arc.code_ident, identifier);
  EXPECT_EQ(commit(), 0);
  return a;
}

BdObjectKey ExpertProgram::word(const char* name) {
  bd_trans_begin();
  BdObjectKey w = add("mot");
  link(w, "mot", "le_repres_quills", model());
  exp_write_text(&w, exp_schema.mot.nom, name);
  EXPECT_EQ(commit(), 0) << name;
  return w;
}

std::string ExpertProgram::generated_name(const char* stem, uint32_t k) {
  std::string letters;
  // Writes k in base 26 with "a" as zero, lowest digit first, each new letter put in front. The
  // loop body runs once even for k = 0: 0 gives "a", 25 gives "z", and 26 gives "ba".
  do {
    letters.insert(letters.begin(), static_cast<char>('a' + k % 26));
    k /= 26;
  } while (k);
  return stem + letters;
}

Node ExpertProgram::generated_entity(uint32_t k) {
  std::string own = generated_name("Ord", k), customer = generated_name("Cus", k);
  Node e = entity(own.c_str());
  // Entity 0 becomes "Orda" with "Orda Date", "Cusa Name", "Cusa Address" and "Cusa Number";
  // entity 1 becomes "Ordb" with "Ordb Date" and "Ordb Number". Even ones thus have four
  // attributes and odd ones two.
  std::vector<std::string> names{own + " Date"};
  if (k % 2 == 0) {
    for (const char* d : {" Name", " Address", " Number"}) names.push_back(customer + d);
  } else {
    names.push_back(own + " Number");
  }
  for (const std::string& name : names) {
    BdObjectKey a = attribute(e, name.c_str());
    exp_write_bool(&a, exp_schema.att.nom_signif, 1);
  }
  return e;
}

std::vector<Node> ExpertProgram::generated_model(uint32_t n) {
  // Called ahead of the outer transaction so that the shared objects are already committed; the
  // attribute calls inside the loop then find them and return at once.
  dictionary();
  std::vector<Node> made;
  made.reserve(n);
  bd_trans_begin();
  for (uint32_t k = 0; k < n; ++k) made.push_back(generated_entity(k));
  EXPECT_EQ(commit(), 0);
  return made;
}

void ExpertProgram::related_model(uint32_t n) {
  std::vector<Node> entities = generated_model(n);
  // A relationship here joins two different entities. With one entity the step to the next index
  // below would lead back to entity 0.
  if (n < 2) return;
  bd_trans_begin();
  // The division drops the remainder: 10 entities give 14 relationships and 28 arcs, 3 entities
  // give 4 relationships.
  for (uint32_t k = 0; k < n * 7 / 5; ++k) {
    uint32_t a = k % n, b = (7 * k + 3) % n;
    // Keeps the relationship from being recursive. With n = 9 and k = 1, a is 1 and b is 10 mod 9,
    // also 1, so b moves on to 2.
    if (b == a) b = (b + 1) % n;
    Node r = relationship(generated_name("Rel", k).c_str());
    arc(entities[a], r, "0", "N");
    bool single = k % 4 == 0;
    arc(entities[b], r, single ? "1" : "0", single ? "1" : "N");
  }
  EXPECT_EQ(commit(), 0);
}

void ExpertProgram::analyse_names() {
  run_on_program([this] { exp_analyze_names(view_, 0); });
  // run_on_program has returned with the progress window still waiting, so that window is the
  // active one and gets the OK command; settle then lets it close.
  pl::PostMessage(pl::GetActiveWindow(), pl::WM_COMMAND, EXP_PROGRESS_OK, 0);
  driver->settle();
}

std::string ExpertProgram::model_dump() const {
  const ExpSchema& S = exp_schema;
  std::vector<std::string> lines;
  for (const BdObjectKey& ea : exp_related(&model(), S.rq.les_ent_ass)) {
    // "entity" sorts before "relationship", so the plain sort at the end puts all entities first,
    // by name. Typical lines are "entity Person: [name*]" and "relationship Owns: Car (1,1) Person
    // (0,N)".
    std::string line = std::string(exp_is_relationship(&ea) ? "relationship " : "entity ") + exp_text(&ea, S.ea.nom) + ":";
    BdObjectKey role = exp_link(&ea, S.ea.le_role);
    std::vector<std::string> parts;
    // Arcs are listed on the relationship's line only, so each appears once in the dump.
    if (exp_live(&role) && exp_is_relationship(&ea))
      for (const BdObjectKey& arc : exp_related(&role, S.ass.les_arc)) {
        BdObjectKey part = exp_link(&arc, S.arc.le_entite);
        BdObjectKey e = exp_ent_ass_of_role(&part);
        parts.push_back(" " + exp_text(&e, S.ea.nom) + " (" + exp_text(&arc, S.arc.conn_min) + "," +
                        exp_text(&arc, S.arc.conn_max) + (exp_bool(&arc, S.arc.code_ident) ? ",id" : "") + ")");
      }
    std::sort(parts.begin(), parts.end());
    std::vector<std::string> attrs;
    for (const BdObjectKey& a : exp_related(&ea, S.ea.les_attribut))
      attrs.push_back(" [" + exp_text(&a, S.att.nom) + (exp_bool(&a, S.att.code_ident) ? "*" : "") +
                      (exp_bool(&a, S.att.null_poss) ? "?" : "") + "]");
    std::sort(attrs.begin(), attrs.end());
    for (const std::string& p : parts) line += p;
    for (const std::string& a : attrs) line += a;
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

uint32_t ExpertProgram::validator_faults(const std::string& name) {
  StrmStream s;
  StrmData data;
  data.file = file_from_path((scratch + "/" + name).c_str());
  EXPECT_EQ(strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr), STRM_OK);
  uint32_t n = exp_validate_write(s);
  // Closed before returning, so that a caller can read the finished report back with read(name),
  // as TearDown does for its failure message.
  strm_close(s, nullptr);
  return n;
}

std::string ExpertProgram::connectivities(const BdObjectKey& from, const BdObjectKey& to) {
  const ExpSchema& S = exp_schema;
  std::string out;
  BdObjectKey part = exp_link(&from, S.ea.le_role);
  for (const BdObjectKey& a : exp_related(&part, S.ent.les_arc)) {
    BdObjectKey rel = exp_link(&a, S.arc.le_association);
    // The inner loop visits every arc of the relationship, a among them, so on a recursive
    // relationship the arc can match through itself. The text holds the values of the first
    // entity's arc: for Person (0,N) and Car (1,1) on one relationship, Person to Car gives
    // "0,N;".
    for (const BdObjectKey& b : exp_related(&rel, S.ass.les_arc)) {
      BdObjectKey other = exp_link(&b, S.arc.le_entite);
      BdObjectKey ea = exp_ent_ass_of_role(&other);
      if (exp_live(&ea) && bd_key_handle(&ea) == bd_key_handle(&to))
        out += exp_text(&a, S.arc.conn_min) + "," + exp_text(&a, S.arc.conn_max) + ";";
    }
  }
  return out;
}

void ExpertProgram::select_rows(uint16_t id, std::initializer_list<int> rows) {
  pl::HWND dialog = pl::GetActiveWindow();
  pl::HWND list = pl::GetDlgItem(dialog, id);
  // Index -1 addresses all rows, so this clears the selection before the wanted rows are set.
  pl::SendMessage(list, pl::LB_SETSEL, 0, -1);
  for (int r : rows) pl::SendMessage(list, pl::LB_SETSEL, 1, r);
  // Setting rows by message does not notify the dialog as a click would, so the selection change
  // is posted by hand.
  pl::PostMessage(dialog, pl::WM_COMMAND, id, pl::MAKELPARAM(list, pl::LBN_SELCHANGE));
  driver->settle();
}

std::string ExpertProgram::control_text(pl::HWND dialog, int id) {
  // Starts empty, so a control that yields no text gives an empty string. Text beyond 1023
  // characters is cut.
  char text[1024] = "";
  pl::GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

std::string ExpertProgram::alert_text() const {
  pl::HWND w = pl::GetActiveWindow();
  // No alert is up when nothing is active, when the frame is active, or when no modal window is
  // open.
  if (!w || w == win_frame() || win_modal_depth() == 0) return "";
  DlgAlertBlock* b = nullptr;
  // The window keeps a pointer to its alert block in its data at offset 0. The modal window on top
  // is taken to be an alert, so call this where no other dialog can be in front.
  win_get_data(w, 0, sizeof b, &b);
  return b && b->text ? b->text : "";
}

std::string ExpertProgram::read(const std::string& name) const {
  // Binary mode keeps line ends as they were written. A file that does not open reads as empty
  // text.
  std::ifstream in(scratch + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ExpertProgram::bind_diagram() {
  diag_bind_shell();
  // From here on TearDown checks the diagrams and the derived counts.
  drawn_ = true;
}

BdObjectKey ExpertProgram::add_diagram() {
  bd_trans_begin();
  BdObjectKey d = add("diagramme");
  link(d, "diagramme", "le_repres_quills", model());
  EXPECT_EQ(commit(), 0);
  return d;
}

BdObjectKey ExpertProgram::draw_entity(const BdObjectKey& diagram, const Node& entity, GeoRect box) {
  BdObjectKey d = diagram;
  // The hold keeps the diagram's view for the length of the call. Without a view the expectation
  // fails and the returned key stays null.
  MdocViewHold view(mdoc_view_of_object(&d));
  EXPECT_NE(view.get(), nullptr);
  BdObjectKey symbol{};
  if (view.get()) diag_create_entity_symbol(view.get(), &box, &entity.role, 0, &symbol);
  return symbol;
}

std::string ExpertProgram::diagram_picture() const {
  std::string out;
  const MetaAttributeRecord* surf = mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF);
  for (const BdObjectKey& d : exp_related(&model(), attr_of("repres_quills", "les_diagramme"))) {
    out += "diagram " + handle(d) + "\n";
    // Undo gives a revived object the last place in its lists: the picture
    // is in handle order, which no list order changes.
    std::map<uint32_t, std::string> lines;
    for (const BdObjectKey& rep : exp_related(&d, attr_of("diagramme", "les_rep_graphique"))) {
      std::string& line = lines[bd_key_handle(&rep)];
      GeoRect r{};
      shell_read_rect(&rep, surf, &r);
      BdObjectKey kind = link_of(rep, "rep_graphique", "le_role");
      // An entity's line reads like "  #12 rg_entite #13 [10 10 60 40] selected of Person 1/1":
      // the representation, the symbol, the box as x1 y1 x2 y2, the flags that are set, then what
      // it draws.
      line = "  " + handle(rep) + " " + class_of(kind) + " " + handle(kind) + " [" + rect_text(r) + "]" +
             (exp_bool(&rep, attr_of("rep_graphique", "est_select")) ? " selected" : "") +
             (exp_bool(&rep, attr_of("rep_graphique", "est_cache")) ? " hidden" : "");
      const MetaClassRecord* cls = exp_live(&kind) ? bd_obj_class(&kind) : nullptr;
      // Null for a class without an le_arc link. The last branch below uses it for symbols other
      // than rg_arc that belong to an arc, such as the two kinds of label.
      const MetaAttributeRecord* arc = cls ? bd_class_attr_by_name(cls, "le_arc") : nullptr;
      if (cls == bd_class_by_name("rg_entite")) {
        line += " of " + name_of(link_of(kind, "rg_entite", "le_entite")) + " " +
               std::to_string(exp_number(&kind, attr_of("rg_entite", "no_duplicata"))) + "/" +
               std::to_string(exp_number(&kind, attr_of("rg_entite", "nb_duplicata")));
      } else if (cls == bd_class_by_name("rg_asso")) {
        line += " of " + name_of(link_of(kind, "rg_asso", "le_association"));
      } else if (cls == bd_class_by_name("rg_arc")) {
        line += " of " + name_of(link_of(kind, "rg_arc", "le_arc")) + " from " +
               handle(link_of(kind, "rg_arc", "le_rg_entite")) + " to " + handle(link_of(kind, "rg_arc", "le_rg_asso")) +
               points_text(kind);
      } else if (arc) {
        line += " of " + name_of(exp_link(&kind, arc));
      }
    }
    for (const auto& [h, line] : lines) out += line + "\n";
  }
  return out;
}

std::string ExpertProgram::diagram_faults() const {
  std::string out;
  // Faults are gathered instead of raised at once, so that TearDown shows them all in one failure
  // beside the picture.
  auto fault = [&](const std::string& line) { out += line + "\n"; };
  const MetaAttributeRecord* role = attr_of("rep_graphique", "le_role");
  for (const BdObjectKey& d : exp_related(&model(), attr_of("repres_quills", "les_diagramme")))
    for (const BdObjectKey& rep : exp_related(&d, attr_of("diagramme", "les_rep_graphique"))) {
      BdObjectKey kind = exp_link(&rep, role);
      if (!exp_live(&kind)) fault("representation " + handle(rep) + " draws nothing");
    }
  // Each kind of symbol of the model, with the link to the object it draws.
  const struct {
    // The model's list of these symbols; kind is their class and drawn is the symbol's link to its
    // object. Two passes below walk this table.
    const char* symbols;
    const char* kind;
    const char* drawn;
  } kinds[] = {{"les_rg_entite", "rg_entite", "le_entite"}, {"les_rg_asso", "rg_asso", "le_association"},
               {"les_rg_arc", "rg_arc", "le_arc"},          {"les_rg_conn", "rg_conn", "le_arc"},
               {"les_rg_libelle", "rg_libelle", "le_arc"}};
  for (const auto& k : kinds)
    for (const BdObjectKey& symbol : exp_related(&model(), attr_of("repres_quills", k.symbols))) {
      std::string what = std::string(k.kind) + " " + handle(symbol);
      BdObjectKey rep = link_of(symbol, k.kind, "le_rep_graphique");
      if (!exp_live(&rep)) fault(what + " has no representation");
      BdObjectKey drawn = link_of(symbol, k.kind, k.drawn);
      if (!exp_live(&drawn)) fault(what + " draws nothing");
    }
  for (const BdObjectKey& line : exp_related(&model(), attr_of("repres_quills", "les_rg_arc"))) {
    BdObjectKey arc = link_of(line, "rg_arc", "le_arc");
    // The pass above has already reported a symbol whose arc is not live, and there are no ends to
    // compare it with.
    if (!exp_live(&arc)) continue;
    std::string what = "arc " + name_of(arc) + " (" + handle(line) + ")";
    BdObjectKey diagram = diagram_of(line);
    BdObjectKey from = link_of(line, "rg_arc", "le_rg_entite"), to = link_of(line, "rg_arc", "le_rg_asso");
    BdObjectKey entity = link_of(arc, "arc", "le_entite"), relationship = link_of(arc, "arc", "le_association");
    // Each end of the line is a symbol of the arc's own end, on the line's diagram.
    auto check_end = [&](const BdObjectKey& symbol, const char* cls, const char* drawn_attr,
                         const BdObjectKey& end, const std::string& verb) {
      // Ends the check of this end here, since a missing symbol has neither an object nor a
      // diagram to compare.
      if (!exp_live(&symbol)) return fault(what + " " + verb + " at no symbol");
      BdObjectKey drawn = link_of(symbol, cls, drawn_attr);
      if (!same(drawn, end))
        fault(what + " " + verb + " at a symbol of " + name_of(drawn) + ", not of " + name_of(end));
      BdObjectKey there = diagram_of(symbol);
      if (!same(there, diagram)) fault(what + " " + verb + " on diagram " + handle(there) + ", not " + handle(diagram));
    };
    check_end(from, "rg_entite", "le_entite", entity, "starts");
    check_end(to, "rg_asso", "le_association", relationship, "ends");
  }
  // Where each entity, relationship and arc is drawn: its diagrams.
  std::map<uint32_t, std::set<uint32_t>> drawn_on;
  for (const auto& k : kinds)
    for (const BdObjectKey& symbol : exp_related(&model(), attr_of("repres_quills", k.symbols))) {
      BdObjectKey drawn = link_of(symbol, k.kind, k.drawn), diagram = diagram_of(symbol);
      // strcmp is nonzero for different texts, so both kinds of label are left out. They link to
      // the arc too; counted here, a label alone would make its arc look drawn, and the label
      // check at the end could not fail.
      if (exp_live(&drawn) && exp_live(&diagram) && std::strcmp(k.kind, "rg_conn") && std::strcmp(k.kind, "rg_libelle"))
        drawn_on[bd_key_handle(&drawn)].insert(bd_key_handle(&diagram));
    }
  auto on = [&](const BdObjectKey& o, uint32_t diagram) {
    // Uses find so that asking about an object drawn nowhere adds no entry.
    auto at = drawn_on.find(bd_key_handle(&o));
    return at != drawn_on.end() && at->second.count(diagram);
  };
  // On the first diagram, where the model is drawn as it is made, a
  // relationship whose entities are all drawn is drawn too; on every
  // diagram, a relationship drawn has each arc drawn whose entity is, and a
  // label of an arc stands only beside its line.
  bool first = true;
  for (const BdObjectKey& d : exp_related(&model(), attr_of("repres_quills", "les_diagramme"))) {
    uint32_t diagram = bd_key_handle(&d);
    bool everything = first;
    first = false;
    for (const BdObjectKey& r : exp_related(&model(), attr_of("repres_quills", "les_association"))) {
      std::vector<BdObjectKey> arcs = exp_related(&r, attr_of("association", "les_arc"));
      // A relationship without arcs starts as false; otherwise the loop would leave it true and
      // demand that it be drawn.
      bool ends_drawn = !arcs.empty();
      for (const BdObjectKey& a : arcs) ends_drawn = ends_drawn && on(link_of(a, "arc", "le_entite"), diagram);
      if (!on(r, diagram)) {
        if (everything && ends_drawn)
          fault("relationship " + name_of(r) + " is not drawn on diagram " + handle(d) + " where its entities are");
        continue;
      }
      // If Owns is drawn where Person is and Car is not, Person's arc must be there and Car's may
      // be absent.
      for (const BdObjectKey& a : arcs)
        if (on(link_of(a, "arc", "le_entite"), diagram) && !on(a, diagram))
          fault("arc " + name_of(a) + " of " + name_of(r) + " is not drawn on diagram " + handle(d));
    }
  }
  for (const char* labels : {"les_rg_conn", "les_rg_libelle"}) {
    // Skips the four characters "les_", so "les_rg_conn" gives the class name "rg_conn".
    const char* kind = labels + 4;
    for (const BdObjectKey& label : exp_related(&model(), attr_of("repres_quills", labels))) {
      BdObjectKey arc = link_of(label, kind, "le_arc"), diagram = diagram_of(label);
      if (exp_live(&arc) && exp_live(&diagram) && !on(arc, bd_key_handle(&diagram)))
        fault(std::string(kind) + " " + handle(label) + " of arc " + name_of(arc) + " stands where its line is not");
    }
  }
  return out;
}

}  // namespace exp_test
