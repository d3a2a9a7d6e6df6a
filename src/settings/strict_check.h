// The stricter reading of a command line that tagesbund-once applies before
// anything is walked. The resident program keeps its own rules (no value is
// refused); a single pass that the admin only reads about the next morning
// must not run on a misspelt word.
#pragma once

#include "driver_base/console.h"
#include "platform_win32.h"

enum class StrictOutcome : BYTE {
  run,      // the line is one the pass can run
  help,     // --help or -h: the usage is asked for
  version,  // --version
  usage,    // no argument at all: the usage, as the program prints it
  refused,  // `line` says what is wrong
};

struct StrictVerdict {
  StrictOutcome outcome;
  WCHAR line[kConsoleTextSize];  // for `refused`: one German line with its line end
};

// Whether the packer line's first word names a program that the start would
// find, as the start looks it up; false with the system's error code.
using PackerLookup = bool (*)(LPCWSTR commandTemplate, DWORD& error);

// Reads the raw command line as parseCommandLine does, without changing it:
// the option run, then the packer line. Refused: an option word whose letter
// is none of the twelve, a flag (c, j, k, u, x) other than 0 or 1, a date
// picture (d, z) with an unquoted letter that is no picture letter, a code
// page (y) the system cannot convert to, a line separator (w) other than
// CRLF, CR, LF and LFCR, no packer line, and a packer that `lookup` cannot find.
StrictVerdict strictCheck(LPCWSTR commandLine, PackerLookup lookup);

// The first letter of `picture` outside quotes that is an ASCII letter but
// none of the picture's (d, M, y, g); 0 when there is none.
WCHAR strangePictureLetter(LPCWSTR picture);
