#include "foundation/intl.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/profile.h"

namespace {

constexpr const char* kSection = "intl";
constexpr int kSeparatorSize = 2;  // the separator's buffer: one character and the NUL

// The pictures, by WIN.INI iDate and iTime; each %c is the separator.
constexpr const char* kDateFormats[] = {"mm%cdd%cyyyy", "dd%cmm%cyyyy", "yyyy%cmm%cdd"};
constexpr const char* kTimeFormats[] = {"hh12%cmi%css am", "hh24%cmi%css"};
constexpr int kDefaultDate = 2;
constexpr int kDefaultTime = 1;

char g_date_picture[APP_INTL_PICTURE_MAX + 1] = "yyyy-mm-dd";
char g_time_picture[APP_INTL_PICTURE_MAX + 1] = "hh24:mi:ss";

// The first character of the key's value, or def when the key is missing or
// empty (an empty separator would end the picture at its first part).
char separator(const char* key, const char* def) {
  char buffer[kSeparatorSize];
  pl::GetProfileString(kSection, key, def, buffer, kSeparatorSize);
  return buffer[0] ? buffer[0] : def[0];
}

template <int N>
void build(char* picture, const char* const (&formats)[N], const char* index_key, int def,
           const char* separator_key, const char* separator_def) {
  char sep = separator(separator_key, separator_def);
  int index = pl::GetProfileInt(kSection, index_key, def);
  if (index < 0 || index >= N) index = def;
  std::snprintf(picture, APP_INTL_PICTURE_MAX + 1, formats[index], sep, sep);
}

}  // namespace

void app_intl_read() {
  build(g_date_picture, kDateFormats, "iDate", kDefaultDate, "sDate", "-");
  build(g_time_picture, kTimeFormats, "iTime", kDefaultTime, "sTime", ":");
}

void app_intl_picture(char* buffer, uint16_t flags) {
  buffer[0] = '\0';
  if (flags & APP_INTL_DATE) std::strcat(buffer, g_date_picture);
  if ((flags & APP_INTL_DATE) && (flags & APP_INTL_TIME)) std::strcat(buffer, " ");
  if (flags & APP_INTL_TIME) std::strcat(buffer, g_time_picture);
}

int16_t app_intl_is_metric() { return pl::GetProfileInt(kSection, "iMeasure", 0) == 0 ? 1 : 0; }

void (*date_now_hook)(DateTime* out) = date_host_clock;

void date_now(DateTime* out) { date_now_hook(out); }

void date_host_clock(DateTime* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The local time of one second, kept for the many readings within it (a
  // unique id per created object) while the time zone stays.
  thread_local time_t last_second = -1;
  thread_local long last_zone = 0;
  thread_local tm local{};
  if (now.tv_sec != last_second || timezone != last_zone) {
    localtime_r(&now.tv_sec, &local);
    last_second = now.tv_sec;
    last_zone = timezone;
  }
  out->year = static_cast<uint16_t>(local.tm_year + 1900);
  out->month = static_cast<uint8_t>(local.tm_mon + 1);
  out->day = static_cast<uint8_t>(local.tm_mday);
  out->hour = static_cast<uint8_t>(local.tm_hour);
  out->minute = static_cast<uint8_t>(local.tm_min);
  // A leap second shows as the last second of its minute.
  out->second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  out->hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
}

int16_t app_beep() {
  pl::MessageBeep(0);
  return 0;
}

void app_intl_module_init() { app_intl_read(); }

void app_intl_module_term() {}
