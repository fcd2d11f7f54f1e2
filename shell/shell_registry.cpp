#include "shell/shell_registry.h"

#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "schema/meta_codes.h"
#include "screens/ecran.h"
#include "shell/mdoc_view.h"
#include "shell/shell_hooks.h"
#include "shell/shell_services.h"

// The mapping, by number. A number binds the function that bears its name in
// the compiled routine table, with these exceptions: names that share one
// function, and names with no function at all.
//
// | numbers                                     | family        | bound to                          |
// |---------------------------------------------|---------------|-----------------------------------|
// | 4-50, 56-60, 65, 66, 73-80                  | type          | the object database's routines    |
// | 67-72 (HM_HIERAR)                           | type          | the text routines; 68 the display |
// | 62, 64                                      | screen action | none, by design                   |
// | 0-3, 51-55, 61, 63, 81, 82, 104, 105, 109, 110 | screen action | the screen engine (ecran_routine) |
// | 83, 125                                     | page          | ecran_page_exec                   |
// | 86-90, 98, 119-124                          | page          | the screen engine (ecran_routine) |
// | 91-97, 99-103, 107, 108, 111, 112           | to-text       | the screen engine (ecran_routine) |
// | 127, 131, 134, 138-140, 142, 146-148, 150-153, 156-159, 161-163, 166, 169, 170, 172-174, 176, 177 | behaviour | none, by design |
// | 84, 85, 106                                 | page          | the data structure screens (the model's) |
// | 113-118                                     | page          | p210ent_lie_exec (here)           |
// | 126                                         | page          | the screen engine (ecran_routine) |
// | 160                                         | behaviour     | the screen engine (ecran_routine) |
// | 93                                          | to-text       | a hierarchical name's display (the model's) |
// | 132, 133, 135-137, 141, 143, 149, 154, 155, 175, 178-180 | behaviour | the model semantics (mod_class_behaviour) |
// | 128-130, 144, 145, 164, 165, 167, 168, 171 | behaviour | the diagram's classes (diag_class_behaviour) |
//
// Shared functions: 25 > 24's routine and the
// like are the database's own (bd_value_routine); 101 > 96, 103 > 94,
// 107 > 100, 108 > 99, 90 > 88, 113-118 > 113, 125 > 83.

namespace {

struct Range {
  uint16_t first, last;
  ShellRoutineFamily family;
  ShellRoutineState state;
};

constexpr Range kRanges[] = {
    {0, 3, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {4, 50, SHELL_FAMILY_TYPE, SHELL_ROUTINE_BOUND},
    {51, 52, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {53, 53, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {54, 55, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {56, 60, SHELL_FAMILY_TYPE, SHELL_ROUTINE_BOUND},
    {61, 61, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {62, 62, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_NONE},
    {63, 63, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {64, 64, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_NONE},
    {65, 66, SHELL_FAMILY_TYPE, SHELL_ROUTINE_BOUND},
    {67, 72, SHELL_FAMILY_TYPE, SHELL_ROUTINE_BOUND},
    {73, 80, SHELL_FAMILY_TYPE, SHELL_ROUTINE_BOUND},
    {81, 82, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {83, 83, SHELL_FAMILY_PAGE, SHELL_ROUTINE_BOUND},
    {84, 85, SHELL_FAMILY_PAGE, SHELL_ROUTINE_PENDING},  // bound by the model semantics
    {86, 90, SHELL_FAMILY_PAGE, SHELL_ROUTINE_BOUND},
    {91, 97, SHELL_FAMILY_TO_TEXT, SHELL_ROUTINE_BOUND},
    {98, 98, SHELL_FAMILY_PAGE, SHELL_ROUTINE_BOUND},
    {99, 103, SHELL_FAMILY_TO_TEXT, SHELL_ROUTINE_BOUND},
    {104, 105, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {106, 106, SHELL_FAMILY_PAGE, SHELL_ROUTINE_PENDING},  // bound by the model semantics
    {107, 108, SHELL_FAMILY_TO_TEXT, SHELL_ROUTINE_BOUND},
    {109, 110, SHELL_FAMILY_SCREEN_ACTION, SHELL_ROUTINE_BOUND},
    {111, 112, SHELL_FAMILY_TO_TEXT, SHELL_ROUTINE_BOUND},
    {113, 118, SHELL_FAMILY_PAGE, SHELL_ROUTINE_BOUND},
    {119, 124, SHELL_FAMILY_PAGE, SHELL_ROUTINE_BOUND},
    {125, 125, SHELL_FAMILY_PAGE, SHELL_ROUTINE_BOUND},
    {126, 126, SHELL_FAMILY_PAGE, SHELL_ROUTINE_BOUND},
    {127, 159, SHELL_FAMILY_BEHAVIOUR, SHELL_ROUTINE_PENDING},
    {160, 160, SHELL_FAMILY_BEHAVIOUR, SHELL_ROUTINE_BOUND},
    {161, 180, SHELL_FAMILY_BEHAVIOUR, SHELL_ROUTINE_PENDING},
};

// The class behaviours that have no function (127 to 180).
constexpr uint16_t kBehavioursNone[] = {127, 131, 134, 138, 139, 140, 142, 146, 147, 148, 150, 151, 152,
                                        153, 156, 157, 158, 159, 161, 162, 163, 166, 169, 170, 172, 173,
                                        174, 176, 177};

const Range* range_of(uint16_t number) {
  for (const Range& r : kRanges)
    if (number >= r.first && number <= r.last) return &r;
  return nullptr;
}

// A hierarchical name is a text: it is read, checked, compared and matched
// as one (the CHAINE routines), and shown in the display form that the
// model semantics give (the stored text until they do).
constexpr uint16_t kStrToChaine = 19, kValidChaine = 42, kValidChaineCar = 32, kCmpChaine = 48, kLikeChaine = 49;

void hier_name_to_text(char* buffer, size_t size, const void* payload) {
  if (mod_hier_name_to_text)
    mod_hier_name_to_text(buffer, size, payload);
  else
    chaine_to_str(buffer, size, payload);
}

ResRoutine hierarchy_routine(uint16_t number) {
  switch (number) {
    case 67: return bd_value_routine(kStrToChaine);
    case 68: return reinterpret_cast<ResRoutine>(hier_name_to_text);
    case 69: return bd_value_routine(kValidChaine);
    case 70: return bd_value_routine(kValidChaineCar);
    case 71: return bd_value_routine(kCmpChaine);
    default: return bd_value_routine(kLikeChaine);
  }
}

ResRoutine family_none(ShellRoutineFamily family) {
  switch (family) {
    case SHELL_FAMILY_SCREEN_ACTION:
      return reinterpret_cast<ResRoutine>(static_cast<ShellScreenAction>(shell_routine_none));
    case SHELL_FAMILY_PAGE:
      return reinterpret_cast<ResRoutine>(static_cast<WinHandler>(shell_routine_none));
    case SHELL_FAMILY_TO_TEXT:
      return reinterpret_cast<ResRoutine>(static_cast<ValToText>(shell_routine_none));
    default:
      return reinterpret_cast<ResRoutine>(static_cast<ShellBehaviour>(shell_routine_none));
  }
}

}  // namespace

// The pages of what is linked to a component, a category, a common item or a
// domain name the model of the current base in their title.
int16_t p210ent_lie_exec(pl::HWND window, WinEvent* event) {
  if (event->code != FM_CREER) return ecran_page_exec(window, event);
  const auto* request = static_cast<const EcranPageRequest*>(event->creer.params);
  auto* inst = request ? mm_deref_as<EcranInstance>(request->data.instance, 0) : nullptr;
  const MetaClassRecord* model_class = bd_class_by_name("repres_quills");
  if (inst && model_class) {
    BdObjectKey model{};
    model.null = 1;
    if (MdocView* view = mdoc_view_of_base(bd_base_current())) {
      model = view->repres_key;
      mdoc_view_release(view);
    }
    EcranList<EcranBlock> blocks = inst->screen->blocks();
    for (uint16_t b = 0; b < blocks.size(); ++b)
      if (blocks[b]->cls() == model_class && !model.null) ecran_block_set_occurrences(inst, blocks[b], 1, &model, 1);
  }
  return ecran_page_exec(window, event);
}

uint16_t shell_routine_none(void*, WinEvent*, void*, uint16_t) { return 0; }
int16_t shell_routine_none(pl::HWND, WinEvent*) { return 0; }
void shell_routine_none(char* buffer, size_t size, const void*) {
  if (buffer && size) buffer[0] = '\0';
}
uint16_t shell_routine_none(const BdObjectKey*, void*) { return 0; }

ShellRoutineState shell_routine_state(uint16_t number) {
  const Range* r = range_of(number);
  if (!r) return ShellRoutineState{};
  if (r->family == SHELL_FAMILY_BEHAVIOUR) {
    for (uint16_t n : kBehavioursNone)
      if (n == number) return SHELL_ROUTINE_NONE;
    if (mod_class_behaviour(number) || diag_class_behaviour(number)) return SHELL_ROUTINE_BOUND;
  }
  if (r->family == SHELL_FAMILY_PAGE && mod_page_routine && mod_page_routine(number)) return SHELL_ROUTINE_BOUND;
  return r->state;
}

ShellRoutineFamily shell_routine_family(uint16_t number) {
  const Range* r = range_of(number);
  return r ? r->family : ShellRoutineFamily{};
}

ResRoutine MetaRoutineRegistry(uint16_t number) {
  const Range* r = range_of(number);
  if (!r) return nullptr;
  if (r->family == SHELL_FAMILY_TYPE)
    return number >= 67 && number <= 72 ? hierarchy_routine(number) : bd_value_routine(number);
  if (number == 93) return reinterpret_cast<ResRoutine>(hier_name_to_text);
  if (r->family == SHELL_FAMILY_PAGE && mod_page_routine)
    if (ResRoutine own = mod_page_routine(number)) return own;
  // A page whose own routine is not written yet still gets the common page
  // work, which every page routine begins with.
  if (number >= META_ROUTINE_p210ent_lie_exec && number <= META_ROUTINE_p187attr_dom_exec)
    return reinterpret_cast<ResRoutine>(p210ent_lie_exec);
  if (r->family == SHELL_FAMILY_PAGE && (r->state != SHELL_ROUTINE_BOUND || number == 83 || number == 125))
    return reinterpret_cast<ResRoutine>(ecran_page_exec);
  if (r->family == SHELL_FAMILY_BEHAVIOUR) {
    if (ShellBehaviour f = mod_class_behaviour(number)) return reinterpret_cast<ResRoutine>(f);
    if (ShellBehaviour f = diag_class_behaviour(number)) return reinterpret_cast<ResRoutine>(f);
  }
  if (r->state == SHELL_ROUTINE_BOUND) return ecran_routine(number);
  return family_none(r->family);
}

ShellBehaviour shell_class_behaviour(const MetaClassRecord* cls) {
  const MetaRoutineRecord* r = cls ? cls->behaviour() : nullptr;
  ResRoutine f = r ? r->routine() : nullptr;
  return f ? reinterpret_cast<ShellBehaviour>(f) : static_cast<ShellBehaviour>(shell_routine_none);
}
