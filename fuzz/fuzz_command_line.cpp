// The command line parser, then the usage text or the settings report on it:
// once on the input as a raw line, once on the input as the shell's words
// (split at 0x00 bytes) as the POSIX program receives them. For the words,
// every one after the options must reach the packer as one whole argument.
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "collect/pass_record.h"
#include "command_line_check.h"
#include "driver_base/console.h"
#include "fuzz_input.h"
#include "internal.h"
#include "jobs/expand.h"
#include "periods/date_text.h"
#include "settings/copy_text.h"
#include "settings/settings.h"

namespace {

void discard(LPCWSTR text, int length) {
  if (!consoleTextFault(text, length).empty()) std::abort();
}

void parseAndReport(std::vector<WCHAR>& line) {
  const size_t length = wcslen(line.data());
  const bool hasTail = parseCommandLine(line.data());
  if (!settingsFault(line.data(), length, hasTail).empty()) std::abort();
  if (hasTail) {
    reportSettings();
  } else {
    printUsage();
  }
}

std::wstring trimmed(const std::wstring& value, size_t room) {
  const size_t begin = value.find_first_not_of(L"\" \t");
  if (begin == std::wstring::npos) return L"";
  const size_t end = value.find_last_not_of(L"\" \t");
  return value.substr(begin, end + 1 - begin).substr(0, room - 1);
}

std::wstring expanded(const std::wstring& text, const PeriodJob& job) {
  WCHAR buffer[kCommandBufferSize];
  expandCommand(text.c_str(), &job, buffer);
  return buffer;
}

// The parse reads an option by the second character at its cursor; for an
// empty word that is the first character of the next word.
bool isOptionWord(const std::vector<std::wstring>& words, size_t i) {
  if (words[i].size() >= 2) return words[i][1] == L'=';
  return words[i].empty() && i + 1 < words.size() && !words[i + 1].empty() && words[i + 1][0] == L'=';
}

void checkShellWords(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  const std::wstring joined = posix::markedArguments(static_cast<int>(argv.size()), argv.data());
  std::vector<std::wstring> words;
  for (const std::string& argument : arguments) words.push_back(posix::wideFromBytes(argument));

  settings = Settings{};
  posix::setCommandLine(joined);
  const bool hasTail = parseCommandLine(GetCommandLineW());
  if (hasTail != (words.size() > 1 && !(words.size() == 2 && words[1].empty()))) std::abort();
  if (hasTail) {
    // The options as the shell passed them, trimmed and cut as the parse does.
    size_t first = 1;
    std::wstring listPicture = L"yyMMdd", exclude = Settings{}.excludeSpec;
    for (; first < words.size() && isOptionWord(words, first); ++first) {
      const std::wstring& word = words[first];
      if (word.empty()) {
        // Read as an option whose value begins in the next word, and whose
        // trim may cut that word (the raw line's rule, also on Windows): a
        // line that starts no packer either way, left unchecked.
        posix::setCommandLine(L"");
        return;
      }
      if (word[0] == L'd') listPicture = trimmed(word.substr(2), kDatePictureSize);
      if (word[0] == L'e') exclude = trimmed(word.substr(2), kExcludeSpecSize);
    }
    if (listPicture != settings.listDatePicture || exclude != settings.excludeSpec) std::abort();

    std::wstring expectedTemplate;
    for (size_t i = first; i < words.size(); ++i) {
      if (i > first) expectedTemplate += PLATFORM_ARGUMENT_BOUNDARY;
      expectedTemplate += words[i];
    }
    if (expectedTemplate != settings.commandTemplate) std::abort();

    // Each word after the options is one packer argument, its placeholders
    // filled, wherever the line stays clear of the 1,023-character cut.
    PeriodJob job{};
    job.key = PeriodKey{22, 3, 2026};
    formatListDate(job.key, job.dateText, kDateTextSize);
    std::vector<std::wstring> expected;
    size_t total = 0;
    for (size_t i = first; i < words.size(); ++i) {
      expected.push_back(expanded(words[i], job));
      total += expected.back().size() + 1 + words[i].size();
    }
    if (total < kCommandBufferSize - 8) {
      const std::wstring command = expanded(settings.commandTemplate, job);
      const std::vector<std::wstring> split = posix::splitMarked(command.c_str());
      // One empty word is no command either: both fail to start alike.
      const bool bothEmpty = split.empty() && expected.size() == 1 && expected[0].empty();
      if (split != expected && !bothEmpty) std::abort();
    }
    reportSettings();
  }
  posix::setCommandLine(L"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console.sink = discard;
  beginPass();
  copyText(pass.listDirectory, L"/tmp/my dir/kvp1.TMP");

  std::wstring text = fuzz::wideText(data, size);
  std::vector<WCHAR> line(text.begin(), text.end());
  line.push_back(0);
  settings = Settings{};
  parseAndReport(line);

  std::vector<std::string> arguments = fuzz::byteWords("tagesbund", data, size);
  // No input is no argument at all, not one empty word.
  if (size == 0) arguments.pop_back();
  checkShellWords(arguments);

  console.sink = nullptr;
  return 0;
}
