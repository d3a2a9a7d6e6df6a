// The program-wide settings: filled once from the command line, read by all.
#pragma once

#include <array>

#include "platform_own.h"
#include "platform_win32.h"

// The sizes of the settings' texts, terminator included.
inline constexpr int kDatePictureSize = 16;
inline constexpr int kExcludeSpecSize = 260;

// The printable ASCII characters that no list rule concerns when names are
// joined with `joiner`: neither control, blank, quote, slash, backslash nor it.
constexpr std::array<bool, 128> plainAsciiFor(WCHAR joiner) {
  std::array<bool, 128> plain = {};
  for (WCHAR c = 0; c < 128; ++c) plain[c] = c > L'"' && c < 127 && c != L'/' && c != L'\\' && c != joiner;
  return plain;
}

struct Settings {
  WCHAR listDatePicture[kDatePictureSize] = L"yyMMdd";
  WCHAR packerDatePicture[kDatePictureSize] = L"ddMMyy";
  WCHAR lineSeparator[3] = PLATFORM_DEFAULT_LINE_SEPARATOR;
  WCHAR pathSeparator = PLATFORM_DEFAULT_PATH_SEPARATOR;
  INT listCodePage = 1;
  BYTE probeOpen = 0;
  BYTE listMode = 0;
  BYTE deleteOnSuccess = 0;
  BYTE useUtc = 0;
  BYTE includeCurrentPeriod = 0;
  BYTE keepListFiles = 0;
  WCHAR excludeSpec[kExcludeSpecSize] = L"*.zip;*.$$$";
  INT maxDepth = 0;
  // Points into the command line given to parseCommandLine; never null.
  LPCWSTR commandTemplate = L"";

  // What the fields above imply for every file, worked out by deriveSettings;
  // as here they hold for the defaults (the code page asked about only there).
  bool pictureNamesDay = true;
  bool pictureNamesMonth = true;
  std::array<bool, 128> plainAscii = plainAsciiFor(PLATFORM_DEFAULT_PATH_SEPARATOR);
  // Whether the list code page gives every printable ASCII character as the
  // byte of its own value and back.
  bool printableAsciiIsItself = false;
};

extern Settings settings;

// Fills `settings` from the raw command line, which it changes in place and
// which must outlive `settings.commandTemplate`. False when there is no
// argument tail; the settings are then untouched.
bool parseCommandLine(LPWSTR commandLine);

// Works out the settings' derived fields from the others; parseCommandLine
// ends with it, and whoever changes `settings` afterwards calls it again.
void deriveSettings();

// The name under which the usage text and the report show a line separator.
LPCWSTR lineSeparatorName(const WCHAR* separator);

void printUsage();
void reportSettings();
