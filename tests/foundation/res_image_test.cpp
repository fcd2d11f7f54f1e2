/*
 * Builds small table images byte by byte, installs them as the program's resource directory and
 * loads them through the image module. The sample image passes through a writer into numbered
 * resources, which the loader turns into records of cells that the tests compare with what was
 * written. Further tests remove or damage single resources and expect an error that leaves the
 * current image as it was. The last ones replace the load and select operations and unload an
 * image. A directory has to be installed before a load and is put back when its object ends.
 */
#include "foundation/res_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/mm.h"
#include "platform/resource.h"

namespace {

// A small image written by hand: a few tables, strings and vectors, laid out
// as the header and the table resources store them.
struct Writer {
  std::vector<uint8_t> b;
  Writer& u8(uint8_t v) { b.push_back(v); return *this; }
  // Low byte first: 0x1234 is stored as 34 12. The 32-bit form below writes its low half first in
  // the same way, so 7u << 16 becomes 00 00 07 00.
  Writer& u16(uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); return *this; }
  Writer& u32(uint32_t v) { u16(static_cast<uint16_t>(v)); return u16(static_cast<uint16_t>(v >> 16)); }
  Writer& ref(uint16_t table, uint16_t index) { u16(table); return u16(index); }
  Writer& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
};

// The size is the stored width of a record in bytes. Records may be given shorter and are filled
// up with zeros, but must not be longer, or the padding step would cut them.
struct Table {
  std::vector<ResFieldKind> fields;
  uint16_t size;
  std::vector<std::vector<uint8_t>> records;
};

struct Image {
  std::vector<Table> tables;
  std::vector<std::string> strings{""};                              // the empty string first
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> vectors{{}};  // the empty vector first
  std::vector<uint16_t> left_out;  // resources not put into the directory

  // Each string takes its length byte, its characters and a NUL. With "", "abc" and "nom" the
  // offsets are 0, 2 and 7.
  uint32_t string_offset(size_t i) const {
    uint32_t at = 0;
    for (size_t k = 0; k < i; ++k) at += static_cast<uint32_t>(strings[k].size() + 2);
    return at;
  }
  // Each vector takes a 16-bit count and four bytes per reference, so after the empty vector the
  // next one starts at 2.
  uint32_t vector_offset(size_t i) const {
    uint32_t at = 0;
    for (size_t k = 0; k < i; ++k) at += static_cast<uint32_t>(2 + 4 * vectors[k].size());
    return at;
  }

  // Lays the image out by number: the header is 1000, table k is 1001 + k, and the strings and
  // vectors follow the last table. With three tables these two are 1004 and 1005.
  std::map<uint16_t, std::vector<uint8_t>> resources() const {
    std::map<uint16_t, std::vector<uint8_t>> out;
    Writer h;
    auto n = static_cast<uint16_t>(tables.size());
    h.u16(n);
    // A descriptor is 22 bytes: field count at 0, record count at 6, record size at 8, the rest
    // zero. The damage cases further down count on these positions.
    for (const Table& t : tables)
      h.u16(static_cast<uint16_t>(t.fields.size())).u32(0).u16(static_cast<uint16_t>(t.records.size()))
          .u16(t.size).u32(0).u32(0).u32(0);
    // The string and vector areas get descriptors of the same form, with no fields and their
    // number of entries in the place of the record count. The header thus holds n + 2 descriptors,
    // though it starts with n.
    h.u16(0).u32(0).u16(static_cast<uint16_t>(strings.size())).u16(0).u32(0).u32(0).u32(0);
    h.u16(0).u32(0).u16(static_cast<uint16_t>(vectors.size())).u16(0).u32(0).u32(0).u32(0);
    // Field descriptors follow all the table descriptors, table by table, four bytes each.
    for (const Table& t : tables)
      for (ResFieldKind f : t.fields) h.u16(f.kind).u16(f.param);
    out[1000] = h.b;
    for (uint16_t k = 0; k < n; ++k) {
      std::vector<uint8_t> bytes;
      for (const std::vector<uint8_t>& r : tables[k].records) {
        bytes.insert(bytes.end(), r.begin(), r.end());
        bytes.resize(bytes.size() + tables[k].size - r.size(), 0);
      }
      // A table without records gets no resource at all, not an empty one.
      if (!bytes.empty()) out[static_cast<uint16_t>(1001 + k)] = bytes;
    }
    Writer s;
    for (const std::string& text : strings) {
      // The length has one byte, so a text here can have at most 255 characters.
      s.u8(static_cast<uint8_t>(text.size()));
      for (char c : text) s.u8(static_cast<uint8_t>(c));
      s.u8(0);
    }
    out[static_cast<uint16_t>(1001 + n)] = s.b;
    Writer v;
    for (const auto& vec : vectors) {
      v.u16(static_cast<uint16_t>(vec.size()));
      for (auto [t, i] : vec) v.ref(t, i);
    }
    out[static_cast<uint16_t>(1002 + n)] = v.b;
    for (uint16_t id : left_out) out.erase(id);
    return out;
  }
};

// Installs the resources of images as the program's directory while it lives.
class Directory {
 public:
  // The entries point into the vectors held by bytes_, so that map must live as long as the
  // directory. The address of the entries is taken only after the loop, because push_back may move
  // them.
  explicit Directory(std::map<uint16_t, std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {
    for (const auto& [id, b] : bytes_)
      entries_.push_back({RES_TABLES_TYPE, id, static_cast<uint32_t>(b.size()), b.data()});
    dir_ = {entries_.data(), entries_.size()};
    previous_ = pl::resource_install(&dir_);
  }
  // Puts back what was installed before. Directories in one scope end in reverse order, so nested
  // ones unwind correctly.
  ~Directory() { pl::resource_install(previous_); }
  const std::vector<uint8_t>& bytes(uint16_t id) { return bytes_.at(id); }

 private:
  std::map<uint16_t, std::vector<uint8_t>> bytes_;
  std::vector<pl::ResEntry> entries_;
  pl::ResDirectory dir_{};
  const pl::ResDirectory* previous_ = nullptr;
};

void routine_a() {}
void routine_b() {}
// Tells 7 apart from every other number, so a routine_a in a loaded cell proves which number the
// loader passed.
ResRoutine resolve(uint16_t number) { return number == 7 ? routine_a : routine_b; }

// Table 0: one record of every kind; table 1: three plain records; table 2:
// no records (and no resource).
Image sample() {
  Image im;
  im.strings = {"", "abc", "nom"};
  im.vectors = {{}, {{1, 2}, {1, 0}}};
  Table t0;
  t0.fields = {{9, 1}, {9, 1}, {8, 0}, {8, 0}, {10, 1}, {10, 1}, {12, 0}, {14, 0}, {2, 0},
               {3, 0}, {5, 0}, {1, 0}, {11, 0}, {7, 0}};
  t0.size = 56;
  Writer r;
  // The fields are packed without gaps: references at 0 and 4, string offsets at 8 and 12, vector
  // offsets at 16 and 20, the routine at 24. They end at byte 53 and zeros fill the record to 56.
  r.ref(1, 0xFFFF).ref(1, 1).u32(0).u32(im.string_offset(1)).u32(0).u32(im.vector_offset(1))
      .u32(7u << 16).ref(1, 2).u16(0xFFFE).u16(0xFFFE).u32(70100).u8(0x80).u32(0)
      .u32(0x89ABCDEF).u32(0x01234567);
  t0.records.push_back(r.b);
  Table t1;
  t1.fields = {{3, 0}, {8, 0}};
  t1.size = 8;
  for (uint16_t i = 0; i < 3; ++i) t1.records.push_back(Writer().u16(i).u32(im.string_offset(2)).b);
  Table t2;
  t2.fields = {{9, 0}, {10, 1}};
  t2.size = 8;
  im.tables = {t0, t1, t2};
  return im;
}

class ResImageTest : public ::testing::Test {
 protected:
  // The image module starts after the memory module and ends before it.
  void SetUp() override {
    mm_module_init();
    res_image_module_init();
  }
  void TearDown() override {
    res_image_module_term();
    mm_module_term();
  }
};

TEST_F(ResImageTest, LoadBuildsTheModelOfEveryKind) {
  Image im = sample();
  Directory dir(im.resources());
  MmHandle image = res_image_load(RES_HEADER_ID, resolve, nullptr);
  ASSERT_NE(image, 0u);
  EXPECT_EQ(res_image_current().self, image);
  EXPECT_EQ(res_image_current().table_count, 3);
  ResTableDesc* t0 = res_table_desc(image, 0);
  ResTableDesc* t1 = res_table_desc(image, 1);
  ASSERT_TRUE(t0 && t1);
  // A loaded record is a run of cells, one for each field in order, so rec[i] belongs to field i
  // of the sample.
  ResCell* rec = t0->first;
  EXPECT_EQ(rec[0].record, nullptr);            // index 0xFFFF: none
  // The stride counts cells, not stored bytes; record n starts at first + n * stride.
  EXPECT_EQ(rec[1].record, t1->first + 1 * t1->stride);
  ASSERT_NE(rec[2].text, nullptr);              // offset 0: the empty string
  EXPECT_STREQ(rec[2].text, "");
  EXPECT_STREQ(rec[3].text, "abc");
  ASSERT_NE(rec[4].list, nullptr);              // offset 0: the empty list
  EXPECT_EQ(rec[4].list->count, 0);
  ASSERT_EQ(rec[5].list->count, 2);
  EXPECT_EQ((*rec[5].list)[0], t1->first + 2 * t1->stride);
  EXPECT_EQ((*rec[5].list)[1], t1->first);
  // The stored value is 7u << 16, and resolve gives routine_a only for 7, so the upper half is
  // what reaches it.
  EXPECT_EQ(rec[6].routine, &routine_a);
  EXPECT_EQ(rec[7].record, t1->first + 2 * t1->stride);
  EXPECT_EQ(static_cast<int64_t>(rec[8].number), -2);  // signed 16 bits
  EXPECT_EQ(rec[9].number, 0xFFFEu);
  EXPECT_EQ(rec[10].number, 70100u);
  // The single byte 0x80 is extended with its sign to the full width of the cell.
  EXPECT_EQ(static_cast<int64_t>(rec[11].number), -128);
  EXPECT_EQ(rec[12].slot, nullptr);
  EXPECT_EQ(rec[13].number, 0x0123456789ABCDEFu);
  EXPECT_STREQ(t1->first[1].text, "nom");
  EXPECT_EQ(t1->first[2 * t1->stride].number, 2u);
}

TEST_F(ResImageTest, StoredBytesStayAsTheResourcesHoldThem) {
  Image im = sample();
  Directory dir(im.resources());
  MmHandle image = res_image_load(RES_HEADER_ID, resolve, nullptr);
  // Descriptors 3 and 4 are the string and vector areas, whose resources follow the same 1001 + k
  // rule. Table 2 is skipped because it has no resource to compare with.
  for (uint16_t k : {0, 1, 3, 4}) {
    const ResTableDesc* d = res_table_desc(image, k);
    const std::vector<uint8_t>& want = dir.bytes(static_cast<uint16_t>(1001 + k));
    ASSERT_EQ(d->stored_size, want.size());
    EXPECT_NE(d->stored, want.data());  // a copy in platform memory
    EXPECT_EQ(std::memcmp(d->stored, want.data(), want.size()), 0) << "table " << k;
  }
}

TEST_F(ResImageTest, TableWithoutRecordsReadsNoResource) {
  Image im = sample();
  im.left_out = {1003};  // table 2 has no records and no resource
  Directory dir(im.resources());
  MmHandle image = res_image_load(RES_HEADER_ID, resolve, nullptr);
  const ResTableDesc* t2 = res_table_desc(image, 2);
  EXPECT_EQ(t2->handle, 0);
  EXPECT_EQ(t2->first, nullptr);
  EXPECT_EQ(t2->end, nullptr);
  EXPECT_EQ(res_table_desc(image, 5), nullptr);  // beyond the two areas
}

TEST_F(ResImageTest, ContainsCoversExactlyTheRecordsOfTheCurrentImage) {
  Image im = sample();
  Directory dir(im.resources());
  EXPECT_EQ(res_table_contains(&im, 1), 0);  // no image yet
  MmHandle image = res_image_load(RES_HEADER_ID, resolve, nullptr);
  const ResTableDesc* t1 = res_table_desc(image, 1);
  EXPECT_EQ(res_table_contains(t1->first, 1), 1);
  EXPECT_EQ(res_table_contains(t1->first + 2 * t1->stride, 1), 1);
  EXPECT_EQ(res_table_contains(t1->end, 1), 0);  // just behind the last record
  // The address belongs to table 1, so asking about another table, an empty one or a number beyond
  // the image gives 0 and raises nothing.
  EXPECT_EQ(res_table_contains(t1->first, 0), 0);
  EXPECT_EQ(res_table_contains(t1->first, 2), 0);
  EXPECT_EQ(res_table_contains(t1->first, 40), 0);
}

TEST_F(ResImageTest, NullResolverLeavesRoutineFieldsAsStored) {
  Image im = sample();
  Directory dir(im.resources());
  MmHandle image = res_image_load(RES_HEADER_ID, nullptr, nullptr);
  EXPECT_EQ(res_table_desc(image, 0)->first[6].number, 7u << 16);
}

TEST_F(ResImageTest, ContextListsReceiveRecordAddresses) {
  Image im = sample();
  Directory dir(im.resources());
  // The list needs one place for each record of its table, here three.
  ResCell* ones[3] = {};
  ResCell* zeros[1] = {};
  ResContextEntry context[] = {{1, ones}, {0, nullptr}};
  MmHandle image = res_image_load(RES_HEADER_ID, resolve, context);
  const ResTableDesc* t1 = res_table_desc(image, 1);
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(ones[i], t1->first + i * t1->stride);

  ResCell* untouched[3] = {};
  // Table number 0 ends the context even when a list stands beside it. Loading stops at the first
  // entry, so neither zeros nor the list for table 1 is filled.
  ResContextEntry first_is_zero[] = {{0, zeros}, {1, untouched}, {0, nullptr}};
  res_image_load(RES_HEADER_ID, resolve, first_is_zero);
  EXPECT_EQ(zeros[0], nullptr);
  for (ResCell* p : untouched) EXPECT_EQ(p, nullptr);
}

TEST_F(ResImageTest, MissingResourceRaises768AndLeavesLoadedImagesAlone) {
  Image good = sample();
  MmHandle first;
  ResCell* name_before;
  {
    // The inner scope removes the directory and its bytes after loading. The checks on the first
    // image further down therefore also show that it lives on without them.
    Directory dir(good.resources());
    first = res_image_load(RES_HEADER_ID, resolve, nullptr);
    name_before = res_table_desc(first, 1)->first;
  }
  Image broken = sample();
  broken.left_out = {1002};  // table 1 has records but no resource
  Directory dir(broken.resources());
  EXPECT_EQ(err_catch([] { res_image_load(RES_HEADER_ID, resolve, nullptr); }), RES_ERR_TABLES);
  // A failed load must not switch the current image, nor move or change the records already
  // loaded.
  EXPECT_EQ(res_image_current().self, first);
  EXPECT_EQ(res_table_desc(first, 1)->first, name_before);
  EXPECT_STREQ(name_before[1].text, "nom");
  Image no_header = sample();
  no_header.left_out = {1000};
  Directory none(no_header.resources());
  EXPECT_EQ(err_catch([] { res_image_load(RES_HEADER_ID, resolve, nullptr); }), RES_ERR_TABLES);
  EXPECT_EQ(res_image_current().self, first);
}

// Damaged tables: every count, offset and index is checked before use.
TEST_F(ResImageTest, DamagedTablesRaise768) {
  struct Case {
    const char* what;
    // The damage works on the finished bytes. The lambdas capture nothing, so they convert to this
    // plain function pointer, which also settles their auto parameter.
    void (*damage)(std::map<uint16_t, std::vector<uint8_t>>&);
  };
  // The header has five descriptors, so the first field descriptor starts at 2 + 22 * 5 = 112,
  // with its kind at 112 and its parameter at 114. In record 0, byte 6 is the index of the second
  // reference; 3 is one too many for the three records of table 1. Vectors start at 0 and 2, so
  // offset 1 hits none. Table 1 needs 3 * 8 = 24 bytes but keeps 10, and in the last case its
  // record size drops to 2 while its fields take 6.
  const Case cases[] = {
      {"header shorter than its descriptors",
       [](auto& r) { r[1000].resize(30); }},
      {"field descriptors cut off", [](auto& r) { r[1000].resize(r[1000].size() - 2); }},
      {"unknown field kind", [](auto& r) { r[1000][2 + 22 * 5] = 16; }},
      {"reference to a table that does not exist",
       [](auto& r) { r[1000][2 + 22 * 5 + 2] = 9; }},
      {"record index past the table", [](auto& r) { r[1001][4 + 2] = 3; }},
      {"string offset past the area", [](auto& r) { r[1001][8] = 200; }},
      {"string without its NUL", [](auto& r) { r[1004].back() = 'x'; }},
      {"offset that starts no vector", [](auto& r) { r[1001][20] = 1; }},
      {"vector element past its table", [](auto& r) { r[1005][4] = 9; }},
      {"vector area cut off", [](auto& r) { r[1005].resize(r[1005].size() - 1); }},
      {"records shorter than their count", [](auto& r) { r[1002].resize(10); }},
      {"fields wider than the record", [](auto& r) { r[1000][2 + 22 + 8] = 2; }},
  };
  for (const Case& c : cases) {
    // Every case starts from fresh bytes, so damage does not add up and each error has a single
    // cause.
    auto bytes = sample().resources();
    c.damage(bytes);
    Directory dir(bytes);
    EXPECT_EQ(err_catch([] { res_image_load(RES_HEADER_ID, resolve, nullptr); }), RES_ERR_TABLES)
        << c.what;
    EXPECT_EQ(res_image_current().self, 0u) << c.what;
  }
}

// Replacements chain: the one installed last runs first, and each calls the
// routine it displaced; select sees the switch from the previous image.
std::vector<std::string> g_log;
// Filled by res_image_hook with the operations displaced; the logging routines need them to reach
// the real work.
ResImageOp g_prev_load, g_prev_select;
MmHandle g_seen_current;

MmHandle logging_load(uint16_t id, ResResolver r, const ResContextEntry* c) {
  g_log.push_back("load");
  return g_prev_load.load(id, r, c);
}
MmHandle logging_select(MmHandle image) {
  g_log.push_back("select");
  // Read before the call goes on, while the image about to be replaced is still current.
  g_seen_current = res_image_current().self;
  return g_prev_select.select(image);
}

TEST_F(ResImageTest, ReplacedOperationsChainAndSelectSeesTheSwitch) {
  Image im = sample();
  Directory dir(im.resources());
  MmHandle first = res_image_load(RES_HEADER_ID, resolve, nullptr);
  ResImageOp load{.load = logging_load}, select{.select = logging_select};
  // Installs the second argument and hands the displaced operation out through the third, which
  // may be null when nobody needs it.
  res_image_hook(RES_OP_LOAD, &load, &g_prev_load);
  res_image_hook(RES_OP_SELECT, &select, &g_prev_select);
  // One call logs both names, because loading makes the new image current through the replaceable
  // select operation.
  MmHandle second = res_image_load(RES_HEADER_ID, resolve, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"load", "select"}));
  EXPECT_EQ(g_seen_current, first);
  EXPECT_EQ(res_image_current().self, second);
  // Selecting returns the image that was current until then, so a caller can switch back later.
  EXPECT_EQ(res_image_select(first), second);
  EXPECT_EQ(res_image_current().self, first);
  ResImageOp current;
  // Puts the earlier routine back and at the same time shows that the logging one was the routine
  // installed. The select operation is restored below, so neither replacement outlasts the test.
  res_image_hook(RES_OP_LOAD, &g_prev_load, &current);
  EXPECT_EQ(current.load, &logging_load);
  res_image_hook(RES_OP_SELECT, &g_prev_select, nullptr);
}

TEST_F(ResImageTest, UnloadForgetsTheImage) {
  Image im = sample();
  Directory dir(im.resources());
  MmHandle image = res_image_load(RES_HEADER_ID, resolve, nullptr);
  const ResTableDesc* t1 = res_table_desc(image, 1);
  // The address is taken before unloading, since the descriptor is not to be read afterwards.
  // Below it is only compared, not followed.
  ResCell* first = t1->first;
  res_image_unload(image);
  EXPECT_EQ(res_image_current().self, 0u);
  EXPECT_EQ(res_table_contains(first, 1), 0);
}

}  // namespace
