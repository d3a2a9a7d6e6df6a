// What every stage after the command line's parse relies on, whatever the
// line was: the hostile command-line test and the command-line fuzzer check
// the same. Header only, as the fuzzers link none of the test support.
#pragma once

#include <cstddef>
#include <string>

#include "driver_base/console.h"
#include "settings/settings.h"

namespace command_line_check {

template <std::size_t N>
bool terminatedWithin(const WCHAR (&text)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text[i] == 0) return true;
  }
  return false;
}

inline bool isLineEnd(WCHAR c) { return c == 13 || c == 10; }

}  // namespace command_line_check

// Empty when `settings`, after parseCommandLine on `line` (`length`
// characters) gave `hasTail`, hold what the later stages rely on; otherwise
// what does not hold.
inline std::string settingsFault(const WCHAR* line, std::size_t length, bool hasTail) {
  using command_line_check::isLineEnd;
  using command_line_check::terminatedWithin;
  const Settings& s = settings;
  for (BYTE flag : {s.probeOpen, s.listMode, s.deleteOnSuccess, s.useUtc, s.includeCurrentPeriod, s.keepListFiles}) {
    if (flag > 1) return "a flag beyond 1";
  }
  if (!isLineEnd(s.lineSeparator[0])) return "a line separator that starts with no line end";
  if (s.lineSeparator[1] != 0 && !isLineEnd(s.lineSeparator[1]))
    return "a line separator with a second character that is no line end";
  if (s.lineSeparator[2] != 0) return "a line separator of three characters";
  if (!terminatedWithin(s.listDatePicture) || !terminatedWithin(s.packerDatePicture) ||
      !terminatedWithin(s.excludeSpec)) {
    return "a text without its terminator";
  }
  if (s.commandTemplate == nullptr) return "no command template";
  // The template is the tail of the line itself.
  if (hasTail && (s.commandTemplate < line || s.commandTemplate > line + length)) return "a template outside the line";
  const bool listed = StrStrW(s.commandTemplate, L"$1") != nullptr;
  if (listed != (s.listMode == 1)) return "list mode without $1 in the template, or $1 without list mode";
  return "";
}

// Empty when a text given to the console is whole, fits a message and shows
// its values (between » and «) without a control character, line separator or
// bidirectional control; otherwise what does not hold.
inline std::string consoleTextFault(LPCWSTR text, int length) {
  if (length < 0 || length > kConsoleTextSize - 1 || text[length] != 0) return "a text that is cut or overlong";
  bool shown = false;
  for (int i = 0; i < length; ++i) {
    if (text[i] == L'»') shown = true;
    if (text[i] == L'«') shown = false;
    const WCHAR c = text[i];
    const bool shaping = c < 32 || (c >= 127 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (shown && shaping) return "a control character in a shown value";
  }
  return "";
}
