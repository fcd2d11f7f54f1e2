// err: error codes, error frames, and the last-resort error box.
//
// The program has one failure mechanism: a function that cannot go on raises a
// 16-bit ErrCode with err_raise, which throws ErrRaised; the innermost frame
// that catches gets the code (0 arrives as 1). Every frame is an ErrFrame
// linked into one chain; a frame leaves the chain when its scope ends, on both
// paths. An operation that stays open across calls (a transaction, a program
// being compiled) links a marked record instead: a cleanup that runs exactly
// once, when a raise passes through it on its way to a catching frame, or
// never, when the operation removes it with err_frame_unlink_marked.
// Start with err_catch, the pattern every catching function uses.
#pragma once

#include <cstdint>
#include <exception>

using ErrCode = int16_t;

constexpr ErrCode ERR_FATAL = -1;
constexpr int ERR_FATAL_TEXT_MAX = 49;  // characters kept of a fatal text

// What err_raise throws. Only frames catch it.
class ErrRaised : public std::exception {
 public:
  explicit ErrRaised(ErrCode code) : code_(code) {}
  ErrCode code() const { return code_; }
  const char* what() const noexcept override { return "ErrRaised"; }

 private:
  ErrCode code_;
};

// A link of the chain of frames. An ordinary frame lives on the stack of the
// function that catches; a marked one is a cleanup record owned by a
// long-lived operation.
class ErrFrame {
 public:
  ErrFrame();                       // links an ordinary frame at the head
  ~ErrFrame();                      // unwinding: runs the marked records inside it
  ErrFrame(const ErrFrame&) = delete;
  ErrFrame& operator=(const ErrFrame&) = delete;

  uint16_t marked() const { return marked_; }
  ErrFrame* enclosing() const { return enclosing_; }

  // Runs the marked records linked inside this frame and takes this frame
  // off the chain; called by the catcher when a code came back.
  void unwind();

 protected:
  // A marked record: not linked until err_link_marked.
  ErrFrame(uint16_t marked, void (*cleanup)(void*), void* arg);

 private:
  friend void err_link_marked(ErrFrame& record);
  friend void err_frame_unlink_marked();
  friend ErrFrame* err_chain_head();
  void leave(bool unwinding);

  uint16_t marked_ = 0;
  ErrFrame* enclosing_ = nullptr;
  bool linked_ = false;
  int exceptions_at_entry_ = 0;
  void (*cleanup_)(void*) = nullptr;
  void* arg_ = nullptr;
};

// A marked record: its cleanup runs once, when a raise passes through it on
// its way to a catching frame; the raise then goes on. The cleanup must not raise.
class ErrCleanup : public ErrFrame {
 public:
  ErrCleanup(void (*cleanup)(void*), void* arg) : ErrFrame(1, cleanup, arg) {}
};

// Raising.
[[noreturn]] void err_raise(ErrCode code);        // 0 is raised as 1
[[noreturn]] void err_fatal(const char* text);    // shows the text with "Bombe!", raises -1
const char* err_fatal_text();                     // the last fatal text (at most 49 characters)

// Catching: runs work under a frame; answers 0, or the code that came back.
template <class F>
ErrCode err_catch(F&& work) {
  ErrFrame frame;
  try {
    work();
    return 0;
  } catch (const ErrRaised& e) {
    frame.unwind();
    return e.code();
  }
}

// The chain.
ErrFrame* err_chain_head();
void err_link_marked(ErrFrame& record);   // links a marked record at the head
void err_frame_unlink_marked();           // removes the innermost marked record, wherever it stands

// The last-resort box: beep, then "Erreur %d %d" (high and low byte), or
// "Bombe!" with the fatal text for -1, in the system message box. Never raises.
void err_show(ErrCode code);
