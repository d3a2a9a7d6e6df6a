// A pass's collection state for one test: settings with given separators
// (as they were again afterwards), a temporary tree as the current directory,
// a list directory beside it, and the job list freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "collect/list_file.h"
#include "collect/period_job.h"
#include "settings_guard.h"
#include "temp_tree.h"

class CollectFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings as p=/ w=LF, with list mode on or off; the current period taken afresh.
  void useSettings(bool listMode);
  // A fresh pass record on the settings as they are, its list directory beside the tree in list mode.
  void freshPass();
  // The jobs so far freed and the settings as useSettings makes them: the
  // next case of a table starts as a test of its own would.
  void reset(bool listMode);
  void walk();
  // Adds a file to its job as the walk does, from its path and the date it
  // was written: in list mode its line as encodeListLine makes it and its
  // identity as it is now (one that no file has when it is not there).
  void add(LPCWSTR path, const TreeDate& date, ULONGLONG size);
  std::vector<PeriodJob*> jobs() const;
  PeriodJob* jobOf(const TreeDate& date) const;
  static FILETIME fileTime(const TreeDate& date);
  std::filesystem::path listPath(const PeriodJob* job) const;
  // Closes the job's list file and gives back its bytes.
  std::string listBytes(PeriodJob* job) const;
  // The lines of a list, sorted: the walk's order is the system's.
  std::multiset<std::string> listLines(PeriodJob* job) const;
  void closeAll();
  void finish(PeriodJob* job, DWORD exitCode);

  SettingsGuard settingsGuard;
  TempTree tree;
};

// The date the tests back-date their files to, and its neighbours.
inline constexpr TreeDate march21{2024, 3, 21};
inline constexpr TreeDate march22{2024, 3, 22};
