#include "foundation/strm.h"

#include <cstring>

namespace {

constexpr uint16_t kSpace = 1;  // the program's one memory space

// The state block of an open stream, locked from the open to the close (a
// locked block never moves, so its address holds between calls):
//   id        u32      the stream's id, as in every copy of its record
//   flag      u16      discard kind: nothing written yet; file kind: a file error was shown
//   file      FileRef  file kind: the stream's file
//   caption   MmHandle memory-dialog kind: the caption's text block, 0 none
//   text      MmHandle memory kinds: the text block, locked for the stream's life
//   room      u32      output: bytes free before the text's NUL; input: bytes still to read
//   position  u32      offset in the text block of the next byte written or read
struct StrmState {
  uint32_t id;
  uint16_t flag;
  FileRef file;
  MmHandle caption;
  MmHandle text;
  uint32_t room;
  uint32_t position;
};

uint32_t g_last_id = 0;

StrmState& state(StrmStream& s) { return *mm_deref_as<StrmState>(s.state, 1); }

bool is_input(const StrmStream& s) { return (s.mode & STRM_MODE_INPUT) != 0; }

void state_create(StrmStream& s) {
  MmHandle h = mm_alloc(kSpace, sizeof(StrmState));
  mm_lock(h, 0);
  do {
    ++g_last_id;
  } while (g_last_id == 0);
  s.state = h;
  s.id = g_last_id;
  StrmState& st = state(s);
  st = StrmState{};
  st.id = s.id;
}

void state_release(StrmStream& s) {
  if (!s.state) return;
  mm_release(s.state, 1);
  s.state = 0;
  s.id = 0;
}

// Runs work; answers 0, or STRM_WRITE_FAILED when it ran out of memory.
// Other errors pass.
template <class F>
uint16_t unless_out_of_memory(F&& work) {
  ErrCode code = err_catch(work);
  if (code == MM_ERR_NO_MEMORY) return STRM_WRITE_FAILED;
  if (code) err_raise(code);
  return STRM_OK;
}

// Kind 0: nowhere. ----------------------------------------------------------

uint16_t discard_open(StrmStream& s, const char*) {
  state_create(s);
  state(s).flag = 1;
  return STRM_OK;
}

uint16_t discard_write(StrmStream& s, const char* text) {
  if (*text) state(s).flag = 0;
  return STRM_OK;
}

uint16_t no_input(StrmStream&, uint16_t size, char* buffer) {
  if (size) *buffer = '\0';
  return STRM_END;
}

uint16_t discard_close(StrmStream& s, StrmHandover*) {
  uint16_t nothing_written = state(s).flag;
  state_release(s);
  return nothing_written ? STRM_EMPTY : STRM_OK;
}

// Kind 1: a text file. --------------------------------------------------------

// Shows a file error once per stream; other errors pass.
void show_file_error_once(StrmStream& s, ErrCode code) {
  if ((static_cast<uint16_t>(code) >> 8) != FILE_ERR_GROUP) err_raise(code);
  if (state(s).flag) return;
  state(s).flag = 1;
  file_report_error();
}

// Asks for the file (or takes the caller's): 1 with *out, 0 cancelled.
uint16_t choose_file(StrmStream& s, const char* name, FileRef* out) {
  if (s.data.file && (is_input(s) || !(s.mode & STRM_MODE_ASK))) {
    *out = s.data.file;
    return 1;
  }
  FileType extension = file_type_from_list(FILE_TYPE_LIST_TEXT);
  uint16_t chosen = 0;
  ErrCode code = err_catch([&] {
    if (is_input(s)) {
      chosen = strm_open_dialog_hook(out, name, 1, &extension);
    } else {
      const char* proposed = (s.mode & STRM_MODE_ASK) ? s.data.default_name : nullptr;
      chosen = strm_save_dialog_hook(out, name, proposed, extension);
    }
  });
  file_type_free(extension);
  if (code) err_raise(code);
  return chosen;
}

uint16_t file_kind_open(StrmStream& s, const char* name) {
  FileRef file = nullptr;
  if (!choose_file(s, name, &file)) return STRM_NOT_OPENED;
  bool chosen_here = file != s.data.file;
  ErrCode code = err_catch([&] {
    state_create(s);
    state(s).file = file;
    file_open(file, s.mode & STRM_MODE_LOW);
  });
  if (code == 0) return STRM_OK;
  state_release(s);
  if (chosen_here) file_free(file);
  if ((static_cast<uint16_t>(code) >> 8) != FILE_ERR_GROUP) err_raise(code);
  file_report_error();
  return STRM_NOT_OPENED;
}

uint16_t file_kind_write(StrmStream& s, const char* text) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  ErrCode code = err_catch([&] { file_write(state(s).file, text, length); });
  if (code == 0) return STRM_OK;
  show_file_error_once(s, code);
  return STRM_WRITE_FAILED;
}

uint16_t file_kind_read(StrmStream& s, uint16_t size, char* buffer) {
  if (size == 0) return STRM_END;
  uint32_t n = file_read(state(s).file, buffer, size - 1u);
  buffer[n] = '\0';
  return n ? STRM_OK : STRM_END;
}

uint16_t file_kind_close(StrmStream& s, StrmHandover* out) {
  FileRef file = state(s).file;
  int32_t size = -1;
  ErrCode code = err_catch([&] { size = file_seek(file, 0, FILE_SEEK_END); });
  if (code) show_file_error_once(s, code);
  code = err_catch([&] { file_close(file); });
  if (code) show_file_error_once(s, code);
  if (!is_input(s) && (s.mode & STRM_MODE_QUIET) && size == 0) {
    code = err_catch([&] { file_delete(file); });
    if (code) show_file_error_once(s, code);
  }
  bool failed = state(s).flag != 0;
  if (out && !failed) {
    out->file = file;
  } else {
    file_free(file);
  }
  state_release(s);
  return failed ? STRM_WRITE_FAILED : size == 0 ? STRM_EMPTY : STRM_OK;
}

// Kinds 3 and 4: a memory block. ---------------------------------------------

char* text_of(StrmStream& s) { return mm_deref_as<char>(state(s).text, 1); }

// Output: a new block of 4096 bytes, or half as much while memory is short
// and it stays at least 512.
uint16_t memory_open_output(StrmStream& s) {
  for (uint32_t size = STRM_BLOCK_FIRST; size >= STRM_BLOCK_SMALLEST; size /= 2) {
    MmHandle text = 0;
    if (unless_out_of_memory([&] { text = mm_alloc(kSpace, size); }) != STRM_OK) continue;
    mm_lock(text, 0);
    StrmState& st = state(s);
    st.text = text;
    st.room = size - 1;
    st.position = 0;
    text_of(s)[0] = '\0';
    return STRM_OK;
  }
  return STRM_WRITE_FAILED;
}

void memory_open_input(StrmStream& s, MmHandle text) {
  mm_lock(text, 0);
  uint32_t size = mm_size(text);
  StrmState& st = state(s);
  st.text = text;
  st.room = size ? size - 1 : 0;
  st.position = 0;
}

// The caption's text, or null when there is none; good until the next allocation.
const char* caption_of(StrmStream& s) {
  MmHandle caption = state(s).caption;
  return caption ? mm_deref_as<char>(caption, 0) : nullptr;
}

void caption_release(StrmStream& s) {
  MmHandle caption = state(s).caption;
  state(s).caption = 0;
  if (caption) mm_release(caption, 0);
}

// Releases what a stream whose open failed holds: its caption and its state.
void abandon(StrmStream& s) {
  caption_release(s);
  state_release(s);
}

// Runs the rest of an open; a raise abandons the stream, then goes on.
template <class F>
uint16_t abandon_on_raise(StrmStream& s, F&& rest) {
  uint16_t result = STRM_OK;
  ErrCode code = err_catch([&] { result = rest(); });
  if (code) {
    abandon(s);
    err_raise(code);
  }
  if (result != STRM_OK) abandon(s);
  return result;
}

uint16_t memory_open(StrmStream& s, const char*) {
  if (unless_out_of_memory([&] { state_create(s); }) != STRM_OK) return STRM_WRITE_FAILED;
  return abandon_on_raise(s, [&] {
    if (!is_input(s)) return memory_open_output(s);
    memory_open_input(s, s.data.text);
    return STRM_OK;
  });
}

// Grows the text block so that `more` characters fit: to the smallest
// multiple of 4096 bytes above the text, the new text and the NUL.
uint16_t memory_grow(StrmStream& s, uint32_t more) {
  MmHandle text = state(s).text;
  uint32_t needed = state(s).position + more + 1;
  uint32_t size = (needed / STRM_BLOCK_STEP + 1) * STRM_BLOCK_STEP;
  mm_unlock(text, 1);
  ErrCode code = err_catch([&] { mm_resize(text, size, 0); });
  mm_lock(text, 0);
  if (code == MM_ERR_NO_MEMORY) return STRM_WRITE_FAILED;
  if (code) err_raise(code);
  state(s).room = size - 1 - state(s).position;
  return STRM_OK;
}

uint16_t memory_write(StrmStream& s, const char* text) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  if (length > state(s).room && memory_grow(s, length) != STRM_OK) return STRM_WRITE_FAILED;
  StrmState& st = state(s);
  std::memcpy(text_of(s) + st.position, text, length + 1);
  st.position += length;
  st.room -= length;
  return STRM_OK;
}

uint16_t memory_read(StrmStream& s, uint16_t size, char* buffer) {
  if (size == 0) return STRM_END;
  StrmState& st = state(s);
  uint32_t n = size - 1u < st.room ? size - 1u : st.room;
  std::memcpy(buffer, text_of(s) + st.position, n);
  buffer[n] = '\0';
  st.position += n;
  st.room -= n;
  return n ? STRM_OK : STRM_END;
}

uint16_t memory_close(StrmStream& s, StrmHandover* out) {
  StrmState& st = state(s);
  MmHandle text = st.text;
  uint32_t size = mm_size(text);
  uint32_t length = is_input(s) ? (size ? size - 1 : 0) : size - st.room;
  mm_unlock(text, 1);
  state_release(s);
  if (out) {
    if (!is_input(s) && length < size) unless_out_of_memory([&] { mm_resize(text, length, 0); });
    out->text = text;
  } else if (!is_input(s)) {
    mm_release(text, 0);
  }
  return length == 0 ? STRM_EMPTY : STRM_OK;
}

// Kind 4: a memory block and the text window. ---------------------------------

uint16_t dialog_open(StrmStream& s, const char* name) {
  if (unless_out_of_memory([&] { state_create(s); }) != STRM_OK) return STRM_WRITE_FAILED;
  return abandon_on_raise(s, [&] {
    if (name) {
      // Without memory for it, the window has no caption.
      unless_out_of_memory([&] {
        uint32_t length = static_cast<uint32_t>(std::strlen(name)) + 1;
        MmHandle caption = mm_alloc(kSpace, length);
        std::memcpy(mm_deref_as<char>(caption, 1), name, length);
        state(s).caption = caption;
      });
    }
    if (!is_input(s)) return memory_open_output(s);
    MmHandle text = strm_text_entry_hook(caption_of(s), s.data.window);
    caption_release(s);
    if (!text) return STRM_NOT_OPENED;
    memory_open_input(s, text);
    return STRM_OK;
  });
}

uint16_t dialog_close(StrmStream& s, StrmHandover* out) {
  uint16_t shown = STRM_OK;
  if (!is_input(s) && !((s.mode & STRM_MODE_QUIET) && state(s).position == 0)) {
    ErrCode code = err_catch([&] {
      strm_text_window_hook(s.mode & STRM_MODE_LOW, caption_of(s), s.data.window, text_of(s));
    });
    if (code == STRM_ERR_TOO_MANY_WINDOWS) {
      shown = STRM_WRITE_FAILED;
    } else if (code) {
      err_raise(code);
    }
  }
  caption_release(s);
  MmHandle text = state(s).text;
  bool input = is_input(s);
  uint16_t result = memory_close(s, out);
  if (input && !out) mm_release(text, 0);
  return shown != STRM_OK ? shown : result;
}

// Kind 2: never opens. ---------------------------------------------------------

uint16_t none_open(StrmStream&, const char*) { return STRM_NOT_OPENED; }
uint16_t none_close(StrmStream&, StrmHandover*) { return STRM_OK; }
uint16_t none_write(StrmStream&, const char*) { return STRM_OK; }

// The kind table, searched in this order.
const StrmKind kKinds[STRM_KIND_COUNT] = {
    {STRM_KIND_DISCARD, discard_open, discard_close, discard_write, no_input},
    {STRM_KIND_FILE, file_kind_open, file_kind_close, file_kind_write, file_kind_read},
    {STRM_KIND_NONE, none_open, none_close, none_write, no_input},
    {STRM_KIND_MEMORY, memory_open, memory_close, memory_write, memory_read},
    {STRM_KIND_MEMORY_DIALOG, dialog_open, dialog_close, memory_write, memory_read},
};

uint16_t save_cancelled(FileRef*, const char*, const char*, FileType) { return 0; }
uint16_t open_cancelled(FileRef*, const char*, uint16_t, const FileType*) { return 0; }
void window_closed_at_once(uint16_t, const char*, pl::HWND, const char*) {}
MmHandle entry_cancelled(const char*, pl::HWND) { return 0; }

}  // namespace

uint16_t (*strm_save_dialog_hook)(FileRef*, const char*, const char*, FileType) = save_cancelled;
uint16_t (*strm_open_dialog_hook)(FileRef*, const char*, uint16_t, const FileType*) = open_cancelled;
void (*strm_text_window_hook)(uint16_t, const char*, pl::HWND, const char*) = window_closed_at_once;
MmHandle (*strm_text_entry_hook)(const char*, pl::HWND) = entry_cancelled;

uint16_t strm_open(StrmStream& s, uint16_t kind, uint16_t mode, const StrmData& data, const char* name) {
  const StrmKind* entry = nullptr;
  for (const StrmKind& k : kKinds) {
    if (k.number == kind) {
      entry = &k;
      break;
    }
  }
  if (!entry) err_raise(STRM_ERR_BAD_KIND);
  s = StrmStream{};
  s.kind = entry;
  s.mode = mode;
  s.data = data;
  return entry->open(s, name);
}

uint16_t strm_write(StrmStream& s, const char* text) { return s.kind->write(s, text); }

uint16_t strm_read(StrmStream& s, uint16_t size, char* buffer) { return s.kind->read(s, size, buffer); }

uint16_t strm_close(StrmStream& s, StrmHandover* out) { return s.kind->close(s, out); }

uint16_t strm_is_open(const StrmStream& s) {
  if (!s.state) return 0;
  // A closed stream's block is gone, or has become another block since.
  uint16_t open = 0;
  err_catch([&] {
    open = mm_size(s.state) == sizeof(StrmState) && mm_deref_as<StrmState>(s.state, 0)->id == s.id;
  });
  return open;
}

uint16_t strm_read_line(StrmStream& s, uint16_t size, char* buffer) {
  if (size == 0) return STRM_END;
  uint16_t n = 0;
  while (n + 1 < size) {
    char c[2];
    if (strm_read(s, sizeof c, c) == STRM_END) {
      if (n == 0) {
        buffer[0] = '\0';
        return STRM_END;
      }
      break;
    }
    if (c[0] == '\r' || c[0] == '\n') break;
    buffer[n++] = c[0];
  }
  buffer[n] = '\0';
  return STRM_OK;
}
