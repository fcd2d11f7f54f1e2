// tablec: compiles the meta-dictionary and screen sources into the type-1000
// resources and the header of codes.
//
//   tablec [--stats] [--out DIR] [--header FILE] [--resources SCRIPT]... SOURCE...
//
// A SOURCE is a file or a folder, whose *.def files are read in name order.
// --out writes id.bin for every resource and tables.rc, the resource script
// that names them (RESOURCE 1000 id FILE "id.bin"), for the resource
// compiler; --header writes the header of codes;
// --resources names a resource script whose DIALOG, control, STRING and list
// ids the screens are checked against; --stats prints the record count of
// every table and the totals. Nothing is written when a source is refused.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "tools/tablec/tablec.h"

namespace fs = std::filesystem;

namespace tablec {

Sources sort_statements(std::vector<Statement> all) {
  static const std::set<std::string> schema = {"owner", "routine", "type", "class", "attr",
                                               "role", "link", "collection", "alt", "key",
                                               "part", "selection", "enum"};
  static const std::set<std::string> screens = {"action", "screen", "page",  "block",
                                                "field",  "control", "button", "bind",
                                                "popup",  "item",   "template"};
  Sources out;
  for (Statement& s : all) {
    if (schema.count(s.keyword)) out.schema.push_back(std::move(s));
    else if (screens.count(s.keyword)) out.screens.push_back(std::move(s));
    else fail(s.loc, "unknown statement " + s.keyword);
  }
  return out;
}

}  // namespace tablec

namespace {

using namespace tablec;

std::vector<std::string> source_files(const std::string& arg) {
  std::vector<std::string> out;
  if (!fs::is_directory(arg)) return {arg};
  for (const fs::directory_entry& e : fs::directory_iterator(arg))
    if (e.is_regular_file() && e.path().extension() == ".def") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

void write_file(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail(Loc{}, "cannot write " + path.string());
}

int run(int argc, char** argv) {
  bool stats = false;
  std::string out_dir, header;
  std::vector<std::string> inputs;
  ResourceIds resource_ids;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stats") stats = true;
    else if (a == "--out" && i + 1 < argc) out_dir = argv[++i];
    else if (a == "--header" && i + 1 < argc) header = argv[++i];
    else if (a == "--resources" && i + 1 < argc) resource_ids.read(argv[++i]);
    else if (a.rfind("--", 0) == 0) fail(Loc{}, "unknown option " + a);
    else inputs.push_back(a);
  }
  if (inputs.empty())
    fail(Loc{}, "usage: tablec [--stats] [--out DIR] [--header FILE] [--resources SCRIPT]... "
                "SOURCE...");

  std::vector<Statement> all;
  for (const std::string& in : inputs)
    for (const std::string& file : source_files(in)) {
      std::vector<Statement> s = read_source(file);
      all.insert(all.end(), std::make_move_iterator(s.begin()), std::make_move_iterator(s.end()));
    }
  Sources sources = sort_statements(std::move(all));
  Tables tables;
  Codes codes;
  Totals totals;
  Schema* schema = schema_build(sources.schema, tables, codes, totals);
  try {
    screens_build(sources.screens, schema, resource_ids, tables, totals);
  } catch (...) {
    schema_free(schema);
    throw;
  }
  schema_free(schema);
  std::map<uint16_t, std::vector<uint8_t>> resources = emit_resources(tables);

  if (!out_dir.empty()) {
    fs::create_directories(out_dir);
    std::string script = "// The compiled tables, written by tablec.\n";
    for (const auto& [id, bytes] : resources) {
      std::string name = std::to_string(id) + ".bin";
      write_file(fs::path(out_dir) / name, bytes.data(), bytes.size());
      script += "RESOURCE 1000 " + std::to_string(id) + " FILE \"" + name + "\"\n";
    }
    write_file(fs::path(out_dir) / "tables.rc", script.data(), script.size());
  }
  if (!header.empty()) {
    if (fs::path(header).has_parent_path()) fs::create_directories(fs::path(header).parent_path());
    std::string text = emit_header(codes);
    write_file(header, text.data(), text.size());
  }
  if (stats) {
    for (uint16_t k = 0; k < RES_TABLE_COUNT; ++k)
      std::printf("table %u: %u records\n", k, tables.count(k));
    std::printf("classes: %zu\nattributes: %zu\nkeys: %zu\nlinks: %zu\nroutines: %zu\n"
                "screens: %zu\n",
                totals.classes, totals.attributes, totals.keys, totals.links, totals.routines,
                totals.screens);
    std::printf("pages: %u\nblocks: %u\nfields: %u\ncontrols: %u\n", tables.count(20),
                tables.count(25), tables.count(14), tables.count(16));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const SourceError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
