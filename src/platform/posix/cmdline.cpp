// The process's command line as one Windows-style text, and the Windows
// rules that split such a text back into words.
#include <string>
#include <vector>

#include "internal.h"

namespace {

bool isBlank(WCHAR c) { return c == L' ' || c == L'\t'; }

bool needsQuotes(const std::wstring& text) {
  return text.empty() || text.find_first_of(L" \t\"") != std::wstring::npos;
}

// Quotes so that the splitting rules give the text back: a run of
// backslashes counts only where a quote follows it, the closing one included.
void appendQuoted(std::wstring& out, const std::wstring& text) {
  out += L'"';
  size_t backslashes = 0;
  for (WCHAR c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
}

// The option parser recognises a token by its second character, so an
// option's letter and "=" must stay in front of any quotes.
bool isOptionForm(const std::wstring& text) {
  return text.size() >= 2 && text[1] == L'=' && !isBlank(text[0]) && text[0] != L'"';
}

void appendArgument(std::wstring& out, const std::wstring& text) {
  if (isOptionForm(text)) {
    out.append(text, 0, 2);
    const std::wstring value = text.substr(2);
    if (!value.empty() && needsQuotes(value)) {
      appendQuoted(out, value);
    } else {
      out += value;
    }
  } else if (needsQuotes(text)) {
    appendQuoted(out, text);
  } else {
    out += text;
  }
}

// The program's name takes no backslash rules: quotes only group it.
void appendProgram(std::wstring& out, const std::wstring& text) {
  if (text.empty() || text.find_first_of(L" \t") != std::wstring::npos) {
    out += L'"';
    out += text;
    out += L'"';
  } else {
    out += text;
  }
}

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

std::wstring joinArguments(int argc, char** argv) {
  std::wstring line;
  for (int i = 0; i < argc; ++i) {
    const std::wstring word = wideFromBytes(std::string(argv[i]));
    if (i == 0) {
      appendProgram(line, word);
    } else {
      line += L' ';
      appendArgument(line, word);
    }
  }
  return line;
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

}  // namespace

void posix::setCommandLine(const std::wstring& line) {
  std::vector<WCHAR>& buffer = commandLineBuffer();
  buffer.assign(line.begin(), line.end());
  buffer.push_back(L'\0');
}

LPWSTR GetCommandLineW() { return commandLineBuffer().data(); }
