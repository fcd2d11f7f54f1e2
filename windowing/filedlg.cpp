// The Open File and Save As dialogs: the run, the handler, the lists, and
// the checks of a typed name.

#include "windowing/filedlg.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "foundation/res.h"
#include "platform/cp1252.h"
#include "platform/ctl.h"
#include "platform/msg.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"
#include "windowing/dlg_internal.h"
#include "windowing/rap.h"
#include "windowing/rap_loops.h"

namespace fs = std::filesystem;

namespace {

// Lets the user pick a file by browsing with the process's own current folder, which stays where
// the user left it after the dialog closes. The open and save calls reduce their file types to one
// filter, and dlg_file_run opens the modal dialog on a pinned FileDlgState whose handle the window
// data keeps. Selecting a row only writes a text into the name field; file_accept then parses that
// field and enters a folder, takes a new pattern or closes with a result. Program texts are in
// code page 1252 and are converted wherever they meet the file system.
constexpr uint16_t kSpace = 1;
constexpr char kSeparator = '/';
constexpr const char* kParent = "..";
constexpr uint16_t kMessageMax = 256;

// Cuts the text to size - 1 bytes and terminates it in each case. The size must be at least 1,
// because size - 1 would wrap at 0.
void copy_text(char* out, size_t size, const char* text) {
  size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

std::string to_host(const std::string& text) { return pl::cp1252_to_utf8(text); }

// A host name as a program text; false for one that code page 1252 cannot hold.
bool from_host(const std::string& host, std::string& out) {
  return pl::utf8_to_cp1252(host, out, pl::Cp1252Empty::keep_c1);
}

bool has_wildcard(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

// Folds A to Z only, so accented letters match in a pattern only when their case is the same.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The folder the process stands in, as a program text; false when it cannot be read.
bool current_folder(std::string& out) {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return !ec && from_host(p.string(), out);
}

// Changes the folder of the whole process; a relative name or ".." is taken from the present one.
// On false the process stays where it was.
bool enter_folder(const std::string& folder) {
  std::error_code ec;
  fs::current_path(to_host(folder), ec);
  return !ec;
}

std::string join(const char* directory, const char* name) {
  std::string path = directory;
  // The root already ends in the separator: "/" and "a" give "/a", while "/home" and "a" give
  // "/home/a".
  if (path.empty() || path.back() != kSeparator) path += kSeparator;
  return path + name;
}

// Works only after file_create has stored the handle in the window data.
FileDlgState* state_of(pl::HWND dialog) {
  MmHandle h = 0;
  win_get_data(dialog, 0, sizeof h, &h);
  return static_cast<FileDlgState*>(mm_deref(h, 1));
}

void show_folder(pl::HWND dialog) {
  std::string folder;
  if (!current_folder(folder)) folder.clear();
  FileDlgState* s = state_of(dialog);
  copy_text(s->directory, sizeof s->directory, folder.c_str());
  dlg_set_item_text(dialog, DLG_FILE_DIRECTORY, folder.c_str());
}

// Shows the present folder afresh and puts the pattern back into the name field, replacing what
// was typed there.
void refresh(pl::HWND dialog) {
  std::string pattern = state_of(dialog)->pattern;
  dlg_file_fill_lists(dialog, DLG_FILE_FOLDERS, DLG_FILE_FILES, pattern.c_str());
  show_folder(dialog);
  dlg_set_item_text(dialog, DLG_FILE_NAME, pattern.c_str());
}

void file_create(pl::HWND dialog, MmHandle state) {
  // Must come first, since state_of and show_folder find the state through this handle.
  win_set_data(dialog, 0, sizeof state, &state);
  FileDlgState* s = state_of(dialog);
  if (s->caption[0]) win_set_text(dialog, s->caption);
  std::string shown = s->pattern;
  if (s->mode == DLG_FILE_MODE_SAVE && s->default_name[0]) {
    shown = s->default_name;
    // The pattern is built as "*." plus the filter, so it has a dot to copy from: "report" with
    // "*.txt" is shown as "report.txt".
    if (!std::strchr(s->default_name, '.')) shown += std::strchr(s->pattern, '.');
  }
  std::string pattern = s->pattern;
  dlg_file_fill_lists(dialog, DLG_FILE_FOLDERS, DLG_FILE_FILES, pattern.c_str());
  show_folder(dialog);
  dlg_set_item_text(dialog, DLG_FILE_NAME, shown.c_str());
}

// A name without a dot takes the default extension; a trailing dot alone
// says the name has none.
std::string with_extension(const std::string& name, const char* extension) {
  // "a" with ".txt" becomes "a.txt", but an extension such as ".*" is a pattern and adds nothing.
  // Past this line the name has a dot, so it is not empty and back() is valid.
  if (name.find('.') == std::string::npos) return has_wildcard(extension) ? name : name + extension;
  // "a." becomes "a", whereas "a.b." keeps its last dot because an earlier one exists.
  if (name.back() == '.' && name.find('.') == name.size() - 1) return name.substr(0, name.size() - 1);
  return name;
}

void file_accept(pl::HWND dialog) {
  char typed[DLG_FILE_TYPED];
  dlg_get_item_text(dialog, DLG_FILE_NAME, typed, sizeof typed);
  char name[FILE_NAME_MAX];
  uint16_t parsed = dlg_file_parse(name, typed);
  if (parsed == DLG_FILE_NO_FOLDER) return;
  if (parsed == DLG_FILE_BAD_NAME) {
    // Leaves without a refresh, so the rejected text stays in the field to be corrected.
    dlg_file_message(typed, DLG_STRING_BAD_NAME);
    return;
  }
  // A name with wildcards becomes the new pattern, and an empty name means the parse has dealt
  // with the text, perhaps by entering a folder. Both go on to the refresh.
  if (name[0] && has_wildcard(name)) {
    FileDlgState* s = state_of(dialog);
    copy_text(s->pattern, sizeof s->pattern, name);
  } else if (name[0]) {
    std::string chosen = with_extension(name, state_of(dialog)->extension);
    std::string folder;
    if (!current_folder(folder)) return;
    uint16_t mode = state_of(dialog)->mode;
    uint16_t check = dlg_file_check(folder.c_str(), chosen.c_str(), mode);
    // Only an existing file in Save mode leads to the question; a refused name, or an answer other
    // than yes, falls through to the refresh.
    bool accepted = check == DLG_FILE_USABLE ||
                    (check == DLG_FILE_EXISTS && dlg_file_message(chosen.c_str(), DLG_STRING_REPLACE) == DLG_YES);
    // The added extension can make the name longer than the one that was parsed, and copy_text
    // would silently cut it.
    if (accepted && chosen.size() < FILE_NAME_MAX) {
      FileDlgState* s = state_of(dialog);
      copy_text(s->chosen, sizeof s->chosen, chosen.c_str());
      copy_text(s->directory, sizeof s->directory, folder.c_str());
      // dlg_file_run reads these fields once the dialog has ended, so they are filled in before
      // the close.
      s->result = DLG_FILE_OK;
      win_close(dialog);
      return;
    }
  }
  refresh(dialog);
}

// The text of the selected row of a list, empty when none is selected.
std::string selected_row(pl::HWND dialog, uint16_t id) {
  pl::HWND list = dlg_item(dialog, id);
  pl::LRESULT row = pl::SendMessage(list, pl::LB_GETCURSEL, 0, 0);
  if (row == pl::LB_ERR) return {};
  pl::LRESULT n = pl::SendMessage(list, pl::LB_GETTEXTLEN, row, 0);
  if (n <= 0) return {};
  // One byte more than the reported length, for the terminator the list writes; the text is then
  // cut at that terminator.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  pl::SendMessage(list, pl::LB_GETTEXT, row, reinterpret_cast<pl::LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

void file_select(pl::HWND dialog, uint16_t id) {
  std::string row = selected_row(dialog, id);
  if (row.empty()) return;
  if (id == DLG_FILE_FOLDERS) {
    row += kSeparator;
    row += state_of(dialog)->pattern;
  } else if (id == DLG_FILE_FILES && row.find('.') == std::string::npos) {
    // The trailing dot stops with_extension from adding the default extension: "README" is shown
    // as "README." and accepted as "README".
    row += '.';
  } else if (id != DLG_FILE_FILES) {
    return;
  }
  dlg_set_item_text(dialog, DLG_FILE_NAME, row.c_str());
}

void fill_list(pl::HWND list, const std::vector<std::string>& rows) {
  pl::SendMessage(list, pl::WM_SETREDRAW, 0, 0);
  pl::SendMessage(list, pl::LB_RESETCONTENT, 0, 0);
  for (const std::string& r : rows) pl::SendMessage(list, pl::LB_ADDSTRING, 0, reinterpret_cast<pl::LPARAM>(r.c_str()));
  pl::SendMessage(list, pl::WM_SETREDRAW, 1, 0);
  pl::InvalidateRect(list, nullptr, 1);
}

}  // namespace

// Reduces the extensions to their common beginning, with "*" added where they differ: "txt" and
// "tex" give "t*", "doc" and "docx" give "doc*", and "bmp" and "txt" give "*". A single extension
// stays as it is.
void dlg_file_filter(char* out, uint16_t size, uint16_t count, const char* const* extensions) {
  if (count == 0) {
    copy_text(out, size, "*");
    return;
  }
  std::string common = extensions[0];
  bool differ = false;
  for (uint16_t i = 1; i < count; ++i) {
    size_t n = 0;
    const char* e = extensions[i];
    while (n < common.size() && e[n] && e[n] == common[n]) ++n;
    if (n < common.size() || e[n]) differ = true;
    common.resize(n);
  }
  if (differ) common += '*';
  copy_text(out, size, common.c_str());
}

uint16_t dlg_open_file(FileRef* out, const char* caption, uint16_t count, const FileType* extensions) {
  std::vector<std::string> texts;
  for (uint16_t i = 0; i < count; ++i)
    texts.emplace_back(static_cast<const char*>(mm_deref(extensions[i], 0)), 0, FILE_EXT_MAX);
  for (std::string& t : texts) t.resize(std::strlen(t.c_str()));
  // Collected only when the texts are complete, as growing or resizing that vector's strings could
  // invalidate earlier pointers.
  std::vector<const char*> pointers;
  for (const std::string& t : texts) pointers.push_back(t.c_str());
  char filter[DLG_FILE_EXTENSION];
  dlg_file_filter(filter, sizeof filter, count, pointers.data());
  return dlg_file_run(out, DLG_FILE_MODE_OPEN, caption, nullptr, filter);
}

uint16_t dlg_save_file(FileRef* out, const char* caption, const char* default_name, FileType extension) {
  std::string ext;
  if (extension) {
    ext.assign(static_cast<const char*>(mm_deref(extension, 0)), 0, FILE_EXT_MAX);
    ext.resize(std::strlen(ext.c_str()));
  }
  char filter[DLG_FILE_EXTENSION];
  const char* one = ext.c_str();
  // An empty extension counts as none, which makes the filter "*".
  dlg_file_filter(filter, sizeof filter, ext.empty() ? 0 : 1, &one);
  return dlg_file_run(out, DLG_FILE_MODE_SAVE, caption, default_name, filter);
}

uint16_t dlg_file_run(FileRef* out, uint16_t mode, const char* caption, const char* default_name,
                      const char* filter) {
  // During playback the answer comes from there, and no dialog is opened.
  if (rap_playing) return rap_play_file_dialog(out);
  MmHandle state = mm_alloc(kSpace, sizeof(FileDlgState));
  // Pinned for the run, so the handler's addresses of its fields stay good.
  auto* s = mm_locked_as<FileDlgState>(mm_lock(state, 1));
  std::memset(s, 0, sizeof(FileDlgState));
  uint16_t answer = 0;
  // Holds back a raised error so that the block is unlocked and released in either case; the error
  // is raised again afterwards.
  ErrCode code = err_catch([&] {
    if (caption) copy_text(s->caption, sizeof s->caption, caption);
    if (default_name) copy_text(s->default_name, sizeof s->default_name, default_name);
    // Filter "txt" gives the pattern "*.txt" for the list and the extension ".txt" for typed
    // names.
    std::snprintf(s->pattern, sizeof s->pattern, "*.%s", filter);
    std::snprintf(s->extension, sizeof s->extension, ".%s", filter);
    s->mode = mode;
    // Set before the dialog opens, so that only an accepted name can turn the answer into 1.
    s->result = DLG_FILE_CANCELLED;
    {
      // The events inside the dialog are not recorded; the outcome is recorded as a whole once the
      // dialog has ended.
      RapRecordingOff recording_off;
      pl::HWND dialog = 0;
      // The handle itself travels in the pointer argument, and the handler casts it back at
      // FM_CREER.
      win_open_dialog(&dialog, 0, mode == DLG_FILE_MODE_SAVE ? DLG_FILE_SAVE_TEMPLATE : DLG_FILE_OPEN_TEMPLATE,
                      WIN_DLG_MODAL, dlg_file_handler, sizeof state, reinterpret_cast<void*>(state));
    }
    if (s->result == DLG_FILE_OK) {
      *out = file_from_path(join(s->directory, s->chosen).c_str());
      answer = 1;
    }
  });
  mm_unlock(state, 1);
  mm_release(state, 0);
  if (code) err_raise(code);
  if (rap_recording) rap_record_file_dialog(answer ? *out : nullptr, answer);
  return answer;
}

int16_t dlg_file_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      file_create(dialog, static_cast<MmHandle>(reinterpret_cast<uintptr_t>(event->creer.params)));
      return 0;
    case FM_ACTION:
      if (event->action.action == DLG_FILE_OK) {
        file_accept(dialog);
      } else if (event->action.action == DLG_FILE_CANCELLED) {
        state_of(dialog)->result = DLG_FILE_CANCELLED;
        win_close(dialog);
      }
      return 0;
    case FM_LISTE_SELECT:
      file_select(dialog, event->liste.item);
      return 0;
    // Acts as the OK button and reads no row: it accepts what the name field holds, which an
    // earlier FM_LISTE_SELECT filled in.
    case FM_LISTE_EXEC: {
      WinEvent accept = win_event(FM_ACTION);
      accept.action.action = DLG_FILE_OK;
      win_send(dialog, &accept);
      return 0;
    }
    default:
      return 0;
  }
}

void dlg_file_fill_lists(pl::HWND dialog, uint16_t folders, uint16_t files, const char* pattern) {
  std::vector<std::string> folder_rows, file_rows;
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  // The root has no relative part, so no ".." is offered there.
  if (!ec && here.has_relative_path()) folder_rows.emplace_back(kParent);
  // An error ends the walk without raising, and the lists show what was read up to then.
  for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name;
    // A name that code page 1252 cannot hold is left out, since no program text could name it.
    if (!from_host(it->path().filename().string(), name)) continue;
    // Has its own error code, so that one unreadable entry does not end the walk.
    std::error_code kind;
    if (it->is_directory(kind)) {
      folder_rows.push_back(name);
    } else if (it->is_regular_file(kind) && dlg_file_pattern_match(pattern, name.c_str())) {
      file_rows.push_back(name);
    }
  }
  fill_list(dlg_item(dialog, folders), folder_rows);
  fill_list(dlg_item(dialog, files), file_rows);
}

uint16_t dlg_file_parse(char* name, const char* typed) {
  // Emptied first: when the text turns out to be a folder, the parse is accepted with this empty
  // name.
  name[0] = '\0';
  while (*typed == ' ') ++typed;
  std::string text = typed;
  std::string folder;
  if (!current_folder(folder)) return DLG_FILE_NO_FOLDER;
  size_t slash = text.rfind(kSeparator);
  if (slash != std::string::npos) {
    // "docs/a.txt" enters "docs" and leaves "a.txt"; "/a.txt" has nothing before its separator, so
    // the root itself is entered.
    std::string part = slash == 0 ? std::string(1, kSeparator) : text.substr(0, slash);
    if (!enter_folder(part)) return DLG_FILE_BAD_NAME;
    text.erase(0, slash + 1);
  }
  // Comes before the validity check, which refuses an empty name: "docs/" is accepted with no name
  // left, and a pattern is handed back as it stands.
  if (text.empty() || has_wildcard(text.c_str())) {
    if (text.size() >= FILE_NAME_MAX) return DLG_FILE_BAD_NAME;
    copy_text(name, FILE_NAME_MAX, text.c_str());
    return DLG_FILE_ACCEPTED;
  }
  std::error_code ec;
  // A folder typed without a separator is entered as well, ".." included. "." is kept out and
  // fails the name check that follows.
  if (text != "." && fs::is_directory(to_host(text), ec)) return enter_folder(text) ? DLG_FILE_ACCEPTED : DLG_FILE_BAD_NAME;
  if (!dlg_file_name_valid(text.c_str())) return DLG_FILE_BAD_NAME;
  copy_text(name, FILE_NAME_MAX, text.c_str());
  return DLG_FILE_ACCEPTED;
}

bool dlg_file_enter_folder(const char* folder) { return folder && *folder && enter_folder(folder); }

bool dlg_file_name_valid(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n >= FILE_NAME_MAX) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, kParent) == 0) return false;
  for (const char* p = name; *p; ++p) {
    // Unsigned, so that accented letters above 0x7F are not negative and taken for control
    // characters.
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == kSeparator) return false;
  }
  std::string host;
  // The name must survive the way to the host's encoding and back, or the file could not be listed
  // afterwards.
  return from_host(to_host(name), host);
}

namespace {

// Iterative matching with one backtrack point for the last "*".
bool glob_match(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = ++pattern;
      resume = name;
    } else if (*pattern == '?' || (*pattern && lower_ascii(*pattern) == lower_ascii(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // On a mismatch the last "*" takes one more character and matching restarts behind it.
      // "*.txt" against "a.b.txt" fails at the first dot, moves on and succeeds at the second.
      // Earlier stars need no second try.
      pattern = star;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so the pattern may have had nothing but stars left.
  return *pattern == '\0';
}

}  // namespace

// A pattern ending in ".*" also matches the names that have no extension at all.
bool dlg_file_pattern_match(const char* pattern, const char* name) {
  if (glob_match(pattern, name)) return true;
  size_t n = std::strlen(pattern);
  // "a*.*" against "abc" fails as written, then is tried as "a*" and matches. Names with a dot
  // have had their only chance above.
  if (n < 2 || std::strcmp(pattern + n - 2, ".*") != 0 || std::strchr(name, '.')) return false;
  return glob_match(std::string(pattern, n - 2).c_str(), name);
}

uint16_t dlg_file_message(const char* name, uint16_t string_id) {
  char message[kMessageMax];
  res_load_string(message, sizeof message, string_id);
  std::string text = message;
  size_t at = text.find("%s");
  // The name is inserted as plain text, not through a format call, so a percent sign in it stays
  // as typed.
  if (at != std::string::npos) text.replace(at, 2, name);
  if (string_id == DLG_STRING_REPLACE)
    return dlg_alert(nullptr, text.c_str(), DLG_ICON_WARNING, DLG_BUTTONS_YES_NO, DLG_YES);
  return dlg_alert(nullptr, text.c_str(), DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
}

uint16_t dlg_file_check(const char* directory, const char* name, uint16_t mode) {
  std::string path = join(directory, name);
  if (path.size() >= FILE_PATH_MAX) return DLG_FILE_REFUSED;
  FileRef ref = file_from_path(path.c_str());
  uint16_t answer = DLG_FILE_REFUSED;
  ErrCode code = err_catch([&] {
    // Existence is tested by opening. Save asks for update access, so a file that exists but
    // cannot be opened that way is refused instead of being offered for replacement.
    file_open(ref, mode == DLG_FILE_MODE_SAVE ? FILE_MODE_UPDATE : FILE_MODE_READ);
    answer = mode == DLG_FILE_MODE_SAVE ? DLG_FILE_EXISTS : DLG_FILE_USABLE;
  });
  file_free(ref);
  // For Save a missing file is the good case, with nothing to replace. Other failures are reported
  // to the user here, so the caller shows no message of its own.
  if (code == FILE_ERR_NOT_FOUND && mode == DLG_FILE_MODE_SAVE) return DLG_FILE_USABLE;
  if (code) file_report_error();
  return code ? DLG_FILE_REFUSED : answer;
}
