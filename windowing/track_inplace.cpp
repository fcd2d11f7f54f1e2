// The in-place text editor: a multi-line edit laid over a document window.

#include <cstring>

#include "foundation/app.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/font.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "windowing/rap.h"
#include "windowing/track.h"
#include "windowing/win_internal.h"

namespace {

constexpr int kWidthInCharacters = 16;

// The child window itself is the only record that an editor is open; no separate flag has to be
// kept in step.
pl::HWND editor_of(pl::HWND window) { return pl::GetDlgItem(window, WIN_EDITOR_ID); }

int to_pixels_x(int32_t hu) { return gp_fixmul(hu, gp_screen.px_per_hu_x); }
int to_pixels_y(int32_t hu) { return gp_fixmul(hu, gp_screen.px_per_hu_y); }

// Realises the font spec on the desktop port (its metrics filled) and stores it in the window's record.
GpFontSpec store_font(pl::HWND window, const GpFontSpec& spec) {
  // The copy receives the metrics. dlg_inplace_begin needs its max_char_width and line_height to
  // size an editor opened without a rectangle.
  GpFontSpec realised = spec;
  if (MmHandle desktop = gp_reference_port()) gp_set_font(desktop, &realised);
  if (WinDocumentExtension* x = win_doc_extension(window)) x->editor_font = realised;
  return realised;
}

// The caller owns the font: an edit control does not delete the one it is given, so
// dlg_inplace_close and dlg_inplace_set_font do.
pl::HFONT screen_font(const GpFontSpec& spec) {
  pl::LOGFONT lf;
  gp_font_spec_to_logfont(spec, 0, gp_screen.px_per_hu_y, &lf);
  return pl::CreateFontIndirect(&lf);
}

}  // namespace

void dlg_inplace_begin(pl::HWND window, MmHandle text, const GpFontSpec& spec, const GeoRect* rect, GeoPoint point) {
  // No editor exists during playing; dlg_inplace_end then takes its result from the player's hook.
  if (rap_playing) return;
  if (editor_of(window)) err_raise(DLG_E_INPLACE_OPEN);
  GpFontSpec font = store_font(window, spec);
  MmHandle port;
  win_get_port(window, &port);
  pl::POINT corner;
  int width, height;
  if (rect) {
    // World y grows upwards, so the top left corner on the screen is (x1, y2).
    gp_world_to_device_point(port, GeoPoint{rect->x1, rect->y2}, &corner);
    width = to_pixels_x(rect->x2 - rect->x1);
    height = to_pixels_y(rect->y2 - rect->y1);
  } else {
    gp_world_to_device_point(port, point, &corner);
    width = to_pixels_x(kWidthInCharacters * font.max_char_width);
    height = to_pixels_y(font.line_height);
  }
  int fw = pl::GetSystemMetrics(pl::SM_CXFRAME), fh = pl::GetSystemMetrics(pl::SM_CYFRAME);
  // The window is enlarged by the sizing border plus one pixel on each side, so that the inside of
  // the frame, not its outer edge, lies over the rectangle. With fw = 4, x moves left by 5 and the
  // width grows by 10.
  int x = corner.x - (fw + 1), y = corner.y - (fh + 1);
  width += 2 * (fw + 1);
  height += 2 * fh + 2;
  pl::HWND edit = pl::CreateWindow("Edit", "", pl::WS_CHILD | pl::WS_THICKFRAME | pl::ES_MULTILINE, x, y, width,
                                   height, window, WIN_EDITOR_ID, app_instance(), 0);
  if (!edit) err_raise(WIN_E_CREATE);
  pl::SetWindowLongPtr(edit, pl::GWLP_WNDPROC, reinterpret_cast<pl::LONG_PTR>(TEXTEPROC));
  // No redraw is asked for, as the control stays hidden until its font and text are in place.
  pl::SendMessage(edit, pl::WM_SETFONT, screen_font(font), 0);
  if (text) {
    const char* t = static_cast<const char*>(mm_deref(text, 0));
    // The block need not end in a NUL, so the length is bounded by the block's size. The copy adds
    // the NUL and does not depend on the block while the control handles the text.
    std::string copy(t, strnlen(t, mm_size(text)));
    pl::SetWindowText(edit, copy.c_str());
  }
  pl::ShowWindow(edit, pl::SW_SHOW);
  pl::SetFocus(edit);
}

void dlg_inplace_end(pl::HWND window, uint16_t flags, MmHandle* text, GpFontSpec* spec, GeoRect* rect) {
  if (rap_playing) {
    rap_play_text_entry(text, spec, rect);
    return;
  }
  pl::HWND edit = editor_of(window);
  if (!edit) err_raise(DLG_E_INPLACE_CLOSED);
  pl::RECT format{};
  // This is the area in which the edit formats its text, so the frame added at opening is not
  // counted. The editor stays open; closing it is a separate call.
  pl::SendMessage(edit, pl::EM_GETRECT, 0, reinterpret_cast<pl::LPARAM>(&format));
  pl::POINT corner{format.left, format.top};
  pl::MapWindowPoints(edit, window, &corner, 1);
  MmHandle port;
  win_get_port(window, &port);
  GeoPoint top_left;
  gp_device_to_world_point(port, corner, &top_left);
  // The corner gives x1 and y2, and the others follow from the size. If it maps to (100, 500) and
  // the height converts to 80, y1 is 420.
  rect->x1 = top_left.x;
  rect->y2 = top_left.y;
  rect->x2 = rect->x1 + gp_fixmul(format.right - format.left, gp_screen.hu_per_px_x);
  rect->y1 = rect->y2 - gp_fixmul(format.bottom - format.top, gp_screen.hu_per_px_y);
  dlg_get_item_text_handle(window, WIN_EDITOR_ID, flags, text);
  dlg_inplace_get_font(window, spec);
  // Recorded last, once all three results are filled in.
  if (rap_recording) rap_record_text_entry(*text, *spec, *rect);
}

void dlg_inplace_close(pl::HWND window) {
  pl::HWND edit = editor_of(window);
  if (!edit) return;
  // The focus moves only if the editor has it, so a control the user has gone to keeps it.
  if (pl::GetFocus() == edit) pl::SetFocus(window);
  // The font can be asked for only while the control exists, and deleted only once the control no
  // longer uses it.
  auto font = static_cast<pl::HFONT>(pl::SendMessage(edit, pl::WM_GETFONT, 0, 0));
  pl::DestroyWindow(edit);
  if (font) pl::DeleteObject(font);
}

bool dlg_inplace_is_open(pl::HWND window) { return editor_of(window) != 0; }

void dlg_inplace_set_font(pl::HWND window, const GpFontSpec& spec) {
  pl::HWND edit = editor_of(window);
  if (!edit) err_raise(DLG_E_INPLACE_NO_FONT);
  GpFontSpec font = store_font(window, spec);
  auto old = static_cast<pl::HFONT>(pl::SendMessage(edit, pl::WM_GETFONT, 0, 0));
  // The new font is set before the old one is deleted, so the control never holds a deleted font.
  pl::SendMessage(edit, pl::WM_SETFONT, screen_font(font), 1);
  if (old) pl::DeleteObject(old);
}

void dlg_inplace_get_font(pl::HWND window, GpFontSpec* out) {
  // Without a document record *out is left as it was.
  if (WinDocumentExtension* x = win_doc_extension(window)) *out = x->editor_font;
}
