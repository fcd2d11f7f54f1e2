// mod: the model semantics' shared triggers, the class behaviours of the
// project dictionary, and the conversion of models of older releases.
//
// Every derived value of the dictionary is kept by a database trigger that
// runs inside the committing transaction: the creation and modification
// stamps, the uniform lengths and decimals that base types and domains force
// on what uses them, and the defaults of new occurrences. The behaviours
// (obj_<class>, one per class of the project dictionary) subscribe these
// triggers at the class start message and remove them at the class end
// message; between the two they answer the screen engine's questions about
// what may be done with an occurrence. Each write a trigger makes is a
// change of its own that the next trigger pass walks; a write of the value
// already held is no change, so the uniform forcing ends after one pass
// more. The files: mod_triggers.cpp (stamps, uniform values, owner codes,
// the may-attach check), mod_behaviours.cpp (the obj_ routines),
// mod_convert.cpp (older releases), mod_bind.cpp (what the shell calls).
// Start with mod_bind_shell and obj_domaine.
#pragma once

#include <cstdint>

#include "objectdb/trigger.h"
#include "objectdb/value.h"

struct MdocConvHook;
struct BdViolation;

// Messages of a class behaviour (the first 16-bit word of the record).
constexpr uint16_t MOD_MSG_CLASS_INIT = 1;
constexpr uint16_t MOD_MSG_CLASS_TERM = 2;
constexpr uint16_t MOD_MSG_OPEN = 13;
constexpr uint16_t MOD_MSG_ALLOWED_ACTIONS = 100;
constexpr uint16_t MOD_MSG_MAY_ATTACH = 101;
constexpr uint16_t MOD_MSG_PAGE_CHECK = 102;

// Texts.
constexpr uint16_t MOD_STRING_QUILLSTAR_LINK = 8020;     // "You cannot link to a QUILLSTAR occurrence!"
constexpr uint16_t MOD_STRING_STRUCTURE_CATEGORY = 8025;
constexpr uint16_t MOD_LIST_PROJECT_NAME = 8000;         // entry 0: "Project"
constexpr uint16_t MOD_VIOLATION_QUILLSTAR = 8020;       // violation code of a product-owned link

// The owner code of the project-level classes.
constexpr const char* MOD_OWNER_PROJECT = "VKP";

// What the shell calls: binds the behaviours and the conversion hook.
void mod_bind_shell();
// The behaviour bound to a routine number of the class table, null when the
// model semantics have none for it.
using ModBehaviour = uint16_t (*)(const BdObjectKey* object, void* message);
ModBehaviour mod_behaviour(uint16_t number);

// Trigger callbacks shared by the behaviours.
void mod_stamp_creation_dates(BdTriggerEvent* event);
void mod_stamp_modification_date(BdTriggerEvent* event);
void mod_uniform_from_domain(BdTriggerEvent* event);
void mod_uniform_from_base_type(BdTriggerEvent* event);

// Shared routines.
// Rewrites the owner code of every link attribute of the loaded
// meta-dictionary: "VKP" only for links between two different "VKP" classes.
void mod_set_link_owner_codes();
// The domaine-side roles of the links from domaine to many occurrences of a
// class with a longueur, except caract; built once per schema.
uint16_t mod_domain_dependent_roles(const MetaAttributeRecord* const** out);
// The answer of the may-attach message: 1 (refused, after STRING 8020) when
// the block may not link and the product program finds the occurrence.
uint16_t dict_may_attach_check(MmHandle program, void* message, const BdObjectKey* occurrence);
// An alert with no title, the stop icon and OK.
void dict_alert_string(uint16_t id);
// The text of the violations recorded here: the STRING of the code.
void dict_violation_text(const BdViolation* v, char* text, uint16_t size, uint16_t flag);

// The behaviours of the project dictionary's classes.
uint16_t obj_projet(const BdObjectKey* object, void* message);
uint16_t obj_type_base(const BdObjectKey* object, void* message);
uint16_t obj_domaine(const BdObjectKey* object, void* message);
uint16_t obj_valeur_dom(const BdObjectKey* object, void* message);
uint16_t obj_item_commun(const BdObjectKey* object, void* message);
uint16_t obj_structure(const BdObjectKey* object, void* message);
uint16_t obj_caracter_cplt(const BdObjectKey* object, void* message);
uint16_t obj_val_car_cplt(const BdObjectKey* object, void* message);
uint16_t obj_correspond(const BdObjectKey* object, void* message);
uint16_t obj_categ_corresp(const BdObjectKey* object, void* message);
uint16_t obj_represent(const BdObjectKey* object, void* message);
uint16_t obj_composante(const BdObjectKey* object, void* message);
uint16_t obj_categ_comp(const BdObjectKey* object, void* message);
uint16_t obj_caract(const BdObjectKey* object, void* message);

// Conversion of older releases (the model document kind's hook).
// The Expert's recomputation of its derived fields, armed for the commit
// that ends a converted load; null until the Expert sets it.
extern void (*mod_correct_fields_hook)();
// Kind 1 before the load, kind 2 after it; 1 when it acted.
uint16_t mod_convert_21_model(uint16_t kind, MdocConvHook* record);
