#include <cstring>

#include "foundation/res.h"
#include "foundation/strm.h"
#include "objectdb/bd_image.h"
#include "objectdb/doc.h"
#include "objectdb/doc_convert.h"
#include "objectdb/integrity.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"

// Loading and saving whole documents: the sections in their order, the saved
// image in the "DB" section, and what the user is told about a load that did
// not end well (the outcome). A document is written in this order:
//
// | section   | payload                                                    |
// |-----------|------------------------------------------------------------|
// | "VERSION" | the version record built from the caller's version list    |
// | "CVT"     | 128, this system's character table, "\r\n"                 |
// | "APPL"    | the caller's writer                                        |
// | "DB"      | the saved image of the current base (bd_image.cpp)         |
//
// A document is complete only with its "DB" section: a file that ends
// before it is damaged, never an empty model that could be saved over it.

namespace {

constexpr uint16_t kAlertIconWarning = 2;
constexpr uint16_t kAlertButtonsYesNo = 3;
constexpr uint16_t kAlertYes = 3;
constexpr size_t kMessageMax = 256;
constexpr uint16_t kReportMode = STRM_MODE_ASK | FILE_MODE_WRITE;
constexpr const char* kReportClasses[] = {"projet", "represent", nullptr};

MmHandle g_report_base = 0;

void default_report(StrmStream& stream, const char* const*) {
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v{};
    bd_violation_get(i, &v);
    strm_printf(stream, "%ui0 %1$n", v.code, v.cls ? v.cls->name() : "");
  }
}

void default_message(ErrCode code) { err_show(code); }

// The "DB" section's reader: the image into the current base, under its own
// frame; the code comes back in the record.
struct DbRead {
  DocLoadContext* context;
  ErrCode code;
};

uint16_t read_db(FileRef file, uintptr_t arg, uint32_t end) {
  auto* r = reinterpret_cast<DbRead*>(arg);
  r->code = err_catch([&] {
    bd_image_load(file, doc_convert, reinterpret_cast<uintptr_t>(r->context));
    if (doc_tell(file) != end) err_raise(DOC_ERR_CORRUPT);
  });
  return 1;
}

void offer_report() {
  char text[kMessageMax];
  res_list_string(text, sizeof text, DOC_LIST_LOAD_MSG, DOC_MSG_REPORT_ASK);
  if (file_alert_hook(nullptr, text, kAlertIconWarning, kAlertButtonsYesNo, kAlertYes) != kAlertYes) return;
  char name[kMessageMax], caption[kMessageMax];
  res_list_string(name, sizeof name, DOC_LIST_LOAD_MSG, DOC_MSG_REPORT_CAPTION);
  res_list_string(caption, sizeof caption, DOC_LIST_LOAD_MSG, DOC_MSG_REPORT_PROMPT);
  StrmStream stream;
  StrmData data;
  data.default_name = name;
  if (strm_open(stream, STRM_KIND_FILE, kReportMode, data, caption) != STRM_OK) return;
  doc_violation_report_hook(stream, kReportClasses);
  strm_close(stream, nullptr);
}

// What the user is told about the load of base; answers the base, or 0
// once it is closed.
MmHandle outcome(MmHandle base, ErrCode code) {
  if (code == 0) return base;
  if (code == MM_ERR_NO_MEMORY) {
    doc_shell_message_hook(code);
  } else if (code == BD_ERR_VIOLATIONS) {
    g_report_base = base;
    offer_report();
  } else if (code != DOC_ERR_ABANDONED) {
    doc_alert_list_entry(DOC_LIST_LOAD_MSG, DOC_MSG_CORRUPT);
  }
  bd_service<BD_SVC_BASE_CLOSE>(base);
  return 0;
}

MmHandle open_base(uint32_t schema) { return bd_service<BD_SVC_BASE_OPEN>(schema); }

// A file older than sections: the version record, three strings nobody
// reads, the password, then the image with nothing after it.
MmHandle load_legacy(FileRef file, uint32_t schema, uint16_t product_string, const uint16_t* lists,
                     DocLoadContext* context) {
  if (!doc_read_legacy_header(file, lists, product_string, nullptr, &context->accepted, &context->file)) return 0;
  doc_char_table().flags = 0;
  char text[FILE_PSTRING_BUFFER];
  for (uint16_t i = 0; i < DOC_LEGACY_IGNORED_STRINGS; ++i) file_read_pstring(file, text);
  uint16_t length = file_read_pstring(file, text);
  if (length) {
    uint16_t accepted = doc_password_check_hook(text, length);
    std::memset(text, 0, sizeof text);
    if (!accepted) return 0;
  }
  MmHandle base = open_base(schema);
  ErrCode code = err_catch([&] {
    bd_image_load(file, doc_convert, reinterpret_cast<uintptr_t>(context));
    char extra;
    if (file_read(file, &extra, 1) != 0) err_raise(DOC_ERR_CORRUPT);
  });
  return outcome(base, code);
}

MmHandle load_sections(FileRef file, uint32_t schema, uint16_t product_string, const uint16_t* lists,
                       DocReader appl, uintptr_t appl_arg, DocLoadContext* context) {
  if (!doc_section_read(file, DOC_SECTION_VERSION, doc_version_read, reinterpret_cast<uintptr_t>(&context->file)))
    return load_legacy(file, schema, product_string, lists, context);
  if (!doc_version_accept(context->file, lists, product_string, nullptr, &context->accepted)) return 0;
  doc_char_table() = DocCharTable{};
  doc_section_read(file, DOC_SECTION_CVT, doc_cvt_read, 0);
  // A document without its application section is refused silently; where
  // no image follows either, the file was cut short or damaged.
  if (!doc_section_read(file, DOC_SECTION_APPL, appl, appl_arg)) {
    if (!doc_section_read(file, DOC_SECTION_DB, nullptr, 0)) err_raise(DOC_ERR_CORRUPT);
    return 0;
  }
  MmHandle base = open_base(schema);
  DbRead db{context, 0};
  ErrCode code = err_catch([&] {
    if (!doc_section_read(file, DOC_SECTION_DB, read_db, reinterpret_cast<uintptr_t>(&db))) err_raise(DOC_ERR_CORRUPT);
  });
  return outcome(base, code ? code : db.code);
}

// The reports of errors that reach a whole load or save: file errors and
// damaged containers are told the user; anything else passes on. A string
// of the file cut short is damage to the document, not a failure of the disk.
void report_or_raise(ErrCode code) {
  if (code == DOC_ERR_CORRUPT || code == BD_ERR_IMAGE_SHORT || code == FILE_ERR_BAD_STRING) {
    doc_alert_list_entry(DOC_LIST_LOAD_MSG, DOC_MSG_CORRUPT);
  } else if ((code >> 8) == FILE_ERR_GROUP) {
    file_report_error();
  } else {
    err_raise(code);
  }
}

struct DbWrite {
  DocHook hook;
  uintptr_t arg;
};

void write_db(FileRef file, uintptr_t arg) {
  const auto* w = reinterpret_cast<const DbWrite*>(arg);
  bd_image_save(file, w->hook, w->arg);
}

void write_document(FileRef file, uint16_t version_list, DocWriter appl, uintptr_t appl_arg,
                    const DocSaveContext* context) {
  file_open(file, FILE_MODE_CREATE);
  DocVersion version;
  doc_version_build(&version, version_list);
  doc_section_write(file, DOC_SECTION_VERSION, doc_version_write, reinterpret_cast<uintptr_t>(&version));
  doc_section_write(file, DOC_SECTION_CVT, doc_cvt_write, 0);
  doc_section_write(file, DOC_SECTION_APPL, appl, appl_arg);
  DbWrite db{context ? context->hook : nullptr, context ? context->arg : 0};
  doc_section_write(file, DOC_SECTION_DB, write_db, reinterpret_cast<uintptr_t>(&db));
  file_close(file);
}

// Closes what a failed write left open and removes the file it wrote.
void discard(FileRef file) {
  err_catch([&] { file_close(file); });
  err_catch([&] { file_delete(file); });
}

}  // namespace

void (*doc_violation_report_hook)(StrmStream& stream, const char* const* classes) = default_report;
void (*doc_shell_message_hook)(ErrCode code) = default_message;

void doc_load_reset() { g_report_base = 0; }

MmHandle doc_load_report_base() { return g_report_base; }

namespace {
FileRef g_loading = nullptr;
}  // namespace

FileRef doc_loading_file() { return g_loading; }

MmHandle doc_load(FileRef file, uint32_t schema, uint16_t product_string, const uint16_t* lists,
                  DocReader appl, uintptr_t appl_arg, DocLoadContext* context) {
  DocLoadContext local;
  if (!context) context = &local;
  MmHandle base = 0;
  FileRef outer = g_loading;
  g_loading = file;
  ErrCode code = err_catch([&] {
    file_open(file, FILE_MODE_READ);
    base = load_sections(file, schema, product_string, lists, appl, appl_arg, context);
    file_close(file);
  });
  g_loading = outer;
  doc_char_table() = DocCharTable{};
  if (code == 0) return base;
  err_catch([&] { file_close(file); });
  if (base) bd_service<BD_SVC_BASE_CLOSE>(base);
  report_or_raise(code);
  return 0;
}

uint16_t doc_save(FileRef* file, uint16_t version_list, DocWriter appl, uintptr_t appl_arg,
                  const DocSaveContext* context) {
  ErrCode code = err_catch([&] {
    if (!file_exists(*file)) {
      ErrCode failed = err_catch([&] { write_document(*file, version_list, appl, appl_arg, context); });
      if (failed) {
        discard(*file);
        err_raise(failed);
      }
      return;
    }
    FileRef scratch = nullptr;
    file_make_scratch(&scratch, *file);
    ErrCode failed = err_catch([&] {
      write_document(scratch, version_list, appl, appl_arg, context);
      file_replace(file, scratch);
    });
    if (failed) discard(scratch);
    file_free(scratch);
    if (failed) err_raise(failed);
  });
  if (code == 0) return 1;
  if ((code >> 8) != FILE_ERR_GROUP) err_raise(code);
  file_report_error();
  return 0;
}
