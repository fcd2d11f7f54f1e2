// trigger: the change walk over a log, and the change triggers it feeds.
//
// The change walk visits the objects of a log (the sub-log during the commit,
// the undo log otherwise), most recently chained first, and for each the
// attributes that changed, exposing them through one shared record, BdChange
// (a link held in slots on both sides counts as a changed attribute of each
// side, its pair naming the first object now and before).
// Triggers are subscriptions (a flags word that is also the event mask, a
// callback, optional class, attribute and path lists, user data) registered
// in the watcher blocks of the classes and attributes they watch: a first-pass
// block, dispatched during the commit (whose own changes are walked in turn),
// and a second-pass block, dispatched after the commit, undo and redo. Only
// the watcher blocks of changed classes and attributes are read, never the
// list of all triggers. A trigger removed from within its own callback stays
// allocated, disabled, until the dispatch lets it go. Start with
// bd_trigger_add and bd_trigger_dispatch.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Trigger flags and event bits.
constexpr uint16_t BD_TRG_CREATED = 0x0001;
constexpr uint16_t BD_TRG_DELETED = 0x0002;
constexpr uint16_t BD_TRG_MODIFIED = 0x0004;
constexpr uint16_t BD_TRG_ATTRIBUTE = 0x0008;
constexpr uint16_t BD_TRG_PATH_EQUALS = 0x0010;
constexpr uint16_t BD_TRG_PATH_OUTPUT = 0x0020;
constexpr uint16_t BD_TRG_USER_DATA = 0x0040;
constexpr uint16_t BD_TRG_FIRST_PASS = 0x0080;
constexpr uint16_t BD_TRG_SECOND_PASS = 0x0100;
constexpr uint16_t BD_TRG_OF_CREATED = 0x0200;
constexpr uint16_t BD_TRG_OF_DELETED = 0x0400;
constexpr uint16_t BD_TRG_LOADING = 0x0800;
constexpr uint16_t BD_TRG_ON_ATTRIBUTES = 0x1000;
constexpr uint16_t BD_TRG_ON_CLASSES = 0x2000;
constexpr uint16_t BD_TRG_ATTR_LIST = 0x4000;
constexpr uint16_t BD_TRG_CLASS_LIST = 0x8000;
constexpr uint16_t BD_EVENT_OBJECT = 0xA000;     // object events: on classes, with a class list
constexpr uint16_t BD_EVENT_ATTRIBUTE = 0x5000;  // attribute events: on attributes, with a list

// Change kinds of an object in a walk.
constexpr uint16_t BD_CHANGE_CREATED = 0;
constexpr uint16_t BD_CHANGE_DELETED = 1;
constexpr uint16_t BD_CHANGE_MODIFIED = 3;

// The shared change record.
struct BdChange {
  BdObjectKey object;
  const MetaClassRecord* cls;
  uint16_t status;                      // BD_CHANGE_*
  const MetaAttributeRecord* attribute;  // at the attribute walk's position
  BdValueRoom pair;                     // change kind in pair.change, then both halves
  BdValue* pair_ref;                    // &pair
};

// What a callback receives.
struct BdTriggerEvent {
  MmHandle trigger;
  BdChange* change;
  uint16_t kind;                         // the object's status: BD_CHANGE_*
  const MetaClassRecord* cls;
  const MetaAttributeRecord* attribute;  // null for object events
  BdValue* pair;                         // attribute events: the change's value pair
  uint16_t event;
  void* user_data;                       // null when none
};
using BdTriggerFn = void (*)(BdTriggerEvent* event);

// The walk (one at a time; the attribute walk runs inside it).
BdChange* bd_changes_begin();
uint16_t bd_changes_next();   // 1 on a further object
void bd_changes_end();        // 256 when a walk of the commit stops before its end
void bd_change_attrs_begin();
uint16_t bd_change_attrs_next();  // 1 on a further changed attribute
void bd_change_attrs_end();
// The value pair of any stored attribute of the visited object; its null flag.
uint16_t bd_change_attr_read(const MetaAttributeRecord* attr, BdValue* out);
void bd_changes_keep();       // the running walk neither re-indexes nor empties the sub-log
// Internal: unlocks the visited object and forgets the position; marks the
// walk inactive (a reset).
void bd_changes_release();
void bd_changes_abandon();

// Registering. The lists and data that the flags announce, in this order:
// classes (BD_TRG_CLASS_LIST), attributes (BD_TRG_ATTR_LIST), the path
// (BD_TRG_PATH_EQUALS or _OUTPUT: link attributes, then the value compared
// with, or written with, the path's end), user data (BD_TRG_USER_DATA).
struct BdTriggerLists {
  const MetaClassRecord* const* classes = nullptr;
  uint16_t class_count = 0;
  const MetaAttributeRecord* const* attributes = nullptr;
  uint16_t attr_count = 0;
  const MetaAttributeRecord* const* path = nullptr;
  uint16_t path_count = 0;
  BdValue* path_value = nullptr;
  const void* data = nullptr;
  uint16_t data_size = 0;
};
MmHandle bd_trigger_add(uint16_t flags, BdTriggerFn callback, const BdTriggerLists& lists);
void bd_trigger_remove(MmHandle trigger);
// Replaces the user data (what = BD_TRG_PATH_OUTPUT); any other what does nothing.
void bd_trigger_add_data(MmHandle trigger, uint16_t what, uint16_t size, const void* data);

// The dispatcher: the commit's trigger pass and (stacked on slot 33) the notification.
void bd_trigger_dispatch();
// The running dispatch, a number no other dispatch of the process had; 0
// when none runs. What a callback learns of the model stays true for the
// rest of its pass when the pass's callbacks never change it.
uint32_t bd_trigger_pass();

// The module (stage 1 of the database's start).
void bd_trigger_module_init();
void bd_trigger_module_term();
