/*
 * Snaps rectangles to a grid, converts lengths between hundredths of a millimetre and the shown
 * unit, and runs two modal dialogs for the grid and the drawing size. Each dialog function copies
 * the caller's values into a struct and hands its address to the event handler, which edits that
 * copy. The handler sets confirmed on OK alone, and only then is the copy written back. The
 * arithmetic sits in functions of its own that the handlers call.
 */
#include "diagram/diag_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagram/diag_paint.h"
#include "diagram/rg.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"

namespace {

// These two are the reciprocals of the factors in diag_unit_factor, 1/1000 and 1/2540; a change to
// one side needs the same change to the other.
constexpr double kCmPerHundredth = 0.001;
constexpr double kInchPerHundredth = 0.0003937007874015748;

// The hundredths a text gives in the unit, as a real.
double typed_hundredths(const char* text, uint16_t unit) {
  double value = 0;
  str_to_dreal(&value, text);
  // 1.5 gives 1500 in centimetres and 3810 in inches. The result stays a double so that a huge
  // number can be compared with the limits before it is made an integer.
  return value * diag_unit_factor(unit);
}

void set_length_text(pl::HWND dialog, uint16_t id, int32_t hundredths, uint16_t unit) {
  double value = diag_in_unit(hundredths, unit);
  char text[DLG_VALUE_TEXT];
  dreal_to_str(text, sizeof text, &value);
  dlg_set_item_text(dialog, id, text);
}

void set_unit_label(pl::HWND dialog, uint16_t id, uint16_t unit) {
  char label[DLG_VALUE_TEXT];
  // Any unit other than centimetres takes the second label, just as diag_unit_factor treats it as
  // inches.
  res_list_string(label, sizeof label, DIAG_UNIT_LABELS_LIST, unit == DIAG_UNIT_CM ? 0 : 1);
  dlg_set_item_text(dialog, id, label);
}

template <class T>
T* values_of(pl::HWND dialog, WinEvent* event) {
  // The creation event carries the bytes of a pointer, which are kept in the window's data for
  // later events. The values themselves are not copied, so they must outlive the dialog.
  T* v = nullptr;
  if (event->code == FM_CREER) {
    std::memcpy(&v, event->creer.params, sizeof v);
    win_set_data(dialog, 0, sizeof v, &v);
  } else {
    win_get_data(dialog, 0, sizeof v, &v);
  }
  return v;
}

// The pages and the size they give, in controls 10 and 11.
void show_pages(pl::HWND dialog, const DiagDrawingSizeValues* v, GeoPoint pages) {
  char text[DLG_VALUE_TEXT];
  std::snprintf(text, sizeof text, "%d x %d", pages.x, pages.y);
  dlg_set_item_text(dialog, DIAG_SIZE_PAGES_ID, text);
  // Held as a double to keep the fraction: a page 21590 wide is 8.50 inches, so two across show
  // 17.00, where integer division would give 16.
  double factor = diag_unit_factor(v->unit);
  std::snprintf(text, sizeof text, "%.2f x %.2f", pages.x * (v->page[0] / factor), pages.y * (v->page[1] / factor));
  dlg_set_item_text(dialog, DIAG_SIZE_SIZE_ID, text);
}

// A page size of zero or less counts as 1, so it can serve as a divisor.
int32_t page_of(int32_t size) { return std::max(size, 1); }

// Runs a dialog modal over its values; true when confirmed.
template <class V>
bool run_modal(pl::HWND parent, uint16_t id, WinHandler handler, V* values) {
  // The handler expects the address as its creation data, so what is passed is this pointer
  // variable and its size, not the struct.
  V* p = values;
  pl::HWND dialog = 0;
  win_open_dialog(&dialog, parent, id, WIN_DLG_MODAL, handler, sizeof p, &p);
  return values->confirmed != 0;
}

}  // namespace

// Snapping.

int32_t diag_grid_step(int32_t step) { return std::clamp(step, DIAG_MIN_GRID_STEP, DIAG_MAX_GRID_STEP); }

void diag_snap_rect(int32_t gx, int32_t gy, GeoRect* r) {
  gx = diag_grid_step(gx);
  gy = diag_grid_step(gy);
  // trunc cuts toward zero, so x to the right of the origin needs plus a half and y below it minus
  // a half. With a step of 5000, x1 12400 gives trunc(2.98) = 2 and moves to 10000; y2 -12600
  // gives trunc(-3.02) = -3 and moves to -15000.
  int32_t x1 = static_cast<int32_t>(gx * std::trunc(static_cast<double>(r->x1) / gx + 0.5));
  int32_t y2 = static_cast<int32_t>(gy * std::trunc(static_cast<double>(r->y2) / gy - 0.5));
  // Both corners move by the same amount, which keeps the size.
  geo_rect_offset(r, x1 - r->x1, y2 - r->y2);
}

// Units.

int32_t diag_unit_factor(uint16_t unit) { return unit == DIAG_UNIT_CM ? 1000 : 2540; }

double diag_in_unit(int32_t hundredths, uint16_t unit) {
  return hundredths * (unit == DIAG_UNIT_CM ? kCmPerHundredth : kInchPerHundredth);
}

// The Grid dialog.

bool diag_grid_over_limit(const char* text, uint16_t unit, char* limit, size_t size) {
  // The limit itself passes: 60000 is 60 in centimetres. The negated test also lets a not-a-number
  // result through as not over, and limit is written only when the answer is true.
  if (!(typed_hundredths(text, unit) > DIAG_MAX_GRID_STEP)) return false;
  double most = diag_in_unit(DIAG_MAX_GRID_STEP, unit);
  dreal_to_str(limit, size, &most);
  return true;
}

int32_t diag_grid_accepted(const char* text, uint16_t unit) {
  double h = typed_hundredths(text, unit);
  // A text that is no number, or beyond the limits, keeps the spacing within them.
  if (!(h >= DIAG_MIN_GRID_STEP)) return DIAG_MIN_GRID_STEP;
  // The upper limit is tested before the cast, since converting a double beyond the integer's
  // range is undefined. Fractions of a hundredth are then dropped: 1234.5 becomes 1234.
  if (h > DIAG_MAX_GRID_STEP) return DIAG_MAX_GRID_STEP;
  return std::max(static_cast<int32_t>(h), DIAG_MIN_GRID_STEP);
}

int16_t diag_grid_event(pl::HWND dialog, WinEvent* event) {
  auto* v = values_of<DiagGridValues>(dialog, event);
  switch (event->code) {
    case FM_CREER:
      set_length_text(dialog, DIAG_GRID_X_ID, v->spacing[0], v->unit);
      set_length_text(dialog, DIAG_GRID_Y_ID, v->spacing[1], v->unit);
      dlg_set_check(dialog, DIAG_GRID_SHOWN_ID, v->shown ? 1 : 0);
      dlg_set_check(dialog, DIAG_GRID_ACTIVE_ID, v->active ? 1 : 0);
      set_unit_label(dialog, DIAG_GRID_UNIT_ID, v->unit);
      dlg_focus_item(dialog, DIAG_GRID_X_ID);
      dlg_set_edit_selection(dialog, DIAG_GRID_X_ID, 0, 0xFFFF);
      return 1;
    case FM_VALIDCAR:
      if (event->validcar.item != DIAG_GRID_X_ID && event->validcar.item != DIAG_GRID_Y_ID) return 0;
      // A spacing cannot be negative, so the minus sign is refused along with characters that do
      // not belong to a real number; 1 refuses, 0 lets the character through.
      return event->validcar.car != '-' && valid_real_car(event->validcar.car) ? 0 : 1;
    case FM_ACTION: {
      uint16_t id = event->action.action;
      char text[DIAG_GRID_TEXT_MAX + 2] = {};
      if (id == DIAG_GRID_X_ID || id == DIAG_GRID_Y_ID) {
        dlg_get_item_text(dialog, id, text, sizeof text);
        char limit[DLG_VALUE_TEXT];
        // Only a spacing that is too large is corrected in the field; one that is too small stays
        // as typed until OK raises it.
        if (diag_grid_over_limit(text, v->unit, limit, sizeof limit)) dlg_set_item_text(dialog, id, limit);
        return 1;
      }
      if (id == DLG_OK) {
        // OK reads both fields afresh and limits them itself, so it does not depend on an earlier
        // correction.
        dlg_get_item_text(dialog, DIAG_GRID_X_ID, text, sizeof text);
        v->spacing[0] = diag_grid_accepted(text, v->unit);
        dlg_get_item_text(dialog, DIAG_GRID_Y_ID, text, sizeof text);
        v->spacing[1] = diag_grid_accepted(text, v->unit);
        dlg_get_check(dialog, DIAG_GRID_SHOWN_ID, &v->shown);
        dlg_get_check(dialog, DIAG_GRID_ACTIVE_ID, &v->active);
        v->confirmed = 1;
        win_close(dialog);
      } else if (id == DLG_CANCEL) {
        win_close(dialog);
      }
      return 1;
    }
    default: return 0;
  }
}

uint16_t diag_grid_dialog(pl::HWND parent, int32_t spacing[2], uint16_t* shown, uint16_t* active, uint16_t unit) {
  DiagGridValues v{{spacing[0], spacing[1]}, *shown, *active, unit, 0};
  if (!run_modal(parent, DIAG_GRID_DIALOG, diag_grid_event, &v)) return 0;
  spacing[0] = v.spacing[0];
  spacing[1] = v.spacing[1];
  *shown = v.shown;
  *active = v.active;
  return 1;
}

// The Drawing Size dialog.

void diag_minimum_pages(const int32_t page[2], const GeoRect& extent, int32_t out[2]) {
  // Rounds up to whole pages in 64 bits, so that adding a page to a far edge cannot overflow. For
  // a width of 21000, x2 21000 needs one page and 21001 needs two. y runs downward as negative
  // numbers, so y1 -30000 on pages 29700 high needs two.
  int64_t w = page_of(page[0]), h = page_of(page[1]);
  out[0] = static_cast<int32_t>(std::max<int64_t>(1, (w + extent.x2 - 1) / w));
  out[1] = static_cast<int32_t>(std::max<int64_t>(1, (h - int64_t{extent.y1} - 1) / h));
}

void diag_largest_drawing(const int32_t page[2], int32_t out[2]) {
  for (int i = 0; i < 2; ++i) {
    char text[DLG_VALUE_TEXT];
    res_list_string(text, sizeof text, DIAG_LARGEST_DRAWING_LIST, static_cast<uint16_t>(i));
    int32_t largest = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    int32_t p = page_of(page[i]);
    // Rounds down to whole pages: a largest of 100000 with pages of 21000 gives 84000, four pages.
    // A page bigger than the largest, or a text that is no number, would give 0, so one page is
    // the floor.
    out[i] = std::max(largest - largest % p, p);
  }
}

int16_t diag_drawing_size_event(pl::HWND dialog, WinEvent* event) {
  auto* v = values_of<DiagDrawingSizeValues>(dialog, event);
  switch (event->code) {
    case FM_CREER: {
      int32_t minimum[2], largest[2];
      diag_minimum_pages(v->page, v->extent, minimum);
      diag_largest_drawing(v->page, largest);
      // Objects may reach beyond the pages given, so the starting count is raised to the minimum.
      // Minimum and current are counts of pages, while largest is a length in world units.
      GeoPoint current{std::max(v->pages[0], minimum[0]), std::max(v->pages[1], minimum[1])};
      ctl_surface_setup(dialog, DIAG_SIZE_SURFACE_ID, GeoPoint{page_of(v->page[0]), page_of(v->page[1])},
                        GeoPoint{minimum[0], minimum[1]}, current, GeoPoint{largest[0], largest[1]});
      show_pages(dialog, v, current);
      set_unit_label(dialog, DIAG_SIZE_UNIT_ID, v->unit);
      dlg_set_check(dialog, DIAG_SIZE_SHOWN_ID, v->pages_shown ? 1 : 0);
      return 1;
    }
    case FM_SURFACE: {
      GeoPoint pages;
      // The event holds the two counts side by side from nb_page on, and they are copied as one
      // point. Only the texts change here; the values wait for OK.
      std::memcpy(&pages, &event->surface.nb_page, sizeof pages);
      show_pages(dialog, v, pages);
      return 0;
    }
    case FM_MOUSE_MOVE: shell_set_arrow_cursor(); return 1;
    case FM_ACTION:
      if (event->action.action == DLG_OK) {
        GeoPoint pages{};
        ctl_surface_get(dialog, DIAG_SIZE_SURFACE_ID, CTL_SURFACE_CURRENT, &pages);
        v->pages[0] = pages.x;
        v->pages[1] = pages.y;
        dlg_get_check(dialog, DIAG_SIZE_SHOWN_ID, &v->pages_shown);
        v->confirmed = 1;
        win_close(dialog);
      } else if (event->action.action == DLG_CANCEL) {
        win_close(dialog);
      }
      return 1;
    default: return 0;
  }
}

uint16_t diag_drawing_size_dialog(pl::HWND parent, const int32_t page[2], uint16_t* pages_shown, int32_t pages[2],
                                  const GeoRect& extent, uint16_t unit) {
  // Page size, extent and unit are input only; the page counts and the check box go back to the
  // caller after OK.
  DiagDrawingSizeValues v{{page[0], page[1]}, *pages_shown, {pages[0], pages[1]}, extent, unit, 0};
  if (!run_modal(parent, DIAG_DRAWING_SIZE_DIALOG, diag_drawing_size_event, &v)) return 0;
  pages[0] = v.pages[0];
  pages[1] = v.pages[1];
  *pages_shown = v.pages_shown;
  return 1;
}
