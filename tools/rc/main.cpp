// quill_rc: the resource compiler. Reads resource scripts and binary files and
// writes C++ source holding the read-only directory of their resources.
//
//   quill_rc --name <function> --output <file.cpp> [--depfile <file.d>] [--install]
//            [--raw <type> <id> <file>]... <script>...
//
// On a fault it prints "file:line: message" to standard error, writes
// nothing, and exits with status 1.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/rc/emit.h"
#include "tools/rc/script.h"

namespace {

struct Options {
  std::string name, output, depfile;
  bool install = false;
  struct Raw {
    uint16_t type, id;
    std::string file;
  };
  std::vector<Raw> raws;
  std::vector<std::string> scripts;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "quill_rc: %s\nusage: quill_rc --name <function> --output <file.cpp> [--depfile <file.d>] "
                       "[--install] [--raw <type> <id> <file>]... <script>...\n", why.c_str());
  std::exit(2);
}

// Base 0 lets strtoul take 0x for hexadecimal and a leading 0 for octal, so "010" is 8 here,
// though a script reads it as 10. The test of *s catches an empty argument, for which *end alone
// would look like a full parse.
uint16_t number16(const char* s, bool zero_ok) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  if (!*s || *end || v > 0xFFFF || (!zero_ok && v == 0)) usage(std::string("bad number ") + s);
  return static_cast<uint16_t>(v);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the value it returns, so the loop does not read that value again as an option
    // or a script.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--name") o.name = value();
    else if (a == "--output") o.output = value();
    else if (a == "--depfile") o.depfile = value();
    else if (a == "--install") o.install = true;
    else if (a == "--raw") {
      if (i + 3 >= argc) usage("--raw needs a type, an id and a file");
      uint16_t type = number16(argv[i + 1], false);
      uint16_t id = number16(argv[i + 2], false);
      o.raws.push_back({type, id, argv[i + 3]});
      i += 3;
    } else if (a.rfind("--", 0) == 0) usage("unknown option " + a);
    else o.scripts.push_back(a);
  }
  if (o.name.empty() || o.output.empty()) usage("--name and --output are needed");
  return o;
}

// Make's dependency syntax: blanks in names are escaped.
std::string escaped(const std::string& path) {
  std::string s;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') s += '\\';
    s += c;
  }
  return s;
}

// Flushes before testing the stream, so that a failure held back in the buffer is noticed; a
// failed open shows in the same test.
bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  rc::Compiler c;
  std::vector<rc::Resource> resources;
  // Scripts go in before the --raw files whatever their order on the command line, so when both
  // define a resource the message blames the --raw one and names the script's as the first.
  try {
    for (const std::string& s : o.scripts) c.add_script(s);
    for (const Options::Raw& r : o.raws) c.add_raw(r.type, r.id, r.file);
    resources = c.finish();
  } catch (const rc::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // The source is built in memory and the output file is opened after compiling has succeeded, so
  // a faulty script leaves an earlier output as it was.
  std::ostringstream code;
  rc::emit_directory(code, resources, o.name, o.install);
  if (!write_file(o.output, code.str())) {
    std::fprintf(stderr, "quill_rc: cannot write %s\n", o.output.c_str());
    return 1;
  }
  if (!o.depfile.empty()) {
    std::string deps = escaped(o.output) + ":";
    // The output depends on each file that was read, including those a script names with FILE, so
    // a change to one of them triggers a rebuild.
    for (const std::string& f : c.inputs()) deps += " \\\n  " + escaped(f);
    if (!write_file(o.depfile, deps + "\n")) {
      std::fprintf(stderr, "quill_rc: cannot write %s\n", o.depfile.c_str());
      return 1;
    }
  }
  return 0;
}
