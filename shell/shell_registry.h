// shell_registry: the routine registry, from the routine numbers that the
// compiled tables name to the functions of the program.
//
// The value types, the screens and the classes of the compiled tables name
// their behaviour by routine number (0 to 180, table 24). The loader of the
// tables calls MetaRoutineRegistry once for every such field. Every number
// resolves: to its function when the program has one, and otherwise to
// shell_routine_none of the routine's family, which answers 0 to anything;
// shell_routine_state says which of the two holds and why. Numbers above 180
// give a null routine. The table in shell_registry.cpp is the mapping; read
// it first.
#pragma once

#include <cstdint>

#include "foundation/res_image.h"
#include "foundation/val.h"
#include "objectdb/value.h"
#include "windowing/win.h"

constexpr uint16_t SHELL_ROUTINE_MAX = 180;

// The families of routines and the shape each is called with.
enum ShellRoutineFamily : uint8_t {
  SHELL_FAMILY_TYPE = 1,       // the value-type routines (the object database's)
  SHELL_FAMILY_SCREEN_ACTION,  // screen actions: instance, event, target, phase
  SHELL_FAMILY_PAGE,           // screen pages: a window handler
  SHELL_FAMILY_TO_TEXT,        // list and title texts of the screens
  SHELL_FAMILY_BEHAVIOUR,      // class behaviours: the occurrence, a message
};
using ShellScreenAction = uint16_t (*)(void* instance, WinEvent* event, void* target, uint16_t phase);
using ShellBehaviour = uint16_t (*)(const BdObjectKey* object, void* message);

// What binds a number.
enum ShellRoutineState : uint8_t {
  SHELL_ROUTINE_BOUND = 1,    // a function of the program
  SHELL_ROUTINE_NONE,         // none by design: shell_routine_none
  SHELL_ROUTINE_PENDING,      // its part of the program is not built yet: shell_routine_none
};

// The registry.
ResRoutine MetaRoutineRegistry(uint16_t number);  // null above 180
ShellRoutineState shell_routine_state(uint16_t number);  // 0 above 180
ShellRoutineFamily shell_routine_family(uint16_t number);  // 0 above 180

// The routine of no function, one per family's shape: each answers 0 (the
// value-type routines of no function are the registry's own, of their shapes).
uint16_t shell_routine_none(void* instance, WinEvent* event, void* target, uint16_t phase);
int16_t shell_routine_none(pl::HWND window, WinEvent* event);
void shell_routine_none(char* buffer, size_t size, const void* payload);
uint16_t shell_routine_none(const BdObjectKey* object, void* message);

// The page routine of the six pages of links (routines 113 to 118): at its
// creation every block of the model's class shows the model of the current
// base's first view; then the standard handling.
int16_t p210ent_lie_exec(pl::HWND window, WinEvent* event);

// A class's behaviour, as bound (shell_routine_none for a class without one).
ShellBehaviour shell_class_behaviour(const MetaClassRecord* cls);
