// ECRAN_TEST: every page of every screen opened on an occurrence of its main
// block's class, its caption written to the report, then closed, so that a
// script finds the pages that no longer open. A page that fails is written
// on its line with its error, and the test goes on with the next one.

#include <cstdio>
#include <string>

#include "devtools/rap_interp.h"
#include "devtools/rap_statements.h"
#include "objectdb/prog.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "screens/ecran.h"
#include "screens/ecran_tables.h"
#include "windowing/win.h"

namespace {

constexpr int kCaptionMax = 240;

template <class... A>
void report(const char* format, A... args) {
  char line[RAP_MESSAGE_MAX + 1];
  std::snprintf(line, sizeof line, format, args...);
  rap_report_print(line);
}

EcranBlock* main_block(const EcranScreen* screen) {
  EcranList<EcranBlock> blocks = screen->blocks();
  for (uint16_t i = 0; i < blocks.size(); ++i)
    if (blocks[i]->is_main()) return blocks[i];
  return nullptr;
}

// Opens the page on the occurrence, writes its caption, lets what is queued
// run, and closes it again as the user would.
void test_page(EcranScreen* screen, EcranPage* page, EcranBlock* block, const BdObjectKey& occurrence,
               pl::HWND owner) {
  MmHandle opened = 0;
  ecran_open(&opened, owner, screen, page, EcranRun{block, 1, &occurrence});
  pl::HWND window = ecran_page_window(mm_deref_as<EcranInstance>(opened, 0), page);
  if (!window) return;
  char caption[kCaptionMax + 1] = {};
  pl::GetWindowText(window, caption, sizeof caption);
  rap_report_print(caption);
  win_pump_messages(window);
  WinEvent activate = win_event(FM_ACTIVER);
  win_send(window, &activate);
  WinEvent close = win_event(FM_FERMER);
  win_send(window, &close);
}

}  // namespace

uint16_t rap_stmt_ecran_test(const RapToken&, uint16_t) {
  // The pages belong to the document window that was active when the test began.
  pl::HWND owner = 0;
  if (win_mdi_client())
    owner = static_cast<pl::HWND>(pl::LOWORD(pl::SendMessage(win_mdi_client(), pl::WM_MDIGETACTIVE, 0, 0)));
  for (uint16_t s = 0; EcranScreen* screen = ecran_record<EcranScreen>(s); ++s) {
    report("Ecran %-26.26s", screen->name());
    EcranBlock* block = main_block(screen);
    BdObjectKey occurrence{};
    if (!block || !bd_prog_first(bd_generic_table, block->cls(), static_cast<BdValue*>(&occurrence))) {
      report("Erreur : Pas d'occurrence de %s.\n", block ? block->cls()->name() : screen->name());
      continue;
    }
    rap_report_print("\n");
    EcranList<EcranPage> pages = screen->pages();
    for (uint16_t p = 0; p < pages.size(); ++p) {
      EcranPage* page = pages[p];
      report("  Page %-25.25s (%5hd) ", page->name(), static_cast<short>(p + 1));
      if (ErrCode code = err_catch([&] { test_page(screen, page, block, occurrence, owner); }))
        report("Erreur : (%hd,%hd)", static_cast<short>(code >> 8), static_cast<short>(code & 0xFF));
      rap_report_print("\n");
    }
  }
  return 1;
}
