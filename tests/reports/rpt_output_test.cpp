// Generations: the text file of a report against golden files, and printed
// documents through the PNG driver (one file a page) and the PDF driver
// (whose text is searched): page counts, page ranges and copies, header
// pages, the first page number, and the messages of empty reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/file.h"
#include "graphics/prn.h"
#include "platform/gdi.h"
#include "reports/rpt_print.h"
#include "tests/reports/rpt_fixture.h"

namespace {

using rpt_test::attr;
using rpt_test::cls;
using rpt_test::ReportDesk;
namespace fs = std::filesystem;

// Each test narrows the record r with print_only, adjusts its fields, then generates it as text or
// through a printer and searches what comes out.
class Generation : public rpt_test::ModelReport {
 protected:
  std::string text_report() {
    fs::path p = dir / "report.txt";
    run([&] {
      FileRef f = file_from_path(p.c_str());
      // EXPECT and not ASSERT: a failed ASSERT would leave the lambda at once and skip file_free.
      EXPECT_EQ(rpt_save_text(r, f), 1);
      file_free(f);
    });
    return rpt_test::read_file(p);
  }
  // Prints on a printer of the test's WIN.INI; answers what the generation answered.
  int16_t print(const char* device, int16_t first = 0, int16_t last = -1, int16_t copies = 1) {
    int16_t done = 0;
    run([&] {
      PrnJob job;
      job.printer = prn_make_printer(device, 0, true);
      pl::DeleteDC(prn_create_dc(job.printer, false));  // the page size, as the printer dialog gives it
      // The defaults 0 and -1 ask for no range, so the whole report prints.
      job.first_page = first;
      job.last_page = last;
      job.copies = copies;
      done = rpt_print_on_job(r, &job);
      prn_free_printer(job.printer);
    });
    return done;
  }
  // The text of each page of the printed PDF.
  std::vector<std::string> pdf_pages() {
    // Exactly one document must be in out/, so a test that prints several times empties the folder
    // before each print.
    std::vector<std::string> files = printed();
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return {};
    fs::path text = dir / "pages.txt";
    // -layout keeps the columns of a table side by side. The quotes keep each path one shell
    // argument.
    std::string command = "pdftotext -layout '" + (dir / "out" / files[0]).string() + "' '" + text.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string all = rpt_test::read_file(text);
    std::vector<std::string> pages;
    size_t at = 0;
    // pdftotext ends each page with a form feed, so the pages are what stands before each one:
    // "a\fb\f" gives "a" and "b", and nothing is added for the empty rest.
    for (size_t ff; (ff = all.find('\f', at)) != std::string::npos; at = ff + 1) pages.push_back(all.substr(at, ff - at));
    return pages;
  }
};

TEST_F(Generation, TheTextReportOfAModelEqualsItsGoldenFile) {
  struct Case {
    const char* golden;
    bool columns;
  } cases[] = {{"text_record.txt", false}, {"text_table.txt", true}};
  for (const Case& c : cases) {
    print_only(r, "entite", {"nom", "notice", "les_attribut"}, c.columns);
    r->carriage_return = 1;
    // The comment line "Kept for each sale." has 19 characters, so a width of 10 puts the cutting
    // of lines to work in both layouts.
    r->line_width = 10;
    rpt_test::expect_golden(c.golden, text_report());
  }
}

TEST_F(Generation, ACommentStaysOnOneLineWithoutCarriageReturn) {
  print_only(r, "entite", {"notice"});
  r->carriage_return = 0;
  // Far shorter than the comment's first line, so only carriage_return at 0 can keep that line
  // whole.
  r->line_width = 5;
  std::string text = text_report();
  EXPECT_NE(text.find("\t:\tKept for each sale.\r\n"), std::string::npos) << text;
}

TEST_F(Generation, ADataStructureListsItsSubstructuresByDepthWithWhatTheyUse) {
  // Substructures hang from the structure's node, not from the structure itself, so both keys are
  // returned: the node as parent for sub, the structure as target of a link.
  auto structure = [&](const char* name) {
    BdObjectKey st = make("structure"), node = make("noeud_struct");
    set_text(st, "structure", "nom", name);
    set_link(st, "structure", "le_projet", model.project);
    set_link(st, "structure", "le_noeud_struct", node);
    return std::pair{st, node};
  };
  auto sub = [&](const BdObjectKey& parent, const char* name, uint16_t sequence, uint16_t category) {
    BdObjectKey s = make("sous_struct");
    set_text(s, "sous_struct", "nom", name);
    set_number(s, "sous_struct", "sequence", sequence);
    set_number(s, "sous_struct", "categorie", category);
    set_link(s, "sous_struct", "le_noeud_struct_pere", parent);
    return s;
  };
  auto [address, root] = structure("Address");
  auto [city, city_root] = structure("City");
  BdObjectKey item = make("item_commun");
  set_text(item, "item_commun", "nom", "Street name");
  set_link(item, "item_commun", "le_projet", model.project);
  // "street" is made before "town" but has the higher sequence; the expected text lists "town"
  // first, so the order must come from the sequence.
  BdObjectKey street = sub(root, "street", 20, 1);
  set_link(street, "sous_struct", "le_item_commun", item);
  BdObjectKey town = sub(root, "town", 10, 2);
  // "town" uses City, so City's own substructures are expected below it, one level deeper: 8
  // blanks before "zip" against 4 before "town".
  set_link(town, "sous_struct", "le_structure", city);
  sub(city_root, "zip", 10, 1);
  sub(city_root, "loop", 20, 2);  // uses no structure and has no node: nothing below it
  print_only(r, "structure", {"nom", "le_noeud_struct"});
  std::string text = text_report();
  const char* expect =
      "Name\t:\tAddress\r\n"
      "Structure node\t:\t\t\tCommon Item / Structure\r\n"
      "    town\t\t\tCity\r\n"
      "        zip\r\n"
      "        loop\r\n"
      "    street\t\t\tStreet name";
  // The block must appear as one unbroken run, which checks order and indentation together; other
  // text may stand around it.
  EXPECT_NE(text.find(expect), std::string::npos) << text;
}

TEST_F(Generation, NothingToPrintSaysWhyAndWritesNothing) {
  print_only(r, "entite", {});
  // print_only has just marked "entite" as printed; taking that flag off every concept leaves the
  // report nothing to print.
  for (RptConceptEntry& c : r->concepts) c.flags = static_cast<uint16_t>(c.flags & ~RPT_C_PRINTED);
  EXPECT_EQ(print("Pages"), 0);
  EXPECT_EQ(alerts, 1) << "nothing specified";
  print_only(r, "entite", {});
  r->scope = 1;
  // graphics[0] is the only selected one, so after this no entity is selected and scope 1 finds
  // none, although the concept is marked as printed again. The alert count carries on from 1 to 2.
  set_number(model.graphics[0], "rep_graphique", "est_select", 0);
  EXPECT_EQ(print("Pages"), 0);
  EXPECT_EQ(alerts, 2) << "no occurrence matches";
  EXPECT_TRUE(printed().empty());
}

TEST_F(Generation, EachOccurrenceOfANewPageConceptIsAPage) {
  // The new-page flag goes on after print_only, which clears it. Each of the three entities then
  // starts a page, and the PNG driver writes one file a page.
  print_only(r, "entite", {"nom"});
  for (RptConceptEntry& c : r->concepts)
    if (c.flags & RPT_C_PRINTED) c.flags |= RPT_C_NEW_PAGE;
  EXPECT_EQ(print("Pages"), 1);
  EXPECT_EQ(printed().size(), 3u);
}

TEST_F(Generation, APageRangeIsPrintedOncePerCopy) {
  print_only(r, "entite", {"nom"});
  for (RptConceptEntry& c : r->concepts)
    if (c.flags & RPT_C_PRINTED) c.flags |= RPT_C_NEW_PAGE;
  // The header prints the page number, so the text of a page tells which page it is.
  r->header_code = "\"page \"p";
  // Pages 2 to 3 in two copies make four pages, and the copies are collated: 2, 3, 2, 3 and not 2,
  // 2, 3, 3.
  EXPECT_EQ(print("Document", 2, 3, 2), 1);
  std::vector<std::string> pages = pdf_pages();
  ASSERT_EQ(pages.size(), 4u);
  const char* expect[] = {"page 2", "page 3", "page 2", "page 3"};
  for (size_t i = 0; i < 4; ++i) EXPECT_NE(pages[i].find(expect[i]), std::string::npos) << i << ": " << pages[i];
  EXPECT_NE(pages[0].find("E2"), std::string::npos) << "the second entity is on page 2";
}

// A range prints its pages and no more: from its first page to its last,
// the document's last page included, and never the page after it.
TEST_F(Generation, APageRangePrintsItsPagesOnly) {
  print_only(r, "entite", {"nom"});
  for (RptConceptEntry& c : r->concepts)
    if (c.flags & RPT_C_PRINTED) c.flags |= RPT_C_NEW_PAGE;
  r->header_code = "\"page \"p";
  struct Case {
    // The document has three pages. The ranges stop at the first page, before the end, on a middle
    // page alone, on the last page alone, and cover the whole document, so the end of the range
    // falls both inside the document and on its last page.
    int16_t first, last;
    std::vector<const char*> pages;
  } cases[] = {{1, 1, {"page 1"}}, {1, 2, {"page 1", "page 2"}}, {2, 2, {"page 2"}}, {3, 3, {"page 3"}},
               {1, 3, {"page 1", "page 2", "page 3"}}};
  for (const Case& c : cases) {
    // pdf_pages accepts a single file, so the document of the case before has to go.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    EXPECT_EQ(print("Document", c.first, c.last), 1) << c.first << "-" << c.last;
    std::vector<std::string> pages = pdf_pages();
    ASSERT_EQ(pages.size(), c.pages.size()) << c.first << "-" << c.last;
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_NE(pages[i].find(c.pages[i]), std::string::npos) << c.first << "-" << c.last << " " << i << ": " << pages[i];
  }
}

// Without a range the report prints every page, however high its numbers
// run: the numbering may start near the top of 16 bits and go past it.
TEST_F(Generation, WithoutARangeEveryPagePrintsPastPage65535) {
  print_only(r, "entite", {"nom"});
  for (RptConceptEntry& c : r->concepts)
    if (c.flags & RPT_C_PRINTED) c.flags |= RPT_C_NEW_PAGE;
  r->header_code = "\"page \"p";
  // Three entities from 65534 take the numbers 65534, 65535 and 65536. The last does not fit in 16
  // bits: a counter of that size would print "page 0" or end the report early.
  r->first_page = 65534;
  EXPECT_EQ(print("Document"), 1);
  std::vector<std::string> pages = pdf_pages();
  ASSERT_EQ(pages.size(), 3u) << "a page for each entity";
  const char* expect[] = {"page 65534", "page 65535", "page 65536"};
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(pages[i].find(expect[i]), std::string::npos) << i << ": " << pages[i];
}

TEST_F(Generation, SubTablesAndTablesArePrintedInTheirColumns) {
  struct Case {
    const char* what;
    bool columns;
    std::vector<const char*> texts;
  } cases[] = {
      {"records with the table of their attributes", false, {"Attributes", "Names", "Domains", "label", "code"}},
      {"a table with a list cell", true, {"Names", "Comments", "Attributes", "E1", "label", "code"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    print_only(r, "entite", {"nom", "notice", "les_attribut"}, c.columns);
    EXPECT_EQ(print("Document"), 1) << c.what;
    std::vector<std::string> pages = pdf_pages();
    ASSERT_FALSE(pages.empty()) << c.what;
    // Only the first page is searched, so the table must begin there. Each text is looked for on
    // its own, so their order is not checked.
    for (const char* t : c.texts) EXPECT_NE(pages[0].find(t), std::string::npos) << c.what << ": " << t << "\n" << pages[0];
  }
}

TEST_F(Generation, HeaderPagesTakeNoPageNumberAndTheFirstNumberIsTheRecords) {
  print_only(r, "entite", {"nom", "notice"});
  r->header_page = 1;
  // The header page comes first but takes no number, so the page of entities is expected to show
  // 10, not 11.
  r->first_page = 10;
  r->header_code = "<m>p";
  r->footer_code = "c\"end\"";
  EXPECT_EQ(print("Document"), 1);
  std::vector<std::string> pages = pdf_pages();
  ASSERT_EQ(pages.size(), 2u) << "the header page, then the entities";
  EXPECT_NE(pages[0].find("Entity"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("Model:"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("Orders"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("Date:"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("QUILLSTAR"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("North Office"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("Orders"), std::string::npos);
  EXPECT_NE(pages[1].find("10"), std::string::npos) << pages[1];
  EXPECT_NE(pages[1].find("end"), std::string::npos) << pages[1];
  EXPECT_NE(pages[1].find("Kept for each sale."), std::string::npos) << "the text is searchable";
  EXPECT_NE(pages[1].find("See the ledger"), std::string::npos);
}

// A body longer than a page breaks before the footer: on every page each
// line of the body lies above the footer's text.
class Crowded : public ReportDesk {
 protected:
  // Built on ReportDesk and not on ModelReport, whose model has three entities; 70 are needed to
  // fill more than one page.
  void SetUp() override {
    ReportDesk::SetUp();
    model = build_model(70);
    r = record(model);
  }
  void TearDown() override {
    run([this] { rpt_free_parameters(r); });
    ReportDesk::TearDown();
  }
  rpt_test::Model model;
  RptParameters* r = nullptr;
};

TEST_F(Crowded, TheBodyStopsAboveTheFooter) {
  print_only(r, "entite", {"nom"}, true);  // a table: one line an entity, down to the last line there is room for
  r->footer_code = "\"FOOTMARK\"";
  int16_t done = 0;
  run([&] {
    // The same steps as Generation::print, which this class does not inherit: no range, one copy.
    PrnJob job;
    job.printer = prn_make_printer("Document", 0, true);
    pl::DeleteDC(prn_create_dc(job.printer, false));
    job.first_page = 0;
    job.last_page = -1;
    job.copies = 1;
    done = rpt_print_on_job(r, &job);
    prn_free_printer(job.printer);
  });
  ASSERT_EQ(done, 1);
  std::vector<std::string> files = printed();
  ASSERT_EQ(files.size(), 1u);
  fs::path boxes = dir / "boxes.html";
  std::string command = "pdftotext -bbox '" + (dir / "out" / files[0]).string() + "' '" + boxes.string() + "'";
  // -bbox writes a page element for each page and, inside it, a word element with its box in the
  // attributes yMin and yMax.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Each page's words with their top and bottom (PDF points, from the top).
  struct Word {
    std::string text;
    double top, bottom;
  };
  std::vector<std::vector<Word>> pages;
  std::string html = rpt_test::read_file(boxes);
  // Reads the next attribute of that name at or after from. For yMin="72.5" it skips 6 characters,
  // the name and the =" after it, and atof stops at the closing quote. A missing attribute gives
  // 0.
  auto number = [&](size_t from, const char* name) {
    size_t at = html.find(std::string(name) + "=\"", from);
    return at == std::string::npos ? 0.0 : std::atof(html.c_str() + at + std::strlen(name) + 2);
  };
  // Visits every "<" in file order, so a word belongs to the page opened last. Words before the
  // first page are passed over, as there would be no page to add them to.
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<page ") == 0) pages.emplace_back();
    if (html.compare(at, 6, "<word ") != 0 || pages.empty()) continue;
    // The word is what stands between the end of the opening tag and "</word>".
    size_t open = html.find('>', at), close = html.find("</word>", at);
    pages.back().push_back({html.substr(open + 1, close - open - 1), number(at, "yMin"), number(at, "yMax")});
  }
  ASSERT_GE(pages.size(), 2u) << "the body fills more than a page";
  int lines = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    // The footer's text, and the rule drawn above it (a run of underscores to pdftotext).
    double footer = 1e9, rule = 0;
    // Vertical positions grow downwards, so the smallest top is the highest FOOTMARK. 1e9 remains
    // when the page has none, and the assertion below catches that.
    for (const Word& w : pages[p])
      if (w.text == "FOOTMARK") footer = std::min(footer, w.top);
    // Other rules may stand higher on the page, so the lowest one still above the footer's text is
    // taken.
    for (const Word& w : pages[p])
      if (w.text.find("____") == 0 && w.top < footer) rule = std::max(rule, w.top);
    ASSERT_LT(footer, 1e9) << "page " << p << " has its footer";
    ASSERT_GT(rule, 0) << "page " << p << " has the footer's rule";
    // From here the limit is the rule and not the text, which is the stricter test: a line may not
    // touch the rule either.
    footer = rule;
    for (const Word& w : pages[p]) {
      // Takes only entity names, an E followed by digits: "E7" and "E70" count, "Entity" and a
      // lone "E" do not.
      if (w.text.size() < 2 || w.text[0] != 'E' || w.text.find_first_not_of("0123456789", 1) != std::string::npos) continue;
      ++lines;
      EXPECT_LT(w.bottom, footer) << "page " << p << ": " << w.text << " runs into the footer";
    }
  }
  // The count runs over all pages, so an entity dropped or printed again at a page break changes
  // it.
  EXPECT_EQ(lines, 70) << "every entity printed once";
}

}  // namespace
