// template_bytes: the little-endian reader and writer that the stored template
// formats (dialogs, menus, accelerators, icons, bitmaps) are read and written with.
//
// The reader never reads past its end: a read beyond it sets the failed flag
// and answers 0, so a parser reads on and checks the flag once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pl {

class TemplateReader {
 public:
  TemplateReader(const uint8_t* bytes, size_t size) : p_(bytes), size_(size) {}

  uint8_t u8() { return need(1) ? p_[at_++] : 0; }
  uint16_t u16() {
    if (!need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(p_[at_] | p_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
  }
  // A NUL-ended string; the NUL is read but not kept.
  std::string str() {
    std::string s;
    while (!failed_) {
      uint8_t c = u8();
      if (c == 0) break;
      s += static_cast<char>(c);
    }
    return s;
  }
  uint8_t peek() const { return at_ < size_ ? p_[at_] : 0; }
  bool bytes(size_t n, std::vector<uint8_t>& out) {
    if (!need(n)) return false;
    out.assign(p_ + at_, p_ + at_ + n);
    at_ += n;
    return true;
  }

  bool failed() const { return failed_; }
  bool at_end() const { return at_ == size_; }

 private:
  bool need(size_t n) {
    if (failed_ || size_ - at_ < n) {
      failed_ = true;
      return false;
    }
    return true;
  }
  const uint8_t* p_;
  size_t size_;
  size_t at_ = 0;
  bool failed_ = false;
};

class TemplateWriter {
 public:
  explicit TemplateWriter(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void str(const std::string& s) {
    out_.insert(out_.end(), s.begin(), s.end());
    out_.push_back(0);
  }
  void bytes(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace pl
