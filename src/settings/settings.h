// The program-wide settings: filled once from the command line, read by all.
#pragma once

#include "platform.h"

// The sizes of the settings' texts, terminator included.
inline constexpr int kDatePictureSize = 16;
inline constexpr int kExcludeSpecSize = 260;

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
};

extern Settings settings;

// Fills `settings` from the raw command line, which it changes in place and
// which must outlive `settings.commandTemplate`. False when there is no
// argument tail; the settings are then untouched.
bool parseCommandLine(LPWSTR commandLine);

// The name under which the usage text and the report show a line separator.
LPCWSTR lineSeparatorName(const WCHAR* separator);

void printUsage();
void reportSettings();
