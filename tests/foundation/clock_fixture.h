// A clock that a test sets: while a MovedClock lives, date_now answers the
// moment it was given (or last set to), so that a test can move the date past
// what the packed form holds without touching the host's clock; the host
// clock comes back when it ends. Moments are compared field by field with
// same_moment.
#pragma once

#include "foundation/intl.h"

inline bool same_moment(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.hundredths == b.hundredths;
}

class MovedClock {
 public:
  explicit MovedClock(const DateTime& at) {
    set(at);
    date_now_hook = read;
  }
  ~MovedClock() { date_now_hook = date_host_clock; }
  MovedClock(const MovedClock&) = delete;
  MovedClock& operator=(const MovedClock&) = delete;

  void set(const DateTime& at) { moment() = at; }

 private:
  static DateTime& moment() {
    static DateTime at{};
    return at;
  }
  static void read(DateTime* out) { *out = moment(); }
};
