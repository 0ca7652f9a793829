// Local wall-clock time for log prefixes.
#pragma once

struct LocalTime {
  unsigned year;    // e.g. 2001
  unsigned month;   // 1..12
  unsigned day;     // 1..31
  unsigned hour;
  unsigned minute;
  unsigned second;
};

LocalTime PlatformLocalTime();
