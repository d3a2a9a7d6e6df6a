// The command line parser, then the usage text or the settings report on it.
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "driver/console.h"
#include "fuzz_input.h"
#include "settings/settings.h"

namespace {

void discard(LPCWSTR text, int length) {
  if (length < 0 || length > 1023 || text[length] != 0) std::abort();
}

bool terminatedWithin(const WCHAR* text, size_t room) { return wmemchr(text, 0, room) != nullptr; }

bool isLineEnd(WCHAR c) { return c == 13 || c == 10; }

// What every later stage relies on, whatever the line was.
void checkSettings(const WCHAR* line, size_t length) {
  const Settings& s = settings;
  for (BYTE flag : {s.probeOpen, s.listMode, s.deleteOnSuccess, s.useUtc, s.includeCurrentPeriod, s.keepListFiles}) {
    if (flag > 1) std::abort();
  }
  if (!isLineEnd(s.lineSeparator[0])) std::abort();
  if (s.lineSeparator[1] != 0 && (!isLineEnd(s.lineSeparator[1]) || s.lineSeparator[2] != 0)) std::abort();
  if (!terminatedWithin(s.listDatePicture, 16) || !terminatedWithin(s.packerDatePicture, 16) ||
      !terminatedWithin(s.excludeSpec, 260)) {
    std::abort();
  }
  // The template is the tail of the line itself.
  if (s.commandTemplate < line || s.commandTemplate > line + length) std::abort();
  if ((StrStrW(s.commandTemplate, L"$1") != nullptr) != (s.listMode == 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text = fuzz::wideText(data, size);
  std::vector<WCHAR> line(text.begin(), text.end());
  line.push_back(0);
  const size_t length = wcslen(line.data());

  settings = Settings{};
  lstrcpynW(settings.excludeSpec, defaultExcludeSpec, 260);
  consoleSink = discard;
  if (parseCommandLine(line.data())) {
    checkSettings(line.data(), length);
    reportSettings();
  } else {
    printUsage();
  }
  consoleSink = nullptr;
  return 0;
}
