/*
 * Copies the system's local time unchanged, since SYSTEMTIME already holds full years and months
 * from 1.
 */
#include "platform/clock.h"

#include <windows.h>

LocalTime PlatformLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime result;
  result.year = now.wYear;
  result.month = now.wMonth;
  result.day = now.wDay;
  result.hour = now.wHour;
  result.minute = now.wMinute;
  result.second = now.wSecond;
  return result;
}
