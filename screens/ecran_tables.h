// ecran_tables: the records of the compiled screens, read in place.
//
// A screen is data: records of the compiled tables (foundation/res_image.h)
// that ship beside the meta-dictionary. A screen (table 13) has pages (20),
// each a DIALOG template with its controls (16), and blocks (25), each bound
// to one class and holding fields (14) of one of 42 field types. A field and
// every control that shows it name one parameter record, in the table whose
// number is the field type (5 for an edit text, 18 for an occurrence list ...).
// Each record type below is a view of the cells of one record, addressed by
// the byte offsets of the stored records, like the meta-dictionary's records
// (objectdb/meta.h). The fields marked computed hold 0 in the resources; the
// engine writes them after every load of the tables (ecran_engine.cpp) and
// when block read programs are compiled (ecran_query.cpp), and nothing else
// writes into the tables. ecran_tables_match checks a loaded image against
// these layouts before anything reads it. Start with EcranScreen.
#pragma once

#include <cstdint>

#include "objectdb/meta.h"

// Tables of the screens.
constexpr uint16_t ECRAN_T_BUTTON = 0, ECRAN_T_COLUMN = 3, ECRAN_T_EDIT = 5, ECRAN_T_RADIO = 6,
                   ECRAN_T_LINK_STEP = 7, ECRAN_T_PATH_STEP = 8, ECRAN_T_SCREEN = 13,
                   ECRAN_T_FIELD = 14, ECRAN_T_CONTROL = 16, ECRAN_T_TEMPLATE = 17,
                   ECRAN_T_LIST = 18, ECRAN_T_ACTION = 19, ECRAN_T_PAGE = 20, ECRAN_T_POPUP = 21,
                   ECRAN_T_PAGE_LINK = 22, ECRAN_T_CHECK = 23, ECRAN_T_BLOCK = 25,
                   ECRAN_T_TITLE_PART = 26, ECRAN_T_DRAWN = 28, ECRAN_T_PARENT_LINK = 29,
                   ECRAN_T_NESTED = 30, ECRAN_T_LONG_TEXT = 32, ECRAN_T_BINDING = 34,
                   ECRAN_T_CLAUSE = 39;

// Field types (EcranField offset 4, EcranControl offset 4).
constexpr uint16_t ECRAN_FT_BUTTON = 0, ECRAN_FT_COLUMN = 3, ECRAN_FT_EDIT = 5, ECRAN_FT_RADIO = 6,
                   ECRAN_FT_TEMPLATE = 17, ECRAN_FT_LIST = 18, ECRAN_FT_POPUP = 21,
                   ECRAN_FT_PAGE_LINK = 22, ECRAN_FT_CHECK = 23, ECRAN_FT_TITLE_PART = 26,
                   ECRAN_FT_DRAWN = 28, ECRAN_FT_PARENT_LINK = 29, ECRAN_FT_NESTED = 30,
                   ECRAN_FT_LONG_TEXT = 32, ECRAN_FT_CLAUSE = 39, ECRAN_FT_HIDDEN = 40,
                   ECRAN_FT_CHOICE = 41;
constexpr uint16_t ECRAN_FIELD_TYPES = 42;

constexpr uint16_t ECRAN_NO_LIMIT = 0xFFFF;          // an action's maximum occurrence count
constexpr uint32_t ECRAN_NO_ROLE_TEST = 0xFFFFFFFF;  // a page link's word that tests no role type

// A record of a screen table: the meta-dictionary's view, with writers for
// the computed fields and the run-time slots.
template <uint16_t Table>
struct EcranRecord : MetaRecordBase<Table> {
  template <uint16_t Offset>
  void set_number(uint64_t v) { this->field[meta_field<Table, Offset>()].number = v; }
  template <uint16_t Offset>
  void set_slot(void* p) { this->field[meta_field<Table, Offset>()].slot = p; }
  template <uint16_t Offset>
  void* slot() const { return this->field[meta_field<Table, Offset>()].slot; }
};

struct EcranScreen;
struct EcranPage;
struct EcranBlock;
struct EcranField;
struct EcranControl;
struct EcranAction;

// A list of records, viewed as one record type.
template <class T>
using EcranList = MetaList<T>;

// A screen (table 13, 20 bytes).
struct EcranScreen : EcranRecord<ECRAN_T_SCREEN> {
  EcranList<EcranPage> pages() const { return {list<0>()}; }
  EcranList<EcranBlock> blocks() const { return {list<4>()}; }
  uint16_t instance_size() const { return static_cast<uint16_t>(number<8>()); }  // computed
  uint16_t modal() const { return static_cast<uint16_t>(number<10>()); }
  const char* name() const { return text<12>(); }
  uint32_t class_code() const { return static_cast<uint32_t>(number<16>()); }
};

// A page (table 20, 30 bytes): one DIALOG template.
struct EcranPage : EcranRecord<ECRAN_T_PAGE> {
  MetaRoutineRecord* routine() const { return ref<MetaRoutineRecord, 0>(); }  // none: the engine's handler
  EcranList<EcranControl> controls() const { return {list<4>()}; }
  const ResList* links_in() const { return list<8>(); }
  const ResList* title_parts() const { return list<12>(); }
  EcranScreen* screen() const { return ref<EcranScreen, 16>(); }
  const char* name() const { return text<20>(); }
  uint16_t dialog() const { return static_cast<uint16_t>(number<24>()); }
  uint16_t title() const { return static_cast<uint16_t>(number<26>()); }  // 0: the template's caption
  uint16_t state_offset() const { return static_cast<uint16_t>(number<28>()); }  // computed
};

// A block (table 25, 48 bytes): the occurrences of one class that a screen shows.
struct EcranBlock : EcranRecord<ECRAN_T_BLOCK> {
  uint16_t read_columns() const { return static_cast<uint16_t>(number<0>()); }  // computed
  uint16_t min_count() const { return static_cast<uint16_t>(number<2>()); }
  MetaClassRecord* cls() const { return ref<MetaClassRecord, 4>(); }
  EcranScreen* screen() const { return ref<EcranScreen, 8>(); }
  const ResList* bindings() const { return list<12>(); }
  EcranList<EcranField> fields() const { return {list<16>()}; }
  const ResList* lists() const { return list<20>(); }
  const ResList* page_links() const { return list<24>(); }
  const ResList* nested() const { return list<28>(); }
  const ResList* parent_links() const { return list<32>(); }
  EcranAction* closing() const { return ref<EcranAction, 36>(); }
  const char* name() const { return text<40>(); }
  uint16_t state_offset() const { return static_cast<uint16_t>(number<44>()); }  // computed
  uint16_t is_main() const { return static_cast<uint16_t>(number<46>()); }
};

// A field (table 14, 64 bytes).
struct EcranField : EcranRecord<ECRAN_T_FIELD> {
  uint16_t add_category() const { return static_cast<uint16_t>(number<0>()); }
  uint16_t search_category() const { return static_cast<uint16_t>(number<2>()); }
  uint16_t type() const { return static_cast<uint16_t>(number<4>()); }
  ResCell* param() const { return ref<ResCell, 6>(); }
  EcranBlock* block() const { return ref<EcranBlock, 10>(); }
  const ResList* path() const { return list<14>(); }  // EcranPathStep records
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 18>(); }
  uint16_t modify_one_category() const { return static_cast<uint16_t>(number<22>()); }
  uint16_t modify_several_category() const { return static_cast<uint16_t>(number<24>()); }
  uint16_t state_offset() const { return static_cast<uint16_t>(number<26>()); }  // computed
  uint16_t value_offset() const { return static_cast<uint16_t>(number<28>()); }  // computed
  uint16_t init_string() const { return static_cast<uint16_t>(number<30>()); }
  const ResList* bindings() const { return list<32>(); }
  MetaRoutineRecord* to_text() const { return ref<MetaRoutineRecord, 36>(); }
  uint16_t column() const { return static_cast<uint16_t>(number<40>()); }  // 0: not read
  MetaRoutineRecord* key_check() const { return ref<MetaRoutineRecord, 52>(); }
};

// A page control (table 16, 14 bytes).
struct EcranControl : EcranRecord<ECRAN_T_CONTROL> {
  EcranPage* page() const { return ref<EcranPage, 0>(); }
  uint16_t type() const { return static_cast<uint16_t>(number<4>()); }
  ResCell* param() const { return ref<ResCell, 6>(); }
  uint16_t id() const { return static_cast<uint16_t>(number<10>()); }
  uint16_t state_offset() const { return static_cast<uint16_t>(number<12>()); }  // computed
};

// An action (table 19, 22 bytes).
struct EcranAction : EcranRecord<ECRAN_T_ACTION> {
  uint16_t max_count() const { return static_cast<uint16_t>(number<0>()); }  // ECRAN_NO_LIMIT
  uint16_t min_count() const { return static_cast<uint16_t>(number<2>()); }
  MetaRoutineRecord* routine() const { return ref<MetaRoutineRecord, 4>(); }
  const ResList* bindings() const { return list<8>(); }
  const ResList* closing_blocks() const { return list<12>(); }
  const char* name() const { return text<16>(); }
  uint16_t code() const { return static_cast<uint16_t>(number<20>()); }
};

// One step of a field's path (table 8) and of a linked occurrence's path (table 7).
struct EcranPathStep : EcranRecord<ECRAN_T_PATH_STEP> {
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 0>(); }
};
struct EcranLinkStep : EcranRecord<ECRAN_T_LINK_STEP> {
  MetaAttributeRecord* attribute() const { return ref<MetaAttributeRecord, 0>(); }
};

// The parameter records that the field types read.
struct EcranEditParams : EcranRecord<ECRAN_T_EDIT> {  // types 5 and 41
  EcranField* field() const { return ref<EcranField, 0>(); }
  EcranList<EcranControl> controls() const { return {list<4>()}; }
};
struct EcranRadioParams : EcranRecord<ECRAN_T_RADIO> {
  EcranField* field() const { return ref<EcranField, 0>(); }
  EcranList<EcranControl> controls() const { return {list<4>()}; }
  uint16_t buttons() const { return static_cast<uint16_t>(number<8>()); }
  uint16_t value_list() const { return static_cast<uint16_t>(number<10>()); }
};
struct EcranCheckParams : EcranRecord<ECRAN_T_CHECK> {
  EcranField* field() const { return ref<EcranField, 0>(); }
  EcranList<EcranControl> controls() const { return {list<4>()}; }
};
struct EcranLongTextParams : EcranRecord<ECRAN_T_LONG_TEXT> {
  EcranField* field() const { return ref<EcranField, 0>(); }
  EcranList<EcranControl> controls() const { return {list<4>()}; }
};
struct EcranTitlePart;
struct EcranTemplateParams : EcranRecord<ECRAN_T_TEMPLATE> {
  EcranList<EcranControl> controls() const { return {list<0>()}; }
  EcranList<EcranTitlePart> title_parts() const { return {list<4>()}; }
};
struct EcranTitlePart : EcranRecord<ECRAN_T_TITLE_PART> {
  EcranPage* page() const { return ref<EcranPage, 0>(); }
  EcranField* field() const { return ref<EcranField, 4>(); }
  EcranTemplateParams* templ() const { return ref<EcranTemplateParams, 8>(); }
  uint16_t digit() const { return static_cast<uint16_t>(number<12>()); }
};
struct EcranPageLink;
struct EcranPopupParams : EcranRecord<ECRAN_T_POPUP> {
  EcranList<EcranPageLink> links() const { return {list<0>()}; }
  EcranList<EcranControl> controls() const { return {list<4>()}; }
  uint16_t caption() const { return static_cast<uint16_t>(number<8>()); }
  uint16_t prepared() const { return static_cast<uint16_t>(number<10>()); }  // cleared at every load
};
struct EcranListParams;
struct EcranPageLink : EcranRecord<ECRAN_T_PAGE_LINK> {
  EcranPage* target() const { return ref<EcranPage, 0>(); }
  EcranBlock* block() const { return ref<EcranBlock, 4>(); }
  EcranPopupParams* popup() const { return ref<EcranPopupParams, 8>(); }
  EcranField* field() const { return ref<EcranField, 12>(); }
  uint16_t item() const { return static_cast<uint16_t>(number<16>()); }  // STRING, 0 a separator
  EcranListParams* list() const { return ref<EcranListParams, 18>(); }
  uint32_t word() const { return static_cast<uint32_t>(number<22>()); }  // ECRAN_NO_ROLE_TEST
};
// An occurrence list (table 18): its rows are occurrences related to the
// owner block's single occurrence (or all of a class), its selection the
// occurrences of the list field's block (the rows block).
struct EcranColumnParams;
struct EcranListClause;
struct EcranListParams : EcranRecord<ECRAN_T_LIST> {
  EcranField* field() const { return ref<EcranField, 0>(); }
  EcranBlock* owner() const { return ref<EcranBlock, 4>(); }  // none: every occurrence of the class
  EcranList<EcranColumnParams> columns() const { return {list<8>()}; }
  EcranList<EcranControl> controls() const { return {list<12>()}; }
  EcranPageLink* page_link() const { return ref<EcranPageLink, 16>(); }  // what a double click opens
  MetaKeyRecord* order_key() const { return ref<MetaKeyRecord, 20>(); }  // corrected when compiled
  EcranList<EcranListClause> clauses() const { return {list<24>()}; }
  void set_order_key(MetaKeyRecord* k) { MetaRecordBase<ECRAN_T_LIST>::field[meta_field<ECRAN_T_LIST, 20>()].record = reinterpret_cast<ResCell*>(k); }
};
// A column of a list (table 3): its field's value read from each row.
struct EcranColumnParams : EcranRecord<ECRAN_T_COLUMN> {
  EcranListParams* of_list() const { return ref<EcranListParams, 0>(); }
  MetaRoutineRecord* drawer() const { return ref<MetaRoutineRecord, 4>(); }  // none: the default drawer
  EcranField* field() const { return ref<EcranField, 8>(); }
  EcranList<EcranControl> controls() const { return {list<12>()}; }  // its header, one per page
};
// A clause of a list's query (table 39): kinds 0-6 compare the clause
// field's value (or a constant text) with the row's; 7-10 combine.
struct EcranListClause : EcranRecord<ECRAN_T_CLAUSE> {
  uint16_t constant() const { return static_cast<uint16_t>(number<0>()); }  // STRING, 0: the field's value
  uint16_t kind() const { return static_cast<uint16_t>(number<2>()); }
  EcranListParams* of_list() const { return ref<EcranListParams, 4>(); }
  EcranField* field() const { return ref<EcranField, 8>(); }
};
constexpr uint16_t ECRAN_CLAUSE_LAST_COMPARISON = 6, ECRAN_CLAUSE_AND = 7, ECRAN_CLAUSE_OR = 8,
                   ECRAN_CLAUSE_NOT = 9, ECRAN_CLAUSE_CONTINUE = 10;
struct EcranParentLinkParams : EcranRecord<ECRAN_T_PARENT_LINK> {
  EcranField* field() const { return ref<EcranField, 0>(); }
  EcranBlock* source() const { return ref<EcranBlock, 4>(); }
  EcranList<EcranLinkStep> path() const { return {list<8>()}; }
};
struct EcranNestedBlockParams : EcranRecord<ECRAN_T_NESTED> {
  EcranField* field() const { return ref<EcranField, 0>(); }
  EcranBlock* nested() const { return ref<EcranBlock, 4>(); }
  uint16_t offer_add() const { return static_cast<uint16_t>(number<8>()); }  // its search may offer to add
};

// The current tables.
// 1 when every screen table of the current image has the layout read here.
int16_t ecran_tables_match();
// Record i of a screen table of the current image, null past its end.
template <class T>
T* ecran_record(uint16_t i) { return meta_record<T>(i); }
// The index of a record in its table of the current image.
uint16_t ecran_record_index(const void* record, uint16_t table);
// The screen of a name, null when none.
EcranScreen* ecran_screen_by_name(const char* name);
// The block of a screen by name, null when none.
EcranBlock* ecran_block_by_name(const EcranScreen* screen, const char* name);
// The action named "_ajouter" of the current tables: kept when the tables
// become current; raises 2304 when there is none and the action table is not empty.
EcranAction* ecran_add_action();
void ecran_find_add_action();
