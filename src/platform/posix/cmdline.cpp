// The process's command line, a marked line (platform_own.h).
#include <functional>
#include <string>
#include <vector>

#include "internal.h"

namespace posix {

std::wstring markedArguments(int argc, char** argv) {
  std::wstring line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += PLATFORM_ARGUMENT_BOUNDARY;
    line += wideFromBytes(std::string(argv[i]));
  }
  return line;
}

std::vector<std::wstring> splitMarked(const WCHAR* line) {
  std::vector<std::wstring> words;
  if (line == nullptr || *line == L'\0') return words;
  std::wstring word;
  for (; *line != L'\0'; ++line) {
    if (*line == PLATFORM_ARGUMENT_BOUNDARY) {
      words.push_back(word);
      word.clear();
    } else {
      word += *line;
    }
  }
  words.push_back(word);
  return words;
}

}  // namespace posix

namespace {

// GetCommandLineW hands out a writable text that lives for the whole run.
std::vector<WCHAR>& commandLineBuffer() {
  static std::vector<WCHAR> buffer(1, L'\0');
  return buffer;
}

}  // namespace

void posix::setCommandLine(const std::wstring& line) {
  std::vector<WCHAR>& buffer = commandLineBuffer();
  buffer.assign(line.begin(), line.end());
  buffer.push_back(L'\0');
}

bool posix::inCommandLine(const WCHAR* text) {
  const std::vector<WCHAR>& buffer = commandLineBuffer();
  const std::less<const WCHAR*> before;
  return !before(text, buffer.data()) && before(text, buffer.data() + buffer.size());
}

LPWSTR GetCommandLineW() { return commandLineBuffer().data(); }
