/*
 * Converts the system time to local calendar fields, or gives 1 January 1970, midnight, if that
 * fails.
 */
#include "platform/clock.h"

#include <ctime>

LocalTime PlatformLocalTime() {
  time_t now = time(nullptr);
  struct tm parts;
  LocalTime result = {1970, 1, 1, 0, 0, 0};
  if (localtime_r(&now, &parts) == nullptr) return result;
  // tm_year counts from 1900 and tm_mon from 0: 101 becomes 2001.
  result.year = static_cast<unsigned>(parts.tm_year + 1900);
  result.month = static_cast<unsigned>(parts.tm_mon + 1);
  result.day = static_cast<unsigned>(parts.tm_mday);
  result.hour = static_cast<unsigned>(parts.tm_hour);
  result.minute = static_cast<unsigned>(parts.tm_min);
  result.second = static_cast<unsigned>(parts.tm_sec);
  return result;
}
