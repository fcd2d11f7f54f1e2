#include "foundation/err.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel.h"

namespace {

ErrFrame* g_head = nullptr;
char g_fatal_text[ERR_FATAL_TEXT_MAX + 1] = "";

// The frame linked just inside `frame`, or null when it is the head.
ErrFrame* inner_of(ErrFrame* frame) {
  for (ErrFrame* f = g_head; f; f = f->enclosing())
    if (f->enclosing() == frame) return f;
  return nullptr;
}

}  // namespace

ErrFrame::ErrFrame() : enclosing_(g_head), linked_(true), exceptions_at_entry_(std::uncaught_exceptions()) {
  g_head = this;
}

ErrFrame::ErrFrame(uint16_t marked, void (*cleanup)(void*), void* arg)
    : marked_(marked), cleanup_(cleanup), arg_(arg) {}

ErrFrame::~ErrFrame() {
  if (!linked_) return;
  if (marked_) {
    // A record destroyed while still linked: take it off without running it.
    leave(false);
    return;
  }
  leave(std::uncaught_exceptions() > exceptions_at_entry_);
}

void ErrFrame::unwind() {
  if (linked_) leave(true);
}

void ErrFrame::leave(bool unwinding) {
  if (unwinding) {
    // Everything inside this frame is gone with the stack it lived on, except
    // the marked records, whose cleanups run now, innermost first.
    while (g_head && g_head != this) {
      ErrFrame* f = g_head;
      g_head = f->enclosing_;
      f->linked_ = false;
      if (f->marked_ && f->cleanup_) f->cleanup_(f->arg_);
    }
  }
  if (g_head == this) {
    g_head = enclosing_;
  } else if (ErrFrame* inner = inner_of(this)) {
    inner->enclosing_ = enclosing_;
  }
  linked_ = false;
}

void err_raise(ErrCode code) {
  throw ErrRaised(code == 0 ? 1 : code);
}

void err_fatal(const char* text) {
  std::strncpy(g_fatal_text, text ? text : "", ERR_FATAL_TEXT_MAX);
  g_fatal_text[ERR_FATAL_TEXT_MAX] = '\0';
  err_show(ERR_FATAL);
  err_raise(ERR_FATAL);
}

const char* err_fatal_text() { return g_fatal_text; }

ErrFrame* err_chain_head() { return g_head; }

void err_link_marked(ErrFrame& record) {
  if (record.linked_) return;
  record.enclosing_ = g_head;
  record.linked_ = true;
  g_head = &record;
}

void err_frame_unlink_marked() {
  for (ErrFrame* f = g_head; f; f = f->enclosing_) {
    if (f->marked_) {
      f->leave(false);
      return;
    }
  }
}

void err_show(ErrCode code) {
  pl::MessageBeep(0);
  char text[64];
  const char* caption;
  if (code == ERR_FATAL) {
    caption = "Bombe!";
    std::snprintf(text, sizeof text, "%s", g_fatal_text);
  } else {
    caption = "";
    uint16_t u = static_cast<uint16_t>(code);
    std::snprintf(text, sizeof text, "Erreur %d %d", u >> 8, u & 0xFF);
  }
  pl::MessageBox(0, text, caption, pl::MB_TASKMODAL | pl::MB_ICONSTOP | pl::MB_OK);
}
