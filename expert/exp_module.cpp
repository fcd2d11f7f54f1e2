// The Expert's start, its shared state, its trigger table and the dispatcher
// of its menu.

#include <cstring>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_convert.h"
#include "expert/exp_analyze.h"
#include "expert/exp_conn.h"
#include "expert/exp_depend.h"
#include "expert/exp_dialog.h"
#include "expert/exp_ident.h"
#include "expert/exp_index.h"
#include "expert/exp_normalize.h"
#include "expert/exp_str.h"
#include "expert/exp_triggers.h"
#include "expert/exp_validate.h"
#include "expert/exp_verify.h"
#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "objectdb/meta.h"
#include "objectdb/op.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_hooks.h"
#include "shell/shell_main.h"
#include "windowing/menu.h"
#include "windowing/win.h"

// Starts the Expert and routes its menu commands. exp_bind_shell only fills the shell's hooks; the
// work begins when the shell calls exp_start, which picks the language, loads the schema and the
// word lists, adjusts schema flags and then registers the triggers, in that order because each
// step reads what an earlier one set up. Commands later arrive at exp_menu_dispatch, which wraps
// the long ones in a greyed menu bar and a name index scope. The word lookups at the end read the
// tables chosen by exp_set_language.
pl::HWND exp_frame_window = 0;
uint16_t exp_language = 0;
const ExpLittleWord* exp_little_words = nullptr;
uint16_t exp_little_word_count = 0;
// Null until exp_set_language has run; exp_identifier_word_rank reads its six entries without a
// test, so the language must be set first.
const char* const* exp_identifier_words = nullptr;
uint16_t exp_show_normalize_steps = 0;
uint16_t exp_stop_requested = 0;
uint16_t exp_batch_running = 0;
uint16_t exp_connectivity_trigger_off = 0;
MmHandle exp_descriptor_words = 0;
std::string exp_identifier_suffix;
// Handle of the check that exp_relationship_identifier_check switches; 0 means that it is not
// registered.
MmHandle exp_attr_created_trigger = 0;
// The default does nothing and returns 0, so register_hidden_commands can call the hook without
// testing whether one was installed.
uint32_t (*exp_keyseq_register_hook)(const char*, ExpKeySeqRoutine, std::initializer_list<char*>) =
    [](const char*, ExpKeySeqRoutine, std::initializer_list<char*>) -> uint32_t { return 0; };

namespace {

// The little words, in the order they are tried.
const ExpLittleWord kEnglishLittleWords[] = {
    {1, "a"},   {2, "an"},     {3, "at"},  {4, "by"},   {5, "for"},   {6, "in"},   {7, "of"},
    {8, "on"},  {9, "which"},  {10, "who"}, {11, "whom"}, {12, "that"}, {13, "the"}, {14, "to"},
};
// The words are written without accents because the comparison drops them: the entry "a" also
// matches "à".
const ExpLittleWord kFrenchLittleWords[] = {
    {1, "un"},     {2, "une"},   {3, "au"},  {4, "par"},  {5, "pour"},  {6, "en"},     {7, "de"},
    {8, "sur"},    {9, "lequel"}, {10, "qui"}, {11, "que"}, {12, "laquelle"}, {13, "le"}, {14, "a"},
    {15, "du"},    {16, "d'"},   {17, "la"}, {18, "l'"},  {19, "dans"}, {20, "auquel"}, {21, "qu'"},
};
// The position in the table is the rank that exp_identifier_word_rank reports, so reordering the
// words changes its results. Both tables must keep kIdentifierWordCount entries.
const char* const kEnglishIdentifierWords[] = {"Id", "Identifier", "Key", "Number", "Code", "Name"};
const char* const kFrenchIdentifierWords[] = {"Id", "Identifiant", "Cle", "Numero", "Code", "Nom"};
constexpr uint16_t kIdentifierWordCount = 6;
constexpr uint16_t kIdentifierFrame = 100;  // characters of the framed copies compared

constexpr uint16_t kDescriptorsPerPage = 68;
constexpr uint16_t kDescriptorsGrowth = 4;
constexpr uint16_t kIdentifierSuffixItem = 7;
constexpr uint16_t kLanguageBuffer = 10;

// exp_article_text hands out pointers into these strings, which hold until exp_init_globals fills
// the list again.
std::vector<std::string> g_articles;

// The hidden command set: its arming sequence and one Ctrl+letter each for
// validate, correct and the normalisation steps; the texts are rewritten in
// place when they are registered.
char g_arm[] = "2q2w2q2z";
char g_validate[] = "2v";
char g_correct[] = "2k";
char g_steps[] = "2n";

// Attribute flags of the schema's records.
constexpr uint16_t kImportRequiredField = 92;
constexpr uint16_t kNoNullField = 96;

// Changes the loaded schema record in place, for every later reader of it. An unknown attribute
// raises BD_ERR_INVALID.
void set_flag(const char* cls, const char* attr, uint16_t field, uint32_t value) {
  MetaAttributeRecord* a = bd_class_attr_by_name(bd_class_by_name(cls), attr);
  if (!a) err_raise(BD_ERR_INVALID);
  // meta_field takes the field number as a template argument, so a run-time number needs one
  // branch for each field. Any number other than kImportRequiredField ends in the second branch; a
  // third flag would need a branch of its own.
  if (field == kImportRequiredField) a->field[meta_field<META_T_ATTRIBUTE, kImportRequiredField>()].number = value;
  else a->field[meta_field<META_T_ATTRIBUTE, kNoNullField>()].number = value;
}

// Imported abbreviations, external structures and word uses carry no key
// of their own in the transfer files; their names are what must be there.
void adjust_schema_flags() {
  for (const char* a : {"cle", "cle_repres_quills"}) set_flag("abreviation", a, kImportRequiredField, 0);
  for (const char* a : {"cle", "cle_projet", "numero"}) set_flag("struct_ext", a, kImportRequiredField, 0);
  for (const char* a : {"prefixe", "suffixe"}) set_flag("mot_attr", a, kImportRequiredField, 0);
  for (const char* a : {"pere_nom", "fils_nom", "categorie"}) set_flag("struct_ext", a, kImportRequiredField, 1);
  for (const char* a : {"prefixe", "suffixe"}) set_flag("mot_attr", a, kNoNullField, 0);
}

// The trigger table.
struct TriggerRow {
  uint16_t mask;
  BdTriggerFn callback;
  // The initializer lists do not own their elements, which live only as long as the row they were
  // written in; a row must not be copied and kept beyond that.
  std::initializer_list<const MetaClassRecord*> classes;
  std::initializer_list<const MetaAttributeRecord*> attributes;
};

MmHandle add_trigger(const TriggerRow& row) {
  std::vector<const MetaClassRecord*> classes(row.classes);
  std::vector<const MetaAttributeRecord*> attrs(row.attributes);
  BdTriggerLists l;
  // The mask decides which lists are handed over: a list in a row whose mask lacks the matching
  // bit is ignored.
  if (row.mask & BD_TRG_CLASS_LIST) {
    l.classes = classes.data();
    l.class_count = static_cast<uint16_t>(classes.size());
  }
  if (row.mask & BD_TRG_ATTR_LIST) {
    l.attributes = attrs.data();
    l.attr_count = static_cast<uint16_t>(attrs.size());
  }
  return bd_trigger_add(row.mask, row.callback, l);
}

// Zero-based position in the table of register_triggers. A row added or removed above it shifts
// the check, and this number must follow, or the handle of another trigger would be kept and later
// removed.
constexpr size_t kAttrCreatedRow = 19;

// The check that refuses identifying attributes of relationships, row
// kAttrCreatedRow of the table.
MmHandle add_relationship_identifier_check() {
  return add_trigger({0xA081, exp_on_relationship_attr_identifier, {exp_schema.c_attribut}, {}});
}

void register_triggers() {
  // The rows copy record pointers out of the schema, so exp_schema_load must have run before the
  // table is built.
  const ExpSchema& s = exp_schema;
  const TriggerRow rows[] = {
      {0xA881, exp_on_model_created, {s.c_repres_quills}, {}},
      {0xA881, exp_on_ent_ass_created, {s.c_ent_ass}, {}},
      {0xA082, exp_on_ent_ass_deleted, {s.c_ent_ass}, {}},
      {0xA881, exp_on_attribute_created, {s.c_attribut}, {}},
      {0x5088, exp_on_relationship_attr_meaningful, {}, {s.att.nom_signif}},
      {0x5688, exp_on_attribute_owner, {}, {s.att.le_ent_ass}},
      {0x5088, exp_on_ent_ass_renamed, {}, {s.ea.nom}},
      {0x5688, exp_on_arc_links, {}, {s.arc.le_entite, s.arc.le_association}},
      {0x5088, exp_on_arc_one_one, {}, {s.arc.conn_min, s.arc.conn_max}},
      {0x5088, exp_on_attribute_renamed, {}, {s.att.nom, s.att.nom_signif}},
      {0x5688, exp_on_identifier_flags, {}, {s.att.code_ident, s.att.code_alter1, s.att.code_alter2, s.arc.code_ident}},
      {0x5088, exp_on_word_named, {}, {s.mot.lie_ent_ass, s.mot.utilise}},
      {0x5488, exp_on_word_unused, {}, {s.mot.lie_abrev, s.mot.utilise}},
      {0x5288, exp_on_ent_ass_name_kind, {}, {s.ea.nom, s.ea.type_role}},
      {0x5288, exp_on_arc_name, {}, {s.arc.nom}},
      {0xA081, exp_on_arc_created, {s.c_arc}, {}},
      {0x5088, exp_on_arc_connectivity_status, {}, {s.arc.conn_min, s.arc.conn_max}},
      {0xA084, exp_on_arc_dependency_check, {s.c_arc}, {}},
      {0x5088, exp_on_substructure_owner, {}, {s.sous_struct.le_ent_ass}},
      {0xA081, exp_on_relationship_attr_identifier, {s.c_attribut}, {}},
      {0xA087, exp_on_arc_identifier_validity, {s.c_arc}, {}},
      {0xA107, exp_on_arc_identifier_warnings, {s.c_arc}, {}},
      {0xF489, exp_on_ent_ass_identifier, {s.c_ent_ass}, {s.ea.nb_attr_ident}},
      {0x5888, exp_on_mode_changed, {}, {s.rq.s_mode}},
      {0xA083, exp_on_arc_relationship_reset, {s.c_arc}, {}},
      {0xFA89, exp_on_word_properties, {s.c_mot}, {s.mot.nom}},
      {0x5288, exp_on_word_demand, {}, {s.mot.lie_ent_ass, s.ea.dimension, s.ea.nb_arc_uo, s.ea.nb_attr_ident}},
      {0x5288, exp_on_structure_owner, {}, {s.structure.le_ent_ass, s.sous_struct.le_structure, s.sous_struct.le_ent_ass}},
      {0xA083, exp_on_word_demand, {s.c_mot_attr}, {}},
      {0xF28B, exp_on_abbreviation, {s.c_abreviation}, {s.abrev.le_mot}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    MmHandle h = add_trigger(rows[i]);
    if (i == kAttrCreatedRow) exp_attr_created_trigger = h;
  }
}

void read_language() {
  char buffer[kLanguageBuffer];
  res_load_string(buffer, sizeof buffer, EXP_STRING_LANGUAGE);
  uint32_t n = 0;
  // Reads the leading digits only: "12x" gives 1, then 1 * 10 + 2 = 12, and a text without a
  // leading digit gives 0. The buffer holds nine digits at most, which cannot overflow 32 bits.
  for (const char* p = buffer; *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<uint32_t>(*p - '0');
  exp_set_language(static_cast<uint16_t>(n));
}

void register_hidden_commands() {
  // The null pointer ends the list of texts.
  exp_keyseq_register_hook("DEX", exp_hidden_command, {g_arm, g_validate, g_correct, g_steps, nullptr});
}

// Upper-cased, accent-free and framed by one blank each side, cut to the
// compared width.
std::string framed(const char* text) {
  char buffer[kIdentifierFrame + 1];
  // The size passed is two bytes short of the buffer, one for the blank in front and one for the
  // blank behind.
  coll_convert_copy(buffer + 1, sizeof buffer - 2, COLL_TO_UPPER | COLL_UNACCENT, text);
  // Must be set before strlen, which starts at this byte. For "Code" the buffer then holds "
  // CODE", n is 5, and the closing blank and the terminator go to positions 5 and 6.
  buffer[0] = ' ';
  size_t n = std::strlen(buffer);
  buffer[n] = ' ';
  buffer[n + 1] = '\0';
  return buffer;
}

}  // namespace

// Start.

void exp_set_language(uint16_t language) {
  // Every language other than English gets the French tables. Only the word tables switch here;
  // the articles, the suffix and the descriptors stay as exp_init_globals loaded them.
  exp_language = language;
  bool english = language == EXP_LANGUAGE_ENGLISH;
  exp_little_words = english ? kEnglishLittleWords : kFrenchLittleWords;
  exp_little_word_count = english ? std::size(kEnglishLittleWords) : std::size(kFrenchLittleWords);
  exp_identifier_words = english ? kEnglishIdentifierWords : kFrenchIdentifierWords;
}

void exp_init_globals() {
  exp_schema_load();
  uint16_t count = 0;
  res_list_count(&count, exp_text_id(EXP_LIST_ARTICLES));
  // Emptied first, so that a second call does not append the articles to the old ones.
  g_articles.clear();
  for (uint16_t i = 0; i < count; ++i) g_articles.push_back(exp_list_text(EXP_LIST_ARTICLES, i));
  exp_identifier_suffix = exp_list_text(EXP_LIST_WORDS, kIdentifierSuffixItem);
  res_list_count(&count, exp_text_id(EXP_LIST_DESCRIPTORS));
  arr_create(&exp_descriptor_words, 0, EXP_DESCRIPTOR_TEXT, kDescriptorsPerPage, kDescriptorsGrowth);
  for (uint16_t i = 0; i < count; ++i) {
    // Zeroed for each word, so that the bytes behind a short text are zeros and not what the
    // previous word left.
    char word[EXP_DESCRIPTOR_TEXT] = {};
    res_list_string(word, sizeof word, exp_text_id(EXP_LIST_DESCRIPTORS), i);
    arr_insert(exp_descriptor_words, ARR_END, word, 1);
  }
  exp_pool_create();
}

void exp_start() {
  exp_frame_window = win_find_kind(WIN_KIND_FRAME);
  read_language();  // first: it chooses the texts the vocabulary is loaded from
  exp_init_globals();
  adjust_schema_flags();
  register_triggers();
  register_hidden_commands();
  exp_show_normalize_steps = 0;
}

// Nothing of the Expert runs yet; the schema and the resources are first read when the shell calls
// exp_module_init.
void exp_bind_shell() {
  exp_module_init = exp_start;
  exp_menu_command = exp_menu_dispatch;
  exp_verify_integrity = exp_verify_command;
  exp_bind_structure_processing();
  exp_bind_conversions();
}

// Can be called repeatedly with the same value: the handle shows whether the check is there, so it
// is never registered twice or removed twice. Clearing the handle after the removal is what lets a
// later call add it again.
void exp_relationship_identifier_check(uint16_t on) {
  if (!on && exp_attr_created_trigger) {
    bd_trigger_remove(exp_attr_created_trigger);
    exp_attr_created_trigger = 0;
  } else if (on && !exp_attr_created_trigger) {
    exp_attr_created_trigger = add_relationship_identifier_check();
  }
}

uint16_t exp_trigger_warnings() { return exp_active_flag; }
uint16_t exp_mode_off() { return exp_off_flag; }

const char* exp_article_text(uint16_t item) {
  // An item beyond the loaded list gives an empty text, never null.
  return item < g_articles.size() ? g_articles[item].c_str() : "";
}

// The menu.

void exp_toggle_mode(MdocView* view) {
  pl::HMENU popup = shell_module_submenu(view->desc, EXP_EXPERT_POPUP);
  // The check mark in the menu, not the model, tells the present mode. Without the popup the mode
  // counts as off, and the command switches it on.
  uint16_t checked = popup && (menu_get_item_state(popup, EXP_CMD_MODE) & MENU_STATE_CHECKED);
  // This write is what the trigger table's exp_on_mode_changed row watches.
  exp_write_number(&view->repres_key, exp_schema.rq.s_mode, checked ? 0 : 1);
  shell_model_window_activated(view);
}

// Returns 1 for a command handled here and 0 for an id that is not the Expert's.
uint16_t exp_menu_dispatch(MdocView* view, uint16_t id) {
  // Purged on the way in as well as on the way out, because a command that raises an error never
  // reaches the purge at the end.
  exp_pool_purge();
  switch (id) {
    case EXP_CMD_MODE: exp_toggle_mode(view); break;
    case EXP_CMD_ANALYZE_NAMES:
    case EXP_CMD_NORMALIZE:
    case EXP_CMD_VERIFY_CONNECTIVITIES:
    case EXP_CMD_SEARCH_IDENTIFIERS:
    case EXP_CMD_VERIFY_IDENTIFIERS:
    case EXP_CMD_VERIFY_DEPENDENCIES: {
      exp_grey_menu_bar(0);
      // The error is held back until the menu bar is enabled again; raised directly, it would
      // leave the bar grey.
      ErrCode code = err_catch([&] {
        // Inside the caught block, so that the scope closes on success and on error alike, before
        // the error goes on.
        ExpIndexScope names;
        if (id == EXP_CMD_VERIFY_CONNECTIVITIES) exp_verify_connectivities(view);
        else if (id == EXP_CMD_SEARCH_IDENTIFIERS) exp_search_identifiers(view);
        else if (id == EXP_CMD_VERIFY_IDENTIFIERS) exp_verify_identifiers(view);
        else if (id == EXP_CMD_VERIFY_DEPENDENCIES) exp_verify_dependencies(view);
        else if (id == EXP_CMD_NORMALIZE) exp_normalize_model(view);
        else exp_analyze_names(view, 1);
      });
      exp_grey_menu_bar(1);
      if (code) err_raise(code);
      break;
    }
    default: return 0;
  }
  exp_pool_purge();
  return 1;
}

// Words of the language.

uint16_t exp_little_word_code(const char* text, uint16_t* code) {
  // The first match in table order wins, so "The" gives 13 in English. Without a match the
  // caller's code is left untouched.
  for (uint16_t i = 0; i < exp_little_word_count; ++i) {
    if (coll_compare(text, exp_little_words[i].text, COLL_TO_UPPER | COLL_UNACCENT, 0) == 0) {
      *code = exp_little_words[i].code;
      return 1;
    }
  }
  return 0;
}

// The result depends on the current language: 15 gives "du" in French and an empty text in
// English, whose codes end at 14.
std::string exp_little_word_text(uint16_t code) {
  for (uint16_t i = 0; i < exp_little_word_count; ++i)
    if (exp_little_words[i].code == code) return exp_little_words[i].text;
  return {};
}

// Table order decides, not the order in the text: in English "Code Number" gives 3, for Number,
// although Code stands first. The rank is left untouched when nothing matches.
uint16_t exp_identifier_word_rank(const char* text, uint16_t* rank) {
  std::string haystack = framed(text);
  for (uint16_t i = 0; i < kIdentifierWordCount; ++i) {
    // The blanks around both texts make whole words match: "Product Identifier" does not contain "
    // ID " and gives 1, not 0. Only blanks separate words, so "Order_Id" does not match.
    if (haystack.find(framed(exp_identifier_words[i])) != std::string::npos) {
      *rank = i;
      return 1;
    }
  }
  return 0;
}

uint16_t exp_identifier_word_in(const char* text) {
  uint16_t rank = 0;
  return exp_identifier_word_rank(text, &rank);
}
