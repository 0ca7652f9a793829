// Where the tests find the shared Squish fixture bases (written by an
// independent implementation). Include only from test files: the folder
// comes from the test binary's build settings.
#pragma once

#include <sys/stat.h>

#include <string>

// The folder of the small fixture bases (TEST0..TEST3 with their sidecars).
inline std::string FixturesDir() { return std::string(TERVOLAN_FIXTURES_DIR) + "/small"; }

// True when the fixture bases are there; tests skip, saying so, otherwise.
inline bool HaveFixtures() {
  struct stat st;
  return stat((FixturesDir() + "/TEST3.json").c_str(), &st) == 0;
}

// The folder of the Husky fixture: a fidoconfig, the squish.cfg written from
// it, the bases after each of two toss rounds, their sidecars.
inline std::string HuskyFixturesDir() { return std::string(TERVOLAN_FIXTURES_DIR) + "/husky"; }

inline bool HaveHuskyFixtures() {
  struct stat st;
  return stat((HuskyFixturesDir() + "/README.txt").c_str(), &st) == 0;
}

// The folder of the Jam fixture: a Husky node whose areas are all Jam
// bases, after two toss rounds and after an editor's delete, a large area
// in big/real.tar.xz, and the sidecars with every message's expected words.
inline std::string JamFixturesDir() { return std::string(TERVOLAN_FIXTURES_DIR) + "/jam"; }

inline bool HaveJamFixtures() {
  struct stat st;
  return stat((JamFixturesDir() + "/sidecars/round2/fidotest.json").c_str(), &st) == 0;
}
