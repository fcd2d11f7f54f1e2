// exp: the Expert's frame: its start, its shared state and tables, the
// schema it works on, and the dispatcher of the Expert menu.
//
// The Expert keeps derived counters and flags of a model's entities,
// relationships, attributes, arcs and words current in every commit (its
// triggers, exp_fields.cpp and exp_words.cpp), checks and repairs them
// (exp_validate.h), verifies the integrity of a model (exp_verify.h), and
// talks to the user through a few dialogs of one look (exp_dialog.h) with
// texts built by its string toolkit (exp_str.h). Everything here lives from
// exp_start to the end of the program and nothing of it is saved; the
// triggers watch classes of the schema, so they serve every base opened
// later. The shell reaches the Expert only through its hooks, which
// exp_bind_shell sets. Start with exp_start and the trigger table in
// exp_module.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "platform/types.h"

struct MdocView;
struct WinEvent;

// Resources.
constexpr uint16_t EXP_STRING_LANGUAGE = 25040;   // "2" English, anything else French
constexpr uint16_t EXP_LANGUAGE_ENGLISH = 2;
constexpr uint16_t EXP_LIST_DEFAULT_NAMES = 20002;  // "E-", "R-", "Arc-"
constexpr uint16_t EXP_LIST_DESCRIPTORS = 25002;  // the descriptor words
constexpr uint16_t EXP_LIST_ARTICLES = 25525;     // the article and linking words
constexpr uint16_t EXP_LIST_BANNERS = 25531;      // the banners of the Expert's dialogs
constexpr uint16_t EXP_LIST_IDENTIFIER = 25550;   // the invalid-identifier messages
constexpr uint16_t EXP_LIST_WORDS = 25916;        // item 7: "identifier"
constexpr uint16_t EXP_LIST_VIOLATIONS = 25950;   // the texts of the Expert's violations

// Expert menu commands: Expert Mode.
constexpr uint16_t EXP_CMD_MODE = 2049;
constexpr uint16_t EXP_EXPERT_POPUP = 0x800;  // the high byte that finds the Expert popup

// Limits.
constexpr uint16_t EXP_MESSAGE_MAX = 240;      // characters of one formatted message
constexpr uint16_t EXP_DESCRIPTOR_TEXT = 240;  // bytes of one descriptor word

// The classes and attributes the Expert reads and writes, found by name
// when the Expert starts.
struct ExpSchema {
  const MetaClassRecord *c_ent_ass, *c_entite, *c_association, *c_attribut, *c_arc, *c_mot, *c_mot_attr,
      *c_abreviation, *c_repres_quills, *c_projet, *c_structure, *c_sous_struct, *c_struct_ext;
  struct {
    const MetaAttributeRecord *nom, *le_role, *type_role, *les_attribut, *le_mot, *nb_attr, *dimension, *nb_arc_uo,
        *nb_ident, *nb_attr_ident, *id_valide, *id_verifie, *nom_calcule, *est_detruit, *nom_montre, *les_mot_attr,
        *le_repres_quills, *les_sous_struct;
  } ea;
  struct {
    const MetaAttributeRecord *le_ent_ass, *les_arc, *le_repres_quills;
  } ent, ass;
  struct {
    const MetaAttributeRecord *nom, *le_ent_ass, *code_ident, *code_alter1, *code_alter2, *null_poss, *repetitive,
        *stable, *analyse, *nom_signif, *nom_calcule, *role_calcule, *nom_role, *est_detruit;
  } att;
  struct {
    const MetaAttributeRecord *nom, *conn_min, *conn_max, *code_ident, *code_alter1, *code_alter2, *verbe,
        *nom_calcule, *est_detruit, *sta_conn_min, *sta_conn_max, *le_entite, *le_association, *le_repres_quills;
  } arc;
  struct {
    const MetaAttributeRecord *nom, *categorie, *utilise, *genre, *lie_ent_ass, *dem_entite, *lie_abrev, *dev_entite,
        *elide, *le_ent_ass, *les_mot_attr, *les_abreviation, *le_repres_quills;
  } mot;
  struct {
    const MetaAttributeRecord *le_mot, *prefixe, *suffixe;
  } mot_attr;
  struct {
    const MetaAttributeRecord *le_mot;
  } abrev;
  struct {
    const MetaAttributeRecord *s_mode, *est_diagramme, *les_ent_ass, *les_entite, *les_association, *les_arc,
        *les_mot;
  } rq;
  struct {
    const MetaAttributeRecord *les_repres_quills;
  } projet;
  struct {
    const MetaAttributeRecord *le_ent_ass;
  } structure;
  struct {
    const MetaAttributeRecord *le_ent_ass, *le_structure;
  } sous_struct;
};
extern ExpSchema exp_schema;

// The little words of the language: a code and its text.
struct ExpLittleWord {
  uint16_t code;
  const char* text;
};

// The shared state.
extern pl::HWND exp_frame_window;
extern uint16_t exp_language;
extern const ExpLittleWord* exp_little_words;
extern uint16_t exp_little_word_count;   // 14 English, 21 French
extern const char* const* exp_identifier_words;  // six words, ranks 0 to 5
extern uint16_t exp_show_normalize_steps;
extern uint16_t exp_stop_requested;
extern uint16_t exp_batch_running;
extern uint16_t exp_connectivity_trigger_off;
extern MmHandle exp_descriptor_words;    // paged array of 240-byte texts, list 25002 in order
extern std::string exp_identifier_suffix;  // list 25916 item 7
extern MmHandle exp_attr_created_trigger;  // the subscription of the attribute-creation check

// The flags the shell keeps from the Expert Mode of the shown model: 1 when
// it is on (warnings shown), and its opposite.
uint16_t exp_trigger_warnings();
uint16_t exp_mode_off();
// Removes (0) or registers again (1) the check that refuses identifying
// attributes of relationships.
void exp_relationship_identifier_check(uint16_t on);

// Start. The shell's hooks exp_module_init, exp_menu_command and
// exp_verify_integrity carry exp_start, exp_menu_dispatch and
// exp_verify_command (exp_bind_shell sets them).
void exp_start();   // raises 1282 for a missing text, and memory errors
void exp_init_globals();
void exp_schema_load();   // raises 256 when the schema lacks a class or attribute the Expert uses
// An attribute of a class by its name; raises 256 when the class has none.
const MetaAttributeRecord* exp_attr(const MetaClassRecord* c, const char* name);
void exp_set_language(uint16_t language);  // chooses the word tables
// Sets the shell's hooks to the Expert's entries, the operations the data
// structure processing borrows, and the conversions (exp_convert.h).
void exp_bind_shell();
void exp_bind_structure_processing();
// The routine that registers the hidden command set; the developer tools,
// built after the Expert, set it (the default registers nothing).
using ExpKeySeqRoutine = void (*)(uint16_t number);
extern uint32_t (*exp_keyseq_register_hook)(const char* name, ExpKeySeqRoutine routine,
                                            std::initializer_list<char*> sequences);

// The menu.
// 1 when the command is the Expert's (it ran), 0 to let it go on. Raises
// what the command raised, with the menu bar enabled again.
uint16_t exp_menu_dispatch(MdocView* view, uint16_t id);
// Expert Mode of the view's model: the opposite of the item's check, one
// undoable step.
void exp_toggle_mode(MdocView* view);

// Words of the language.
const char* exp_article_text(uint16_t item);  // an item of the article list, empty beyond it
uint16_t exp_little_word_code(const char* text, uint16_t* code);  // 1 found
std::string exp_little_word_text(uint16_t code);                  // empty when none
uint16_t exp_identifier_word_in(const char* text);
std::vector<std::string> exp_descriptor_list();  // the descriptor words, in list order
uint16_t exp_identifier_word_rank(const char* text, uint16_t* rank);

// Reading and writing the model (each write its own transaction, nested in
// the caller's or in the commit that runs the triggers).
uint16_t exp_bool(const BdValue* object, const MetaAttributeRecord* attr);
uint32_t exp_number(const BdValue* object, const MetaAttributeRecord* attr, uint16_t* present = nullptr);
std::string exp_text(const BdValue* object, const MetaAttributeRecord* attr);
BdObjectKey exp_link(const BdValue* object, const MetaAttributeRecord* attr);
uint16_t exp_is_null(const BdValue* object, const MetaAttributeRecord* attr);
void exp_write_bool(const BdValue* object, const MetaAttributeRecord* attr, uint16_t value);
void exp_write_number(const BdValue* object, const MetaAttributeRecord* attr, uint32_t value);
void exp_write_text(const BdValue* object, const MetaAttributeRecord* attr, const char* text);
void exp_write_link(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* target);
uint16_t exp_live(const BdValue* key);  // 1 for a key that names a live object
uint32_t exp_count(const BdValue* object, const MetaAttributeRecord* link);
// The objects a link reaches, in its order (a copy: the caller may change the link).
std::vector<BdObjectKey> exp_related(const BdValue* object, const MetaAttributeRecord* link);
// The first object a link reaches whose text attribute equals the name,
// case and accents ignored; a null key for none. Inside an index scope or a
// trigger pass a long list is looked up through its index (exp_index.h).
BdObjectKey exp_find_named(const BdValue* object, const MetaAttributeRecord* link, const MetaAttributeRecord* name_attr,
                           const std::string& name);
// Every such object in the link's order, or the first only.
std::vector<BdObjectKey> exp_find_all_named(const BdValue* object, const MetaAttributeRecord* link,
                                            const MetaAttributeRecord* name_attr, const std::string& name,
                                            bool first_only = false);
// The ent_ass of an entite or association (a null key for none).
BdObjectKey exp_ent_ass_of_role(const BdValue* role);
// The role's les_arc for an ent_ass: its entite's or its association's.
const MetaAttributeRecord* exp_role_arcs(const BdValue* role);
// 1 when the ent_ass is a relationship.
uint16_t exp_is_relationship(const BdValue* ent_ass);
// 1 when an arc's connectivities are both "1".
uint16_t exp_arc_is_one_one(const BdValue* arc);
uint16_t exp_text_is_one(const std::string& text);
// The id of a list or dialog in the Expert's language: French texts lie
// 30000 ids after the English ones.
constexpr uint16_t EXP_FRENCH_OFFSET = 30000;
uint16_t exp_text_id(uint16_t id);
// One text of a type-2000 list, in the Expert's language.
std::string exp_list_text(uint16_t list, uint16_t item);
// A whole type-3000 text, in the Expert's language.
std::string exp_text_resource(uint16_t id);

// Creating objects: one transaction (nested in the caller's) that adds an
// object and writes each pair; answers the new key.
struct ExpAttrValue {
  const MetaAttributeRecord* attribute;
  const BdValue* value;
};
BdObjectKey exp_insert_object(const MetaClassRecord* cls, std::initializer_list<ExpAttrValue> pairs);
// Typed values for exp_insert_object.
BdValueRoom exp_bool_value(uint16_t b);
BdValueRoom exp_number_value(const MetaAttributeRecord* attr, uint32_t n);
BdValueRoom exp_text_value(const MetaAttributeRecord* attr, const char* text);  // the write takes its block
BdObjectKey exp_key_value(const BdValue* key);
