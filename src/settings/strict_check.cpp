#include "settings/strict_check.h"

#include "driver_base/console.h"
#include "platform_own.h"
#include "platform_win32.h"
#include "settings/copy_text.h"

namespace {

constexpr int kWordSize = kConsoleTextSize;

StrictVerdict verdict(StrictOutcome outcome) {
  StrictVerdict v;
  v.outcome = outcome;
  v.line[0] = 0;
  return v;
}

StrictVerdict refusal(LPCWSTR format, LPCWSTR word, LPCWSTR detail = L"") {
  StrictVerdict v = verdict(StrictOutcome::refused);
  wnsprintfW(v.line, kConsoleTextSize, format, shownValue(word).text, detail);
  return v;
}

// The word from `cursor` up to `next`, the start of the word after it, without
// the boundary that ends it, as parseCommandLine cuts it off.
void copyWord(LPCWSTR cursor, LPCWSTR next, WCHAR (&word)[kWordSize]) {
  int length = static_cast<int>(next - cursor);
  if (length > 0 && (*next != 0 || cursor[length - 1] == PLATFORM_ARGUMENT_BOUNDARY)) --length;
  if (length > kWordSize - 1) length = kWordSize - 1;
  for (int i = 0; i < length; ++i) word[i] = cursor[i];
  word[length] = 0;
}

bool isAsciiLetter(WCHAR c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool isFlagLetter(WCHAR letter) {
  return letter == L'c' || letter == L'j' || letter == L'k' || letter == L'u' || letter == L'x';
}

bool isOptionLetter(WCHAR letter) {
  for (LPCWSTR known = L"cdejknpuwxyz"; *known != 0; ++known) {
    if (*known == letter) return true;
  }
  return false;
}

// A number as StrToIntW reads one, with nothing after it: a code page is named by a number alone.
bool isNumber(LPCWSTR value) {
  LPCWSTR c = value;
  if (*c == L'-' || *c == L'+') ++c;
  if (*c == 0) return false;
  for (; *c != 0; ++c) {
    if (*c < L'0' || *c > L'9') return false;
  }
  return true;
}

// Whether lists can be written in the code page: a conversion the system lacks fails.
bool hasCodePage(INT codePage) {
  char bytes[8];
  return WideCharToMultiByte(static_cast<UINT>(codePage), 0, L"a", 1, bytes, sizeof bytes, nullptr, nullptr) > 0;
}

bool isLineSeparatorName(LPCWSTR value) {
  return sameText(value, L"CRLF") || sameText(value, L"CR") || sameText(value, L"LF") || sameText(value, L"LFCR");
}

// What is wrong with one option word, `word` as written and `value` trimmed as the parser trims it.
bool refuseOption(LPCWSTR word, LPCWSTR value, StrictVerdict& out) {
  const WCHAR letter = word[0];
  if (!isOptionLetter(letter)) {
    out = refusal(
        L"tagesbund-once: unbekannte Option »%s« (Optionen: c d e j k n p u w x y z, klein "
        L"geschrieben)\n",
        word);
    return true;
  }
  if (isFlagLetter(letter) && !sameText(value, L"0") && !sameText(value, L"1")) {
    out = refusal(L"tagesbund-once: »%s«: ein Schalter ist 0 oder 1\n", word);
    return true;
  }
  if (letter == L'd' || letter == L'z') {
    const WCHAR strange[2] = {strangePictureLetter(value), 0};
    if (strange[0] != 0) {
      out = refusal(
          L"tagesbund-once: »%s«: »%s« ist kein Buchstabe eines Datumsbilds (d, M, y, g; "
          L"anderer Text in '…')\n",
          word, strange);
      return true;
    }
  }
  if (letter == L'y' && (!isNumber(value) || !hasCodePage(StrToIntW(value)))) {
    out = refusal(L"tagesbund-once: »%s«: keine Codeseite dieses Systems\n", word);
    return true;
  }
  if (letter == L'w' && !isLineSeparatorName(value)) {
    out = refusal(L"tagesbund-once: »%s«: Zeilentrenner sind CRLF, CR, LF oder LFCR, in Großbuchstaben\n", word);
    return true;
  }
  return false;
}

}  // namespace

WCHAR strangePictureLetter(LPCWSTR picture) {
  // As the date formatting reads a picture: text in single quotes is copied
  // ('' inside quotes is one quote, an unclosed quote runs to the end).
  bool quoted = false;
  for (LPCWSTR c = picture; *c != 0; ++c) {
    if (*c == L'\'') {
      if (quoted && c[1] == L'\'') {
        ++c;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (quoted || !isAsciiLetter(*c)) continue;
    if (*c != L'd' && *c != L'M' && *c != L'y' && *c != L'g') return *c;
  }
  return 0;
}

StrictVerdict strictCheck(LPCWSTR commandLine, PackerLookup lookup) {
  LPCWSTR cursor = PathGetArgsW(commandLine);
  if (cursor == nullptr || *cursor == 0) return verdict(StrictOutcome::usage);
  WCHAR word[kWordSize];
  StrictVerdict out = verdict(StrictOutcome::run);
  while (*cursor != 0 && cursor[1] == L'=') {
    LPCWSTR next = PathGetArgsW(cursor);
    copyWord(cursor, next, word);
    WCHAR value[kWordSize];
    copyText(value, word + 2);
    StrTrimW(value, L"\" \t");
    if (refuseOption(word, value, out)) return out;
    cursor = next;
  }
  if (*cursor == 0) {
    out = verdict(StrictOutcome::refused);
    copyText(out.line,
             L"tagesbund-once: kein Packer angegeben (nach den Optionen folgt die Kommandozeile des Packers)\n");
    return out;
  }
  copyWord(cursor, PathGetArgsW(cursor), word);
  if (sameText(word, L"--help") || sameText(word, L"-h")) return verdict(StrictOutcome::help);
  if (sameText(word, L"--version")) return verdict(StrictOutcome::version);
  DWORD error = ERROR_SUCCESS;
  if (!lookup(cursor, error)) {
    WCHAR code[16];
    wnsprintfW(code, 16, L"%d", static_cast<int>(error));
    return refusal(L"tagesbund-once: Packer »%s« nicht gefunden, Fehlerkode %s\n", word, code);
  }
  return out;
}
