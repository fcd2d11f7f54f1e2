/*
 * Serves global memory from the heap through a table of handles, and gives the message box, beep,
 * directory and temporary file calls in terms of the host. GlobalAlloc adds a block's size to the
 * bytes in use only once it has a handle, and GlobalFree takes the same size off, so the sum
 * matches the live blocks that the limit is tested against.
 */
#include "platform/kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/handles.h"

namespace pl {

namespace {

struct GlobalBlock {
  std::unique_ptr<unsigned char[]> bytes;
  uint32_t size = 0;
  uint16_t locks = 0;
};

HandleTable<GlobalBlock>& globals() {
  static HandleTable<GlobalBlock> table;
  return table;
}

size_t g_limit = 0;
size_t g_in_use = 0;
unsigned g_beeps = 0;

}  // namespace

uint32_t GetVersion() { return 0x0A03; }

HGLOBAL GlobalAlloc(UINT flags, uint32_t bytes) {
  // With a limit of 1000 and 900 in use, 100 more bytes are given and 101 refused.
  if (g_limit != 0 && g_in_use + bytes > g_limit) return 0;
  GlobalBlock b;
  // A block of 0 bytes still gets one, so that locking it gives an address; its recorded size
  // stays 0.
  b.bytes.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
  if (!b.bytes) return 0;
  if (flags & GMEM_ZEROINIT) std::memset(b.bytes.get(), 0, bytes);
  b.size = bytes;
  HGLOBAL h = globals().add(std::move(b));
  if (h) g_in_use += bytes;
  return h;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  GlobalBlock* b = globals().get(h);
  if (!b) return h;
  // The size must be read before remove, which destroys the block that b points to.
  g_in_use -= b->size;
  globals().remove(h);
  return 0;
}

void* GlobalLock(HGLOBAL h) {
  GlobalBlock* b = globals().get(h);
  if (!b) return nullptr;
  // The count stops at 65535, since wrapping to 0 would make a locked block look unlocked.
  if (b->locks < UINT16_MAX) ++b->locks;
  return b->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL h) {
  GlobalBlock* b = globals().get(h);
  if (!b || b->locks == 0) return 0;
  --b->locks;
  return b->locks != 0;
}

uint32_t GlobalSize(HGLOBAL h) {
  GlobalBlock* b = globals().get(h);
  return b ? b->size : 0;
}

void GlobalSetLimit(size_t bytes) { g_limit = bytes; }
size_t GlobalBytesInUse() { return g_in_use; }

int MessageBox(HWND, const char* text, const char* caption, UINT) {
  std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

void MessageBeep(UINT) { ++g_beeps; }
unsigned beep_count() { return g_beeps; }

std::string current_directory() {
  std::vector<char> buf(PATH_MAX);
  if (!getcwd(buf.data(), buf.size())) return {};
  return buf.data();
}

std::string temp_file_name(const std::string& dir, const std::string& prefix) {
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp writes the final name over the six X characters, so it needs a writable, terminated
  // buffer. It also creates the file, which stays after the close.
  int fd = mkstemp(name.data());
  if (fd < 0) return {};
  close(fd);
  return name.data();
}

}  // namespace pl
