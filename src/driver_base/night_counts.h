// What a pass did, counted where it is named, for the summary of a single
// pass (tagesbund-once) and its exit code.
#pragma once

#include "platform_win32.h"

struct NightCounts {
  DWORD jobs;
  ULONGLONG packed;   // files of the jobs whose packer ended with 0
  ULONGLONG deleted;  // listed files deleted
  ULONGLONG kept;     // listed files that stay, each named "Behalten"
  ULONGLONG leftOut;  // files the walk did not list: named "Ausgelassen", or in use
  // Causes an admin has to mend: they come back every night until then.
  ULONGLONG noRightToChange;  // the directory may not be changed
  ULONGLONG notReadable;      // the probe may not open the file
  ULONGLONG notCheckable;     // the system could not be asked (probe or deletion), or identities unreadable
  ULONGLONG notWalked;        // a directory that could not be listed
  ULONGLONG deletionRefused;  // the very file, but the system would not delete it
};

// The running pass's counts are the pass record's (`pass.counts`), zero when it begins.

inline bool adminMustAct(const NightCounts& counts) {
  return counts.noRightToChange + counts.notReadable + counts.notCheckable + counts.notWalked +
             counts.deletionRefused !=
         0;
}
