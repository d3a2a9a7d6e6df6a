// The process's command line. The program's own is argv with a boundary mark
// between the arguments, so that no text inside an argument can ever make
// another boundary; a line without marks is split by the Windows rules.
#include <string>
#include <vector>

#include "internal.h"

namespace {

bool isBlank(WCHAR c) { return c == L' ' || c == L'\t'; }

// Returns the position after the program's name, which it stores in word.
const WCHAR* splitProgram(const WCHAR* p, std::wstring& word) {
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') word += *p++;
    return *p == L'"' ? p + 1 : p;
  }
  while (*p != L'\0' && !isBlank(*p)) word += *p++;
  return p;
}

// Quote state: outside, inside, or just after a quote that closed a quoted
// run. A quote in that last state stands for itself and ends the quoting.
enum class Quotes { Outside, Inside, JustClosed };

}  // namespace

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

std::vector<std::wstring> splitCommandLine(const WCHAR* line) {
  std::vector<std::wstring> words;
  if (line == nullptr || *line == L'\0') return words;
  std::wstring word;
  const WCHAR* p = splitProgram(line, word);
  words.push_back(word);
  word.clear();

  bool inWord = false;
  Quotes quotes = Quotes::Outside;
  while (true) {
    while (!inWord && isBlank(*p)) ++p;
    if (*p == L'\0') break;
    inWord = true;
    const WCHAR c = *p;
    if (c == L'\\') {
      size_t backslashes = 0;
      while (*p == L'\\') {
        ++backslashes;
        ++p;
      }
      if (quotes == Quotes::JustClosed) quotes = Quotes::Outside;
      if (*p == L'"') {
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word += L'"';
          ++p;
        }
      } else {
        word.append(backslashes, L'\\');
      }
      continue;
    }
    ++p;
    if (c == L'"') {
      switch (quotes) {
        case Quotes::Outside:
          quotes = Quotes::Inside;
          break;
        case Quotes::Inside:
          quotes = Quotes::JustClosed;
          break;
        case Quotes::JustClosed:
          word += L'"';
          quotes = Quotes::Outside;
          break;
      }
      continue;
    }
    if (quotes == Quotes::JustClosed) quotes = Quotes::Outside;
    if (isBlank(c) && quotes == Quotes::Outside) {
      words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    word += c;
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace posix

namespace {

// GetCommandLineW hands out a writable text that lives for the whole run.
std::vector<WCHAR>& commandLineBuffer() {
  static std::vector<WCHAR> buffer(1, L'\0');
  return buffer;
}

bool lineIsMarked = false;

}  // namespace

void posix::setCommandLine(const std::wstring& line, bool marked) {
  std::vector<WCHAR>& buffer = commandLineBuffer();
  buffer.assign(line.begin(), line.end());
  buffer.push_back(L'\0');
  lineIsMarked = marked;
}

bool posix::argumentsMarked() { return lineIsMarked; }

LPWSTR GetCommandLineW() { return commandLineBuffer().data(); }
