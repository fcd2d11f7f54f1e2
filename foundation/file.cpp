#include "foundation/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/res.h"
#include "platform/cp1252.h"
#include "platform/kernel.h"

namespace {

constexpr uint16_t kSpace = 1;  // the program's one memory space

// The block of a FileRef, locked from file_from_path to file_free:
//   self          MmHandle  the block's own handle, released with force to free it
//   path_length   u16       characters of the path
//   dir_length    u16       leading characters up to and including the last "/" (0 none)
//   stream        FILE*     the open stream, null while closed
//   shown_length  u16       characters of the name its errors show (0: its own name)
//   then the path, NUL-terminated (path_length + 1 bytes), and the shown
//   name, NUL-terminated, when there is one (shown_length + 1 bytes).
struct FileRecord {
  MmHandle self;
  uint16_t path_length;
  uint16_t dir_length;
  FILE* stream;
  uint16_t shown_length;
};

FileRecord* record(FileRef ref) { return mm_locked_as<FileRecord>(ref); }
char* path_of(FileRef ref) { return reinterpret_cast<char*>(record(ref) + 1); }
const char* name_of(FileRef ref) { return path_of(ref) + record(ref)->dir_length; }
// The name the errors of the file show.
const char* shown_name(FileRef ref) {
  return record(ref)->shown_length ? path_of(ref) + record(ref)->path_length + 1 : name_of(ref);
}

// What the last failure left for file_report_error: its code and file name.
ErrCode g_last_code = 0;
char g_last_name[FILE_NAME_MAX] = "";

std::string g_startup_dir;

void remember_name(FileRef ref) {
  std::strncpy(g_last_name, shown_name(ref), sizeof g_last_name - 1);
  g_last_name[sizeof g_last_name - 1] = '\0';
}

constexpr uint16_t kAlertIconStop = 1;
constexpr uint16_t kAlertButtonsOk = 1;
constexpr uint16_t kAlertCancel = 2;

uint16_t alert_cancelled(const char*, const char*, uint16_t, uint16_t, uint16_t) { return kAlertCancel; }

// Program texts are code page 1252, host names UTF-8; the empty places of the
// code page keep their C1 code points, so every byte string survives the round trip.
std::string to_host(const char* text) { return pl::cp1252_to_utf8(text); }

// A host name as a program text; false when it is not UTF-8 or holds a
// character that code page 1252 lacks.
bool from_host(const std::string& host, std::string& out) {
  return pl::utf8_to_cp1252(host, out, pl::Cp1252Empty::keep_c1);
}

std::string host_path(FileRef ref) { return to_host(path_of(ref)); }

// The file error that a host error number stands for.
ErrCode file_error_code(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return FILE_ERR_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return FILE_ERR_ACCESS;
    case EMFILE:
    case ENFILE:
      return FILE_ERR_TOO_MANY;
    case ENOSPC:
    case EDQUOT:
      return FILE_ERR_DISK_FULL;
    case EISDIR:
      return FILE_ERR_FOLDER;
    default:
      return FILE_ERR_IO;
  }
}

[[noreturn]] void raise_errno(FileRef ref, int host_errno) {
  errno = host_errno;
  file_raise_error(ref);
}

// A name part that stays in its folder: not empty, no "/", not "." or "..".
void check_name(FileRef ref, const char* name) {
  if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
    raise_errno(ref, EINVAL);
  if (std::strlen(name) >= FILE_NAME_MAX) raise_errno(ref, ENAMETOOLONG);
}

std::string dir_of(FileRef ref) { return std::string(path_of(ref), record(ref)->dir_length); }

FILE* stream_of(FileRef ref) {
  FILE* s = record(ref)->stream;
  if (!s) raise_errno(ref, EBADF);
  clearerr(s);
  return s;
}

bool names_a_file(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Makes what was written to ref's file reach the disk, and closes it.
void flush_to_disk(FileRef ref) {
  if (FILE* s = record(ref)->stream) {
    if (std::fflush(s) != 0 || ::fsync(fileno(s)) != 0) file_raise_error(ref);
    file_close(ref);
    return;
  }
  int fd = ::open(host_path(ref).c_str(), O_RDONLY);
  if (fd < 0) file_raise_error(ref);
  int synced = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  if (synced != 0) raise_errno(ref, saved);
}

// Makes a rename in folder host_dir last across a crash; a folder that cannot
// be synced leaves the rename done but not yet durable, which is no failure.
void sync_folder(const std::string& host_dir) {
  int fd = ::open(host_dir.empty() ? "." : host_dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The current directory as a program text; false when the host cannot tell
// or names it with characters that code page 1252 lacks.
bool current_dir(std::string& out) {
  std::string host = pl::current_directory();
  return !host.empty() && from_host(host, out);
}

}  // namespace

uint16_t (*file_alert_hook)(const char*, const char*, uint16_t, uint16_t, uint16_t) = alert_cancelled;

void file_module_init() {
  if (!current_dir(g_startup_dir)) g_startup_dir.clear();
}

void file_module_term() {}

const char* file_startup_directory() { return g_startup_dir.c_str(); }

namespace {

FileRef make_ref(const char* path, const char* shown) {
  size_t length = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  size_t dir_length = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  if (length >= FILE_PATH_MAX || length - dir_length >= FILE_NAME_MAX) raise_errno(nullptr, ENAMETOOLONG);
  size_t shown_length = shown ? std::strlen(shown) : 0;
  MmHandle h = mm_alloc(kSpace, static_cast<uint32_t>(sizeof(FileRecord) + length + 1 + shown_length + 1));
  FileRef ref = mm_lock(h, 0);
  FileRecord* r = record(ref);
  r->self = h;
  r->path_length = static_cast<uint16_t>(length);
  r->dir_length = static_cast<uint16_t>(dir_length);
  r->stream = nullptr;
  r->shown_length = static_cast<uint16_t>(shown_length);
  std::memcpy(path_of(ref), path, length + 1);
  std::memcpy(path_of(ref) + length + 1, shown ? shown : "", shown_length + 1);
  return ref;
}

}  // namespace

FileRef file_from_path(const char* path) { return make_ref(path, nullptr); }

void file_make_sibling(FileRef* out, FileRef ref, const char* name) {
  check_name(ref, name);
  *out = file_from_path((dir_of(ref) + name).c_str());
}

void file_in_current_dir(FileRef* out) {
  std::string dir;
  if (!current_dir(dir)) dir.clear();
  if (dir.empty() || dir.back() != '/') dir += '/';
  *out = file_from_path((dir + "0").c_str());
}

void file_free(FileRef ref) {
  if (!ref) return;
  if (FILE* s = record(ref)->stream) std::fclose(s);
  mm_release(record(ref)->self, 1);
}

uint16_t file_find_first_existing(FileNameList* list, FileRef* out) {
  while (list->count > 0) {
    const char* name = *list->next;
    --list->count;
    ++list->next;
    if (!name || !*name) continue;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(name, ec).lexically_normal();
    std::string internal;
    if (ec || !names_a_file(full.string()) || !from_host(full.string(), internal)) continue;
    *out = file_from_path(internal.c_str());
    std::filesystem::current_path(full.parent_path(), ec);
    return 1;
  }
  return 0;
}

void file_get_path(FileRef ref, char* buffer, uint16_t size, uint16_t full) {
  if (size == 0) return;
  size_t n = full ? record(ref)->path_length : record(ref)->dir_length;
  if (n > size - 1u) n = size - 1u;
  std::memcpy(buffer, path_of(ref), n);
  buffer[n] = '\0';
}

void file_get_name(FileRef ref, char* buffer, uint16_t size) {
  if (size == 0) return;
  const char* name = name_of(ref);
  size_t n = std::strlen(name);
  if (n > size - 1u) n = size - 1u;
  std::memcpy(buffer, name, n);
  buffer[n] = '\0';
}

namespace {

FileType type_from_text(const char* text, size_t length) {
  if (length > FILE_EXT_MAX) length = FILE_EXT_MAX;
  FileType t = mm_alloc(kSpace, FILE_EXT_MAX + 1);
  char* p = mm_deref_as<char>(t, 1);
  std::memcpy(p, text, length);
  p[length] = '\0';
  return t;
}

}  // namespace

FileType file_get_extension(FileRef ref) {
  const char* name = name_of(ref);
  const char* dot = std::strchr(name, '.');
  if (!dot || dot[1] == '\0') return type_from_text("", 0);
  return type_from_text(dot + 1, std::strlen(dot + 1));
}

FileType file_type_from_list(uint16_t list_id) {
  char text[FILE_EXT_MAX + 1];
  res_list_string(text, sizeof text, list_id, FILE_TYPE_LIST_EXTENSION);
  return type_from_text(text, std::strlen(text));
}

void file_type_free(FileType type) { mm_release(type, 1); }

void file_get_flags(FileRef, FileFlags* out) { *out = FileFlags{0, 0}; }

void file_set_type(FileRef, const char*, const char*) {}

FILE* file_open(FileRef ref, uint16_t mode) {
  static const char* const kModes[] = {"rb", "wb", "r+b", "w+b"};
  if (mode > FILE_MODE_CREATE) raise_errno(ref, EINVAL);
  file_close(ref);
  FILE* s = std::fopen(host_path(ref).c_str(), kModes[mode]);
  if (!s) file_raise_error(ref);
  // A folder opens for reading on this host; every read would then fail.
  struct stat st;
  if (::fstat(fileno(s), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(s);
    raise_errno(ref, EISDIR);
  }
  record(ref)->stream = s;
  return s;
}

void file_check_not_empty(FileRef ref) {
  struct stat st;
  if (::fstat(fileno(stream_of(ref)), &st) != 0) file_raise_error(ref);
  if (S_ISREG(st.st_mode) && st.st_size == 0) {
    remember_name(ref);
    g_last_code = FILE_ERR_EMPTY;
    err_raise(FILE_ERR_EMPTY);
  }
}

FILE* file_open_anew(FileRef ref) {
  file_close(ref);
  std::string path = host_path(ref);
  std::string passing = to_host(dir_of(ref).c_str()) + ".quill-XXXXXX";
  // mkstemp creates exclusively, so the passing name is never a link either.
  int fd = ::mkstemp(passing.data());
  if (fd < 0) file_raise_error(ref);
  int failed = ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0 || ::rename(passing.c_str(), path.c_str()) != 0;
  FILE* s = failed ? nullptr : ::fdopen(fd, "wb");
  if (!s) {
    int saved = errno;
    ::close(fd);
    if (failed) ::unlink(passing.c_str());
    raise_errno(ref, saved);
  }
  record(ref)->stream = s;
  return s;
}

void file_close(FileRef ref) {
  FILE* s = record(ref)->stream;
  if (!s) return;
  record(ref)->stream = nullptr;
  if (std::fclose(s) != 0) file_raise_error(ref);
}

uint32_t file_read(FileRef ref, void* buffer, uint32_t count) {
  FILE* s = stream_of(ref);
  size_t n = std::fread(buffer, 1, count, s);
  if (std::ferror(s)) file_raise_error(ref);
  return static_cast<uint32_t>(n);
}

uint32_t file_write(FileRef ref, const void* data, uint32_t count) {
  FILE* s = stream_of(ref);
  size_t n = std::fwrite(data, 1, count, s);
  if (std::ferror(s)) file_raise_error(ref);
  return static_cast<uint32_t>(n);
}

int32_t file_seek(FileRef ref, int32_t offset, uint16_t origin) {
  static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin > FILE_SEEK_END) raise_errno(ref, EINVAL);
  FILE* s = stream_of(ref);
  if (::fseeko(s, offset, kOrigins[origin]) != 0 || std::ferror(s)) file_raise_error(ref);
  off_t position = ::ftello(s);
  if (position < 0) file_raise_error(ref);
  if (position > INT32_MAX) raise_errno(ref, EOVERFLOW);
  return static_cast<int32_t>(position);
}

// unlink, not remove: a folder that stands where a file was expected (a save
// aimed at one, say) is refused, never taken away with the file.
void file_delete(FileRef ref) {
  if (::unlink(host_path(ref).c_str()) != 0 && errno != ENOENT) file_raise_error(ref);
}

void file_rename(FileRef ref, const char* name) {
  check_name(ref, name);
  std::string target = dir_of(ref) + name;
  if (target.size() >= FILE_PATH_MAX) raise_errno(ref, ENAMETOOLONG);
  if (std::rename(host_path(ref).c_str(), to_host(target.c_str()).c_str()) != 0) file_raise_error(ref);
}

uint16_t file_exists(FileRef ref) { return names_a_file(host_path(ref)) ? 1 : 0; }

uint16_t file_read_pstring(FileRef ref, char* buffer) {
  unsigned char n = 0;
  if (file_read(ref, &n, 1) != 1 || file_read(ref, buffer, n) != n) err_raise(FILE_ERR_BAD_STRING);
  buffer[n] = '\0';
  return n;
}

void file_write_pstring(FileRef ref, const char* text) {
  size_t length = std::strlen(text);
  unsigned char n = static_cast<unsigned char>(length > FILE_PSTRING_MAX ? FILE_PSTRING_MAX : length);
  file_write(ref, &n, 1);
  file_write(ref, text, n);
}

void file_make_scratch(FileRef* out, FileRef dir) {
  for (uint32_t n = 0; n <= UINT16_MAX; ++n) {
    std::string name = "SCRATCH." + std::to_string(n);
    check_name(dir, name.c_str());
    FileRef candidate = make_ref((dir_of(dir) + name).c_str(), shown_name(dir));
    ErrCode code = err_catch([&] {
      file_open(candidate, FILE_MODE_UPDATE);
      file_close(candidate);
    });
    if (code == FILE_ERR_NOT_FOUND) {
      *out = candidate;
      return;
    }
    // Taken, or there and unusable (a folder, no access): the next number.
    file_free(candidate);
  }
  raise_errno(dir, EEXIST);
}

void file_replace(FileRef* target, FileRef written) {
  char name[FILE_NAME_MAX];
  file_get_name(*target, name, sizeof name);
  FileRef fresh = nullptr;
  file_make_sibling(&fresh, written, name);
  bool elsewhere = std::strcmp(path_of(fresh), path_of(*target)) != 0;
  ErrCode code = err_catch([&] {
    flush_to_disk(written);
    if (std::rename(host_path(written).c_str(), host_path(fresh).c_str()) != 0) file_raise_error(written);
  });
  if (code) {
    if (FILE* s = record(written)->stream) {
      record(written)->stream = nullptr;
      std::fclose(s);
    }
    std::remove(host_path(written).c_str());
    file_free(fresh);
    err_raise(code);
  }
  sync_folder(to_host(dir_of(fresh).c_str()));
  // The written file went to its own folder: the old one goes, as after a
  // replace in place.
  if (elsewhere) file_delete(*target);
  file_free(*target);
  *target = fresh;
}

void file_raise_error(FileRef ref) {
  int saved = errno;
  if (ref) {
    remember_name(ref);
  } else {
    g_last_name[0] = '\0';
  }
  g_last_code = file_error_code(saved);
  err_raise(g_last_code);
}

uint16_t file_report_error() {
  uint16_t id;
  switch (g_last_code) {
    case FILE_ERR_NOT_FOUND: id = FILE_STR_NOT_FOUND; break;
    case FILE_ERR_ACCESS: id = FILE_STR_ACCESS; break;
    case FILE_ERR_TOO_MANY: id = FILE_STR_TOO_MANY; break;
    case FILE_ERR_DISK_FULL: id = FILE_STR_DISK_FULL; break;
    case FILE_ERR_IO: id = FILE_STR_IO; break;
    case FILE_ERR_FOLDER: id = FILE_STR_FOLDER; break;
    case FILE_ERR_EMPTY: id = FILE_STR_EMPTY; break;
    default: return 0;
  }
  char message[FILE_MESSAGE_MAX + 1];
  res_load_string(message, sizeof message, id);
  // The name goes where the message says "%s"; the text is sized for the
  // longest host name, so the name is never cut.
  std::string text = message;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, g_last_name);
  file_alert_hook(nullptr, text.c_str(), kAlertIconStop, kAlertButtonsOk, 0);
  return 1;
}

uint16_t file_report_code(ErrCode code) { return code == g_last_code ? file_report_error() : 0; }

int file_parse_command_line(int argc, const char* const* argv) {
  int i = 1;
  for (; i < argc && argv[i] && argv[i][0] == '-'; ++i) {
    if (argv[i][1] == 'D' && argv[i][2] != '\0') {
      std::error_code ignored;  // a folder that cannot be entered leaves the current one
      std::filesystem::current_path(argv[i] + 2, ignored);
    }
  }
  return i;
}
