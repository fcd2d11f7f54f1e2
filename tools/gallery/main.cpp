// quill_gallery: shows every DIALOG template of the program's resources on
// the headless screen, checks its layout (gallery.h) and, with --out, writes
// its picture as DIR/dialog_NNNNN.png for people to look at.
//
//   quill_gallery [--out DIR] [--pictures] [ID...]
//
// With --pictures and --out it also writes every cursor and every bitmap as
// DIR/cursors.png and DIR/bitmaps.png (at their size and at half size, with
// their ids), for people to look at.
//
// IDs choose dialogs; without them every dialog is shown. Each fault is one
// line on standard output; the status is 0 when every check passed, 1 when
// one failed or a dialog could not be shown or written, 2 for a bad command.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/backends/headless/driver.h"
#include "platform/resource.h"
#include "tools/gallery/gallery.h"

namespace {

struct Options {
  std::string out_dir;
  bool pictures = false;
  std::set<uint16_t> ids;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "quill_gallery: %s\nusage: quill_gallery [--out DIR] [--pictures] [ID...]\n", why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out") {
      if (i + 1 >= argc) usage("--out needs a folder");
      o.out_dir = argv[++i];
    } else if (a == "--pictures") {
      o.pictures = true;
    } else if (a.rfind("--", 0) == 0) {
      usage("unknown option " + a);
    } else {
      char* end = nullptr;
      unsigned long id = std::strtoul(a.c_str(), &end, 10);
      if (a.empty() || *end || id == 0 || id > 0xFFFF) usage("bad dialog id " + a);
      o.ids.insert(static_cast<uint16_t>(id));
    }
  }
  return o;
}

std::string picture_path(const std::string& dir, uint16_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "dialog_%05u.png", id);
  return (std::filesystem::path(dir) / name).string();
}

// Shows, checks and pictures one dialog; answers its number of faults.
int show(const pl::ResEntry& e, const Options& o) {
  pl::HWND dialog = gallery_open(e.bytes, e.size);
  if (!dialog) {
    std::printf("dialog %u: cannot be shown (a damaged template or a control that cannot be made)\n", e.id);
    return 1;
  }
  int faults = 0;
  for (const std::string& line : gallery_check(e.id, dialog)) {
    std::printf("%s\n", line.c_str());
    ++faults;
  }
  if (!o.out_dir.empty() && !gallery_save(dialog, picture_path(o.out_dir, e.id))) {
    std::printf("dialog %u: cannot write %s\n", e.id, picture_path(o.out_dir, e.id).c_str());
    ++faults;
  }
  gallery_close(dialog);
  return faults;
}

int run(const Options& o) {
  if (!o.out_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (ec) usage("cannot make " + o.out_dir + ": " + ec.message());
  }
  pl::HeadlessDriver desktop;
  const pl::ResDirectory* dir = pl::resource_installed();
  int dialogs = 0, faults = 0;
  std::set<uint16_t> seen;
  for (size_t i = 0; dir && i < dir->count; ++i) {
    const pl::ResEntry& e = dir->entries[i];
    if (e.type != pl::RT_DIALOG || (!o.ids.empty() && !o.ids.count(e.id))) continue;
    seen.insert(e.id);
    ++dialogs;
    faults += show(e, o);
  }
  if (o.pictures && !o.out_dir.empty()) {
    for (auto [kind, name] : {std::pair<uint16_t, const char*>{pl::RT_CURSOR, "cursors.png"},
                              std::pair<uint16_t, const char*>{pl::RT_BITMAP, "bitmaps.png"}}) {
      std::vector<uint16_t> ids;
      for (size_t i = 0; dir && i < dir->count; ++i)
        if (dir->entries[i].type == kind) ids.push_back(dir->entries[i].id);
      std::string path = (std::filesystem::path(o.out_dir) / name).string();
      if (!ids.empty() && !gallery_pictures(kind, ids, path)) {
        std::printf("cannot write %s\n", path.c_str());
        ++faults;
      }
    }
  }
  for (uint16_t id : o.ids)
    if (!seen.count(id)) {
      std::printf("dialog %u: not among the program's resources\n", id);
      ++faults;
    }
  std::printf("%d dialogs, %d faults\n", dialogs, faults);
  return faults ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return run(parse(argc, argv)); }
