// intl: the regional settings, the current date and time, the warning beep and the trace.
//
// The date and time pictures are built from WIN.INI [intl] when the module
// starts (entry 1 of the module table) and read by the date and time text
// routines; until then they hold the pictures of the defaults, yyyy-mm-dd and
// hh24:mi:ss. A picture is at most APP_INTL_PICTURE_MAX characters. The
// current moment comes from the host clock through date_now_hook, which a test
// replaces to move the date. The trace log of this system is never opened, so
// tracing writes nothing. Start with app_intl_read.
#pragma once

#include <cstdint>

// `DateTime`: a broken-down moment.
struct DateTime {
  uint16_t year;
  uint8_t month;       // 1-12
  uint8_t day;         // 1-31
  uint8_t hour;        // 0-23
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;  // 0-99
};

constexpr int APP_INTL_PICTURE_MAX = 15;
// Room app_intl_picture needs for flags 3: both pictures, a blank and the NUL.
constexpr int APP_INTL_PICTURES_SIZE = 2 * APP_INTL_PICTURE_MAX + 2;

constexpr uint16_t APP_INTL_DATE = 1;
constexpr uint16_t APP_INTL_TIME = 2;

// Regional settings.
void app_intl_read();                                // reads [intl] sDate, iDate, sTime, iTime; builds both pictures
void app_intl_picture(char* buffer, uint16_t flags);  // 1 date, 2 time, 3 date, blank, time; buffer of APP_INTL_PICTURES_SIZE
int16_t app_intl_is_metric();                        // 1 when [intl] iMeasure is 0, else 0

// The clock, the beep and the trace.
void date_now(DateTime* out);  // the current moment, from date_now_hook
// The clock date_now reads: date_host_clock unless a test set its own.
extern void (*date_now_hook)(DateTime* out);
void date_host_clock(DateTime* out);  // the local date and time of the host clock
int16_t app_beep();            // the standard warning beep; answers 0
// Writes a line to the trace log when it is open; answers the characters
// written. The log is never open here, so this answers 0.
template <class... Args>
int16_t app_trace(const char*, const Args&...) {
  return 0;
}

// The module (entry 1 of the module table).
void app_intl_module_init();  // app_intl_read
void app_intl_module_term();  // would close the trace log; it is never open
