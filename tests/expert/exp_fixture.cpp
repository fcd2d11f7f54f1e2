#include "tests/expert/exp_fixture.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "expert/exp_analyze.h"
#include "expert/exp_validate.h"
#include "foundation/err.h"
#include "foundation/file.h"
#include "objectdb/meta.h"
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
std::function<void()> g_on_program;

void on_program_timer(pl::HWND hwnd, pl::UINT, pl::UINT id, pl::DWORD) {
  pl::KillTimer(hwnd, id);
  g_on_program();
}

}  // namespace

void ExpertProgram::run_on_program(std::function<void()> work) {
  g_on_program = std::move(work);
  pl::SetTimer(win_frame(), kProgramTimer, 1, on_program_timer);
  driver->advance(2);
  driver->settle();
}

void ExpertProgram::SetUp() {
  Program::SetUp();
  exp_bind_shell();
}

void ExpertProgram::TearDown() {
  scope_.reset();
  if (view_) mdoc_view_release(view_);
  view_ = nullptr;
  Program::TearDown();
}

void ExpertProgram::start_model() {
  start();
  view_ = mdoc_view_lock(mdoc_view_at(0));
  ASSERT_NE(view_, nullptr);
  scope_ = std::make_unique<ShellBaseScope>(view_->base);
}

void ExpertProgram::save_close_and_open(const char* name) {
  scope_.reset();
  mdoc_view_release(view_);
  view_ = nullptr;
  command(SHELL_CMD_SAVE);
  answer_file_dialog(name);
  command(SHELL_CMD_CLOSE);
  ASSERT_EQ(mdoc_view_count(), 0u);
  command(SHELL_CMD_OPEN);
  answer_file_dialog(name);
  view_ = mdoc_view_lock(mdoc_view_at(0));
  ASSERT_NE(view_, nullptr);
  scope_ = std::make_unique<ShellBaseScope>(view_->base);
  domain_ = item_ = BdObjectKey{};
}

ErrCode ExpertProgram::in_transaction(const std::function<void()>& f) {
  bd_trans_begin();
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
  if (!domain_.null && bd_key_handle(&domain_)) return;
  bd_trans_begin();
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
  dictionary();
  bd_trans_begin();
  BdObjectKey a = add("attribut");
  link(a, "attribut", "le_domaine", domain_);
  link(a, "attribut", "le_item_commun", item_);
  link(a, "attribut", "le_ent_ass", owner.ea);
  link(a, "attribut", "le_repres_quills", model());
  exp_write_text(&a, exp_schema.att.nom, name);
  exp_write_bool(&a, exp_schema.att.code_ident, identifier);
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
  do {
    letters.insert(letters.begin(), static_cast<char>('a' + k % 26));
    k /= 26;
  } while (k);
  return stem + letters;
}

Node ExpertProgram::generated_entity(uint32_t k) {
  std::string own = generated_name("Ord", k), customer = generated_name("Cus", k);
  Node e = entity(own.c_str());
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

void ExpertProgram::generated_model(uint32_t n) {
  dictionary();
  bd_trans_begin();
  for (uint32_t k = 0; k < n; ++k) generated_entity(k);
  ASSERT_EQ(commit(), 0);
}

void ExpertProgram::analyse_names() {
  run_on_program([this] { exp_analyze_names(view_, 0); });
  pl::PostMessage(pl::GetActiveWindow(), pl::WM_COMMAND, EXP_PROGRESS_OK, 0);
  driver->settle();
}

uint32_t ExpertProgram::validator_faults(const std::string& name) {
  StrmStream s;
  StrmData data;
  data.file = file_from_path((scratch + "/" + name).c_str());
  EXPECT_EQ(strm_open(s, STRM_KIND_FILE, FILE_MODE_WRITE, data, nullptr), STRM_OK);
  uint32_t n = exp_validate_write(s);
  strm_close(s, nullptr);
  return n;
}

std::string ExpertProgram::connectivities(const BdObjectKey& from, const BdObjectKey& to) {
  const ExpSchema& S = exp_schema;
  std::string out;
  BdObjectKey part = exp_link(&from, S.ea.le_role);
  for (const BdObjectKey& a : exp_related(&part, S.ent.les_arc)) {
    BdObjectKey rel = exp_link(&a, S.arc.le_association);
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
  pl::SendMessage(list, pl::LB_SETSEL, 0, -1);
  for (int r : rows) pl::SendMessage(list, pl::LB_SETSEL, 1, r);
  pl::PostMessage(dialog, pl::WM_COMMAND, id, pl::MAKELPARAM(list, pl::LBN_SELCHANGE));
  driver->settle();
}

std::string ExpertProgram::control_text(pl::HWND dialog, int id) {
  char text[1024] = "";
  pl::GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

std::string ExpertProgram::alert_text() const {
  pl::HWND w = pl::GetActiveWindow();
  if (!w || w == win_frame() || win_modal_depth() == 0) return "";
  DlgAlertBlock* b = nullptr;
  win_get_data(w, 0, sizeof b, &b);
  return b && b->text ? b->text : "";
}

std::string ExpertProgram::read(const std::string& name) const {
  std::ifstream in(scratch + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace exp_test
