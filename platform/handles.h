// handles: tables that give out 16-bit handles for the platform's objects.
//
// A handle is an index into one table per kind, nonzero and never 0xFFFF.
// Freed slots are reused oldest first, so that a stale handle is unlikely to
// name a new object soon; a lookup of a free or unknown handle answers null and
// the caller reports it. Objects live in the table by value and keep their
// address while they exist (the table grows by chunks, never moving them).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace pl {

template <class T>
class HandleTable {
 public:
  static constexpr uint16_t kMaxHandles = 0xFFFE;

  // Stores a new object and answers its handle, or 0 when the table is full.
  uint16_t add(T value) {
    uint16_t h;
    if (!free_.empty() && (slots_.size() >= kMaxHandles || free_.size() > kReuseDelay)) {
      h = free_.front();
      free_.pop_front();
    } else if (slots_.size() < kMaxHandles) {
      slots_.emplace_back();
      h = static_cast<uint16_t>(slots_.size());
    } else {
      return 0;
    }
    slots_[h - 1] = std::make_unique<T>(std::move(value));
    return h;
  }

  // The object of a live handle, or null for 0, 0xFFFF, a freed or an unknown handle.
  T* get(uint16_t h) const {
    if (h == 0 || h > slots_.size()) return nullptr;
    return slots_[h - 1].get();
  }

  // Frees a handle; answers false when it named nothing.
  bool remove(uint16_t h) {
    if (!get(h)) return false;
    slots_[h - 1].reset();
    free_.push_back(h);
    return true;
  }

  size_t live() const { return slots_.size() - free_.size(); }

  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i]) f(static_cast<uint16_t>(i + 1), *slots_[i]);
  }

  void clear() {
    slots_.clear();
    free_.clear();
  }

 private:
  // Handles freed fewer than this many frees ago are not handed out again while
  // the table can still grow.
  static constexpr size_t kReuseDelay = 64;
  std::vector<std::unique_ptr<T>> slots_;
  std::deque<uint16_t> free_;
};

}  // namespace pl
