// service: the 38 replaceable services of the object database.
//
// The database calls its basic operations (create, delete, read and write an
// attribute, match and copy values, the steps of a transaction, opening and
// closing a base) through one global handler variable per service,
// bd_service<slot>. A module that adds behaviour installs its handler with
// bd_hook_install, receives the handler it displaced in its own "previous"
// variable and calls it from its handler, so that handlers run last-installed
// first down to the basic one. Each slot keeps the stack of its installed
// handlers (a paged array made at the first install) so that a handler can be
// removed from the middle: the installer above it then receives the handler
// below. Numbers 4 to 16, 18 to 24 and 26 have no handler variable; installing
// on them raises 256. The handler types are fixed per slot at compile time
// (BdServiceFn<slot>). Start with bd_hook_install.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/value.h"

// Service numbers.
enum BdServiceNumber : uint16_t {
  BD_SVC_CREATE = 0,
  BD_SVC_DELETE = 1,
  BD_SVC_READ = 2,
  BD_SVC_WRITE = 3,
  BD_SVC_LIKE = 17,
  BD_SVC_COPY = 25,
  BD_SVC_SPARE_1 = 27,
  BD_SVC_SPARE_2 = 28,
  BD_SVC_TRANS_BEGIN = 29,
  BD_SVC_COMMIT_CHECKS = 30,
  BD_SVC_UNDO = 31,
  BD_SVC_REDO = 32,
  BD_SVC_NOTIFY = 33,
  BD_SVC_LOG_CLEAR = 34,
  BD_SVC_RESET = 35,
  BD_SVC_BASE_OPEN = 36,
  BD_SVC_BASE_CLOSE = 37,
};
constexpr uint16_t BD_SERVICE_COUNT = 38;

// The handler type of each service.
using BdCreateFn = void (*)(BdValue* out, const MetaClassRecord* cls);
using BdDeleteFn = void (*)(const BdValue* object);
using BdReadFn = void (*)(const BdValue* object, const MetaAttributeRecord* attr, BdValue* out);
using BdWriteFn = void (*)(const BdValue* object, const MetaAttributeRecord* attr, BdValue* value);
using BdLikeFn = uint16_t (*)(const BdValue* value, const BdValue* pattern);
using BdCopyFn = void (*)(BdValue* out, const BdValue* value);
using BdStepFn = void (*)();
using BdOpenFn = MmHandle (*)(uint32_t schema);
using BdCloseFn = void (*)(MmHandle base);

template <uint16_t S> struct BdServiceDef { using Fn = BdStepFn; static constexpr bool exists = S >= 27 && S <= 35; };
template <> struct BdServiceDef<BD_SVC_CREATE> { using Fn = BdCreateFn; static constexpr bool exists = true; };
template <> struct BdServiceDef<BD_SVC_DELETE> { using Fn = BdDeleteFn; static constexpr bool exists = true; };
template <> struct BdServiceDef<BD_SVC_READ> { using Fn = BdReadFn; static constexpr bool exists = true; };
template <> struct BdServiceDef<BD_SVC_WRITE> { using Fn = BdWriteFn; static constexpr bool exists = true; };
template <> struct BdServiceDef<BD_SVC_LIKE> { using Fn = BdLikeFn; static constexpr bool exists = true; };
template <> struct BdServiceDef<BD_SVC_COPY> { using Fn = BdCopyFn; static constexpr bool exists = true; };
template <> struct BdServiceDef<BD_SVC_BASE_OPEN> { using Fn = BdOpenFn; static constexpr bool exists = true; };
template <> struct BdServiceDef<BD_SVC_BASE_CLOSE> { using Fn = BdCloseFn; static constexpr bool exists = true; };

template <uint16_t S>
using BdServiceFn = typename BdServiceDef<S>::Fn;

// The handler variable of a service: callers call through it.
template <uint16_t S>
  requires BdServiceDef<S>::exists
inline BdServiceFn<S> bd_service = nullptr;

// One element of a slot's stack, bottom first.
using BdAnyHandler = void (*)();
struct BdHookEntry {
  BdAnyHandler handler;
  void* previous;    // the installer's previous variable (of the slot's type), or null
  uint16_t enabled;  // 1 at install
};

// Untyped forms, by slot number; the typed templates below are what callers use.
void bd_hook_install_any(uint16_t slot, BdAnyHandler handler, void* previous);  // 256 no variable
void bd_hook_remove_any(uint16_t slot, BdAnyHandler handler);   // 256 when it is not installed
void bd_hook_disable_any(uint16_t slot, BdAnyHandler handler);  // 256 when it is not installed
void bd_hook_enable_any(uint16_t slot, BdAnyHandler handler);   // 256 when it is not installed
// The position of the lowest element holding the handler, the count when
// absent; the stack's handle and count go to the outs. Raises 256 when the
// slot never had a handler installed.
uint32_t bd_hook_find_any(uint16_t slot, BdAnyHandler handler, MmHandle* stack, uint32_t* count);
// Forgets every stack and empties every handler variable (the store's end).
void bd_hooks_reset();

// Installing and removing handlers.
// Pushes the handler; *previous (when given) receives the handler it displaces;
// a null handler changes no variable.
template <uint16_t S>
void bd_hook_install(BdServiceFn<S> handler, BdServiceFn<S>* previous) {
  bd_hook_install_any(S, reinterpret_cast<BdAnyHandler>(handler), previous);
}
// Takes the handler's lowest element off; the handler below it moves up to
// the slot (when it was on top) or to the installer above.
template <uint16_t S>
void bd_hook_remove(BdServiceFn<S> handler) {
  bd_hook_remove_any(S, reinterpret_cast<BdAnyHandler>(handler));
}
// Skips the handler without removing it, and puts it back.
template <uint16_t S>
void bd_hook_disable(BdServiceFn<S> handler) {
  bd_hook_disable_any(S, reinterpret_cast<BdAnyHandler>(handler));
}
template <uint16_t S>
void bd_hook_enable(BdServiceFn<S> handler) {
  bd_hook_enable_any(S, reinterpret_cast<BdAnyHandler>(handler));
}
template <uint16_t S>
uint32_t bd_hook_find(BdServiceFn<S> handler, MmHandle* stack, uint32_t* count) {
  return bd_hook_find_any(S, reinterpret_cast<BdAnyHandler>(handler), stack, count);
}
