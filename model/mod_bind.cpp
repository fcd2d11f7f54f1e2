// What the shell reaches of the model semantics: the behaviours by routine
// number and the model document kind's conversion hook.

#include "diagram/rg_symbol.h"
#include "model/dict_tools.h"
#include "model/dict_struct.h"
#include "model/dict_struct_screen.h"
#include "model/mod.h"
#include "model/mod_service.h"
#include "screens/ecran_action.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"

namespace {

struct Bound {
  uint16_t number;
  ModBehaviour behaviour;
};

// The routine numbers of the class table (routines.def) that this
// subsystem answers.
constexpr Bound kBehaviours[] = {
    {132, obj_caract},        {133, obj_caracter_cplt}, {135, obj_categ_comp},   {136, obj_categ_corresp},
    {137, obj_composante},    {141, obj_correspond},    {143, obj_domaine},      {149, obj_item_commun},
    {154, obj_projet},        {155, obj_represent},     {175, obj_structure},    {178, obj_type_base},
    {179, obj_valeur_dom},    {180, obj_val_car_cplt},
};

// The dictionary tools, on the project and the model of the view.
uint16_t menu_command(MdocView* view, uint16_t id) {
  ShellBaseScope scope(view->base);
  return dict_tools_command(view->window, &view->project_key, &view->repres_key, id);
}

}  // namespace

ModBehaviour mod_behaviour(uint16_t number) {
  for (const Bound& b : kBehaviours)
    if (b.number == number) return b.behaviour;
  return nullptr;
}

void mod_bind_shell() {
  mod_class_behaviour = mod_behaviour;
  mod_menu_command = menu_command;
  mod_page_routine = dict_page_routine;
  ecran_member_checks = dict_member_checks;
  ecran_member_store = dict_member_store;
  mod_hier_name_to_text = dict_hier_name_value_text;
  diag_stamp_creation_hook = mod_stamp_creation_dates;
  diag_stamp_modification_hook = mod_stamp_modification_date;
  diag_uniform_from_domain_hook = mod_uniform_from_domain;
  if (mdoc_module_desc.conv_hook) mdoc_module_desc.conv_hook->hook = mod_convert_21_model;
  mod_service_install();
}
