// trf_params: the transfer parameters, the transfer contents, and the
// transfer parameter files that keep them.
//
// A TrfParameters record holds what the Import-Export window edits: the
// separators, start and end of text, file header and footer (token texts,
// trf_token.h), fixed-length fields, single file, the position unit and its
// pixel ratios, and the transfer contents: which concepts (classes) and
// which of their descriptors (attributes) are transferred, in which order,
// with their own headers, footers, prefixes, suffixes, lengths and the texts
// that stand for enumerated values. The default record comes from list 2000
// and the meta-dictionary's transfer flags. A parameter file ("DZP") is the
// "VERSION" section of the document container followed by the body laid out
// beside trf_params_write; files of release 2.1 are read too and marked
// modified so that the next save writes the current release. Texts are code
// page 1252 byte strings; records point into the current schema, so a
// record lives no longer than the schema it was built under. Start with
// trf_params_defaults and trf_params_save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Lists and texts.
constexpr uint16_t TRF_LIST_DEFAULTS = 2000;  // name, flags, unit, ratios, the seven token texts, log dialog
constexpr uint16_t TRF_LIST_NULL_ENTRY = 2060;
constexpr uint16_t TRF_LIST_FILE_TYPE = 20086;
constexpr uint16_t TRF_STRING_PRODUCT = 9015;
constexpr uint16_t TRF_STRING_READ_ERROR = 2100;
constexpr uint16_t TRF_STRING_DEFAULTS_ERROR = 2102;
constexpr uint16_t TRF_STRING_SAVE_ERROR = 2103;
constexpr uint16_t TRF_STRING_ASK_SAVE = 2140;
constexpr uint16_t TRF_STRING_OLD_RELEASE = 2150;
constexpr uint16_t TRF_DEFAULT_LENGTH = 30;  // a descriptor's default fixed length

// Items of list 2000.
enum TrfDefaultItem : uint16_t {
  TRF_D_NAME, TRF_D_FIXED, TRF_D_SINGLE, TRF_D_UNIT, TRF_D_RATIO_X, TRF_D_RATIO_Y,
  TRF_D_FILE_HEADER, TRF_D_FILE_FOOTER, TRF_D_CONCEPT_SEP, TRF_D_RECORD_SEP, TRF_D_FIELD_SEP,
  TRF_D_START_TEXT, TRF_D_END_TEXT, TRF_D_LOG_TITLE, TRF_D_LOG_NAME,
};

// Position units.
constexpr uint16_t TRF_UNIT_CM = 0, TRF_UNIT_INCH = 1, TRF_UNIT_PIXEL = 2;

// One transferred text of an enumerated descriptor; value null for the null entry.
struct TrfDomainEntry {
  const MetaEnumValueRecord* value = nullptr;
  std::string text;
  uint16_t transferred = 1;
};

// One descriptor of a concept.
struct TrfDescriptorEntry {
  const MetaAttributeRecord* attribute = nullptr;
  std::vector<TrfDomainEntry> domain;
  std::string prefix, suffix;  // token texts, separator table
  int16_t length = TRF_DEFAULT_LENGTH;
  uint16_t order_key = 0;
  uint16_t transferred = 1;
  std::string field;      // the field's text while an import reads a record
  bool has_field = false;
};

// One concept.
struct TrfConceptEntry {
  const MetaClassRecord* cls = nullptr;
  std::vector<TrfDescriptorEntry> descriptors;
  std::string header, footer;  // token texts, header table
  std::string extension;
  uint16_t transferred = 1;
};

// The parameters of the Import-Export window.
struct TrfParameters {
  BdObjectKey model{};    // the model exported or imported into (its repres_quills)
  BdObjectKey project{};  // that model's project
  uint16_t modified = 0;
  uint16_t has_file = 0;
  std::string path;       // the parameter file, when has_file is 1
  std::string name;       // the window caption
  std::string file_header, file_footer;
  std::string concept_separator, record_separator, field_separator, start_text, end_text;
  uint16_t fixed_length = 0;
  uint16_t single_file = 1;
  uint16_t position_unit = TRF_UNIT_PIXEL;
  double ratio_x = 30, ratio_y = 30;
  std::vector<TrfConceptEntry> contents;
};

// Defaults and contents. Both raise 1282 when a list item is missing.
void trf_params_defaults(TrfParameters* record);  // the fields of list 2000; modified and has file 0
void trf_contents_build(TrfParameters* record);   // the default contents of the current schema
// The import-required flag of an attribute, less those the import gives
// itself (project and model keys, the representation's own fields).
bool trf_attr_import_required(const MetaAttributeRecord* attr);
bool trf_attr_transferable(const MetaAttributeRecord* attr);
bool trf_class_transferable(const MetaClassRecord* cls);
bool trf_class_per_model(const MetaClassRecord* cls);

// Parameter files.
// Writes the version section of list 20064 and the body.
void trf_params_write(FileRef file, const TrfParameters& record);
// Reads a whole file into record (its name, path and has file set); answers
// 0 when the version record was refused (the message has been shown) and
// marks the record modified for a release 2.1 file, after STRING 2150.
// Raises the file errors, FILE_ERR_BAD_STRING and DOC_ERR_CORRUPT for a
// file cut short, VAL_ERR_NO_RECORD for a class, attribute or value the
// schema lacks, and TRF_ERR_TOKEN_TOO_LONG.
uint16_t trf_params_read(FileRef file, TrfParameters* record);
// Saves record to path through a scratch file in its folder that replaces
// the target only once written; answers 1, or 0 after the file error (and
// STRING 2103) was shown, the target untouched.
uint16_t trf_params_save(TrfParameters* record, const char* path);
// Opens path into record; 1 when read, 0 after the reason was shown (the
// record untouched); errors other than file errors go on.
uint16_t trf_params_open(TrfParameters* record, const char* path);
