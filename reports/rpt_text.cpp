/*
 * The functions share the scratch and output references, the page number and the flags of the
 * print state. Opening sets up both files and starts at page 1, writing appends to the scratch
 * file, and closing settles its fate and frees both references. The stop flag links them: a
 * failure while opening or writing sets it, later writes then do nothing, and closing discards the
 * scratch file.
 */
#include "reports/rpt_text.h"

#include "foundation/app.h"
#include "foundation/res.h"
#include "reports/rpt.h"
#include "reports/rpt_print.h"
#include "windowing/filedlg.h"
#include "windowing/win.h"

namespace {

constexpr const char* kLineEnd = "\r\n";

void release_files() {
  RptPrintState& s = rpt_print_state();
  if (s.scratch) file_free(s.scratch);
  if (s.output) file_free(s.output);
  // Cleared pointers make a later rpt_text_write return at once and keep a second release from
  // freeing twice.
  s.scratch = s.output = nullptr;
}

}  // namespace

uint16_t rpt_text_choose_file(FileRef* out) {
  char prompt[VAL_TEXT_BUFFER];
  res_load_string(prompt, sizeof prompt, RPT_STRING_FILE_PROMPT);
  std::string name = rpt_list_item(RPT_LIST_DEFAULTS, RPT_DEFAULT_REPORT_NAME);
  FileType type = file_type_from_list(FILE_TYPE_LIST_TEXT);
  uint16_t chosen = 0;
  // The error is held back so that the file type is freed before it is raised again.
  ErrCode code = err_catch([&] { chosen = dlg_save_file(out, prompt, name.c_str(), type); });
  file_type_free(type);
  if (code) err_raise(code);
  return chosen;
}

int16_t rpt_text_open(FileRef target) {
  RptPrintState& s = rpt_print_state();
  char path[FILE_PATH_MAX];
  file_get_path(target, path, sizeof path, 1);
  ErrCode code = err_catch([&] {
    s.output = file_from_path(path);
    file_make_scratch(&s.scratch, s.output);
    file_open(s.scratch, FILE_MODE_WRITE);
  });
  if (code) {
    if ((code >> 8) == FILE_ERR_GROUP) file_report_error();
    release_files();
    s.flags |= RPT_P_STOP;
    // File errors were already reported above and end in 0; all others go on to the caller, after
    // the references are released.
    if ((code >> 8) != FILE_ERR_GROUP) err_raise(code);
    return 0;
  }
  s.page = 1;
  return 1;
}

void rpt_text_close(bool failed) {
  RptPrintState& s = rpt_print_state();
  ErrCode code = err_catch([&] {
    if (failed || (s.flags & RPT_P_STOP)) {
      file_close(s.scratch);
      file_delete(s.scratch);
    } else {
      file_replace(&s.output, s.scratch);
    }
  });
  if (code) {
    // After a failed close or replacement the scratch file may remain, so deletion is tried here
    // and its own error is ignored.
    err_catch([&] { file_delete(s.scratch); });
    if ((code >> 8) == FILE_ERR_GROUP) file_report_error();
  }
  release_files();
  if (code && (code >> 8) != FILE_ERR_GROUP) err_raise(code);
}

void rpt_text_write(const std::string& text) {
  RptPrintState& s = rpt_print_state();
  // Empty text leaves before the line-start flag is cleared, so writing nothing does not count as
  // starting a line.
  if ((s.flags & RPT_P_STOP) || text.empty() || !s.scratch) return;
  ErrCode code = err_catch([&] { file_write(s.scratch, text.data(), static_cast<uint32_t>(text.size())); });
  if (code) {
    s.flags |= RPT_P_STOP;
    if ((code >> 8) == FILE_ERR_GROUP) file_report_error();
    else err_raise(code);
    return;
  }
  s.flags = static_cast<uint16_t>(s.flags & ~RPT_P_LINE_START);
}

void rpt_text_line_ends(int32_t n) {
  RptPrintState& s = rpt_print_state();
  for (int32_t i = 0; i < n && !(s.flags & RPT_P_STOP); ++i) {
    rpt_text_write(kLineEnd);
    // Set after the write, because rpt_text_write clears the flag even for a line end.
    s.flags |= RPT_P_LINE_START;
  }
}
