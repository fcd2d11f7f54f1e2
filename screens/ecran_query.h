// ecran_query: the query programs that the screens read the database with.
//
// The engine reads the object database only through compiled programs
// (objectdb/prog.h), compiled from the screen tables the first time a screen
// needs them and kept, per loaded image of the tables, in caches indexed by
// the record's position in its table, so that every instance of every screen
// shares them: a read program per block (every shown field in one row, shared
// path prefixes joined once, outer joins so that a missing link reads null),
// a search program per block, the path value programs of title parts, linked
// occurrences and page links, and path queries that walk a path backwards.
// The caches of an image are freed when it is unloaded. Start with
// ecran_block_load.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/mm.h"
#include "screens/ecran.h"

constexpr uint16_t ECRAN_PATH_MAX = 10;       // attributes of a path program
constexpr uint16_t ECRAN_VALUE_SLOT = 42;     // bytes of one value slot of an argument vector

// The module's part (called by ecran_module_init and ecran_module_term).
void ecran_query_init();
void ecran_query_term();
void ecran_query_forget(MmHandle image);  // frees the programs of an unloaded image

// Block programs.
MmHandle ecran_compile_block_read(EcranBlock* block);    // writes the column numbers
MmHandle ecran_compile_block_search(EcranBlock* block);
MmHandle ecran_block_read_program(EcranBlock* block);    // compiled once per image
MmHandle ecran_block_search_program(EcranBlock* block);
// Reads the block's fields from its single occurrence (null values otherwise),
// then its nested blocks and linked occurrences.
void ecran_block_load(EcranInstance* inst, EcranBlock* block, uint16_t reload);

// Occurrence lists.
// The rows query (arguments: the owner's occurrence, the row source, the
// row, then the clause values) and the columns program (arg 0 the row, arg c
// column c); compiling the rows query first corrects the list's order key.
MmHandle ecran_compile_list_rows(EcranListParams* list);
MmHandle ecran_compile_list_columns(EcranListParams* list);
MmHandle ecran_list_rows_program(EcranListParams* list);  // compiled once per image
MmHandle ecran_list_columns_program(EcranListParams* list);

// Paths.
// A query along a path of class and link-attribute records: a cursor opened
// with arg 0 = an occurrence at the end of the path yields in arg 1 every
// occurrence at its start from which the path reaches it.
MmHandle ecran_compile_path_query(uint16_t flag, uint16_t count, const void* const* elements);
MmHandle ecran_path_query(uint16_t flag, uint16_t count, const void* const* elements);
// The value reached from arg 0 along the attributes, into arg 1 (2304 above ten).
MmHandle ecran_path_value_program(uint16_t count, const MetaAttributeRecord* const* attributes);
// Runs a path value program from an occurrence; a null value when it finds nothing.
void ecran_path_value(MmHandle program, const BdValue* from, BdValue* out);
// The link attributes of a field's path: every step but the last, which is the field's attribute.
std::vector<const MetaAttributeRecord*> ecran_field_link_steps(const EcranField* f);
// The value of a field reached from its block's occurrence along its path and attribute.
MmHandle ecran_field_value_program(const EcranField* field);
// The program of a title part, linked occurrence or page link, cached by record.
MmHandle ecran_title_part_program(EcranTitlePart* part);
MmHandle ecran_parent_link_program(EcranParentLinkParams* link);
MmHandle ecran_page_link_program(EcranPageLink* link);  // 0 for a link without a field
// Compiles the programs of a navigation popup's links into their slots;
// answers the last one compiled.
MmHandle ecran_compile_page_links(const ResList* links);
// The occurrence a link with a field opens: its program run on the single
// occurrence of the field's block; a null key when there is none.
void ecran_page_link_target(EcranInstance* inst, EcranPageLink* link, BdObjectKey* out);

// Attaching with a filter.
// The candidates that the filtered attach actions offer for a block's class,
// each row in arg 0 (the class's own rule; mode picks the substructures'
// category); 0 when the class has none, so the chooser keeps its path query.
void ecran_attach_filter_program(EcranBlock* block, MmHandle* out, uint16_t mode);
// The same by the class, on the data structure screen or another.
MmHandle ecran_class_filter_program(const MetaClassRecord* cls, uint16_t structure_screen, uint16_t mode);
// The column of a candidate's hierarchical name (arg 1), reached from the
// candidate (arg 0) through its structure node; the caller frees it.
MmHandle ecran_hierarchy_column_program();
