// The Expert's operations that the data structure processing of the model
// semantics calls, handed over through its table of operations.

#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "expert/exp_names.h"
#include "expert/exp_relations.h"
#include "expert/exp_str.h"
#include "expert/exp_verify.h"
#include "model/dict_struct_process.h"
#include "objectdb/object.h"

// Fills the shared table in place, so it has to run before the structure processing calls through
// any of these entries. Most entries take the function as it is; the lambdas adapt those whose
// parameters or result type differ.
void exp_bind_structure_processing() {
  DictExpertOps& ops = dict_expert_ops;
  ops.find_ent_ass = exp_find_ent_ass_by_name;
  ops.unique_name = exp_unique_ent_ass_name;
  ops.create_relationship = exp_create_relationship;
  ops.create_arc = [](const BdValue* model, const BdValue* entity, const BdValue* relationship,
                      const char* minimum, const char* maximum, uint16_t identifier) {
    return exp_create_arc(model, entity, relationship, minimum, maximum, identifier, 0);
  };
  ops.init_ent_ass_fields = exp_init_ent_ass_fields;
  // The attribute is looked up once per object, since source and target may be of different
  // classes; the target's goes first, as exp_merge_notice expects.
  ops.merge_notice = [](const BdValue* source, const BdValue* target) {
    exp_merge_notice(source, target, bd_class_attr_by_name(bd_obj_class(target), "notice"),
                     bd_class_attr_by_name(bd_obj_class(source), "notice"));
  };
  ops.split_name = [](const std::string& name) {
    ExpSplitName split = exp_split_parenthesised_name(name);
    return DictSplitName{split.text, split.qualifier};
  };
  ops.fit = exp_str_fit;
  ops.trimmed = exp_str_trimmed_copy;
  ops.connectivity_value = exp_connectivity_value;
  // Sets both switches to the same value and answers the former batch flag.
  ops.set_batch = [](uint16_t on) {
    uint16_t previous = exp_batch_running;
    exp_batch_running = on;
    exp_connectivity_trigger_off = on;
    return previous;
  };
}
